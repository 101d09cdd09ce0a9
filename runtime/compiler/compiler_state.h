// The compiler layer's job state: one record of the line being translated
// (its statement text and tokens, its syntax tree, its code buffer), the
// translator's and the lister's switches and registers, under the system's
// names (bound below), with one reset. Module-private state stays with its
// module.
#pragma once

#include <cstdint>

// The sizes and records the fields hold.
#include "compiler/code_buffer.h"
#include "compiler/lister_core.h"
#include "compiler/renumber.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "compiler/translator_state.h"

struct CompilerState {
  // code_buffer
  unsigned char code[kCodeBufferBytes + 1]{};
  unsigned char code_copy[kCodeBufferBytes + 1]{};
  int codep = 0;  // code bytes emitted so far
  int uPATCHpoint = 0;  // inserted code goes behind this many bytes
  int generating_if = 0;  // the line holds a one-line IF
  int uForceQRB = 0;  // force 2-byte line numbers for line operands
  int uForceQRT = 0;  // force 4-byte node indexes for line operands
  // line_translator
  // Last syntax error of the line, 0 for none.
  int synerr = 0;
  unsigned char uFromAnalyse = 0;
  int TokLineCount = 0;
  // The immediate piece being run: its line (a number that grows with every
  // line translated; 0 while no piece runs) and the text offset where the
  // next piece starts. A loop or a return inside the line sets the offset,
  // and the line goes on there.
  uint32_t immediate_line = 0;
  int immediate_next_piece = 0;
  // list_command
  int LastListNode = -1;
  int is_listing = 0;
  int uBBNEWLIST = 0;
  // lister_core
  ListerState sm{};
  // Switches.
  int uLIST_8BT = 0;  // bytes above 127 in literals are written as they are
  int uBBFVAL = 1;  // FPVAL lists with "F_"
  int rm_unsup = 0;  // listing to a source file
  bool uBBSLITLIST[127] = {};
  // syntax_tree
  uint16_t syn_tree[kTreeCells]{};
  int synp = 0;
  uint16_t stmts[kMaxStatements]{};
  int nstmt = 0;
  int had_source = 0;
  // While set (the target of a string assignment onwards), index nodes are
  // made as 602 and 603.
  bool syn_string_target = false;
  // tokeniser
  char bbline[kMaxStatementText + 1 + kStatementTextSlack]{};
  int ll = 0;
  int16_t tok_type[kMaxTokens]{};
  int16_t tok_at[kMaxTokens]{};
  int16_t tok_len[kMaxTokens]{};
  int16_t tok_num[kMaxTokens]{};
  int16_t tok_vlen[kMaxTokens]{};
  // The value of the digits of each number token (points skipped), read
  // with them.
  uint64_t tok_value[kMaxTokens]{};
  int ntok = 0;
  int tokcur = 0;
  int uSYMB = 0;
  int was_comments = 0;
  // translator_state
  // Retry pass: "\" ends a statement, THEN and ELSE split a line.
  unsigned char uMultiBotch = 0;
  // Set by the tokeniser when a "\" ended the statement in the retry pass.
  unsigned char uFoundBackslash = 0;
  // Block IFs split at THEN in the retry pass, each owed one "END IF" line.
  int uIfBotched = 0;
  // The retry pass split a block IF at a THEN followed by a bare line
  // reference: the next piece is that jump, read as a GOTO.
  bool jump_piece_pending = false;
  // A line of an entered file is re-read after an error in a REM line.
  int uREM_error = 0;
  // The line being analysed begins with a line number or a label.
  int uLINED = 0;
  TranslatorSettings translator_settings{};
  // Set by the erasing recognisers: the line erased program lines and is
  // itself no numbered line to store.
  bool translator_line_erased = false;
  // renumber and the package "RENUM"
  RenumState renum{};
};

extern CompilerState compiler_state;

// Every field back to the value a new job starts with.
void compiler_state_reset();

// The system's names, bound to the fields.
inline unsigned char (&code)[kCodeBufferBytes + 1] = compiler_state.code;
inline unsigned char (&code_copy)[kCodeBufferBytes + 1] = compiler_state.code_copy;
inline int& codep = compiler_state.codep;
inline int& uPATCHpoint = compiler_state.uPATCHpoint;
inline int& generating_if = compiler_state.generating_if;
inline int& uForceQRB = compiler_state.uForceQRB;
inline int& uForceQRT = compiler_state.uForceQRT;

// Line operands are 4-byte nodes while one of these lives (a statement's
// generator holds it for the whole statement).
struct ForceNodes {
  ForceNodes() { uForceQRT = 1; }
  ~ForceNodes() { uForceQRT = 0; }
  ForceNodes(const ForceNodes&) = delete;
  ForceNodes& operator=(const ForceNodes&) = delete;
};
inline int& synerr = compiler_state.synerr;
inline unsigned char& uFromAnalyse = compiler_state.uFromAnalyse;
inline int& TokLineCount = compiler_state.TokLineCount;
inline uint32_t& immediate_line = compiler_state.immediate_line;
inline int& immediate_next_piece = compiler_state.immediate_next_piece;
inline int& LastListNode = compiler_state.LastListNode;
inline int& is_listing = compiler_state.is_listing;
inline int& uBBNEWLIST = compiler_state.uBBNEWLIST;
inline ListerState& sm = compiler_state.sm;
inline int& uLIST_8BT = compiler_state.uLIST_8BT;
inline int& uBBFVAL = compiler_state.uBBFVAL;
inline int& rm_unsup = compiler_state.rm_unsup;
inline bool (&uBBSLITLIST)[127] = compiler_state.uBBSLITLIST;
inline uint16_t (&syn_tree)[kTreeCells] = compiler_state.syn_tree;
inline int& synp = compiler_state.synp;
inline uint16_t (&stmts)[kMaxStatements] = compiler_state.stmts;
inline int& nstmt = compiler_state.nstmt;
inline int& had_source = compiler_state.had_source;
inline bool& syn_string_target = compiler_state.syn_string_target;
inline char (&bbline)[kMaxStatementText + 1 + kStatementTextSlack] = compiler_state.bbline;
inline int& ll = compiler_state.ll;
inline int16_t (&tok_type)[kMaxTokens] = compiler_state.tok_type;
inline int16_t (&tok_at)[kMaxTokens] = compiler_state.tok_at;
inline int16_t (&tok_len)[kMaxTokens] = compiler_state.tok_len;
inline int16_t (&tok_num)[kMaxTokens] = compiler_state.tok_num;
inline int16_t (&tok_vlen)[kMaxTokens] = compiler_state.tok_vlen;
inline uint64_t (&tok_value)[kMaxTokens] = compiler_state.tok_value;
inline int& ntok = compiler_state.ntok;
inline int& tokcur = compiler_state.tokcur;
inline int& uSYMB = compiler_state.uSYMB;
inline int& was_comments = compiler_state.was_comments;
inline unsigned char& uMultiBotch = compiler_state.uMultiBotch;
inline unsigned char& uFoundBackslash = compiler_state.uFoundBackslash;
inline int& uIfBotched = compiler_state.uIfBotched;
inline bool& jump_piece_pending = compiler_state.jump_piece_pending;
inline int& uREM_error = compiler_state.uREM_error;
inline int& uLINED = compiler_state.uLINED;
inline TranslatorSettings& translator_settings = compiler_state.translator_settings;
inline bool& translator_line_erased = compiler_state.translator_line_erased;

// The reads of the recognisers and generators at every token and cell,
// declared with the tokeniser and the syntax tree, defined here inline
// behind the names they read.
#include "base/errors.h"
#include "base/syntax_error.h"

inline int uTOKcur() { return tokcur - 1; }
inline int uTOKnum(int i) {
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(kMaxTokens)) [[unlikely]] uSYNerr(kErrTokenIndex);
  return tok_num[i];
}
// One unsigned compare takes both bounds: a negative index wraps past ntok.
inline int uTOKtype(int i) {
  return static_cast<unsigned>(i) < static_cast<unsigned>(ntok) ? tok_type[i] : int{kTokEnd};
}
// Token i is a number whose digits' value tok_value holds: the scan reads
// it with them, and whatever moves a number's text afterwards reads it again.
inline bool token_has_value(int i) {
  return (tok_type[i] == kTokInteger || tok_type[i] == kTokDecimal) && tok_len[i] <= kDigitsWithoutOverflow;
}
inline uint64_t uTOKnval(int i) {
  if (static_cast<unsigned>(i) < static_cast<unsigned>(ntok) && token_has_value(i)) return tok_value[i];
  return digits_value(i);
}
// The token count never exceeds kMaxTokens, so that a token of the
// statement needs one test.
inline int nxtsym() {
  const int i = tokcur;
  int kind;
  if (static_cast<unsigned>(i) < static_cast<unsigned>(ntok)) [[likely]] {
    kind = tok_type[i];
  } else {
    if (i >= kMaxTokens) [[unlikely]] uSYNerr(kErrTokenIndex);
    kind = kTokEnd;
  }
  uSYMB = kind;
  tokcur = i + 1;
  return kind;
}
inline int uIGNORE(int kind) {
  if (uSYMB != kind) return 0;
  nxtsym();
  return 1;
}
inline int uSYNget(int i) {
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(synp)) [[unlikely]] uRTERR(kErrTreeFull);
  return static_cast<int16_t>(syn_tree[i]);
}

// Nodes of the syntax tree: a node's cells are appended behind the last
// node at once, after one test of the room left.
template <typename... Cells>
[[gnu::always_inline]] inline int syn_node(Cells... cells) {
  constexpr int n = static_cast<int>(sizeof...(Cells));
  const int first = synp;
  if (first > kTreeCells - n) [[unlikely]] uRTERR(kErrTreeFull);
  uint16_t* at = syn_tree + first;
  ((*at++ = static_cast<uint16_t>(cells)), ...);
  synp = first + n;
  return first;
}
// A statement node: a node whose first cell the list of statements keeps.
template <typename... Cells>
[[gnu::always_inline]] inline int syn_statement(Cells... cells) {
  if (nstmt >= kMaxStatements) [[unlikely]] uRTERR(kErrTooManyStatements);
  const int first = syn_node(cells...);
  stmts[nstmt++] = static_cast<uint16_t>(first);
  return first;
}
inline int uSYNtok(int i) {
  if (i < 0) i = uTOKcur();
  return syn_node(uTOKtype(i), i);
}
inline int uSYNitem(int value) { return syn_node(value); }
inline int uDYADic(int op, int left, int right) { return syn_node(int{kNodeDyadic}, op, left, right); }
inline int uMONADic(int op, int operand) { return syn_node(int{kNodeMonadic}, op, operand); }
inline int uSYNcat(int left, int right) { return syn_node(int{kNodeConcat}, left, right); }
inline int uSTRexp(int expression) { return syn_node(int{kNodeStringOfNumber}, expression); }
inline int uSUB1(int variable, int index, int element) {
  return syn_node(syn_string_target ? int{kNodeStrIndex1} : int{kNodeIndex1}, variable, index, element);
}
inline int uSUB2(int variable, int first, int second, int element) {
  return syn_node(syn_string_target ? int{kNodeStrIndex2} : int{kNodeIndex2}, variable, first, second, element);
}
inline int uSTMT0(int kind) { return syn_statement(kind); }
inline int uSTMT1(int kind, int a) { return syn_statement(kind, a); }
inline int uSTMT3(int kind, int a, int b, int c) { return syn_statement(kind, a, b, c); }
inline int uSTMT4(int kind, int a, int b, int c, int d) { return syn_statement(kind, a, b, c, d); }
inline int uSYNnstmt() { return nstmt; }
inline int uSTMT(int n) {
  if (static_cast<unsigned>(n) >= static_cast<unsigned>(nstmt)) [[unlikely]] uRTERR(kErrTreeFull);
  return stmts[n];
}
inline int uSYNpos() { return synp; }
inline int uSTMTget(int n, int k) { return uSYNget(uSTMT(n) + k); }

// The generators' most frequent call: a one-byte instruction that sets no
// patch point goes straight into the buffer.
#include "store/opcodes.h"

// Where an instruction leaves the patch point, behind its last byte written:
// -1 where it leaves none. A block ELSE sets one too: the statement that
// shares its line is a statement of its own, whose inserted code must not
// stand before the ELSE that the block IF's skip looks for first in the line.
constexpr int patch_point_after(int op) {
  switch (op) {
    case op::ELSE:
    case op::B_ELSE:
    case op::BISTART:
    case op::LBEG:
    case op::ERR:
    case op::IKEY: return 0;
    case op::IF: return 1;
    case op::DEF: return 3;
    default: return -1;
  }
}
// The one-byte instructions that set one, all in 192 to 255, a bit each.
constexpr uint64_t kPatchPointOps = [] {
  uint64_t bits = 0;
  for (int o = 192; o < 256; ++o)
    if (patch_point_after(o) >= 0) bits |= uint64_t{1} << (o - 192);
  return bits;
}();
static_assert([] {
  for (int o = 0; o < 192; ++o)
    if (patch_point_after(o) >= 0) return false;
  return true;
}(), "the one-byte instructions that set a patch point lie in 192 to 255");

// An operand byte.
inline void emit_operand_byte(int b) {
  if (codep >= kCodeBufferBytes) [[unlikely]] uSYNerr(kErrLineTooLong);
  code[++codep] = static_cast<unsigned char>(b);
}
inline void uGop(int op) {
  // An instruction named at the call: its bytes and its patch point as
  // emit_instruction writes them, without the call.
  if (__builtin_constant_p(op)) {
    if (op > 255 && patch_point_after(op) < 0) {
      emit_operand_byte(op::ESCAPE);
      emit_operand_byte(op::esc(op));
      return;
    }
    if (op < 256 && patch_point_after(op) >= 0) {
      emit_operand_byte(op);
      uPATCHpoint = codep + patch_point_after(op);
      return;
    }
  }
  const auto u = static_cast<unsigned>(op);
  if (u < 256 && (u < 192 || !((kPatchPointOps >> (u - 192)) & 1)) && codep < kCodeBufferBytes) {
    code[++codep] = static_cast<unsigned char>(op);
    return;
  }
  emit_instruction(op);
}
inline void uGEN(int value) {
  if (value > 255) emit_operand_byte(value / 256 % 256);
  emit_operand_byte(value % 256);
}
inline void emit_var_op(int op1, int opx, int var) {
  if (var > 255) {
    uGop(opx);
    emit_operand_byte((var >> 8) & 0xFF);
    emit_operand_byte(var & 0xFF);
  } else {
    uGop(op1);
    emit_operand_byte(var);
  }
}
inline void emit_load_var(int var) {
  if (var < 100) {
    uGop(op::LD0 + var);
  } else if (var <= 355) {
    uGop(op::LOAD);
    emit_operand_byte(var - 100);
  } else {
    uGop(op::LOADX);
    emit_operand_byte((var >> 8) & 0xFF);
    emit_operand_byte(var & 0xFF);
  }
}
inline void emit_load_const(unsigned long long value) {
  if (value <= 10) uGop(op::L0 + static_cast<int>(value));
  else emit_load_wide_const(value);
}
