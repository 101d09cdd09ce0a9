/*
 * Parses DIM into one statement node for each item, numeric or string, and returns the first. The
 * items share the token cursor: each item function starts behind "(" and must leave the cursor
 * behind ")", where the main loop looks for the comma that brings another item. A negative
 * expression result is passed up as -1 and ends the parse.
 */
#include "compiler/dim_statement.h"

#include "base/syntax_error.h"
#include "compiler/expression_parser.h"
#include "compiler/reserved_words.h"
#include "compiler/statement_dispatcher.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"

namespace {

constexpr int kMaxBounds = 4;

int numeric_item(int token) {
  int bound[kMaxBounds + 1];
  int n = 0;
  while (uSYMB != kTokRParen) {
    // Room for one bound more than allowed lets a fifth be read and counted, so that the check
    // below refuses it; an empty pair of brackets is refused there too.
    if (n == kMaxBounds + 1) break;
    bound[n] = uRexp();
    if (bound[n] < 0) return -1;
    ++n;
    uIGNORE(kTokComma);
  }
  // After a fifth bound the token that follows is passed over like ")".
  nxtsym();
  if (n == 0 || n > kMaxBounds) uSYNerr(kErrBadExpression);
  switch (n) {
    case 1: return uSTMT3(kDim1, token, bound[0], kNone);
    case 2: return uSTMT3(kDim2, token, bound[0], bound[1]);
    // The bound count comes before four fixed cells: A(3,4,5) stores 3, then 3, 4, 5 and kNone.
    case 3: return uSTMT6(kDimMany, token, 3, bound[0], bound[1], bound[2], kNone);
    default: return uSTMT6(kDimMany, token, 4, bound[0], bound[1], bound[2], bound[3]);
  }
}

int string_item(int token) {
  // The element count is written first but stored last: A$(#10,20) gives length 20, then count 10.
  int count = kNone;
  if (uSYMB == kTokHash) {
    nxtsym();
    count = uRexp();
    if (count < 0) return -1;
    uIGNORE(kTokComma);
  }
  int length = uRexp();
  if (length < 0) return -1;
  if (uSYMB != kTokRParen) uSYNerr(kErrUnexpectedText);
  nxtsym();
  return uSTMT3(kStrDim, token, length, count);
}

}  // namespace

int recognise_dim() {
  nxtsym();
  int first = -1;
  for (;;) {
    int k = uSYMB;
    if (k != kTokNumName && k != kTokStrName) uSYNerr(kErrSyntax);
    int token = uTOKcur();
    nxtsym();
    if (uSYMB != kTokLParen) uSYNerr(kErrUnexpectedText);
    nxtsym();
    int node = k == kTokNumName ? numeric_item(token) : string_item(token);
    if (node < 0) return -1;
    if (first < 0) first = node;
    if (uSYMB != kTokComma) break;
    nxtsym();
  }
  return first;
}

void register_dim_recogniser() { register_recogniser(kWDim, recognise_dim); }
