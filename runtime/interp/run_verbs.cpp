#include "interp/run_verbs.h"

#include <cstdint>

#include "compiler/line_manager.h"
#include "compiler/line_table.h"
#include "compiler/opcodes.h"
#include "foundation/errors.h"
#include "foundation/run_mode.h"
#include "interp/engine.h"
#include "interp/program_verbs.h"
#include "interp/registers.h"
#include "qrt/byte_order.h"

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
  if (curnode <= 0 || !line_enter(curnode)) {
    run_verb_start();
    return 0;
  }
  uUNIsetmode(2);
  return 0;
}
