/*
 * Turns file statements into syntax-tree nodes, and those nodes into engine calls. A recogniser,
 * found by the statement's first word, consumes the operands and returns a node that holds them
 * from cell 1 on. A generator, found by the node's kind, reads them back by cell number, so each
 * pair must agree on the cell order. The registration at the end ties the two halves together
 * through the dispatcher's tables.
 */
#include "compiler/file_statements.h"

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

// Source marker sub-kinds: the lister writes the stored variable at the
// statement's "?"; a "$" command is kept as typed.
constexpr int kSrcOutputAtMark = 2;
constexpr int kSrcDollar = 6;

void gen_open(int node) {
  const int status = node_cell(node, 1);
  if (!absent(status)) {
    uGcheck(status);
    uGop(op::SRC);
    uGEN(kSrcOutputAtMark);
  }
  into_argument(node_cell(node, 3), 3);
  uGnarg(node_cell(node, 2), 2);
  uGsarg(node_cell(node, 4), 1, false);
  verb_with_status(status, op::OPEN, op::OPENE);
}

void gen_close_channel(int node) {
  uGexp(node_cell(node, 1));
  uGop(op::CLOSE1);
}

// Serves both DELETE nodes. The form without a status variable has no cell 2, so its caller passes
// kNone instead of reading that cell.
void gen_delete(int node, int status) {
  uGcheck(status);
  uGsarg(node_cell(node, 1), 1, false);
  verb_with_status(status, op::DELETE, op::DELETE1);
}

// The old name is string argument 1 and the new name string argument 2, matching cells 1 and 2;
// swapping either pair would reverse the rename.
void gen_rename(int node, int status) {
  uGcheck(status);
  uGsarg(node_cell(node, 2), 2, false);
  uGsarg(node_cell(node, 1), 1, false);
  verb_with_status(status, op::RENAME, op::RENAME1);
}

void gen_dir_name(int node) {
  uGsarg(node_cell(node, 1), 1, true);
  uGop(op::DIR1);
}

void gen_flush_printer(int node) {
  const int status = node_cell(node, 2);
  uGcheck(status);
  // The channel is evaluated just before FLUSH, and the result is stored in the status variable
  // right after it.
  uGexp(node_cell(node, 1));
  uGop(op::FLUSH);
  uGstore(status);
}

}  // namespace

int recognise_open() {
  nxtsym();
  const int status = status_variable();
  file_and_parenthesis();
  const int channel = required_expression();
  uIGNORE(kTokComma);
  // For FILE (1) the parenthesis is already current, so the mode is kNone; for FILE (1, 2) the
  // comma is skipped and 2 is parsed.
  const int mode = uSYMB == kTokRParen ? kNone : required_expression();
  uCHKrp();
  uIGNORE(kTokComma);
  return uSTMT4(kWOpen, status, channel, mode, required_string());
}

int recognise_close() {
  nxtsym();
  // Without FILE the current token is left unread for whatever follows the statement.
  if (uSYMB != kWFile) return uSTMT0(kWClose);
  file_and_parenthesis();
  const int channel = required_expression();
  uCHKrp();
  uIGNORE(kTokComma);
  return uSTMT1(kCloseChannel, channel);
}

int recognise_delete() {
  nxtsym();
  const int status = status_variable();
  const int name = required_string();
  if (absent(status)) return uSTMT1(kWDelete, name);
  return uSTMT2(kDeleteStatus, name, status);
}

int recognise_rename() {
  nxtsym();
  const int status = status_variable();
  const int old_name = required_string();
  uIGNORE(kTokComma);
  const int new_name = required_string();
  if (absent(status)) return uSTMT2(kWRename, old_name, new_name);
  return uSTMT3(kRenameStatus, old_name, new_name, status);
}

int recognise_dir() {
  nxtsym();
  if (uSYMB != kTokString && uSYMB != kTokStrName) return uSTMT0(kWDir);
  return uSTMT1(kDirName, required_string());
}

int recognise_flush_printer() {
  uSOURCE(kSrcDollar);
  nxtsym();
  const int status = uRsubn();
  uIGNORE(kTokComma);
  // The variable comes first in the source but goes into cell 2, where gen_flush_printer looks for
  // it.
  return uSTMT2(kWDollarFlushprt, required_expression(), status);
}

// Kinds such as kCloseChannel and kDirName get a generator only: no source word selects them, the
// recognisers of CLOSE and DIR build them.
void register_file_statements() {
  register_recogniser(kWOpen, recognise_open);
  register_recogniser(kWClose, recognise_close);
  register_recogniser(kWDelete, recognise_delete);
  register_recogniser(kWRename, recognise_rename);
  register_recogniser(kWDir, recognise_dir);
  register_recogniser(kWDollarFlushprt, recognise_flush_printer);
  register_generator(kWOpen, gen_open);
  register_generator(kWClose, [](int) { uGop(op::CLOSE); });
  register_generator(kCloseChannel, gen_close_channel);
  register_generator(kWDelete, [](int node) { gen_delete(node, kNone); });
  register_generator(kDeleteStatus, [](int node) { gen_delete(node, node_cell(node, 2)); });
  register_generator(kWRename, [](int node) { gen_rename(node, kNone); });
  register_generator(kRenameStatus, [](int node) { gen_rename(node, node_cell(node, 3)); });
  register_generator(kWDir, [](int) { uGop(op::DIR); });
  register_generator(kDirName, gen_dir_name);
  register_generator(kWDollarFlushprt, gen_flush_printer);
}
