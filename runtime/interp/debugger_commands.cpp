#include "interp/debugger_commands.h"

#include <cstdio>

#include "base/base_state.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/program_name.h"
#include "interp/break_points.h"
#include "interp/debugger_output.h"
#include "interp/debugger_reports.h"
#include "interp/engine.h"
#include "interp/interp_state.h"
#include "interp/line_manager.h"
#include "store/line_table.h"
#include "store/opcodes.h"
#include "store/workspace.h"
#include "qrt/config_access.h"

namespace {

// $BREAK: the operand node's line number becomes the break point; 0 clears
// it. Physical line numbers have no single break point.
void set_break(int32_t node) {
  if (setting_yes("BBNEWLIST")) {
    uCONstr("$B not supported in physical line mode.\n");
    uCONstr("Use $DEBUG to set a break point.\n");
  } else if (node == 0) {
    break_point = 0;
  } else {
    break_point = node > 0 && node <= nlines ? uLTlno(node) : 0;
    if (break_point == 0) uCONstr("No line number found.\n");
  }
  uTRset();
}

// $N: the stopped program goes on for count statements, as CON does.
void step(int count) {
  if (curnode <= 0) {
    uCONstr("Must set break point and RUN first.\n");
    return;
  }
  // The trace hook counts the steps down; the line the program stopped at
  // is the last one it saw, so the count starts with the statement after.
  do_step = static_cast<uint16_t>(count);
  uTRdo = 1;
  poll_request = 1;
  uESC(op::esc(op::CON));
}

// $W: the stopped program's line and name, or immediate mode.
void where() {
  if (curnode <= 0) {
    uCONstr("\nImmediate Mode.\n");
    return;
  }
  const char* name = uUprognam();
  char text[160];
  std::snprintf(text, sizeof text, "\nAt line %s in Program %s\n", uReportLineStr(curnode), name ? name : "");
  uCONstr(text);
}

// $I and $E: a suppressed trap is not taken until the next toggle.
void toggle(int32_t& flag, const char* trap) {
  flag = !flag;
  char text[64];
  std::snprintf(text, sizeof text, "\n%s now %s.\n", trap, flag ? "suppressed" : "active");
  uCONstr(text);
}

// $L: new-list mode goes into the settings table, whose initialisers
// pass it on to the lister.
void toggle_new_list() { uPUTenv(setting_yes("BBNEWLIST") ? "BBNEWLIST=N" : "BBNEWLIST=Y", 0); }

}  // namespace

int uDEBUG() {
  const int sub = *uPC++;
  debugger_output_reset();
  switch (sub) {
    case subop::DBG_BREAK: {
      const int32_t node = uLTinteger(uPC);
      uPC += 4;
      set_break(node);
      break;
    }
    case subop::DBG_STEP: step(*uPC++); break;
    case subop::DBG_WHERE: where(); break;
    case subop::DBG_IKEY: toggle(ik_or, "ON IKEY"); break;
    case subop::DBG_ERR: toggle(err_or, "ON ERR"); break;
    case subop::DBG_NEWLIST: toggle_new_list(); break;
    default:
      if (!debugger_report(sub)) uRTERR(kErrBadOperand);
  }
  return 0;
}

void install_debugger_escape() { set_escape(op::esc(op::DEBUG), uDEBUG); }
