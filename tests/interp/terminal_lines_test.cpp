// The terminal line file and the setting words applied to a device: lines
// found by their first word or first number, comments skipped, and the
// modes each word sets or clears on a pty.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "interp/terminal_lines.h"
#include "screen/screen_state.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"

namespace {

// Each test gets a scratch line file, reached through BBTTYS, and a pty whose slave end acts as
// the terminal, so no real device is needed.
class TerminalLines : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    std::ofstream(dir_.file("ttys")) << "# terminal lines\n"
                                     << "\n"
                                     << "/dev/tty05 5,6 B9600 -ECHO IXANY\n"
                                     << "  # an indented comment\n"
                                     << "LPT1 7 ONLCR\n"
                                     << "/dev/tty09:x 9\n";
    setenv("BBTTYS", dir_.file("ttys").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("BBTTYS");
    close(master_);
    close(slave_);
    // The RAW word leaves this global at 1, so it is cleared for the tests that follow.
    uRAWOUT = 0;
    FreshJob::TearDown();
  }
  // Reads the modes back from the device each time, so the tests see what was really applied to
  // it.
  struct termios modes() const {
    struct termios t {};
    tcgetattr(slave_, &t);
    return t;
  }
  int master_ = -1, slave_ = -1;
  qrt_test::TempDir dir_;
};

TEST_F(TerminalLines, LinesByFirstNumberAndByName) {
  std::string device, settings;
  ASSERT_EQ(uGttydefs(5, &device, &settings), 0);
  EXPECT_EQ(device, "/dev/tty05");
  // The settings are the rest of the line after the numbers, without the blank between.
  EXPECT_EQ(settings, "B9600 -ECHO IXANY");
  // Only the first number of a line counts.
  EXPECT_EQ(uGttydefs(6, &device, &settings), -1);
  EXPECT_EQ(uGttydefs(8, &device, &settings), -1);
  ASSERT_EQ(uGETdevice(&device, 9), 0);
  // The device name runs to the first blank, so the colon stays part of it.
  EXPECT_EQ(device, "/dev/tty09:x");
  ASSERT_EQ(uGprn("LPT1", &settings), 0);
  EXPECT_EQ(settings, "ONLCR");
  EXPECT_EQ(uGprn("LPT2", &settings), -1);
  // A file that does not exist and an unset BBTTYS both end in -1, like a line that is not found.
  setenv("BBTTYS", dir_.file("none").c_str(), 1);
  EXPECT_EQ(uGttydefs(5, &device, &settings), -1);
  unsetenv("BBTTYS");
  EXPECT_EQ(uGprn("LPT1", &settings), -1);
}

TEST_F(TerminalLines, WordsAndTheirClearingDash) {
  EXPECT_EQ(tty_lookup("IXANY"), 3);
  EXPECT_EQ(tty_lookup("LTRACE"), 28);
  // The words are matched with their case, so lower case finds nothing.
  EXPECT_EQ(tty_lookup("ixany"), -1);
  std::string word;
  // The returned offset is where the next call goes on. The dash is not part of the word; it sets
  // uREMOVE to 1, and the next word without a dash sets it back to 0.
  std::size_t at = get_ttydef("  -ECHO IXANY", 0, &word);
  EXPECT_EQ(word, "ECHO");
  EXPECT_EQ(uREMOVE, 1);
  at = get_ttydef("  -ECHO IXANY", at, &word);
  EXPECT_EQ(word, "IXANY");
  EXPECT_EQ(uREMOVE, 0);
}

TEST_F(TerminalLines, SettingWordsChangeTheModesAtOnce) {
  struct termios t = modes();
  // Starts from the opposite of what the words ask for, so that each change can be seen.
  t.c_lflag |= ECHO;
  t.c_iflag &= ~static_cast<tcflag_t>(IXANY);
  cfsetspeed(&t, B38400);
  tcsetattr(slave_, TCSANOW, &t);
  // Of the two speeds the later one wins, and "-B300" does not disturb it. The unknown word is
  // passed over and the words after it do not fail.
  EXPECT_EQ(uTTY_setup(slave_, "B1200 B9600 -ECHO IXANY UNKNOWN -B300 HUPCL"), 1);
  t = modes();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
  EXPECT_FALSE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_iflag & IXANY);
  // (A pty keeps its character size and parity whatever it is given.)
  EXPECT_EQ(uTTY_setup(slave_, "-IXANY -ICANON ONLCR -ISIG"), 1);
  t = modes();
  EXPECT_FALSE(t.c_iflag & IXANY);
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_lflag & ISIG);
  EXPECT_TRUE(t.c_oflag & ONLCR);
  // NOINIT changes the result to 0, but the words after it are still applied.
  EXPECT_EQ(uTTY_setup(slave_, "NOINIT ECHO"), 0);
  EXPECT_TRUE(modes().c_lflag & ECHO);
  EXPECT_EQ(uTTY_setup(slave_, "RAW"), 1);
  EXPECT_EQ(uRAWOUT, 1);
  // Not a terminal.
  EXPECT_EQ(uTTY_setup(-1, "ECHO"), -1);
}

}  // namespace
