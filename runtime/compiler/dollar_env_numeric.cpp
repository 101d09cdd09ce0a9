/*
 * Recognises and generates the environment commands and the numeric-format command. $GETENV and
 * $PUTENV share one recogniser, whose node holds name, value and an optional status variable;
 * their generators put both strings before the instruction. The numeric command walks a list in
 * which ON and OFF act at once, during recognition, while each variable with its decimals becomes
 * a statement node for generate_numeric.
 */
#include "compiler/dollar_env_numeric.h"

#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "compiler/expression_codegen.h"
#include "compiler/expression_parser.h"
#include "compiler/statement_codegen.h"
#include "compiler/statement_dispatcher.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "store/numeric_names.h"
#include "store/opcodes.h"

#include <cstdint>

namespace {

constexpr int kMaxDecimals = 20;
constexpr int kFdec1 = 27, kFdec2 = 28;
constexpr int kSrcDollar = 6;

int cell(int node, int k) { return uSYNget(node + k); }
bool absent(int v) { return v < 0; }
// ELSE counts as an end too, so the list loop in recognise_numeric leaves it as the current token.
bool ends_statement(int kind) { return kind == kTokEnd || kind == kWElse; }

// The number of decimals written as the fraction of a decimal literal:
// "5.2" is 2, "5.20" is 20; more than two digits or above 20 is refused.
int decimals_of(int token) {
  if (uTOKtype(token) != kTokDecimal) uSYNerr(kErrBadDecimals);
  const int digits = uTOKndec(token);
  if (digits < 1 || digits > 2) uSYNerr(kErrBadDecimals);
  // The token's value ignores the point, so the remainder isolates the fraction: 5.2 is 52 % 10 =
  // 2, 5.20 is 520 % 100 = 20, and 5.02 is 502 % 100 = 2.
  const uint64_t scale = digits == 1 ? 10 : 100;
  const uint64_t value = uTOKnval(token) % scale;
  if (value > kMaxDecimals) uSYNerr(kErrBadDecimals);
  return static_cast<int>(value);
}

int numeric_item() {
  const int token = uTOKcur();
  nxtsym();
  if (uSYMB != kTokLParen) uSYNerr(kErrUnexpectedText);
  nxtsym();
  const int decimals = decimals_of(uTOKcur());
  nxtsym();
  if (uSYMB != kTokRParen) uSYNerr(kErrUnexpectedText);
  nxtsym();
  // The name is looked up before its number is read; generate_numeric later takes the variable
  // number from the same token.
  uTOKfind(token);
  uNSTisreal(uTOKnum(token), decimals);
  return uSTMT2(kWDollarNumeric, token, decimals);
}

void escape_op(int code) { uGop(code); }

void generate_getenv(int node) {
  uGsarg(cell(node, 2), 2, true);
  uGsarg(cell(node, 1), 1, false);
  escape_op(op::GETENV);
}

void generate_putenv(int node) {
  uGsarg(cell(node, 2), 2, false);
  uGsarg(cell(node, 1), 1, false);
  escape_op(op::PUTENV);
  // The status is stored only after the instruction has run, and only when a third operand was
  // written.
  if (absent(cell(node, 3))) return;
  uGstore(cell(node, 3));
  // The status variable has a value from now on.
  uGinitvar(cell(node, 3));
}

// FDEC: the variable (one byte up to 255, else two) and its decimals.
void generate_numeric(int node) {
  const int v = uTOKnum(cell(node, 1));
  if (uINIT) emit_var_op(op::INIT, op::INITX, v);
  uGop(op::FLTPNT);
  // The operation code tells how wide the variable number is: variable 300 goes out as kFdec2, 1,
  // 44, variable 200 as kFdec1, 200.
  if (v > 255) {
    uGEN(kFdec2);
    uGEN((v >> 8) & 0xff);
    uGEN(v & 0xff);
  } else {
    uGEN(kFdec1);
    uGEN(v);
  }
  uGEN(cell(node, 2));
}

}  // namespace

int recognise_getenv_putenv() {
  const int kind = uSYMB;
  uSOURCE(kSrcDollar);
  nxtsym();
  uIGNORE(kTokComma);
  const int name = uRstring();
  if (name < 0) return -1;
  if (uSYMB != kTokComma) uSYNerr(kErrSyntax);
  nxtsym();
  // $GETENV needs a string variable here to receive the value; $PUTENV takes any string
  // expression. The kind was saved above because nxtsym has since replaced uSYMB.
  const int value = kind == kWDollarGetenv ? uRstvar() : uRstring();
  if (value < 0) uSYNerr(kErrSyntax);
  int result = kNone;
  if (uSYMB == kTokComma) {
    nxtsym();
    result = uRsubn();
    if (result < 0) uSYNerr(kErrSyntax);
  }
  return uSTMT3(kind, name, value, result);
}

int recognise_numeric() {
  uSOURCE(kSrcDollar);
  nxtsym();
  int first = -1;
  // Every accepted branch moves past at least one token, so the loop advances. Commas between
  // items are optional. A list of switches alone builds no node and returns -1.
  while (!ends_statement(uSYMB)) {
    if (uSYMB == kWOn || uSYMB == kTokOnMarker) {
      uNUMERIC(1);
      nxtsym();
    } else if (uSYMB == kWOff || uSYMB == kTokOffMarker) {
      uNUMERIC(0);
      nxtsym();
    } else if (uSYMB == kTokNumName) {
      const int node = numeric_item();
      if (first < 0) first = node;
    } else {
      uSYNerr(kErrSyntax);
    }
    uIGNORE(kTokComma);
  }
  return first;
}

void register_dollar_env_numeric() {
  register_recogniser(kWDollarGetenv, recognise_getenv_putenv);
  register_recogniser(kWDollarPutenv, recognise_getenv_putenv);
  register_recogniser(kWDollarNumeric, recognise_numeric);
  register_generator(kWDollarGetenv, generate_getenv);
  register_generator(kWDollarPutenv, generate_putenv);
  register_generator(kWDollarNumeric, generate_numeric);
}
