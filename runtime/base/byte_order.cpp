// Big-endian field helpers.
#include "qrt/byte_order.h"

#include <cstring>

// Right-aligns the value: bytes beyond four in front become 0, and a short field keeps just the
// low bytes, so 0x12345 in two bytes is stored as 23 45.
void uDGstu(uint32_t value, unsigned char* field, int n) {
  if (n <= 0) return;
  int k = n < 4 ? n : 4;
  std::memset(field, 0, static_cast<size_t>(n));
  for (int i = 0; i < k; ++i) field[n - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
}

void uDGsts(int32_t value, unsigned char* field, int n) {
  if (n <= 0) return;
  uDGstu(static_cast<uint32_t>(value), field, n);
  // The unsigned store left zeros in front; a negative value needs them as FF, so -2 in six bytes
  // is FF FF FF FF FF FE.
  if (n > 4 && value < 0) std::memset(field, 0xFF, static_cast<size_t>(n - 4));
}

void uDGstulong(uint32_t value, unsigned char* field, int n) { uDGstu(value, field, n); }

uint32_t uDGldu(const unsigned char* field, int n) {
  if (n <= 0) return 0;
  int k = n < 4 ? n : 4;
  uint32_t v = 0;
  // A field longer than four bytes gives the value of its last four.
  for (int i = n - k; i < n; ++i) v = (v << 8) | field[i];
  return v;
}

int32_t uDGlds(const unsigned char* field, int n) {
  if (n <= 0) return 0;
  // Starting from all ones lets the shifts keep the sign above a short field: the single byte FE
  // gives 0xFFFFFFFE, which is -2. With four bytes or more the seed is shifted out entirely.
  uint32_t v = (field[0] & 0x80) ? 0xFFFFFFFFu : 0u;
  int k = n < 4 ? n : 4;
  for (int i = n - k; i < n; ++i) v = (v << 8) | field[i];
  return static_cast<int32_t>(v);
}

uint32_t uDGldulong(const unsigned char* field, int n) { return uDGldu(field, n); }

void uDG64tos(const VAR* cell, unsigned char* field) {
  uDGstu(static_cast<uint32_t>(cell->hi), field, 4);
  uDGstu(cell->lo, field + 4, 4);
}

// Six bytes split into two for the high word and four for the low one. Beyond eight, the first
// eight bytes count, whereas uDGldu takes the last four of its field.
void uDG64ldu(const unsigned char* field, int n, VAR* cell) {
  if (n > 8) n = 8;
  if (n <= 4) {
    cell->hi = 0;
    cell->lo = uDGldu(field, n);
  } else {
    cell->hi = static_cast<int32_t>(uDGldu(field, n - 4));
    cell->lo = uDGldu(field + n - 4, 4);
  }
}

void uDG64lds(const unsigned char* field, int n, VAR* cell) {
  if (n > 8) n = 8;
  if (n <= 0) { cell->hi = 0; cell->lo = 0; return; }
  int32_t sign = (field[0] & 0x80) ? -1 : 0;
  cell->hi = sign;
  cell->lo = static_cast<uint32_t>(sign);
  if (n > 4) {
    cell->hi = uDGlds(field, n - 4);
    // The low word is read unsigned because the sign sits in the high word's first byte.
    cell->lo = uDGldu(field + n - 4, 4);
  } else {
    cell->lo = static_cast<uint32_t>(uDGlds(field, n));
  }
}

namespace {
struct Aligned {
  alignas(8) unsigned char b[8];
};
// Copies at most eight bytes into an aligned, zero-filled buffer for the _f readers below.
Aligned copy_in(const unsigned char* field, int n) {
  Aligned a{};
  if (n > 8) n = 8;
  if (n > 0) std::memcpy(a.b, field, static_cast<size_t>(n));
  return a;
}
}  // namespace

uint32_t uDGldu_f(const unsigned char* field, int n) { Aligned a = copy_in(field, n); return uDGldu(a.b, n > 8 ? 8 : n); }
int32_t uDGlds_f(const unsigned char* field, int n) { Aligned a = copy_in(field, n); return uDGlds(a.b, n > 8 ? 8 : n); }
// Builds the bytes aside and copies them out; a field longer than eight has just its first eight
// written.
void uDGstu_f(uint32_t value, unsigned char* field, int n) {
  if (n <= 0) return;
  if (n > 8) n = 8;
  Aligned a{};
  uDGstu(value, a.b, n);
  std::memcpy(field, a.b, static_cast<size_t>(n));
}
void uDGsts_f(int32_t value, unsigned char* field, int n) {
  if (n <= 0) return;
  if (n > 8) n = 8;
  Aligned a{};
  uDGsts(value, a.b, n);
  std::memcpy(field, a.b, static_cast<size_t>(n));
}
void uDG64lds_f(const unsigned char* field, int n, VAR* cell) { Aligned a = copy_in(field, n); uDG64lds(a.b, n, cell); }
void uDG64ldu_f(const unsigned char* field, int n, VAR* cell) { Aligned a = copy_in(field, n); uDG64ldu(a.b, n, cell); }

// Leading spaces and one sign are accepted, and the first other character ends the number; text
// without digits stores 0. "-12.50" gives -1250, stored in eight bytes ending FB 1E.
void u64DGlds(const char* text, unsigned char* field) {
  // Wrapping 64-bit accumulation, computed unsigned so that no step overflows.
  uint64_t v = 0;
  bool neg = false;
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p == '-' || *p == '+') { neg = (*p == '-'); ++p; }
  // As the cell reader does: a "." is passed over, so 12.50 gives 1250.
  for (; (*p >= '0' && *p <= '9') || *p == '.'; ++p)
    if (*p != '.') v = v * 10u + static_cast<uint64_t>(*p - '0');
  if (neg) v = ~v + 1u;
  VAR cell = var_make(static_cast<int64_t>(v));
  uDG64tos(&cell, field);
}

// Fills whole pairs, so an odd n leaves the last byte untouched.
void uFmemset2(unsigned char* field, int b1, int b2, int n) {
  for (int i = 0; i + 1 < n; i += 2) {
    field[i] = static_cast<unsigned char>(b1);
    field[i + 1] = static_cast<unsigned char>(b2);
  }
}

void uFcvm(const unsigned char* src, unsigned char* dst, int n) {
  // Going from the end down lets dst overlap src at a higher address without overwriting bytes
  // still to be copied.
  for (int i = n - 1; i >= 0; --i) dst[i] = src[i];
}
