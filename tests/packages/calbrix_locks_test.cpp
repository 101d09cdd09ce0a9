// The descriptor pool's question to the Calbrix lock layer, in-process: may
// a channel's descriptor be closed, as BBDEACTIVATE, the mode and the locks
// this job holds on the channel's file decide; and the held-lock list
// following SLOCK and SUNLOCK, so that the answer stays right after an
// unlock.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "files/channels.h"
#include "files/large_file.h"
#include "packages/calbrix/calbrix_locks.h"
#include "support/calbrix_job.h"
#include "support/child_signal.h"

namespace {

class CalbrixDeactivate : public qrt_test::CalbrixJob {
 protected:
  void SetUp() override {
    CalbrixJob::SetUp();
    ASSERT_EQ(run_text("DIM F$(80) \\ CREATE \"LOCKED\", F$, \"D\", 64, 10 \\ CREATE \"FREE\", F$, \"D\", 64, 10"), 0);
    ASSERT_EQ(run_text("OPEN FILE(1,0),\"LOCKED\" \\ OPEN FILE(2,0),\"FREE\""), 0);
  }
  void TearDown() override {
    // The setting is read when the package starts: the next test starts
    // from the default.
    unsetenv("BBDEACTIVATE");
    calbrix_locks_init();
    CalbrixJob::TearDown();
  }
  void deactivate_setting(const char* value) {
    if (value) setenv("BBDEACTIVATE", value, 1);
    else unsetenv("BBDEACTIVATE");
    calbrix_locks_init();
  }
};

TEST_F(CalbrixDeactivate, TheSettingTheModeAndTheHeldLocksDecide) {
  ASSERT_EQ(run_text("SLOCK 1, 5"), 0);
  const struct {
    const char* setting;
    int mode;
    int locked, free;  // the answers for the channel whose file holds a lock, and for the other
  } cases[] = {
      {nullptr, 1, 1, 1},
      // S keeps a locked file open in the mode only.
      {"S", 1, 0, 1},
      {"s", 1, 0, 1},
      {"S", 0, 1, 1},
      // N never closes a pooled channel, in the mode or outside it.
      {"N", 1, 0, 0},
      {"n", 0, 0, 0},
      {"YES", 1, 1, 1},
  };
  for (const auto& c : cases) {
    deactivate_setting(c.setting);
    is_CLBX = c.mode;
    const std::string what = std::string(c.setting ? c.setting : "unset") + (c.mode ? " in the mode" : " outside");
    EXPECT_EQ(CanDeactivateChan(1), c.locked) << what;
    EXPECT_EQ(CanDeactivateChan(2), c.free) << what;
  }
  is_CLBX = 1;
}

// Every unlock that covers a held lock takes it off the list: the pool may
// close the file again. One that covers part of a lock leaves it listed.
TEST_F(CalbrixDeactivate, UnlocksTakeTheLocksTheyCoverOffTheList) {
  deactivate_setting("S");
  const struct {
    const char* lock;
    const char* unlock;
    int closable;
  } cases[] = {
      {"SLOCK 1, 5", "SUNLOCK 1, 5", 1},
      {"SLOCK 1, 5", "SUNLOCK 1", 1},
      {"SLOCK 1, 5 \\ SLOCK 1, 8, 2", "SUNLOCK", 1},
      {"SLOCK 1, 4, 3", "SUNLOCK 1, 3, 5", 1},
      {"SLOCK 1, 4, 3", "SUNLOCK 1, 5", 0},
      {"SLOCK 1, 5", "SUNLOCK 1, 6", 0},
      {"SLOCK 1, 5", "SUNLOCK 2", 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run_text(c.lock), 0) << c.lock;
    ASSERT_EQ(CanDeactivateChan(1), 0) << c.lock;
    ASSERT_EQ(run_text(c.unlock), 0) << c.unlock;
    EXPECT_EQ(CanDeactivateChan(1), c.closable) << c.lock << " then " << c.unlock;
    ASSERT_EQ(run_text("SUNLOCK"), 0);
    ASSERT_EQ(CanDeactivateChan(1), 1) << "after " << c.lock << " then " << c.unlock;
  }
}

// Another process that holds a lock of the given type on bytes [at, at + n)
// of the file at path until the object goes (or the test process ends: the
// child reads its end of a pipe).
class OtherHolder {
 public:
  OtherHolder(const std::string& path, short type, off_t at, off_t n) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock l {};
      l.l_type = type;
      l.l_whence = SEEK_SET;
      l.l_start = at;
      l.l_len = n;
      const char ok = fd >= 0 && fcntl(fd, F_SETLK, &l) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      char c;
      (void)!read(release[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char ok = 'n';
    held_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  ~OtherHolder() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }

 private:
  qrt_test::ChildSignalKept child_signal{true};
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

class CalbrixLockTest : public CalbrixDeactivate {
 protected:
  void SetUp() override {
    CalbrixDeactivate::SetUp();
    setenv("BBSLOCK", "Y", 1);
    calbrix_locks_init();
  }
  void TearDown() override {
    unsetenv("BBSLOCK");
    CalbrixDeactivate::TearDown();
  }
  // The primitive on record 5 of channel 1, positioned there first.
  int at_record_five(int op) {
    (void)LFS_lseek(uCCB[1].fd, calbrix_record_at(1, 5, 64), SEEK_SET);
    return qrblockf(1, op, 1, 64);
  }
};

// The test answers in the dialect's numbers, whatever values the host gives
// its lock types: 3 nothing in the way, 1 a read lock, 2 a write lock of
// another process. The set is refused at once when another process holds
// the record, never waited for.
TEST_F(CalbrixLockTest, TheTestAnswersInTheDialectsNumbersAndTheSetNeverWaits) {
  constexpr int kTest = 14, kLock = 2, kUnlock = 0;
  const off_t five = static_cast<off_t>(calbrix_record_at(1, 5, 64));
  ASSERT_EQ(five, 512 + 4 * 64);
  EXPECT_EQ(at_record_five(kTest), 3);
  const struct {
    const char* what;
    short type;
    off_t at, n;
    int test;
    bool set;
  } cases[] = {
      {"read lock on the record", F_RDLCK, five, 64, 1, false},
      {"write lock on the record", F_WRLCK, five, 64, 2, false},
      {"write lock on its last byte", F_WRLCK, five + 63, 1, 2, false},
      {"write lock on the record before", F_WRLCK, five - 64, 64, 3, true},
      {"write lock from the record after", F_WRLCK, five + 64, 0, 3, true},
  };
  for (const auto& c : cases) {
    OtherHolder other(in_data("LOCKED"), c.type, c.at, c.n);
    ASSERT_TRUE(other.held()) << c.what;
    EXPECT_EQ(at_record_five(kTest), c.test) << c.what;
    EXPECT_EQ(at_record_five(kLock) == 0, c.set) << c.what;
    if (c.set) {
      EXPECT_EQ(at_record_five(kUnlock), 0) << c.what;
    }
  }
  // The job's own lock is never in its own way.
  ASSERT_EQ(at_record_five(kLock), 0);
  EXPECT_EQ(at_record_five(kTest), 3);
}

}  // namespace
