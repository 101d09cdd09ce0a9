// The print buffer: one host write per 512 bytes or per change of channel,
// and the run-time errors of failed writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/print_buffer.h"
#include "support/scratch_files.h"

namespace {

// Channels 3 and 4 on pipes of their own.
class PrintBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    size_channel_table();
    uCCinit();
    print_bp = 0;
    last_chan = -1;
    pb_errchan = -1;
    for (int c : {3, 4}) {
      ASSERT_EQ(pipe2(pipe_[c - 3], O_NONBLOCK), 0);
      uCCB[c].fd = uCClog(c, dup(pipe_[c - 3][1]));
    }
  }
  void TearDown() override {
    for (auto& p : pipe_) {
      close(p[0]);
      close(p[1]);
    }
    print_bp = 0;
    last_chan = -1;
    set_channel_host_write(nullptr);
    uCCcleanup();
  }
  // Puts channel c, open in the pool, on descriptor fd.
  void put_on(int c, int fd) {
    uCHANGEfds_fdesc(uCCfind(c), fd);
    uCCB[c].fd = fd;
  }
  // What has reached channel c's descriptor so far.
  std::string written(int c) {
    std::string s;
    char buf[1024];
    ssize_t n;
    while ((n = read(pipe_[c - 3][0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  void print(int c, const std::string& text) {
    for (char ch : text) uTEXT_ch(c, static_cast<unsigned char>(ch));
  }
  int pipe_[2][2];
};

}  // namespace

TEST_F(PrintBufferTest, ChangeOfChannelWritesTheOtherChannelsBytesFirst) {
  print(3, "ab");
  EXPECT_EQ(written(3), "");
  print(4, "cd");
  EXPECT_EQ(written(3), "ab");
  EXPECT_EQ(written(4), "");
  print(3, "e");
  EXPECT_EQ(written(4), "cd");
  uPRTflush(4);  // holds bytes of 3 only: nothing to do
  EXPECT_EQ(written(3), "");
  uPRTflush(3);
  EXPECT_EQ(written(3), "e");
  EXPECT_EQ(last_chan, -1);
  EXPECT_EQ(pb_errchan, -1);
}

TEST_F(PrintBufferTest, FullBufferIsWrittenAtOnce) {
  print(3, std::string(511, 'x'));
  EXPECT_EQ(written(3), "");
  print(3, "y");
  EXPECT_EQ(written(3), std::string(511, 'x') + "y");
  EXPECT_EQ(print_bp, 0);
  print(3, "z");
  uCLRprtbuf();
  EXPECT_EQ(written(3), "z");
}

TEST_F(PrintBufferTest, FailedWritesRaiseTheirErrors) {
  // The error report the failure writes goes to a scratch directory.
  const qrt_test::TempDir reports;
  const qrt_test::InDirectory in_reports(reports.path);
  struct Case {
    const char* name;
    const char* device;  // nullptr: a closed descriptor, "" the channel's pipe
    HostWrite host;      // the host write, nullptr write(2)
    int error;
  } cases[] = {
      {"closed descriptor", nullptr, nullptr, 47},
      {"device full", "/dev/full", nullptr, 9138},
      {"no progress", "", [](int, const void*, std::size_t) -> ssize_t { return 0; }, -152},
      {"input error on a pipe", "",
       [](int, const void*, std::size_t) -> ssize_t {
         errno = EIO;
         return -1;
       },
       9138},
  };
  for (const auto& c : cases) {
    int was = uCCB[3].fd;
    int fd = !c.device ? 999 : *c.device ? open(c.device, O_WRONLY) : was;
    put_on(3, fd);
    set_channel_host_write(c.host);
    print(3, "abc");
    try {
      uPRTflush(3);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const LoopJump& j) {
      EXPECT_EQ(j.error, c.error) << c.name;
    }
    // Nothing is left to be written twice.
    EXPECT_EQ(print_bp, 0) << c.name;
    EXPECT_EQ(last_chan, -1) << c.name;
    set_channel_host_write(nullptr);
    if (c.device && *c.device) close(fd);
    put_on(3, was);
  }
}

TEST_F(PrintBufferTest, ShortWriteWhileSwitchingOnlyMarksTheChannel) {
  int was = uCCB[3].fd;
  put_on(3, 999);
  print(3, "lost");
  print(4, "kept");
  EXPECT_EQ(pb_errchan, 3);
  uPRTflush(4);
  EXPECT_EQ(written(4), "kept");
  put_on(3, was);
}
