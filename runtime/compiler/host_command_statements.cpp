// $EXECUTE recognised and compiled: the command as string argument 1, the
// output string (piped form) as receiving string argument 2, the status
// stored into the numeric variable.
#include "compiler/host_command_statements.h"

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

constexpr int kExecutePipe = 179;  // node: command, output string, status

int cell(int node, int k) { return uSYNget(node + k); }

// The comma is mandatory here, unlike the optional ones that uIGNORE skips in the file statements.
void need_comma() {
  if (!uIGNORE(kTokComma)) uSYNerr(kErrSyntax);
}

int status_variable() {
  if (uSYMB != kTokNumName) uSYNerr(kErrSyntax);
  return uRsubn();
}

}  // namespace

// The token after the first comma picks the form: $EXECUTE C$, O$, S builds a kExecutePipe node
// with the status in cell 3, while $EXECUTE C$, S builds the two-operand node with the status in
// cell 2.
int recognise_execute() {
  uSOURCE(6);
  nxtsym();
  int command = uRstring();
  if (command < 0) uSYNerr(kErrSyntax);
  need_comma();
  if (uSYMB == kTokStrName) {
    int output = uRstvar();
    need_comma();
    int status = status_variable();
    return uSTMT3(kExecutePipe, command, output, status);
  }
  int status = status_variable();
  return uSTMT2(kWDollarExecute, command, status);
}

// The status variable is checked before the command runs and receives the result straight after
// the opcode.
void generate_execute(int node) {
  int status = cell(node, 2);
  uGcheck(status);
  uGsarg(cell(node, 1), 1, false);
  uGop(op::EXECUTE);
  uGstore(status);
}

void generate_execpipe(int node) {
  int status = cell(node, 3);
  uGcheck(status);
  // The flag true marks the output string as receiving; the command below is only read.
  uGsarg(cell(node, 2), 2, true);
  uGsarg(cell(node, 1), 1, false);
  uGop(op::EXECPIPE);
  uGstore(status);
}

// One recogniser serves both forms, so kExecutePipe needs a generator only.
void register_host_command_statements() {
  register_recogniser(kWDollarExecute, recognise_execute);
  register_generator(kWDollarExecute, generate_execute);
  register_generator(kExecutePipe, generate_execpipe);
}
