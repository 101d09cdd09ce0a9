// The job's guards on the installation's semaphore set: the repair after a
// dead job, the undo of a killed holder, and a take that a signal
// interrupts.
#include "files/semaphores.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/error_numbers.h"
#include "base/errors.h"
#include "files/shared_area.h"
#include "fresh_job.h"
#include "qrt/sem_ops.h"
#include "scratch_files.h"
#include "test_installation.h"

namespace {

using qrt_test::TestInstallation;

class SemaphoreTest : public qrt_test::FreshJob {
 protected:
  void TearDown() override {
    uLrlse();
    ::unsetenv("BBSEMUNDO");
    FreshJob::TearDown();
  }
  void attach(const TestInstallation& inst) {
    for (const std::string& s : inst.job_settings()) ::putenv(strdup(s.c_str()));
    uSHMinitkeys();
    uLattach();
    semid_ = shm_semid();
  }
  int value(int n) const { return ::semctl(semid_, n, GETVAL, 0); }
  int semid_ = -1;
};

// Takes semaphore n in a child that then ends (dead) or stops until killed
// (live); its pid.
pid_t take_in_child(int semid, int n, bool stay) {
  pid_t child = ::fork();
  if (child == 0) {
    sembuf op{static_cast<unsigned short>(n), -1, 0};
    if (::semop(semid, &op, 1) != 0) ::_exit(1);
    if (stay) ::pause();
    ::_exit(0);
  }
  if (!stay) ::waitpid(child, nullptr, 0);
  else
    while (::semctl(semid, n, GETVAL, 0) != 0) ::usleep(1000);
  return child;
}

TEST_F(SemaphoreTest, RepairAfterADeadJob) {
  TestInstallation inst({"BBNUMSEMS=2"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  attach(inst);
  ASSERT_GE(semid_, 0);
  const pid_t dead = take_in_child(semid_, kSemJob, false);
  take_in_child(semid_, 7, false);  // partition 2, left by another dead job
  const pid_t dead_too = take_in_child(semid_, 7 - 1, false);
  const pid_t live = take_in_child(semid_, kSemFile, true);
  semun arg{};
  arg.val = 2;
  ASSERT_EQ(::semctl(semid_, kSemSign, SETVAL, arg), 0);

  uCLRsems(dead);
  uCLRsems(dead_too);
  EXPECT_EQ(value(kSemJob), 1) << "taken by the dead job";
  EXPECT_EQ(value(6), 1) << "an extra partition's, taken by the dead job";
  EXPECT_EQ(value(7), 0) << "taken by a job not named";
  EXPECT_EQ(value(kSemFile), 0) << "held by a live process";
  EXPECT_EQ(value(kSemSign), 1) << "a value other than 0 or 1";
  for (int n : {kSemLock, kSemSproc, kSemMsg}) EXPECT_EQ(value(n), 1) << n;
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
}

TEST_F(SemaphoreTest, KilledHolderWithAndWithoutUndo) {
  TestInstallation inst;
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  for (bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "BBSEMUNDO=Y" : "no undo");
    if (undo) ::setenv("BBSEMUNDO", "Y", 1);
    else ::unsetenv("BBSEMUNDO");
    attach(inst);
    pid_t child = ::fork();
    if (child == 0) {
      uLKjobs();
      ::raise(SIGKILL);
    }
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(value(kSemJob), undo ? 1 : 0);
    uCLRsems(child);
    EXPECT_EQ(value(kSemJob), 1);
    uLrlse();
  }
}

TEST_F(SemaphoreTest, AFatalEndGivesBackWhatTheJobHolds) {
  TestInstallation inst;
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  qrt_test::TempDir reports;
  attach(inst);
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(reports.path.c_str()) != 0) ::_exit(2);
    uLKjobs();
    uLOCKfc();
    uFATAL(kErrInternal);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(value(kSemJob), 1);
  EXPECT_EQ(value(kSemFile), 1);
}

void on_signal(int) {}

TEST_F(SemaphoreTest, InterruptedTakeRetriesWithoutConsumingAUnit) {
  TestInstallation inst;
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  attach(inst);
  uLOCKfc();
  int got[2];
  ASSERT_EQ(::pipe(got), 0);
  pid_t child = ::fork();
  if (child == 0) {
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGUSR1, &sa, nullptr);
    uLOCKfc();
    (void)!::write(got[1], "g", 1);
    uUNLKfc(0);
    ::_exit(0);
  }
  while (::semctl(semid_, kSemFile, GETNCNT, 0) != 1) ::usleep(1000);
  for (int i = 0; i < 3; ++i) {
    ::kill(child, SIGUSR1);
    ::usleep(20000);
  }
  pollfd p{got[0], POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 100), 0) << "the child went on without the semaphore";
  EXPECT_EQ(::semctl(semid_, kSemFile, GETNCNT, 0), 1) << "it still waits";
  uUNLKfc(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(value(kSemFile), 1);
  ::close(got[0]);
  ::close(got[1]);
}

}  // namespace
