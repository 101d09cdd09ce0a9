#include "compiler/list_statement.h"

#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "compiler/expression_codegen.h"
#include "compiler/expression_parser.h"
#include "compiler/statement_codegen.h"
#include "compiler/statement_dispatcher.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "store/line_table.h"
#include "store/opcodes.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

constexpr int kToEnd = -2;  // "LIST 100,": to the end of the program

bool is_line_token(int kind) { return kind == kTokInteger || kind == kTokDecimal || kind == kTokLabel; }
bool ends_statement(int kind) { return kind == kTokEnd || kind == kWElse; }

// The token of a line reference at the current token, checked.
int line_reference() {
  if (uSYMB != kTokDecimal) uNOTlno();
  const int token = uTOKcur();
  nxtsym();
  return token;
}

// A part of a line reference held to what a line or statement number can
// be: a larger one names nothing, never a number it wraps round to.
int held(uint64_t v) { return static_cast<int>(std::min<uint64_t>(v, INT_MAX)); }

// Emits the node of the line that token names: "100.2" is the second
// statement of line 100. The digits behind the point may outnumber what a
// 64-bit scale holds (leading zeros): once the scale passes the value, the
// line part is 0.
void emit_line(int token) {
  if (uTOKtype(token) == kTokDecimal) {
    const uint64_t v = uTOKnval(token);
    uint64_t scale = 1;
    bool beyond = false;
    for (int d = uTOKndec(token); d > 0 && !beyond; --d) {
      if (scale > v / 10) beyond = true;
      else scale *= 10;
    }
    uGlist_lineno(beyond ? 0 : held(v / scale), held(beyond ? v : v % scale));
    return;
  }
  uGlist_lineno(uTOKlno(token), 0);
}

int cell(int node, int k) { return uSYNget(node + k); }

}  // namespace

int recognise_list() {
  const int option = uSYMB == kWListh ? 1 : 0;
  nxtsym();
  int first = kNone, last = kNone, file = kNone;
  if (is_line_token(uSYMB)) {
    first = line_reference();
    if (uSYMB == kTokComma || uSYMB == kWTo) {
      nxtsym();
      last = is_line_token(uSYMB) ? line_reference() : kToEnd;
    }
  } else if (uSYMB == kWTo) {
    nxtsym();
    if (!is_line_token(uSYMB)) uSYNerr(kErrSyntax);
    last = line_reference();
  }
  if (!ends_statement(uSYMB)) {
    file = uRstring();
    if (file < 0) return -1;
  }
  return uSTMT4(kWList, first, last, file, option);
}

void generate_list(int node) {
  const int first = cell(node, 1), last = cell(node, 2), file = cell(node, 3);
  ForceNodes nodes;
  if (file >= 0) {
    uGsarg(file, 1, false);
    uGop(op::LIST1);
  } else {
    uGop(op::LIST);
  }
  uGEN(cell(node, 4) ? 1 : 0);
  if (first >= 0) emit_line(first);
  else uGlinenoQRT(0);
  if (last == kToEnd || (first < 0 && last < 0)) uGlinenoQRT(kNoLineLow);
  else emit_line(last >= 0 ? last : first);
}

void register_list_recogniser() {
  register_recogniser(kWList, recognise_list);
  register_recogniser(kWListh, recognise_list);
}

void register_list_generator() { gen_table_set(kWList, generate_list); }
