// Numeric arrays: element access with up to four subscripts, DIM and the
// implicit dimensioning of a first use, and the element walk of the block
// transfers. An array's shape lives in its numeric name entry: element
// count, first cell, bounds b1, b2, b3 (b3 negative: at most two bounds).
#pragma once

#include "interp/interp_state.h"
#include "interp/registers.h"
#include "store/numeric_names.h"

#include <cstdint>

constexpr int kImplicitBound = 10;

void uA3dAccess(int on);

// The common element access: store writes uA (after the precision check)
// into the element, otherwise uA receives it. dims is the number of
// subscripts the reference uses (for implicit dimensioning).
void uAaccess(int v, int32_t i, int32_t j, int32_t k, int32_t l, bool store, int dims);
void uA1get(int v, int32_t i);
void uA2get(int v, int32_t i, int32_t j);
void uA3get(int v, int32_t i, int32_t j, int32_t k);
void uA4get(int v, int32_t i, int32_t j, int32_t k, int32_t l);
void uA1put(int v, int32_t i);
void uA2put(int v, int32_t i, int32_t j);

// The cell of element (i, j) of array v when the access is plain: a
// dimensioned array, both subscripts within its first two bounds and the
// 3-D bounds off (j is 0 for one subscript). nullptr in every other case,
// which uAaccess handles with its errors and implicit dimensioning; it
// reaches the same cell by the same arithmetic.
inline VAR* plain_element(int v, int64_t i, int64_t j) {
  if (Do3dAccess || v < 0 || v >= uNSTnum()) return nullptr;
  const int32_t count = uNSTnele(v);
  if (count <= 0 || i < 0 || i > uNSTsub1(v)) return nullptr;
  const int64_t b2 = uNSTsub2(v);
  if (j < 0 || j > b2) return nullptr;
  const int64_t o = i * (b2 + 1) + j;
  if (o == 0) return &num_cell(v);
  if (o >= count) return nullptr;
  return &uVAR[uNSTloc(v) + static_cast<uint32_t>(o)];
}

// DIM with bounds b1 to b4 (0 for the unused ones).
void dim_array(int v, int64_t b1, int64_t b2, int64_t b3, int64_t b4);
void uA1dim(int v, int64_t b1);
void uA2dim(int v, int64_t b1, int64_t b2);

// The fourth bound, derived from the count and the other three.
int32_t array_b4(int v);

// ASUB selector s on variable v (the escape reads both from the code).
void uAsub(int s, int v);

// Cursor over all elements of v (uVset, uVsetx read v from the code).
void uVset_do(int v);
void uVset();
void uVsetx();
// Cursor from one element, subscripts in A (and B unless uPKsub1).
void uAset_do(int v);
void uAset();
void uAsetx();
// A = the element at the cursor / the element at the cursor = A; then the
// cursor advances. Error 31 past the last element.
void uAgnext();
void uApnext();

// Escape routines of the array and block-transfer instructions, and the
// engine's base opcodes for elements; installs them into the escape table.
void arrays_install();
// Runs base opcode op (A1, A2, A1B, A2B, A1DIM, A2DIM and their 2-byte
// forms); false when op is not one of them.
bool array_opcode(int op);
