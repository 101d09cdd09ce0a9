// Calbrix ring buffers on a pty named in the terminal line file: the header
// RINGBUF lays out, the fills byte for byte (a buffer filling up, a fill
// round the end with bytes left waiting), a header whose in or out lies
// outside the buffer, the eleventh port; SETPORT's line settings as the
// terminal shows them.
#include <poll.h>
#include <termios.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "store/string_store.h"
#include "support/calbrix_job.h"
#include "support/pty_pair.h"
#include "support/scratch_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

class CalbrixRings : public qrt_test::CalbrixJob {
 protected:
  qrt_test::PtyPair line;
  qrt_test::TempDir dir;
  void SetUp() override {
    CalbrixJob::SetUp();
    ASSERT_TRUE(line.ok());
    // A serial line: raw, bytes readable as they come.
    struct termios raw {};
    ASSERT_EQ(tcgetattr(line.slave(), &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(line.slave(), TCSANOW, &raw), 0);
    // Ports 1 to 11 are all the one pty.
    std::ofstream ttys(dir.file("ttys"));
    for (int port = 1; port <= 11; ++port) ttys << line.name() << " " << port << " RAW\n";
    ttys.close();
    setenv("BBTTYS", dir.file("ttys").c_str(), 1);
    dim("B$", 108);
  }
  void TearDown() override {
    unsetenv("BBTTYS");
    unsetenv("BBOLDRINGBUF");
    CalbrixJob::TearDown();
  }
  // Types n bytes (1, 2, 3, ...) on the line and waits until they wait there.
  void arrive(int n, int first = 1) {
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += static_cast<char>(first + i);
    line.type(bytes);
    struct pollfd p {line.slave(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    usleep(50000);
  }
  // Writes bytes into the data of string variable name from offset at.
  void poke(const char* name, int at, const Bytes& bytes) {
    unsigned char* p = uSpos(uSSTfind(name));
    for (size_t i = 0; i < bytes.size(); ++i) p[static_cast<size_t>(at) + i] = bytes[i];
  }
  // in 90, out 10, 25 bytes waiting: the fill runs round the end and stops
  // one before out; the rest comes once out moves on.
  void fill_round_the_end() {
    ASSERT_EQ(run_text("RINGBUF 3, B$"), 0);
    // in 90, out 10; a marker where in goes back to.
    poke("B$", 2, {90, 0, 10, 0});
    poke("B$", 8 + 9, {'M'});
    arrive(25, 101);
    ASSERT_EQ(run_text("RINGBUF 3, B$"), 0);
    const Bytes b = bytes_of("B$");
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(load16(b, 2), 9);
    EXPECT_EQ(load16(b, 4), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b[static_cast<size_t>(8 + 90 + i)], 101 + i) << i;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(b[static_cast<size_t>(8 + i)], 111 + i) << i;
    EXPECT_EQ(b[8 + 9], 'M');  // the 20th byte is dropped
    // Five bytes still wait on the line: taking 10 makes room, and they come.
    poke("B$", 1, {0});
    poke("B$", 4, {20, 0});
    ASSERT_EQ(run_text("RINGBUF 3, B$"), 0);
    const Bytes c = bytes_of("B$");
    EXPECT_EQ(load16(c, 2), 14);
    EXPECT_EQ(c[1], 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c[static_cast<size_t>(8 + 9 + i)], 121 + i) << i;
  }
  static int load16(const Bytes& b, int at) { return b[static_cast<size_t>(at)] | (b[static_cast<size_t>(at) + 1] << 8); }
};

TEST_F(CalbrixRings, ABufferFillsUpToOneBeforeOut) {
  ASSERT_EQ(run_text("RINGBUF 3, B$"), 0);
  Bytes b = bytes_of("B$");
  ASSERT_EQ(b.size(), 108u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{219, 0, 0, 0, 0, 0, 100, 0}));
  arrive(100);
  ASSERT_EQ(run_text("RINGBUF 3, B$"), 0);
  b = bytes_of("B$");
  EXPECT_EQ(b[1], 1);  // full
  EXPECT_EQ(load16(b, 2), 99);
  EXPECT_EQ(load16(b, 4), 0);
  for (int i = 0; i < 99; ++i) EXPECT_EQ(b[static_cast<size_t>(8 + i)], i + 1) << i;
  // The byte at 99 stays what it was.
  EXPECT_EQ(b[8 + 99], 0);
}

TEST_F(CalbrixRings, AFillRoundTheEndLeavesTheRestWaiting) { fill_round_the_end(); }

// BBOLDRINGBUF=Y reads byte by byte, with the same bytes in the same places.
TEST_F(CalbrixRings, TheOldByteByByteFillGivesTheSameBuffer) {
  setenv("BBOLDRINGBUF", "Y", 1);
  fill_round_the_end();
  unsetenv("BBOLDRINGBUF");
}

TEST_F(CalbrixRings, InOrOutOutsideTheBufferReadsNothing) {
  ASSERT_EQ(run_text("RINGBUF 3, B$"), 0);
  arrive(5);
  // in 100, out 256; in 100 with a stored size beyond the string, which is
  // cut to its room.
  for (const Bytes& header : {Bytes{100, 0, 0, 0, 100, 0}, Bytes{0, 0, 0, 1, 100, 0}, Bytes{100, 0, 0, 0, 200, 0}}) {
    poke("B$", 2, header);
    const Bytes before = bytes_of("B$");
    // Calbrix error 82, raised as -89.
    EXPECT_EQ(run_text("RINGBUF 3, B$"), -89) << int(header[0]) << " " << int(header[3]);
    EXPECT_EQ(bytes_of("B$"), before);
  }
  // The bytes still wait: a good header takes them.
  poke("B$", 2, {0, 0, 0, 0, 100, 0});
  ASSERT_EQ(run_text("RINGBUF 3, B$"), 0);
  EXPECT_EQ(load16(bytes_of("B$"), 2), 5);
  // A buffer of fewer than 9 bytes.
  dim("S$", 8);
  EXPECT_EQ(run_text("RINGBUF 4, S$"), -89);
}

TEST_F(CalbrixRings, TheEleventhPortHasNoSlot) {
  for (int port = 1; port <= 10; ++port) {
    const std::string name = "R" + std::to_string(port) + "$";
    dim(name, 20);
    ASSERT_EQ(run_text("RINGBUF " + std::to_string(port) + ", " + name), 0) << port;
  }
  dim("R11$", 20);
  EXPECT_EQ(run_text("RINGBUF 11, R11$"), -89);
}

TEST_F(CalbrixRings, SetportSettingsShowOnTheLine) {
  const auto modes = [&] {
    struct termios t {};
    tcgetattr(line.slave(), &t);
    return t;
  };
  ASSERT_EQ(run_text("SETPORT 3, 2400, 7, 2, \"e\", 0"), 0);
  struct termios t = modes();
  // A pty keeps 8 bits and no parity whatever is set: those two are not
  // seen here.
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_iflag & (IGNBRK | PARMRK | ISTRIP));
  // 19200 leaves the speed; one stop bit, modem lines.
  ASSERT_EQ(run_text("SETPORT 3, 19200, 8, 1, \"O\", 1"), 0);
  t = modes();
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CLOCAL);
  ASSERT_EQ(run_text("SETPORT 3, 9600, 8, 3, \"N\", 2"), 0);
  t = modes();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  // Values other than those named leave their flags.
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CLOCAL);
}

}  // namespace
