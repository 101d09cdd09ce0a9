/*
 * Runs LOCK, UNLOCK, CLOSE and DELAY as immediate statements and checks their error codes, the
 * value left in T, the time they take and the entries in the lock table. It all happens in one
 * process: the statements run as job 1, and where a rival holder is needed the job number is
 * switched to 2 for the call that takes or frees its lock.
 */
#include "interp/lock_escapes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/errors.h"
#include "base/job_state.h"
#include "support/immediate_run_level.h"
#include "support/table_area.h"

namespace {

using Clock = std::chrono::steady_clock;
using qrt_test::TableArea;
using qrt_test::TableSizes;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A job in slot 1 of a table of the test's own; "another job" is job 2 of
// the same table.
class LockStatements : public gen_test::RunLines {
 protected:
  void SetUp() override {
    gen_test::RunLines::SetUp();
    ASSERT_TRUE(area_.ready());
    area_.attach(static_cast<uint32_t>(getpid()));
    glob_set(kGlobPort, 0);
    uSETjob(kForcedNone);
    ASSERT_EQ(uPROCno(), 1);
  }
  void TearDown() override {
    // The table is detached while area_ still exists, since the member is destroyed only after
    // TearDown has returned.
    TableArea::detach();
    unsetenv("RADURODG");
    unsetenv("BBDELAY");
    gen_test::RunLines::TearDown();
  }
  // Runs the pieces of an immediate line one after the other, as the
  // command loop runs them; the first error ends it.
  int run_pieces(const std::string& line) {
    std::size_t from = 0;
    for (;;) {
      std::size_t at = line.find(" \\ ", from);
      if (int e = run_line(line.substr(from, at == std::string::npos ? std::string::npos : at - from)); e != 0)
        return e;
      if (at == std::string::npos) return 0;
      from = at + 3;
    }
  }
  // Runs f as job 2 of the table.
  template <class F>
  void as_other_job(F f) {
    // A failed ASSERT inside f returns from f alone, so the job number still goes back to 1.
    qrb_lock_SetJobNo(2);
    f();
    qrb_lock_SetJobNo(1);
  }
  TableArea area_{TableSizes{}};
};

TEST_F(LockStatements, ErrorsOfTheStatements) {
  const struct {
    const char* line;
    int error;
  } cases[] = {
      {"LOCK 5,\"X\",0,1 \\ LOCK 5,\"Y\",0,1", kErrLockHeld},
      {"UNLOCK 40000", kErrOverflow},
      {"UNLOCK -1", kErrOverflow},
      {"LOCK 40000,\"X\",0,1", kErrLockId},
      {"LOCK 0,\"X\",0,1", kErrLockId},
      {"LOCK 32767,\"X\",0,512 \\ UNLOCK 32767", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_pieces(c.line), c.error) << c.line;
    // The first case stops with lock 5 still held, so this clears it before the next line runs.
    EXPECT_EQ(run_line("UNLOCK"), 0);
    EXPECT_EQ(area_.locks_of(0), 0) << c.line;
  }
}

TEST_F(LockStatements, CloseOfAllChannelsReleasesTheLocks) {
  ASSERT_EQ(run_pieces("LOCK 7,\"X\",0,1 \\ LOCK 8,\"Y\",0,1"), 0);
  EXPECT_EQ(area_.locks_of(1), 2);
  EXPECT_EQ(run_line("CLOSE"), 0);
  EXPECT_EQ(area_.locks_of(0), 0);
}

TEST_F(LockStatements, TimedLockTriesEverySecondThenGivesUp) {
  // Job 2 holds 100 to 199, which covers the 150 asked for below; "cust" and "CUST" count as one
  // name.
  as_other_job([] { ASSERT_GE(qrb_lock_timed(1, "cust", 100, 100, 0), 0); });
  std::atomic<bool> done{false}, seen_waiting{false};
  // Keep to EXPECT until the join: an ASSERT that returned early would destroy a joinable thread
  // and end the whole program.
  std::thread watch([&] {
    while (!done)
      if (area_.job(1).status & kJobWaitingForLock) seen_waiting = true;
  });
  const auto start = Clock::now();
  // T counts tenths of a second: after two waits 20 have passed, still short of 25, so a third try
  // and its wait follow.
  EXPECT_EQ(run_pieces("T=25 \\ LOCK 2,\"CUST\",150,1,T"), 0);
  const double took = seconds_since(start);
  done = true;
  watch.join();
  EXPECT_EQ(number("T"), 57);
  // Tries at 0, 1 and 2 seconds, each failed one followed by its wait.
  EXPECT_GE(took, 3.0);
  EXPECT_TRUE(seen_waiting);
  EXPECT_EQ(area_.job(1).status & kJobWaitingForLock, 0u);

  as_other_job([] { ASSERT_EQ(qrb_unlock(1), 0); });
  EXPECT_EQ(run_pieces("T=0 \\ LOCK 2,\"CUST\",150,1,T"), 0);
  EXPECT_EQ(number("T"), -1);
  // Lock 2 is already this job's own, so the statement itself succeeds and the refusal shows only
  // in T.
  EXPECT_EQ(run_line("LOCK 2,\"CUST\",150,1,T"), 0);
  EXPECT_EQ(number("T"), 56);
  setenv("RADURODG", "N", 1);
  EXPECT_EQ(run_pieces("T=0 \\ LOCK 3,\"CUST\",150,1,T"), 0);
  EXPECT_EQ(number("T"), 0);
}

TEST_F(LockStatements, LockWaitsUntilTheOtherJobLetsGo) {
  as_other_job([] { ASSERT_GE(qrb_lock_timed(1, "ORDERS", 0, 10, 0), 0); });
  const auto start = Clock::now();
  // Job 2 goes away while the LOCK waits; the clean-up frees its entry.
  std::thread release([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    LOCKREC r = area_.lock(0, 0);
    ASSERT_EQ(r.job, 2);
    const int dead[] = {2};
    // The clean-up is told the job by number, so this thread leaves the job number alone while
    // LOCK waits as job 1.
    uLKclean(dead, 1);
  });
  EXPECT_EQ(run_line("LOCK 1,\"orders\",5,1"), 0);
  release.join();
  EXPECT_GE(seconds_since(start), 1.0);
  EXPECT_EQ(area_.locks_of(1), 1);
  EXPECT_EQ(run_line("UNLOCK"), 0);
  EXPECT_EQ(area_.locks_of(0), 0);
}

TEST_F(LockStatements, DelaySleepsTenthsInWholeSeconds) {
  auto start = Clock::now();
  EXPECT_EQ(run_line("DELAY 3"), 0);
  EXPECT_GE(seconds_since(start), 1.0);
  setenv("BBDELAY", "Y", 1);
  start = Clock::now();
  // With BBDELAY set the 3 tenths are no longer rounded up to a second, and zero or negative
  // delays return at once.
  EXPECT_EQ(run_pieces("DELAY 3 \\ DELAY 0 \\ DELAY -5"), 0);
  EXPECT_LT(seconds_since(start), 0.5);
}

}  // namespace
