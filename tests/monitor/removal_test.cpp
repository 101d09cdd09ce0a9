// K: the monitor refuses to remove an installation while a job lives, and
// otherwise stops the daemon and removes every object of the installation
// with queue 9998, which the test makes again for the other tests.
#include <gtest/gtest.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include "common/monitor_log.h"
#include "common/removal.h"
#include "job_fixture.h"
#include "qrt/byte_order.h"
#include "window_monitor.h"

namespace {

using qrt_test::MonitorDir;
using qrt_test::MonitorNumber;
using qrt_test::PtySession;
using qrt_test::SessionOptions;
using qrt_test::TestInstallation;

// A window that records what the removal steps do with it, one line a call.
struct RecordingWindow : RemovalWindow {
  std::string calls;
  void clear() override { calls += "clear\n"; }
  void say(int row, int col, const std::string& text) override {
    calls += std::to_string(row) + "," + std::to_string(col) + ":" + text + "\n";
  }
  void wait_key() override { calls += "key\n"; }
};

// The objects of an installation under n's keys, made by this process and
// open to everyone: another user may use them but not remove them.
void make_objects(const MonitorNumber& n, Installation& inst) {
  inst.keys = n.keys();
  ASSERT_GE(::shmget(inst.keys.anchor, 4096, IPC_CREAT | IPC_EXCL | 0666), 0);
  ASSERT_GE(::shmget(inst.keys.main, 4096, IPC_CREAT | IPC_EXCL | 0666), 0);
  inst.semid = ::semget(inst.keys.sem, kFixedSems, IPC_CREAT | IPC_EXCL | 0666);
  ASSERT_GE(inst.semid, 0);
}

// In window mode every failed step's text goes to its row of the window,
// nothing is printed, and the removal waits for a key.
TEST(MonitorRemoval, FailedStepsWriteTheirTextsIntoTheWindow) {
  if (::getuid() != 0) GTEST_SKIP() << "needs objects of another user";
  MonitorNumber n;
  ASSERT_GT(n.number(), 0);
  ASSERT_GE(::msgget(n.keys().queue, IPC_CREAT | 0666), 0);
  Installation inst;
  make_objects(n, inst);
  qrt_test::TempDir dir;
  ::chmod(dir.path.c_str(), 0777);
  qrt_test::ScopedSetting logdir("BBMONLOGDIR", dir.path.string());
  monitor_log_program("qrtmon500");
  int calls[2];
  ASSERT_EQ(::pipe(calls), 0);
  const std::string printed = dir.file("printed");
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    // As a user without privileges, with standard output kept apart.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    if (!std::freopen(printed.c_str(), "w", stdout)) ::_exit(4);
    RecordingWindow window;
    RemovalOptions options;
    options.stop_daemon = false;
    options.window = &window;
    const bool removed = kill_shm(inst, options);
    std::fflush(stdout);
    (void)!::write(calls[1], window.calls.data(), window.calls.size());
    ::_exit(removed ? 1 : 0);
  }
  ::close(calls[1]);
  std::string recorded;
  char buf[512];
  for (ssize_t got; (got = ::read(calls[0], buf, sizeof buf)) > 0;) recorded.append(buf, static_cast<size_t>(got));
  ::close(calls[0]);
  int status = -1;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "removed, or no user to run as";
  EXPECT_EQ(recorded,
            "clear\n"
            "2,2:Warning. Cannot remove shared memory. Error code = 1\n"
            "3,2:Insufficient privileges retry as super user \n"
            "5,2:Warning. Cannot remove semaphores. Error code=  1\n"
            "6,2:Insufficient privileges retry as super user \n"
            "8,2:Warning. Cannot remove message queue. Error code = 1\n"
            "9,2:Insufficient privileges retry as super user \n"
            "13,15:Hit any key to continue...\n"
            "key\n");
  EXPECT_EQ(qrt_test::read_file(printed), "");
  EXPECT_TRUE(n.any_key());
  EXPECT_GE(::msgget(n.keys().queue, 0), 0);
  const std::string log = qrt_test::read_file(dir.file("QRTMON.LOG"));
  EXPECT_NE(log.find("\nError deleting the shared memory (Errno = 1)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nError removing the semaphores (Errno = 1)\n"), std::string::npos) << log;
}

// A removal that succeeds clears the window and waits for nothing; a queue
// that is missing is told at row 7.
TEST(MonitorRemoval, ASuccessfulRemovalOnlyClearsTheWindow) {
  MonitorNumber n;
  ASSERT_GT(n.number(), 0);
  Installation inst;
  make_objects(n, inst);
  qrt_test::TempDir dir;
  qrt_test::ScopedSetting logdir("BBMONLOGDIR", dir.path.string());
  RecordingWindow window;
  RemovalOptions options;
  options.stop_daemon = false;
  options.remove_queue = false;
  options.window = &window;
  EXPECT_TRUE(kill_shm(inst, options));
  EXPECT_EQ(window.calls, "clear\n");
  EXPECT_FALSE(n.any_key());
  window.calls.clear();
  // A key of no queue: the installation's anchor key, its segment gone.
  kill_msg(n.keys().anchor, &window);
  EXPECT_EQ(window.calls, "7,2:Warning. Cannot remove message queue. Error code = 2\n");
}

TEST(MonitorRemoval, RefusedWhileAJobLivesThenRemovesEverything) {
  MonitorDir dir;
  MonitorNumber n;
  ASSERT_GT(n.number(), 0);
  ASSERT_EQ(dir.run({"S", "Q"}, {n.setting()}).status, 0);
  pid_t daemon = 0;
  {
    qrt_test::AttachedSegment anchor(n.keys().anchor);
    ASSERT_TRUE(anchor.at);
    daemon = static_cast<pid_t>(be_get(anchor.at + kAnchorObitPid, 4));
  }
  ASSERT_GT(daemon, 0);

  qrt_test::SessionOptions o;
  o.env = {{"BBSHARE", ""}, {"BBSHMKEY", std::to_string(n.number())}};
  PtySession job(o);
  ASSERT_TRUE(job.start()) << job.error();
  ASSERT_TRUE(job.wait_prompt()) << job.raw();
  const auto refused = dir.run({"K", "Q"}, {n.setting()}, "n\n");
  EXPECT_EQ(refused.status, 0);
  EXPECT_NE(refused.output.find("\n\n\n\t\t\tCannot remove run-time when jobs are still active\n"
                                "\n\t\t\tDo you want to view the Job Table (y/n) ? "),
            std::string::npos)
      << refused.output;
  EXPECT_TRUE(n.any_key());

  job.type_line("BYE");
  EXPECT_EQ(job.wait_exit(), 0);
  const auto removed = dir.run({"K", "Q"}, {n.setting()});
  EXPECT_LT(::msgget(n.keys().queue, 0), 0) << "the installation's queue is gone";
  EXPECT_EQ(removed.status, 0) << removed.output;
  EXPECT_FALSE(n.any_key());
  for (int i = 0; i < 100 && ::kill(daemon, 0) == 0; ++i) ::usleep(20000);
  EXPECT_NE(::kill(daemon, 0), 0) << "the daemon still runs";
  EXPECT_NE(dir.log().find("\nDeleted the shared memory\n"), std::string::npos) << dir.log();
}

TEST(MonitorRemoval, AFailedRemovalIsLoggedAndLeavesTheInstallation) {
  if (::getuid() != 0) GTEST_SKIP() << "needs an installation of another user";
  TestInstallation inst;
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  MonitorDir dir;
  const auto r = dir.run({"K", "Q"}, inst.job_settings(), "\n", true);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\n\t\tWarning. Cannot remove shared memory. Error code = 1\n"
                          "\t\tInsufficient privileges retry as super user \n"),
            std::string::npos)
      << r.output;
  EXPECT_GE(::shmget(inst.keys().anchor, 0, 0), 0);
  EXPECT_NE(dir.log().find("\nError deleting the shared memory (Errno = 1)\n"), std::string::npos) << dir.log();
}

// K in window mode: the refusal in the error window while a job lives,
// with the report on "y", then the removal, after which the status shows
// nothing installed.
class WindowRemoval : public qrt_test::WindowMonitorTest {};

TEST_F(WindowRemoval, RefusedInTheErrorWindowWhileAJobLivesThenRemoves) {
  ASSERT_EQ(dir_.run({"S", "Q"}, {number_.setting(), "BBNUSERS=16"}).status, 0);
  SessionOptions o;
  o.env = {{"BBSHARE", ""}, {"BBSHMKEY", std::to_string(number_.number())}};
  PtySession job(o);
  ASSERT_TRUE(job.start()) << job.error();
  ASSERT_TRUE(job.wait_prompt()) << job.raw();

  PtySession s(options({"-w"}, "xterm.tdf", {"BBNUSERS=16"}));
  ASSERT_TRUE(at_main_menu(s));
  s.type("K\r");
  ASSERT_TRUE(s.wait_for("Do you want to view the Job Table (y/n) ?")) << s.screen().text();
  // The error window's row r, column c on screen row 4 + r, column 8 + c.
  const auto screen = s.screen();
  EXPECT_NE(screen.row(3).find("Errors"), std::string::npos) << screen.text();
  EXPECT_EQ(screen.row(9).find("Cannot remove run-time when jobs are still active"), 14u) << screen.text();
  EXPECT_EQ(screen.row(11).find("Do you want to view the Job Table (y/n) ? "), 14u) << screen.text();
  // "y" shows the report, whose Quit leads back to the main menu.
  s.type("y");
  ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
  s.type("Q\r");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  s.type("K\r");
  ASSERT_TRUE(s.wait_for("Do you want to view the Job Table (y/n) ?")) << s.screen().text();
  s.type("n");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  EXPECT_TRUE(number_.any_key());
  EXPECT_EQ(s.screen().text().find("Cannot remove"), std::string::npos) << s.screen().text();

  job.type_line("BYE");
  EXPECT_EQ(job.wait_exit(), 0);
  s.type("K\r");
  ASSERT_TRUE(s.wait_for("Runtime is not installed")) << s.screen().text();
  EXPECT_LT(::msgget(number_.keys().queue, 0), 0) << "the installation's queue is gone";
  EXPECT_FALSE(number_.any_key());
  EXPECT_EQ(s.screen().text().find("Hit any key"), std::string::npos) << s.screen().text();
  EXPECT_NE(dir_.log().find("\nDeleted the shared memory\n"), std::string::npos) << dir_.log();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
}

// A removal that fails in window mode: each failed step at its row of the
// error window, the prompt at row 13, column 15, and after a key the
// installation still counted as installed.
TEST_F(WindowRemoval, AFailedRemovalShowsItsStepsInTheErrorWindow) {
  if (::getuid() != 0) GTEST_SKIP() << "needs an installation of another user";
  TestInstallation inst;
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  SessionOptions o = options({"-w"}, "xterm.tdf", inst.job_settings());
  o.user = qrt_test::unprivileged_member();
  PtySession s(o);
  ASSERT_TRUE(at_main_menu(s));
  s.type("K\r");
  ASSERT_TRUE(s.wait_for("Hit any key to continue...")) << s.screen().text();
  const auto screen = s.screen();
  const struct {
    int row;
    std::size_t col;
    const char* text;
  } rows[] = {
      {6, 10, "Warning. Cannot remove shared memory. Error code = 1"},
      {7, 10, "Insufficient privileges retry as super user "},
      {9, 10, "Warning. Cannot remove semaphores. Error code=  1"},
      {10, 10, "Insufficient privileges retry as super user "},
      {12, 10, "Warning. Cannot remove message queue. Error code = 1"},
      {13, 10, "Insufficient privileges retry as super user "},
      {17, 23, "Hit any key to continue..."},
  };
  for (const auto& r : rows) EXPECT_EQ(screen.row(r.row).find(r.text), r.col) << r.text << "\n" << screen.text();
  s.type("x");
  ASSERT_TRUE(s.wait_for("Run-Time is installed")) << s.screen().text();
  EXPECT_GE(::shmget(inst.keys().anchor, 0, 0), 0);
  EXPECT_GE(::msgget(inst.keys().queue, 0), 0);
  EXPECT_NE(dir_.log().find("\nError deleting the shared memory (Errno = 1)\n"), std::string::npos) << dir_.log();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
}

}  // namespace
