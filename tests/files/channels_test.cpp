// Channel table: start-up state, channel checks and error mappings.
#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "support/raised_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

// The run-time error of the channel check of chan, 0 when it passes.
int check_error(int chan) {
  return qrt_test::error_of([=] { uCHKCH(chan); });
}

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tdf = std::string(QRT_SOURCE_DIR) + "/share/demo/ansi.tdf";
    setenv("BBTERM", tdf.c_str(), 1);
    size_channel_table();
    uIOinit();
  }
  void TearDown() override { unsetenv("BBTERM"); }
};

TEST_F(ChannelTest, TerminalChannelAfterStartUp) {
  EXPECT_EQ(MAX_CHAN, 18 * 512 / 288);
  EXPECT_EQ(uCCB[kTermChan].fd, 1);
  for (int i = 0; i < MAX_CHAN; ++i) {
    if (i != kTermChan) {
      EXPECT_EQ(uCCB[i].fd, -1) << i;
    }
  }
  EXPECT_EQ(uCHDEF[0], 16);
  EXPECT_EQ(uCHDEF[1], 16);
  EXPECT_EQ(uCHDEF[3], -1);
  EXPECT_EQ(uCHKCH(kTermChan), 1);
}

TEST_F(ChannelTest, BadAndClosedChannels) {
  EXPECT_EQ(check_error(MAX_CHAN), 27);
  EXPECT_EQ(check_error(-1), 27);
  EXPECT_EQ(check_error(3), 44);
  EXPECT_EQ(uGETfd(3), -1);
  EXPECT_EQ(uGETfd(MAX_CHAN), -1);
}

TEST_F(ChannelTest, CloseAllKeepsTheTerminal) {
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GT(fd, 2);
  uCCB[4].fd = uCClog(4, fd);
  uCCB[4].kind = 1;
  uCLOSEall();
  EXPECT_EQ(uCCB[4].fd, -1);
  EXPECT_EQ(uCCB[4].kind, 0);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the descriptor went with it
  EXPECT_EQ(uCCB[kTermChan].fd, 1);
}

TEST_F(ChannelTest, PrinterTypeBitsAccumulate) {
  uStorePrtType(kTermChan, 3);
  EXPECT_EQ(uGetPrtType(kTermChan), 3);
  uStorePrtType(kTermChan, 4);
  EXPECT_EQ(uGetPrtType(kTermChan), 7);
}

TEST(ChannelErrors, HostOpenErrors) {
  struct Case {
    int err, flags, expect;
  } cases[] = {{ENOENT, O_RDONLY, -10}, {EACCES, O_RDONLY, -7}, {EACCES, O_RDWR, -8},
               {EACCES, -1, -8},        {EBUSY, O_RDONLY, -48}, {EROFS, O_RDONLY, 9151},
               {EROFS, O_WRONLY, -8},   {EMFILE, O_RDONLY, 9137}, {EPERM, O_RDONLY, 9151}};
  for (const auto& c : cases) EXPECT_EQ(uMAPerrno(c.err, c.flags), c.expect) << c.err;
}

TEST(ChannelErrors, RecordLayerCodes) {
  struct Case {
    int code, expect;
  } cases[] = {{1, 77}, {7, 47}, {11, -152}, {12, 9138}, {13, 12}, {15, 34}, {0, -1}, {20, 19}};
  for (const auto& c : cases) EXPECT_EQ(ConvertIOErr(c.code), c.expect) << c.code;
}

}  // namespace
