/*
 * Turns the program commands into statement nodes and those nodes into code. A recogniser parses
 * the operands and stores them behind a node kind; the generator registered for that kind later
 * reads them back with cell and emits a name argument before the opcode that uses it. A missing
 * name is stored as kNone, which the SAVE and REPLACE generators test as a negative value, and a
 * line operand is stored as a token index that line_of_token resolves when code is generated. Both
 * register functions have to run before the dispatcher and the generator table know these
 * statements.
 */
#include "compiler/program_command_statements.h"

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

// Statement kinds of RUN with a line and with a name.
int cell(int node, int k) { return uSYNget(node + k); }
bool ends_statement(int kind) { return kind == kTokEnd || kind == kWElse; }

void gen_run_line(int node) { uGopLno(op::RUNL, line_of_token(cell(node, 1))); }

void gen_named(int node, int op) {
  uGsarg(cell(node, 1), 1, false);
  uGop(op);
}

// The node kind tells SAVEV from SAVE; a nameless command emits its opcode with no string argument
// in front.
void gen_save(int node) {
  bool values = uSYNget(node) == kWSavev;
  int name = cell(node, 1);
  if (name < 0) {
    uGop(values ? op::SAVEV1 : op::SAVE1);
    return;
  }
  uGsarg(name, 1, false);
  uGop(values ? op::SAVEV : op::SAVE);
}

void gen_replace(int node) {
  bool values = uSYNget(node) == kWReplacev;
  int name = cell(node, 1);
  if (name < 0) {
    uGop(values ? op::REPLACEV : op::REPLACE);
    return;
  }
  uGsarg(name, 1, false);
  uGop(values ? op::REPLACEV1 : op::REPLACE1);
}

// CHAIN and SWAP: the program name as string argument 1, then the verb of
// the form, with the line operand of THEN GOTO.
void gen_chain_swap(int node) {
  uGsarg(cell(node, 1), 1, false);
  switch (uSYNget(node)) {
    case kWChain: uGop(op::CHAIN); break;
    case kWSwap: uGop(op::SWAP); break;
    case kChainCon: uGop(op::CHAIN2); break;
    case kSwapCon: uGop(op::SWAP2); break;
    case kChainGoto: uGopLno(op::CHAIN1, line_of_token(cell(node, 2))); break;
    // Only kSwapGoto is left of the kinds registered for this function.
    default:
      uGop(op::SWAP1);
      uGlno(line_of_token(cell(node, 2)));
      break;
  }
}

void gen_erase(int node) {
  int lines[2] = {line_of_token(cell(node, 1)), line_of_token(cell(node, 2))};
  // The plain ERASE form is used when uLnoTypeQRT returns 0 for the two lines; uForceQRB is raised
  // only around that emission and has to be back at 0 for the code that follows. Other lines take
  // the ERASEQRT form.
  if (uLnoTypeQRT(lines, 2) == 0) {
    uForceQRB = 1;
    uGop(op::ERASE);
    uGlno(lines[0]);
    uGlno(lines[1]);
    uForceQRB = 0;
    return;
  }
  uGLineNos(op::ERASEQRT, 2, lines, false);
}

}  // namespace

int recognise_run() {
  nxtsym();
  if (uSYMB == kTokInteger || uSYMB == kTokLabel) {
    uNOTlno();
    // The token index is taken before nxtsym moves on, since the node refers to the line through
    // it.
    int node = uSTMT1(kRunLine, uTOKcur());
    nxtsym();
    return node;
  }
  if (ends_statement(uSYMB)) return uSTMT0(kWRun);
  int name = uRstring();
  if (name < 0) return -1;
  return uSTMT1(kRunName, name);
}

int recognise_program_name() {
  // The keyword doubles as the node kind, which lets LOAD and ENTER share this function; it has to
  // be read before nxtsym.
  int kind = uSYMB;
  nxtsym();
  int name = uRstring();
  if (name < 0) return -1;
  return uSTMT1(kind, name);
}

int recognise_save() {
  int kind = uSYMB;
  nxtsym();
  if (ends_statement(uSYMB)) return uSTMT1(kind, kNone);
  int name = uRstring();
  if (name < 0) return -1;
  return uSTMT1(kind, name);
}

int recognise_chain_swap() {
  const bool chain = uSYMB == kWChain;
  nxtsym();
  const int name = uRstring();
  if (name < 0) return -1;
  if (uSYMB != kWThen) return uSTMT1(chain ? kWChain : kWSwap, name);
  nxtsym();
  if (uSYMB == kWCon) {
    nxtsym();
    return uSTMT1(chain ? kChainCon : kSwapCon, name);
  }
  // Only CON or GOTO and a line may follow THEN.
  if (uSYMB != kWGoto) uSYNerr(kErrSyntax);
  nxtsym();
  if (uSYMB != kTokInteger && uSYMB != kTokLabel) uSYNerr(kErrSyntax);
  const int node = uSTMT2(chain ? kChainGoto : kSwapGoto, name, uTOKcur());
  nxtsym();
  return node;
}

int recognise_literal_swap() {
  // No nxtsym comes first, because the literal that starts the line is itself the name.
  const int name = uRstring();
  if (name < 0) return -1;
  return uSTMT1(kWSwap, name);
}

void register_program_command_recognisers() {
  register_recogniser(kWChain, recognise_chain_swap);
  register_recogniser(kWSwap, recognise_chain_swap);
  // A line that begins with a string literal SWAPs to the program it names.
  register_recogniser(kTokString, recognise_literal_swap);
  register_recogniser(kWRun, recognise_run);
  register_recogniser(kWLoad, recognise_program_name);
  register_recogniser(kWEnter, recognise_program_name);
  register_recogniser(kWSave, recognise_save);
  register_recogniser(kWSavev, recognise_save);
  register_recogniser(kWReplace, recognise_save);
  register_recogniser(kWReplacev, recognise_save);
}

void register_program_command_generators() {
  // NEW, CON and ERASE get generators here but no recogniser from the function above.
  gen_table_set(kWNew, [](int) { uGop(op::NEW); });
  gen_table_set(kWCon, [](int) { uGop(op::CON); });
  gen_table_set(kWRun, [](int) { uGop(op::RUN); });
  gen_table_set(kRunLine, gen_run_line);
  gen_table_set(kRunName, [](int node) { gen_named(node, op::RUNF); });
  gen_table_set(kWLoad, [](int node) { gen_named(node, op::LDPRG); });
  gen_table_set(kWEnter, [](int node) { gen_named(node, op::ENTER); });
  gen_table_set(kWSave, gen_save);
  gen_table_set(kWSavev, gen_save);
  gen_table_set(kWReplace, gen_replace);
  gen_table_set(kWReplacev, gen_replace);
  gen_table_set(kWErase, gen_erase);
  for (int kind : {int{kWChain}, int{kWSwap}, int{kChainCon}, int{kSwapCon}, int{kChainGoto}, int{kSwapGoto}})
    gen_table_set(kind, gen_chain_swap);
}
