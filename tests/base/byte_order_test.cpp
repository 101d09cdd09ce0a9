/*
 * Checks the routines that move numbers between byte fields of a given length, high byte first,
 * and 32-bit values or 64-bit cells. Expected fields are spelled out byte by byte, so the results
 * do not hang on the host's own order. The helpers stu and sts fill the field with 0xAA
 * beforehand, which makes a byte left unwritten show up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qrt/byte_order.h"

namespace {
using Bytes = std::vector<unsigned char>;

Bytes stu(uint32_t v, int n) { Bytes b(static_cast<size_t>(n), 0xAA); uDGstu(v, b.data(), n); return b; }
Bytes sts(int32_t v, int n) { Bytes b(static_cast<size_t>(n), 0xAA); uDGsts(v, b.data(), n); return b; }

// A field wider than the value is extended on the left, with zeros by stu and with the sign by
// sts. A narrower one keeps the low bytes, so 0x1FF in one byte is 0xFF.
TEST(ByteOrder, StoresFillExactlyNBytes) {
  EXPECT_EQ(stu(0x12345678, 6), (Bytes{0, 0, 0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(sts(-2, 6), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(stu(0x1FF, 1), (Bytes{0xFF}));
  EXPECT_EQ(stu(0x1234, 2), (Bytes{0x12, 0x34}));
  EXPECT_EQ(sts(-1, 3), (Bytes{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(sts(5, 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 5}));
}

TEST(ByteOrder, LoadsSignedAndUnsigned) {
  const unsigned char f[] = {0x80, 0x00, 0x01};
  // 0x800001 is 8388609 unsigned; less 2^24 it is -8388607.
  EXPECT_EQ(uDGlds(f, 3), -8388607);
  EXPECT_EQ(uDGldu(f, 3), 8388609u);
  const unsigned char g[] = {0xFF, 0xFE};
  EXPECT_EQ(uDGlds(g, 2), -2);
  EXPECT_EQ(uDGldu(g, 0), 0u);
  // A 6-byte field keeps its low 32 bits with the sign of its first byte.
  const unsigned char h[] = {0x7F, 0x00, 0x80, 0x00, 0x00, 0x01};
  EXPECT_EQ(uDGldu(h, 6), 0x80000001u);
  EXPECT_EQ(uDGlds(h, 6), static_cast<int32_t>(0x80000001u));
}

TEST(ByteOrder, SixtyFourBitCells) {
  const unsigned char f[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  VAR c{};
  uDG64lds(f, 6, &c);
  EXPECT_EQ(c.hi, -1);
  EXPECT_EQ(c.lo, 0xFFFFFFFEu);
  uDG64ldu(f, 6, &c);
  EXPECT_EQ(static_cast<uint32_t>(c.hi), 0x0000FFFFu);
  EXPECT_EQ(c.lo, 0xFFFFFFFEu);
  VAR one = var_make(1);
  unsigned char out[8];
  uDG64tos(&one, out);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
  const unsigned char neg[] = {0x80, 0x00};
  uDG64lds(neg, 2, &c);
  EXPECT_EQ(var_get(c), -32768);
}

TEST(ByteOrder, UnalignedVariantsMatchPlainOnes) {
  // The field starts one byte into buf, and its first byte 0x80 has the sign bit set, so the
  // signed loads must extend it at the shorter lengths.
  unsigned char buf[16] = {0, 0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(uDGldu_f(buf + 1, n), uDGldu(buf + 1, n)) << n;
    EXPECT_EQ(uDGlds_f(buf + 1, n), uDGlds(buf + 1, n)) << n;
    VAR a{}, b{};
    uDG64lds_f(buf + 1, n, &a);
    uDG64lds(buf + 1, n, &b);
    EXPECT_EQ(var_get(a), var_get(b)) << n;
  }
}

TEST(ByteOrder, DecimalTextToField) {
  unsigned char out[8];
  u64DGlds("-2", out);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
  u64DGlds("16777216", out);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));
  u64DGlds("12.50", out);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{0, 0, 0, 0, 0, 0, 0x04, 0xE2}));
  u64DGlds("9223372036854775808", out);  // wraps, unchecked
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ByteOrder, FillAndBackwardCopy) {
  unsigned char b[6];
  uFmemset2(b, 0x20, 0x00, 6);
  EXPECT_EQ(Bytes(b, b + 6), (Bytes{0x20, 0, 0x20, 0, 0x20, 0}));
  unsigned char m[6] = {1, 2, 3, 4, 5, 6};
  // Source and target overlap. Copying from the front would overwrite 3 and 4 before they are read
  // and give 1 2 1 2 1 2.
  uFcvm(m, m + 2, 4);
  EXPECT_EQ(Bytes(m, m + 6), (Bytes{1, 2, 1, 2, 3, 4}));
}
}  // namespace
