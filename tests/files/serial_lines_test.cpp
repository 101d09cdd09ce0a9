// Line settings on termios modes, where a pty cannot show them: character
// size, parity and the speed field read back from the modes' bits.
#include <gtest/gtest.h>
#include <termios.h>

#include "files/serial_lines.h"

namespace {

SerialSettings framing(int parity, int data_bits, int stop_bits) {
  SerialSettings s;
  s.parity = parity;
  s.data_bits = data_bits;
  s.stop_bits = stop_bits;
  return s;
}

struct termios cooked() {
  struct termios t{};
  t.c_cflag = CS8 | CLOCAL;
  t.c_lflag = ICANON | ECHO;
  t.c_oflag = OPOST | ONLCR;
  t.c_iflag = ISTRIP | IGNBRK | ICRNL;
  cfsetspeed(&t, B1200);
  return t;
}

TEST(SerialSettings, FramingAppliedAndReadBack) {
  struct Case {
    int parity, data, stop;
    int parity_read, data_read, stop_read;
  };
  const Case cases[] = {
      {1, 7, 2, 1, 7, 2},
      {2, 7, 1, 2, 7, 1},
      {3, 6, 1, 2, 6, 1},  // any other value than 1 is even
      {1, 8, 1, 0, 8, 1},  // 8 data bits switch parity off
      {0, 5, 2, 0, 5, 2},
      {-1, 9, 3, 0, 8, 1},  // out of range: all left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parity << " " << c.data << " " << c.stop);
    struct termios t = cooked();
    apply_serial_settings(framing(c.parity, c.data, c.stop), &t);
    SerialSettings got;
    serial_settings_of(t, &got);
    EXPECT_EQ(got.parity, c.parity_read);
    EXPECT_EQ(got.data_bits, c.data_read);
    EXPECT_EQ(got.stop_bits, c.stop_read);
  }
  // -1 in parity leaves it as it is.
  struct termios t = cooked();
  apply_serial_settings(framing(1, 7, -1), &t);
  apply_serial_settings(framing(-1, 7, -1), &t);
  EXPECT_TRUE(t.c_cflag & PARENB);
  EXPECT_TRUE(t.c_cflag & PARODD);
}

TEST(SerialSettings, EverySpeedOfTheTableReadsBackExactly) {
  const int speeds[] = {110, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400};
  const speed_t codes[] = {B110, B150, B200, B300, B600, B1200, B1800, B2400, B4800, B9600, B19200, B38400};
  for (int i = 0; i < 12; ++i) {
    struct termios t = cooked();
    cfsetspeed(&t, codes[i]);
    SerialSettings got;
    serial_settings_of(t, &got);
    EXPECT_EQ(got.speed, speeds[i]);
  }
  // 200 and 1800 are read but not set.
  for (int leave : {200, 600, 1800, 57600, -1}) {
    struct termios t = cooked();
    SerialSettings s;
    s.speed = leave;
    apply_serial_settings(s, &t);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B1200)) << leave;
  }
}

TEST(SerialSettings, TheLineIsAlwaysLeftRaw) {
  struct termios t = cooked();
  t.c_cflag &= ~static_cast<tcflag_t>(CREAD);
  apply_serial_settings(SerialSettings{}, &t);
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_iflag & (ISTRIP | IGNBRK | PARMRK | IUCLC));
  EXPECT_TRUE(t.c_cflag & CREAD);
  // What the raw mode does not name stays.
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_iflag & ICRNL);
}

}  // namespace
