/*
 * Turns the debugger's report commands into statement nodes and those into DEBUG instructions. A
 * recogniser starts with the command word as current token, steps over it and stores operand
 * values, token indexes or expression nodes in the node's cells. The generator registered for the
 * same kind reads those cells back by position, so the two must agree on the layout. Strings and
 * expressions are generated before the DEBUG instruction; byte and line operands follow its
 * sub-operation.
 */
#include "compiler/debugger_report_statements.h"

#include "compiler/code_buffer.h"
#include "compiler/compiler_state.h"
#include "compiler/expression_codegen.h"
#include "compiler/statement_codegen.h"
#include "compiler/statement_dispatcher.h"
#include "compiler/statement_operands.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "store/line_table.h"
#include "store/opcodes.h"

namespace {

constexpr int kSrcDollar = 6;
constexpr int kNoValue = -1;  // $HEX without a base: the byte 255 keeps the last one

// Cells are 16 bits wide and read back signed, so an operand stored as -1 is still negative here
// and absent() can tell it from a token or node index.
int cell(int node, int k) { return uSYNget(node + k); }

// An optional integer operand: its value, or absent_value.
int optional_integer(int absent_value) {
  if (uSYMB != kTokInteger) return absent_value;
  // Cut to the 16 bits a cell holds; the generators later send only the low byte, so a level of
  // 300 goes out as 44.
  const int value = static_cast<int>(uTOKnval(uTOKcur()) & 0xFFFF);
  nxtsym();
  return value;
}

// $TRACE [level] and $M [port]: 0 when left out.
int recognise_with_byte() {
  // Taken before nxtsym, which overwrites uSYMB; the kind selects the generator, as $TRACE and $M
  // share this recogniser.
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

// $UNI [first [, last]]: no source marker, since the lister writes it back
// from its operands.
int recognise_uni() {
  nxtsym();
  // Token indexes, not line numbers: gen_uni resolves them through uTOKlno, so the line's tokens
  // must still be in place when code is generated.
  int first = -1, last = -1;
  if (uSYMB == kTokInteger) {
    first = uTOKcur();
    nxtsym();
    if (uIGNORE(kTokComma) && uSYMB == kTokInteger) {
      last = uTOKcur();
      nxtsym();
    }
  }
  return uSTMT2(kWDollarUni, first, last);
}

void debug_op(int sub) {
  uGop(op::DEBUG);
  uGEN(sub);
}

// The sub-operation is a template argument, so that each command gets a plain function that fits
// the generator table.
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
  // A base left out is -1 in the cell and becomes the byte 255 here; base 16 goes out as 16.
  uGEN(cell(node, 2) & 0xFF);
}

// Line nodes forced: the first (0 for none), the last (the first again,
// or the to-the-end value when neither is given).
void gen_uni(int node) {
  const int first = cell(node, 1), last = cell(node, 2);
  const ForceNodes nodes;
  debug_op(subop::DBG_UNI);
  if (absent(first)) uGlinenoQRT(0);
  else uGlno(uTOKlno(first));
  if (!absent(last)) uGlno(uTOKlno(last));
  else if (!absent(first)) uGlno(uTOKlno(first));
  else uGlinenoQRT(kNoLineLow);
}

void gen_debug(int node) {
  const int code = cell(node, 1);
  // With no code given the constant 0 is loaded, so that DBG_ON has a value before it in either
  // case.
  if (absent(code)) uGop(op::L0);
  else uGexp(code);
  debug_op(subop::DBG_ON);
}

}  // namespace

void register_debugger_report_statements() {
  for (int kind : {kWDollarVar, kWDollarFiles, kWDollarStacks, kWDollarG}) register_recogniser(kind, uRsingle);
  register_recogniser(kWDollarUni, recognise_uni);
  register_recogniser(kWDollarHex, recognise_hex);
  register_recogniser(kWDollarTrace, recognise_with_byte);
  register_recogniser(kWDollarM, recognise_with_byte);
  register_recogniser(kWDollarDebug, recognise_debug);

  register_generator(kWDollarVar, gen_single<subop::DBG_VAR>);
  register_generator(kWDollarHex, gen_hex);
  register_generator(kWDollarUni, gen_uni);
  register_generator(kWDollarFiles, gen_single<subop::DBG_FILE>);
  register_generator(kWDollarStacks, gen_single<subop::DBG_STACK>);
  register_generator(kWSize, gen_single<subop::DBG_SIZE>);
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
