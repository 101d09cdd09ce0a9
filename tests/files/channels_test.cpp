// Channel table: start-up state, channel checks and error mappings.
#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/large_file.h"
#include "support/scratch_files.h"
#include "support/fresh_job.h"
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

class ChannelTest : public qrt_test::FreshJob {
 protected:
  // BBTERM has to be set before uIOinit, so that start-up runs with the terminal description in
  // place.
  void SetUp() override {
    FreshJob::SetUp();
    std::string tdf = std::string(QRT_SOURCE_DIR) + "/share/demo/ansi.tdf";
    setenv("BBTERM", tdf.c_str(), 1);
    uIOinit();
  }
  // Channels are closed while the descriptor pool still exists; the pool is cleaned up next, and
  // the base class comes last.
  void TearDown() override {
    uCLOSEall();
    uCCcleanup();
    unsetenv("BBTERM");
    FreshJob::TearDown();
  }
};

TEST_F(ChannelTest, TerminalChannelAfterStartUp) {
  // 18 * 512 is 9216, and 9216 / 288 gives 32, so valid channels run from 0 to 31.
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
  // Numbers on either side of the range give 27, while a valid but closed channel gives 44. uGETfd
  // raises for neither and answers -1.
  EXPECT_EQ(check_error(MAX_CHAN), 27);
  EXPECT_EQ(check_error(-1), 27);
  EXPECT_EQ(check_error(3), 44);
  EXPECT_EQ(uGETfd(3), -1);
  EXPECT_EQ(uGETfd(MAX_CHAN), -1);
}

TEST_F(ChannelTest, CloseAllKeepsTheTerminal) {
  int fd = open("/dev/null", O_RDONLY);
  // A number above 2 makes sure that closing it cannot take away one of the standard streams.
  ASSERT_GT(fd, 2);
  uCCB[4].fd = uCClog(4, fd);
  uCCB[4].kind = 1;
  uCLOSEall();
  EXPECT_EQ(uCCB[4].fd, -1);
  EXPECT_EQ(uCCB[4].kind, 0);
  // fcntl fails on a number that is no longer open, which shows that the host descriptor was
  // closed and not just the table entry cleared.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the descriptor went with it
  EXPECT_EQ(uCCB[kTermChan].fd, 1);
}

TEST_F(ChannelTest, InodeTableFollowsTheChannels) {
  set_channel_inode(4, {1234, 77});
  set_channel_inode(5, {99, 1});
  EXPECT_EQ(channel_inode(4).inode, 1234u);
  EXPECT_EQ(channel_inode(4).device, 77u);
  // One past the last channel reads as a zero entry instead of raising.
  EXPECT_EQ(channel_inode(MAX_CHAN).inode, 0u);
  uCLOSEall();
  EXPECT_EQ(channel_inode(4).inode, 0u);
  EXPECT_EQ(channel_inode(5).device, 0u);
}

TEST_F(ChannelTest, PrinterTypeBitsAccumulate) {
  uStorePrtType(kTermChan, 3);
  EXPECT_EQ(uGetPrtType(kTermChan), 3);
  uStorePrtType(kTermChan, 4);
  // 3 and 4 share no bits, so storing 4 after 3 gives 7; a store that replaced the old value would
  // give 4.
  EXPECT_EQ(uGetPrtType(kTermChan), 7);
}

TEST_F(ChannelTest, CalbrixStartUpMarksChannelsNeverOpened) {
  is_CLBX = 1;
  // SetUp has already run a start-up, so this second one must overwrite its entries. The flag is
  // global and is put back at once, before any check can fail.
  uIOinit();
  is_CLBX = 0;
  for (int i = 0; i < MAX_CHAN; ++i) {
    if (i == kTermChan) continue;
    EXPECT_EQ(uCCB[i].kind, 100) << i;
    EXPECT_EQ(uCCB[i].fd, -1) << i;
  }
  EXPECT_EQ(uCCB[kTermChan].fd, 1);
  EXPECT_EQ(uCCB[kTermChan].kind, 0);
}

// POSITION of an own file: 2^31 and beyond need large files; -1 is the end.
TEST_F(ChannelTest, PositionBeyondTwoGigabytesNeedsLargeFiles) {
  qrt_test::TempDir dir;
  int fd = open(dir.file("POS").c_str(), O_RDWR | O_CREAT, 0600);
  // Three bytes are written so that position -1, the end, can be told from the start: it must land
  // at 3.
  ASSERT_EQ(write(fd, "abc", 3), 3);
  uCCB[1].kind = 0;
  uCCB[1].fd = uCClog(1, fd);
  uCCB[1].at_eof = 1;
  // Without large files, 2147483647 is the last position accepted and 2147483648 gives error 31;
  // with them the latter passes. Of the negative numbers only -1 has a meaning, so -2 is refused.
  // The field at is compared only in rows without an error.
  struct Case {
    int large;
    int64_t position;
    int error;
    int64_t at;  // where the file stands afterwards
  } cases[] = {{0, 2147483648LL, 31, 0}, {0, 2147483647LL, 0, 2147483647LL}, {0, -1, 0, 3},
               {0, -2, 31, 3},           {1, 2147483648LL, 0, 2147483648LL}};
  for (const Case& c : cases) {
    LFS_Init(c.large);
    // Each case starts from position 0, so the position found afterwards comes from its own seek.
    uLseek(1, 0, SEEK_SET);
    // An earlier successful seek clears the mark. Setting it again lets the check show that a
    // refused seek leaves it alone.
    if (c.error) uCCB[1].at_eof = 1;
    EXPECT_EQ(qrt_test::error_of([&] { seek_channel(1, c.position); }), c.error) << c.position;
    EXPECT_EQ(uCCB[1].at_eof, c.error ? 1 : 0) << c.position;
    if (!c.error) {
      EXPECT_EQ(uLseek(1, 0, SEEK_CUR), c.at) << c.position;
    }
  }
  // The last case switched large files on, a setting that would outlast this test.
  LFS_Init(0);
  uCLOSEall();
}

TEST(ChannelErrors, ErrorReturningForms) {
  // The error report the failure writes goes to a scratch directory.
  const qrt_test::TempDir reports;
  const qrt_test::InDirectory in_reports(reports.path);
  struct Case {
    int clbx, error, returning, result, raised;
  } cases[] = {{0, -48, 1, -48, 0}, {1, -48, 1, 42, 0}, {1, -48, 0, 0, 42},
               {0, 9151, 1, -10, 0}, {0, 9151, 0, 0, -10}, {0, -7, 0, 0, -7}};
  for (const auto& c : cases) {
    is_CLBX = c.clbx;
    int result = 0;
    // In each row either result or raised is nonzero, never both: returning chooses between
    // handing the mapped code back and raising it. For example 9151 becomes -10 either way, and
    // -48 becomes 42 only while is_CLBX is set.
    int raised = qrt_test::error_of([&] { result = uIOERR(c.error, c.returning); });
    EXPECT_EQ(result, c.result) << c.error << " " << c.clbx;
    EXPECT_EQ(raised, c.raised) << c.error << " " << c.clbx;
  }
  is_CLBX = 0;
}

// Host writes that a test makes fail: each behaviour of the channel write.
enum class Host { kTwoAtATime, kNoProgress, kTooLarge, kTwoThenFull };
// The hook is a plain function pointer without a context argument, so the wanted behaviour is
// passed through this global.
Host host_mode;
ssize_t test_write(int fd, const void* data, std::size_t n) {
  // The count advances only in kTwoThenFull and is never reset. Even calls write two bytes and odd
  // ones fail, so a further case in that mode starts correctly only after an even number of calls.
  static int calls = 0;
  switch (host_mode) {
    // Ten bytes take five calls this way, so the caller must advance through its data after each
    // one.
    case Host::kTwoAtATime: return write(fd, data, n < 2 ? n : 2);
    // Zero is neither progress nor an error with errno set. A caller that simply tried again would
    // loop for ever.
    case Host::kNoProgress: return 0;
    case Host::kTooLarge: errno = EFBIG; return -1;
    case Host::kTwoThenFull:
      if (calls++ % 2 == 0) return write(fd, data, 2);
      errno = ENOSPC;
      return -1;
  }
  return -1;
}

TEST(ChannelWrite, PartialWritesAreFinishedAndFailuresJudged) {
  // The error report the failure writes goes to a scratch directory.
  const qrt_test::TempDir reports;
  const qrt_test::InDirectory in_reports(reports.path);
  struct Case {
    const char* name;
    bool hooked;
    Host mode;
    const char* device;  // nullptr: a pipe; "" a closed descriptor
    int error;
  } cases[] = {
      {"partial writes", true, Host::kTwoAtATime, nullptr, 0},
      {"no progress", true, Host::kNoProgress, nullptr, -152},
      {"file too large", true, Host::kTooLarge, nullptr, -152},
      {"full after a part", true, Host::kTwoThenFull, nullptr, -152},
      {"full at once", false, Host::kTwoAtATime, "/dev/full", 9138},
      {"closed descriptor", false, Host::kTwoAtATime, "", 47},
  };
  for (const auto& c : cases) {
    int p[2] = {-1, -1};
    // 999 stands for a descriptor that isn't open. It stays in place for the row with the empty
    // device and also tells the end of the loop that there is nothing to close.
    int fd = 999;
    if (!c.device) {
      ASSERT_EQ(pipe(p), 0);
      fd = p[1];
    } else if (*c.device) {
      // Every write to /dev/full fails with ENOSPC. Failing before any byte is out gives 9138,
      // whereas the same errno after two bytes gives -152.
      fd = open(c.device, O_WRONLY);
    }
    host_mode = c.mode;
    set_channel_host_write(c.hooked ? test_write : nullptr);
    // The call takes the descriptor by address, so it gets a copy; fd keeps the number needed for
    // closing.
    int at = fd;
    EXPECT_EQ(qrt_test::error_of([&] { channel_write(&at, "HELLOWORLD", 10); }), c.error) << c.name;
    set_channel_host_write(nullptr);
    if (!c.device && c.error == 0) {
      char got[16] = {};
      // All the pieces are already in the pipe, so one read returns the ten bytes. The zeroed rest
      // of the buffer ends the string.
      EXPECT_EQ(read(p[0], got, sizeof got), 10) << c.name;
      EXPECT_STREQ(got, "HELLOWORLD") << c.name;
    }
    if (p[0] >= 0) close(p[0]);
    if (fd != 999) close(fd);
  }
}

TEST(ChannelErrors, HostOpenErrors) {
  struct Case {
    int err, flags, expect;
  } cases[] = {{ENOENT, O_RDONLY, -10}, {EACCES, O_RDONLY, -7}, {EACCES, O_RDWR, -8},
               {EACCES, -1, -8},        {EBUSY, O_RDONLY, -48}, {EROFS, O_RDONLY, 9151},
               {EROFS, O_WRONLY, -8},   {EMFILE, O_RDONLY, 9137}, {EPERM, O_RDONLY, 9151}};
  // The same errno can map differently by open mode: EACCES gives -7 for reading only but -8 for
  // O_RDWR or flags of -1, and EROFS gives 9151 for reading but -8 for writing.
  for (const auto& c : cases) EXPECT_EQ(uMAPerrno(c.err, c.flags), c.expect) << c.err;
}

TEST(ChannelErrors, RecordLayerCodes) {
  struct Case {
    int code, expect;
  } cases[] = {{1, 77}, {7, 47}, {11, -152}, {12, 9138}, {13, 12}, {15, 34}, {0, -1}, {20, 19}};
  // Codes 0, 13 and 20 come out one lower, as -1, 12 and 19; the other rows have numbers of their
  // own.
  for (const auto& c : cases) EXPECT_EQ(ConvertIOErr(c.code), c.expect) << c.code;
}

}  // namespace
