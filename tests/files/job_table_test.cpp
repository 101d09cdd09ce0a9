/*
 * Exercises how a job enters, marks and leaves the shared job table, and how its terminal is
 * named. Most table tests build a TableArea, fill slots with ready-made records, attach to it and
 * call uSETjob, then read the records back through the area. Log text is caught in g_log through a
 * hook, while fatal stops run in a child process and are judged by its exit code and report. Slots
 * must be filled before uSETjob runs, and an area must be detached before the next one is
 * attached. The last tests need no table: they ask for terminal and port names directly.
 */
#include "files/job_table.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/job_state.h"
#include "base/program_name.h"
#include "files/file_control.h"
#include "files/files_hooks.h"
#include "files/lock_table.h"
#include "support/fresh_job.h"
#include "support/pty_pair.h"
#include "support/scratch_files.h"
#include "support/table_area.h"

namespace {

using qrt_test::TableArea;
using qrt_test::TableSizes;

// Gathers what the job table code sends to the consolidated log. It lives outside the fixture so
// that the hook's lambda needs no capture, and SetUp empties it because it outlasts a single test.
std::string g_log;

// A pid that no process has: a child that has ended and been reaped.
uint32_t dead_pid() {
  pid_t c = fork();
  if (c == 0) _exit(0);
  int status = 0;
  // Until it is waited for, an ended child remains as a zombie and its pid still counts as
  // existing, so a test for a live process would find it.
  waitpid(c, &status, 0);
  return static_cast<uint32_t>(c);
}

// Whether the job counts as live depends on the pid passed in, not on anything set here. It holds
// no terminal number, so it cannot clash with one unless the caller sets sys4.
JOBREC live_record(uint32_t pid, const char* machine = "NONE") {
  JOBREC r{};
  r.pid = pid;
  r.in_use = 1;
  r.type = kJobForeground | kJobStatementFields;
  r.sys4 = kJobNoTerminal;
  std::strcpy(r.machine, machine);
  std::strcpy(r.program, "OTHER");
  return r;
}

// Joins the text of the ABORT reports in dir. With no report the result is empty, so a search for
// a code in it fails.
std::string report_of(const qrt_test::TempDir& dir) {
  std::string text;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename().string().rfind("ABORT.", 0) == 0) text += qrt_test::read_file(e.path());
  return text;
}

class JobTable : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    qrt_test::FreshJob::SetUp();
    g_log.clear();
    files_hooks().consolidated_log = [](const char* text) { g_log += text; };
    // Port 0 makes the job a foreground one; SlotChoice sets -1 for the background.
    glob_set(kGlobPort, 0);
  }
  void TearDown() override {
    // Detaching here also covers a test that left early on a failed ASSERT, so the next test does
    // not begin attached to an old area.
    TableArea::detach();
    files_hooks().consolidated_log = nullptr;
    qrt_test::FreshJob::TearDown();
  }
  // Starts a job on a table of sizes with the given slots held by this
  // (live) process.
  void start(TableArea& area, std::initializer_list<int> held, int forced = kForcedNone) {
    ASSERT_TRUE(area.ready());
    // The holder is the parent process: it is alive, yet its pid differs from the one the job
    // under test registers with.
    for (int n : held) area.put_job(n, live_record(static_cast<uint32_t>(getppid())));
    area.attach(static_cast<uint32_t>(getpid()));
    uSETjob(forced);
  }
};

// The last two fields are the expected results: slot is what uPROCno gives and sys4 what uPORTno
// gives, with -1 for no terminal. A null ttyno leaves BBTTYNO unset.
struct SlotCase {
  const char* what;
  int slots, reserved;
  std::initializer_list<int> held;
  bool background;
  int forced;
  const char* ttyno;
  int slot, sys4;
};

// Reserved slots change the direction of the search. Without them it runs upward from 1; with 2 of
// 8 reserved it runs down from the top, so slot 8 held gives 7. A terminal number picks its slot
// only within the reserved range: 3 with four reserved takes slot 3, while 7 with none takes slot
// 1 and is kept only as the port.
TEST_F(JobTable, SlotChoice) {
  const SlotCase cases[] = {
      {"first free from 1", 8, 0, {1, 2}, false, kForcedNone, nullptr, 3, 3},
      {"background without reserved slots", 8, 0, {1}, true, kForcedNone, nullptr, 2, -1},
      {"background above the reserved slots", 8, 2, {8}, true, kForcedNone, nullptr, 7, -1},
      {"foreground without a terminal number", 8, 2, {}, false, kForcedNone, nullptr, 8, 8},
      {"terminal number takes its slot", 8, 4, {}, false, kForcedNone, "3", 3, 3},
      {"terminal number, no reserved slots", 8, 0, {}, false, kForcedNone, "7", 1, 7},
      {"-T5", 8, 0, {1}, false, 5, nullptr, 5, 5},
      {"-T5 in the background", 8, 0, {}, true, 5, nullptr, 5, -1},
  };
  for (const SlotCase& c : cases) {
    TableSizes s;
    s.slots = c.slots;
    s.reserved = c.reserved;
    TableArea area(s);
    glob_set(kGlobPort, c.background ? -1 : 0);
    // The variable is set or removed in each round, since a number left from the case before would
    // change the slot chosen.
    if (c.ttyno) setenv("BBTTYNO", c.ttyno, 1);
    else unsetenv("BBTTYNO");
    start(area, c.held, c.forced);
    EXPECT_EQ(uPROCno(), c.slot) << c.what;
    EXPECT_EQ(uPORTno(), c.sys4) << c.what;
    JOBREC r = area.job(c.slot);
    EXPECT_EQ(r.pid, static_cast<uint32_t>(getpid())) << c.what;
    EXPECT_EQ(r.type, (c.background ? kJobBackground : kJobForeground) | kJobStatementFields) << c.what;
    // The record keeps kJobNoTerminal where uPORTno reports -1, so the two are compared
    // differently.
    EXPECT_EQ(r.sys4, c.sys4 < 0 ? kJobNoTerminal : c.sys4) << c.what;
    EXPECT_EQ(std::string(r.device), "REDIRECT") << c.what;
    // Freeing must come before the detach: it clears in_use in the shared record, which the next
    // line reads.
    uFREEjob();
    EXPECT_EQ(area.job(c.slot).in_use, 0) << c.what;
    TableArea::detach();
  }
  unsetenv("BBTTYNO");
}

TEST_F(JobTable, RecordOfTheJob) {
  setenv("BBMACHINE", "alpha", 1);
  // The name is longer than its field, and the record keeps the first nine characters,
  // "clerk-of-".
  setenv("BBUSER", "clerk-of-the-works", 1);
  TableArea area(TableSizes{});
  start(area, {});
  JOBREC r = area.job(1);
  EXPECT_EQ(r.in_use, 1);
  EXPECT_EQ(std::string(r.program, 4), "NONE");
  EXPECT_EQ(std::string(r.machine), "alpha");
  EXPECT_EQ(std::string(r.bbuser), "clerk-of-");
  EXPECT_EQ(std::string(r.login), GetCuserid());
  EXPECT_NE(std::string(r.login), "");
  push_program_name("PAYROLL");
  // Pushing a program name is followed by uSETprog to carry it into the shared record, which held
  // NONE after the start.
  uSETprog();
  EXPECT_EQ(std::string(area.job(1).program, 7), "PAYROLL");
  // The first argument sets the status bit when true and takes it away when false.
  uPUTjstat(true, kJobWaitingForLock);
  EXPECT_EQ(area.job(1).status, kJobWaitingForLock);
  uPUTjstat(false, kJobWaitingForLock);
  EXPECT_EQ(area.job(1).status, 0u);
  EXPECT_NE(g_log.find("Job Table - before inserting job"), std::string::npos);
  EXPECT_NE(g_log.find(": Job allocated to Slot 1\n"), std::string::npos);
  EXPECT_NE(g_log.find("Job Table - after inserting job"), std::string::npos);
  unsetenv("BBMACHINE");
  unsetenv("BBUSER");
}

// A dead job of this machine is cleared with its locks and file-control
// bits; one of another machine stays.
TEST_F(JobTable, DeadJobsOfThisMachineAreCleanedAtStart) {
  setenv("BBMACHINE", "alpha", 1);
  TableArea area(TableSizes{});
  ASSERT_TRUE(area.ready());
  // Both pids are dead, so the machine name alone decides. A pid can be checked only on the
  // machine it belongs to, which is why the beta job has to stay.
  area.put_job(1, live_record(dead_pid(), "alpha"));
  area.put_job(2, live_record(dead_pid(), "beta"));
  area.attach(1);
  // Locks are taken under the job number set last. Each dead job gets one lock before uSETjob
  // runs, and job 1 also gets a file-control entry.
  qrb_lock_SetJobNo(1);
  ASSERT_GE(qrb_lock_timed(1, "CUST", 0, 10, 0), 0);
  QFC_UserNumber(1);
  ASSERT_EQ(QFC_ExclusiveFile(77, 5, "CUST", -1), 0);
  qrb_lock_SetJobNo(2);
  ASSERT_GE(qrb_lock_timed(1, "ORDERS", 0, 10, 0), 0);

  uSETjob(kForcedNone);
  // The clean-up comes before the slot search, so the new job takes the slot just cleared. Were
  // the old locks and file entry left, they would pass to the new job, because they are kept by
  // job number.
  EXPECT_EQ(uPROCno(), 1);
  EXPECT_EQ(area.job(1).pid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(area.job(2).in_use, 1);
  EXPECT_EQ(area.locks_of(1), 0);
  EXPECT_EQ(area.locks_of(2), 1);
  EXPECT_EQ(area.file(0).count, 0);
  const std::string pid = std::to_string(getpid());
  for (const char* line : {": Job in Slot 1 seems to be dead\n", ": There are 1 dead job(s) to be cleaned up\n",
                           ": Clearing job in Slot 1\n", "Job Table - before clearing dead job(s)\n",
                           "Job Table - after clearing dead job(s)\n"})
    EXPECT_NE(g_log.find(line), std::string::npos) << line;
  EXPECT_EQ(g_log.find("Slot 2 seems"), std::string::npos);
  unsetenv("BBMACHINE");
}

// A case gives the table, the slots held and the job's settings; code is the number that must
// appear in the abort report.
struct FatalCase {
  const char* what;
  int slots, reserved;
  std::initializer_list<int> held;
  int forced;
  const char* ttyno;
  const char* dup;
  int code;
};

TEST_F(JobTable, StopsOfTheStart) {
  const FatalCase cases[] = {
      {"-T5 in use", 8, 0, {5}, 5, nullptr, nullptr, 9180},
      {"-T9 beyond the table", 8, 0, {}, 9, nullptr, nullptr, 9181},
      {"no free slot", 2, 0, {1, 2}, kForcedNone, nullptr, nullptr, 9129},
      {"fixed terminal slot in use", 8, 4, {3}, kForcedNone, "3", nullptr, 9180},
      {"terminal number held by a live job", 8, 0, {}, kForcedNone, "7", nullptr, 9178},
  };
  for (const FatalCase& c : cases) {
    TableSizes s;
    s.slots = c.slots;
    s.reserved = c.reserved;
    TableArea area(s);
    ASSERT_TRUE(area.ready());
    for (int n : c.held) area.put_job(n, live_record(static_cast<uint32_t>(getppid())));
    // This case needs a clash of terminal numbers and not of slots: slot 4 holds number 7 while
    // the other slots are free.
    if (c.code == 9178) {
      JOBREC other = live_record(static_cast<uint32_t>(getppid()));
      other.sys4 = 7;
      area.put_job(4, other);
    }
    qrt_test::TempDir dir;
    // The stop ends its process, so it runs in a child. The working directory and BBTTYNO change
    // only there, and the report lands in dir. Exit codes 2 and 0 mark a failed chdir and a start
    // that did not stop, so neither passes for the expected 1.
    EXPECT_EXIT(
        {
          if (chdir(dir.path.c_str()) != 0) _exit(2);
          if (c.ttyno) setenv("BBTTYNO", c.ttyno, 1);
          area.attach(static_cast<uint32_t>(getpid()));
          uSETjob(c.forced);
          _exit(0);
        },
        ::testing::ExitedWithCode(1), "")
        << c.what;
    EXPECT_NE(report_of(dir).find("Q/RT Code = " + std::to_string(c.code)), std::string::npos) << c.what;
    // The guard was given back.
    EXPECT_EQ(area.semaphore_value(1), 1) << c.what;
  }
}

TEST_F(JobTable, DuplicateTerminalNumbersWhenAllowed) {
  TableArea area(TableSizes{});
  ASSERT_TRUE(area.ready());
  JOBREC other = live_record(static_cast<uint32_t>(getppid()));
  other.sys4 = 7;
  area.put_job(1, other);
  setenv("BBTTYNO", "7", 1);
  // The same clash of terminal number 7 that stops a start with 9178 is accepted with this
  // setting. The job takes the next slot, 2, and both records carry number 7.
  setenv("BBDUPSYS4", "Y", 1);
  area.attach(static_cast<uint32_t>(getpid()));
  uSETjob(kForcedNone);
  EXPECT_EQ(uPROCno(), 2);
  EXPECT_EQ(uPORTno(), 7);
  unsetenv("BBTTYNO");
  unsetenv("BBDUPSYS4");
}

// The level chooses which number becomes cur_line. Y takes the line, or the position when the line
// is 0; R takes the line, P the position and F the field. Thus 120, 9, 4 gives 120, 4 or 9. The
// physical mark is 0 only when the line was used, and prev_line holds the line in each case.
TEST_F(JobTable, StatementTraceByLevel) {
  const struct {
    const char* level;
    int line, field, position;
    uint16_t traced, physical;
  } cases[] = {
      {"Y", 120, 9, 4, 120, 0}, {"Y", 0, 9, 4, 4, 1}, {"P", 120, 9, 4, 4, 1},
      {"R", 120, 9, 4, 120, 0}, {"F", 120, 9, 4, 9, 1},
  };
  for (const auto& c : cases) {
    setenv("BBSTMT", c.level, 1);
    TableArea area(TableSizes{});
    start(area, {});
    ASSERT_NE(stmt_trace_level(), 0) << c.level;
    uDoSTMTtrace(c.line, c.field, c.position);
    JOBREC r = area.job(1);
    EXPECT_EQ(r.prev_line, c.line) << c.level;
    EXPECT_EQ(r.cur_line, c.traced) << c.level << c.line;
    EXPECT_EQ(r.physical, c.physical) << c.level << c.line;
    TableArea::detach();
  }
  unsetenv("BBSTMT");
}

TEST_F(JobTable, SingleUserJobIsJobOne) {
  // No area is attached, so the job gets number 1 of a table of one and nothing is logged.
  uSETjob(kForcedNone);
  EXPECT_EQ(uPROCno(), 1);
  EXPECT_EQ(uGETmax_jobs(), 1);
  EXPECT_EQ(g_log, "");
  // Its record, read back, carries the login of the user it runs as.
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string user = std::string(pw->pw_name).substr(0, 16);
  JOBREC r{};
  ASSERT_TRUE(uREADjob_copy(1, &r));
  // A login of 16 characters fills the field and leaves no room for a closing zero, so the length
  // is bounded by the field's size.
  EXPECT_EQ(std::string(r.login, strnlen(r.login, sizeof r.login)), user);
  EXPECT_NE(job_table_state("now").find(" " + user + " "), std::string::npos) << job_table_state("now");
  EXPECT_EQ(std::string(GetCuserid()), user);
}

}  // namespace

namespace {

// The terminal name the job's record gets, asked in a child whose standard
// input and output are the slave of pty; the master side plays the window
// manager when reply is not empty.
std::string pseudo_tty_on(qrt_test::PtyPair& pty, const std::string& reply) {
  // The answer comes back through a pipe because the child's standard output is the terminal,
  // where the query to the window manager is written.
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    dup2(pty.slave(), 0);
    dup2(pty.slave(), 1);
    const std::string name = uPsuedo_tty();
    if (write(out[1], name.data(), name.size()) < 0) _exit(2);
    _exit(0);
  }
  // The parent must close its own writing end, or the read loop below would never see the end of
  // the data once the child has gone.
  close(out[1]);
  // The reply is typed only after the query has been seen on the master side. If the query does
  // not come, nothing is typed and the name read back shows the failure.
  if (!reply.empty() && pty.wait_for("\x1b\x1bttyname\r")) pty.type(reply);
  std::string got;
  char buf[64];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(child, nullptr, 0);
  return got;
}

// Inside a window of the window manager the job takes the terminal name the
// manager answers; outside one (its information program says so with 1, or
// is not there) the device of standard input.
TEST(WindowManagerTerminal, TheNameComesFromTheManagerInsideAWindow) {
  qrt_test::TempDir dir;
  qrt_test::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const std::string own = pty.name().substr(5);  // without "/dev/"
  const std::string info = dir.file("fct_info");
  auto program = [&](int status) {
    std::ofstream(info) << "#!/bin/sh\n[ \"$1\" = is_a_window ] || exit 9\nexit " << status << "\n";
    ::chmod(info.c_str(), 0755);
  };
  set_window_info_for_tests(info.c_str());
  program(0);
  // The name is taken from between the asterisks, without the text before them and without /dev/.
  EXPECT_EQ(pseudo_tty_on(pty, "junk*/dev/ttyw7*\r\n"), "ttyw7");
  program(1);
  EXPECT_EQ(pseudo_tty_on(pty, ""), own);
  set_window_info_for_tests(dir.file("missing").c_str());
  EXPECT_EQ(pseudo_tty_on(pty, ""), own);
  // The setting belongs to the whole process, so it is put back before the scratch directory goes.
  set_window_info_for_tests(nullptr);
}

TEST(NtCommPort, NamedOnlyWhenSwitchedOnAndGiven) {
  char out[16] = "";
  qrt_test::clear_bb_environment();
  unsetenv("QRTNTCOMMS");
  unsetenv("QRTNTCOMMPORT");
  // Both variables are needed: the switch alone still gives -1. A small y is accepted, and at the
  // end N gives -1 although the port number is still set.
  EXPECT_EQ(GetNtCommPort(out), -1);
  setenv("QRTNTCOMMS", "y", 1);
  EXPECT_EQ(GetNtCommPort(out), -1);
  setenv("QRTNTCOMMPORT", "3", 1);
  EXPECT_EQ(GetNtCommPort(out), 3);
  EXPECT_STREQ(out, "COM3");
  setenv("QRTNTCOMMS", "N", 1);
  EXPECT_EQ(GetNtCommPort(out), -1);
  unsetenv("QRTNTCOMMS");
  unsetenv("QRTNTCOMMPORT");
}

}  // namespace
