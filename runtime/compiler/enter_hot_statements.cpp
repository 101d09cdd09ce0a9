/*
 * Parses $ENTER and $HOT into two-operand statement nodes and emits their code from those nodes.
 * Registration ties each recogniser to its generator under one statement word, so the cell order
 * built by the one must match what the other reads.
 */
#include "compiler/enter_hot_statements.h"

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

// The statement keeps its source text in a marker: it lists as typed.
constexpr int kSrcDollar = 6;

int cell(int node, int k) { return uSYNget(node + k); }

}  // namespace

int recognise_dollar_enter() {
  uSOURCE(kSrcDollar);
  nxtsym();
  const int text = required_string();
  if (!uIGNORE(kTokComma)) uSYNerr(kErrSyntax);
  if (uSYMB != kTokNumName) uSYNerr(kErrSyntax);
  const int status = uRsubn();
  return uSTMT2(kWDollarEnter, text, status);
}

void generate_dollar_enter(int node) {
  const int status = cell(node, 2);
  // Under INIT the status variable is checked ahead of the work, since uGstore writes to it after
  // DENTER.
  uGcheck(status);
  uGsarg(cell(node, 1), 1, false);
  uGop(op::DENTER);
  uGstore(status);
}

int recognise_dollar_hot() {
  uSOURCE(kSrcDollar);
  nxtsym();
  const int key = required_expression();
  if (!uIGNORE(kTokComma)) uSYNerr(kErrSyntax);
  return uSTMT2(kWDollarHot, key, required_string());
}

void generate_dollar_hot(int node) {
  // The text is set aside as string argument 2 first, so that the key is in A when HOT runs.
  uGsarg(cell(node, 2), 2, false);
  uGexp(cell(node, 1));
  uGop(op::HOT);
}

void register_enter_hot_statements() {
  register_recogniser(kWDollarEnter, recognise_dollar_enter);
  register_generator(kWDollarEnter, generate_dollar_enter);
  register_recogniser(kWDollarHot, recognise_dollar_hot);
  register_generator(kWDollarHot, generate_dollar_hot);
}
