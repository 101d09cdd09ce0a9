// The monitor's job and lock actions on real jobs: what each signal does to
// the job, what a deleted job's entries become, what the log keeps, and the
// processes that are no job of the installation.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "job_fixture.h"
#include "qrt/lock_fronts.h"

namespace {

using qrt_test::JobFixture;
using qrt_test::MonitorDir;

template <std::size_t N>
std::string text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

std::string action(char key, int number) { return std::string(1, key) + "\n" + std::to_string(number) + "\ny\nQ\n"; }

TEST(MonitorJobControl, DeleteOfAKilledJobFreesItsEntriesAndLogsItAsItWas) {
  JobFixture f;
  ASSERT_EQ(f.start(), "");
  f.add_lock(0, "CUST", 1, 9, 4);
  f.add_lock(1, "OTHER", 1, 9, 5);
  f.lock(1).job = static_cast<uint16_t>(f.number + 1);
  f.add_file(0, "PAYROLL.DAT", true);
  const JOBREC before = f.record();
  f.job->signal(SIGKILL);
  f.job->wait_exit();

  MonitorDir dir;
  const auto r = dir.run({}, f.settings(), action('D', f.number));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(f.record().in_use, 0);
  EXPECT_EQ(f.lock(0).in_use, 0);
  EXPECT_EQ(f.lock(1).in_use, 1);
  EXPECT_EQ(f.file(0).count, 0);
  EXPECT_EQ(f.file(0).exclusive, 0);
  EXPECT_FALSE(fc_job_bit(f.file_map(0), f.number));

  char line[200];
  std::snprintf(line, sizeof line, "%3d %4s %5d %3d %5s %5d %-10s %-10s %-7s %-10s %-6s\n\n", f.number, " FG ",
                static_cast<int>(before.pid), before.sys4, qrt_test::stmt(before).c_str(), static_cast<int>(before.status),
                text(before.login).c_str(), text(before.program).c_str(), text(before.machine).c_str(),
                text(before.device).c_str(), text(before.bbuser).c_str());
  const std::string log = dir.log();
  EXPECT_NE(log.find("Deleted job number " + std::to_string(f.number) + "\nJOB details are:\n\n"
                     "Job Type  PID  Sys_4 Stmt Stat User       Program    Machine Device   BBUSER\n"
                     "--- ----  ---  ----- ---- ---- ----       -------    ------- ------   ------\n\n" + line + "\n"),
            std::string::npos)
      << log;
}

TEST(MonitorJobControl, InterruptKeepsTheJobAndTerminateEndsIt) {
  JobFixture f;
  ASSERT_EQ(f.start(), "");
  MonitorDir dir;
  auto prompts = [&] {
    const std::string out = f.job->folded();
    std::size_t n = 0;
    for (std::size_t at = out.find("\n* "); at != std::string::npos; at = out.find("\n* ", at + 1)) ++n;
    return n;
  };
  const std::size_t before = prompts();
  ASSERT_EQ(dir.run({}, f.settings(), action('I', f.number)).status, 0);
  EXPECT_EQ(::kill(f.job->pid(), 0), 0);
  EXPECT_NE(dir.log().find("Interrupted job number " + std::to_string(f.number) + "\nJOB details are:"), std::string::npos);
  // The interrupt brings a fresh prompt; what is typed before it would be
  // dropped with the rest of the interrupted line.
  EXPECT_TRUE(f.job->wait_until([&] { return prompts() > before; })) << f.job->raw();
  f.job->type_line("PRINT 6*7");
  EXPECT_TRUE(f.job->wait_for("42")) << f.job->raw();

  ASSERT_EQ(dir.run({}, f.settings(), action('T', f.number)).status, 0);
  EXPECT_NE(f.job->wait_exit(), -1) << f.job->raw();
  EXPECT_NE(dir.log().find("Terminated job number " + std::to_string(f.number) + "\n"), std::string::npos);
}

// A pid that is a live process but no job of the installation gets no
// signal; D still frees the slot.
TEST(MonitorJobControl, AProcessThatIsNoJobGetsNoSignal) {
  JobFixture f;
  ASSERT_EQ(f.start(), "");
  pid_t stranger = ::fork();
  if (stranger == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until its exec the child maps the test's segments.
  for (int i = 0; i < 100 && qrt_test::maps_key(stranger, f.inst.keys().main); ++i) ::usleep(20000);
  JOBREC& slot = f.record();
  slot.pid = static_cast<uint32_t>(stranger);
  MonitorDir dir;
  for (char key : {'I', 'T', 'D'}) ASSERT_EQ(dir.run({}, f.settings(), action(key, f.number)).status, 0);
  int status = 0;
  EXPECT_EQ(::waitpid(stranger, &status, WNOHANG), 0) << "the stranger was signalled";
  EXPECT_EQ(f.record().in_use, 0);
  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, nullptr, 0);
  f.job->signal(SIGKILL);
  f.job->wait_exit();
}

TEST(MonitorJobControl, WithoutPrivilegesARootJobCannotBeSignalled) {
  JobFixture f;
  ASSERT_EQ(f.start(), "");
  if (::getuid() != 0) GTEST_SKIP() << "needs a job of another user";
  f.add_lock(0, "CUST", 1, 9, 4);
  MonitorDir dir;
  const auto r = dir.run({}, f.settings(), action('T', f.number) , true);
  ASSERT_EQ(r.status, 0) << r.output;
  char message[160];
  std::snprintf(message, sizeof message, "\n\n\t\tnobody cannot signal job No. %d (%s). Error code = %d\n", f.number,
                text(f.record().login).c_str(), EPERM);
  EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\t\t\tInsufficient privileges retry as super user \n"), std::string::npos);
  EXPECT_EQ(::kill(f.job->pid(), 0), 0);
  EXPECT_EQ(f.record().in_use, 1);
  EXPECT_EQ(f.lock(0).in_use, 1);
  EXPECT_NE(dir.log().find("Error terminating job number " + std::to_string(f.number) + " (Errno = 1)\n"),
            std::string::npos)
      << dir.log();
  f.job->type_line("BYE");
  EXPECT_EQ(f.job->wait_exit(), 0);
}

TEST(MonitorJobControl, DeleteLockByEntryNumber) {
  JobFixture f;
  ASSERT_EQ(f.start(), "");
  for (int n = 0; n < 3; ++n) f.add_lock(n, "CUST", 10 * n, 10 * n + 9, n + 1);
  MonitorDir dir;
  // Entry 0 and one beyond the table do nothing.
  for (int entry : {0, 101}) ASSERT_EQ(dir.run({}, f.settings(), action('L', entry)).status, 0);
  EXPECT_TRUE(dir.log().empty()) << dir.log();
  ASSERT_EQ(dir.run({}, f.settings(), action('L', 3)).status, 0);
  EXPECT_EQ(f.lock(2).in_use, 0);
  EXPECT_EQ(f.lock(1).in_use, 1);
  char line[160];
  std::snprintf(line, sizeof line, "%-10s%8d  %8d  %6d  %3d   %5d  %3d\n\n", "CUST", 20, 29, 3, f.number,
                static_cast<int>(f.job->pid()), 3);
  EXPECT_NE(dir.log().find(std::string("Deleted lock number 3\nLOCK details are:\n\n\n"
                                       "File-Name     Start-Pos      Last-Byte Ident. SYS(9)  PID  No.\n"
                                       "---------     ---------      --------- ------ ------ ----- ---\n\n") +
                           line + "\n"),
            std::string::npos)
      << dir.log();
  f.job->type_line("BYE");
  EXPECT_EQ(f.job->wait_exit(), 0);
}

// The monitor deletes a lock under the partition's guard, which keeps the
// jobs out by its front: while a job holds the front the monitor waits, and
// what it then frees is the lock it showed, not one that took its entry in
// the meantime. A front a dead job left is taken over.
TEST(MonitorJobControl, DeleteLockWaitsForTheJobsGuardAndFreesOnlyTheLockItShowed) {
  const struct {
    const char* what;
    bool dead_holder;       // the front names a process that has ended
    bool taken_meanwhile;   // the entry is freed and taken by another lock while the monitor waits
  } cases[] = {
      {"the front is given back", false, false},
      {"the entry changes hands meanwhile", false, true},
      {"the front's holder is dead", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JobFixture f;
    ASSERT_EQ(f.start(), "");
    for (int n = 0; n < 3; ++n) f.add_lock(n, "CUST", 10 * n, 10 * n + 9, n + 1);
    uint32_t* front = lock_front_word(f.main->at + f.hdr.lockq_off, 0);
    ASSERT_EQ(*front, 0u);
    if (c.dead_holder) {
      const pid_t gone = ::fork();
      if (gone == 0) ::_exit(0);
      ::waitpid(gone, nullptr, 0);
      *front = static_cast<uint32_t>(gone);
    } else {
      ASSERT_TRUE(lock_front_take(front, static_cast<uint32_t>(::getpid())));
    }
    MonitorDir dir;
    qrt_test::CommandResult r;
    std::thread monitor([&] { r = dir.run({}, f.settings(), action('L', 3)); });
    if (!c.dead_holder) {
      // The monitor marks the front when it goes to sleep on it.
      bool waits = false;
      for (int i = 0; i < 3000 && !waits; ++i) {
        waits = (__atomic_load_n(front, __ATOMIC_ACQUIRE) & kLockFrontSleepers) != 0;
        if (!waits) ::usleep(10000);
      }
      EXPECT_TRUE(waits);
      EXPECT_EQ(f.lock(2).in_use, 1);
      if (c.taken_meanwhile) f.add_lock(2, "ORDERS", 0, 99, 7);
      lock_front_give(front);
    }
    monitor.join();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(*front, 0u);
    EXPECT_EQ(f.lock(1).in_use, 1);
    EXPECT_EQ(f.lock(2).in_use, c.taken_meanwhile ? 1 : 0);
    if (c.taken_meanwhile) {
      EXPECT_EQ(text(f.lock(2).name), "ORDERS");
    }
    EXPECT_EQ(dir.log().find("Deleted lock number 3") != std::string::npos, !c.taken_meanwhile) << dir.log();
    f.job->type_line("BYE");
    EXPECT_EQ(f.job->wait_exit(), 0);
  }
}

}  // namespace
