#include "compiler/file_statements.h"

#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "compiler/expression_codegen.h"
#include "compiler/expression_parser.h"
#include "compiler/statement_codegen.h"
#include "compiler/statement_dispatcher.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "store/opcodes.h"

namespace {

// Source marker sub-kinds: the lister writes the stored variable at the
// statement's "?"; a "$" command is kept as typed.
constexpr int kSrcOutputAtMark = 2;
constexpr int kSrcDollar = 6;

int cell(int node, int k) { return uSYNget(node + k); }
bool absent(int node) { return node < 0; }

// A leading numeric variable is the status variable of the forms that
// keep their result; the comma after it may be left out.
int status_variable() {
  if (uSYMB != kTokNumName) return kNone;
  const int v = uRsubn();
  uIGNORE(kTokComma);
  return v;
}

int name_operand() {
  const int name = uRstring();
  if (name < 0) uSYNerr(kErrSyntax);
  return name;
}

// "FILE (" before a channel: FILE is syntax error 2 when missing, the
// parenthesis 11.
void file_and_parenthesis() {
  if (uSYMB != kWFile) uSYNerr(kErrSyntax);
  nxtsym();
  if (uSYMB != kTokLParen) uSYNerr(kErrUnexpectedText);
  nxtsym();
}

int expression() {
  const int e = uRexp();
  if (e < 0) uSYNerr(kErrSyntax);
  return e;
}

// An argument register that the statement leaves out holds 0.
void into_argument(int node, int k) {
  if (absent(node)) {
    uGop(op::L0);
    uGop(op::NARG2 + k - 2);
  } else {
    uGnarg(node, k);
  }
}

// A statement's escape, into its status variable when it has one.
void verb_with_status(int status, int plain, int with_status) {
  if (absent(status)) {
    uGop(plain);
    return;
  }
  uGop(with_status);
  uGstore(status);
}

void gen_open(int node) {
  const int status = cell(node, 1);
  if (!absent(status)) {
    uGcheck(status);
    uGop(op::SRC);
    uGEN(kSrcOutputAtMark);
  }
  into_argument(cell(node, 3), 3);
  uGnarg(cell(node, 2), 2);
  uGsarg(cell(node, 4), 1, false);
  verb_with_status(status, op::OPEN, op::OPENE);
}

void gen_close_channel(int node) {
  uGexp(cell(node, 1));
  uGop(op::CLOSE1);
}

void gen_delete(int node, int status) {
  uGcheck(status);
  uGsarg(cell(node, 1), 1, false);
  verb_with_status(status, op::DELETE, op::DELETE1);
}

void gen_rename(int node, int status) {
  uGcheck(status);
  uGsarg(cell(node, 2), 2, false);
  uGsarg(cell(node, 1), 1, false);
  verb_with_status(status, op::RENAME, op::RENAME1);
}

void gen_dir_name(int node) {
  uGsarg(cell(node, 1), 1, true);
  uGop(op::DIR1);
}

void gen_flush_printer(int node) {
  const int status = cell(node, 2);
  uGcheck(status);
  uGexp(cell(node, 1));
  uGop(op::FLUSH);
  uGstore(status);
}

}  // namespace

int recognise_open() {
  nxtsym();
  const int status = status_variable();
  file_and_parenthesis();
  const int channel = expression();
  uIGNORE(kTokComma);
  const int mode = uSYMB == kTokRParen ? kNone : expression();
  uCHKrp();
  uIGNORE(kTokComma);
  return uSTMT4(kWOpen, status, channel, mode, name_operand());
}

int recognise_close() {
  nxtsym();
  if (uSYMB != kWFile) return uSTMT0(kWClose);
  file_and_parenthesis();
  const int channel = expression();
  uCHKrp();
  uIGNORE(kTokComma);
  return uSTMT1(kCloseChannel, channel);
}

int recognise_delete() {
  nxtsym();
  const int status = status_variable();
  const int name = name_operand();
  if (absent(status)) return uSTMT1(kWDelete, name);
  return uSTMT2(kDeleteStatus, name, status);
}

int recognise_rename() {
  nxtsym();
  const int status = status_variable();
  const int old_name = name_operand();
  uIGNORE(kTokComma);
  const int new_name = name_operand();
  if (absent(status)) return uSTMT2(kWRename, old_name, new_name);
  return uSTMT3(kRenameStatus, old_name, new_name, status);
}

int recognise_dir() {
  nxtsym();
  if (uSYMB != kTokString && uSYMB != kTokStrName) return uSTMT0(kWDir);
  return uSTMT1(kDirName, name_operand());
}

int recognise_flush_printer() {
  uSOURCE(kSrcDollar);
  nxtsym();
  const int status = uRsubn();
  uIGNORE(kTokComma);
  return uSTMT2(kWDollarFlushprt, expression(), status);
}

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
  register_generator(kDeleteStatus, [](int node) { gen_delete(node, cell(node, 2)); });
  register_generator(kWRename, [](int node) { gen_rename(node, kNone); });
  register_generator(kRenameStatus, [](int node) { gen_rename(node, cell(node, 3)); });
  register_generator(kWDir, [](int) { uGop(op::DIR); });
  register_generator(kDirName, gen_dir_name);
  register_generator(kWDollarFlushprt, gen_flush_printer);
}
