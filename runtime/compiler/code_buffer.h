// Code buffer of the line being translated, and the emitters through which
// the generators write it. Byte 0 of `code` is the length slot in front of
// the line (filled when an immediate line runs); bytes 1 to 512 hold the code.
#pragma once

#include <cstdint>

constexpr int kCodeBufferBytes = 512;

// The count of significant bytes of a constant's magnitude (0 for 0), as the
// counted forms of constants store it.
constexpr int significant_bytes(uint64_t v) { return v == 0 ? 0 : (71 - __builtin_clzll(v)) / 8; }

void uGENinit();
// An instruction: one byte, or an escape and its sub-opcode for one above
// 255. The instructions that open a piece of code (LBEG, IF, ELSE, B_ELSE,
// BISTART, ERR, IKEY, DEF) set the patch point. uGop (inline, with the
// layer's record) takes every other one-byte instruction itself.
void emit_instruction(int op);
inline void uGop(int op);
inline void uGEN(int value);
void uGinc(int n);
void uGpoke(int position, int byte);
int uGloc();
int uGENlen();
unsigned char* uGENpos();
void uSetPatchPoint(int d);
void uPATCHin(const unsigned char* bytes, int n);
void uGcopy();
void uGputback();

// Line operands. Line numbers are those of the line tokens: a label is
// minus its label number.
void uGlineno(int node);
void uGlinenoQRT(int value);
void uGlno(int line);
void uGopLno(int op, int line);
int uLnoTypeQRT(const int* lines, int count);
void uGLineNos(int op, int count, const int* lines, bool with_count);
// Node of a LIST or ERASE line: statement k (from 1) of line n when k > 0.
int uFindNode(int n, int k);
void uGlist_lineno(int n, int k);

// Encoding helpers for the generators: an instruction with a variable
// operand (op1 and one byte for 0 to 255, opx and two bytes above); the load
// of a numeric variable (LD0..LD99, LOAD n-100, LOADX); the load of an
// integer constant (L0..L10, LNI, LNI2, LNI3, or LNIV by significant bytes).
inline void emit_var_op(int op1, int opx, int var);
inline void emit_load_var(int var);
inline void emit_load_const(unsigned long long value);
void emit_load_wide_const(unsigned long long value);  // above 10
// A magnitude as its count of significant bytes and those bytes, high first.
void emit_magnitude(uint64_t v);
// An instruction with a counted literal operand (SLIT, CATLIT, DATAS): the
// count is one byte, so a literal of more than 255 bytes cannot be stored
// and the statement is refused (syntax error 2) rather than cut.
void emit_counted_literal(int op, const char* text, int n);
// The same with the literal of string token tok (its escapes read as
// uTOKslit reads them).
void emit_literal_token(int op, int tok);

// The layer's record holds what this header defines.
#include "compiler/compiler_state.h"
