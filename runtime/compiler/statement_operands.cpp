/*
 * Reads the operands that several statements share and emits the code that loads their argument
 * registers. The readers run while a statement is parsed, start at the current token and hand back
 * a tree node; the emitting functions take those nodes later and append opcodes.
 */
#include "compiler/statement_operands.h"

#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "compiler/expression_codegen.h"
#include "compiler/expression_parser.h"
#include "compiler/statement_codegen.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "store/opcodes.h"

namespace {

int required(int node) {
  if (node < 0) uSYNerr(kErrSyntax);
  return node;
}

}  // namespace

int node_cell(int node, int k) { return uSYNget(node + k); }

int required_expression() { return required(uRexp()); }
int required_string() { return required(uRstring()); }
int required_numeric_variable() { return required(uRsubn()); }
int required_string_variable() { return required(uRstvar()); }

bool statement_goes_on() { return uSYMB != kTokEnd && uSYMB != kWElse; }

void file_and_parenthesis() {
  if (uSYMB != kWFile) uSYNerr(kErrSyntax);
  nxtsym();
  if (uSYMB != kTokLParen) uSYNerr(kErrUnexpectedText);
  nxtsym();
}

int status_variable() {
  if (uSYMB != kTokNumName) return kNone;
  const int v = required_numeric_variable();
  uIGNORE(kTokComma);
  return v;
}

void into_argument(int node, int k) {
  if (absent(node)) {
    uGop(op::L0);
    // The argument opcodes run consecutively from NARG2, so k must be at least 2; k = 3 gives
    // NARG2 + 1.
    uGop(op::NARG2 + k - 2);
  } else {
    uGnarg(node, k);
  }
}

void verb_with_status(int status, int plain, int with_status) {
  if (absent(status)) {
    uGop(plain);
    return;
  }
  uGop(with_status);
  uGstore(status);
}
