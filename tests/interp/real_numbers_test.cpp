/*
 * Checks the arithmetic beneath the real-number operations without a workspace or any byte code. A
 * real variable is kept as a 64-bit integer scaled by a power of ten, so most cases pair a double
 * with a number of decimals and compare the integer cell. Two ways of turning a double into an
 * integer are kept apart: real_store and real_fix round, while uFIXit truncates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/arith64.h"
#include "interp/real_numbers.h"
#include "support/raised_error.h"

namespace {

using qrt_test::error_of;

// The scaled value is what gets rounded: -0.005 with 2 decimals becomes -0.5 and is kept as -1,
// while 0.004 becomes 0.4 and is kept as 0.
TEST(RealNumbers, StoreRoundsHalfAwayFromZeroAtTheVariablesDecimals) {
  struct Case {
    double value;
    int ndec;
    int64_t cell;
  } cases[] = {
      {2.25, 1, 23},  {-2.25, 1, -23}, {2.24, 1, 22},   {1.005, 0, 1},
      {12.5, 2, 1250}, {0.004, 2, 0},  {-0.005, 2, -1}, {123456.789, 3, 123456789},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(var_get(real_store(c.value, c.ndec)), c.cell) << c.value << " d=" << c.ndec;
  }
}

TEST(RealNumbers, LoadDividesByTheScaleAndLeavesTheCell) {
  VAR cell = var_make(-1234);
  EXPECT_DOUBLE_EQ(real_load(&cell, 2), -12.34);
  EXPECT_DOUBLE_EQ(real_load(&cell, 0), -1234.0);
  EXPECT_EQ(var_get(cell), -1234);
  VAR big = var_make(INT64_MIN);
  EXPECT_EQ(uFLval(&big), -9223372036854775808.0);
  EXPECT_EQ(var_get(big), INT64_MIN);
  // The low 32 bits have their top bit set; taken as a signed half they would give a negative
  // number instead of 2147483649.
  VAR odd = var_make(0x80000001LL);
  EXPECT_EQ(uFLval(&odd), 2147483649.0);
}

TEST(RealNumbers, FixRoundsToTheNearestHalvesAwayFromZero) {
  EXPECT_EQ(var_get(real_fix(2.5)), 3);
  EXPECT_EQ(var_get(real_fix(-2.5)), -3);
  EXPECT_EQ(var_get(real_fix(2.4999)), 2);
  EXPECT_EQ(real_int(-2.7), -2.0);
}

TEST(RealNumbers, ConversionRefusesMagnitudesOf63BitsAndNotANumber) {
  const double two63 = 9223372036854775808.0;
  VAR cell{0, 0};
  EXPECT_EQ(error_of([&] { uFIXit(two63, &cell); }), kErrOverflow);
  // -2^63 would fit an int64_t, yet it is refused just like +2^63, so the accepted range is
  // symmetric.
  EXPECT_EQ(error_of([&] { uFIXit(-two63, &cell); }), kErrOverflow);
  EXPECT_EQ(error_of([&] { uFIXit(std::numeric_limits<double>::infinity(), &cell); }), kErrOverflow);
  EXPECT_EQ(error_of([&] { uFIXit(std::nan(""), &cell); }), kErrOverflow);
  // Doubles just below 2^63 are 1024 apart, so this is the largest one the conversion accepts.
  const double largest = two63 - 1024.0;
  uFIXit(largest, &cell);
  EXPECT_EQ(var_get(cell), INT64_MAX - 1023);
  uFIXit(-largest, &cell);
  EXPECT_EQ(var_get(cell), -(INT64_MAX - 1023));
  uFIXit(3000000000.75, &cell);
  EXPECT_EQ(var_get(cell), 3000000000LL);
}

TEST(RealNumbers, PackagesSeeTheCellWithoutItsScale) {
  const VAR cell = real_store(12.5, 2);
  // 12.5 with 2 decimals is the cell 1250, and uFLval returns that integer as it stands; a caller
  // has to apply the scale itself.
  EXPECT_EQ(uFLval(&cell), 1250.0);
  VAR back{0, 0};
  uFIXit(3.99, &back);  // truncated, not rounded
  EXPECT_EQ(var_get(back), 3);
  uFIXit(-3.99, &back);
  EXPECT_EQ(var_get(back), -3);
}

TEST(RealNumbers, BinaryOperations) {
  EXPECT_EQ(real_binary(9, 3.0, 2.9), 9.0);   // exponent truncated
  EXPECT_EQ(real_binary(9, 3.0, -1.0), 1.0);  // n <= 0
  EXPECT_EQ(real_binary(9, -2.0, 3.0), -8.0);
  EXPECT_EQ(real_binary(9, 1.0, 3e9), 1.0);   // huge exponents answer at once
  EXPECT_EQ(real_binary(9, -1.0, 2147483647.0), -1.0);
  EXPECT_TRUE(std::isinf(real_binary(9, 1.5, 2e9)));
  EXPECT_EQ(real_binary(9, 0.5, 2e9), 0.0);
  // The expected value is close to e^200, about 7.2e86, so the tolerance of 1e84 allows an error
  // of roughly 0.14 percent.
  EXPECT_NEAR(real_binary(9, 1.0000001, 2e9), std::exp(2e9 * std::log1p(1e-7)), 1e84);
  EXPECT_EQ(real_binary(9, 1.1, 3.0), 1.1 * 1.1 * 1.1);  // repeated products, not pow()
  EXPECT_EQ(real_binary(48, 2.0, 1.0), 1.0);
  EXPECT_EQ(real_binary(49, 1.0, 2.0), 2.0);
  EXPECT_EQ(real_binary(50, -7.5, 2.0), -1.5);  // sign of A
  // A zero divisor gives NaN here and raises nothing, unlike the division, operation 8, on the
  // next line.
  EXPECT_TRUE(std::isnan(real_binary(50, 1.0, 0.0)));
  EXPECT_EQ(error_of([] { real_binary(8, 1.0, 0.0); }), kErrOverflow);
  EXPECT_EQ(real_binary(8, 1.0, 4.0), 0.25);
  const int expect_lt[] = {0, 1, 1, 0, 1, 0};  // 1 against 2, ops 10..15
  for (int op = 10; op <= 15; ++op) EXPECT_EQ(real_compare(op, 1.0, 2.0), expect_lt[op - 10]) << op;
}

TEST(RealNumbers, LiteralBytesAreBigEndianDigitsOverTheScale) {
  const unsigned char one_25[] = {125};
  EXPECT_DOUBLE_EQ(real_literal(2, one_25, 1), 1.25);
  // The bytes 01 00 00 read high byte first are 65536; with 0 decimals the scale is 1.
  const unsigned char wide[] = {0x01, 0x00, 0x00};
  EXPECT_DOUBLE_EQ(real_literal(0, wide, 3), 65536.0);
}

// A k above 0 limits the decimals, so -3.75 with 1 prints as -3.8. A k of 0 does not mean none:
// 0.125 prints in full and a third gets 15 digits. Zeros before the point stay, as in 100, and a
// value that rounds to zero loses its minus sign.
TEST(RealNumbers, PrintedTextDropsTrailingZeros) {
  struct Case {
    double value;
    int k;
    const char* text;
  } cases[] = {
      {12.5, 2, "12.5"},   {12.0, 2, "12"},     {100.0, 2, "100"}, {0.125, 0, "0.125"},
      {-3.75, 1, "-3.8"},  {1.0 / 3, 0, "0.333333333333333"},       {-0.001, 2, "0"},
      {1e6, 3, "1000000"}, {1e30, 1, "1000000000000000019884624838656"},
  };
  for (const Case& c : cases) EXPECT_EQ(pexp_text(c.value, c.k), c.text) << c.value;
}

TEST(RealNumbers, ValueOfTheLastValScalesByItsDecimals) {
  fp_save = var_make(1250);
  fp_ndec = 2;
  EXPECT_DOUBLE_EQ(real_from_val(), 12.5);
  fp_ndec = -1;  // invalid text: the digits with scale 1
  EXPECT_DOUBLE_EQ(real_from_val(), 1250.0);
}

}  // namespace
