// The pty driver against a small program of its own, so that the driver is
// proven apart from the run-time.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/pty_session.h"

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

// The tests start from these options and change only what they are about. QRT_TEST_BINDIR is a
// string literal set by the build.
SessionOptions echo_options() {
  SessionOptions o;
  o.program = std::string(QRT_TEST_BINDIR) + "/tty_echo";
  return o;
}

}  // namespace

// A variable set in the test's own environment must not reach the child, while those given in env
// must. HOME, the working directory and BBENV have to point into the session's directory.
TEST(PtySession, ChildSeesItsOwnTerminalAndCleanSurroundings) {
  ::setenv("QRT_OUTSIDE_SETTING", "leaked", 1);
  SessionOptions o = echo_options();
  o.env = {{"BBTEST", "own value"}, {"TZ", "UTC"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("> "));
  const std::string dir = s.dir().string();
  struct Case {
    const char* command;
    std::string answer;
  } cases[] = {
      {"ctty", "ctty yes"},
      {"size", "size 24x80"},
      {"stdin", "stdin tty"},
      {"sigs", "ignored=0 blocked=0"},
      {"pwd", "pwd " + dir},
      {"env HOME", "HOME=" + dir},
      {"env TZ", "TZ=UTC"},
      {"env LC_ALL", "LC_ALL=C"},
      {"env BBENV", "BBENV=" + dir + "/qrt.env"},
      {"env BBTEST", "BBTEST=own value"},
      {"env QRT_OUTSIDE_SETTING", "QRT_OUTSIDE_SETTING=(unset)"},
  };
  for (const auto& c : cases) {
    s.type_line(c.command);
    // The terminal echoes the typed line; the answer follows on its own line.
    EXPECT_TRUE(s.wait_for("\n" + c.answer + "\n")) << c.command << "\n" << s.folded();
    // The next command is typed only once the prompt is back, so its echo cannot mix with this
    // answer.
    ASSERT_TRUE(s.wait_for("> "));
  }
  ::unsetenv("QRT_OUTSIDE_SETTING");
  s.type_line("exit 7");
  EXPECT_EQ(s.wait_exit(), 7);
}

TEST(PtySession, DemoInstallationIsCopiedWithTheRunTimeLinked) {
  PtySession s(echo_options());
  ASSERT_TRUE(s.start()) << s.error();
  EXPECT_TRUE(std::filesystem::exists(s.dir() / "qrt.env"));
  // is_symlink looks at the entry itself, so a copy of the run-time in its place would fail here.
  EXPECT_TRUE(std::filesystem::is_symlink(s.dir() / "qrt500"));
  s.type_line("exit 0");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(PtySession, FoldsCrLfAndKeepsTheRawStream) {
  PtySession s(echo_options());
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("> "));
  s.type_line("hello");
  ASSERT_TRUE(s.wait_for("got hello\n"));
  // The wait above matched folded text, where a line ends in \n alone; raw still has the \r\n the
  // terminal sent.
  EXPECT_NE(s.raw().find("got hello\r\n"), std::string::npos);
  qrt_test::ScreenModel screen = s.screen();
  EXPECT_EQ(screen.row(0), "> hello");
  EXPECT_EQ(screen.row(1), "got hello");
  // Only a \r right before a \n is dropped; the lone one between b and c stays.
  EXPECT_EQ(qrt_test::fold_crlf("a\r\nb\rc\n\r\n"), "a\nb\rc\n\n");
}

TEST(PtySession, RedirectedInputComesFromAFileAndOutputStaysUntranslated) {
  SessionOptions o = echo_options();
  o.redirect_input = true;
  o.input_bytes = "stdin\none\n";
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  // Nothing is typed: the program ends by itself at the end of the file. Waiting for that first
  // makes sure raw holds the whole output when it is compared.
  EXPECT_EQ(s.wait_exit(), 0);
  // Raw pty: no carriage return is added to what the program writes.
  EXPECT_EQ(s.raw(), "> stdin file\n> got one\n> eof\n");
}

TEST(PtySession, EndByDestructionKillsTheProcessGroup) {
  pid_t pid;
  {
    PtySession s(echo_options());
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_for("> "));
    s.type_line("hang");
    pid = s.pid();
    // Signal 0 sends nothing and only asks whether the process exists.
    ASSERT_EQ(::kill(pid, 0), 0);
  }
  // A killed process nobody has waited for would still answer signal 0, so ESRCH shows that the
  // destructor also collected it.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(PtySession, MissedDeadlineFailsAndEndsTheProgram) {
  SessionOptions o = echo_options();
  // The awaited text never comes, so the test lasts as long as this deadline.
  o.deadline_ms = 200;
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  EXPECT_FALSE(s.wait_for("text that never comes"));
  EXPECT_NE(s.error().find("text that never comes"), std::string::npos);
  // Already ended by the failure: the status is that of the kill.
  EXPECT_EQ(s.wait_exit(), 128 + SIGKILL);
}

TEST(PtySession, ReportsTheSignalThatEndedTheProgram) {
  PtySession s(echo_options());
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("> "));
  s.signal(SIGTERM);
  // 128 + 15 = 143, the way a shell reports a death by signal.
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

TEST(PtySession, ReadsTheSlaveModesWhileTheProgramRuns) {
  PtySession s(echo_options());
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("> "));
  struct termios t = s.slave_modes();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  // Compares the whole flag word, so a change to any other local mode would show as well.
  EXPECT_EQ(t.c_lflag, s.initial_modes().c_lflag);
  s.type_line("exit 0");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(PtySession, JobControlShellGivesTheProgramTheForegroundAndTheStopKey) {
  SessionOptions o = echo_options();
  o.job_control = true;
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("> "));
  s.type_line("fg");
  ASSERT_TRUE(s.wait_for("fg yes\n")) << s.folded();
  ASSERT_TRUE(s.wait_for("> "));
  // Ctrl-Z, with no line end: the terminal itself turns it into a stop signal for the foreground
  // process group, so the program has to be in that group.
  s.type("\x1a");
  // Stopping and continuing take effect some time after they are asked for, so both are polled;
  // the next line is typed only when the program runs again.
  ASSERT_TRUE(s.wait_until([&] { return s.stopped(); })) << s.error();
  s.signal(SIGCONT);
  ASSERT_TRUE(s.wait_until([&] { return !s.stopped(); })) << s.error();
  s.type_line("hello");
  EXPECT_TRUE(s.wait_for("got hello\n")) << s.folded();
  // The shell ends with the program's status.
  s.type_line("exit 7");
  EXPECT_EQ(s.wait_exit(), 7);
}

TEST(PtySession, InputThatCannotBeReadAndALineThatHangsUp) {
  struct Case {
    const char* name;
    // The rows below give their flags in this order.
    bool close_input, write_only_input, ignore_hangup, hang_up;
    int status;
  } cases[] = {
      {"closed input", true, false, false, false, 0},
      {"write-only input", false, true, false, false, 0},
      {"hang-up", false, false, false, true, 128 + SIGHUP},
      // The program sees the end of input once the line is gone.
      {"hang-up ignored", false, false, true, true, 0},
  };
  for (const auto& c : cases) {
    SessionOptions o = echo_options();
    o.close_input = c.close_input;
    o.write_only_input = c.write_only_input;
    o.ignore_hangup = c.ignore_hangup;
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_for("> ")) << c.name;
    // After a hang-up only the status is checked: 128 + 1 = 129 where the signal ends the program,
    // 0 where it is ignored and the program reads the end of input. The other rows still have a
    // terminal to print eof on.
    if (c.hang_up) {
      s.hang_up();
    } else {
      EXPECT_TRUE(s.wait_for("eof\n")) << c.name;
    }
    EXPECT_EQ(s.wait_exit(), c.status) << c.name;
  }
}
