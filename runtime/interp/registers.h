// The engine's registers: the numeric cells that every escape routine takes
// its arguments from and leaves its results in, the string registers, and
// the small per-statement stacks. String registers keep offsets into the
// table they describe, never addresses, because the tables move.
#pragma once

#include "qrt/var.h"
#include "store/numeric_store.h"  // uA, the accumulator
#include "store/store_state.h"
#include "store/workspace.h"

#include <cstdint>

constexpr int kBStackDepth = 50;
constexpr int kStrStackDepth = 10;
constexpr int kSelectDepth = 16;

// Where a string register's data lies.
enum class StrArea : uint8_t {
  Strings,  // offset in the string table
  Code,     // offset in the code store
  Fixed,    // address in a buffer that never moves (the immediate line, work texts)
};

struct StrReg {
  uint32_t data = 0;  // offset (or, for Fixed, index into fixed_base)
  uint32_t length = 0;
  uint32_t kind = 3;  // 0 whole, 1 tail, 2 substring, 3 literal or text
  uint32_t variable = 0;
  uint32_t start = 1;
  StrArea area = StrArea::Fixed;
  const uint8_t* fixed = nullptr;
};

// The address of a register's first character, valid until a table moves.
inline const uint8_t* str_data(const StrReg& r) {
  if (r.area == StrArea::Strings) [[likely]]
    return uSTR + r.data;
  return r.area == StrArea::Code ? uCSEG + r.data : r.fixed;
}
// Points a register at bytes from the code: a literal of n bytes at address p.
inline void str_point_code(StrReg& r, const uint8_t* p, uint32_t n) {
  if (uCSEG && p >= uCSEG && p < uCSEG + MAX_CODE) [[likely]] {
    r.area = StrArea::Code;
    r.data = static_cast<uint32_t>(p - uCSEG);
    r.fixed = nullptr;
  } else {
    r.area = StrArea::Fixed;
    r.fixed = p;
    r.data = 0;
  }
  r.length = n;
}
// Points strA at a text that does not move.
void uSLIT(const uint8_t* text, uint32_t n);

// The scalar cell of numeric variable v (error 9054 out of range).
[[noreturn]] void bad_operand();
inline VAR& num_cell(int v) {
  if (v < 0 || v >= MAX_NVAR || v >= MAX_VAR) [[unlikely]]
    bad_operand();
  return uVAR[v];
}

// Numeric access.
int32_t uNarg1();
int32_t uNarg2();
int32_t uNarg3();
int32_t uNarg4();
int32_t uNarg5();
int32_t uBval();
void uNres1(int32_t x);
int uSIGN();

// Per-statement stacks (bounded: overflow is error 14).
void push_b();
void pop_b();
void push_str_b();
void pop_str_b();
void push_select(uint32_t selector);
// The string variable an opcode names after element selection (error 31).
int select_string(int s);

// String operands: the engine's handles on string values.
void str_in0(int s);
void str_in1(int s);
void str_in2(int s);
void str_out0(int s);
void str_out1(int s);
void str_out2(int s);
void str_let(int s, int form);  // form 0 whole, 1 tail from A, 2 substring A..B
void str_cat(int s, int form);
void str_cat_bytes(const uint8_t* p, uint32_t n);
// Room left in the string assignment in progress.
uint32_t str_room();
void str_fix();
void str_dim(int s);
// -1, 0, 1: strA compared with strB.
int str_compare();
// ASC and LEN of strA.
void str_asc();

// The layer's record holds what this header defines.
#include "interp/interp_state.h"
