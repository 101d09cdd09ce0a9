/*
 * Turns the syntax tree of one statement into code bytes. uGstmt finds the statement's node, looks
 * up a generator by the node's kind in a table filled on first use, and runs it; the generator
 * calls the expression generators for its operands and puts its own opcodes before, between or
 * after theirs. Assignments split in uGlet into real, integer and string stores. One-line IFs
 * share a small stack, through which the ELSE or the end of the IF fills in a jump distance left
 * open earlier, so reset_statement_generator has to clear that stack before unrelated code is
 * generated.
 */
#include "compiler/statement_codegen.h"

#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "compiler/expression_codegen.h"
#include "compiler/list_statement.h"
#include "compiler/lister_core.h"
#include "compiler/program_command_statements.h"
#include "compiler/statement_codegen_flow.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "compiler/translator_state.h"
#include "store/numeric_names.h"
#include "store/opcodes.h"

#include <initializer_list>

namespace {

constexpr int kIfDepth = 10;
constexpr int kMaxText = 255;  // a text's length has one byte

// For each open one-line IF, the code position just behind its distance byte; the distance counts
// from there.
int ifstack[kIfDepth];
// True once an ELSE has filled the distance, so that uGendif leaves it alone.
bool patched[kIfDepth];
int nif = 0;

int kind(int node) { return uSYNget(node); }
int cell(int node, int k) { return uSYNget(node + k); }
bool absent(int node) { return node < 0; }

bool string_target(int target) {
  int k = kind(target);
  if (k == kTokStrName || k == kNodeStrIndex1 || k == kNodeStrIndex2) return true;
  // The kind of a plain index node does not tell strings from numbers, so the type of its name
  // token decides.
  if (k == kNodeIndex1 || k == kNodeIndex2) return uTOKtype(cell(target, 1)) == kTokStrName;
  return false;
}

void emit_text(int sub, const char* text, int n) {
  // Longer text is cut, as a length over 255 would not fit the byte written before the characters.
  if (n > kMaxText) n = kMaxText;
  uGop(op::SRC);
  uGEN(sub);
  uGEN(n);
  for (int i = 0; i < n; ++i) uGEN(static_cast<unsigned char>(text[i]));
}

Generator entry[kStatementKinds] = {};
bool filled = false;

void fill_table() {
  // Set before the rows are filled: a registration below that comes back through
  // register_generator must not start the fill again.
  filled = true;
  auto set = [](std::initializer_list<int> kinds, Generator g) {
    for (int k : kinds) entry[k] = g;
  };
  set({kAssign, kFirstTarget, kMiddleTarget, kLastTarget}, uGlet);
  set({kWIf}, uGif);
  set({kWElse}, uGelse);
  set({kEndOneLineIf}, uGendif);
  set({kBlockIf}, uGblockif);
  set({kBlockElse}, uGblockelse);
  set({kEndIf}, uGblockendif);
  set({kWDef}, uGdef);
  set({kWRem, kNodeDgText}, uGrem);
  set({kTokKeptText}, uGqmark);
  set({kNodeMarker}, uGsource);
  set({kOpParentheses}, uGparen);
  set({kNodeIndexMany}, [](int node) { uGasub(node, 101); });
  register_flow_generators();
  register_program_command_generators();
  register_list_generator();
}

}  // namespace

int line_of_token(int token) { return uTOKlno(token); }

void register_generator(int k, Generator generator) {
  // The table's own rows go in first; a later fill could overwrite the generator registered here.
  if (!filled) fill_table();
  gen_table_set(k, generator);
}

void gen_table_set(int k, Generator generator) {
  if (k >= 0 && k < kStatementKinds) entry[k] = generator;
}

void reset_statement_generator() {
  // The stack entries can stay, since uGif writes both arrays anew for each level it opens.
  nif = 0;
  reset_expression_registers();
}

int open_if_depth() { return nif; }

void uGstmt(int n) {
  uGset_selem();
  int node = uSTMT(n);
  int k = kind(node);
  if (!filled) [[unlikely]] fill_table();
  // The unsigned comparison also turns away negative kinds: -1 becomes the largest unsigned value
  // and fails the same test.
  const Generator g = static_cast<unsigned>(k) < static_cast<unsigned>(kStatementKinds) ? entry[k] : nullptr;
  if (!g) [[unlikely]] uSYNerr(kErrNotAvailableHere);
  g(node);
}

// Stores a value whose code has already been generated. For an indexed target ASAVE therefore
// comes before the subscripts, whose code is generated after the value's.
void uGstore(int target) {
  if (absent(target)) uSYNerr(kErrSyntax);
  switch (kind(target)) {
    case kNodeIndex1: case kNodeStrIndex1: {
      int v = uTOKnum(cell(target, 1));
      uGop(op::ASAVE);
      uGexp(cell(target, 2));
      emit_var_op(op::A1B, op::A1BX, v);
      return;
    }
    case kNodeIndex2: case kNodeStrIndex2: {
      int v = uTOKnum(cell(target, 1));
      uGop(op::ASAVE);
      // The later subscript is generated first and set aside by uGatob; uGpopb brings it back once
      // the other one is computed.
      uGexp(cell(target, 3));
      uGatob();
      uGexp(cell(target, 2));
      uGpopb();
      emit_var_op(op::A2B, op::A2BX, v);
      return;
    }
    case kTokNumName:
      emit_var_op(op::STORE, op::STOREX, uTOKnum(cell(target, 1)));
      return;
    case kNodeIndexMany:
      uGop(op::ASAVE);
      uGasub(target, 100);
      return;
    default:
      uSYNerr(kErrSyntax);
  }
}

void uGlet(int node) {
  int k = kind(node), target = cell(node, 1), value = cell(node, 2);
  // Runs even when there is no value; for such a node it is all that is generated.
  uGinit_at_start(target);
  if (absent(value)) return;
  if (string_target(target)) {
    uGslet(node);
    return;
  }
  if (kind(target) == kTokNumName) {
    int v = uTOKnum(cell(target, 1));
    bool real_target = real_variable(v);
    int real_value = uGrexp(value);
    if (real_value && real_target) {
      uGop(op::FLTPNT);
      // A number over 255 needs the two-byte form, high byte first: 300 is written as 1, 44.
      if (v > 255) { uGEN(fp::FSTOREX); uGEN((v >> 8) & 0xFF); uGEN(v & 0xFF); }
      else { uGEN(fp::FSTORE); uGEN(v); }
      return;
    }
    // No return here: the converted value goes on to the integer store below.
    if (real_value) uGfop(fp::TOINT);
    if (!real_value && real_target) {
      bool val = kind(value) == kNodeNumFunction && (cell(value, 1) == 101 || cell(value, 1) == 181);
      uGfop(val ? fp::FPVAL : fp::AFLT);
      uGop(op::FLTPNT);
      if (v > 255) { uGEN(fp::FSTOREX); uGEN((v >> 8) & 0xFF); uGEN(v & 0xFF); }
      else { uGEN(fp::FSTORE); uGEN(v); }
      return;
    }
    if (k == kFirstTarget) uGop(op::MSAVE);
    else if (k == kLastTarget || k == kMiddleTarget) uGop(op::MRESTORE);
    emit_var_op(op::STORE, op::STOREX, v);
    return;
  }
  // In a chain of targets the first computes the value and saves it with MSAVE; the later ones
  // fetch it with MRESTORE instead of generating the expression again.
  if (k == kAssign || k == kFirstTarget) {
    uGexp(value);
    if (k == kFirstTarget) uGop(op::MSAVE);
  } else {
    uGop(op::MRESTORE);
  }
  uGstore(target);
}

// The reverse of a numeric store: the target's subscripts and opcode come first, then the value's
// code, and SFIX ends the assignment.
void uGslet(int node) {
  int target = cell(node, 1), value = cell(node, 2);
  switch (kind(target)) {
    case kTokStrName:
      emit_var_op(op::SLET0, op::SLET0X, uTOKnum(cell(target, 1)));
      break;
    case kNodeIndex1: case kNodeStrIndex1: {
      int v = uTOKnum(cell(target, 1)), start = cell(target, 2), element = cell(target, 3);
      // Element and start are each optional. The element is selected first; without a start the
      // plain SLET0 form follows.
      if (!absent(element)) {
        uGexp(element);
        uGselem();
      }
      if (!absent(start)) {
        uGexp(start);
        emit_var_op(op::SLET1, op::SLET1X, v);
      } else {
        emit_var_op(op::SLET0, op::SLET0X, v);
      }
      break;
    }
    case kNodeIndex2: case kNodeStrIndex2: {
      int v = uTOKnum(cell(target, 1)), element = cell(target, 4);
      // The element sits one cell further on than in the one-index form, because two positions
      // come before it.
      if (!absent(element)) {
        uGexp(element);
        uGselem();
      }
      uGexp(cell(target, 3));
      uGatob();
      uGexp(cell(target, 2));
      uGpopb();
      emit_var_op(op::SLET2, op::SLET2X, v);
      break;
    }
    default:
      uSYNerr(kErrSyntax);
  }
  uGsexp(value);
  uGop(op::SFIX);
}

// Appends one operand to the string being built, addressing variables in the same order as uGslet
// does for targets.
void uGcat(int node) {
  if (absent(node)) uSYNerr(kErrSyntax);
  switch (kind(node)) {
    case kTokString:
      emit_literal_token(op::CATLIT, cell(node, 1));
      return;
    case kTokStrName:
      emit_var_op(op::CAT0, op::CAT0X, uTOKnum(cell(node, 1)));
      return;
    case kNodeIndex1: case kNodeStrIndex1: {
      int v = uTOKnum(cell(node, 1)), start = cell(node, 2), element = cell(node, 3);
      if (!absent(element)) {
        uGexp(element);
        uGselem();
      }
      if (!absent(start)) {
        uGexp(start);
        emit_var_op(op::CAT1, op::CAT1X, v);
      } else {
        emit_var_op(op::CAT0, op::CAT0X, v);
      }
      return;
    }
    case kNodeIndex2: case kNodeStrIndex2: {
      int v = uTOKnum(cell(node, 1)), element = cell(node, 4);
      if (!absent(element)) {
        uGexp(element);
        uGselem();
      }
      uGexp(cell(node, 3));
      uGatob();
      uGexp(cell(node, 2));
      uGpopb();
      emit_var_op(op::CAT2, op::CAT2X, v);
      return;
    }
    case kNodeStringOfNumber:
      uGexp(cell(node, 1));
      uGop(op::SVAL);
      return;
    case kNodeStrFunction:
      uGsfun(node);
      return;
    default:
      uSYNerr(kErrSyntax);
  }
}

void uGif(int node) {
  if (nif >= kIfDepth) uSYNerr(kErrSyntax);
  uGexp(cell(node, 1));
  uGop(op::IF);
  generating_if = 1;
  // Leaves room for the distance, unknown until the ELSE or the end of the IF is reached.
  uGinc(1);
  ifstack[nif] = codep;
  patched[nif] = false;
  ++nif;
}

namespace {
// With the distance byte at 41 the stack holds 42; if the code has reached 60, 18 is written at
// 41. A part longer than 255 bytes is refused.
void fill_jump(int top) {
  int distance = codep - ifstack[top];
  if (distance > 255) uSYNerr(kErrSyntax);
  uGpoke(ifstack[top] - 1, distance);
}
}  // namespace

void uGelse(int /*node*/) {
  if (nif == 0) uSYNerr(kErrSyntax);
  // Generated before the distance is filled, so that the jump of a false condition lands behind
  // the ELSE opcode.
  uGop(op::ELSE);
  fill_jump(nif - 1);
  patched[nif - 1] = true;
}

void uGendif(int /*node*/) {
  if (nif == 0) uSYNerr(kErrSyntax);
  --nif;
  // Without an ELSE the jump leads to the end of the IF.
  if (!patched[nif]) fill_jump(nif);
}

void uGblockif(int node) {
  if (generating_if && !is_CLBX) uSYNerr(kErrSyntax);
  uGop(op::BISTART);
  uGexp(cell(node, 1));
  uGop(op::B_IF);
}

void uGblockelse(int /*node*/) { uGop(op::B_ELSE); }
void uGblockendif(int /*node*/) { uGop(op::B_ENDIF); }

void uGrem(int node) {
  int tok = cell(node, 1);
  emit_text(kind(node) == kWRem ? subop::SRC_REM : subop::SRC_DGOP, bbline + uTOKat(tok), uTOKlen(tok));
}

void uGqmark(int node) {
  int tok = cell(node, 1);
  emit_text(subop::SRC_QMARK, bbline + uTOKat(tok), uTOKlen(tok));
}

void uGsource(int node) {
  int sub = cell(node, 1);
  if (sub == subop::SRC_LITERAL || sub == subop::SRC_DOLLAR) {
    int tok = cell(node, 2);
    // The statement's source from that token to the end of the statement
    // (a kept comment is the text of the end token itself).
    int length = 0;
    const char* text = uTOKimage(tok, &length);
    if (uTOKtype(tok) == kTokEnd) length = uTOKlen(tok);
    while (length > 0 && text[length - 1] == ' ') --length;
    // Kept in the case the lister writes it, so that a listing enters back
    // to the same code.
    std::string kept(text, static_cast<size_t>(length));
    upper_code_part(kept);
    emit_text(sub, kept.data(), static_cast<int>(kept.size()));
    return;
  }
  // Other markers carry no text, so no length byte follows the sub-code.
  uGop(op::SRC);
  uGEN(sub);
  if (sub == subop::SRC_FLAG_RESET) uSetPatchPoint(0);
}

void uGparen(int /*node*/) { uGop(op::BRACKETS); }
