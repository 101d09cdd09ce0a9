// The run-time at its prompt on a pseudo-terminal: the raw mode while it
// waits, the modes given back at the end, the interrupt key, SIGTERM,
// hang-up and the end of redirected input.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "support/pty_session.h"

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

bool same_modes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(RawModeSession, RawWhileWaitingAtThePromptAndGivenBackExactly) {
  PtySession s;
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  struct termios t = s.slave_modes();
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ISIG);
  EXPECT_TRUE(t.c_lflag & NOFLSH);
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_oflag & ONLCR);
  EXPECT_FALSE(t.c_iflag & ICRNL);
  EXPECT_FALSE(t.c_iflag & INLCR);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  // The demo's terminal definition names Ctrl-C as the interrupt key; the
  // quit key is none.
  EXPECT_EQ(t.c_cc[VINTR], 3);
  EXPECT_EQ(t.c_cc[VQUIT], _POSIX_VDISABLE);

  // SIGTERM while the job waits for a key ends it at once.
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0) << s.error() << s.folded();
  EXPECT_NE(s.folded().find("Terminating."), std::string::npos) << s.folded();
  EXPECT_TRUE(same_modes(s.slave_modes(), s.initial_modes()));
}

TEST(RawModeSession, TypedLineIsEchoedAndInterruptKeyReturnsToThePrompt) {
  PtySession s;
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  s.type("abc");
  ASSERT_TRUE(s.wait_for("abc"));
  s.type("\x03");
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  // The abandoned text was not taken as a line.
  s.type("xy\x7fz");
  ASSERT_TRUE(s.wait_for("xy\b \bz")) << s.folded();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(same_modes(s.slave_modes(), s.initial_modes()));
}

TEST(RawModeSession, HangUpEndsTheJobAndLeavesTheTerminalAlone) {
  SessionOptions o;
  o.env = {{"BBHANGUP", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  s.signal(SIGHUP);
  // Status 7777 is seen as its low byte.
  EXPECT_EQ(s.wait_exit(), 7777 & 0xFF);
  EXPECT_FALSE(s.slave_modes().c_lflag & ICANON);
}

TEST(RawModeSession, EndOfRedirectedInputInterruptsOnceThenEndsTheJob) {
  SessionOptions o;
  o.redirect_input = true;
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  EXPECT_EQ(s.wait_exit(), 0) << s.error() << s.folded();
  // One prompt before the end of input, one after the interrupt it gave.
  EXPECT_EQ(count(s.folded(), "* "), 2u) << s.folded();
  // The pty adds no CR of its own, so the job writes every new line as CR LF.
  const std::string& raw = s.raw();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\n') {
      ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  // The pty was never the job's input: its modes are as the driver set them.
  EXPECT_TRUE(same_modes(s.slave_modes(), s.initial_modes()));
}

TEST(RawModeSession, HostCommandRunsInTheFoundModesAndThePromptIsRawAgain) {
  PtySession s;
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  s.type_line("^stty -a");
  // The command sees the terminal as the job found it.
  ASSERT_TRUE(s.wait_for("rows 24; columns 80")) << s.folded();
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  std::set<std::string> words;
  std::istringstream in(s.folded());
  for (std::string w; in >> w;) words.insert(w);
  for (const char* flag : {"icanon", "echo", "opost", "onlcr", "icrnl"})
    EXPECT_TRUE(words.count(flag)) << flag << "\n" << s.folded();
  struct termios t = s.slave_modes();
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_lflag & ECHO);
  EXPECT_FALSE(t.c_oflag & OPOST);
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(same_modes(s.slave_modes(), s.initial_modes()));
}

TEST(RawModeSession, KeyboardThatCannotBeReadEndsTheJob) {
  struct Case {
    const char* name;
    bool close_input, write_only_input, hang_up;
    const char* eof;  // BBEOF
    int status;
  } cases[] = {
      // One prompt before the end of input, one after the interrupt it gave.
      {"closed", true, false, false, nullptr, 0},
      {"write-only", false, true, false, nullptr, 0},
      // The line is gone: no terminal-control call on it.
      {"hung-up pty", false, false, true, nullptr, 7777 & 0xFF},
      // Waiting for message input instead: SIGTERM ends the wait.
      {"closed, waiting for messages", true, false, false, "N", 0},
  };
  for (const auto& c : cases) {
    SessionOptions o;
    o.close_input = c.close_input;
    o.write_only_input = c.write_only_input;
    o.ignore_hangup = c.hang_up;
    if (c.eof) o.env = {{"BBEOF", c.eof}};
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_prompt()) << c.name << s.folded();
    if (c.hang_up) s.hang_up();
    if (c.eof) {
      ASSERT_TRUE(s.wait_prompt()) << c.name << s.folded();
      s.signal(SIGTERM);
    }
    EXPECT_EQ(s.wait_exit(), c.status) << c.name << ": " << s.error() << s.folded().substr(0, 2000);
    if (!c.hang_up) {
      EXPECT_EQ(count(s.folded(), "* "), 2u) << c.name << s.folded().substr(0, 2000);
      EXPECT_NE(s.folded().find("Terminating."), std::string::npos) << c.name;
    }
  }
}

TEST(RawModeSession, StopKeyGivesTheFoundModesBackAndContinuingTakesSingleKeysAgain) {
  SessionOptions o;
  o.job_control = true;
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  s.type("\x1a");
  ASSERT_TRUE(s.wait_until([&] { return s.stopped(); })) << s.error();
  EXPECT_TRUE(same_modes(s.slave_modes(), s.initial_modes()));
  // The shell keeps the terminal in its modes while the job is stopped;
  // going on, the job puts its own back.
  s.set_modes(s.initial_modes());
  s.signal(SIGCONT);
  ASSERT_TRUE(s.wait_until([&] { return !(s.slave_modes().c_lflag & (ICANON | ECHO)); })) << s.error();
  struct termios t = s.slave_modes();
  EXPECT_TRUE(t.c_lflag & ISIG);
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  // Keys are read one by one and shown once, by the job's own echo.
  std::size_t before = s.folded().size();
  s.type_line("PRINT 6*7");
  ASSERT_TRUE(s.wait_for("42")) << s.folded();
  EXPECT_EQ(count(s.folded().substr(before), "PRINT 6*7"), 1u) << s.folded();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0) << s.error();
  EXPECT_TRUE(same_modes(s.slave_modes(), s.initial_modes()));
}

TEST(RawModeSession, FatalSignalGivesTheFoundModesBackAndEndsTheJobByIt) {
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE}) {
    PtySession s;
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_prompt()) << s.folded();
    s.signal(sig);
    EXPECT_EQ(s.wait_exit(), 128 + sig) << sig << " " << s.error();
    EXPECT_TRUE(same_modes(s.slave_modes(), s.initial_modes())) << sig;
  }
}

// An alarm from outside before any input time-out was armed: the job gives
// the terminal its found modes back and ends by the signal, as its default
// action would end it. Once a time-out was armed and cancelled (an input
// answered in time) the signal is ignored and the job goes on.
TEST(RawModeSession, OutsideAlarmEndsTheJobUnlessATimeOutWasCancelled) {
  {
    PtySession s;
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_prompt()) << s.folded();
    s.signal(SIGALRM);
    EXPECT_EQ(s.wait_exit(), 128 + SIGALRM) << s.error();
    EXPECT_TRUE(same_modes(s.slave_modes(), s.initial_modes()));
  }
  PtySession s;
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  for (const char* line : {"10 TINPUT 100,A", "20 PRINT \"V\";A", "RUN"}) {
    s.type_line(line);
    ASSERT_TRUE(s.wait_for(line[0] == 'R' ? " ? " : "* ")) << s.folded();
  }
  s.type_line("4");
  ASSERT_TRUE(s.wait_for("V 4 \n") && s.wait_prompt()) << s.folded();
  s.signal(SIGALRM);
  s.type_line("PRINT 77");
  EXPECT_TRUE(s.wait_for(" 77 \n")) << s.folded();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(same_modes(s.slave_modes(), s.initial_modes()));
}
