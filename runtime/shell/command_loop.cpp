// The command loop.
#include "shell/command_loop.h"
#include "shell/hot_keys.h"

#include "base/base_state.h"
#include "base/batch_report.h"
#include "base/command_runner.h"
#include "base/config.h"
#include "base/console.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "base/host_services.h"
#include "base/input_def.h"
#include "base/job_state.h"
#include "base/messages.h"
#include "base/run_mode.h"
#include "base/signals.h"
#include "base/syntax_error.h"
#include "base/terminal.h"
#include "compiler/compiler_state.h"
#include "compiler/line_translator.h"
#include "interp/debugger_keys.h"
#include "interp/engine.h"
#include "interp/print_statement.h"
#include "interp/registers.h"
#include "interp/shared_libraries.h"
#include "packages/remote_ide.h"
#include "packages/web/web_backend.h"
#include "qrt/config_access.h"
#include "screen/control_codes.h"
#include "screen/keystroke_file.h"
#include "screen/line_reader.h"
#include "screen/screen_manager.h"
#include "screen/screen_state.h"
#include "screen/window_routines.h"
#include "shell/dot_editor.h"
#include "shell/enter_input.h"
#include "shell/startup.h"
#include "store/line_table.h"
#include "store/opcodes.h"
#include "store/program_levels.h"
#include "store/workspace.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

namespace {
std::string g_prompt;
// The M47 dialect's command line to offer again at the next prompt.
std::string g_m47_offer;

// The host shell escape: the keyboard in its found modes while the command
// runs, raw mode again afterwards.
void shell_escape(const char* command) {
  uKBrestore();
  if (systemX(command) == kErrRefusedByOSCalls) {
    uCONstr("BBOSCALLS disallowed this statement\n");
    uCONflush();
  }
  uKBinit();
}

// The program "cli" on the program directories (BBPROGS, else the current
// directory), with or without the default extension.
bool find_cli() {
  const char* progs = uGETenv("BBPROGS");
  if (!progs || !*progs) progs = ".";
  const char* ext = uGETenv("BBEXTN");
  for (const char* p = progs;;) {
    const char* colon = std::strchr(p, ':');
    int len = colon ? static_cast<int>(colon - p) : static_cast<int>(std::strlen(p));
    const char* dir = len ? p : ".";
    if (!len) len = 1;
    char path[4096];
    std::snprintf(path, sizeof path, "%.*s/cli", len, dir);
    if (access(path, R_OK) == 0) return true;
    if (ext) {
      std::snprintf(path, sizeof path, "%.*s/cli%s", len, dir, ext);
      if (access(path, R_OK) == 0) return true;
    }
    if (!colon) return false;
    p = colon + 1;
  }
}

// The COMMON area receives "CLI.CM", a NUL and text (NUL-ended, cut to fit);
// the line becomes the quoted program name cli, which the translator compiles as SWAP to it.
void hand_to_cli(char* line, const std::string& text) {
  if (uCOM_BUF && uCOMSIZE > 0) {
    std::memset(uCOM_BUF, 0, static_cast<size_t>(uCOMSIZE));
    std::string block("CLI.CM", 7);  // with its NUL
    block.append(text);
    // Cut to fit, keeping the last byte of COMMON for the ending NUL.
    size_t room = static_cast<size_t>(uCOMSIZE) - 1;
    size_t n = block.size() < room ? block.size() : room;
    std::memcpy(uCOM_BUF, block.data(), n);
  }
  std::strcpy(line, "\"cli");
}

// The command tail of the web job's first request primes COMMON (NUL-ended,
// cut to fit).
void prime_web_common() {
  if (!uCOM_BUF || uCOMSIZE <= 0) return;
  std::memset(uCOM_BUF, 0, static_cast<size_t>(uCOMSIZE));
  const char* tail = uCFWebCommonBlk();
  const size_t room = static_cast<size_t>(uCOMSIZE) - 1;
  const size_t n = std::strlen(tail) < room ? std::strlen(tail) : room;
  std::memcpy(uCOM_BUF, tail, n);
}

// The routing of a line, first taker wins.
void route_line() {
  if (uSYScall(input_line)) {
    uRemFennickCmdFinished();
    return;
  }
  if (input_line[0] == '\0') uSEResetDotNew();
  if (is_M47 && input_line[0] != '.') {
    // The dialect offers every command line again at the next prompt, not
    // to an INPUT of the program the line runs.
    uSET_edit_buf(input_line);
    g_m47_offer = input_line;
  }
  if (uDOTeditor(input_line)) {
    uRemFennickCmdFinished();
    return;
  }
  // "@" and a file name that opens starts a batch file; otherwise the line
  // is an ordinary line for the translator.
  if (uBATCH(input_line)) return;
  // A line ended by a function key is the debugger's, not the translator's.
  if (fkey != 0 && uDBon) {
    uDBGdo(input_line, fkey);
  } else {
    uTokenizeInputLine(0);
  }
  uRemFennickCmdFinished();
}

// A line of code run as an immediate line: the escape and the line end
// (byte 0 takes the length).
void run_escape_line(int escape) {
  static uint8_t line[4];
  line[1] = op::ESCAPE;
  line[2] = op::esc(escape);
  line[3] = op::LEND;
  engine_run(line, 3);
}

// BBRETURN: a program swapped to that has stopped goes back to its caller
// on its own: its level ends as END ends it, and the caller
// goes on behind its SWAP. The level of a shared-library routine returns
// only through the library.
bool swap_level_returns() { return uAUTORET && uSWPlev() > 0 && swaplev >= 1 && !uIsSwapAProc(swaplev - 1); }

// BBBYE ends the job at its prompt, except while a keystroke file plays:
// its keys are typed at the prompt first.
bool bye_at_prompt() { return uAUTOBYE && uKbd_file_status() != kKbdPlaying; }

void one_turn(bool& pending_start) {
  uUNIsetmode(0);
  if (pending_start) {
    pending_start = false;
    if (uNxtarg > 0 && uNxtarg < job_argc) {
      const char* arg = job_argv[uNxtarg];
      if (arg[0] == '@') {
        std::snprintf(input_line, 257, "%s", arg);
        if (uBATCH(input_line)) {
          uBRon("qrtrep");
          return;
        }
        route_line();
        return;
      }
      run_prog(arg);
      return;
    }
  }
  uCLRsys26();
  uCLRnoikey();
  if (swap_level_returns()) {
    run_escape_line(op::END);
    return;
  }
  uTreset();
  fkey = 0;
  if (bye_at_prompt()) uEXIT(0);
  if (nbatch > 0) {
    // Lines of the batch file stand in for typed ones. The line a syntax
    // error kept is the batch line itself: the file goes on.
    keep_line = 0;
    std::memset(input_line, 0, 257);
    uBAget(input_line);
    route_line();
    return;
  }
  // A web job runs the one line its first request made, and ends when it
  // would read another.
  if (uCFWeb) {
    if (!uCFWebInputLineWaiting()) uEXIT(0);
    uCFWebSpecialKeys();
    prime_web_common();
    std::snprintf(input_line, 257, "%s", uCFWebGetInputLine());
    if (input_line[0] == '\0') uEXIT(0);
    route_line();
    return;
  }
  // While the debugger is on, its function-key row shows the prompt below
  // it (uGETS).
  if (!uRemFennickSupressNextPrompt() && !uDBon) uDisplayPrompt();
  // The line editor keeps the line that a syntax error or a listing left in
  // it, for a keyboard that is a terminal (redirected input cannot edit it
  // and would run on behind it); otherwise it starts empty (in the M47 mode
  // with the last line typed).
  const bool keep = keep_line && !in_redirected;
  keep_line = 0;
  if (!keep) {
    std::memset(input_line, 0, 257);
    if (!is_M47) u27kill();
    else if (!g_m47_offer.empty() && !u27pending()) u27setup(g_m47_offer.c_str(), 0);
  }
  g_m47_offer.clear();
  if (uRemDbg) uRemFennickGETS(input_line, 1);
  else uGETS(input_line, 1);
  route_line();
}
}  // namespace

void uTokenizeInputLine(int mode) {
  const LineTranslation t = translate_line(input_line, mode, 0, engine_run);
  enter_typed_include();
  if (t.syntax_error == 0) return;
  if (t.reported) {
    // The typed line comes back at the next prompt for correction.
    if (t.offer_again) keep_line = 1;
    uBEGIN(kLoopPrompt);
  }
  uSYNerr(t.syntax_error);
}

void run_prog(const char* name) {
  // RUN of a named program as an immediate line: the name is the literal in
  // strA.
  uSLIT(reinterpret_cast<const uint8_t*>(name), static_cast<uint32_t>(std::strlen(name)));
  run_escape_line(op::RUNF);
}

void uUscoreToSpace(char* text) {
  std::size_t n = std::strlen(text);
  if (n == 0) return;
  if (text[0] == '_') text[0] = ' ';
  if (text[n - 1] == '_') text[n - 1] = ' ';
}

namespace {

// The value of a prompt setting, or fallback when it is unset. A first and
// a last "_" become blanks in the stored setting itself, so the change
// lasts; a setting of the process environment is not changed, a changed
// copy is shown.
const char* prompt_setting(const char* name, const char* fallback) {
  const char* p = uGETenv(name);
  if (!p) return fallback;
  if (char* stored = config_table_value(name); stored == p) {
    uUscoreToSpace(stored);
    return stored;
  }
  g_prompt = p;
  uUscoreToSpace(g_prompt.data());
  return g_prompt.c_str();
}

}  // namespace

const char* GetPrompt() {
  if (CtrlANext) return prompt_setting("BBPROMPTM", "Modify> ");
  if (uSEDotNew()) return prompt_setting("BBPROMPTN", "    > ");
  if (uBBNEWLIST) return prompt_setting("BBPROMPTP", "% ");
  return prompt_setting(uGETenv("BBPROMPTL") ? "BBPROMPTL" : "BBPROMPT", "* ");
}

void uDisplayPrompt() {
  // A home that a printed BS left pending is made before the prompt.
  uSCRstate();
  // Above level 0 the prompt begins with the level number.
  if (const int level = uSWPlev(); level > 0) uCONstr(std::to_string(level).c_str());
  // A NUL stopped the last output where it stood, before anything ended its
  // line: the prompt starts a line of its own.
  if (uNULLch()) uCONbuf('\n');
  uCONstr(GetPrompt());
  uCONflush();
}

void uAutoBYEout() { set_auto_bye(setting_yes("BBBYE") ? 1 : 0); }

void set_auto_bye(int on) {
  uAUTOBYE = on;
  // A keystroke file that ends then types a line end, so that the line it
  // left is taken and the job reaches its prompt.
  set_play_end_key(on ? '\n' : -1);
}

int uSYScall(char* line) {
  char* p = line;
  while (*p == ' ') ++p;
  if (*p == '!') {
    if (find_cli()) {
      hand_to_cli(line, p + 1);
      return 0;
    }
    *p = '^';
  } else if (*p == '?' && !(uUNImode() & 2)) {
    // Help is the program cli. Without it the line fails as the swap to it
    // does: the lookup's error, reported as an immediate line's.
    hand_to_cli(line, std::string("help ") + (p + 1));
    if (!find_cli()) {
      uUNIsetmode(1);
      uRTERR(kErrFileNotFound);
    }
    return 0;
  }
  if (*p == '^') {
    shell_escape(p + 1);
    return 1;
  }
  return 0;
}

void loop_act_on(LoopCode code) {
  if (code == kLoopResumeTargetAlias) code = kLoopResumeTarget;
  // A program stopped by an error or the interrupt key gives the prompt back
  // in the base display, whatever window it wrote to last.
  if (code == kLoopPrompt || code == kLoopAfterMessage || code == kLoopInterrupt) uWprompt_window();
  // An interrupt names the program line it stopped; at the prompt no line
  // runs, so it is a plain return to the prompt.
  if (code == kLoopInterrupt) {
    if (curnode > 0 && !immediate_flag) {
      uCONstr("\nIKEY at ");
      uCONstr(uReportLineStr(curnode));
      uCONbuf('\n');
    }
    code = kLoopPrompt;
  }
  if (code == kLoopPrompt) {
    uCONbuf('\n');
    // A program that BBRETURN takes back to its caller keeps the input
    // state for the caller.
    if (!swap_level_returns()) uTreset();
  }
  // Back at the prompt no hot key's program waits for its return.
  if (code != kLoopResumeHandler && code != kLoopResumeTarget) uQRBhot_clear();
  // A command line of the IDE that ended this way has run all the same.
  uRemFennickCmdFinished();
  uCONflush();
}

void QRB_MainLoop(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  bool pending_start = true;
  bool entered = false;
  for (;;) {
    try {
      if (!entered) {
        entered = true;
        main_part2();
      }
      for (;;) one_turn(pending_start);
    } catch (const LoopJump& j) {
      loop_act_on(j.code);
    } catch (const std::bad_alloc&) {
      // Host memory ran out under a line: reported as no room, the job goes on.
      char text[512];
      uERmes1(kErrMemoryFault, text);
      uCONstr(text);
      uCONbuf('\n');
      loop_act_on(kLoopAfterMessage);
    }
  }
}
