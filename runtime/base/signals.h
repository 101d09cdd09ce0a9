// Signal dispositions, the interrupt and quit keys, SIGTERM and hang-up.
// Handlers only record what happened; the keyboard reader (and later the
// engine) acts on it from normal context through poll_signals.
#pragma once

#include "base/base_state.h"

#include <csignal>

using SigHandler = void (*)(int);

// Installs handler for sig (SIG_DFL and SIG_IGN included) and returns the
// previous handler, or SIG_ERR when the host refuses.
SigHandler SUP_signal(int sig, SigHandler handler);
// Unblocks sig (handlers that leave by exception or jump hold it otherwise).
void release_signal(int sig);

// SIGCHLD at its default action for the life of the holder, so that a wait
// sees the child it waits for; afterwards the disposition in force before
// comes back (the job ignores SIGCHLD, a test process may not).
class ChildSignalDefault {
 public:
  ChildSignalDefault() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ok_ = sigaction(SIGCHLD, &dfl, &saved_) == 0;
  }
  ~ChildSignalDefault() {
    if (ok_) sigaction(SIGCHLD, &saved_, nullptr);
  }
  ChildSignalDefault(const ChildSignalDefault&) = delete;
  ChildSignalDefault& operator=(const ChildSignalDefault&) = delete;
  bool ok() const { return ok_; }

 private:
  struct sigaction saved_ {};
  bool ok_;
};

// The eight dispositions that an external program must not disturb.
struct SavedSignals {
  SigHandler handler[8];
};
void SUP_SaveSigs(SavedSignals* record);
void SUP_RestoreSigs(const SavedSignals* record);

// Handlers.
extern "C" {
void uIKEY(int sig);
void uQKEY(int sig);
void uOKEY(int sig);
// SIGQUIT while BBABORT is on: the abort key.
void uABORTKEY(int sig);
void uARerr(int sig);
void uSIG15(int sig);
void uDoHangup(int sig);
void uRSVMSG(int sig);
// SIGSYS during the start-up test of the signal interface: the reliable
// interface is missing, so the plain signal call is used from now on.
void uBAD_SYS(int sig);
}

// The dispositions of start-up: SIGCHLD ignored; the interrupt and quit
// handlers when ikey_handlers (a job with a terminal port, or one asked for
// them); SIGUSR1, SIGUSR2, SIGFPE and SIGTERM always; the fatal signals as
// install_fatal_signals sets them; SIGTSTP gives the found modes back for
// the time of the stop (unless stops were ignored at start) and SIGCONT the
// job's own modes again.
void install_job_signals(bool ikey_handlers);
// SIGSEGV, SIGBUS, SIGILL, SIGABRT, and SIGALRM while no input time-out
// holds it (unless the job was started with it ignored), give the terminal
// its found modes back and end the process by their default action (as
// SIGFPE does). Set first thing at start-up, before raw mode, and again
// with the other dispositions.
void install_fatal_signals();
// SIGHUP to the hang-up handler (BBHANGUP = "Y").
void install_hangup_signal();

// Delivers an interrupt: kind 0 interrupt, 1 quit (from a signal); 2 and 3
// the same found in the keyboard stream. At the prompt it returns to the
// command loop; inside a running program it leaves the interrupt pending.
void uINTR(int kind);
// Keyboard-stream interrupt and quit.
void uKBDIKEY();
void uKBDQKEY();
// Takes a pending interrupt: 0 nothing to take; otherwise abandons the line.
int uIchk();
int uIkey1();
// The line node of the last interrupt (where it was taken by ON IKEY).
int32_t uGet_lastikeyline();
void uCLRnoikey();
// The hang-up action codes (hangup_action; -1 none set, which ends the job
// as kHangupEnd does).
enum HangupAction {
  kHangupIgnore = 0,
  kHangupEnd = 1,
  kHangupSwap = 2,
  kHangupChain = 3,
  kHangupRun = 4,
  kHangupInterrupt = 5,
  kHangupGoto = 6,
  kHangupGosub = 7,
};
// Performs the hang-up action; with BBHANGUPLOG set it first writes
// "QRT_HANGUP.<pid>" with the program, line and user.
void uHANGUP();
// The abort key, from normal context: "^C", then one key decides: control-A
// interrupts, control-B ends the job ("*Abort*"), control-Z interrupts past
// ON IKEY, any other key is echoed and the program goes on.
void act_on_abort_key();

// True when a signal has left something for normal context to act on.
inline bool signal_pending() { return uSig15 || uHang || intr_signal || abort_key_seen || msg_pending; }
// Acts on what the handlers recorded, as they would have if they could leave
// by a jump: BYE after SIGTERM while waiting for a key, the hang-up action,
// the job messages announced, the delivery of an interrupt. Returns 1 when an interrupt was delivered and
// control came back (a program with the interrupt pending), else 0.
int poll_signals();

// The engine's polling entries.
// At every statement start: a waiting hang-up runs its action, what the
// handlers recorded is acted on, and a pending interrupt is taken (uIchk:
// abandons the line unless it is held). Returns 1 when an ON IKEY handler
// was entered, else 0.
int signals_at_statement();
// At every line end: BYE when a SIGTERM arrived while the line ran.
void signals_at_line_end();
