#include "compiler/expression_parser.h"

#include "base/syntax_error.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "compiler/translator_state.h"

namespace {


int dummy_token = -1;

// The kind of numeric function a word is, by its argument list.
enum class NumForm { kNone, kOneExp, kTwoExp, kOneStr, kMaxMin, kPos, kVal, kBare };

NumForm numeric_form(int k) {
  if (k >= kWFna && k <= kWFnz) return NumForm::kOneExp;
  switch (k) {
    case kWAbs: case kWEof: case kWGpos: case kWInt: case kWSgn: case kWSqr: case kWSys:
    case kWRnd: case kWDollarAoschan: case kWDollarMde: case kWDollarM47err:
      return NumForm::kOneExp;
    case kWAnd: case kWMod: case kWOr: case kWShft: case kWDollarSex: case kWDollarXor: case kWXor:
    case kTokAmpersand: case kTokQuestion:
      return NumForm::kTwoExp;
    case kWAsc: case kWLen: case kWDollarAsx: case kWDollarByteaddr: case kWDollarWordaddr: case kWIasc:
      return NumForm::kOneStr;
    case kWMax: case kWMin: return NumForm::kMaxMin;
    case kWPos: return NumForm::kPos;
    case kWVal: case kWFVal: return NumForm::kVal;
    case kWDollarChn: return NumForm::kBare;
    default: return NumForm::kNone;
  }
}

bool is_string_function(int k) {
  switch (k) {
    case kWAerm: case kWChr: case kWCrm: case kWErm: case kWFill: case kWTrun: case kWUcm:
    case kWDollarDate: case kWFcb: case kWIchr: case kWTErm:
      return true;
    default:
      return false;
  }
}

bool at_end() { return uSYMB == kTokEnd; }

}  // namespace

bool is_function_token(int token) {
  return token >= 0 && (numeric_form(token) != NumForm::kNone || is_string_function(token));
}

namespace {

// The M47 dialect's "$" words are reserved in every dialect, but only the
// M47 dialect has their operands: elsewhere they are a syntax error.
void m47_operand_check(int fn) {
  if (fn >= kWDollarAoschan && fn <= kWDollarDoUntil && !is_M47) uSYNerr(kErrSyntax);
}

int numeric_function() {
  int fn = uSYMB;
  m47_operand_check(fn);
  NumForm form = numeric_form(fn);
  if (form == NumForm::kBare) {
    nxtsym();
    return uNFUN0(fn);
  }
  uCHKlp();
  int node = -1;
  switch (form) {
    case NumForm::kOneExp: {
      int a = uRexp();
      if (a < 0) return -1;
      node = uNFUN1(fn, a);
      break;
    }
    case NumForm::kTwoExp: {
      int a = uRexp();
      if (a < 0) return -1;
      uIGNORE(kTokComma);
      int b = uRexp();
      if (b < 0) return -1;
      node = uNFUN2(fn, a, b);
      break;
    }
    case NumForm::kOneStr: {
      int a = uRsterm();
      if (a < 0) return -1;
      node = uNFUN1(fn, a);
      break;
    }
    case NumForm::kMaxMin: {
      int a = uRexp();
      if (a < 0) return -1;
      uIGNORE(kTokComma);
      int b = uRexp();
      if (b < 0) return -1;
      // Further arguments form a chain whose head is the last one.
      int chain = 0;
      for (;;) {
        uIGNORE(kTokComma);
        if (uSYMB == kTokRParen || at_end()) break;
        int e = uRexp();
        if (e < 0) return -1;
        chain = uDYADic(kTokComma, uMONADic(kOpListElement, e), chain);
      }
      node = uNFUN3(fn, a, b, chain);
      break;
    }
    case NumForm::kPos: {
      int a = uRsterm();
      if (a < 0) return -1;
      uIGNORE(kTokComma);
      int b = uRsterm();
      if (b < 0) return -1;
      uIGNORE(kTokComma);
      int c = uRexp();
      if (c < 0) return -1;
      node = uNFUN3(fn, a, b, c);
      break;
    }
    case NumForm::kVal: {
      int a = uRsterm();
      if (a < 0) return -1;
      uIGNORE(kTokComma);
      int v;
      if (uSYMB == kTokRParen && is_CLBX) {
        v = kNone;
      } else {
        if (uSYMB != kTokNumName) uSYNerr(kErrBadExpression);
        v = uRsubn();
        if (v < 0) return -1;
      }
      node = uNFUN2(fn, a, v);
      break;
    }
    default:
      return -1;
  }
  uCHKrp();
  return node;
}

int string_function() {
  int fn = uSYMB;
  m47_operand_check(fn);
  uCHKlp();
  int node;
  switch (fn) {
    case kWCrm: case kWUcm: {
      int a = uRsterm();
      if (a < 0) return -1;
      node = uSFUN1(fn, a);
      break;
    }
    case kWTrun: {
      int a = uRsterm();
      if (a < 0) return -1;
      if (uIGNORE(kTokComma)) {
        int b = uRexp();
        if (b < 0) return -1;
        node = uSFUN2(kWTrun2, a, b);
      } else {
        node = uSFUN1(fn, a);
      }
      break;
    }
    case kWAerm: case kWErm: case kWFcb: {
      int a = uRexp();
      if (a < 0) return -1;
      node = uSFUN1(fn, a);
      break;
    }
    case kWDollarDate: {
      int args[3] = {kNone, kNone, kNone};
      args[0] = uRexp();
      if (args[0] < 0) return -1;
      for (int n = 1; n < 3; ++n) {
        uIGNORE(kTokComma);
        if (uSYMB == kTokRParen || at_end()) break;
        args[n] = uRexp();
        if (args[n] < 0) return -1;
      }
      node = uSFUN3(fn, args[0], args[1], args[2]);
      break;
    }
    default: {  // CHR$, FILL$, ICHR$, T_ERM$: a second argument changes the kind
      int a = uRexp();
      if (a < 0) return -1;
      if (uIGNORE(kTokComma)) {
        int b = uRexp();
        if (b < 0) return -1;
        int two = fn == kWChr ? kWChr2 : fn == kWFill ? kWFill2 : fn == kWIchr ? kWIchr2 : kWTErm2;
        node = uSFUN2(two, a, b);
      } else {
        node = uSFUN1(fn, a);
      }
      break;
    }
  }
  uCHKrp();
  return node;
}

// The element and substring of string name var, at its "(".
[[gnu::noinline]] int string_part(int var) {
  nxtsym();
  int element = kNone;
  if (uSYMB == kTokHash) {
    nxtsym();
    element = uRexp();
    if (element < 0) return -1;
    uIGNORE(kTokComma);
    if (uSYMB == kTokRParen) {
      nxtsym();
      return uSUB1(var, kNone, element);
    }
  }
  int start = uRexp();
  if (start < 0) return -1;
  int node;
  if (uIGNORE(kTokComma)) {
    int end = uRexp();
    if (end < 0) return -1;
    node = uSUB2(var, start, end, element);
  } else {
    node = uSUB1(var, start, element);
  }
  uCHKrp();
  return node;
}

// A string name with its optional element and substring, the name current.
int string_reference() {
  const int var = uTOKcur();
  nxtsym();
  if (uSYMB != kTokLParen) return uSYNtok(var);
  return string_part(var);
}

int compound_primary();

// An operand: a constant or a variable (no element, not the dummy of a
// DEF) is made here; every other operand by compound_primary.
[[gnu::always_inline]] inline int primary() {
  const int k = uSYMB;
  if (k == kTokInteger) {
    const int leaf = syn_node(k, tokcur - 1);
    nxtsym();
    return leaf;
  }
  if (k == kTokNumName && dummy_token < 0 && uTOKtype(tokcur) != kTokLParen) {
    const int var = tokcur - 1;
    nxtsym();
    return syn_node(k, var);
  }
  return compound_primary();
}

// The right operand of "^": signs and NOT apply to one primary, so that a
// further "^" binds to the left (2^3^2 is (2^3)^2).
int power_operand() {
  if (uSYMB == kWNot || uSYMB == kTokTilde) {
    int op = uSYMB;
    nxtsym();
    int e = primary();
    return e < 0 ? -1 : uMONADic(op, e);
  }
  int minus = 0;
  while (uSYMB == kTokMinus) {
    ++minus;
    nxtsym();
  }
  int e = primary();
  if (e < 0) return -1;
  return minus % 2 ? uMONADic(kTokMinus, e) : e;
}

// Every operand passes through unary and power: both are taken into their
// callers.
[[gnu::always_inline]] inline int power() {
  int left = primary();
  if (left < 0) return -1;
  while (uSYMB == kTokPower) {
    nxtsym();
    int right = power_operand();
    if (right < 0) return -1;
    left = uDYADic(kTokPower, left, right);
  }
  return left;
}

[[gnu::always_inline]] inline int unary() {
  if (uSYMB == kWNot || uSYMB == kTokTilde) {
    int op = uSYMB;
    nxtsym();
    int e = power();
    return e < 0 ? -1 : uMONADic(op, e);
  }
  int minus = 0;
  while (uSYMB == kTokMinus) {
    ++minus;
    nxtsym();
  }
  int e = power();
  if (e < 0) return -1;
  return minus % 2 ? uMONADic(kTokMinus, e) : e;
}

// How tightly a binary operator binds its operands, loosest first; 0 for a
// token that joins no operands.
enum BindingLevel { kNotBinary = 0, kOrLevel, kAndLevel, kRelationLevel, kSumLevel, kTermLevel };

struct BindingLevels {
  unsigned char of[kStatementKinds] = {};
  constexpr BindingLevels() {
    of[kWOr] = of[kTokQuestion] = kOrLevel;
    of[kWAnd] = of[kTokAmpersand] = kAndLevel;
    of[kTokEqual] = of[kTokLess] = of[kTokGreater] = of[kTokNotEqual] = of[kTokLessEqual] =
        of[kTokGreaterEqual] = kRelationLevel;
    of[kTokPlus] = of[kTokMinus] = kSumLevel;
    of[kTokTimes] = of[kTokDivide] = kTermLevel;
  }
};
constexpr BindingLevels kBindingLevels;

int binding_level(int token) {
  return static_cast<unsigned>(token) < static_cast<unsigned>(kStatementKinds) ? int{kBindingLevels.of[token]}
                                                                               : int{kNotBinary};
}
static_assert(kTokLess + 1 == kTokGreater && kTokGreater + 1 == kTokNotEqual &&
              kTokNotEqual + 1 == kTokLessEqual && kTokLessEqual + 1 == kTokGreaterEqual,
              "the relational operators are the run that uRELOP tests");

int operator_run(int least);

// A run that is one constant or plain variable, followed by no operator,
// "^" or "(": the leaf itself, as operator_run would make it.
[[gnu::always_inline]] inline int operand_run(int least) {
  const int k = uSYMB;
  if (k == kTokInteger || (k == kTokNumName && dummy_token < 0)) {
    const int next = uTOKtype(tokcur);
    if (binding_level(next) == kNotBinary && next != kTokPower && next != kTokLParen) {
      const int at = tokcur - 1;
      if (k == kTokInteger) {
        const int leaf = syn_node(k, at);
        nxtsym();
        return leaf;
      }
      nxtsym();
      return syn_node(k, at);
    }
  }
  return operator_run(least);
}

// Operands joined by the operators that bind at least as tightly as least,
// each operator taking the tighter-bound run behind it as its right operand,
// so that operators of one level group from the left; behind an operator only
// operators of its level or looser go on. A run that may be a relation (least
// at or below the relations) may start with a string comparison: a string
// term, a relational operator and a string term, after which only further
// relations and looser operators go on.
int operator_run(int least) {
  int left;
  int tightest = kTermLevel;
  if (least <= kRelationLevel && uSYMB != kTokNumName && uSYMB != kTokInteger &&
      (uSYMB == kTokStrName || uSYMB == kTokString || uSTRfun(uSYMB))) {
    left = uRsterm();
    if (left < 0) return -1;
    if (!uRELOP(uSYMB)) uSYNerr(kErrSyntax);
    const int op = uSTRrelop(uSYMB);
    nxtsym();
    const int right = uRsterm();
    if (right < 0) return -1;
    left = uDYADic(op, left, right);
    tightest = kRelationLevel;
  } else {
    left = unary();
    if (left < 0) return -1;
  }
  for (;;) {
    const int level = binding_level(uSYMB);
    if (level < least || level > tightest || level == kNotBinary) return left;
    const int op = uSYMB;
    nxtsym();
    const int right = level == kTermLevel ? unary() : operand_run(level + 1);
    if (right < 0) return -1;
    left = uDYADic(op, left, right);
    // The right operand took every tighter operator it could: one left behind
    // (behind a string comparison) is no operand of this run either.
    tightest = level;
  }
}

// The operands that are not a plain leaf: parentheses, elements, functions.
[[gnu::noinline]] int compound_primary() {
  // The operand kinds first: none of them is a function word.
  int k = uSYMB;
  switch (k) {
    case kTokInteger: case kTokDecimal: case kTokOnMarker: case kTokOffMarker: {
      int leaf = uSYNtok(-1);
      nxtsym();
      return leaf;
    }
    case kTokLParen: {
      nxtsym();
      int e = uRexp();
      if (e < 0) return -1;
      if (uSYMB != kTokRParen) uSYNerr(kErrUnexpectedText);
      nxtsym();
      return uMONADic(kOpParentheses, e);
    }
    case kTokNumName: {
      int var = uTOKcur();
      if (dummy_token >= 0 && uTOKeq(var, dummy_token)) {
        nxtsym();
        return uSYNitem(kNodeDummy);
      }
      nxtsym();
      if (uSYMB != kTokLParen) return uSYNtok(var);
      nxtsym();
      return uRsubscript(var);
    }
    default:
      if (numeric_form(k) != NumForm::kNone) return numeric_function();
      uSYNerr(kErrBadExpression);
  }
}

}  // namespace

int uRexp() { return operand_run(kOrLevel); }

int uRsubn() {
  if (uSYMB != kTokNumName) uSYNerr(kErrSyntax);
  int var = uTOKcur();
  nxtsym();
  if (uSYMB != kTokLParen) return uSYNtok(var);
  nxtsym();
  return uRsubscript(var);
}

int uRsubscript(int variable) {
  int index[4];
  int n = 0;
  while (uSYMB != kTokRParen) {
    if (n == 4) uSYNerr(kErrBadExpression);
    index[n] = uRexp();
    if (index[n] < 0) return -1;
    ++n;
    uIGNORE(kTokComma);
  }
  if (n == 0) uSYNerr(kErrBadExpression);
  nxtsym();
  int leaf = variable;
  switch (n) {
    case 1: return uSUB1(leaf, index[0], 0);
    case 2: return uSUB2(leaf, index[0], index[1], 0);
    case 3: return uSUB3(leaf, index[0], index[1], index[2]);
    default: return uSUB4(leaf, index[0], index[1], index[2], index[3]);
  }
}

int uRstvar() {
  if (uSYMB != kTokStrName) uSYNerr(kErrSyntax);
  return string_reference();
}

int uRstring() {
  if (uSYMB == kTokStrName) return string_reference();
  if (uSYMB != kTokString) uSYNerr(kErrSyntax);
  int leaf = uSYNtok(-1);
  nxtsym();
  return leaf;
}

int uRsterm() {
  if (uSYMB == kTokString) {
    int leaf = uSYNtok(-1);
    nxtsym();
    return leaf;
  }
  if (uSYMB == kTokStrName) return string_reference();
  if (is_string_function(uSYMB)) return string_function();
  int e = uRexp();
  return e < 0 ? -1 : uSTRexp(e);
}

int uRsexp() {
  int left = uRsterm();
  if (left < 0) return -1;
  while (uSYMB == kTokComma || (is_CLBX && uSYMB == kTokSemicolon)) {
    nxtsym();
    int right = uRsterm();
    if (right < 0) return -1;
    left = uSYNcat(left, right);
  }
  return left;
}

int uRlabel() {
  if (uSYMB != kTokLabel) uSYNerr(kErrSyntax);
  int leaf = uSYNtok(-1);
  nxtsym();
  return leaf;
}

int uCHKlp() {
  nxtsym();
  if (uSYMB != kTokLParen) uSYNerr(kErrUnexpectedText);
  nxtsym();
  return 0;
}

int uCHKrp() {
  if (uSYMB != kTokRParen) uSYNerr(kErrUnexpectedText);
  nxtsym();
  return 0;
}

int uRELOP(int kind) {
  return kind == kTokEqual || (kind >= kTokLess && kind <= kTokGreaterEqual);
}

int uSTRrelop(int kind) {
  switch (kind) {
    case kTokEqual: return kTokStrEqual;
    case kTokNotEqual: return kTokStrNotEqual;
    case kTokLess: return kTokStrLess;
    case kTokGreater: return kTokStrGreater;
    case kTokLessEqual: return kTokStrLessEqual;
    case kTokGreaterEqual: return kTokStrGreaterEqual;
    default: return kind;
  }
}

int uSTRfun(int kind) { return is_string_function(kind) ? 1 : 0; }

void uDUMset(int token) { dummy_token = token; }

int uRdef() {
  nxtsym();
  int fn = uSYMB;
  if (fn < 1 || fn > 26) uSYNerr(kErrSyntax);
  nxtsym();
  if (uSYMB != kTokLParen) uSYNerr(kErrSyntax);
  nxtsym();
  if (uSYMB != kTokNumName) uSYNerr(kErrSyntax);
  int dummy = uTOKcur();
  nxtsym();
  if (uSYMB != kTokRParen) uSYNerr(kErrSyntax);
  nxtsym();
  if (uSYMB != kTokEqual) uSYNerr(kErrSyntax);
  nxtsym();
  // The dummy must not outlive this statement, whatever the expression does.
  struct DummyScope {
    explicit DummyScope(int t) { uDUMset(t); }
    ~DummyScope() { uDUMset(-1); }
  } scope(dummy);
  int e = uRexp();
  if (e < 0) return -1;
  return uSTMT3(kWDef, fn - 1, e, dummy);
}
