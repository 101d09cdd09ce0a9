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

// The start's job-table guard, without BBSEMUNDO: a start killed inside it
// leaves it free, and one that gives it back and ends leaves it at 1, never
// 2 (a give that undid less than its take did would).
TEST_F(SemaphoreTest, TheStartsJobTableGuardIsUndoneWhateverTheSetting) {
  TestInstallation inst;
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  attach(inst);
  struct Case {
    const char* what;
    bool give_back;
  } cases[] = {{"killed inside it", false}, {"given back, then ended", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pid_t child = ::fork();
    if (child == 0) {
      take_start_job_guard();
      if (c.give_back) {
        uSEMp(kSemJob);
        ::_exit(0);
      }
      ::raise(SIGKILL);
    }
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(value(kSemJob), 1);
  }
}

// Guards whose holder died are given back, whoever held them; one a live
// process holds and the caller's own stay taken.
TEST_F(SemaphoreTest, GuardsOfDeadHoldersAreGivenBack) {
  TestInstallation inst({"BBNUMSEMS=1"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  attach(inst);
  take_in_child(semid_, kSemLock, false);
  take_in_child(semid_, 6, false);
  take_in_child(semid_, kSemJob, false);
  const pid_t live = take_in_child(semid_, kSemFile, true);
  free_guards_of_dead_holders(kSemJob);
  EXPECT_EQ(value(kSemLock), 1);
  EXPECT_EQ(value(6), 1) << "an extra partition's";
  EXPECT_EQ(value(kSemJob), 0) << "the caller's own";
  EXPECT_EQ(value(kSemFile), 0) << "held by a live process";
  for (int n : {kSemSproc, kSemSign, kSemMsg}) EXPECT_EQ(value(n), 1) << "free: " << n;
  free_guards_of_dead_holders(-1);
  EXPECT_EQ(value(kSemJob), 1);
  EXPECT_EQ(value(kSemLock), 1) << "given back once only";
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
}

// Test-and-set records have no undo: a start frees the job-table record of
// a dead holder before it takes it, and the repair frees the others a dead
// process holds. The child ends within its alarm or the start waited.
TEST_F(SemaphoreTest, RecordsOfDeadHoldersAreFreed) {
  TestInstallation inst({"BBTESTANDSET=Y"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  attach(inst);
  ASSERT_TRUE(shm_use_testandset());
  SEMREC* recs = shm_semrecs();
  const auto take_and_die = [&](int n) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(uSEMv_xmem(n, recs, ::getpid(), true, -1, 0) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return child;
  };
  const pid_t dead = take_and_die(kSemJob);
  take_and_die(kSemFile);
  const pid_t live = ::fork();
  if (live == 0) {
    (void)uSEMv_xmem(kSemLock, recs, ::getpid(), true, -1, 0);
    ::pause();
  }
  while (__atomic_load_n(&recs[kSemLock].holder, __ATOMIC_ACQUIRE) != static_cast<uint32_t>(live)) ::usleep(1000);
  ASSERT_EQ(recs[kSemJob].holder, static_cast<uint32_t>(dead));

  pid_t start = ::fork();
  if (start == 0) {
    ::alarm(20);
    uLrlse();
    uLattach();  // as this process
    take_start_job_guard();
    free_guards_of_dead_holders(kSemJob);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(start, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start waited for a dead holder";
  EXPECT_EQ(recs[kSemJob].holder, static_cast<uint32_t>(start)) << "taken by the start, which ended inside it";
  EXPECT_EQ(recs[kSemFile].holder, 0u);
  EXPECT_EQ(recs[kSemLock].holder, static_cast<uint32_t>(live));
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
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
