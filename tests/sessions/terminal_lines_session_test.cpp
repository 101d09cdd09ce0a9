// A real job moving between terminals: STMA 17 onto a line of the terminal
// line file (a pty pair of the test's own) with the line's settings, and
// STMA 16, which leaves the terminal in place or by forking a background
// job that keeps the job's record, locks and program.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/installation_jobs.h"
#include "support/installation_tables.h"
#include "support/pty_pair.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/test_installation.h"

namespace {

using qrt_test::ask;
using qrt_test::InstallationTables;
using qrt_test::PtyPair;
using qrt_test::TestInstallation;

std::string abort_report(const std::filesystem::path& dir) {
  std::string text;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("ABORT.", 0) == 0) text += qrt_test::read_file(e.path());
  return text;
}

class TerminalLinesSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(inst_.ok()) << inst_.result().output;
    ASSERT_TRUE(line_.ok());
    ASSERT_TRUE(plain_.ok());
    // The line starts with echo on and another speed, as a terminal would.
    struct termios t = line_.modes();
    t.c_lflag |= ECHO;
    t.c_iflag &= ~static_cast<tcflag_t>(IXANY);
    cfsetspeed(&t, B38400);
    tcsetattr(line_.slave(), TCSANOW, &t);
    std::ofstream(files_.file("ttys")) << "# the lines of this site\n"
                                       << line_.name() << " 5,6 B9600 -ECHO IXANY\n"
                                       << "\n"
                                       << plain_.name() << " 8 NOINIT\n"
                                       << "/nonexistent/tty 9\n";
  }
  std::unique_ptr<qrt_test::PtySession> start() {
    return qrt_test::start_installation_job(inst_, {{"BBTTYS", files_.file("ttys")}});
  }
  TestInstallation inst_{std::vector<std::string>{}};
  PtyPair line_, plain_;
  qrt_test::TempDir files_;
};

TEST_F(TerminalLinesSession, AttachingGivesTheLineItsSettingsAndTheJob) {
  auto a = start();
  InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  // Only the first number of a line counts; a line not in the file.
  EXPECT_EQ(ask(*a, "STMA 17,6,R \\ PRINT R"), "-1");
  EXPECT_EQ(ask(*a, "STMA 17,7,R \\ PRINT R"), "-1");
  a->type_line("STMA 17,5,R \\ PRINT \"ATTACHED\";R");
  ASSERT_TRUE(line_.wait_for("ATTACHED 0")) << line_.seen();
  const struct termios m = line_.modes();
  EXPECT_EQ(cfgetospeed(&m), static_cast<speed_t>(B9600));
  EXPECT_FALSE(m.c_lflag & ECHO);
  EXPECT_TRUE(m.c_iflag & IXANY);
  const JOBREC r = t.job(1);
  EXPECT_TRUE(r.type & kJobForeground) << r.type;
  EXPECT_EQ(r.sys4, 5);
  // The job reads its keyboard on the line now.
  line_.type("PRINT 6*7\r");
  EXPECT_TRUE(line_.wait_for("42")) << line_.seen();
}

TEST_F(TerminalLinesSession, NoInitLeavesTheModesAndTheScreen) {
  auto a = start();
  struct termios before = plain_.modes();
  before.c_lflag |= ECHO | ICANON;
  tcsetattr(plain_.slave(), TCSANOW, &before);
  a->type_line("STMA 17,8,R \\ PRINT \"MOVED\";R");
  ASSERT_TRUE(plain_.wait_for("MOVED 0")) << plain_.seen();
  const struct termios after = plain_.modes();
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_EQ(plain_.seen().find("\x1b[2J"), std::string::npos) << plain_.seen();
}

// With BBWINDOWS the window layer starts on the attached line, also when the
// job had windows off; without it windows stay as they were.
TEST_F(TerminalLinesSession, WindowsComeOnForTheAttachedLineWithBbwindows) {
  const struct {
    std::vector<std::pair<std::string, std::string>> env;
    const char* shown;
  } cases[] = {{{{"BBWINDOWS", "Y"}}, "WINDOWS 1 "}, {{}, "WINDOWS 0 "}};
  for (const auto& c : cases) {
    auto env = c.env;
    env.emplace_back("BBTTYS", files_.file("ttys"));
    auto a = qrt_test::start_installation_job(inst_, env);
    EXPECT_EQ(ask(*a, "WOFF \\ PRINT SYS(50)"), "0");
    a->type_line("STMA 17,5,R \\ PRINT \"WINDOWS\";SYS(50)");
    EXPECT_TRUE(line_.wait_for(c.shown)) << line_.seen();
    line_.type("BYE\r");
    EXPECT_EQ(a->wait_exit(), 0);
  }
}

TEST_F(TerminalLinesSession, ADeviceThatCannotBeOpenedEndsTheJob) {
  auto a = start();
  a->type_line("STMA 17,9,R");
  EXPECT_EQ(a->wait_exit(), 1);
  EXPECT_EQ(abort_report(a->dir()), "Error reopening device /nonexistent/tty. UNIX error number is 2\n");
}

TEST(DetachSession, InPlaceTheJobGoesOnWithoutTheTerminal) {
  TestInstallation inst(std::vector<std::string>{});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = qrt_test::start_installation_job(inst);
  const std::string mark = (a->dir() / "after").string();
  a->type_line("STMA 16,0 \\ PRINT \"HIDDEN\" \\ $EXECUTE \"touch " + mark + "\",S");
  // Its standard input is the null device now: the end of input ends it.
  EXPECT_EQ(a->wait_exit(), 0);
  EXPECT_TRUE(std::filesystem::exists(mark));
  EXPECT_EQ(a->folded().find("HIDDEN\n"), std::string::npos) << a->folded();
}

TEST(DetachSession, ByForkingTheChildKeepsTheJobAndAFreshJobTakesTheTerminal) {
  TestInstallation inst(std::vector<std::string>{});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = qrt_test::start_installation_job(inst);
  InstallationTables t(inst.keys());
  ASSERT_TRUE(t.ok());
  const std::string mark = (a->dir() / "finished").string();
  ask(*a, "10 PRINT \"HELLO AGAIN\"");
  ask(*a, "SAVE \"hello\"");
  ask(*a, "NEW");
  ask(*a, "10 LOCK 1,\"CUST\",0,10");
  ask(*a, "20 STMA 16,1");
  ask(*a, "30 $EXECUTE \"sleep 1; touch " + mark + "\",S");
  const uint32_t parent = static_cast<uint32_t>(a->pid());
  a->type_line("RUN");
  // The child has the job: its record, its lock, in the background.
  ASSERT_TRUE(a->wait_until([&] { return t.job(1).pid != parent; })) << a->folded();
  const JOBREC r = t.job(1);
  EXPECT_EQ(r.in_use, 1);
  EXPECT_TRUE(r.type & kJobBackground) << r.type;
  EXPECT_EQ(r.sys4, kJobNoTerminal);
  EXPECT_EQ(std::string(r.device), "REDIRECT");
  EXPECT_EQ(t.locks_of(1), 1);
  EXPECT_TRUE(a->wait_until([&] { return std::filesystem::exists(mark); }));
  // After five seconds the terminal has a fresh run-time running hello.
  EXPECT_TRUE(a->wait_for("HELLO AGAIN")) << a->folded();
  EXPECT_TRUE(a->wait_until([&] {
    for (int n : t.jobs_in_use())
      if (t.job(n).pid == parent) return true;
    return false;
  }));
  // The detached job waits for messages; it ends as a SIGTERM ends a job.
  kill(static_cast<pid_t>(r.pid), SIGTERM);
  EXPECT_TRUE(a->wait_until([&] { return t.job(1).in_use == 0; }));
  EXPECT_EQ(t.locks_of(1), 0);
}

}  // namespace
