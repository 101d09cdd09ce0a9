/*
 * Compiles the statements that work on keyed and logical files: key operations, LOPEN, and record
 * reads, writes and deletions. Recognisers parse the operands into statement nodes, and generators
 * load them into string and numeric arguments before emitting the opcode. The five key statements
 * share one recogniser and one generator driven by a table, while LOPEN with a numeric mode is
 * split over two nodes whose order matters. Cell numbers are the contract between each recogniser
 * and its generator.
 */
#include "compiler/keyed_statements.h"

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
#include "store/opcodes.h"

namespace {

// Statement nodes of the logical-file forms of the key statements, and of
// LOPEN with a numeric mode (its trailing operands a statement node of their
// own before it).
constexpr int kKaddLogical = 534, kKdelLogical = 535, kKfindLogical = 536, kKnextLogical = 537,
              kKprevLogical = 598;
constexpr int kLopenTrailing = 564;
constexpr int kLopenNumeric = 565;

// The key statements: descriptor (or logical file), position block, key,
// and the record number variable that also takes the result.
struct KeyForm {
  // Also the word the recogniser is registered under. This kind is built when the first operand is
  // a string variable.
  int word;     // the channel form's node kind
  int logical;  // the logical-file form's node kind
  int plain;    // its opcodes
  int with_file;
};
// A row's position is the template index of its recogniser and generators. Registration takes its
// count from the table, so a new row is picked up without further changes.
constexpr KeyForm kKeyForms[] = {
    {kWKadd, kKaddLogical, op::KADD, op::KADDL},     {kWKdel, kKdelLogical, op::KDEL, op::KDELL},
    {kWKfind, kKfindLogical, op::KFIND, op::KFINDL}, {kWKnext, kKnextLogical, op::KNEXT, op::KNEXTL},
    {kWKprev, kKprevLogical, op::KPREV, op::KPREVL},
};

// A logical file goes into numeric argument 2, a descriptor into string argument 3. The record
// variable in cell 4 is used twice: its value is evaluated last before the opcode, and the result
// then overwrites it.
void gen_key(int node, bool logical, int opcode) {
  if (logical)
    uGnarg(node_cell(node, 1), 2);
  else
    uGsarg(node_cell(node, 1), 3, false);
  uGsarg(node_cell(node, 2), 2, true);
  uGsarg(node_cell(node, 3), 1, false);
  uGexp(node_cell(node, 4));
  uGop(opcode);
  uGstore(node_cell(node, 4));
}

int recognise_key_statement(const KeyForm& form) {
  nxtsym();
  // The first token decides the form: KFIND D$, ... builds the kWKfind node, KFIND 3, ... the
  // kKfindLogical node.
  const bool logical = uSYMB != kTokStrName;
  const int first = logical ? required_expression() : required_string_variable();
  uIGNORE(kTokComma);
  const int block = required_string_variable();
  uIGNORE(kTokComma);
  const int key = required_string_variable();
  uIGNORE(kTokComma);
  const int record = required_numeric_variable();
  return uSTMT4(logical ? form.logical : form.word, first, block, key, record);
}

// Recognisers are called without arguments, so the table row is bound at compile time.
template <int I>
int recognise_key() {
  return recognise_key_statement(kKeyForms[I]);
}

// The mode's type decides how much follows. With a string variable, as in LOPEN FILE (1, M$), N$,
// the statement ends at the name and one node is enough. Any other mode requires a second string
// and a count as well, with up to two more expressions.
int recognise_lopen() {
  nxtsym();
  const int status = status_variable();
  file_and_parenthesis();
  const int channel = required_expression();
  uIGNORE(kTokComma);
  const bool string_mode = uSYMB == kTokStrName;
  const int mode = string_mode ? required_string_variable() : required_expression();
  uIGNORE(kTokComma);
  const int number = uSYMB == kTokRParen ? kNone : required_expression();
  uCHKrp();
  uIGNORE(kTokComma);
  const int name = required_string();
  if (string_mode) return uSTMT5(kWLopen, status, channel, mode, number, name);
  uIGNORE(kTokComma);
  const int second = required_string();
  uIGNORE(kTokComma);
  const int count = required_expression();
  uIGNORE(kTokComma);
  // Both last operands may be missing. With one expression after the count, third takes it and
  // fourth is kNone.
  const int third = statement_goes_on() ? required_expression() : kNone;
  uIGNORE(kTokComma);
  const int fourth = statement_goes_on() ? required_expression() : kNone;
  // The trailing operands' node comes first, so its code runs first.
  (void)uSTMT4(kLopenTrailing, second, count, third, fourth);
  return uSTMT5(kLopenNumeric, status, channel, mode, number, name);
}

// The string mode goes into string argument 2 and the name into string argument 1; compare
// gen_lopen_numeric, which places them differently.
void gen_lopen(int node) {
  const int status = node_cell(node, 1);
  if (!absent(status)) uGcheck(status);
  uGsarg(node_cell(node, 3), 2, true);
  into_argument(node_cell(node, 4), 3);
  uGnarg(node_cell(node, 2), 2);
  uGsarg(node_cell(node, 5), 1, false);
  verb_with_status(status, op::LOPEN, op::LOPE);
}

// LOPRE keeps the trailing operands for the open that follows.
void gen_lopen_trailing(int node) {
  // String argument 2 and numeric arguments 2 and 3 are loaded again by gen_lopen_numeric, so
  // LOPRE has to run before that node's code.
  into_argument(node_cell(node, 4), 3);
  into_argument(node_cell(node, 3), 2);
  uGexp(node_cell(node, 2));
  uGsarg(node_cell(node, 1), 2, false);
  uGop(op::LOPRE);
}

// Here the mode is numeric argument 2, the name moves to string argument 2, and the channel is the
// expression evaluated last.
void gen_lopen_numeric(int node) {
  const int status = node_cell(node, 1);
  if (!absent(status)) uGcheck(status);
  uGsarg(node_cell(node, 5), 2, false);
  into_argument(node_cell(node, 4), 3);
  uGnarg(node_cell(node, 3), 2);
  uGexp(node_cell(node, 2));
  verb_with_status(status, op::LOPEN1, op::LOP1E);
}

// LREAD and LWRITE: FILE(channel, record), string.
int recognise_record_transfer(int kind) {
  nxtsym();
  file_and_parenthesis();
  const int channel = required_expression();
  uIGNORE(kTokComma);
  const int record = required_expression();
  uCHKrp();
  uIGNORE(kTokComma);
  return uSTMT3(kind, channel, record, required_string_variable());
}

void gen_record_transfer(int node, bool read) {
  // For LREAD the string receives the record, so the flag is true; LWRITE only reads it.
  uGsarg(node_cell(node, 3), 2, read);
  uGnarg(node_cell(node, 2), 2);
  uGexp(node_cell(node, 1));
  uGop(read ? op::LREAD : op::LWRITE);
}

int recognise_getrec() {
  nxtsym();
  const int channel = required_expression();
  uIGNORE(kTokComma);
  // The second operand must be a variable because GETREC's result is stored in it.
  return uSTMT2(kWGetrec, channel, required_numeric_variable());
}

void gen_getrec(int node) {
  uGcheck(node_cell(node, 2));
  uGexp(node_cell(node, 1));
  uGop(op::GETREC);
  uGstore(node_cell(node, 2));
}

int recognise_delrec() {
  nxtsym();
  const int channel = required_expression();
  uIGNORE(kTokComma);
  // Nothing is stored back, so any numeric expression will do as the second operand.
  return uSTMT2(kWDelrec, channel, required_expression());
}

void gen_delrec(int node) {
  uGnarg(node_cell(node, 2), 2);
  uGexp(node_cell(node, 1));
  uGop(op::DELREC);
}

template <int... I>
void register_key_forms(std::integer_sequence<int, I...>) {
  (register_recogniser(kKeyForms[I].word, recognise_key<I>), ...);
  (register_generator(kKeyForms[I].word, [](int node) { gen_key(node, false, kKeyForms[I].plain); }), ...);
  (register_generator(kKeyForms[I].logical, [](int node) { gen_key(node, true, kKeyForms[I].with_file); }), ...);
}

}  // namespace

// kLopenTrailing and kLopenNumeric have generators only, since recognise_lopen builds both.
void register_keyed_statements() {
  register_key_forms(std::make_integer_sequence<int, std::size(kKeyForms)>{});
  register_recogniser(kWLopen, recognise_lopen);
  register_recogniser(kWLread, [] { return recognise_record_transfer(kWLread); });
  register_recogniser(kWLwrite, [] { return recognise_record_transfer(kWLwrite); });
  register_recogniser(kWGetrec, recognise_getrec);
  register_recogniser(kWDelrec, recognise_delrec);
  register_generator(kWLopen, gen_lopen);
  register_generator(kLopenTrailing, gen_lopen_trailing);
  register_generator(kLopenNumeric, gen_lopen_numeric);
  register_generator(kWLread, [](int node) { gen_record_transfer(node, true); });
  register_generator(kWLwrite, [](int node) { gen_record_transfer(node, false); });
  register_generator(kWGetrec, gen_getrec);
  register_generator(kWDelrec, gen_delrec);
}
