// Signal dispositions and the interrupt, quit, SIGTERM and hang-up handling.
#include "base/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/base_hooks.h"
#include "base/config.h"
#include "base/console.h"
#include "base/edit_buffer.h"
#include "base/messages.h"
#include "base/program_name.h"
#include "qrt/config_access.h"

#include "base/errors.h"
#include "base/input_def.h"
#include "base/job_end.h"
#include "base/job_state.h"
#include "base/run_mode.h"
#include "base/terminal.h"

namespace {

// SIGQUIT goes to the abort handler.
bool g_abort_mode = false;
// The interrupt handlers were installed (uINTR re-installs only those).
bool g_ikeys_installed = false;

constexpr int kSavedSigs[8] = {SIGSYS, SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGTERM, SIGQUIT};

bool reliable() { return !uXENIX && uSIGACTION != 0; }

// Installs handler in a handler (async-signal-safe).
void rearm(int sig, SigHandler handler) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// A fatal signal: the terminal gets the modes it was found in, then the
// signal's default action ends the process (a fault that returned would
// only run the faulting instruction again).
void end_by_signal(int sig) {
  terminal_modes_for_fatal_signal();
  rearm(sig, SIG_DFL);
  unblock(sig);
  raise(sig);
}

// Job control (SIGTSTP): the found modes while the job is stopped, its own
// once it goes on, also when the stop was discarded (an orphaned process
// group does not stop).
void on_stop(int sig) {
  int saved_errno = errno;
  terminal_modes_for_stop();
  rearm(sig, SIG_DFL);
  unblock(sig);
  raise(sig);
  rearm(sig, on_stop);
  terminal_modes_after_stop();
  errno = saved_errno;
}

// SIGCONT, whatever stopped the job: its own modes again, nothing redrawn.
void on_continue(int) {
  int saved_errno = errno;
  terminal_modes_after_stop();
  errno = saved_errno;
}

constexpr int kFatalSigs[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT};

// The job leaves through BYE: end of the job with status 0.
[[noreturn]] void bye() { uEXIT(0); }

// "QRT_HANGUP.<pid>" in the current directory: the program, its line and the
// user. Opened without following a link in its place.
void write_hangup_log() {
  char name[64];
  std::snprintf(name, sizeof name, "QRT_HANGUP.%d", static_cast<int>(getpid()));
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const char* user = uGETenv("BBUSER");
  int32_t node = 0;
  const bool laid_out = base_hooks().current_node && base_hooks().current_node(&node);
  std::string line = laid_out ? uReportLineStr(node) : "";
  char text[512];
  int n = std::snprintf(text, sizeof text, "Program:-%s line:-%s User:-%s\n\n", uUprognam() ? uUprognam() : "",
                        line.c_str(), user ? user : "UNKNOWN");
  if (n > static_cast<int>(sizeof text) - 1) n = static_cast<int>(sizeof text) - 1;
  ssize_t w = ::write(fd, text, static_cast<size_t>(n));
  (void)w;
  ::close(fd);
}

}  // namespace

SigHandler SUP_signal(int sig, SigHandler handler) {
  if (reliable()) {
    struct sigaction sa, old;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    if (sigaction(sig, &sa, &old) != 0) return SIG_ERR;
    return old.sa_handler;
  }
  return sysv_signal(sig, handler);
}

void release_signal(int sig) {
  if (!reliable()) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void SUP_SaveSigs(SavedSignals* record) {
  for (int i = 0; i < 8; ++i) record->handler[i] = SUP_signal(kSavedSigs[i], SIG_IGN);
}

void SUP_RestoreSigs(const SavedSignals* record) {
  for (int i = 0; i < 8; ++i)
    if (record->handler[i] != SIG_ERR) SUP_signal(kSavedSigs[i], record->handler[i]);
}

// Handlers: each re-installs itself (for the plain signal call, which resets
// the disposition) and records what happened.
extern "C" void uIKEY(int sig) {
  rearm(sig, uIKEY);
  op_ikey = 0;
  intr_signal = 1;
  poll_request = 1;
}

extern "C" void uQKEY(int sig) {
  rearm(sig, uQKEY);
  op_ikey = 0;
  intr_signal = 2;
  poll_request = 1;
}

extern "C" void uABORTKEY(int sig) {
  rearm(sig, uABORTKEY);
  op_ikey = 0;
  abort_key_seen = 1;
  poll_request = 1;
}

extern "C" void uOKEY(int sig) {
  rearm(sig, uOKEY);
  op_ikey = 1;
  intr_signal = 1;
  poll_request = 1;
}

// Integer arithmetic checks its divisors itself, so this is a fault of the
// process: returning would run the faulting instruction again, and no error
// can be raised from here. The default action ends the job.
extern "C" void uARerr(int sig) { end_by_signal(sig); }

extern "C" void uSIG15(int sig) {
  rearm(sig, SIG_IGN);
  uSig15 = 1;
  poll_request = 1;
}

extern "C" void uDoHangup(int sig) {
  rearm(sig, uDoHangup);
  uHang = 1;
  poll_request = 1;
  hangup_seen = 1;
}

// The message itself is taken from normal context (poll_signals), never
// here: taking it may deliver an interrupt or raise an error.
extern "C" void uRSVMSG(int sig) {
  rearm(sig, uRSVMSG);
  msg_pending = 1;
  poll_request = 1;
}

extern "C" void uBAD_SYS(int sig) {
  uXENIX = 1;
  rearm(sig, SIG_DFL);
}

void install_job_signals(bool ikey_handlers) {
  SUP_signal(SIGCHLD, SIG_IGN);
  if (ikey_handlers) {
    g_abort_mode = setting_yes("BBABORT");
    SUP_signal(SIGINT, uIKEY);
    SUP_signal(SIGQUIT, g_abort_mode ? uABORTKEY : uQKEY);
    g_ikeys_installed = true;
  }
  SUP_signal(SIGUSR2, uRSVMSG);
  SUP_signal(SIGUSR1, uOKEY);
  SUP_signal(SIGFPE, uARerr);
  SUP_signal(SIGTERM, uSIG15);
  install_fatal_signals();
  // A job started with stops ignored is never stopped.
  if (SUP_signal(SIGTSTP, on_stop) == SIG_IGN) SUP_signal(SIGTSTP, SIG_IGN);
  SUP_signal(SIGCONT, on_continue);
}

void install_fatal_signals() {
  for (int sig : kFatalSigs) SUP_signal(sig, end_by_signal);
  // An alarm that no input time-out armed ends the job as its default
  // action would, with the terminal's modes given back first; one that the
  // job was started with ignored stays ignored, and so does one after a
  // time-out was cancelled (the time-outs set their own handler and ignore
  // the signal when they are cancelled).
  if (SUP_signal(SIGALRM, end_by_signal) == SIG_IGN) SUP_signal(SIGALRM, SIG_IGN);
}

void install_hangup_signal() { SUP_signal(SIGHUP, uDoHangup); }

void uINTR(int kind) {
  uZERO_TIME = 0;
  if (g_ikeys_installed) {
    SUP_signal(SIGINT, uIKEY);
    SUP_signal(SIGQUIT, g_abort_mode ? uABORTKEY : uQKEY);
  }
  SUP_signal(SIGUSR1, uOKEY);
  uSig15 = 0;
  uSEReplaceReset();
  if (kind < 2)
    uCLRikey();
  else
    kind -= 2;
  if (!(uUNImode() & 2)) {
    ctrl_z = 0;
    op_ikey = 0;
    uBEGIN(kLoopPrompt);
  }
  glob_set(kGlobSys26, 1);
  glob_set(kGlobIntrKind, kind);
  int32_t node = 0, line_no = 0, label = 0;
  if (base_hooks().current_position) base_hooks().current_position(&node, &line_no, &label);
  last_ikey_line = node;
  set_error_position(node, line_no, label);
  glob_set(kGlobIntrPending, 1);
  ikeyat_ln = node;
  uIkey_on_input = uKBwait ? 1 : 0;
  if (!ctrl_z && !op_ikey && glob_get(kGlobIkeyState) == 1) return;
  if (!uKBwait) return;
  uKBwait = 0;
  uSig15 = 0;
  uIkey_on_input = 1;
  uIchk();
}

void uKBDIKEY() { uINTR(2); }
void uKBDQKEY() { uINTR(3); }

int uIchk() {
  if (!glob_get(kGlobIntrPending)) return 0;
  glob_set(kGlobIntrPending, 0);
  BaseHooks& h = base_hooks();
  // An interrupt from another process, after control-Z, or while the
  // debugger overrides ON IKEY stops the program even when interrupts are
  // held.
  if (op_ikey || ctrl_z || ik_or) {
    ctrl_z = 0;
    op_ikey = 0;
    if (h.debug_window) h.debug_window();
    uBEGIN(kLoopInterrupt);
  }
  if (glob_get(kGlobIkeyState) == 1) return 0;
  // An armed ON IKEY takes the interrupt (not while one of its handlers or
  // an ON ERR handler runs): the handler's line runs next and its return
  // comes back to the interrupted line.
  if (on_ikey && ikey_or_err == 0 && h.current_position && h.goto_line) {
    int32_t node = 0, line_no = 0, label = 0;
    h.current_position(&node, &line_no, &label);
    if (node > 0) {
      // The handler's GOSUB comes back to the statement where it was taken
      // (a held interrupt is taken later than it arrived).
      last_ikey_line = node;
      ikeyat_ln = node;
      stopat = node;
      stopatLineNo = line_no;
      stopatLineLabel = label;
      if (h.end_statement) h.end_statement(0);
      onret_ln = node;
      if (h.goto_line(onikey_ln, 1)) {
        ikey_or_err = 2;
        throw LoopJump{kLoopResumeHandler, 0};
      }
    }
  }
  // No handler takes it: the line is abandoned.
  if (h.debug_window) h.debug_window();
  uBEGIN(kLoopInterrupt);
}

int uIkey1() { return glob_get(kGlobIntrPending) && glob_get(kGlobIkeyState) != 1 ? 1 : 0; }

int32_t uGet_lastikeyline() { return last_ikey_line; }

void uCLRnoikey() {
  glob_set(kGlobIntrPending, 0);
  glob_set(kGlobIkeyState, 0);
}

void act_on_abort_key() {
  SUP_signal(SIGALRM, SIG_IGN);
  uCONflush();
  uKBDflush();
  uCONstr("^C");
  uCONflush();
  int key = base_hooks().read_key ? base_hooks().read_key() : uKBgetc();
  switch (key) {
    case 1:
      uCONstr("^A");
      uCONflush();
      uINTR(0);
      return;
    case 2:
      uCONstr("^B");
      uCONstr("\n*Abort*\n");
      uCONstr("Console interrupt\n");
      uCONflush();
      uEXIT(0);
    case 26:
      uCONstr("^Z");
      uCONflush();
      ctrl_z = 1;
      uINTR(0);
      return;
    default:
      if (key == 255 && keyboard_no_byte()) return;
      if (key < 32) {
        uCONbuf('^');
        uCONbuf(key + 64);
      } else {
        uCONbuf(key);
      }
      uCONflush();
      return;
  }
}

void uHANGUP() {
  SUP_signal(SIGHUP, SIG_IGN);
  uHang = 0;
  if (uGETenv("BBHANGUPLOG")) write_hangup_log();
  int action = hangup_action;
  if ((uUNImode() & 3) == 1 && action != 1 && action != -1) uRTERR(kErrSignalInImmediate);
  if (action == 0) return;
  if (action >= kHangupSwap && action <= kHangupGosub && base_hooks().hangup_act &&
      base_hooks().hangup_act(action))
    return;
  uEXIT(kHangupExit);
}

int signals_at_statement() {
  if (uHang) uHANGUP();
  poll_signals();
  // A held interrupt stays pending until the hold ends, unless it came from
  // another process or the abort key's control-Z, or the debugger overrides
  // ON IKEY.
  if (glob_get(kGlobIntrPending) && (glob_get(kGlobIkeyState) != 1 || op_ikey || ctrl_z || ik_or))
    return uIchk();
  return 0;
}

void signals_at_line_end() {
  if (uSig15) bye();
}

int poll_signals() {
  if (uSig15 && uKBwait) bye();
  if (uHang && (uKBwait || (uUNImode() & 3) == 1)) uHANGUP();
  if (abort_key_seen) {
    abort_key_seen = 0;
    act_on_abort_key();
  }
  if (msg_pending) {
    msg_pending = 0;
    if (base_hooks().take_job_messages) base_hooks().take_job_messages();
  }
  if (intr_signal) {
    int kind = intr_signal - 1;
    intr_signal = 0;
    if (ide_command_after_key()) return 0;
    uINTR(kind);
    return 1;
  }
  return 0;
}
