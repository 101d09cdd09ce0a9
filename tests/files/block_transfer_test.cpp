// Block transfers at the host: positioning, reads that reach the end of the
// file, and the run-time errors of failed writes.
#include "files/block_transfer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "base/error_numbers.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "support/raised_error.h"
#include "support/scratch_files.h"

namespace {

using qrt_test::error_of;
using qrt_test::read_file;
using qrt_test::TempDir;

// Channel 3 on a scratch file opened with the given flags.
class BlockTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    size_channel_table();
    uCCinit();
    ASSERT_FALSE(dir.path.empty());
  }
  void TearDown() override {
    // The pool closes what it holds.
    uCCcleanup();
    uCCB[3].fd = -1;
    uCCB[3].at_eof = 0;
  }
  void open_on_3(int flags) {
    const int fd = open(path.c_str(), flags | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    uCCB[3].fd = uCClog(3, fd);
  }
  TempDir dir;
  std::string path = dir.file("data");
};

TEST_F(BlockTransfer, WritesAndReadsAtTheGivenPosition) {
  open_on_3(O_RDWR);
  const unsigned char abc[] = {'a', 'b', 'c'};
  block_channel_at(3, 4);
  block_write(3, abc, 3);
  EXPECT_EQ(read_file(path), std::string("\0\0\0\0abc", 7));
  unsigned char in[8] = {};
  block_channel_at(3, 5);
  EXPECT_EQ(block_read(3, in, 8), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in), 2), "bc");
  EXPECT_EQ(uCCB[3].at_eof, 0);
  // Only a read that gives nothing marks the end.
  EXPECT_EQ(block_read(3, in, 8), 0u);
  EXPECT_EQ(uCCB[3].at_eof, 1);
}

TEST_F(BlockTransfer, RefusesChannelsThatAreNotOpen) {
  unsigned char b[1] = {};
  EXPECT_EQ(error_of([] { block_channel_at(3, 0); }), kErrChannelNotOpen);
  EXPECT_EQ(error_of([&] { block_write(3, b, 1); }), kErrChannelNotOpen);
  EXPECT_EQ(error_of([&] { block_read(-1, b, 1); }), kErrChannelRange);
}

TEST_F(BlockTransfer, AWriteToAChannelNotOpenForWritingIs47) {
  open_on_3(O_RDONLY);
  const unsigned char b[4] = {1, 2, 3, 4};
  EXPECT_EQ(error_of([&] { block_write(3, b, 4); }), kErrCannotCreate);
}

TEST_F(BlockTransfer, AFileThatCannotGrowStopsTheWriteWithMinus152) {
  open_on_3(O_RDWR);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  unsigned char b[512];
  for (int k = 0; k < 512; ++k) b[k] = static_cast<unsigned char>(k);
  // The first write stops at the limit; the rest then fails.
  const int error = error_of([&] { block_write(3, b, 512); });
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(error, kErrShortWrite);
  EXPECT_EQ(read_file(path), std::string(reinterpret_cast<char*>(b), 100));
}

}  // namespace
