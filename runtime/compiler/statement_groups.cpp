/*
 * Parses the STMA, STMB, STMC and STME statements, whose integer selector decides which operands
 * follow, and generates their code. The recognisers look the selector up in pattern tables and
 * store the operands in a node of fixed size. The generators read the selector again from its
 * token and load each operand into the argument its operation expects, then emit the group's
 * opcode with the selector and store the results. Patterns and generator cases therefore have to
 * agree on which cell holds what. STMA 21 alone is split over two nodes, with its operands held in
 * file variables between them.
 */
#include "compiler/statement_groups.h"

#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/syntax_error.h"
#include "compiler/call_statements.h"
#include "compiler/code_buffer.h"
#include "compiler/expression_codegen.h"
#include "compiler/expression_parser.h"
#include "compiler/statement_codegen.h"
#include "compiler/statement_dispatcher.h"
#include "compiler/statement_operands.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "compiler/translator_state.h"
#include "store/opcodes.h"

namespace {

// The second node of STMA 21: its result variables.
constexpr int kStma21Results = 586;
// STMA 9 with its Calbrix operand is the built-in routine STMA9.
constexpr int kStma9Routine = 28;
// CALL sub-operation of a numeric value argument.
constexpr int kCallValue = 5;

// Operand letters of a selector's pattern: e an expression, v a numeric
// variable, s a string variable, t a string operand.
struct Pattern {
  std::initializer_list<int> selectors;
  const char* operands;
};

// Operand letters fill the node from cell 2, after the selector token in cell 1. STMA 11 with
// "evvv" thus has its expression in cell 2 and its variables in cells 3 to 5.
const Pattern kStmaPatterns[] = {
    {{1, 3, 5, 17}, "ev"}, {{2, 4}, "ee"},   {{6, 7, 8, 16, 19, 20}, "e"}, {{9}, "es"},
    {{10}, "et"},          {{11}, "evvv"},   {{12}, "veee"},               {{13}, "st"},
    {{14}, "se"},          {{15}, "ttv"},
};
// Selector 20 takes no operands: its empty pattern is a valid entry, unlike a selector that is not
// listed.
const Pattern kStmbPatterns[] = {{{12}, "e"}, {{13}, "eeet"}, {{14}, "eee"}, {{20}, ""}};
// STMC and STME: after the result variable.
const Pattern kStmcPatterns[] = {
    {{0, 20}, "te"},          {{1, 6, 7, 8, 9, 22, 35}, "t"}, {{2, 3}, "ee"},
    {{4, 52}, "te"},          {{17}, "t"},                    {{21, 25, 33, 46, 47, 51}, "tt"},
    {{36}, "e"},              {{39, 40, 41, 42, 44}, "tee"},  {{45}, "tet"},
};
// A pattern changed here moves the cells that gen_stme reads for the same selector, so both must
// be changed together.
const Pattern kStmePatterns[] = {
    {{0}, "evtt"},   {{1, 3, 17, 18}, "t"}, {{2}, "v"},     {{4, 6, 7, 9, 11, 16, 19, 20, 21}, "tt"},
    {{5, 10, 23, 25, 27}, "te"}, {{8}, "tet"}, {{22}, "ttt"}, {{24}, "eee"}, {{26}, "ee"},
};

bool listed(std::initializer_list<int> list, int64_t n) {
  for (int v : list)
    if (v == n) return true;
  return false;
}

// Selectors the groups reserve without an operation.
bool stmc_not_available(int64_t n) {
  // These selectors are kept apart only so that they raise kErrNotAvailable, while other unlisted
  // numbers raise kErrSyntax.
  return n == 5 || (n >= 10 && n <= 16) || n == 18 || n == 19 || n == 23 || n == 24 ||
         (n >= 26 && n <= 32) || n == 34 || n == 37 || n == 38 || n == 43 || n == 48 || n == 49 ||
         n == 50 || n == 53;
}

template <size_t N>
const char* pattern_of(const Pattern (&table)[N], int64_t n) {
  // The first row that lists the selector wins. Callers must test for a null pointer and not for
  // an empty string, since an empty pattern is a match.
  for (const Pattern& p : table)
    if (listed(p.selectors, n)) return p.operands;
  return nullptr;
}

int operand(char letter) {
  switch (letter) {
    case 'e': return required_expression();
    case 'v': return required_numeric_variable();
    case 's': return required_string_variable();
    default: return required_string();
  }
}

// Reads the selector after the group's word: an integer literal (syntax
// error 29 otherwise); returns its token, its value in *value.
int selector(int64_t* value) {
  nxtsym();
  if (uSYMB != kTokInteger) uSYNerr(kErrBadExpression);
  const int token = uTOKcur();
  // Larger values are capped at 65535 before the conversion to a signed type. No table lists that
  // number, so a selector of 70000 ends as an unknown one and cannot turn into a small or negative
  // value.
  const uint64_t v = uTOKnval(token);
  *value = v > 0xFFFF ? 0xFFFF : static_cast<int64_t>(v);
  nxtsym();
  return token;
}

// The node: kind, selector token, then the operands of the pattern.
int group_node(int kind, int token, const char* operands) {
  // Holds the token and at most six operands. The longest pattern in use, STME 0 with its result
  // variable, needs five; one of more than six letters would write past the end.
  int cells[7] = {token, kNone, kNone, kNone, kNone, kNone, kNone};
  int n = 1;
  for (const char* p = operands; *p; ++p) {
    // The comma is optional, also between the selector and the first operand.
    uIGNORE(kTokComma);
    cells[n++] = operand(*p);
  }
  // Every group node has all its cells, the unused ones absent, so that the
  // generators may read any of them.
  return uSTMT7(kind, cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6]);
}

// STMA 21: its text is kept, the selector node (table string, selector) and
// the node of the result variables follow.
int recognise_stma21(int word, int token) {
  (void)uSTMT2(kNodeMarker, subop::SRC_LITERAL, word);
  uIGNORE(kTokComma);
  const int table = required_string();
  uIGNORE(kTokComma);
  const int field = required_expression();
  // The selector node is added before the results node, and the generators depend on this order:
  // the first saves what the second uses.
  const int node = uSTMT7(kWStma, token, table, field, kNone, kNone, kNone, kNone);
  int vars[5] = {kNone, kNone, kNone, kNone, kNone};
  for (int i = 0; i < 5; ++i) {
    uIGNORE(kTokComma);
    // Two result variables are required and three more may follow. The comma is skipped before
    // this test, so a comma at the end of the statement is accepted after the second variable.
    if (i >= 2 && !statement_goes_on()) break;
    vars[i] = required_numeric_variable();
  }
  (void)uSTMT5(kStma21Results, vars[0], vars[1], vars[2], vars[3], vars[4]);
  return node;
}

int recognise_stma() {
  const int word = uTOKcur();
  int64_t n = 0;
  const int token = selector(&n);
  // Selector 18 is in no pattern; testing it first gives it kErrNotAvailable where other unlisted
  // numbers get kErrSyntax.
  if (n == 18) uSYNerr(kErrNotAvailable);
  if (n == 21) return recognise_stma21(word, token);
  const char* operands = pattern_of(kStmaPatterns, n);
  if (!operands) uSYNerr(kErrSyntax);
  if (n != 9 || !is_CLBX) return group_node(kWStma, token, operands);
  // In the Calbrix dialect STMA 9 may take a fourth operand; its text is kept.
  (void)uSTMT2(kNodeMarker, subop::SRC_LITERAL, word);
  uIGNORE(kTokComma);
  const int which = required_expression();
  uIGNORE(kTokComma);
  const int target = required_string_variable();
  int fourth = kNone;
  // The fourth operand decides the form: gen_stma makes a built-in call when cell 4 is present and
  // the plain STMA 9 when it is absent. A comma with nothing after it leaves it absent.
  if (uIGNORE(kTokComma) && statement_goes_on()) fourth = required_expression();
  return uSTMT7(kWStma, token, which, target, fourth, kNone, kNone, kNone);
}

int recognise_stmb() {
  int64_t n = 0;
  const int token = selector(&n);
  const char* operands = pattern_of(kStmbPatterns, n);
  // Unlike in the other groups, an unlisted selector here is reported as not available, not as a
  // syntax error.
  if (!operands) uSYNerr(kErrNotAvailable);
  return group_node(kWStmb, token, operands);
}

// STMC and STME: the result variable, then the selector's operands.
int recognise_with_result(int kind, int token, const char* operands) {
  // The added v puts the result variable in cell 2 and shifts the rest by one: STMC 45 with "tet"
  // has its result in cell 2 and its operands in cells 3, 4 and 5.
  const std::string all = std::string("v") + operands;
  return group_node(kind, token, all.c_str());
}

int recognise_stmc() {
  int64_t n = 0;
  const int token = selector(&n);
  // Has to precede the table lookup, which would turn a reserved selector into a syntax error.
  if (stmc_not_available(n)) uSYNerr(kErrNotAvailable);
  const char* operands = pattern_of(kStmcPatterns, n);
  if (!operands) uSYNerr(kErrSyntax);
  return recognise_with_result(kWStmc, token, operands);
}

int recognise_stme() {
  int64_t n = 0;
  const int token = selector(&n);
  if (n >= 12 && n <= 15) uSYNerr(kErrNotAvailable);
  const char* operands = pattern_of(kStmePatterns, n);
  if (!operands) uSYNerr(kErrSyntax);
  return recognise_with_result(kWStme, token, operands);
}

// Code pieces.
int cell(int node, int k) { return node_cell(node, k); }
// The value was capped only while parsing; here it comes from the token again, and only selectors
// that passed the tables have a node.
int selector_of(int node) { return static_cast<int>(uTOKnval(cell(node, 1))); }

void group_op(int opcode, int n) {
  uGop(opcode);
  uGEN(n);
}

// Result k (2 to 5) of the verb into a variable.
void result_into(int k, int target) {
  // The opcodes for results 2 to 5 follow one another, so k = 3 gives NRES2 + 1. The store must
  // come directly after, as it saves the result just fetched.
  uGop(op::NRES2 + k - 2);
  uGstore(target);
}

// STMA 21 keeps its table string and field number for its second node.
int s21 = kNone;
int f21 = kNone;

// The call opens with C_INIT and passes the routine number 28 as its first value, written as the
// two bytes 0 and 28. The three operands follow in source order; the second is the string variable
// that receives the answer.
void gen_stma9_call(int node) {
  emit_call_op(subop::C_INIT);
  uGop(op::LNI2);
  uGEN(0);
  uGEN(kStma9Routine);
  emit_call_op(kCallValue);
  emit_call_argument(cell(node, 2), false);
  emit_call_argument(cell(node, 3), true);
  emit_call_argument(cell(node, 4), false);
  group_op(op::BUILTIN, kStma9Routine);
}

// The cases share one order: uGcheck on the result variables, then the arguments with argument 1
// or the current value last, then the opcode. Cases that end in break only need the opcode at the
// bottom; those that store a result emit it themselves and return.
void gen_stma(int node) {
  const int n = selector_of(node);
  const int c2 = cell(node, 2), c3 = cell(node, 3), c4 = cell(node, 4), c5 = cell(node, 5);
  switch (n) {
    case 1: case 3: case 5: case 17:
      uGcheck(c3);
      uGexp(c2);
      group_op(op::STMA, n);
      uGstore(c3);
      return;
    case 2: case 4:
      uGnarg(c3, 2);
      uGexp(c2);
      break;
    case 6: case 7: case 8: case 16: case 19: case 20:
      uGexp(c2);
      break;
    case 9:
      // Cell 4 is filled only by the Calbrix form with a fourth operand; the general pattern for
      // STMA 9 leaves it absent.
      if (!absent(c4)) {
        gen_stma9_call(node);
        return;
      }
      uGsarg(c3, 2, true);
      uGexp(c2);
      break;
    case 10:
      uGsarg(c3, 2, false);
      uGexp(c2);
      break;
    case 11:
      uGcheck(c3);
      uGcheck(c4);
      uGcheck(c5);
      uGexp(c2);
      group_op(op::STMA, n);
      // Result 1 is stored first, because result_into fetches another result before each of its
      // stores.
      uGstore(c3);
      result_into(2, c4);
      result_into(3, c5);
      return;
    case 12:
      // The result variable is written first in this form, so it is cell 2 and the inputs start at
      // cell 3.
      uGcheck(c2);
      uGnarg(c4, 2);
      uGnarg(c5, 3);
      uGexp(c3);
      group_op(op::STMA, n);
      uGstore(c2);
      return;
    case 13:
      uGsarg(c3, 2, false);
      uGsarg(c2, 1, true);
      break;
    case 14:
      uGsarg(c2, 2, true);
      uGexp(c3);
      break;
    case 15:
      uGcheck(c4);
      uGsarg(c3, 2, false);
      uGsarg(c2, 1, false);
      group_op(op::STMA, n);
      uGstore(c4);
      return;
    case 21:
      // Emits nothing yet: the operands wait here until the node with the result variables is
      // generated.
      s21 = c2;
      f21 = c3;
      return;
    case 18: uSYNerr(kErrNotAvailable);
    default: uSYNerr(kErrSyntax);
  }
  group_op(op::STMA, n);
}

void gen_stma21_results(int node) {
  // Both values come from the selector node before this one; without it there is nothing to work
  // on, so the statement is given up.
  if (absent(s21) || absent(f21)) uSYNerr(kErrSyntax);
  for (int k = 2; k <= 5; ++k) uGcheck(cell(node, k));
  uGsarg(s21, 2, false);
  // The first variable is an input as well as a result: its value is passed as argument 2 and it
  // is overwritten after the operation.
  uGnarg(cell(node, 1), 2);
  uGexp(f21);
  group_op(op::STMA, 21);
  uGstore(cell(node, 1));
  for (int k = 2; k <= 5; ++k)
    if (!absent(cell(node, k))) result_into(k, cell(node, k));
  // Clearing both makes a results node without its own selector node fail, where it would
  // otherwise reuse old operands.
  s21 = f21 = kNone;
}

// The target is one of the operands the pattern reads as an expression: cell 2 for selector 12,
// cell 3 for 13 and 14. uGcheck is applied to it before any code is emitted, and the shared ending
// stores into cell 3.
void gen_stmb(int node) {
  const int n = selector_of(node);
  const int c2 = cell(node, 2), c3 = cell(node, 3), c4 = cell(node, 4), c5 = cell(node, 5);
  switch (n) {
    case 12:
      uGcheck(c2);
      group_op(op::STMB, n);
      uGstore(c2);
      return;
    case 13:
      uGcheck(c3);
      uGsarg(c5, 1, false);
      uGnarg(c4, 2);
      uGexp(c2);
      break;
    case 14:
      uGcheck(c3);
      uGnarg(c4, 2);
      uGexp(c2);
      break;
    case 20:
      group_op(op::STMB, n);
      return;
    default: uSYNerr(kErrSyntax);
  }
  group_op(op::STMB, n);
  uGstore(c3);
}

// The STMC forms read by a pattern: letter i takes cell 3 + i; an "n" goes
// into the next numeric argument, an "s" into the next string argument,
// both counted from 2.
void pattern_operands(int node, const char* pattern, bool receiving) {
  // The two counters run separately, so "sn" puts cell 3 in string argument 2 and cell 4 in
  // numeric argument 2.
  int numeric = 2, string = 2;
  for (int i = 0; pattern[i]; ++i) {
    const int c = cell(node, 3 + i);
    if (pattern[i] == 'n') uGnarg(c, numeric++);
    else uGsarg(c, string++, receiving);
  }
}

void gen_stmc(int node) {
  const int n = selector_of(node);
  const int result = cell(node, 2), c3 = cell(node, 3), c4 = cell(node, 4), c5 = cell(node, 5);
  // Every STMC form has its result in cell 2, so the check here and the store at the end serve all
  // cases.
  uGcheck(result);
  switch (n) {
    case 0: case 20:
      uGsarg(c3, 2, false);
      uGexp(c4);
      break;
    case 1: case 6: case 7: case 8: case 9: case 22: case 35:
      uGsarg(c3, 1, false);
      break;
    case 2: case 3:
      uGnarg(c3, 2);
      uGnarg(c4, 3);
      break;
    // Same layout as selector 52; the two differ only in that the string of selector 4 is marked
    // as receiving.
    case 4: pattern_operands(node, "sn", true); break;
    case 17: pattern_operands(node, "s", false); break;
    case 51: pattern_operands(node, "ss", false); break;
    case 52: pattern_operands(node, "sn", false); break;
    case 21: case 25:
      uGsarg(c4, 2, false);
      uGsarg(c3, 1, false);
      break;
    case 33:
      uGsarg(c3, 2, false);
      uGsarg(c4, 3, true);
      break;
    case 36: uGexp(c3); break;
    case 39: case 40: case 41: case 42: case 44:
      uGsarg(c3, 2, false);
      // The numeric operands do not keep their written order: cell 4 becomes argument 4 and cell 5
      // argument 2.
      uGnarg(c4, 4);
      uGnarg(c5, 2);
      break;
    case 45:
      uGsarg(c3, 2, false);
      uGexp(c4);
      uGsarg(c5, 3, false);
      break;
    case 46: case 47:
      // The first string written is the one that receives and goes to argument 3, while the second
      // is the input in argument 2.
      uGsarg(c4, 2, false);
      uGsarg(c3, 3, true);
      break;
    // Repeats the choice of error made by recognise_stmc for a selector without a case.
    default: uSYNerr(stmc_not_available(n) ? kErrNotAvailable : kErrSyntax);
  }
  group_op(op::STMC, n);
  uGstore(result);
}

void gen_stme(int node) {
  const int n = selector_of(node);
  const int result = cell(node, 2), c3 = cell(node, 3), c4 = cell(node, 4), c5 = cell(node, 5),
            c6 = cell(node, 6);
  uGcheck(result);
  // Results 2 and 3 of the forms that give more than one, after result 1.
  int second = kNone, third = kNone;
  switch (n) {
    case 0:
      // Cell 4 is used twice: its value goes in as the current value, evaluated last, and result 2
      // is stored back into it.
      uGcheck(c4);
      uGsarg(c6, 3, false);
      uGsarg(c5, 2, true);
      uGnarg(c3, 3);
      uGexp(c4);
      second = c4;
      break;
    case 1: case 3: case 17: case 18: uGsarg(c3, 1, true); break;
    // Takes no input at all; both of its operands receive results.
    case 2:
      uGcheck(c3);
      second = c3;
      break;
    case 4: case 6: case 7: case 9: case 11: case 16: case 21:
      uGsarg(c4, 2, true);
      uGsarg(c3, 1, false);
      break;
    case 19: case 20:
      uGsarg(c4, 2, false);
      uGsarg(c3, 1, false);
      break;
    case 5: case 10:
      uGsarg(c3, 2, true);
      uGexp(c4);
      break;
    case 8:
      uGsarg(c3, 2, false);
      uGexp(c4);
      uGsarg(c5, 3, false);
      break;
    case 22:
      uGsarg(c5, 3, true);
      uGsarg(c4, 2, false);
      uGsarg(c3, 1, false);
      break;
    case 23:
      uGsarg(c3, 1, false);
      uGexp(c4);
      break;
    case 24:
      // Cells 4 and 5 were read as expressions but take results 2 and 3, so both are checked first
      // and only cell 3 is evaluated.
      uGcheck(c4);
      uGcheck(c5);
      uGexp(c3);
      second = c4;
      third = c5;
      break;
    case 25:
      uGcheck(c4);
      uGsarg(c3, 1, false);
      second = c4;
      break;
    case 26:
      uGcheck(c4);
      uGnarg(c3, 2);
      second = c4;
      break;
    case 27:
      uGsarg(c3, 2, false);
      uGexp(c4);
      break;
    default: uSYNerr(n >= 12 && n <= 15 ? kErrNotAvailable : kErrSyntax);
  }
  group_op(op::STME, n);
  // Result 1 has to be saved before result_into fetches the others; forms with a single result
  // leave second and third absent and end here.
  uGstore(result);
  if (!absent(second)) result_into(2, second);
  if (!absent(third)) result_into(3, third);
}

}  // namespace

// Each group needs both a recogniser and a generator. The results node of STMA 21 has only a
// generator, as no statement begins with it. reset_recognisers drops the four recognisers, so this
// must be called again after it.
void register_statement_groups() {
  register_recogniser(kWStma, recognise_stma);
  register_recogniser(kWStmb, recognise_stmb);
  register_recogniser(kWStmc, recognise_stmc);
  register_recogniser(kWStme, recognise_stme);
  register_generator(kWStma, gen_stma);
  register_generator(kStma21Results, gen_stma21_results);
  register_generator(kWStmb, gen_stmb);
  register_generator(kWStmc, gen_stmc);
  register_generator(kWStme, gen_stme);
}
