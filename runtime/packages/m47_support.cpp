#include "packages/m47_support.h"

#include "base/errors.h"
#include "interp/engine.h"
#include "interp/line_manager.h"
#include "interp/trace_hooks.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/opcodes.h"
#include "store/workspace.h"

namespace {

constexpr int kDoWhile = 11, kWhile = 12, kEndDo = 13, kDoUntil = 47, kUntil = 48;
constexpr int kTraceJump = 13;  // the trace hook's code for the jump out of a loop

// 1 from the moment END DO sends control back to its DO line until that
// line's first sub-operation runs.
int done_loop = 0;

// The M47 sub-operation that starts a node's line (its code after LBEG is
// the M47 escape), or -1. The loop searches look only at this statement.
int first_sub_operation(int node) {
  const int offset = uLTgetcode(node);
  if (offset < 0 || offset >= MAX_CODE) return -1;
  const int length = uCSEG[offset] == 0 ? kLongRecord : uCSEG[offset];
  if (length < 4) return -1;
  const unsigned char* p = uCSEG + offset + 1;
  if (p[1] != op::ESCAPE || p[2] != op::esc(op::M47)) return -1;
  return p[3];
}

bool is_do_line(int node) {
  const int sub = first_sub_operation(node);
  return sub == kDoWhile || sub == kDoUntil;
}
bool is_end_do_line(int node) { return first_sub_operation(node) == kEndDo; }

// END DO: back to the DO line of the same depth before it.
void end_do() {
  if (!immediate_flag) {
    int depth = 0, guard = 0;
    for (int node = uLTprev(curnode); node > 0 && guard <= nlines; node = uLTprev(node), ++guard) {
      if (is_end_do_line(node)) {
        ++depth;
      } else if (is_do_line(node)) {
        if (depth == 0) {
          line_enter(node);
          done_loop = 1;
          return;
        }
        --depth;
      }
    }
  }
  uRTERR(kErrLineExpected);
}

// A failed test: on with the line after the END DO of the same depth.
void leave_loop() {
  if (immediate_flag) engine_leave_line();
  int depth = 0, guard = 0;
  for (int node = uLTnext(curnode); node > 0 && guard <= nlines; node = uLTnext(node), ++guard) {
    if (is_do_line(node)) {
      ++depth;
    } else if (is_end_do_line(node)) {
      if (depth == 0) {
        if (uTRdo) uTRACEdo(1, node, kTraceJump);
        done_loop = 0;
        curnode = node;
        uLend();
        return;
      }
      --depth;
    }
  }
  uRTERR(kErrLineExpected);
}

bool condition() { return var_get(uA) != 0; }

}  // namespace

int uM47() {
  const int sub = *uPC++;
  switch (sub) {
    case kDoWhile: done_loop = 0; break;
    case kWhile:
      if (!condition()) leave_loop();
      break;
    case kDoUntil: {
      // Reached from above, the body runs before the first test.
      const bool from_above = done_loop == 0;
      done_loop = 0;
      if (from_above) uLend();
      break;
    }
    case kUntil:
      if (condition()) leave_loop();
      break;
    case kEndDo: end_do(); break;
    default: uRTERR(kErrBadOperand);
  }
  return 0;
}

void install_m47_escape() { set_escape(op::esc(op::M47), uM47); }
