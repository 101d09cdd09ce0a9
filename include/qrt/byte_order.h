// Big-endian fields of 1 to 8 bytes: every integer kept outside a C variable
// (byte code, program files, keyed files, records, messages) is stored most
// significant byte first.
#pragma once
#include <cstdint>
#include "qrt/var.h"

// 32-bit loads and stores of n-byte fields. A 32-bit value fills the last
// min(n, 4) bytes; for n above 4 the leading bytes are zero (unsigned) or
// copies of the sign (signed).
void uDGstu(uint32_t value, unsigned char* field, int n);
void uDGsts(int32_t value, unsigned char* field, int n);
void uDGstulong(uint32_t value, unsigned char* field, int n);
uint32_t uDGldu(const unsigned char* field, int n);
int32_t uDGlds(const unsigned char* field, int n);
uint32_t uDGldulong(const unsigned char* field, int n);

// 64-bit cell loads and stores.
void uDG64tos(const VAR* cell, unsigned char* field);
void uDG64ldu(const unsigned char* field, int n, VAR* cell);
void uDG64lds(const unsigned char* field, int n, VAR* cell);

// Unaligned variants: same results as the plain helpers.
uint32_t uDGldu_f(const unsigned char* field, int n);
int32_t uDGlds_f(const unsigned char* field, int n);
void uDGstu_f(uint32_t value, unsigned char* field, int n);
void uDGsts_f(int32_t value, unsigned char* field, int n);
void uDG64lds_f(const unsigned char* field, int n, VAR* cell);
void uDG64ldu_f(const unsigned char* field, int n, VAR* cell);

// Decimal text to an 8-byte field (64-bit wrap, no overflow check).
void u64DGlds(const char* text, unsigned char* field);

// Fills n bytes (n even) with the repeated pair b1, b2.
void uFmemset2(unsigned char* field, int b1, int b2, int n);
// Copies n bytes from the last to the first (safe for an overlapping move up).
void uFcvm(const unsigned char* src, unsigned char* dst, int n);

// Convenience forms used by the file and record layers.
inline void be_put(unsigned char* p, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) { p[i] = static_cast<unsigned char>(v); v >>= 8; }
}
inline uint64_t be_get(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Little-endian fields, for the one wire layout that is not big-endian (the
// graphical client's marshal block).
inline void le_put(unsigned char* p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) { p[i] = static_cast<unsigned char>(v); v >>= 8; }
}
inline uint64_t le_get(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
