#include "interp/run_verbs.h"

#include <cstdint>

#include "compiler/code_store.h"
#include "compiler/line_manager.h"
#include "compiler/line_table.h"
#include "compiler/opcodes.h"
#include "foundation/errors.h"
#include "foundation/run_mode.h"
#include "foundation/workspace.h"
#include "interp/engine.h"
#include "interp/program_verbs.h"
#include "interp/registers.h"
#include "qrt/byte_order.h"

namespace {

constexpr int kEscStop = 60;

// Where the last STOP stopped: its line node, the offset of that line's
// code, and the program counter behind the STOP within that code.
struct StopPoint {
  int node = 0;
  int code = -1;
  long behind = 0;
} g_stop;

EscRoutine g_engine_stop = nullptr;

int stop_recorded() {
  g_stop = StopPoint{};
  if (curnode > 0 && uInBBCODE(uPC)) {
    const int offset = uLTgetcode(curnode);
    if (offset >= 0) g_stop = StopPoint{curnode, offset, static_cast<long>(uPC - (uCSEG + offset))};
  }
  return g_engine_stop();
}

}  // namespace

void run_verbs_init() {
  if (g_engine_stop != nullptr) return;
  // The engine's own STOP runs after the point is recorded (the table is
  // filled by the first uESCset).
  g_engine_stop = uESCOP[kEscStop];
  uESCset(kEscStop, stop_recorded);
}

void run_verb_start() {
  engine_program_reset();
  uLstart();
}

int run_line_verb() {
  const int w = line_operand_width(op::RUNL, uPC, program_verb_record());
  int node;
  if (w == 2) {
    node = uLTfind(static_cast<int>(be_get(uPC, 2)));
  } else {
    const auto v = static_cast<int32_t>(static_cast<uint32_t>(be_get(uPC, 4)));
    node = v < 0 ? uLTfind(-v) : v;
  }
  uPC += w;
  if (node <= 0 || !line_enter(node)) uRTERR(kErrNoLine);
  uUNIsetmode(2);
  return 0;
}

int con_verb() {
  const int node = curnode;
  if (node <= 0 || !line_enter(node)) {
    run_verb_start();
    return 0;
  }
  // Behind the STOP when the program stopped there and its line is still
  // the same code; else at the start of the current line.
  const int offset = uLTgetcode(node);
  if (g_stop.node == node && g_stop.code == offset) {
    const unsigned char* record = uCSEG + offset;
    const long length = record[0] != 0 ? record[0] : 511;
    if (g_stop.behind > 0 && g_stop.behind <= length) uPC = uCSEG + offset + g_stop.behind;
  }
  g_stop = StopPoint{};
  uUNIsetmode(2);
  return 0;
}
