// The command loop.
#include "foundation/command_loop.h"
#include "foundation/batch_report.h"
#include "foundation/enter_input.h"

#include "compiler/line_translator.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/host_services.h"
#include "foundation/input_def.h"
#include "foundation/job_state.h"
#include "foundation/line_reader.h"
#include "foundation/messages.h"
#include "foundation/run_mode.h"
#include "foundation/signals.h"
#include "foundation/startup.h"
#include "foundation/terminal.h"
#include "packages/remote_ide.h"
#include "qrt/config_access.h"
#include "screen/screen_manager.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

char input_line[kInputLineSize];
int keep_line = 0;
int fkey = 0;
int uAUTOBYE = 0;
int uAUTORET = 0;

namespace {
char g_bbkey[21];  // program key of the current program, empty for none
std::string g_prompt;

bool setting_yes(const char* name) {
  const char* v = uGETenv(name);
  return v && (v[0] == 'Y' || v[0] == 'y');
}

// The host shell escape: the keyboard in its own modes while the command runs.
void shell_escape(const char* command) {
  if (OSCmdIsCommandAllowed(command) != kOSCallsAllowed) {
    uCONstr("BBOSCALLS disallowed this statement\n");
    uCONflush();
    return;
  }
  uCONflush();
  SM_Finish();
  uKBrestore();
  // The child's status is waited for, so SIGCHLD is at default meanwhile.
  struct sigaction dfl {}, old {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGCHLD, &dfl, &old);
  int rc = std::system(command);
  (void)rc;
  sigaction(SIGCHLD, &old, nullptr);
  uKBinit();
  SM_Begin();
}

// The routing of a line, first taker wins.
void route_line() {
  if (uSYScall(input_line)) {
    uRemFennickCmdFinished();
    return;
  }
  // "@" and a file name that opens starts a batch file; otherwise the line
  // is an ordinary line for the translator.
  if (uBATCH(input_line)) return;
  uTokenizeInputLine(0);
  uRemFennickCmdFinished();
}

void one_turn(bool& pending_start) {
  uUNIsetmode(0);
  if (pending_start) {
    pending_start = false;
    if (uNxtarg > 0 && uNxtarg < uArgc) {
      const char* arg = uArgv[uNxtarg];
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
  uTreset();
  if (uAUTOBYE) uEXIT(0);
  if (nbatch > 0 && !keep_line) {
    // Lines of the batch file stand in for typed ones.
    std::memset(input_line, 0, 257);
    uBAget(input_line);
    route_line();
    return;
  }
  if (!uRemFennickSupressNextPrompt()) uDisplayPrompt();
  if (keep_line) keep_line = 0;
  else std::memset(input_line, 0, 257);
  uGETS(input_line, 1);
  route_line();
}
}  // namespace

void run_prog(const char* /*name*/) {
  // Running a named program needs the engine and program loading; until they
  // are part of the run-time the job starts at its prompt.
}

void uUscoreToSpace(char* text) {
  std::size_t n = std::strlen(text);
  if (n == 0) return;
  if (text[0] == '_') text[0] = ' ';
  if (text[n - 1] == '_') text[n - 1] = ' ';
}

const char* GetPrompt() {
  const char* p = uGETenv("BBPROMPTL");
  if (!p) p = uGETenv("BBPROMPT");
  if (!p) return "* ";
  // The change is made in the stored setting, so it lasts.
  if (p[0] == '_' || (p[0] && p[std::strlen(p) - 1] == '_')) {
    std::string name = uGETenv("BBPROMPTL") ? "BBPROMPTL" : "BBPROMPT";
    std::string v = p;
    uUscoreToSpace(v.data());
    std::string entry = name + "=" + v;
    if (uPUTenv(entry.c_str(), 0) == 0) return uGETenv(name.c_str());
    g_prompt = v;
    return g_prompt.c_str();
  }
  return p;
}

void uDisplayPrompt() {
  uCONstr(GetPrompt());
  uCONflush();
}

void uAutoBYEout() { uAUTOBYE = setting_yes("BBBYE") ? 1 : 0; }

int uDBenv() { return setting_yes("BBDEBUG") ? 1 : 0; }

int uKEYcheck() {
  if (g_bbkey[0] == '\0') return 2;
  const char* k = uGETenv("BBKEY");
  return k && std::strncmp(k, g_bbkey, 20) == 0 ? 1 : 0;
}

void uCHANGEkey(const char* text) {
  if (uKEYcheck() == 0) return;
  std::memset(g_bbkey, 0, sizeof g_bbkey);
  std::strncpy(g_bbkey, text, 20);
}

int uDBfail() {
  int key = uKEYcheck();
  bool debugger_on = false;  // the debugger comes with its own module
  if ((uDBenv() && key == 1) || (key == 2 && (uDBenv() || debugger_on))) return 0;
  uCONbuf(7);
  uCONstr("what?");
  uCONbuf('\n');
  uCONflush();
  uBEGIN(0);
}

int uSYScall(char* line) {
  char* p = line;
  while (*p == ' ') ++p;
  if (*p == '!') *p = '^';  // no program cli on the search path yet
  if (*p == '^') {
    shell_escape(p + 1);
    return 1;
  }
  return 0;
}

void loop_act_on(int code) {
  if (code == 20) code = 10;
  // An interrupt names the line it stopped; at the prompt no line runs, so
  // it is a plain return to the prompt.
  if (code == 2) code = 0;
  if (code == 0) {
    uCONbuf('\n');
    uTreset();
  }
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
      uERmes1(14, text);
      uCONstr(text);
      uCONbuf('\n');
      loop_act_on(1);
    }
  }
}
