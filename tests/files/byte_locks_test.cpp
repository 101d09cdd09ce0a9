// Single-byte record locks between processes.
#include "files/byte_locks.h"

#include "support/fresh_job.h"
#include "support/child_signal.h"
#include "support/raised_error.h"
#include "support/scratch_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ByteLocks = qrt_test::FreshJob;

// Whether another process finds the byte at offset locked.
bool locked_elsewhere(const std::string& path, off_t offset) {
  // The child is waited for, whatever an earlier host command left.
  const qrt_test::ChildSignalKept child_signal(true);
  // Record locks belong to a process, so a test by the holder itself would succeed even on a
  // locked byte. Only a separate process gets a true answer.
  const pid_t kid = fork();
  if (kid == 0) {
    const int fd = open(path.c_str(), O_RDWR);
    lseek(fd, offset, SEEK_SET);
    // F_TLOCK returns at once instead of waiting, and covers one byte from the position just set.
    // The child leaves through _exit so that it doesn't run the exit handlers copied from the test
    // program.
    _exit(lockf(fd, F_TLOCK, 1) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(kid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(ByteLocks, OneByteHeldUntilUnlocked) {
  qrt_test::TempDir dir;
  const std::string path = dir.file("shared");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  uANYlock(fd, 4);
  // Locking moves the file position to the byte and leaves it there.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 4);
  EXPECT_TRUE(locked_elsewhere(path, 4));
  EXPECT_FALSE(locked_elsewhere(path, 5));
  uANYunlock(fd, 4);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 4);
  EXPECT_FALSE(locked_elsewhere(path, 4));
  close(fd);
}

TEST_F(ByteLocks, ASecondProcessWaitsForTheByteUntilItIsUnlocked) {
  qrt_test::TempDir dir;
  const std::string path = dir.file("shared");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  uANYlock(fd, 8);
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  const qrt_test::ChildSignalKept child_signal(true);
  const pid_t kid = fork();
  if (kid == 0) {
    const int own = open(path.c_str(), O_RDWR);
    uANYlock(own, 8);
    _exit(write(done[1], "x", 1) == 1 ? 0 : 1);
  }
  // With the parent's write end closed, a child that dies early gives end of file below instead of
  // a read that hangs.
  close(done[1]);
  // A result of 0 after 300 ms is a timeout. A child that had ended early would make poll return
  // 1, since its closed pipe end counts as an event.
  pollfd p{done[0], POLLIN, 0};
  // While the byte is held the other process gets no further.
  EXPECT_EQ(poll(&p, 1, 300), 0);
  uANYunlock(fd, 8);
  char c = 0;
  EXPECT_EQ(read(done[0], &c, 1), 1);
  int status = 0;
  waitpid(kid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(done[0]);
  close(fd);
}

TEST_F(ByteLocks, AClosedDescriptorRaises) {
  qrt_test::TempDir dir;
  const int fd = open(dir.file("gone").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  // The lambda holds the old number, which no longer names an open descriptor, so the host refuses
  // it.
  EXPECT_EQ(qrt_test::error_of([fd] { uANYlock(fd, 0); }), kErrByteLockRefused);
}

TEST_F(ByteLocks, FailedCallRaises) {
  EXPECT_EQ(qrt_test::error_of([] { uANYlock(-1, 0); }), kErrByteLockRefused);
  EXPECT_EQ(qrt_test::error_of([] { uANYunlock(-1, 0); }), kErrByteLockRefused);
}

}  // namespace
