// qrtmon500 -w on a pty whose terminal is described by the definition that
// qrttdf500 makes for the pty's TERM: the menus, the reports and browsers,
// the job and lock actions with their confirmation, and the fatal report.
#include "job_fixture.h"
#include "window_monitor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace {

using qrt_test::PtySession;
using qrt_test::SessionOptions;
using qrt_test::WindowMonitorTest;

TEST_F(WindowMonitorTest, MainMenuIsADropDownTitledMonitor) {
  PtySession s(options({"-w"}));
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Q Quit")) << s.raw();  // the last item drawn
  const std::string screen = s.screen().text();
  EXPECT_NE(screen.find("monitor"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Welcome"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Runtime is not installed"), std::string::npos) << screen;
  EXPECT_NE(screen.find("R Report Status"), std::string::npos) << screen;
  EXPECT_NE(screen.find("K Kill Run-Time"), std::string::npos) << screen;
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
}

TEST_F(WindowMonitorTest, WithoutBbtermStaysInTextMode) {
  PtySession s(options({"-w"}, ""));
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Enter option :- ")) << s.raw();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(WindowMonitorTest, ADefinitionErrorEndsTheMonitor) {
  std::ofstream(dir_.path("bad.tdf")) << "nrow 18\nkbt_up=17\n";
  auto r = dir_.run({"-w"}, {"BBTERM=" + dir_.path("bad.tdf"), number_.setting()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("\n\nThere is an error in tdf  - " + dir_.path("bad.tdf") + "\nqrtmon500 Terminating\n"),
            std::string::npos)
      << r.output;
}

// A fatal error in window mode: the report in the error window, then after
// a key the windows gone and exit status 1.
TEST_F(WindowMonitorTest, AFatalErrorIsReportedInTheErrorWindow) {
  PtySession s(options({"-w"}, "xterm.tdf", {"BBSHARE=" + dir_.path() + "/missing/SHARE"}));
  ASSERT_TRUE(at_main_menu(s));
  s.type("S\r");
  ASSERT_TRUE(s.wait_for("Hit any key to quit qrtmon500..")) << s.screen().text();
  // The error window's row r, column c on screen row 4 + r, column 8 + c.
  const auto screen = s.screen();
  EXPECT_NE(screen.row(3).find("Errors"), std::string::npos) << screen.text();
  EXPECT_EQ(screen.row(6).find("Fatal run-time error. Error code = 9126"), 10u) << screen.text();
  EXPECT_EQ(screen.row(17).find("Hit any key to quit qrtmon500.."), 23u) << screen.text();
  s.type("x");
  EXPECT_EQ(s.wait_exit(), 1) << s.raw();
  EXPECT_EQ(s.screen().text().find("Fatal run-time error"), std::string::npos) << s.screen().text();
  EXPECT_NE(dir_.log().find("Fatal MONITOR error, code = 9126"), std::string::npos) << dir_.log();
}

// The monitor on a pty against an installation with jobs: the report's
// windows, the job browser's search and paging, the swap-stack window.
TEST_F(WindowMonitorTest, JobBrowserFindsRootAndPages) {
  qrt_test::JobFixture f({"BBNUSERS=40", "BBNUMSEMS=1"});
  ASSERT_EQ(f.start(), "");
  ASSERT_GE(f.hdr.njobs, 32);
  // The real job's login is whoever runs the test: not root here.
  qrt_test::set_name(f.record().login, sizeof f.record().login, "operator");
  // 31 more jobs in use beside the real one, the 11th of them root's, with enough after it to keep it on row 8.
  JOBREC* jobs = qrt_test::entries<JOBREC>(f.main->at, f.hdr.job_off, kJobTableHeader);
  std::string last;
  for (int n = 0, added = 0; n < f.hdr.njobs && added < 31; ++n) {
    if (jobs[n].in_use) continue;
    JOBREC r{};
    r.in_use = 1;
    r.pid = 999999;
    char login[16];
    std::snprintf(login, sizeof login, "user%02d", added);
    qrt_test::set_name(r.login, sizeof r.login, added == 10 ? "root" : login);
    qrt_test::set_name(r.program, sizeof r.program, "PROG");
    jobs[n] = r;
    last = login;
    ++added;
  }
  std::vector<std::string> settings = f.settings();
  PtySession s(options({"-w"}, "xterm.tdf", settings));
  ASSERT_TRUE(at_main_menu(s));
  EXPECT_NE(s.screen().text().find("ACTIVE   :    32"), std::string::npos) << s.screen().text();
  s.type("\r");  // R, the first item
  ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
  const std::string side = s.screen().text();
  EXPECT_NE(side.find("|Lock  Job  Files  Procedures  Quit|"), std::string::npos) << side;
  EXPECT_NE(side.find("+-----------Locks-------------++----------Jobs------------++------Files--------+"),
            std::string::npos)
      << side;
  s.type("J\r");
  ASSERT_TRUE(s.wait_for("user00")) << s.screen().text();
  s.type("/");
  ASSERT_TRUE(s.wait_for("Find : ")) << s.screen().text();
  s.type("ROOT\r");
  // The hit on the list's row 8, screen row 11.
  ASSERT_TRUE(s.wait_until([&] { return s.screen().row(11).find("root") != std::string::npos; })) << s.screen().text();
  s.type("D");
  // 35 - 8 steps run off the end: the last job on the list's last row.
  ASSERT_TRUE(s.wait_until([&] { return s.screen().row(20).find(last) != std::string::npos; })) << s.screen().text();
  s.type("s");
  ASSERT_TRUE(s.wait_for("BBMONSWAPSTACK is not in use!")) << s.screen().text();
  s.type("\r");
  s.type("q");  // back to the report, from its first item
  ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
  s.type("Q\r");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
}

TEST_F(WindowMonitorTest, AnEmptyTableShowsEmptyAndAcceptGivesNothing) {
  ASSERT_EQ(dir_.run({"S", "Q"}, {number_.setting(), "BBNUSERS=16"}).status, 0);
  PtySession s(options({"-w"}, "xterm.tdf", {"BBNUSERS=16"}));
  ASSERT_TRUE(at_main_menu(s));
  // The daemon's state reads on from the mode, as on the text-mode line.
  EXPECT_NE(s.screen().text().find("USING    : Shared Memory. qrtobit "), std::string::npos) << s.screen().text();
  s.type("\r");
  ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
  s.type("F\r");
  ASSERT_TRUE(s.wait_for("empty")) << s.screen().text();
  s.type("\r");  // nothing to choose: back to the report, from its first item
  ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
  s.type("Q\r");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  s.type("X\r");
  ASSERT_TRUE(s.wait_for("Hit <CR> to continue ...")) << s.screen().text();
  const std::string sems = s.screen().text();
  EXPECT_NE(sems.find("Semaphores"), std::string::npos) << sems;
  EXPECT_NE(sems.find("        Sem Type     Value  Last Pid  Pids waiting"), std::string::npos) << sems;
  EXPECT_NE(sems.find("         MSG           FREE "), std::string::npos) << sems;
  s.type("\r");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
}

// A job inside a shared procedure, reached by SWAP: with procedure tracing
// installed its browser line turns to ">HOLD" when no key comes, "/" finds
// it by that name, and "s" shows its swap stack, the two programs and the
// procedure. Without tracing installed the field its job writes is not
// read: the search stays on the first job.
TEST_F(WindowMonitorTest, TracedProceduresInTheBrowserAndTheSwapStack) {
  for (const bool traced : {true, false}) {
    SCOPED_TRACE(traced ? "tracing installed" : "tracing not installed");
    std::vector<std::string> settings = {"BBNUSERS=16", "BBNUMSEMS=1", "BBSHLIB=4096", "BBMONSWAPSTACK=Y"};
    if (traced) settings.push_back("BBSHLIBTRACE=Y");
    qrt_test::JobFixture f(settings);
    ASSERT_EQ(f.start(), "");
    for (const char* line : {"200 INPUT \"WAITING\",A$", "210 SRETURN", "SHARE \"M2\"", "ENTRY \"HOLD\",200,A$",
                             "INSTALL ST", "NEW"}) {
      f.job->type_line(line);
      ASSERT_TRUE(f.job->wait_prompt()) << f.job->folded();
    }
    SessionOptions o = qrt_test::job_options(f.inst);
    o.env.push_back({"BBSHLIBTRACE", "Y"});
    PtySession b(o);
    ASSERT_TRUE(b.start() && b.wait_prompt()) << b.raw();
    for (const char* line : {"10 DIM H$(10)", "20 HOLD H$", "30 END", "SAVE \"SUB\"", "NEW", "10 SWAP \"SUB\"", "20 END",
                             "SAVE \"MAIN\""}) {
      b.type_line(line);
      ASSERT_TRUE(b.wait_prompt()) << b.folded();
    }
    b.type_line("RUN \"MAIN\"");
    ASSERT_TRUE(b.wait_for("WAITING")) << b.folded();

    PtySession s(options({"-w"}, "xterm.tdf", f.settings()));
    ASSERT_TRUE(at_main_menu(s));
    s.type("\r");
    ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
    s.type("J\r");
    ASSERT_TRUE(s.wait_for("CR - Select")) << s.screen().text();
    if (traced) {
      ASSERT_TRUE(s.wait_for(">HOLD")) << s.screen().text();
    }
    s.type("/");
    ASSERT_TRUE(s.wait_for("Find : ")) << s.screen().text();
    s.type("hold\r");
    s.type("s");
    const std::string shown = traced ? "Shared Procedure : HOLD" : "Show Swap Stack";
    ASSERT_TRUE(s.wait_until([&] { return s.screen().text().find(shown) != std::string::npos; })) << s.screen().text();
    const std::string stack = s.screen().text();
    if (traced) {
      EXPECT_NE(stack.find(" 0) Program          : main"), std::string::npos) << stack;
      EXPECT_NE(stack.find(" 1) Program          : sub"), std::string::npos) << stack;
      EXPECT_NE(stack.find("    Shared Procedure : HOLD"), std::string::npos) << stack;
    } else {
      EXPECT_EQ(stack.find("Shared Procedure"), std::string::npos) << stack;
    }
    s.type("x");
    s.type("q");
    ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
    s.type("Q\r");
    ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
    s.type("Q\r");
    EXPECT_EQ(s.wait_exit(), 0) << s.raw();

    // The text report shows the program.
    const auto r = dir_.run({}, f.settings(), "R\nY\nN\nQ\n");
    EXPECT_NE(r.output.find("Job Details"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(">HOLD"), std::string::npos) << r.output;
    b.signal(SIGKILL);
    b.wait_exit();
    f.job->type_line("BYE");
    EXPECT_EQ(f.job->wait_exit(), 0);
  }
}

// S on an installed run-time changes nothing, and writes nothing past the
// windows: the state is the welcome window's.
TEST_F(WindowMonitorTest, StartOnAnInstalledRunTimeLeavesTheScreenToTheWindows) {
  ASSERT_EQ(dir_.run({"S", "Q"}, {number_.setting(), "BBNUSERS=16"}).status, 0);
  PtySession s(options({"-w"}, "xterm.tdf", {"BBNUSERS=16"}));
  ASSERT_TRUE(at_main_menu(s));
  s.type("S\r");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  EXPECT_EQ(s.raw().find("\t\t\t"), std::string::npos) << s.raw();
  EXPECT_NE(s.screen().text().find("Run-Time is installed"), std::string::npos) << s.screen().text();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
  EXPECT_EQ(dir_.log().find("Created shared memory", dir_.log().find("Created shared memory") + 1), std::string::npos)
      << dir_.log();
}

// The Procedures item of the report bar: the library report in its window,
// its line from row 1, column 2, the prompt at row 21, then the bar again.
TEST_F(WindowMonitorTest, ProceduresShowTheLibraryInItsWindow) {
  qrt_test::JobFixture f({"BBNUSERS=16", "BBNUMSEMS=1", "BBSHLIB=4096"});
  ASSERT_EQ(f.start(), "");
  ASSERT_NE(qrt_test::install_doubler(*f.job).find(" 0 "), std::string::npos) << f.job->folded();
  PtySession s(options({"-w"}, "xterm.tdf", f.settings()));
  ASSERT_TRUE(at_main_menu(s));
  s.type("\r");
  ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
  s.type("P\r");
  ASSERT_TRUE(s.wait_for("Hit any key to continue ..")) << s.screen().text();
  // The window at screen row 1, column 1 inside its frame: its row r on screen row r + 1, its
  // column c on c + 1.
  EXPECT_NE(s.screen().row(0).find("Shared Procedures"), std::string::npos) << s.screen().text();
  EXPECT_EQ(s.screen().row(1).find("Module              Entry           Line No.     Arguments"), 7u)
      << s.screen().text();
  EXPECT_EQ(s.screen().row(2).find("    M1                  DBL                   1       N S "), 3u) << s.screen().text();
  EXPECT_EQ(s.screen().row(22).find("Hit any key to continue .."), 2u) << s.screen().text();
  s.type("x");
  ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
  EXPECT_EQ(s.screen().text().find("Shared Procedures"), std::string::npos) << s.screen().text();
  s.type("Q\r");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
  f.job->type_line("BYE");
  EXPECT_EQ(f.job->wait_exit(), 0);
}

// The job and lock actions in window mode choose their entry in the
// browser of the table and ask in the confirmation window.
class WindowActionTest : public WindowMonitorTest {
 protected:
  // Chooses the main menu's item by its key, moves down steps entries in the
  // browser, accepts, and answers the confirmation window with answer.
  static void choose(PtySession& s, char item, int steps, char answer) {
    s.type(std::string(1, item) + "\r");
    ASSERT_TRUE(s.wait_for("CR - Select")) << s.screen().text();
    s.type(std::string(static_cast<size_t>(steps), 'd') + "\r");
    ASSERT_TRUE(s.wait_for("Type 'q' to abandon")) << s.screen().text();
    EXPECT_NE(s.screen().text().find("Are You Sure (y/n) ?"), std::string::npos) << s.screen().text();
    s.type(std::string(1, answer));
  }
};

// D on a job that was killed: "q" abandons, "n" stays in the browser, "y"
// frees the job's lock, file bit and slot and logs the job as it was.
TEST_F(WindowActionTest, DeleteJobAsksAndFreesWhatTheJobHeld) {
  qrt_test::JobFixture f;
  ASSERT_EQ(f.start(), "");
  f.add_lock(0, "CUST", 1, 9, 4);
  f.add_file(0, "PAYROLL.DAT", true);
  f.job->signal(SIGKILL);
  f.job->wait_exit();
  PtySession s(options({"-w"}, "xterm.tdf", f.settings()));
  ASSERT_TRUE(at_main_menu(s));
  choose(s, 'D', 0, 'q');
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  EXPECT_EQ(f.record().in_use, 1);

  choose(s, 'D', 0, 'n');
  ASSERT_TRUE(s.wait_until([&] { return s.screen().text().find("Are You Sure") == std::string::npos; }))
      << s.screen().text();
  EXPECT_NE(s.screen().text().find("CR - Select"), std::string::npos) << s.screen().text();
  EXPECT_EQ(f.record().in_use, 1);
  EXPECT_EQ(dir_.log(), "");
  s.type("\r");
  ASSERT_TRUE(s.wait_for("Type 'q' to abandon")) << s.screen().text();
  s.type("y");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  EXPECT_EQ(f.record().in_use, 0);
  EXPECT_EQ(f.lock(0).in_use, 0);
  EXPECT_EQ(f.file(0).count, 0);
  EXPECT_FALSE(fc_job_bit(f.file_map(0), f.number));
  EXPECT_NE(dir_.log().find("Deleted job number " + std::to_string(f.number) + "\nJOB details are:"), std::string::npos)
      << dir_.log();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
}

// I interrupts the running program of the job, past its ON IKEY (an
// interrupt from another process is not the program's to take), and the
// job lives on at its prompt; T ends the job while its program loops.
TEST_F(WindowActionTest, InterruptStopsTheProgramAndTerminateEndsTheJob) {
  qrt_test::JobFixture f;
  ASSERT_EQ(f.start(), "");
  for (const char* line : {"10 ON IKEY GOTO 100", "20 PRINT \"LOOPING\"", "30 GOTO 30", "100 PRINT \"TAKEN\"",
                           "110 END"}) {
    f.job->type_line(line);
    ASSERT_TRUE(f.job->wait_prompt()) << f.job->raw();
  }
  f.job->type_line("RUN");
  ASSERT_TRUE(f.job->wait_for("LOOPING")) << f.job->raw();
  PtySession s(options({"-w"}, "xterm.tdf", f.settings()));
  ASSERT_TRUE(at_main_menu(s));
  choose(s, 'I', 0, 'y');
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  EXPECT_TRUE(f.job->wait_for("IKEY at 00030")) << f.job->raw();
  EXPECT_TRUE(f.job->wait_prompt()) << f.job->raw();
  EXPECT_EQ(f.job->folded().find("TAKEN\n"), std::string::npos) << f.job->raw();
  EXPECT_EQ(f.record().in_use, 1);
  EXPECT_NE(dir_.log().find("Interrupted job number " + std::to_string(f.number) + "\n"), std::string::npos)
      << dir_.log();

  f.job->type_line("RUN");
  ASSERT_TRUE(f.job->wait_for("LOOPING")) << f.job->raw();
  choose(s, 'T', 0, 'y');
  EXPECT_EQ(f.job->wait_exit(), 0) << f.job->raw();
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  EXPECT_NE(dir_.log().find("Terminated job number " + std::to_string(f.number) + "\n"), std::string::npos)
      << dir_.log();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
}

// D, I and T on a slot whose pid is a live process but no job of the
// installation send nothing; D still frees the slot.
TEST_F(WindowActionTest, AProcessThatIsNoJobGetsNoSignal) {
  qrt_test::JobFixture f;
  ASSERT_EQ(f.start(), "");
  const pid_t stranger = ::fork();
  if (stranger == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until its exec the child maps the test's segments.
  for (int i = 0; i < 100 && qrt_test::maps_key(stranger, f.inst.keys().main); ++i) ::usleep(20000);
  f.record().pid = static_cast<uint32_t>(stranger);
  PtySession s(options({"-w"}, "xterm.tdf", f.settings()));
  ASSERT_TRUE(at_main_menu(s));
  for (char item : {'I', 'T', 'D'}) {
    choose(s, item, 0, 'y');
    ASSERT_TRUE(s.wait_for("Kill Run-Time")) << item << "\n" << s.screen().text();
  }
  int status = 0;
  EXPECT_EQ(::waitpid(stranger, &status, WNOHANG), 0) << "the stranger was signalled";
  EXPECT_EQ(f.record().in_use, 0);
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, nullptr, 0);
  f.job->signal(SIGKILL);
  f.job->wait_exit();
}

// Without privileges T on a root job shows the failure at rows 2 and 3 of
// the error window and frees nothing.
TEST_F(WindowActionTest, WithoutPrivilegesTheFailureShowsInTheErrorWindow) {
  if (::getuid() != 0) GTEST_SKIP() << "needs a job of another user";
  qrt_test::JobFixture f;
  ASSERT_EQ(f.start(), "");
  f.add_lock(0, "CUST", 1, 9, 4);
  SessionOptions o = options({"-w"}, "xterm.tdf", f.settings());
  o.user = qrt_test::unprivileged_member();
  PtySession s(o);
  ASSERT_TRUE(at_main_menu(s));
  choose(s, 'T', 0, 'y');
  ASSERT_TRUE(s.wait_for("Insufficient privileges retry as super user")) << s.screen().text();
  char message[160];
  std::snprintf(message, sizeof message, "nobody cannot signal job No. %d (%s). Error code = %d", f.number,
                std::string(f.record().login, strnlen(f.record().login, sizeof f.record().login)).c_str(), EPERM);
  // The error window's row r, column c on screen row 4 + r, column 8 + c.
  const auto screen = s.screen();
  EXPECT_EQ(screen.row(6).find(message), 9u) << screen.text();
  EXPECT_EQ(screen.row(7).find("Insufficient privileges retry as super user "), 9u) << screen.text();
  s.type("x");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  EXPECT_EQ(::kill(f.job->pid(), 0), 0);
  EXPECT_EQ(f.record().in_use, 1);
  EXPECT_EQ(f.lock(0).in_use, 1);
  EXPECT_NE(dir_.log().find("Error terminating job number " + std::to_string(f.number) + " (Errno = 1)\n"),
            std::string::npos)
      << dir_.log();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
  f.job->type_line("BYE");
  EXPECT_EQ(f.job->wait_exit(), 0);
}

// In an empty table ACCEPT chooses nothing: no confirmation is asked and
// nothing is freed or logged.
TEST_F(WindowActionTest, AnEmptyTableChoosesNothing) {
  ASSERT_EQ(dir_.run({"S", "Q"}, {number_.setting(), "BBNUSERS=16"}).status, 0);
  PtySession s(options({"-w"}, "xterm.tdf", {"BBNUSERS=16"}));
  ASSERT_TRUE(at_main_menu(s));
  for (const char item : {'L', 'D'}) {
    SCOPED_TRACE(item);
    s.type(std::string(1, item) + "\r");
    ASSERT_TRUE(s.wait_for("CR - Select")) << s.screen().text();
    ASSERT_TRUE(s.wait_for("empty")) << s.screen().text();
    s.type("\r");
    ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  }
  EXPECT_EQ(s.raw().find("Are You Sure"), std::string::npos) << s.screen().text();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
  EXPECT_EQ(dir_.log().find("Deleted"), std::string::npos) << dir_.log();
}

// A search that finds nothing moves where the next one starts: "N" back
// from the first "alpha" runs off the start, so "n" finds that one again,
// not the next.
TEST_F(WindowActionTest, AFailedSearchRestartsTheNextFromTheStart) {
  qrt_test::JobFixture f;
  ASSERT_EQ(f.start(), "");
  ASSERT_EQ(f.number, 1);
  qrt_test::set_name(f.record().login, sizeof f.record().login, "zulu");
  JOBREC* jobs = qrt_test::entries<JOBREC>(f.main->at, f.hdr.job_off, kJobTableHeader);
  const char* const logins[] = {"alpha1", "bravo", "alpha3"};
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(jobs[n].in_use, 0);
    JOBREC r{};
    r.in_use = 1;
    r.pid = 999999;
    qrt_test::set_name(r.login, sizeof r.login, logins[n - 1]);
    jobs[n] = r;
  }
  PtySession s(options({"-w"}, "xterm.tdf", f.settings()));
  ASSERT_TRUE(at_main_menu(s));
  s.type("I\r");
  ASSERT_TRUE(s.wait_for("CR - Select")) << s.screen().text();
  s.type("/");
  ASSERT_TRUE(s.wait_for("Find : ")) << s.screen().text();
  s.type("alpha\rNn\r");
  ASSERT_TRUE(s.wait_for("Type 'q' to abandon")) << s.screen().text();
  s.type("y");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  EXPECT_NE(dir_.log().find("Interrupted job number 2\n"), std::string::npos) << dir_.log();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
  f.job->type_line("BYE");
  EXPECT_EQ(f.job->wait_exit(), 0);
}

// L: the third lock of the browser, two entries down, is freed and logged.
TEST_F(WindowActionTest, DeleteLockChosenInTheBrowser) {
  qrt_test::JobFixture f;
  ASSERT_EQ(f.start(), "");
  for (int n = 0; n < 3; ++n) f.add_lock(n, "CUST", 10 * n, 10 * n + 9, n + 1);
  PtySession s(options({"-w"}, "xterm.tdf", f.settings()));
  ASSERT_TRUE(at_main_menu(s));
  choose(s, 'L', 2, 'y');
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  EXPECT_EQ(f.lock(2).in_use, 0);
  EXPECT_EQ(f.lock(1).in_use, 1);
  EXPECT_EQ(f.lock(0).in_use, 1);
  EXPECT_NE(dir_.log().find("Deleted lock number 3\nLOCK details are:"), std::string::npos) << dir_.log();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
  f.job->type_line("BYE");
  EXPECT_EQ(f.job->wait_exit(), 0);
}

// A library of 25 entries: 20 lines a page, the prompt at row 21; after a
// key the rest from row 1 and the prompt again.
TEST_F(WindowMonitorTest, TheLibraryReportPagesPastTwentyOneLines) {
  qrt_test::JobFixture f({"BBNUSERS=16", "BBNUMSEMS=1", "BBSHLIB=8192"});
  ASSERT_EQ(f.start(), "");
  std::vector<std::string> lines = {"100 X=X*2", "110 S$=\"DOUBLED\"", "120 SRETURN", "SHARE \"M1\""};
  for (int e = 1; e <= 25; ++e) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "ENTRY \"E%02d\",100,X,S$", e);
    lines.push_back(entry);
  }
  lines.insert(lines.end(), {"ST=9", "INSTALL ST", "PRINT \"ST=\";ST"});
  for (const std::string& line : lines) {
    f.job->type_line(line);
    ASSERT_TRUE(f.job->wait_prompt()) << line << "\n" << f.job->folded();
  }
  ASSERT_NE(f.job->folded().find("ST= 0"), std::string::npos) << f.job->folded();
  PtySession s(options({"-w"}, "xterm.tdf", f.settings()));
  ASSERT_TRUE(at_main_menu(s));
  s.type("\r");
  ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
  s.type("P\r");
  ASSERT_TRUE(s.wait_for("Hit any key to continue ..")) << s.screen().text();
  // Library row r on screen row r + 1, column c on c + 1.
  auto screen = s.screen();
  EXPECT_EQ(screen.row(2).find("    M1                  E01                   1"), 3u) << screen.text();
  EXPECT_EQ(screen.row(21).find("E20 "), 27u) << screen.text();
  EXPECT_EQ(screen.row(22).find("Hit any key to continue .."), 2u) << screen.text();
  EXPECT_EQ(screen.text().find("E21"), std::string::npos) << screen.text();
  s.type("x");
  ASSERT_TRUE(s.wait_for("E25")) << s.screen().text();
  ASSERT_TRUE(s.wait_until([&] { return s.screen().row(22).find("Hit any key to continue ..") == 2u; }))
      << s.screen().text();
  screen = s.screen();
  EXPECT_EQ(screen.row(2).find("E21 "), 27u) << screen.text();
  EXPECT_EQ(screen.row(6).find("E25 "), 27u) << screen.text();
  EXPECT_EQ(screen.text().find("E20"), std::string::npos) << screen.text();
  s.type("x");
  ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
  s.type("Q\r");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
  f.job->type_line("BYE");
  EXPECT_EQ(f.job->wait_exit(), 0);
}

}  // namespace
