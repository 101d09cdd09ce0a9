/*
 * Parses the record and string-tool statements into tree nodes and turns those nodes into opcodes.
 * A recogniser stores the operands in written order, and the matching generator fetches them by
 * cell number, so the two must change together. Simple statements share one table-driven
 * recogniser, while PACK and UNPACK add a separate statement node for each item after their header
 * node. The generators load string arguments and numbers, emit the verb, and then store numeric
 * results from A into the variables.
 */
#include "compiler/string_tool_statements.h"

#include <iterator>
#include <utility>

#include "base/syntax_error.h"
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

// Item nodes of PACK and UNPACK.
constexpr int kPackString = 566, kPackNumber = 567, kUnpackString = 568, kUnpackNumber = 569;
constexpr int kMaxText = 255;  // the RFORM text has a one-byte length

int cell(int node, int k) { return node_cell(node, k); }
int kind(int node) { return uSYNget(node); }

// A format given as a number or a label names a line; any other token starts a string operand.
bool is_line(int kind) { return kind == kTokInteger || kind == kTokLabel; }

// The format: a line (the text of its RFORM statement) or a string operand;
// then the record string.
int record_header(int statement) {
  nxtsym();
  int format;
  if (is_line(uSYMB)) {
    uNOTlno();
    format = uSYNtok(-1);
    nxtsym();
  } else {
    format = required_string();
  }
  uIGNORE(kTokComma);
  return uSTMT2(statement, format, required_string());
}

// Reads a single string term, not a whole string expression, for one item of a PACK or UNPACK
// list.
int required_term() {
  const int term = uRsterm();
  if (term < 0) uSYNerr(kErrSyntax);
  return term;
}

// The header node is built first and each item then becomes a statement node of its own, so the
// items are generated after the header in list order. With a format, a record, A and B$ the line
// gets kWPack, kPackNumber and kPackString. A list without items is a syntax error.
int recognise_pack() {
  const int node = record_header(kWPack);
  bool items = false;
  while (statement_goes_on()) {
    // Commas are skipped wherever they stand between items, so a missing or repeated comma changes
    // nothing.
    if (uIGNORE(kTokComma)) continue;
    if (uSYMB == kTokStrName || uSYMB == kTokString) (void)uSTMT1(kPackString, required_term());
    else (void)uSTMT1(kPackNumber, required_expression());
    items = true;
  }
  if (!items) uSYNerr(kErrSyntax);
  return node;
}

// Unlike PACK this accepts an empty item list, and its items must be variables because they
// receive values.
int recognise_unpack() {
  const int node = record_header(kWUnpack);
  while (statement_goes_on()) {
    if (uIGNORE(kTokComma)) continue;
    if (uSYMB == kTokStrName) (void)uSTMT1(kUnpackString, required_term());
    else (void)uSTMT1(kUnpackNumber, required_numeric_variable());
  }
  return node;
}

int recognise_extract() {
  nxtsym();
  int s[3];
  for (int& x : s) {
    x = required_string();
    uIGNORE(kTokComma);
  }
  // The last operand is both read and written, so it has to start with a numeric name and cannot
  // be an expression.
  if (uSYMB != kTokNumName) uSYNerr(kErrSyntax);
  return uSTMT4(kWExtract, s[0], s[1], s[2], required_numeric_variable());
}

// Operands by letters: e an expression, v a numeric variable, s a string
// variable, t a string operand; an upper-case letter is optional, read only
// while the statement goes on (kNone otherwise).
int operand(char letter) {
  switch (letter) {
    case 'e': return required_expression();
    case 'v': return required_numeric_variable();
    case 's': return required_string_variable();
    default: return required_string();
  }
}

// Reads the operands that the letters describe. The node's size follows the number of letters, not
// the operands found: QDIV with three operands still gets five cells, the last two kNone, so
// generators can read every cell of the form.
int statement_of(int statement, const char* letters) {
  nxtsym();
  int c[5] = {kNone, kNone, kNone, kNone, kNone};
  int n = 0;
  for (const char* p = letters; *p; ++p, ++n) {
    if (n) uIGNORE(kTokComma);
    const bool optional = *p >= 'A' && *p <= 'Z';
    // Nothing is read here, but n still advances and the cell stays kNone. Optional letters must
    // therefore come last in the string.
    if (optional && !statement_goes_on()) continue;
    c[n] = operand(static_cast<char>(optional ? *p - 'A' + 'a' : *p));
  }
  switch (n) {
    case 2: return uSTMT2(statement, c[0], c[1]);
    case 3: return uSTMT3(statement, c[0], c[1], c[2]);
    case 4: return uSTMT4(statement, c[0], c[1], c[2], c[3]);
    default: return uSTMT5(statement, c[0], c[1], c[2], c[3], c[4]);
  }
}

// A statement word and its operand letters; the letter at position i, counted from 0, becomes cell
// i + 1 of the node.
struct Form {
  int statement;
  const char* letters;
};
constexpr Form kForms[] = {
    {kWQload, "se"},      {kWQstore, "vs"},      {kWQadd, "sss"},      {kWQsub, "sss"},
    {kWQmul, "see"},      {kWQdiv, "vseVV"},     {kWScanuntil, "vttE"}, {kWScanwhile, "vttE"},
    {kWStrpos, "vttEE"},  {kWValue, "vtVV"},
};

// The index is a template parameter, so each lambda captures nothing and can serve as a plain
// function; a run-time loop index would have to be captured.
template <int... I>
void register_forms(std::integer_sequence<int, I...>) {
  (register_recogniser(kForms[I].statement, [] { return statement_of(kForms[I].statement, kForms[I].letters); }),
   ...);
}

// Code.

void gen_record_header(int node, int verb) {
  const int format = cell(node, 1);
  if (is_line(kind(format))) {
    uGopLno(op::RFSLIT, line_of_token(cell(format, 1)));
  } else {
    uGsarg(format, 2, false);
  }
  // PACK writes the record string and UNPACK reads it, hence the receiving flag depends on the
  // verb.
  uGsarg(cell(node, 2), 1, verb == op::PACK);
  uGop(verb);
}

// The subscripts of an array element item into A (and B), then op with the
// array's number; more than two subscripts go through ASUB with selector.
void element_item(int item, int op1, int opx, int selector) {
  const int k = kind(item);
  if (k == kNodeIndexMany) {
    uGasub(item, selector);
    return;
  }
  // A single subscript goes into A, with L0S1 filling the place of the second one in B.
  if (k == kNodeIndex1) {
    uGop(op::L0S1);
    uGatob();
    uGexp(cell(item, 2));
    uGpopb();
  } else {
    // The second subscript is computed first and put aside, because computing the first one needs
    // A; uGpopb then brings it back into B. The uGatob and uGpopb calls must stay paired.
    uGexp(cell(item, 3));
    uGatob();
    uGexp(cell(item, 2));
    uGpopb();
  }
  emit_var_op(op1, opx, uTOKnum(cell(item, 1)));
}

bool is_element(int k) { return k == kNodeIndex1 || k == kNodeIndex2 || k == kNodeIndexMany; }

// Elements and plain variables are packed by variable number, while any other expression is
// computed into A for PKEXP.
void gen_pack_number(int node) {
  const int item = cell(node, 1);
  const int k = kind(item);
  if (is_element(k)) {
    uGcheck(item);
    element_item(item, op::PKAR, op::PKARX, 91);
  } else if (k == kTokNumName) {
    uGcheck(item);
    emit_var_op(op::PKVAR, op::PKVARX, uTOKnum(cell(item, 1)));
  } else {
    uGexp(item);
    uGop(op::PKEXP);
  }
}

// The recogniser admits only numeric variables here, so what is not an element is a plain name and
// no expression case is needed.
void gen_unpack_number(int node) {
  const int item = cell(node, 1);
  uGinit_at_start(item);
  if (is_element(kind(item))) element_item(item, op::UNPKAR, op::UNPKARX, 92);
  else emit_var_op(op::UNPKVAR, op::UNPKVARX, uTOKnum(cell(item, 1)));
}

void gen_string_item(int node, bool receiving, int verb) {
  uGsarg(cell(node, 1), 1, receiving);
  uGop(verb);
}

// Emits the format text inline: the opcode, a length byte, then that many characters copied from
// the source line. A text of 300 characters is cut to 255, so the length byte always matches what
// follows.
void gen_rform(int node) {
  const int tok = cell(node, 1);
  int n = uTOKlen(tok);
  if (n > kMaxText) n = kMaxText;
  const char* text = bbline + uTOKat(tok);
  uGop(op::RFORM);
  uGEN(n);
  // The cast keeps characters above 127 from turning negative where char is signed.
  for (int i = 0; i < n; ++i) uGEN(static_cast<unsigned char>(text[i]));
}

void gen_extract(int node) {
  uGsarg(cell(node, 1), 2, true);
  uGsarg(cell(node, 2), 3, false);
  uGsarg(cell(node, 3), 4, false);
  // The variable's current value goes in through A, and the result is stored back into the same
  // variable.
  uGexp(cell(node, 4));
  uGop(op::EXTRACT);
  uGstore(cell(node, 4));
}

void gen_qload(int node) {
  uGsarg(cell(node, 1), 2, true);
  // The number is generated after the string argument so that it is still in A when the verb runs.
  uGexp(cell(node, 2));
  uGop(op::QLOAD);
}

void gen_qstore(int node) {
  uGcheck(cell(node, 1));
  uGsarg(cell(node, 2), 1, false);
  uGop(op::QSTORE);
  uGstore(cell(node, 1));
}

// Serves QADD and QSUB. The operands are loaded from the last to the first, and the first one
// receives the result.
void gen_qadd(int node, int verb) {
  uGsarg(cell(node, 3), 3, false);
  uGsarg(cell(node, 2), 2, false);
  uGsarg(cell(node, 1), 1, true);
  uGop(verb);
}

void gen_qmul(int node) {
  uGsarg(cell(node, 1), 2, true);
  // String and number arguments are numbered separately, so this does not replace string argument
  // 2 loaded above.
  uGnarg(cell(node, 2), 2);
  uGexp(cell(node, 3));
  uGop(op::QMUL);
}

// Results 2 and 3 of a verb into the optional variables.
void optional_results(int second, int third) {
  if (!absent(second)) {
    uGop(op::NRES2);
    uGstore(second);
  }
  if (!absent(third)) {
    uGop(op::NRES3);
    uGstore(third);
  }
}

// Optional operands fill from the left, so a status implies a remainder. With four operands the
// remainder is stored and QDIV1 is used; the fifth operand selects QDIV, whose result 3 goes into
// the status.
void gen_qdiv(int node) {
  const int quotient = cell(node, 1), remainder = cell(node, 4), status = cell(node, 5);
  uGcheck(quotient);
  uGcheck(remainder);
  uGcheck(status);
  uGsarg(cell(node, 2), 2, false);
  uGexp(cell(node, 3));
  uGop(absent(status) ? op::QDIV1 : op::QDIV);
  uGstore(quotient);
  optional_results(remainder, status);
}

// An optional number into A, 1 when absent.
void number_or_one(int node) {
  // The opcodes for small constants follow L0, so L0 + 1 loads 1.
  if (absent(node)) uGop(op::L0 + 1);
  else uGexp(node);
}

void gen_scan(int node, int verb) {
  uGcheck(cell(node, 1));
  uGsarg(cell(node, 2), 2, false);
  uGsarg(cell(node, 3), 3, false);
  number_or_one(cell(node, 4));
  uGop(verb);
  uGstore(cell(node, 1));
}

void gen_strpos(int node) {
  uGcheck(cell(node, 1));
  uGsarg(cell(node, 2), 2, false);
  uGsarg(cell(node, 3), 3, false);
  // The fifth operand passes through A into number argument 2 before the fourth is loaded, because
  // the fourth must remain in A for STRPOS. When both are left out, each is 1.
  number_or_one(cell(node, 5));
  uGop(op::NARG2);
  number_or_one(cell(node, 4));
  uGop(op::STRPOS);
  uGstore(cell(node, 1));
}

void gen_value(int node) {
  // Cells 1, 3 and 4 are the variables that receive results; cell 2 is the source string.
  for (int k : {1, 3, 4}) uGcheck(cell(node, k));
  uGsarg(cell(node, 2), 1, false);
  uGop(op::VALUE);
  uGstore(cell(node, 1));
  optional_results(cell(node, 3), cell(node, 4));
}

}  // namespace

void register_string_tool_statements() {
  register_recogniser(kWPack, recognise_pack);
  register_recogniser(kWUnpack, recognise_unpack);
  register_recogniser(kWExtract, recognise_extract);
  register_forms(std::make_integer_sequence<int, std::size(kForms)>{});
  register_generator(kWPack, [](int node) { gen_record_header(node, op::PACK); });
  register_generator(kWUnpack, [](int node) { gen_record_header(node, op::UNPACK); });
  // The item kinds get generators only, as their nodes are built by recognise_pack and
  // recognise_unpack and not by a statement word.
  register_generator(kPackString, [](int node) { gen_string_item(node, false, op::PKSTR); });
  register_generator(kPackNumber, gen_pack_number);
  register_generator(kUnpackString, [](int node) { gen_string_item(node, true, op::UNPKSTR); });
  register_generator(kUnpackNumber, gen_unpack_number);
  register_generator(kWRform, gen_rform);
  register_generator(kWExtract, gen_extract);
  register_generator(kWQload, gen_qload);
  register_generator(kWQstore, gen_qstore);
  register_generator(kWQadd, [](int node) { gen_qadd(node, op::QADD); });
  register_generator(kWQsub, [](int node) { gen_qadd(node, op::QSUB); });
  register_generator(kWQmul, gen_qmul);
  register_generator(kWQdiv, gen_qdiv);
  register_generator(kWScanuntil, [](int node) { gen_scan(node, op::SCANU); });
  register_generator(kWScanwhile, [](int node) { gen_scan(node, op::SCANW); });
  register_generator(kWStrpos, gen_strpos);
  register_generator(kWValue, gen_value);
}
