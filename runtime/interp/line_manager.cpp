// Line-to-line movement of the running program.
#include "interp/line_manager.h"

#include "base/base_state.h"
#include "base/errors.h"
#include "base/run_mode.h"
#include "compiler/compiler_state.h"
#include "interp/engine.h"
#include "interp/for_gosub.h"
#include "interp/input_statements.h"
#include "interp/trace_hooks.h"
#include "qrt/byte_order.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/opcodes.h"
#include "store/workspace.h"

namespace {
// The first two code bytes (LBEG and the first instruction) of a node's
// line, and the first instruction's operand byte(s); 0 when absent.
int first_op(int node, int* operand1, int* operand2) {
  int offset = uLTgetcode(node);
  *operand1 = *operand2 = -1;
  if (offset < 0 || offset + 2 >= MAX_CODE) return -1;
  int length = uCSEG[offset] == 0 ? kLongRecord : uCSEG[offset];
  if (length < 2) return -1;
  const uint8_t* p = uCSEG + offset + 1;
  int op = p[1];
  if (length >= 3) *operand1 = p[2];
  if (length >= 4) *operand2 = p[3];
  return op;
}

void continue_after(int node) {
  curnode = node;
  uLend();
}
}  // namespace

void leave_immediate_mode() {
  immediate_flag = 0;
  uUNIsetmode(2);
}

void program_end() {
  curnode = -1;
  engine_program_end();
}

void uLend() {
  if (pb_errchan != -1) uRTERR(kErrBufferedPrintWrite);
  uINPend();
  // An immediate line has no next line: its end returns to the prompt.
  if (immediate_flag) engine_leave_line();
  ikey_or_err = 0;
  int node = curnode < 0 ? -1 : uLTnext(curnode);
  if (node > 0 && line_enter(node)) {
    no_uend_flag = 0;
    return;
  }
  if (no_uend_flag) {
    no_uend_flag = 0;
    return;
  }
  program_end();
}

void end_whole_line() {
  if (immediate_flag) {
    if (immediate_line != 0) {
      skip_line = immediate_line;
      skip_variable = -1;
      skip_block = 0;
    }
    engine_leave_line();
  }
  if (curnode > 0) curnode = uLTfindEndLine(curnode);
  uLend();
}

void uLstart() {
  int node = uLTfirst();
  if (node <= 0 || !line_enter(node)) uRTERR(kErrEmptyProgram);
}

void uLgoto(int node) {
  if (node < 0 || node > nlines) uRTERR(kErrLineExpected);
  if (!line_enter(node)) {
    if (uGOTO_from_save > 0) curnode = uGOTO_from_save;
    uRTERR(kErrLineExpected);
  }
}

void uLgosub(int node) {
  if (node >= 0 && node <= nlines && line_enter(node)) return;
  uDecGosub();
  uRTERR(kErrLineExpected);
}

void uLsetnxtlno(int line_no) {
  int node = uLTfind(line_no);
  if (node <= 0 || !line_enter(node)) uRTERR(kErrLineExpected);
}

BlockSkipStep block_skip_step(int op, int op2, bool else_stops, int32_t& depth) {
  if (op == op::BISTART) {
    ++depth;
  } else if (op == op::B_ENDIF) {
    if (depth == 0) return BlockSkipStep::kStopBehind;
    --depth;
  } else if (op == op::B_ELSE) {
    if (depth == 0 && else_stops) return BlockSkipStep::kRunRest;
    if (op2 == op::BISTART) ++depth;
  }
  return BlockSkipStep::kPass;
}

namespace {
void block_skip(bool else_stops) {
  // An ELSE IF (uPC behind its ELSE) opens a block that the skip from the
  // ELSE to the END IF passes over.
  const int32_t opened = !else_stops && *uPC == op::BISTART ? 1 : 0;
  if (immediate_flag) {
    // In an immediate line the pieces up to the block's ELSE or END IF are
    // passed over (the engine's run of each piece does it).
    if (immediate_line != 0) {
      skip_line = immediate_line;
      skip_variable = -1;
      skip_block = else_stops ? 1 : 2;
      skip_depth = opened;
    }
    engine_leave_line();
  }
  int32_t depth = opened;
  int guard = 0;
  // A traced run under the remote IDE tells it code is skipped, with the
  // first line passed over, so that it can ask whether to show it.
  if (uTRdo && uRemDbg && uLTnext(curnode) > 0) uTRACEdo(1, uLTnext(curnode), kTraceSkip);
  for (int node = uLTnext(curnode); node > 0 && guard <= nlines; node = uLTnext(node), ++guard) {
    int a, b;
    const int op = first_op(node, &a, &b);
    const BlockSkipStep step = block_skip_step(op, a, else_stops, depth);
    if (step == BlockSkipStep::kPass) continue;
    if (step == BlockSkipStep::kStopBehind) {
      continue_after(node);
      return;
    }
    // The statement that shares the ELSE's line is the first of the ELSE
    // part: the line runs on behind the ELSE.
    if (!line_enter(node)) break;
    uPC += 2;  // LBEG, B_ELSE
    registers_reset_statement();
    return;
  }
  program_end();
}
}  // namespace

void uLbnif() { block_skip(true); }
void uLbendif() { block_skip(false); }

void uL_NEXT(int variable) {
  if (immediate_flag) {
    // In an immediate line the pieces up to NEXT of the variable are passed
    // over (the engine's run of each piece does it).
    if (immediate_line != 0) {
      skip_line = immediate_line;
      skip_variable = variable;
      skip_block = 0;
    }
    engine_leave_line();
  }
  int guard = 0;
  for (int node = uLTnext(curnode); node > 0 && guard <= nlines; node = uLTnext(node), ++guard) {
    int a, b;
    int op = first_op(node, &a, &b);
    if ((op == op::NEXT && a == variable) || (op == op::NEXTX && a >= 0 && b >= 0 && (a << 8 | b) == variable)) {
      continue_after(node);
      return;
    }
  }
  program_end();
}

int numbered_node(int node) {
  int line = node;
  for (int guard = 0; line > 0 && uLTisMulti(line) && guard <= nlines; ++guard) line = uLTprev(line);
  return line > 0 ? line : node;
}

void line_number_of(int node, int32_t* line_no, int32_t* label) {
  const int n = node > 0 ? uLTlno(numbered_node(node)) : 0;
  *line_no = n > 0 ? n : 0;
  *label = n < 0 ? -n : 0;
}

int uLTintegerQRB(const uint8_t* p) { return (p[0] << 8) | p[1]; }
int32_t uLTinteger(const uint8_t* p) {
  return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}
