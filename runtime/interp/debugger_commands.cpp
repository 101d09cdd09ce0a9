#include "interp/debugger_commands.h"

#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "interp/break_points.h"
#include "interp/engine.h"
#include "interp/interp_state.h"
#include "interp/line_manager.h"
#include "store/line_table.h"
#include "store/opcodes.h"
#include "store/workspace.h"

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

}  // namespace

int uDEBUG() {
  const int sub = *uPC++;
  switch (sub) {
    case subop::DBG_BREAK: {
      const int32_t node = uLTinteger(uPC);
      uPC += 4;
      set_break(node);
      break;
    }
    case subop::DBG_STEP: step(*uPC++); break;
    default: uRTERR(kErrBadOperand);
  }
  return 0;
}

void install_debugger_escape() { set_escape(op::esc(op::DEBUG), uDEBUG); }
