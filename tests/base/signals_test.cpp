// Signal dispositions: the one wrapper, handlers that stay installed, and the
// save and restore around an external program.
#include <gtest/gtest.h>
#include <signal.h>

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "base/run_mode.h"
#include "base/signals.h"
#include "base/terminal.h"

namespace {

SigHandler current(int sig) {
  struct sigaction sa;
  sigaction(sig, nullptr, &sa);
  return sa.sa_handler;
}

}  // namespace

TEST(Signals, HandlersStayInstalledWithEitherInterface) {
  uUNIsetmode(0);
  for (int reliable : {1, 0}) {
    uSIGACTION = reliable;
    EXPECT_EQ(SUP_signal(SIGUSR1, uOKEY), SIG_DFL) << reliable;
    // A second delivery would end the process if the first had reset it.
    for (int i = 0; i < 2; ++i) {
      raise(SIGUSR1);
      EXPECT_EQ(current(SIGUSR1), uOKEY) << reliable;
    }
    EXPECT_EQ(op_ikey, 1);
    EXPECT_TRUE(signal_pending());
    // Normal context takes it: at the prompt, back to the prompt.
    EXPECT_THROW(poll_signals(), LoopJump);
    EXPECT_FALSE(signal_pending());
    EXPECT_EQ(SUP_signal(SIGUSR1, SIG_DFL), uOKEY) << reliable;
  }
  uSIGACTION = 1;
}

TEST(Signals, SaveIgnoresTheEightAndRestorePutsThemBack) {
  const int sigs[8] = {SIGSYS, SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGTERM, SIGQUIT};
  SUP_signal(SIGINT, uIKEY);
  SUP_signal(SIGTERM, uSIG15);
  SavedSignals saved;
  SUP_SaveSigs(&saved);
  for (int s : sigs) EXPECT_EQ(current(s), SIG_IGN) << s;
  SUP_RestoreSigs(&saved);
  EXPECT_EQ(current(SIGINT), uIKEY);
  EXPECT_EQ(current(SIGTERM), uSIG15);
  EXPECT_EQ(current(SIGUSR2), SIG_DFL);
  for (int s : sigs) SUP_signal(s, SIG_DFL);
}

TEST(Signals, StartUpDispositions) {
  struct Case {
    bool ikeys;
    SigHandler intr, quit;
  } cases[] = {{true, uIKEY, uQKEY}, {false, SIG_DFL, SIG_DFL}};
  for (const auto& c : cases) {
    install_job_signals(c.ikeys);
    EXPECT_EQ(current(SIGINT), c.intr);
    EXPECT_EQ(current(SIGQUIT), c.quit);
    EXPECT_EQ(current(SIGCHLD), SIG_IGN);
    EXPECT_EQ(current(SIGUSR1), uOKEY);
    EXPECT_EQ(current(SIGUSR2), uRSVMSG);
    EXPECT_EQ(current(SIGTERM), uSIG15);
    EXPECT_EQ(current(SIGFPE), uARerr);
    // Faults, stops and continuing have handlers of the job.
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGTSTP, SIGCONT}) {
      EXPECT_NE(current(s), SIG_DFL) << s;
      EXPECT_NE(current(s), SIG_IGN) << s;
    }
    for (int s : {SIGINT, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGTERM, SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGABRT,
                  SIGTSTP, SIGCONT})
      SUP_signal(s, SIG_DFL);
  }
  // A job started with stops ignored is never stopped.
  SUP_signal(SIGTSTP, SIG_IGN);
  install_job_signals(false);
  EXPECT_EQ(current(SIGTSTP), SIG_IGN);
  for (int s : {SIGCHLD, SIGUSR1, SIGUSR2, SIGTERM, SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGTSTP, SIGCONT})
    SUP_signal(s, SIG_DFL);
}

TEST(Signals, BadSystemCallSwitchesToThePlainSignalCall) {
  uXENIX = 0;
  SUP_signal(SIGSYS, uBAD_SYS);
  raise(SIGSYS);
  EXPECT_EQ(uXENIX, 1);
  EXPECT_EQ(current(SIGSYS), SIG_DFL);
  // The plain call still keeps a handler installed across deliveries.
  SUP_signal(SIGUSR2, uRSVMSG);
  raise(SIGUSR2);
  raise(SIGUSR2);
  EXPECT_EQ(current(SIGUSR2), uRSVMSG);
  SUP_signal(SIGUSR2, SIG_DFL);
  uXENIX = 0;
}

// What the engine's statement-start poll does with what the handlers left.
TEST(Signals, StatementStartTakesPendingInterruptsUnlessHeld) {
  SUP_signal(SIGINT, uIKEY);
  uUNIsetmode(2);  // a program runs
  uKBwait = 0;
  // The handler only records the key; nothing happens until the poll.
  raise(SIGINT);
  EXPECT_EQ(glob_get(kGlobIntrPending), 0u);
  // Held: it stays pending.
  glob_set(kGlobIkeyState, 1);
  EXPECT_EQ(signals_at_statement(), 0);
  EXPECT_EQ(glob_get(kGlobIntrPending), 1u);
  EXPECT_EQ(glob_get(kGlobSys26), 1u);
  // Released: the line is abandoned with the interrupt code.
  glob_set(kGlobIkeyState, 0);
  try {
    signals_at_statement();
    FAIL() << "the interrupt was not taken";
  } catch (const LoopJump& j) {
    EXPECT_EQ(j.code, kLoopInterrupt);
  }
  EXPECT_EQ(glob_get(kGlobIntrPending), 0u);
  EXPECT_EQ(signals_at_statement(), 0);  // nothing left
  // An interrupt from another process is taken even while held.
  SUP_signal(SIGUSR1, uOKEY);
  glob_set(kGlobIkeyState, 1);
  raise(SIGUSR1);
  EXPECT_THROW(signals_at_statement(), LoopJump);
  glob_set(kGlobIkeyState, 0);
  glob_set(kGlobSys26, 0);
  uUNIsetmode(0);
  SUP_signal(SIGINT, SIG_DFL);
  SUP_signal(SIGUSR1, SIG_DFL);
}

// Where the last interrupt came: the line node, the error position and
// whether the job waited at the keyboard, kept while the interrupt is held.
TEST(Signals, InterruptRemembersItsLineAndTheKeyboardWait) {
  BaseHooks& h = base_hooks();
  const BaseHooks saved = h;
  static int32_t node_now = 0;
  h.current_position = [](int32_t* node, int32_t* line_no, int32_t* label) {
    *node = node_now;
    *line_no = node_now * 10;
    *label = 0;
  };
  uUNIsetmode(2);
  glob_set(kGlobIkeyState, 1);  // held: uINTR returns after recording
  struct {
    int32_t node;
    int waiting;
  } cases[] = {{40, 0}, {70, 1}};
  for (const auto& c : cases) {
    node_now = c.node;
    uKBwait = c.waiting;
    uKBDIKEY();
    EXPECT_EQ(ikeyat_ln, c.node);
    EXPECT_EQ(uGet_lastikeyline(), c.node);
    EXPECT_EQ(uIkey_on_input, c.waiting);
    EXPECT_EQ(glob_get(kGlobIntrPending), 1u);
    // The error position names the interrupted line (SYS(20)).
    EXPECT_EQ(glob_get(kGlobErrNode), c.node);
    EXPECT_EQ(glob_get(kGlobErrLine), c.node * 10);
  }
  set_error_position(0, 0, 0);
  uKBwait = 0;
  glob_set(kGlobIntrPending, 0);
  glob_set(kGlobIkeyState, 0);
  glob_set(kGlobSys26, 0);
  uUNIsetmode(0);
  h = saved;
}

// The debugger's ON IKEY override stops the program at a pending interrupt
// even while interrupts are held, and an armed ON IKEY does not take it;
// every stop brings up the debugger window.
TEST(Signals, DebuggerOverrideStopsEvenWhileHeldAndPassesOnIkeyBy) {
  BaseHooks& h = base_hooks();
  const BaseHooks saved = h;
  static int windows = 0;
  static int taken = 0;
  windows = 0;
  taken = 0;
  h.debug_window = [] { ++windows; };
  h.current_position = [](int32_t* node, int32_t* line_no, int32_t* label) {
    *node = 30;
    *line_no = 30;
    *label = 0;
  };
  h.goto_line = [](int32_t, int) {
    ++taken;
    return true;
  };
  on_ikey = 1;
  onikey_ln = 100;
  const struct {
    int override, held;
    bool stops;
  } cases[] = {{1, 1, true}, {1, 0, true}, {0, 1, false}};
  for (const auto& c : cases) {
    ik_or = c.override;
    glob_set(kGlobIkeyState, c.held);
    glob_set(kGlobIntrPending, 1);
    windows = 0;
    if (c.stops) {
      try {
        uIchk();
        ADD_FAILURE() << "not stopped: " << c.override << c.held;
      } catch (const LoopJump& j) {
        EXPECT_EQ(j.code, kLoopInterrupt);
      }
      EXPECT_EQ(windows, 1);
    } else {
      EXPECT_EQ(uIchk(), 0);
      EXPECT_EQ(windows, 0);
    }
  }
  EXPECT_EQ(taken, 0);
  // The statement start takes a held interrupt under the override too.
  uUNIsetmode(2);
  ik_or = 1;
  glob_set(kGlobIkeyState, 1);
  glob_set(kGlobIntrPending, 1);
  EXPECT_THROW(signals_at_statement(), LoopJump);
  ik_or = 0;
  glob_set(kGlobIntrPending, 1);
  EXPECT_EQ(signals_at_statement(), 0);
  uUNIsetmode(0);
  // Without the override and unheld, the armed ON IKEY takes it.
  ik_or = 0;
  glob_set(kGlobIkeyState, 0);
  glob_set(kGlobIntrPending, 1);
  EXPECT_THROW(uIchk(), LoopJump);
  EXPECT_EQ(taken, 1);
  // Nothing armed: the line is abandoned with the window up.
  on_ikey = 0;
  ikey_or_err = 0;
  windows = 0;
  glob_set(kGlobIntrPending, 1);
  EXPECT_THROW(uIchk(), LoopJump);
  EXPECT_EQ(windows, 1);
  glob_set(kGlobIntrPending, 0);
  ikey_or_err = 0;
  h = saved;
}
