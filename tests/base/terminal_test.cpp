// Terminal modes: the raw mode of the prompt, the modes given back, the
// interrupt characters, the retry of terminal-control calls, message input.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/console.h"
#include "base/errors.h"
#include "base/ide_command_reader.h"
#include "base/input_def.h"
#include "base/input_timeout.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "packages/remote_ide.h"
#include "shell/startup.h"
#include "support/scratch_files.h"

namespace {

// Standard input and output on a fresh pseudo-terminal for one test.
class OnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    saved_in_ = dup(0);
    saved_out_ = dup(1);
    dup2(slave_, 0);
    dup2(slave_, 1);
    tcgetattr(slave_, &found_);
    yes = 0;
    async_ikey = 1;
    uIDEF[kIdefIkey] = 3;
    uIDEF[kIdefQkey] = kNoKey;
  }
  void TearDown() override {
    dup2(saved_in_, 0);
    dup2(saved_out_, 1);
    close(saved_in_);
    close(saved_out_);
    close(slave_);
    close(master_);
    ::unsetenv("BBSIGNAL");
    ::unsetenv("BBABORT");
    in_redirected = 1;
    out_redirected = 1;
    yes = 0;
    async_ikey = 1;
  }
  struct termios modes() {
    struct termios t;
    tcgetattr(slave_, &t);
    return t;
  }
  int master_ = -1, slave_ = -1, saved_in_ = -1, saved_out_ = -1;
  struct termios found_;
};

bool same_modes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace

TEST_F(OnPty, RawModeWhileWaitingAndTheFoundModesGivenBack) {
  uKBinit();
  EXPECT_EQ(in_redirected, 0);
  EXPECT_EQ(out_redirected, 0);
  EXPECT_EQ(yes, 1);
  struct termios t = modes();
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
  EXPECT_EQ(t.c_cc[VINTR], 3);
  EXPECT_EQ(t.c_cc[VQUIT], _POSIX_VDISABLE);
  // Flags the raw mode does not name are left as they were found.
  EXPECT_EQ(t.c_cflag, found_.c_cflag);
  EXPECT_EQ(t.c_iflag & IXON, found_.c_iflag & IXON);

  EXPECT_EQ(raw_output(), 1);

  uKBrestore();
  EXPECT_TRUE(same_modes(modes(), found_));
  EXPECT_EQ(raw_output(), 0);
  // Back from a shell escape: the job's own modes again.
  uKBreset();
  EXPECT_TRUE(same_modes(modes(), t));
  EXPECT_EQ(raw_output(), 1);
}

TEST_F(OnPty, ConsoleNewLineReachesTheTerminalAsOneCrLfInEitherMode) {
  // What the terminal shows, once want bytes came (or nothing more comes).
  auto shown = [&](size_t want) {
    std::string got;
    char buf[64];
    while (got.size() < want) {
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  };
  uKBinit();
  uCONstr("a\nb\n");
  uCONflush();
  EXPECT_EQ(shown(6), "a\r\nb\r\n");
  uKBrestore();
  uCONstr("c\n");
  // One byte more than a correct new line: a doubled CR would show.
  uCONstr("d");
  uCONflush();
  EXPECT_EQ(shown(4), "c\r\nd");
}

TEST_F(OnPty, RestoreBeforeRawModeLeavesTheTerminalAlone) {
  in_redirected = 0;
  struct termios changed = found_;
  changed.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(slave_, TCSANOW, &changed);
  uKBrestore();
  EXPECT_TRUE(same_modes(modes(), changed));
}

TEST_F(OnPty, InterruptAndQuitCharacters) {
  struct Case {
    const char* name;
    const char* bbsignal;
    const char* bbabort;
    int ikey, qkey, async;
    int vintr, vquit;
  } cases[] = {
      {"keys of the definition", nullptr, nullptr, 3, 28, 1, 3, 28},
      {"255 names no key", nullptr, nullptr, 255, 255, 1, _POSIX_VDISABLE, _POSIX_VDISABLE},
      {"BBSIGNAL 1 drops the interrupt", "1", nullptr, 3, 28, 1, _POSIX_VDISABLE, 28},
      {"BBSIGNAL 2 drops the quit", "2", nullptr, 3, 28, 1, 3, _POSIX_VDISABLE},
      {"BBSIGNAL 3 drops both", "3", nullptr, 3, 28, 1, _POSIX_VDISABLE, _POSIX_VDISABLE},
      {"synchronous keys override", "3", nullptr, 27, 255, 0, 3, 4},
      {"abort mode makes the quit 3", nullptr, "Y", 27, 28, 1, 27, 3},
  };
  for (const auto& c : cases) {
    if (c.bbsignal) ::setenv("BBSIGNAL", c.bbsignal, 1); else ::unsetenv("BBSIGNAL");
    if (c.bbabort) ::setenv("BBABORT", c.bbabort, 1); else ::unsetenv("BBABORT");
    uIDEF[kIdefIkey] = c.ikey;
    uIDEF[kIdefQkey] = c.qkey;
    async_ikey = c.async;
    in_redirected = 0;
    uSETikey();
    struct termios t = modes();
    EXPECT_EQ(t.c_cc[VINTR], c.vintr) << c.name;
    EXPECT_EQ(t.c_cc[VQUIT], c.vquit) << c.name;
  }
}

TEST_F(OnPty, AsyncKeyChangeAppliesOnlyWhenTheFlagChanges) {
  in_redirected = 0;
  uSETasync_ikey(1);  // no change: the terminal keeps its own characters
  EXPECT_EQ(modes().c_cc[VINTR], found_.c_cc[VINTR]);
  uSETasync_ikey(0);
  EXPECT_EQ(modes().c_cc[VINTR], 3);
  EXPECT_EQ(modes().c_cc[VQUIT], 4);
}

TEST_F(OnPty, SignalGenerationOffAndOn) {
  uKBinit();
  EXPECT_EQ(uISIGoff(), 0);
  EXPECT_FALSE(modes().c_lflag & ISIG);
  EXPECT_EQ(uISIGoff(), 1);  // already off
  uISIGon();
  EXPECT_TRUE(modes().c_lflag & ISIG);
  uSETflow_ctrl();
  EXPECT_EQ(uGETflow_ctrl(), 1);
  uCLRflow_ctrl();
  EXPECT_EQ(uGETflow_ctrl(), 0);
}

TEST(TerminalControl, RedirectedInputIsNeverTouched) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int saved = dup(0);
  dup2(p[0], 0);
  uKBinit();
  EXPECT_EQ(in_redirected, 1);
  EXPECT_EQ(yes, 0);
  uKBrestore();
  uSETikey();
  EXPECT_EQ(uISIGoff(), 0);
  EXPECT_EQ(uGETflow_ctrl(), 0);
  dup2(saved, 0);
  close(saved);
  close(p[0]);
  close(p[1]);
}

TEST(TerminalControl, FailingCallIsRetriedThenFatal9199) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // The child leaves its reports in a directory of its own.
  qrt_test::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  EXPECT_EXIT(
      {
        if (chdir(dir.path.c_str()) != 0) _exit(99);
        struct termios t;
        uGetTio(p[0], &t);
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "ioctl error in uGetTio, error number is 25");
  close(p[0]);
  close(p[1]);
}

TEST(TerminalControl, DeviceSetUpOnlyForTerminals) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_EQ(uDEVinit(p[0]), 0);
  close(p[0]);
  close(p[1]);
  int m, s;
  ASSERT_EQ(openpty(&m, &s, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(uDEVinit(s), 0);
  struct termios t;
  tcgetattr(s, &t);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  close(s);
  close(m);
}

TEST(MessageInput, NeverHoldsMoreThan512Bytes) {
  uIPCinit();
  std::string big(600, 'a');
  EXPECT_EQ(uIPCcpy(big.data(), 600), 512);
  EXPECT_EQ(uIPCcpy("b", 1), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(uIPCch(), 'a');
  // Taken bytes make room again, and the order is kept.
  std::string more(200, 'c');
  EXPECT_EQ(uIPCcpy(more.data(), 200), 100);
  EXPECT_EQ(typed_in_waiting(), 512);
  int a = 0, c = 0;
  for (int i = 0; i < 512; ++i) {
    int ch = uIPCch();
    if (ch == 'a') {
      ++a;
      EXPECT_EQ(c, 0) << "a new byte came before an older one";
    } else if (ch == 'c') {
      ++c;
    }
  }
  EXPECT_EQ(a, 412);
  EXPECT_EQ(c, 100);
  EXPECT_EQ(uIPCch(), 255);
  EXPECT_EQ(typed_in_waiting(), 0);
}

TEST(TerminalControl, EndOfTerminalInputAfterAHangUpEndsTheJobWithoutTouchingIt) {
  // The child leaves its reports in a directory of its own.
  qrt_test::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  EXPECT_EXIT(
      {
        if (chdir(dir.path.c_str()) != 0) _exit(99);
        int m = -1;
        int s = -1;
        if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0) _exit(98);
        dup2(s, 0);
        dup2(s, 1);
        close(s);
        uKBinit();
        // The program chose to ignore hang-ups; then the line goes away.
        hangup_action = 0;
        install_hangup_signal();
        raise(SIGHUP);
        close(m);
        try {
          uKBgetc();  // acts on the hang-up: ignored
          uKBgetc();  // the line is gone
        } catch (const JobExit& e) {
          _exit(e.status & 0xFF);
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(7777 & 0xFF), "");
}

TEST(TerminalControl, KeyboardThatCannotBeReadEndsTheJob) {
  enum How { kWriteOnly, kClosed, kOtherSideClosed };
  struct Case {
    const char* name;
    How how;
    int status;
  } cases[] = {
      // The failed read counts as the end of input: the next read ends the job.
      {"write-only", kWriteOnly, 0},
      {"closed", kClosed, 0},
      // A pseudo-terminal whose master went: the line is gone at once.
      {"pty whose other side closed", kOtherSideClosed, 7777 & 0xFF},
  };
  qrt_test::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          if (chdir(dir.path.c_str()) != 0) _exit(99);
          if (c.how == kWriteOnly) dup2(open("/dev/null", O_WRONLY), 0);
          if (c.how == kClosed) close(0);
          if (c.how == kOtherSideClosed) {
            int m = -1;
            int s = -1;
            if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0) _exit(98);
            dup2(s, 0);
            close(s);
            uKBinit();
            close(m);
          } else {
            uKBinit();
          }
          try {
            if (uKBgetc() != 255 || uENDstdin != 1) _exit(90);
            uKBgetc();
          } catch (const JobExit& e) {
            _exit(e.status & 0xFF);
          }
          _exit(91);
        },
        ::testing::ExitedWithCode(c.status), "")
        << c.name;
  }
}

TEST(TerminalControl, TerminalNamesComeFromTTYOrTheHost) {
  ::setenv("TTY", "/dev/ttyq7", 1);
  EXPECT_EQ(SetTTYName(2), 1);
  EXPECT_STREQ(GetTTYName(2), "/dev/ttyq7");
  EXPECT_EQ(GetTTYName(3), nullptr);
  ::unsetenv("TTY");
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int saved = dup(1);
  dup2(p[1], 1);
  EXPECT_EQ(SetTTYName(1), 0);
  EXPECT_STREQ(GetTTYName(1), "");
  int m, s;
  ASSERT_EQ(openpty(&m, &s, nullptr, nullptr, nullptr), 0);
  dup2(s, 1);
  EXPECT_EQ(SetTTYName(1), 1);
  EXPECT_STREQ(GetTTYName(1), ttyname(s));
  dup2(saved, 1);
  close(saved);
  close(s);
  close(m);
  close(p[0]);
  close(p[1]);
}

// The read-ahead after a lead byte and the IDE's commands (the terminal
// stream only).
class ReadAhead : public OnPty {
 protected:
  void SetUp() override {
    OnPty::SetUp();
    uKBinit();
    clear_read_ahead();
    uIPCinit();
    ::setenv("BBMIKEY", "Y", 1);
    ::setenv("BBIKEYWAIT", "1", 1);
  }
  void TearDown() override {
    set_lead_bytes(nullptr, 0);
    clear_read_ahead();
    uRemDbg = 0;
    ::unsetenv("BBMIKEY");
    ::unsetenv("BBIKEYWAIT");
    uKBrestore();
    OnPty::TearDown();
  }
  void keys(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

TEST_F(ReadAhead, LoneLeadByteIsFollowedBy255) {
  const unsigned char esc = 27;
  set_lead_bytes(&esc, 1);
  keys("\x1b");
  EXPECT_EQ(uKBgetc(), 27);
  EXPECT_EQ(uKBgetc(), 255);  // nothing came in time
  // A repeated lead byte is swallowed; the byte behind it is the one pending.
  keys("\x1b\x1b" "A");
  EXPECT_EQ(uKBgetc(), 27);
  EXPECT_EQ(uKBgetc(), 'A');
  // The rest of a sequence through the short wait.
  keys("\x1b[B");
  EXPECT_EQ(uKBgetc(), 27);
  int b = 0;
  EXPECT_EQ(uKBget1c(&b), 1);
  EXPECT_EQ(b, '[');
  EXPECT_EQ(uKBget1c(&b), 1);
  EXPECT_EQ(b, 'B');
  EXPECT_EQ(uKBget1c(&b), 0);
  EXPECT_EQ(b, 255);
}

TEST_F(ReadAhead, TypedByte255IsAByteAlsoAfterALeadByte) {
  const unsigned char esc = 27;
  set_lead_bytes(&esc, 1);
  keys("\x1b\xff");
  EXPECT_EQ(uKBgetc(), 27);
  int b = 0;
  EXPECT_EQ(uKBget1c(&b), 1);
  EXPECT_EQ(b, 255);
  keys("\x1b");
  EXPECT_EQ(uKBgetc(), 27);
  EXPECT_EQ(uKBget1c(&b), 0);
  EXPECT_EQ(b, 255);
}

TEST_F(ReadAhead, NoReadAheadWithoutKeyboardDetection) {
  ::unsetenv("BBMIKEY");
  const unsigned char esc = 27;
  set_lead_bytes(&esc, 1);
  keys("\x1b" "x");
  EXPECT_EQ(uKBgetc(), 27);
  EXPECT_EQ(uKBgetc(), 'x');
}

TEST_F(ReadAhead, IdeCommandsAreTakenOnlyFromTheTerminal) {
  uRemDbg = 1;
  // A complete command is consumed; the next key is delivered.
  keys("\x1b%F12;z");
  EXPECT_EQ(uKBgetc(), 'z');
  EXPECT_EQ(last_ide_request().letter, 'F');
  EXPECT_EQ(last_ide_request().number, 12);
  keys("\x1b%B35;hello" "q");
  EXPECT_EQ(uKBgetc(), 'q');
  EXPECT_EQ(last_ide_request().letter, 'B');
  EXPECT_EQ(last_ide_request().digit, 3);
  EXPECT_EQ(last_ide_request().text, "hello");
  // An unknown letter is no command: its bytes are keystrokes.
  keys("\x1b%X");
  EXPECT_EQ(uKBgetc(), 27);
  EXPECT_EQ(uKBgetc(), '%');
  EXPECT_EQ(uKBgetc(), 'X');
  // A number of more than 7 digits is no command either.
  keys("\x1b%F12345678;");
  std::string got;
  for (int i = 0; i < 12; ++i) got += static_cast<char>(uKBgetc());
  EXPECT_EQ(got, "\x1b%F12345678;");
  // Bytes typed in by a job message are keystrokes, never commands.
  IdeRequest before = last_ide_request();
  typed_in("\x1b%D", 3, TypedSource::kJobMessage);
  EXPECT_EQ(uKBgetc(), 27);
  EXPECT_EQ(uKBgetc(), '%');
  EXPECT_EQ(uKBgetc(), 'D');
  EXPECT_EQ(last_ide_request().letter, before.letter);
  // Terminal bytes moved into message input (the graphical client's
  // replies) are read as commands; a job message's bytes behind them end
  // the command and stay keystrokes.
  uIPCcpy("\x1b%G", 3);
  typed_in("k", 1, TypedSource::kJobMessage);
  EXPECT_EQ(uKBgetc(), 'k');
  EXPECT_EQ(last_ide_request().letter, 'G');
  uIPCcpy("\x1b%F1", 4);
  typed_in(";", 1, TypedSource::kJobMessage);
  std::string kept;
  for (int i = 0; i < 5; ++i) kept += static_cast<char>(uKBgetc());
  EXPECT_EQ(kept, "\x1b%F1;");
  EXPECT_EQ(last_ide_request().letter, 'G');
}

// While a program runs and ESC is no signal key, the IDE's commands are
// taken from among what was typed ahead; the rest stays keystrokes, in
// order, with a sequence that is no command among them.
TEST_F(ReadAhead, IdeCommandsAreTakenFromTypeAheadWhileAProgramRuns) {
  uRemDbg = 1;
  keys("ab\x1b%Hc\x1b%Xd");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (last_ide_request().letter != 'H' && std::chrono::steady_clock::now() < deadline)
    take_ide_commands_while_running();
  EXPECT_EQ(last_ide_request().letter, 'H');
  std::string got;
  for (int i = 0; i < 7; ++i) got += static_cast<char>(uKBgetc());
  EXPECT_EQ(got, "abc\x1b%Xd");
  // Without the link the terminal is left alone.
  uRemDbg = 0;
  EXPECT_FALSE(ide_commands_polled());
}

// With ESC as the interrupt key, an IDE command that came while the signal
// keys were off (the graphical client's reply being read) lies on the
// terminal as plain bytes once they are on again: it is taken while the
// program runs, and the keys around it stay keystrokes.
TEST_F(ReadAhead, IdeCommandsThatCameWhileTheSignalKeysWereOffAreTakenWhileAProgramRuns) {
  uRemDbg = 1;
  uIDEF[kIdefIkey] = 27;
  uSETikey();
  ASSERT_EQ(modes().c_cc[VINTR], 27);
  ASSERT_EQ(uISIGoff(), 0);
  keys("a\x1b%Hb");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int held = 0;
  while (held < 5 && std::chrono::steady_clock::now() < deadline) ioctl(0, FIONREAD, &held);
  ASSERT_EQ(held, 5);
  uISIGon();
  const IdeRequest none;
  store_ide_request(none);
  while (last_ide_request().letter != 'H' && std::chrono::steady_clock::now() < deadline)
    take_ide_commands_while_running();
  EXPECT_EQ(last_ide_request().letter, 'H');
  EXPECT_EQ(uKBgetc(), 'a');
  EXPECT_EQ(uKBgetc(), 'b');
}

// A keyboard read stops for a signal that has come only when the job lets
// it act: one the caller holds blocked does not keep the key from being
// read.
TEST_F(ReadAhead, ASignalTheCallerHoldsBackDoesNotStopTheKeyRead) {
  SUP_signal(SIGUSR1, uOKEY);
  sigset_t usr1, old;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, &old);
  raise(SIGUSR1);
  keys("a");
  const int got = uKBgetc();
  sigset_t waiting;
  sigpending(&waiting);
  const bool still_waiting = sigismember(&waiting, SIGUSR1) == 1;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  SUP_signal(SIGUSR1, SIG_DFL);
  intr_signal = 0;
  poll_request = 0;
  op_ikey = 0;
  EXPECT_EQ(got, 'a');
  EXPECT_TRUE(still_waiting);
}

TEST_F(ReadAhead, TimeOutEndsTheKeyWait) {
  uTIME_OUT(1);
  try {
    uKBgetc();
    FAIL() << "the wait did not end";
  } catch (const LoopJump& j) {
    EXPECT_EQ(j.code, kLoopTimedInputEnd);
  }
  EXPECT_EQ(uALARMset, 0);
  uTIME_ERROR(1);
  try {
    uKBgetc();
    FAIL() << "the wait did not end";
  } catch (const LoopJump& j) {
    EXPECT_EQ(j.error, 9185);
  }
  EXPECT_EQ(uTOcancel(), 0);
  uTIME_OUT(100);
  EXPECT_GT(uTOcancel(), 90);
}

TEST(InputTimeout, SuspendKeepsTheSecondsLeftAndResumeArmsThemAgain) {
  uTIME_SAVE_RESTORE(0);  // nothing suspended: nothing armed
  EXPECT_EQ(uALARMset, 0);
  uTIME_OUT(100);
  uTIME_SAVE_RESTORE(1);
  EXPECT_EQ(uALARMset, 0);
  EXPECT_EQ(alarm(0), 0u);  // really stopped
  uTIME_SAVE_RESTORE(0);
  EXPECT_EQ(uALARMset, 1);
  EXPECT_GT(uALARMsecs, 90);
  EXPECT_LE(uALARMsecs, 100);
  EXPECT_GT(uTOcancel(), 90);
}
