/*
 * Compiles the LOCK, UNLOCK and DELAY statements by way of syntax nodes. A recogniser reads the
 * operands and picks a node kind that already tells which form was written; for LOCK and UNLOCK a
 * generator registered under that kind then turns the node's cells into code. Operands start at
 * cell 1, so the argument order of a uSTMT call and the cell numbers in its generator must change
 * together.
 */
#include "compiler/lock_statements.h"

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

// Statement nodes beside LOCK (61), UNLOCK (62) and DELAY (38).
constexpr int kLockTimed = 541;        // id, name, first, length, time-out
constexpr int kLockLogical = 542;      // id, file, record
constexpr int kLockLogicalTimed = 543; // id, file, record, time-out
constexpr int kUnlockAll = 544;

// True for a plain or subscripted numeric variable. A time-out such as 5 or T+1 fails the test, so
// it is passed to the operation but nothing is stored back.
bool is_variable(int node) {
  int k = uSYNget(node);
  return k == kTokNumName || k == kNodeIndex1 || k == kNodeIndex2 || k == kNodeIndexMany;
}

// The time-out goes back into its variable once the statement ran.
void store_time_out(int node) {
  if (is_variable(node)) uGstore(node);
}

// The id in cell 1 is compiled last, directly before the operation, after the other operands have
// gone into their argument slots.
void gen_lock(int node) {
  uGsarg(node_cell(node, 2), 2, false);
  uGnarg(node_cell(node, 3), 2);
  uGnarg(node_cell(node, 4), 3);
  uGexp(node_cell(node, 1));
  uGop(op::LOCK);
}

void gen_lock_timed(int node) {
  int time_out = node_cell(node, 5);
  // A variable time-out passes uGcheck before any operand is compiled; store_time_out is its
  // counterpart after the operation.
  if (is_variable(time_out)) uGcheck(time_out);
  uGsarg(node_cell(node, 2), 2, false);
  uGnarg(node_cell(node, 3), 2);
  uGnarg(node_cell(node, 4), 3);
  uGnarg(time_out, 4);
  uGexp(node_cell(node, 1));
  uGop(op::LOCKT);
  store_time_out(time_out);
}

void gen_lock_logical(int node) {
  uGnarg(node_cell(node, 2), 2);
  uGnarg(node_cell(node, 3), 3);
  uGexp(node_cell(node, 1));
  uGop(op::LOCKL);
}

// Without a name and a length the time-out sits in cell 4 instead of 5, but it still travels in
// numeric argument 4.
void gen_lock_logical_timed(int node) {
  int time_out = node_cell(node, 4);
  if (is_variable(time_out)) uGcheck(time_out);
  uGnarg(node_cell(node, 2), 2);
  uGnarg(node_cell(node, 3), 3);
  uGnarg(time_out, 4);
  uGexp(node_cell(node, 1));
  uGop(op::LOCKLT);
  store_time_out(time_out);
}

void gen_unlock(int node) {
  uGexp(node_cell(node, 1));
  uGop(op::UNLOCK);
}

void gen_unlock_all(int) { uGop(op::UNLKALL); }

}  // namespace

int recognise_lock() {
  nxtsym();
  int id = required_expression();
  uIGNORE(kTokComma);
  // The token after the id decides the form: a string constant or string name means a named lock,
  // anything else is read as a file number.
  if (uSYMB == kTokString || uSYMB == kTokStrName) {
    int name = uRstring();
    if (name < 0) uSYNerr(kErrSyntax);
    uIGNORE(kTokComma);
    int first = required_expression();
    uIGNORE(kTokComma);
    int length = required_expression();
    uIGNORE(kTokComma);
    // The time-out exists only if the statement goes on after the length; its presence alone
    // selects the timed node.
    if (!statement_goes_on()) return uSTMT4(kWLock, id, name, first, length);
    return uSTMT5(kLockTimed, id, name, first, length, required_expression());
  }
  int file = required_expression();
  uIGNORE(kTokComma);
  int record = required_expression();
  uIGNORE(kTokComma);
  if (!statement_goes_on()) return uSTMT3(kLockLogical, id, file, record);
  return uSTMT4(kLockLogicalTimed, id, file, record, required_expression());
}

int recognise_unlock() {
  nxtsym();
  // A bare UNLOCK gets a node kind of its own, without operands.
  if (!statement_goes_on()) return uSTMT0(kUnlockAll);
  return uSTMT1(kWUnlock, required_expression());
}

int recognise_delay() {
  nxtsym();
  return uSTMT1(kWDelay, required_expression());
}

void register_lock_statements() {
  register_recogniser(kWLock, recognise_lock);
  register_recogniser(kWUnlock, recognise_unlock);
  register_recogniser(kWDelay, recognise_delay);
  register_generator(kWLock, gen_lock);
  register_generator(kLockTimed, gen_lock_timed);
  register_generator(kLockLogical, gen_lock_logical);
  register_generator(kLockLogicalTimed, gen_lock_logical_timed);
  register_generator(kWUnlock, gen_unlock);
  register_generator(kUnlockAll, gen_unlock_all);
}
