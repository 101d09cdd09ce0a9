/*
 * Walks syntax tree nodes and emits opcodes that leave a number in A or a string in string
 * register A. Numeric generators return 1 for a real result and 0 for an integer, and their
 * callers use this to place conversions and pick FLTPNT forms. An operand that must wait is moved
 * to B with to_b and claimed again with pop_b, and these calls have to pair up. The file-level
 * counters mirror what the registers will hold at run time, so code must be emitted in the order
 * it will execute.
 */
#include "compiler/expression_codegen.h"

#include "base/config.h"
#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "compiler/statement_codegen.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "qrt/config_access.h"
#include "store/numeric_names.h"
#include "store/opcodes.h"

#include <cstdint>

namespace {


// The active flags say that B holds a waiting operand, and the stack counts say how many older
// ones were pushed. The numeric and string registers are tracked apart.
int bactive = 0, bstack = 0, sbactive = 0, sbstack = 0;
// Set once a string array element has been selected, so that later string terms without an element
// select element 0 again.
int str_array = 0;

// The operand in A moves to B (and a B in use onto the stack), and back;
// the numeric and the string registers each with their own instructions.
[[gnu::always_inline]] inline void move_to_b(int& active, int& stack, int push, int atob) {
  // For nested operations the outer to_b emits ATOB and the inner one PUSHB. The inner pop_b then
  // emits nothing, as B still holds its operand, and the outer pop_b emits POPB to bring the older
  // operand back.
  if (active) {
    uGop(push);
    ++stack;
  } else {
    uGop(atob);
  }
  active = 1;
}
[[gnu::always_inline]] inline void move_back(int& active, int& stack, int pop) {
  // An inactive B with a count above zero means that an inner operation has used B up, so the
  // waiting operand must come off the stack.
  if (!active && stack > 0) {
    uGop(pop);
    --stack;
  }
  active = 0;
}
[[gnu::always_inline]] inline void to_b() { move_to_b(bactive, bstack, op::PUSHB, op::ATOB); }
[[gnu::always_inline]] inline void pop_b() { move_back(bactive, bstack, op::POPB); }

int kind(int node) { return uSYNget(node); }
int cell(int node, int k) { return uSYNget(node + k); }
bool absent(int node) { return node < 0; }
// Cell k of a node whose kind was read, k below the node's size: a node's
// cells were made together, so they all lie below synp.
int own(int node, int k) { return static_cast<int16_t>(syn_tree[node + k]); }
int leaf_var(int leaf) { return uTOKnum(own(leaf, 1)); }

void esc_sub(int op, int sub) {
  uGop(op);
  uGEN(sub);
}
void gen2(int value) {
  // The high byte goes first: 300 is written as 1, 44.
  uGEN((value >> 8) & 0xFF);
  uGEN(value & 0xFF);
}
// FLTPNT with a variable operand: the 1-byte form, or the next sub-op with
// a 2-byte number.
void fp_var(int sub1, int v) {
  uGop(op::FLTPNT);
  // Loading variable 300 with FLOAD (1) gives FLTPNT, 2, 1, 44, while variable 7 gives FLTPNT, 1,
  // 7. A wide form must therefore be numbered directly after its narrow one.
  if (v > 255) {
    uGEN(sub1 + 1);
    gen2(v);
  } else {
    uGEN(sub1);
    uGEN(v);
  }
}

int dyadic(int node);
int monadic(int node);

// A numeric variable operand into A (checked first under INIT): 1 where it
// is a real, loaded into the floating register.
[[gnu::always_inline]] inline int load_num_var(int node) {
  const int v = leaf_var(node);
  if (uINIT) emit_var_op(op::CHECK, op::CHECKX, v);
  if (real_variable(v)) {
    fp_var(fp::FLOAD, v);
    return 1;
  }
  emit_load_var(v);
  return 0;
}

// A numeric operand's code, its type the result (1 for a real): a variable
// or a constant inline, an operator's node straight to its generator, every
// other operand through uGrexp.
[[gnu::always_inline]] inline int rexp(int node) {
  // A negative node has no kind to read, so it skips the shortcuts and reaches uGrexp, which
  // raises the error.
  if (node >= 0) {
    const int k = kind(node);
    if (k == kTokNumName) return load_num_var(node);
    if (k == kTokInteger) {
      emit_load_const(uTOKnval(own(node, 1)));
      return 0;
    }
    if (k == kNodeDyadic) return dyadic(node);
    if (k == kNodeMonadic) return monadic(node);
  }
  return uGrexp(node);
}

void emit_real_literal(int tok) {
  const uint64_t v = uTOKnval(tok);
  uGop(op::FLTPNT);
  uGEN(fp::REAL);
  uGEN(uTOKndec(tok));
  emit_magnitude(v);
}

bool is_plain_var(int node) { return !absent(node) && kind(node) == kTokNumName; }

// As operators the words AND and OR give the logical opcodes and the signs give AND and OR. As
// function names in numeric_function, word and sign share one opcode.
int int_operator(int op) {
  switch (op) {
    case kWAnd: return op::LOGAND;
    case kWOr: return op::LOGOR;
    case kTokAmpersand: return op::AND;
    case kTokQuestion: return op::OR;
    case kTokPlus: return op::ADD;
    case kTokMinus: return op::SUB;
    case kTokTimes: return op::MUL;
    case kTokDivide: return op::DIV;
    case kTokPower: return op::PWR;
    case kTokEqual: return op::EQ;
    case kTokNotEqual: return op::NE;
    case kTokLess: return op::LS;
    case kTokGreater: return op::GR;
    case kTokLessEqual: return op::LE;
    case kTokGreaterEqual: return op::GE;
    default: uSYNerr(kErrBadExpression);
  }
}

// FLTPNT sub-op of a dyadic operator; -1 for an operator without one.
int fp_operator(int op) {
  // The ampersand and the question mark have no entry, so dyadic raises a syntax error when either
  // of their operands is real.
  switch (op) {
    case kTokPlus: return 5;
    case kTokMinus: return 6;
    case kTokTimes: return 7;
    case kTokDivide: return 8;
    case kTokPower: return 9;
    case kTokEqual: return 10;
    case kTokNotEqual: return 11;
    case kTokLess: return 12;
    case kTokGreater: return 13;
    case kTokLessEqual: return 14;
    case kTokGreaterEqual: return 15;
    case kWAnd: return 18;
    case kWOr: return 19;
    default: return -1;
  }
}

// Only these operators keep a real result real; comparisons and logical operators on reals report
// an integer.
bool arithmetic(int op) {
  return op == kTokPlus || op == kTokMinus || op == kTokTimes || op == kTokDivide || op == kTokPower;
}

// Index 0..5 of an operator that has short forms (+ - * / = <>), else -1.
int short_index(int op) {
  // The order is shared with the opcode tables in dyadic and the sub-op sums in real_short.
  // Indexes below 4 must stay the arithmetic ones, because dyadic derives the result type from
  // that.
  switch (op) {
    case kTokPlus: return 0;
    case kTokMinus: return 1;
    case kTokTimes: return 2;
    case kTokDivide: return 3;
    case kTokEqual: return 4;
    case kTokNotEqual: return 5;
    default: return -1;
  }
}

// The short real form of an operator with a variable or a constant up to 255
// (its value) on the right.
void real_short(int index, int right, int literal) {
  // For "*" the index is 2: a variable takes sub-op 29 + 4 = 33, or 34 for a number above 255, and
  // a constant takes 43.
  if (kind(right) == kTokNumName) {
    fp_var(29 + 2 * index, leaf_var(right));
  } else {
    uGop(op::FLTPNT);
    uGEN(41 + index);
    uGEN(literal);
  }
}

[[gnu::noinline]] int dyadic(int node) {
  const int op = own(node, 1), left = own(node, 2), right = own(node, 3);
  // String comparison: the right side waits in string register B while the left is loaded into A.
  // The opcode is SEQ plus the token's distance from kTokStrEqual, so opcodes and tokens must run
  // in the same order.
  if (op >= kTokStrEqual && op <= kTokStrGreaterEqual) {
    if (!generate_selector_function(right, op::SFN)) uGsterm(right, false);
    uGsatob();
    if (!generate_selector_function(left, op::SFN)) uGsterm(left, false);
    uGspopb();
    uGop(op::SEQ + (op - kTokStrEqual));
    return 0;
  }
  int si = short_index(op);
  // A variable or a constant up to 255 on the right takes the short form.
  const int rkind = si >= 0 && !absent(right) ? kind(right) : kNone;
  // The value stays 64 bits wide until it has been compared with 255, so that a large constant
  // cannot pass as a small one through narrowing.
  const uint64_t literal = rkind == kTokInteger ? uTOKnval(own(right, 1)) : 0;
  if (rkind == kTokNumName || (rkind == kTokInteger && literal <= 255)) {
    // Only the left operand is loaded here, as the instruction itself names the right one; B is
    // not needed.
    int lreal = rexp(left);
    bool rvar = rkind == kTokNumName;
    const int v = rvar ? leaf_var(right) : 0;
    bool rreal = rvar && real_variable(v);
    if (lreal || rreal) {
      // One real operand makes the whole operation real, so an integer left operand in A is
      // converted first.
      if (!lreal) uGfop(fp::AFLT);
      real_short(si, right, static_cast<int>(literal));
      // Indexes 0 to 3 are arithmetic and give a real; 4 and 5 are comparisons and give an
      // integer.
      return si < 4 ? 1 : 0;
    }
    if (rvar) {
      if (uINIT) emit_var_op(op::CHECK, op::CHECKX, v);
      // Rows follow short_index: x - 5 has index 1 and becomes a load of x, then SUBI with the
      // byte 5.
      static const int k1[] = {op::ADDV, op::SUBV, op::MULV, op::DIVV, op::EQV, op::NEV};
      static const int kx[] = {op::ADDVX, op::SUBVX, op::MULVX, op::DIVVX, op::EQVX, op::NEVX};
      emit_var_op(k1[si], kx[si], v);
    } else {
      static const int ki[] = {op::ADDI, op::SUBI, op::MULI, op::DIVI, op::EQI, op::NEI};
      uGop(ki[si]);
      uGEN(static_cast<int>(literal));
    }
    return 0;
  }
  // The right operand is evaluated first so that the left ends in A and the right in B, as SUB and
  // DIV need. With integer variables and INIT off, a - b * c becomes load b, MULV c, ATOB, load a,
  // SUB.
  int rreal = rexp(right);
  to_b();
  int lreal = rexp(left);
  if (rreal || lreal) {
    // The left operand is converted while it is in A. The right one can be converted only after
    // pop_b, when B is certain to hold it again.
    if (!lreal) uGfop(fp::AFLT);
    pop_b();
    if (!rreal) uGbflt();
    int sub = fp_operator(op);
    if (sub < 0) uSYNerr(kErrSyntax);
    uGfop(sub);
    return arithmetic(op) ? 1 : 0;
  }
  pop_b();
  uGop(int_operator(op));
  return 0;
}

[[gnu::noinline]] int monadic(int node) {
  const int op = own(node, 1), operand = own(node, 2);
  if (op == kOpParentheses) {
    int r = rexp(operand);
    // BRACKETS follows the operand's code, and the operand's type passes through unchanged.
    uGop(op::BRACKETS);
    return r;
  }
  int r = rexp(operand);
  // The tilde has no real form and is an error here. NOT of a real still reports a real, unlike
  // the comparisons in dyadic.
  if (r) {
    if (op == kWNot) uGfop(fp::NOT);
    else if (op == kTokMinus) uGfop(fp::NEG);
    else uSYNerr(kErrBadExpression);
    return 1;
  }
  if (op == kWNot) uGop(op::NOT);
  else if (op == kTokTilde) uGop(op::TILDE);
  else if (op == kTokMinus) uGop(op::NEG);
  else uSYNerr(kErrBadExpression);
  return 0;
}

// The subscript reaches A as an integer through uGexp before the fetch. uGrexp reports array
// elements as integers.
[[gnu::noinline]] void element1(int node) {
  int v = uTOKnum(own(node, 1));
  uGexp(own(node, 2));
  if (uINIT) emit_var_op(op::CHECK, op::CHECKX, v);
  emit_var_op(op::A1, op::A1X, v);
}

// The second subscript waits in B while the first is loaded into A: for element (2,300), A holds 2
// and B holds 300.
[[gnu::noinline]] void element2(int node) {
  int v = uTOKnum(own(node, 1));
  uGexp(own(node, 3));
  to_b();
  uGexp(own(node, 2));
  pop_b();
  if (uINIT) emit_var_op(op::CHECK, op::CHECKX, v);
  emit_var_op(op::A2, op::A2X, v);
}

bool is_val_call(int node) {
  return !absent(node) && kind(node) == kNodeNumFunction &&
         (cell(node, 1) == kWVal || cell(node, 1) == kWFVal);
}

// A VAL call may store into a variable that the second argument reads, so it runs first when it is
// the first argument. The operands then end up in swapped registers, so use this only for
// operators that do not depend on operand order.
void two_args(int a, int b) {
  if (is_val_call(a)) {
    uGexp(a);
    to_b();
    uGexp(b);
  } else {
    uGexp(b);
    to_b();
    uGexp(a);
  }
  pop_b();
}

// Combines the operand in B (type rb) with the one in A (type ra).
int max_min_combine(int fn, int ra, int rb) {
  int sub = fn == kWMax ? fp::MAX : fp::MIN;
  if (!ra && !rb) {
    pop_b();
    uGop(fn == kWMax ? op::MAX : op::MIN);
    return 0;
  }
  // A is converted before pop_b and B after it, because until then B may belong to an inner
  // operation and the waiting operand may be on the stack.
  if (!ra) uGfop(fp::AFLT);
  pop_b();
  if (!rb) uGbflt();
  uGfop(sub);
  return 1;
}

int val_call(int node) {
  int fn = cell(node, 1), s = cell(node, 2), v = cell(node, 3);
  // codep is the index of the last byte written, so the call's code begins at start + 1. With
  // start 10 and codep 16 there are 6 bytes, 11 to 16.
  int start = codep;
  uGsterm(s, false);
  uGop(op::VAL);
  // The store into the variable comes directly after VAL, before NRES5 and FPVAL produce the
  // number that the call returns.
  if (!absent(v)) {
    uGcheck(v);
    uGstore(v);
  }
  uGop(op::NRES5);
  if (fn == kWFVal) uGfop(fp::FPVAL);
  // Unless BBVAL reads yes, the code just emitted is also handed to uPATCHin, in addition to the
  // code already in place here.
  if (!setting_yes("BBVAL")) {
    unsigned char copy[kCodeBufferBytes];
    int n = codep - start;
    for (int i = 0; i < n; ++i) copy[i] = code[start + 1 + i];
    uPATCHin(copy, n);
  }
  return fn == kWFVal ? 1 : 0;
}

[[gnu::noinline]] int numeric_function(int node) {
  // A function without arguments may be the last node in the tree, with no cell 2 to read; the
  // bound keeps the read inside the tree.
  int fn = cell(node, 1), a = node + 2 < uSYNpos() ? cell(node, 2) : kNone;
  // The second argument exists only in the forms that have one.
  auto second = [node] { return cell(node, 3); };
  // The byte after FN is the distance from kWFna, 0 for the first function, and must agree with
  // the number uGdef writes after DEF.
  if (fn >= kWFna && fn <= kWFnz) {
    uGexp(a);
    uGop(op::FN);
    uGEN(fn - kWFna);
    return 0;
  }
  switch (fn) {
    // These three keep a real argument real; each has both an integer opcode and a FLTPNT sub-op.
    case kWAbs: case kWInt: case kWSqr: {
      if (rexp(a)) {
        uGfop(fn == kWAbs ? fp::ABS : fn == kWSqr ? fp::SQR : fp::INT);
        return 1;
      }
      uGop(fn == kWAbs ? op::ABS : fn == kWSqr ? op::SQR : op::INT);
      return 0;
    }
    case kWAnd: case kWOr: case kWXor: case kWDollarXor: case kTokAmpersand: case kTokQuestion:
      two_args(a, second());
      if (fn == kWAnd || fn == kTokAmpersand) uGop(op::AND);
      else if (fn == kWOr || fn == kTokQuestion) uGop(op::OR);
      else if (fn == kWXor) esc_sub(op::CLBX, 85);
      else esc_sub(op::M47, 43);
      return 0;
    case kWAsc: case kWLen: case kWDollarAsx: case kWDollarByteaddr: case kWDollarWordaddr: case kWIasc:
      uGsterm(a, false);
      if (fn == kWAsc) uGop(op::ASC);
      else if (fn == kWLen) uGop(op::LEN);
      else if (fn == kWIasc) esc_sub(op::CLBX, 80);
      else esc_sub(op::M47, fn == kWDollarAsx ? 2 : fn == kWDollarByteaddr ? 4 : 42);
      return 0;
    // These work on integers only: uGexp converts a real argument before the opcode sees it.
    case kWEof: case kWGpos: case kWSgn: case kWSys: case kWRnd:
    case kWDollarAoschan: case kWDollarMde: case kWDollarM47err:
      uGexp(a);
      switch (fn) {
        case kWEof: uGop(op::EOF_); break;
        case kWGpos: uGop(op::GPOS); break;
        case kWSgn: uGop(op::SGN); break;
        case kWSys: uGop(op::SYS); break;
        case kWRnd: uGop(op::RND); break;
        case kWDollarAoschan: esc_sub(op::M47, 1); break;
        case kWDollarMde: esc_sub(op::M47, 21); break;
        default: esc_sub(op::M47, 3); break;
      }
      return 0;
    // The second argument waits in B while the first is evaluated, and the types of both decide
    // how they are combined.
    case kWMax: case kWMin: {
      int rb = rexp(second());
      to_b();
      int ra = rexp(a);
      int r = max_min_combine(fn, ra, rb);
      // Further arguments are chained last first, and a 0 ends the chain. For MAX(1,2,3,4) the
      // code combines 1 with 2, then 4, then 3, with the running result waiting in B each time.
      for (int chain = cell(node, 4); chain > 0 && kind(chain) == kNodeDyadic; chain = cell(chain, 3)) {
        to_b();
        int element = cell(chain, 2);
        int re = rexp(cell(element, 2));
        // Once one argument is real the running type stays 1, so later integer arguments are
        // converted too.
        r = max_min_combine(fn, re, r) | r | re;
      }
      return r;
    }
    case kWMod: case kWShft: case kWDollarSex:
      // Operand order matters here: for MOD(17,5), A must hold 17 and B 5.
      uGexp(second());
      to_b();
      uGexp(a);
      pop_b();
      if (fn == kWMod) uGop(op::MOD);
      else if (fn == kWShft) uGop(op::SHFT);
      else esc_sub(op::M47, 30);
      return 0;
    case kWPos:
      // The string in cell 3 goes to string register B and the one in cell 2 to A. The numeric
      // argument may use string register A itself, so A is saved around it.
      uGsterm(second(), false);
      uGsatob();
      uGsterm(a, false);
      uGop(op::ASSAVE);
      uGexp(cell(node, 4));
      uGop(op::ASRESTORE);
      uGspopb();
      uGop(op::POS);
      return 0;
    case kWVal: case kWFVal:
      return val_call(node);
    case kWDollarChn:
      esc_sub(op::M47, 5);
      return 0;
    default:
      uSYNerr(kErrSyntax);
  }
}

// SFN selector of a string function word, 0 for none.
int sfn_selector(int fn) {
  switch (fn) {
    case kWAerm: return 1;
    case kWErm: return 2;
    case kWChr: return 3;
    case kWChr2: return 4;
    case kWCrm: return 5;
    case kWUcm: return 6;
    case kWFill: return 7;
    case kWFill2: return 8;
    case kWTrun: return 9;
    case kWTrun2: return 10;
    case kWIchr: return kSfnIchr;
    case kWIchr2: return kSfnIchr2;
    case kWTErm: return kSfnTerm;
    case kWTErm2: return kSfnTerm2;
    case kWFcb: return kSfnFcb;
    case kWDollarDate: return kSfnDate;
    default: return 0;
  }
}

// The operands of $DATE$(d[, in[, out]]): out (-1 when left out) into
// ARG3, in into B, d into A.
void date_operands(int node) {
  const int b = cell(node, 3), c = cell(node, 4);
  if (absent(c)) {
    // L0 + 1 loads the constant 1 and NEG makes it the -1 that stands for an argument left out.
    uGop(op::L0 + 1);
    uGop(op::NEG);
  } else {
    uGexp(c);
  }
  uGop(op::NARG3);
  if (absent(b)) {
    uGop(op::L0 + 1);
    uGop(op::NEG);
  } else {
    uGexp(b);
  }
  to_b();
  uGexp(cell(node, 2));
  pop_b();
}

}  // namespace

bool real_variable(int v) { return uNUMmode() != 0 && uNSTreal(v); }

// A flag left over from an earlier line would make the next to_b emit PUSHB where ATOB is needed,
// and every later pairing would be off.
void reset_expression_registers() {
  bactive = bstack = sbactive = sbstack = 0;
  str_array = 0;
}

void uGatob() { to_b(); }

void uGpopb() { pop_b(); }

void uGsatob() { move_to_b(sbactive, sbstack, op::SPUSHB, op::SATOB); }

void uGspopb() { move_back(sbactive, sbstack, op::SPOPB); }

// Reals share the counters and the move instructions of integers, so operands of both types can
// nest on one stack.
void uGfatob() { to_b(); }
void uGfpopb() { pop_b(); }
void uGbflt() { uGfop(fp::BFLT); }

// The result is 1 whatever the sub-op, even for TOINT, so callers that need the true type must
// work it out themselves.
int uGfop(int sub) {
  esc_sub(op::FLTPNT, sub);
  return 1;
}

// Emits code only under INIT. For an element the check names the array's own variable, and other
// node kinds pass without code.
void uGcheck(int node) {
  if (!uINIT || absent(node)) return;
  int k = kind(node);
  if (k == kTokNumName) emit_var_op(op::CHECK, op::CHECKX, leaf_var(node));
  else if (k == kNodeIndex1 || k == kNodeIndex2 || k == kNodeStrIndex1 || k == kNodeStrIndex2 ||
           k == kNodeIndexMany)
    emit_var_op(op::CHECK, op::CHECKX, uTOKnum(cell(node, 1)));
}

// Expects the element number in A.
void uGselem() {
  uGop(op::SELEM);
  str_array = 1;
}

// Without this, a term with no element would use the one selected by an earlier term. It
// overwrites A, so call it before loading a substring position.
void uGtest_selem() {
  if (!str_array) return;
  uGop(op::L0);
  uGop(op::SELEM);
}

void uGset_selem() { str_array = 0; }

int uGvnum(int token) { return uTOKnum(token); }

namespace {
// A plain variable loaded as it is (a real one too, as an integer operand
// takes it); false for every other node.
[[gnu::always_inline]] inline bool load_plain_var(int node) {
  if (!is_plain_var(node)) return false;
  const int v = leaf_var(node);
  if (uINIT) emit_var_op(op::CHECK, op::CHECKX, v);
  emit_load_var(v);
  return true;
}
}  // namespace

// Returns 1 when the load was emitted and 0 when nothing was, leaving the caller free to generate
// the node another way.
int uGsim_exp(int node) { return load_plain_var(node) ? 1 : 0; }

// Leaves an integer in A. A real result gets TOINT, but a plain variable returns earlier and never
// takes that path.
void uGexp(int node) {
  if (load_plain_var(node)) return;
  if (rexp(node)) uGfop(fp::TOINT);
}

void uGload(int node) { uGexp(node); }

int uGrexp(int node) {
  if (absent(node)) uSYNerr(kErrBadExpression);
  switch (kind(node)) {
    case kTokInteger:
      emit_load_const(uTOKnval(cell(node, 1)));
      return 0;
    case kTokOnMarker: case kTokOffMarker:
      emit_load_const(kind(node) == kTokOnMarker ? 1 : 0);
      return 0;
    case kTokDecimal:
      emit_real_literal(cell(node, 1));
      return 1;
    case kTokNumName: return load_num_var(node);
    // Stands for the parameter inside a DEF body, whose value comes from the call and not from a
    // variable.
    case kNodeDummy:
      uGop(op::LDUM);
      return 0;
    case kNodeDyadic: return dyadic(node);
    case kNodeMonadic: return monadic(node);
    case kNodeIndex1: case kNodeStrIndex1:
      element1(node);
      return 0;
    case kNodeIndex2: case kNodeStrIndex2:
      element2(node);
      return 0;
    case kNodeIndexMany:
      uGasub(node, 0);
      return 0;
    case kNodeNumFunction: return numeric_function(node);
    default: uSYNerr(kErrBadExpression);
  }
}

// Subscripts are folded in one at a time: three of them give ASUB 1, ASUB 2 and ASUB 3, each after
// its own expression, and a last ASUB with the selector tells what to do with the element.
void uGasub(int node, int selector) {
  int v = uTOKnum(cell(node, 1));
  int count = cell(node, 2);
  for (int i = 1; i <= count; ++i) {
    // The value built so far waits in B while the next subscript is evaluated in A.
    if (i > 1) to_b();
    uGexp(cell(node, 2 + i));
    if (i > 1) pop_b();
    uGop(op::ASUB);
    uGEN(i);
    gen2(v);
  }
  uGop(op::ASUB);
  uGEN(selector);
  gen2(v);
}

namespace {

// The operands of string function node fn, as both its selector form and its
// own instruction take them.
void sfn_operands(int fn, int node) {
  const int a = cell(node, 2);
  switch (fn) {
    case kWChr2: case kWFill2: case kWIchr2: case kWTErm2:
      // The second number waits in B while the first is loaded into A.
      uGexp(cell(node, 3));
      to_b();
      uGexp(a);
      pop_b();
      break;
    case kWDollarDate:
      date_operands(node);
      break;
    case kWCrm: case kWUcm: case kWTrun:
      uGsterm(a, false);
      break;
    case kWTrun2:
      uGsterm(a, false);
      uGexp(cell(node, 3));
      break;
    default:
      uGexp(a);
      break;
  }
}

// A string function's own instruction: an opcode, or an escape and its
// sub-operation.
struct OwnInstruction {
  int fn, op, sub;  // sub < 0: op alone
};
constexpr OwnInstruction kOwnInstructions[] = {
    {kWAerm, op::AERM, -1},  {kWChr, op::CHR, -1},     {kWErm, op::ERM, -1},     {kWFill, op::FILL, -1},
    {kWIchr, op::CLBX, 81},  {kWTErm, op::CLBX, 83},   {kWFcb, op::CLBX, 79},    {kWCrm, op::CRM, -1},
    {kWTrun, op::TRUN, -1},  {kWUcm, op::UCM, -1},     {kWDollarDate, op::M47, 8}, {kWIchr2, op::CLBX, 82},
    {kWTErm2, op::CLBX, 84}, {kWChr2, op::CHR2, -1},   {kWFill2, op::FILL2, -1}, {kWTrun2, op::TRUN2, -1},
};

}  // namespace

bool generate_selector_function(int node, int op) {
  if (absent(node) || kind(node) != kNodeStrFunction) return false;
  int fn = cell(node, 1);
  int sel = sfn_selector(fn);
  if (sel == 0) return false;
  sfn_operands(fn, node);
  uGop(op);
  uGEN(sel);
  return true;
}

// Takes the same operands as the selector form but ends in the function's own instruction; a
// function not in the table is a syntax error.
void uGsfun(int node) {
  const int fn = cell(node, 1);
  for (const OwnInstruction& own : kOwnInstructions) {
    if (own.fn != fn) continue;
    sfn_operands(fn, node);
    if (own.sub < 0) uGop(own.op);
    else esc_sub(own.op, own.sub);
    return;
  }
  uSYNerr(kErrSyntax);
}

// A receiving term is a target and takes the SOUT opcodes, any other the SIN ones. The digit
// counts the positions given: none, start, or start and end.
void uGsterm(int node, bool receiving) {
  if (absent(node)) uSYNerr(kErrSyntax);
  switch (kind(node)) {
    case kNodeStrFunction:
      if (!generate_selector_function(node, op::SFN)) uSYNerr(kErrSyntax);
      return;
    case kTokString:
      emit_literal_token(op::SLIT, cell(node, 1));
      return;
    case kTokStrName:
      uGtest_selem();
      if (receiving) emit_var_op(op::SOUT0, op::SOUT0X, leaf_var(node));
      else emit_var_op(op::SIN0, op::SIN0X, leaf_var(node));
      return;
    case kNodeIndex1: case kNodeStrIndex1: {
      int v = uTOKnum(cell(node, 1)), start = cell(node, 2), element = cell(node, 3);
      // The element number and the start both pass through A, so the element must be selected
      // before the start is loaded.
      if (!absent(element)) {
        uGexp(element);
        uGselem();
      } else {
        uGtest_selem();
      }
      if (!absent(start)) {
        uGexp(start);
        if (receiving) emit_var_op(op::SOUT1, op::SOUT1X, v);
        else emit_var_op(op::SIN1, op::SIN1X, v);
      } else if (receiving) {
        emit_var_op(op::SOUT0, op::SOUT0X, v);
      } else {
        emit_var_op(op::SIN0, op::SIN0X, v);
      }
      return;
    }
    case kNodeIndex2: case kNodeStrIndex2: {
      int v = uTOKnum(cell(node, 1)), element = cell(node, 4);
      if (!absent(element)) {
        uGexp(element);
        uGselem();
      } else {
        uGtest_selem();
      }
      // The end waits in B while the start goes to A: for positions 3 and 7, B holds 7 and A holds
      // 3.
      uGexp(cell(node, 3));
      to_b();
      uGexp(cell(node, 2));
      pop_b();
      if (receiving) emit_var_op(op::SOUT2, op::SOUT2X, v);
      else emit_var_op(op::SIN2, op::SIN2X, v);
      return;
    }
    default:
      uSYNerr(kErrSyntax);
  }
}

// Argument 1 stays in A, so load it last. Arguments 2 to 5 move on through consecutive opcodes: i
// = 4 gives NARG2 + 2.
void uGnarg(int node, int i) {
  if (i < 1 || i > 5) uSYNerr(kErrSyntax);
  uGexp(node);
  if (i > 1) uGop(op::NARG2 + i - 2);
}

void uGsarg(int node, int i, bool receiving) {
  if (i < 1 || i > 5) uSYNerr(kErrSyntax);
  uGsterm(node, receiving);
  if (i > 1) uGop(op::SARG2 + i - 2);
}

namespace {
// INIT or INITX of variable v as bytes.
int init_bytes(int v, unsigned char* out) {
  // Builds the instruction as raw bytes because uPATCHin takes bytes. Variable 7 needs three and
  // variable 300 four, ending in 1, 44, so out must have room for four.
  out[0] = op::ESCAPE;
  if (v > 255) {
    out[1] = static_cast<unsigned char>(op::esc(op::INITX));
    out[2] = static_cast<unsigned char>(v >> 8);
    out[3] = static_cast<unsigned char>(v);
    return 4;
  }
  out[1] = static_cast<unsigned char>(op::esc(op::INIT));
  out[2] = static_cast<unsigned char>(v);
  return 3;
}
// Gives the variable's number, for an element that of its array, and -1 for an absent node or
// another kind.
int target_var(int node) {
  if (absent(node)) return -1;
  int k = kind(node);
  if (k == kTokNumName) return leaf_var(node);
  if (k == kNodeIndex1 || k == kNodeIndex2 || k == kNodeIndexMany) return uTOKnum(cell(node, 1));
  return -1;
}
}  // namespace

void uGinit_at_start(int target) {
  if (!uINIT || absent(target)) return;
  int k = kind(target);
  // The kinds let through are ones for which target_var finds a number, so -1 never reaches
  // init_bytes.
  if (k != kTokNumName && k != kNodeIndex1 && k != kNodeIndex2) return;
  unsigned char bytes[4];
  uPATCHin(bytes, init_bytes(target_var(target), bytes));
}

void uGinitvar(int node) {
  if (!uINIT) return;
  int v = target_var(node);
  if (v >= 0) emit_var_op(op::INIT, op::INITX, v);
}

// The parameter's variable number is always written in two bytes. uGexp makes the body's result an
// integer, and FRTN ends the body.
void uGdef(int node) {
  uGop(op::DEF);
  uGEN(cell(node, 1));
  gen2(uTOKnum(cell(node, 3)));
  uGexp(cell(node, 2));
  uGop(op::FRTN);
}

// Concatenations nest to the left, so taking cell 1 before cell 2 hands the parts to uGcat in
// source order.
void uGsexp(int node) {
  if (!absent(node) && kind(node) == kNodeConcat) {
    uGsexp(cell(node, 1));
    uGsexp(cell(node, 2));
    return;
  }
  uGcat(node);
}
