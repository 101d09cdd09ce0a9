// Run-time errors, the error position and the fatal end.
#include "base/errors.h"

#include "base/base_hooks.h"
#include "base/console.h"
#include "base/job_end.h"
#include "base/job_state.h"
#include "base/messages.h"
#include "base/program_name.h"
#include "base/run_mode.h"
#include "base/terminal.h"
#include "qrt/byte_order.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// Raises run-time errors, keeps the error and stop positions, and ends the process on fatal ones.
// An error is offered in turn to a running handler, EVAL, the package trap and ON ERR before its
// message is shown; each outcome leaves by throwing a LoopJump. The engine is reached through
// optional hooks, which are tested before use. Handler state is shared: ikey_or_err tells whether
// a handler runs, stopat where the program was interrupted, and onret_ln where it goes on. Fatal
// ends bypass the throw and leave through _exit.
const char* fatal_diagnostic = nullptr;

namespace {


// Gives zeros when no hook is installed; node 0 also stands for "no position" in
// error_position_set.
void current_position(int32_t* node, int32_t* line_no, int32_t* label) {
  *node = *line_no = *label = 0;
  if (base_hooks().current_position) base_hooks().current_position(node, line_no, label);
}

void end_statement(int with_cleanup) {
  if (base_hooks().end_statement) base_hooks().end_statement(with_cleanup);
}

void web_send(const char* text) {
  if (base_hooks().web_send) base_hooks().web_send(text);
}

void put_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t w = ::write(fd, s.data() + done, s.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Cuts the result at 1023 bytes, so texts of unknown length are better appended to the string
// directly, as uSPLAT does with the message.
std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

}  // namespace

void set_error_position(int32_t node, int32_t line_no, int32_t label) {
  glob_set(kGlobErrNode, node);
  glob_set(kGlobErrLine, line_no);
  glob_set(kGlobErrLabel, label);
}

void uZeroErrLineCurr() { set_error_position(0, 0, 0); }

bool error_position_set() { return glob_get(kGlobErrNode) != 0; }

void uSetErrLineCurr() {
  int32_t node, line_no, label;
  current_position(&node, &line_no, &label);
  set_error_position(node, line_no, label);
}

void uSetstopatCurr() { current_position(&stopat, &stopatLineNo, &stopatLineLabel); }

// Clears only the flag and leaves the stored line, which is not used for a jump while the flag is
// 0.
void uRM_ONXXX(int32_t line) {
  if (on_ikey && onikey_ln == line) on_ikey = 0;
  if (on_err && onerr_ln == line) on_err = 0;
}

int32_t uEgonerr() { return on_err; }
int32_t uEgonikey() { return on_ikey; }
int32_t uEglasterr() { return last_erno; }
void uEponerr(int32_t v) { on_err = v; }
void uEponikey(int32_t v) { on_ikey = v; }
void uEplasterror(int32_t v) { last_erno = v; }

namespace {
int uEg(int32_t value, unsigned char* buffer) {
  uDGsts(value, buffer, 4);
  return 4;
}
int32_t uEp(const unsigned char* buffer) { return uDGlds(buffer, 4); }
}  // namespace

int uEgerrlno(unsigned char* buffer) { return uEg(onerr_ln, buffer); }
int uEgikeylno(unsigned char* buffer) { return uEg(onikey_ln, buffer); }
int uEglerrlno(unsigned char* buffer) { return uEg(err_ln, buffer); }
void uEperrlno(const unsigned char* buffer) { onerr_ln = uEp(buffer); }
void uEpikeylno(const unsigned char* buffer) { onikey_ln = uEp(buffer); }
void uEplerrlno(const unsigned char* buffer) { err_ln = uEp(buffer); }

void uONERR() {
  onerr_ln = base_hooks().line_operand ? base_hooks().line_operand() : 0;
  on_err = 1;
}

void uONIKEY() {
  onikey_ln = base_hooks().line_operand ? base_hooks().line_operand() : 0;
  on_ikey = 1;
}

void uERRINT() { on_err = 0; }
void uIKEYINT() { on_ikey = 0; }

// The state is cleared before the jump, so the next error counts as a first one and can reach ON
// ERR again.
void uONRET() {
  BaseHooks& h = base_hooks();
  ikey_or_err = 0;
  if (h.goto_line && h.goto_line(onret_ln, 0)) return;
  if (h.end_program) h.end_program();
}

void uSTOP() {
  BaseHooks& h = base_hooks();
  bool in_handler = ikey_or_err != 0;
  // Inside a handler stopat still holds the interrupted line, and that is the line reported, not
  // the one holding the STOP.
  if (!in_handler) uSetstopatCurr();
  if (!(h.own_stop_message && h.own_stop_message())) {
    uCONbuf('\n');
    uCONbuf(7);
    uCONstr("STOP at ");
    uCONstr(uReportLineStr(stopat));
    uCONbuf('\n');
    uCONflush();
  }
  if (in_handler)
    uONRET();
  else
    end_statement(1);
  if (h.debug_window) h.debug_window();
  uBEGIN(kLoopPrompt);
}

// BYE runs as a statement of the engine, whose scopes keep only the job's own
// state: the job ends without unwinding them.
void uBYE() { uEXITnow(0); }

void uBEGIN(LoopCode code) { throw LoopJump{code, 0}; }

void uRTERR(int n) {
  BaseHooks& h = base_hooks();
  if (h.reset_input) h.reset_input();

  char text[kErrTextMax + 1];
  // State 1 means the ON ERR handler is running. Clearing it here keeps a failing handler from
  // being entered again for its own error.
  if (ikey_or_err == 1) {
    // A second error inside the ON ERR handler stops at the first one's line.
    ikey_or_err = 0;
    uSETsys7(kErrInHandler);
    last_erno = kErrInHandler;
    set_error_position(stopat, stopatLineNo, stopatLineLabel);
    uERmes1(kErrInHandler, text);
    uReportErrorToUser(text, 1);
    end_statement(1);
    if (!(h.goto_line && h.goto_line(onret_ln, 0)) && h.goto_line) h.goto_line(-1, 0);
    throw LoopJump{kLoopAfterMessage, kErrInHandler};
  }

  if (h.eval_takes && h.eval_takes(n)) throw LoopJump{kLoopAfterMessage, n};

  // With either of these mode bits set, the error goes back to the prompt before any position is
  // recorded or handler tried.
  if (uni_mode & (1 | 8)) {
    uSETsys7(n);
    uBER(n, text, sizeof text);
    uReportErrorToUser(text, 0);
    web_send(text);
    throw LoopJump{kLoopPrompt, n};
  }

  uSETsys7(n);
  int32_t node, line_no, label;
  // The recorded error position comes from the DEF FN hook if it has one, else from the stop
  // position in state 2, else from the current line.
  if (h.def_fn_position && h.def_fn_position(&node, &line_no, &label)) {
    set_error_position(node, line_no, label);
  } else if (ikey_or_err == 2) {
    set_error_position(stopat, stopatLineNo, stopatLineLabel);
  } else {
    uSetErrLineCurr();
  }
  // Fetched again because the DEF FN hook may have filled these variables with another position;
  // err_ln, stopat and onret_ln need the current line.
  current_position(&node, &line_no, &label);
  last_erno = n;
  err_ln = node;

  if (pkg_trap && h.goto_line) {
    // The trap works once: it is disarmed before the jump, so an error in its own code takes the
    // normal path.
    pkg_trap = 0;
    end_statement(1);
    h.goto_line(pkg_trap_ln, 0);
    throw LoopJump{kLoopResumeHandler, n};
  }

  if (on_err && !err_or && h.goto_line) {
    // In state 2 stopat already holds the position of the first interruption and must not be
    // overwritten.
    if (ikey_or_err != 2) {
      stopat = node;
      stopatLineNo = line_no;
      stopatLineLabel = label;
    }
    end_statement(0);
    onret_ln = node;
    // State 1 is set only after the jump to the handler succeeds. When the handler's line cannot
    // be reached, the error falls through to the message below.
    if (h.goto_line(onerr_ln, 1)) {
      ikey_or_err = 1;
      throw LoopJump{kLoopResumeHandler, n};
    }
  }

  uERmes1(n, text);
  uReportErrorToUser(text, 1);
  web_send(text);
  end_statement(1);
  throw LoopJump{kLoopAfterMessage, n};
}

void uFATAL(int n) {
  uKBrestore();
  uCONflush();
  // The terminal gets its finish sequence before the report, which it then
  // shows in its own modes.
  if (base_hooks().screen_release) base_hooks().screen_release();
  uSPLAT(n);
}

void uSPLAT(int n) {
  // Saved before the web and file calls below, which may change errno, since both reports print
  // it.
  int host_error = errno;
  pid_t pid = ::getpid();
  BaseHooks& h = base_hooks();
  if (uCFWeb) {
    web_send(format("Fatal Termination Condition.  See ABORT.%d", static_cast<int>(pid)).c_str());
    if (h.end_web_mode) h.end_web_mode();
  }

  std::string report_name = format("ABORT.%d", static_cast<int>(pid));
  int fd = ::open(report_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);

  char text[kErrTextMax + 1];
  uHVerr(n, text, sizeof text, 1);
  // Empty until NEW has named the workspace.
  const char* prog = uUprognam();
  if (!prog) prog = "";
  std::string sys4;
  if (n == kErrTerminalPortRange)
    sys4 = format("Illegal SYS(4) value of %d.", static_cast<int>(glob_get(kGlobPort)));

  std::string out = "\a\a\n\n";
  out += format("Fatal Termination Condition in program %s.\n", prog);
  out += format("\t Q/RT  Error Code     = %d\n", n);
  out += format("\t UNIX Error Code     = %d\n\r", host_error);
  out += sys4;
  out += text;
  out += "\n\n";
  if (fatal_diagnostic) {
    out += fatal_diagnostic;
    out += "\n\n";
  }
  // Written directly to the descriptor, as _exit would not flush stdio buffers. This output
  // appears even when the report file could not be opened.
  put_all(STDOUT_FILENO, out);

  if (fd >= 0) {
    std::string rep = format("Fatal termination in prog %s\n", prog);
    rep += format(" Q/RT Code = %d\n", n);
    rep += format(" O/S Code =%d\n", host_error);
    rep += sys4;
    rep += " ";
    rep += text;
    rep += " ";
    if (fatal_diagnostic) {
      rep += fatal_diagnostic;
      rep += "\n\n";
    }
    put_all(fd, rep);
    ::close(fd);
  }

  fatal_diagnostic = nullptr;
  // Has to be called explicitly, because _exit runs neither destructors nor atexit handlers.
  if (h.release_semaphores) h.release_semaphores();
  ::_exit(1);
}
