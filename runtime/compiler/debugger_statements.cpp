#include "compiler/debugger_statements.h"

#include "base/console.h"
#include "base/program_key.h"
#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "compiler/statement_codegen.h"
#include "compiler/statement_dispatcher.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "store/opcodes.h"

namespace {

constexpr int kMaxSteps = 255;  // the count travels in one byte

int cell(int node, int k) { return uSYNget(node + k); }

// $BREAK line: an integer line number or a label; anything else is syntax
// error 13.
int recognise_break() {
  uSOURCE(6);
  nxtsym();
  if (uSYMB != kTokInteger && uSYMB != kTokLabel) uSYNerr(kErrLineExpected);
  const int node = uSTMT1(kWDollarBreak, uTOKcur());
  nxtsym();
  return node;
}

// $N [count]: 1 step when the count is left out. A program whose key the
// job's key does not match cannot be stepped.
int recognise_step() {
  const int marker = uSOURCE(6);
  nxtsym();
  int count = 1;
  if (uSYMB == kTokInteger) {
    count = static_cast<int>(uTOKnval(uTOKcur()));
    nxtsym();
  }
  if (uKEYcheck() == 0) {
    uCONstr("Save file is protected. $N not permitted.\r\n");
    return marker;
  }
  return uSTMT1(kWDollarN, count > kMaxSteps ? kMaxSteps : count);
}

void gen_break(int node) {
  const int token = cell(node, 1);
  uGop(op::DEBUG);
  uGEN(subop::DBG_BREAK);
  if (uTOKtype(token) == kTokInteger && uTOKlno(token) == 0) {
    uGlinenoQRT(0);
    return;
  }
  const ForceNodes nodes;
  uGlist_lineno(uTOKlno(token), 0);
}

void gen_step(int node) {
  uGop(op::DEBUG);
  uGEN(subop::DBG_STEP);
  uGEN(cell(node, 1));
}

// The commands without operands: the sub-operation alone.
template <int Sub>
void gen_single(int) {
  uGop(op::DEBUG);
  uGEN(Sub);
}

}  // namespace

void register_debugger_statements() {
  register_recogniser(kWDollarBreak, recognise_break);
  register_recogniser(kWDollarN, recognise_step);
  register_generator(kWDollarBreak, gen_break);
  register_generator(kWDollarN, gen_step);
  register_generator(kWDollarW, gen_single<subop::DBG_WHERE>);
  register_generator(kWDollarI, gen_single<subop::DBG_IKEY>);
  register_generator(kWDollarE, gen_single<subop::DBG_ERR>);
  register_recogniser(kWDollarL, uRsingle);
  register_generator(kWDollarL, gen_single<subop::DBG_NEWLIST>);
}
