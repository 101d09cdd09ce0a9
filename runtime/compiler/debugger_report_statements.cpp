#include "compiler/debugger_report_statements.h"

#include "compiler/code_buffer.h"
#include "compiler/expression_codegen.h"
#include "compiler/statement_codegen.h"
#include "compiler/statement_dispatcher.h"
#include "compiler/statement_operands.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "store/opcodes.h"

namespace {

constexpr int kSrcDollar = 6;
constexpr int kNoValue = -1;  // $HEX without a base: the byte 255 keeps the last one

int cell(int node, int k) { return uSYNget(node + k); }

// An optional integer operand: its value, or absent_value.
int optional_integer(int absent_value) {
  if (uSYMB != kTokInteger) return absent_value;
  const int value = static_cast<int>(uTOKnval(uTOKcur()) & 0xFFFF);
  nxtsym();
  return value;
}

// $TRACE [level] and $M [port]: 0 when left out.
int recognise_with_byte() {
  const int kind = uSYMB;
  uSOURCE(kSrcDollar);
  nxtsym();
  return uSTMT1(kind, optional_integer(0));
}

// $HEX string [base].
int recognise_hex() {
  uSOURCE(kSrcDollar);
  nxtsym();
  const int text = required_string();
  uIGNORE(kTokComma);
  return uSTMT2(kWDollarHex, text, optional_integer(kNoValue));
}

// $DEBUG [code].
int recognise_debug() {
  uSOURCE(kSrcDollar);
  nxtsym();
  return uSTMT1(kWDollarDebug, statement_goes_on() ? required_expression() : -1);
}

void debug_op(int sub) {
  uGop(op::DEBUG);
  uGEN(sub);
}

template <int Sub>
void gen_single(int) {
  debug_op(Sub);
}

template <int Sub>
void gen_with_byte(int node) {
  debug_op(Sub);
  uGEN(cell(node, 1) & 0xFF);
}

void gen_hex(int node) {
  uGsarg(cell(node, 1), 1, false);
  debug_op(subop::DBG_HEX);
  uGEN(cell(node, 2) & 0xFF);
}

void gen_debug(int node) {
  const int code = cell(node, 1);
  if (absent(code)) uGop(op::L0);
  else uGexp(code);
  debug_op(subop::DBG_ON);
}

}  // namespace

void register_debugger_report_statements() {
  for (int kind : {kWDollarVar, kWDollarFiles, kWDollarG}) register_recogniser(kind, uRsingle);
  register_recogniser(kWDollarHex, recognise_hex);
  register_recogniser(kWDollarTrace, recognise_with_byte);
  register_recogniser(kWDollarM, recognise_with_byte);
  register_recogniser(kWDollarDebug, recognise_debug);

  register_generator(kWDollarVar, gen_single<subop::DBG_VAR>);
  register_generator(kWDollarHex, gen_hex);
  register_generator(kWDollarFiles, gen_single<subop::DBG_FILE>);
  register_generator(kWDollarTrace, gen_with_byte<subop::DBG_TRACE>);
  register_generator(kWDollarP, gen_single<subop::DBG_PD>);
  register_generator(kWDollarDebug, gen_debug);
  register_generator(kWDollarD, gen_single<subop::DBG_DUMP>);
  register_generator(kWDollarC, gen_single<subop::DBG_COMMON>);
  register_generator(kWDollarQuery, gen_single<subop::DBG_HELP>);
  register_generator(kWDollarM, gen_with_byte<subop::DBG_MSG>);
  register_generator(kWDollarQ, gen_single<subop::DBG_QID>);
  register_generator(kWDollarG, gen_single<subop::DBG_STATUS32>);
}
