// The large-file layer's call log: numbered lines in "LFSLOG" of the
// current directory, one a call, never written through a symbolic link.
#include "files/large_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_files.h"

namespace {

using qrt_test::read_file;

// Each test logs in a scratch directory of its own.
class LargeFileLog : public ::testing::Test {
 protected:
  // The log's name is relative, so the directory is changed before the old log is closed and
  // logging starts; the first line then opens a log in the scratch directory.
  void SetUp() override {
    was_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path);
    large_file_log_close();
    LFS_Log_Calls(1);
  }
  void TearDown() override {
    // Logging goes off first, so that the LFS_Init below, which resets the large-file setting,
    // writes no line.
    LFS_Log_Calls(0);
    large_file_log_close();
    LFS_Init(0);
    std::filesystem::current_path(was_);
  }
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(read_file(dir_.file("LFSLOG")));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  qrt_test::TempDir dir_;
  std::filesystem::path was_;
};

TEST_F(LargeFileLog, EveryCallWritesItsNumberedLine) {
  LFS_Init(0);
  int fd = LFS_open("DATA", O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  struct stat st {};
  LFS_fstat(fd, &st);
  LFS_stat("NONE", &st);
  // With large files off, 2147483648 is one more than a signed 32-bit offset can hold, so the seek
  // fails with EINVAL. The failure adds an errno line with a number of its own, which is why eight
  // logged calls give nine lines. The plain close calls leave none.
  LFS_lseek(fd, 2147483648LL, SEEK_SET);
  LFS_lockf(fd, F_TLOCK, 0);
  close(fd);
  int c = LFS_creat("NEW", 0600);
  close(c);
  FILE* f = LFS_fopen("NONE", "r");
  EXPECT_EQ(f, nullptr);
  std::string open_line = "2: LFS_open ret = " + std::to_string(fd) + " with filename = DATA, oflag = " +
                          std::to_string(O_RDWR | O_CREAT) + " pmode = 384";
  std::vector<std::string> want = {
      "1: LFS_Init with LargeFiles = 0",
      open_line,
      "3: LFS_fstat ret = 0 with fildes = " + std::to_string(fd),
      "4: LFS_stat ret = -1 with path = NONE",
      "5: LFS_lseek ret = -1 with fd = " + std::to_string(fd) + ", offset = 2147483648 whence = 0",
      "6:   errno = " + std::to_string(EINVAL),
      "7: LFS_lockf ret = 0 with filedes = " + std::to_string(fd) + ", type = 2, len = 0",
      "8: LFS_creat ret = " + std::to_string(c) + " with filename = NEW, pmode = 384",
      "9: LFS_fopen FAILED with filename = NONE, type = r",
  };
  EXPECT_EQ(log_lines(), want);
}

// The link points at a file that does not exist, so opening the log through it would create
// TARGET.
TEST_F(LargeFileLog, SymbolicLinkInThePlaceOfTheLogIsNotFollowed) {
  ASSERT_EQ(symlink(dir_.file("TARGET").c_str(), dir_.file("LFSLOG").c_str()), 0);
  LFS_Init(0);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("TARGET")));
  // The line is dropped; once the link is gone the next line starts the log.
  std::filesystem::remove(dir_.file("LFSLOG"));
  LFS_Init(1);
  // The number is 1 although this is the second call: a dropped line uses up no number.
  EXPECT_EQ(log_lines(), std::vector<std::string>{"1: LFS_Init with LargeFiles = 1"});
}

TEST_F(LargeFileLog, NothingIsLoggedWhenLoggingIsOff) {
  // SetUp switched logging on, so it has to be switched off before the call under test.
  LFS_Log_Calls(0);
  LFS_Init(0);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("LFSLOG")));
}

}  // namespace
