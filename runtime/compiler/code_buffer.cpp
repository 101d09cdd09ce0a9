// Emitters: every byte of a translated line goes through here, so the 512-byte
// limit, the patch point and the forms of line operands are kept in one place.
#include "compiler/code_buffer.h"

#include <cstring>

#include "base/config.h"
#include "base/syntax_error.h"
#include "qrt/config_access.h"
#include "store/line_table.h"
#include "store/opcodes.h"

namespace {

constexpr int kMaxCountedBytes = 255;

// One slot only: a second uGcopy overwrites the first, so saves do not nest.
int copy_codep = 0;
int copy_patch = 0;

void emit_byte(int b) { emit_operand_byte(b); }

// High byte first: emit_be(300, 2) writes 1, 44. Bits above the n bytes are dropped.
void emit_be(long value, int n) {
  for (int i = n - 1; i >= 0; --i) emit_byte(static_cast<int>((value >> (8 * i)) & 0xFF));
}

// Node of a referenced line, inserted without code when it does not exist yet.
int referenced_node(int line) {
  int node = uLTfind(line);
  if (node < 0) node = uLTadd(line);
  if (node < 0) uSYNerr(kErrLineTableFull);
  uLTreferenced(node);
  return node;
}

bool new_list_mode() { return setting_yes("BBNEWLIST"); }

}  // namespace

void uGENinit() {
  codep = 0;
  uPATCHpoint = 0;
  generating_if = 0;
}

void emit_instruction(int op) {
  if (op > 255) {
    emit_byte(op::ESCAPE);
    emit_byte(op::esc(op));
  } else {
    emit_byte(op);
  }
  // Taken after the opcode bytes, so d counts from behind an escape pair too; a negative d leaves
  // the earlier patch point standing.
  if (const int d = patch_point_after(op); d >= 0) uPATCHpoint = codep + d;
}

void uGinc(int n) {
  // Tested before anything is written: with codep at 510, n = 2 still fits and 3 is refused.
  if (n < 0 || codep + n > kCodeBufferBytes) uSYNerr(kErrLineTooLong);
  std::memset(code + codep + 1, 0, static_cast<size_t>(n));
  codep += n;
}

// Positions count from 0 behind the length slot, as uGloc gives them; codep does not move.
void uGpoke(int position, int byte) {
  if (position < 0 || position >= kCodeBufferBytes) uSYNerr(kErrCodePosition);
  code[position + 1] = static_cast<unsigned char>(byte);
}

int uGloc() { return codep; }
int uGENlen() { return codep; }
unsigned char* uGENpos() { return code + 1; }
void uSetPatchPoint(int d) { uPATCHpoint = codep + d; }

void uPATCHin(const unsigned char* bytes, int n) {
  // The old fill must be read before uGinc raises codep. With 10 bytes, patch point 4 and n = 3,
  // bytes 4 to 9 move to 7 to 12 and the new ones take 4 to 6. Positions noted earlier at or
  // behind the patch point are then n too low. The patch point itself stays, so a second patch
  // lands in front of the first.
  const int m = codep;
  const int p = uPATCHpoint;
  uGinc(n);
  std::memmove(code + 1 + p + n, code + 1 + p, static_cast<size_t>(m - p));
  std::memcpy(code + 1 + p, bytes, static_cast<size_t>(n));
}

// The fill and the patch point travel with the bytes: a nested line
// translated in between must not leave its length behind.
void uGcopy() {
  std::memcpy(code_copy, code, sizeof code);
  copy_codep = codep;
  copy_patch = uPATCHpoint;
}
void uGputback() {
  std::memcpy(code, code_copy, sizeof code);
  codep = copy_codep;
  uPATCHpoint = copy_patch;
}

void uGlineno(int node) {
  // uForceQRB wins over uForceQRT; with neither set, the node's own place decides between a
  // two-byte line number and a four-byte node.
  if (uForceQRB || (!uForceQRT && uIsInQRB(node))) emit_be(uLTlno(node), 2);
  else uGlinenoQRT(node);
}

void uGlinenoQRT(int value) { emit_be(static_cast<uint32_t>(value), 4); }

void uGlno(int line) { uGlineno(referenced_node(line)); }

void uGopLno(int op, int line) {
  // Refusing the opcode first keeps a rejected call from inserting the line into the table.
  switch (op) {
    case op::GOTO:
    case op::GOSUB:
    case op::RFSLIT:
    case op::CHAIN1:
    case op::SWAP1:
    case op::RUNL:
    case op::RESTORE1: break;
    default: uSYNerr(kErrNotAvailable);  // no line operand form
  }
  const int node = referenced_node(line);
  if (uIsInQRB(node)) {
    uGop(op);
    emit_be(uLTlno(node), 2);
    return;
  }
  switch (op) {
    case op::GOTO:
    case op::GOSUB:
      if (node < 65536) {
        uGop(op == op::GOTO ? op::GOTOQRT2 : op::GOSUBQRT2);
        emit_be(node, 2);
      } else {
        uGop(op == op::GOTO ? op::GOTOQRT : op::GOSUBQRT);
        uGlinenoQRT(node);
      }
      return;
    case op::RFSLIT:
      uGop(op::RFSLITQRT);
      uGlinenoQRT(node);
      return;
    // Instructions whose line operand form is read from the code keep their opcode.
    default:
      uGop(op);
      uGlineno(node);
      return;
  }
}

// Gives 1 when some line is absent or outside the QRB, 0 for an empty list. Absent lines are not
// inserted, and the loop runs on after a 1 so that the remaining lines found are still marked as
// referenced.
int uLnoTypeQRT(const int* lines, int count) {
  int result = 0;
  for (int i = 0; i < count; ++i) {
    const int node = uLTfind(lines[i]);
    if (node < 0) {
      result = 1;
      continue;
    }
    uLTreferenced(node);
    if (!uIsInQRB(node)) result = 1;
  }
  return result;
}

void uGLineNos(int op, int count, const int* lines, bool with_count) {
  uGop(op);
  if (with_count) uGEN(count & 0xFF);
  for (int i = 0; i < count; ++i) {
    const int node = referenced_node(lines[i]);
    uGlinenoQRT(uIsInQRB(node) ? -uLTlno(node) : node);
  }
}

// The first two lookups can return a negative node, which the caller must handle; the last inserts
// the line instead.
int uFindNode(int n, int k) {
  if (k > 0) return uLTfind_decimal(n, k);
  if (new_list_mode() && n > 0) return uLTfind_lineno(n);
  return referenced_node(n);
}

void uGlist_lineno(int n, int k) {
  int node = uFindNode(n, k);
  // Only a plain line falls back to the highest node; a statement (k > 0) that is not found is an
  // error.
  if (node < 0 && k <= 0 && new_list_mode()) node = uLThighest_node();
  if (node < 0) uSYNerr(kErrLineRange);
  uLTreferenced(node);
  uGlineno(node);
}

void emit_counted_literal(int op, const char* text, int n) {
  if (n < 0 || n > kMaxCountedBytes) uSYNerr(kErrSyntax);
  uGop(op);
  emit_byte(n);
  // The memcpy bypasses emit_byte, so the room is checked here, after the opcode and count have
  // taken theirs.
  if (codep + n > kCodeBufferBytes) uSYNerr(kErrLineTooLong);
  std::memcpy(code + codep + 1, text, static_cast<size_t>(n));
  codep += n;
}

void emit_literal_token(int op, int tok) {
  // The unsigned comparison also refuses a negative token.
  if (static_cast<unsigned>(tok) >= static_cast<unsigned>(ntok)) uSYNerr(kErrTokenBeyondStatement);
  // Only "<" starts an escape: a literal without one is its text as it stands.
  const char* text = bbline + tok_at[tok];
  const int n = tok_len[tok];
  int escape = 0;
  while (escape < n && text[escape] != '<') ++escape;  // literals are short
  if (escape == n) {
    emit_counted_literal(op, text, n);
    return;
  }
  char unescaped[kMaxStatementText + 1];
  // The 255-byte limit applies to the text after its escapes are read.
  emit_counted_literal(op, unescaped, uTOKslit(tok, unescaped));
}

void emit_load_wide_const(unsigned long long v) {
  const int s = significant_bytes(v);
  // Must come first, since 0 has no significant bytes and would fall through to LNIV. Further on,
  // 300 becomes LNI2 1 44 and 70000 becomes LNI3 1 17 112.
  if (v <= 10) {
    uGop(op::L0 + static_cast<int>(v));
  } else if (s == 1) {
    uGop(op::LNI);
    emit_byte(static_cast<int>(v));
  } else if (s == 2 || s == 3) {
    uGop(s == 2 ? op::LNI2 : op::LNI3);
    emit_be(static_cast<long>(v), s);
  } else {
    uGop(op::LNIV);
    emit_magnitude(v);
  }
}

// 256 is written as 2, 1, 0; zero is a lone count byte of 0.
void emit_magnitude(uint64_t v) {
  const int s = significant_bytes(v);
  emit_byte(s);
  for (int i = s - 1; i >= 0; --i) emit_byte(static_cast<int>((v >> (8 * i)) & 0xFF));
}
