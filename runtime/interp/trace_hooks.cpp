// Trace and break hooks, the watch table, the extension test and the
// source-text marker.
#include "interp/trace_hooks.h"

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/input_def.h"
#include "base/messages.h"
#include "base/program_key.h"
#include "base/program_name.h"
#include "base/run_mode.h"
#include "interp/debugger_reports.h"
#include "interp/debugger_window.h"
#include "interp/shared_libraries.h"
#include "store/line_table.h"
#include "store/program_search.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr int kWatchSlots = 5;
constexpr int kWatchSlotBytes = 12;
unsigned char g_watch[kWatchBytes];
bool g_watch_ready = false;
TraceLister g_lister = nullptr;

void free_watch_slots() {
  std::memset(g_watch, 0, sizeof g_watch);
  for (int s = 0; s < kWatchSlots; ++s) std::memset(g_watch + s * kWatchSlotBytes, 0xFF, 4);
  g_watch_ready = true;
}

bool same_letters(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// Line number text of a node, as the trace shows it.
void line_text(int32_t node, char* out) { uReportLineStrf(node, out); }

// The remote IDE takes the trace and the stops (option -D).
bool ide_traces() { return uRemDbg && base_hooks().ide_code_trace; }
int32_t g_ide_last_node = 0;  // the node last traced to the IDE
bool g_ide_last_skip = false;  // the last trace operation skipped code

// The statement at node for the IDE: its listing when the source may be
// shown, else empty.
std::string ide_statement(int32_t node) {
  if (!g_lister || !uDBallowed()) return "";
  const char* statement = g_lister(node);
  return statement ? statement : "";
}

void ide_trace(int32_t node, bool stepping) {
  if (stepping && node == g_ide_last_node) return;
  g_ide_last_node = node;
  char text[40];
  line_text(node, text);
  base_hooks().ide_code_trace(uLTget_phys_lineno(node), text, ide_statement(node).c_str(), uSLactive() ? 1 : 0);
}

void ide_run_state(int state, int value) {
  if (const auto told = base_hooks().ide_run_state) told(state, value, -1);
}
}  // namespace

void trace_set_lister(TraceLister lister) { g_lister = lister; }

void uTRACE(int op) {
  if (uni_mode & 1) return;  // immediate lines are not traced
  uTRACEdo(op, uLTcur(), 0);
}

int uDBis_brk(int32_t node) {
  if (node <= 0) return 0;
  if (break_point != 0 && uLTlno(node) == break_point) return 1;
  return uLTis_breakpoint(node) ? 1 : 0;
}

void uTRACEdo(int op, int32_t node, int kind) {
  const bool ide = ide_traces();
  if (ide && trace_level > 1) {
    // Skipped code: the IDE is asked whether to show it, once a skip.
    if (kind == kTraceSkip && !g_ide_last_skip && base_hooks().ide_ask_copy_if_branch)
      base_hooks().ide_ask_copy_if_branch();
    g_ide_last_skip = kind != 0;
  }
  if (node <= 0) return;
  // Engine entry: only the highest trace level shows it, as a code dump.
  if (op == 0) {
    if (trace_level > 3) {
      uDBuni_out();
      uCONflush();
    }
    return;
  }

  const bool stepping = do_step != 0 && !uLTisMulti(node);
  if (ide && trace_level > 1) {
    ide_trace(node, stepping);
  } else if (trace_level > 1) {
    char text[40];
    line_text(node, text);
    char shown[48];
    std::snprintf(shown, sizeof shown, "[%s] ", text);
    uCONstr(shown);
    if (trace_level > 2 && g_lister) {
      if (const char* statement = g_lister(node)) {
        uCONstr(statement);
        uCONstr("\n");
      }
    }
    uCONflush();
  }

  if (!(stepping || uDBis_brk(node)) || node == last_lnode || kind == kTraceSkip) {
    last_lnode = node;
    return;
  }

  if (do_step <= 1) uDBwindow_on();
  if (stepping) {
    --do_step;
    uLTset_lineno(node);
    if (ide) {
      ide_run_state(1, uLTget_phys_lineno(node));
    } else if (g_lister) {
      if (const char* statement = g_lister(node)) {
        char line[101];
        std::snprintf(line, sizeof line, "%s", statement);
        uCONstr(line);
        uCONstr("\n");
      }
    }
  } else {
    char message[160];
    std::snprintf(message, sizeof message, "Break Point at %s\n", uReportLineStr(node));
    if (ide && base_hooks().ide_debug_message) {
      base_hooks().ide_debug_message(message);
      ide_run_state(1, uLTget_phys_lineno(node));
    } else {
      uCONstr(message);
    }
  }
  uCONflush();

  if (do_step == 0) {
    last_lnode = node;
    if (kind == 13 || kind == 218 || kind == 219) uLTset(node);
    if ((kind == 13 || kind == 218) && base_hooks().end_statement) base_hooks().end_statement(1);
    uSetstopatCurr();
    // CON gets the program's input state back.
    uBRKstart();
    uBEGIN(kLoopPrompt);
  }
}

int uDBnew_watch(unsigned char* save) {
  if (!g_watch_ready) free_watch_slots();
  if (save) std::memcpy(save, g_watch, kWatchBytes);
  free_watch_slots();
  return kWatchBytes;
}

void uDBset_watch(const unsigned char* table) {
  std::memcpy(g_watch, table, kWatchBytes);
  g_watch_ready = true;
}

const unsigned char* watch_table() {
  if (!g_watch_ready) free_watch_slots();
  return g_watch;
}

int uHASextn(const char* name) {
  const char* extn = program_extension();
  if (!name || !extn || !*extn) return 0;
  const char* last = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == ':') last = p + 1;
  const char* dot = std::strrchr(last, '.');
  if (!dot) return 0;
  // BBEXTN may be given with its dot or without it.
  return same_letters(extn[0] == '.' ? dot : dot + 1, extn) ? 1 : 0;
}

int src_flag_at(const unsigned char* code, int* used) {
  const int kind = code[0];
  if (kind == 'c' || kind == '/' || kind == 5 || kind == 6 || kind == 'd') {
    const int n = code[1];
    *used = 2 + n;
    return n;
  }
  *used = 1;
  return kind;
}

void uTRchain(const char* name) {
  if (trace_level > 0) uTRchain_x(name);
}
void uTRswap(const char* name) {
  if (trace_level > 0) uTRswap_x(name);
}
void uTRreturn(const char* name) {
  if (trace_level > 0) uTRreturn_x(name);
}
