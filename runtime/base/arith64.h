// 64-bit integer arithmetic on number cells, the configured precision and
// its overflow masks, and conversion between cells and decimal text. Every
// overflow raises run-time error 16. All wrapping arithmetic is unsigned, so
// no operation has undefined behaviour.
#pragma once

#include "base/base_state.h"

#include "qrt/var.h"

#include <cstdint>

// Digits of the decimal accumulators (least significant first).
constexpr int kW24Digits = 24;
// Longest decimal text of a cell, sign and NUL included.
constexpr int kCellTextMax = 22;

// Reads BBPRECISION, BBOVERFLOW, BBASCPRECISION and BBASCX.
void uSETprecision();

// Whether the cell's value is accepted by mask.
bool u64fits(const VAR* a, uint32_t mask);
// Store check of a value against uOVMASK (error 16).
void check_store_overflow(const VAR* a);
// Check against uRCMASK (error 16).
void uRCvar(const VAR* a);
void uCallRCvar(uint32_t low, int32_t high);

void u64add(VAR* a, const VAR* b, uint32_t check);
void u64sub(VAR* a, const VAR* b, uint32_t check);
void u64neg(VAR* a, uint32_t check);
// result = a * b modulo 2^64; result is never one of the inputs.
void u64mul(const VAR* a, const VAR* b, VAR* result, uint32_t check);
// Truncated division: -1 when b is 0 (nothing stored), 1 when the quotient
// does not fit the quotient mask, else 0. The remainder has the dividend's sign.
int u64div(const VAR* a, const VAR* b, VAR* quotient, VAR* remainder);
int u64cmp(const VAR* a, const VAR* b);
int u64sgn(const VAR* a);
void u64and(VAR* a, const VAR* b);
void u64or(VAR* a, const VAR* b);
void u64not(VAR* a);
// One-bit shifts; the result is the bit shifted out.
int u64shl(VAR* a);
int u64shr(VAR* a);
// Shifts by n as the SHFT operator does; counts of 64 and more leave 0
// before the precision's sign extension.
void u64shln(VAR* a, int32_t n);
void u64shrn(VAR* a, int32_t n);
void u64shft(VAR* a, int32_t n);
// Sign extension from the precision's top bit (nothing at precision 8).
void u64prcsn(VAR* a);
void u64ild(int32_t x, VAR* a);
void u64lld(int32_t x, VAR* a);
void u64LFSld(uint32_t low, int32_t high, VAR* a);
int32_t u64int(const VAR* a);
int32_t u64long(const VAR* a);
void u64cpy(VAR* dst, const VAR* src);
// result = a to the power of n's low word, checked with uRCMASK; a negative
// exponent gives 0; a power of magnitude 2^63 or more, which repeated
// multiplication wraps, raises error 16.
void u64pwr(const VAR* a, const VAR* n, VAR* result);
// a = a MOD b: 0 for b = 0 (error 16 in the Calbrix and M47 modes); never
// negative outside the Calbrix mode, where it takes the sign rule of that
// dialect.
void u64sdmod(VAR* a, const VAR* b);
// x to the power n in 32-bit arithmetic (n < 0 gives 0).
int32_t u32pwr(int32_t x, int32_t n);
// Decimal text of a (at least kCellTextMax bytes); u64tos first checks
// against uOVMASK.
void u64tos(const VAR* a, char* text);
void u64tos_nocheck(const VAR* a, char* text);
// Decimal digits to a cell ("." passed over, any other non-digit ends it);
// each step checked with mask check.
void u64lds(const char* text, VAR* a, uint32_t check);
void u64ldst(const char* text, int n, VAR* a, uint32_t check);
void u64by10(VAR* a, uint32_t check);
// x = x + y on 24-digit decimal accumulators.
void u24badd(uint8_t* x, const uint8_t* y);
