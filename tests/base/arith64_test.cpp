/*
 * Checks the arithmetic on 64-bit cells under the different precision and overflow settings. The
 * settings live in environment variables, and settings() changes them and has uSETprecision()
 * recompute the globals, such as the masks uOVMASK and uRCMASK. An operation that takes a mask
 * checks its result against it, and a mask of 0 means no check. Errors are caught through
 * error_of, which gives 0 when nothing was raised. The fixture returns the environment and the
 * globals to the unset state after a test, so a test may change settings midway without restoring
 * them.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <climits>
#include <cstdint>
#include <string>

#include "base/arith64.h"
#include "base/errors.h"
#include "support/raised_error.h"

namespace {

// Precision settings for one test; restored to unset afterwards.
void settings(const char* precision, const char* overflow) {
  if (precision) setenv("BBPRECISION", precision, 1);
  else unsetenv("BBPRECISION");
  if (overflow) setenv("BBOVERFLOW", overflow, 1);
  else unsetenv("BBOVERFLOW");
  // Has to come after both variables are in place: the globals follow the environment only when
  // this call reads it.
  uSETprecision();
}

class Arith : public ::testing::Test {
 protected:
  // BBASCPRECISION goes first because settings() ends by reading the environment again. In the
  // other order uAscPrecision would carry its value into the next test.
  void TearDown() override {
    unsetenv("BBASCPRECISION");
    settings(nullptr, nullptr);
  }
};

VAR v(int64_t x) { return var_make(x); }

using qrt_test::error_of;

// With 4 or 6 bytes, an unset BBOVERFLOW gives a mask for stores alone, F gives one for results
// too, and N gives neither. With 8 bytes both masks are 0 even under F. The rows with "f" and "08"
// show that case and a leading zero do not matter.
TEST_F(Arith, MasksOfEachSetting) {
  struct Case {
    const char* precision;
    const char* overflow;
    int32_t prec;
    uint32_t ov, rc;
    int16_t oflow;
  } cases[] = {
      {nullptr, "F", 8, 0, 0, 1},          {"4", nullptr, 4, kMask4, 0, 1},
      {"4", "F", 4, kMask4, kMask4, 1},    {"6", "f", 6, kMask6, kMask6, 1},
      {"6", "N", 6, 0, 0, 0},              {"8", "F", 8, 0, 0, 1},
      {"08", nullptr, 8, 0, 0, 1},
  };
  for (const Case& c : cases) {
    settings(c.precision, c.overflow);
    EXPECT_EQ(uPRECISION, c.prec);
    EXPECT_EQ(uOVMASK, c.ov);
    EXPECT_EQ(uRCMASK, c.rc);
    EXPECT_EQ(uBBOFLOW, c.oflow);
  }
}

TEST_F(Arith, OverflowOnStoreAndOnArithmetic) {
  VAR one = v(1);
  settings("4", nullptr);
  VAR a = v(INT32_MAX);
  // uRCMASK is 0 here, so the sum passes the 4-byte range unnoticed and stays in the cell as 2^31.
  // The error comes only when the store is checked.
  EXPECT_EQ(error_of([&] { u64add(&a, &one, uRCMASK); }), 0);
  EXPECT_EQ(var_get(a), 2147483648LL);
  EXPECT_EQ(error_of([&] { check_store_overflow(&a); }), kErrOverflow);
  settings("4", "F");
  a = v(INT32_MAX);
  EXPECT_EQ(error_of([&] { u64add(&a, &one, uRCMASK); }), kErrOverflow);
  settings("4", "N");
  a = v(2147483648LL);
  EXPECT_EQ(error_of([&] { check_store_overflow(&a); }), 0);

  settings("6", nullptr);
  struct Store {
    int64_t value;
    int error;
  } stores[] = {{(1LL << 47) - 1, 0}, {1LL << 47, kErrOverflow}, {-(1LL << 47), 0}, {-(1LL << 47) - 1, kErrOverflow}};
  // Six bytes hold -2^47 to 2^47 - 1, and the four values sit on both sides of the two limits.
  for (const Store& s : stores) {
    VAR x = v(s.value);
    EXPECT_EQ(error_of([&] { check_store_overflow(&x); }), s.error) << s.value;
  }

  settings("8", "F");
  a = v(INT64_MAX);
  // At 8 bytes there is no mask even under F, so INT64_MAX + 1 wraps to INT64_MIN without an
  // error.
  EXPECT_EQ(error_of([&] { u64add(&a, &one, uRCMASK); }), 0);
  EXPECT_EQ(var_get(a), INT64_MIN);
}

TEST_F(Arith, Multiplication) {
  VAR r;
  VAR a = v(65535);
  u64mul(&a, &a, &r, 0);
  EXPECT_EQ(var_get(r), 4294836225LL);
  settings("4", "F");
  // 65535 squared is 4294836225. It would fit 32 unsigned bits but is above INT32_MAX, so the
  // signed 4-byte check refuses it.
  EXPECT_EQ(error_of([&] { u64mul(&a, &a, &r, uRCMASK); }), kErrOverflow);
  settings(nullptr, nullptr);
  struct Case {
    int64_t x, y, product;
  } cases[] = {
      {-3, 7, -21}, {-70000, -70000, 4900000000LL}, {INT64_MIN, 1, INT64_MIN},
      {1LL << 40, 1LL << 30, 0},  // bits above 63 are lost
      {INT64_MAX, 2, -2},
  };
  // Without a mask the product is cut to its low 64 bits: INT64_MAX * 2 is 2^64 - 2, which reads
  // as -2.
  for (const Case& c : cases) {
    VAR x = v(c.x), y = v(c.y);
    u64mul(&x, &y, &r, 0);
    EXPECT_EQ(var_get(r), c.product) << c.x << " * " << c.y;
  }
}

// The quotient is cut toward zero and the remainder takes the sign of the dividend: -7 / 2 gives
// -3 and -1, while 7 / -2 gives -3 and 1. INT64_MIN / -1 wraps back to INT64_MIN.
TEST_F(Arith, Division) {
  struct Case {
    int64_t a, b, q, r;
    int result;
  } cases[] = {
      {-7, 2, -3, -1, 0},
      {7, -2, -3, 1, 0},
      {100, 7, 14, 2, 0},
      {1LL << 40, 3, 366503875925LL, 1, 1},  // quotient beyond 32 bits
      {INT64_MIN, -1, INT64_MIN, 0, 1},
      {INT64_MIN, 1, INT64_MIN, 0, 1},
  };
  for (const Case& c : cases) {
    VAR a = v(c.a), b = v(c.b), q, r;
    EXPECT_EQ(u64div(&a, &b, &q, &r), c.result) << c.a << " / " << c.b;
    EXPECT_EQ(var_get(q), c.q);
    EXPECT_EQ(var_get(r), c.r);
  }
  VAR a = v(5), zero = v(0), q = v(77), r = v(77);
  // A zero divisor is reported by the result -1, not by a raised error, and the quotient keeps its
  // old 77.
  EXPECT_EQ(u64div(&a, &zero, &q, &r), -1);
  EXPECT_EQ(var_get(q), 77);
  // With BBOVERFLOW N the quotient is checked only against the store mask.
  settings("8", "N");
  VAR big = v(1LL << 40), three = v(3);
  // The same division returned 1 in the table above.
  EXPECT_EQ(u64div(&big, &three, &q, &r), 0);
}

// A positive count shifts left and a negative one right, filling with zero bits, so -1 shifted by
// -1 is INT64_MAX. Counts of 64 and beyond give 0 in both directions, including INT32_MIN, which
// has no positive counterpart. With 6 bytes the result is cut to 48 bits and sign-extended from
// bit 47.
TEST_F(Arith, Shifts) {
  struct Case {
    const char* precision;
    int64_t a;
    int32_t n;
    int64_t result;
  } cases[] = {
      {"8", 1, 63, INT64_MIN},
      {"8", 1, 64, 0},
      {"8", -1, 100, 0},
      {"8", -1, -1, INT64_MAX},
      {"8", INT64_MIN, -63, 1},
      {"8", -1, -64, 0},
      {"8", -1, INT32_MIN, 0},
      {"8", 5, 0, 5},
      {"4", 1, 31, INT32_MIN},          // sign-extended from bit 31
      {"4", -8, -1, 2147483644LL},      // cut to 32 bits before the right shift
      {"4", 1, 64, 0},
      {"6", 1, 47, -(1LL << 47)},
      {"6", -1, -1, (1LL << 47) - 1},
      {"6", 0x123456789ABCLL, 8, 0x3456789ABC00LL},
  };
  for (const Case& c : cases) {
    settings(c.precision, nullptr);
    VAR a = v(c.a);
    u64shft(&a, c.n);
    EXPECT_EQ(var_get(a), c.result) << c.precision << ": " << c.a << " shft " << c.n;
  }
  VAR a = v(INT64_MIN);
  // The one-bit shifts return the bit that falls out: the top bit of INT64_MIN here, the low bit
  // of 3 below.
  EXPECT_EQ(u64shl(&a), 1);
  EXPECT_EQ(var_get(a), 0);
  a = v(3);
  EXPECT_EQ(u64shr(&a), 1);
  EXPECT_EQ(var_get(a), 1);
}

TEST_F(Arith, DecimalText) {
  struct Case {
    int64_t a;
    const char* text;
  } cases[] = {{0, "0"}, {-5, "-5"}, {1LL << 40, "1099511627776"}, {INT64_MIN, "-9223372036854775808"},
               {INT64_MAX, "9223372036854775807"}, {-(1LL << 33), "-8589934592"}, {INT32_MIN, "-2147483648"}};
  char text[kCellTextMax];
  for (const Case& c : cases) {
    VAR a = v(c.a);
    u64tos_nocheck(&a, text);
    EXPECT_STREQ(text, c.text);
  }
  settings("4", nullptr);
  VAR big = v(2147483648LL);
  EXPECT_EQ(error_of([&] { u64tos(&big, text); }), kErrOverflow);
  // The nocheck form ignores the precision, so it still prints the value that u64tos has just
  // refused.
  u64tos_nocheck(&big, text);
  EXPECT_STREQ(text, "2147483648");
}

// A decimal point is skipped, so "12.50" becomes 1250, and another non-digit ends the number. The
// cell starts at 99 to show that an empty text does store 0.
TEST_F(Arith, DigitsToCell) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"12.50", 1250}, {"12A5", 12}, {"", 0}, {"9223372036854775807", INT64_MAX}, {"007", 7}};
  for (const Case& c : cases) {
    VAR a = v(99);
    u64lds(c.text, &a, 0);
    EXPECT_EQ(var_get(a), c.value) << c.text;
  }
  VAR a;
  EXPECT_EQ(error_of([&] { u64lds("2147483648", &a, kMask4); }), kErrOverflow);
  EXPECT_EQ(error_of([&] { u64lds("2147483647", &a, kMask4); }), 0);
  u64ldst("12345", 3, &a, 0);
  EXPECT_EQ(var_get(a), 123);
}

// A negative count gives 0, and 0^0 is 1. In rows that expect an error the result column is not
// looked at.
TEST_F(Arith, PowerAndRemainder) {
  struct Pwr {
    int64_t a, n, result;
    int error;
  } pwrs[] = {{2, -1, 0, 0}, {0, 0, 1, 0}, {2, 62, 1LL << 62, 0}, {2, 63, 0, kErrOverflow},
              {-2, 63, 0, kErrOverflow}, {2, 64, 0, kErrOverflow}, {-3, 3, -27, 0}, {0, 5, 0, 0},
              // Every power that passes 2^63 is an error, not only those
              // that wrap to zero or to -2^63.
              {10, 19, 0, kErrOverflow}, {-10, 19, 0, kErrOverflow}, {3, 40, 0, kErrOverflow},
              {10, 18, 1000000000000000000, 0}, {7, 22, 3909821048582988049, 0},
              {-2, 62, 1LL << 62, 0}, {-2, 61, -(1LL << 61), 0},
              // Huge counts (the low word counts) come back at once.
              {1, INT32_MAX, 1, 0}, {-1, INT32_MAX, -1, 0}, {0, INT32_MAX, 0, 0},
              {2, INT32_MAX, 0, kErrOverflow}, {2, (1LL << 32) + 3, 8, 0}, {5, 1LL << 31, 1, 0}};
  auto power = [](const Pwr& p) {
    VAR a = v(p.a), n = v(p.n), r = v(-9);
    int e = error_of([&] { u64pwr(&a, &n, &r); });
    EXPECT_EQ(e, p.error) << p.a << "^" << p.n;
    if (!p.error) {
      EXPECT_EQ(var_get(r), p.result) << p.a << "^" << p.n;
    }
  };
  for (const Pwr& p : pwrs) power(p);
  // With checked results every step's product must fit the precision.
  settings("4", "F");
  // The limit lies between 46340 squared, 2147395600, and 46341 squared, 2147488281. -2^31 is
  // accepted here, while the table above counts -2^63 as an overflow.
  const Pwr checked[] = {{2, 31, 0, kErrOverflow}, {-2, 31, INT32_MIN, 0}, {46340, 2, 2147395600, 0},
                         {46341, 2, 0, kErrOverflow}, {65536, 2, 0, kErrOverflow}, {-3, 19, -1162261467, 0}};
  for (const Pwr& p : checked) power(p);
  settings(nullptr, nullptr);
  struct Mod {
    int64_t a, b, r;
  } mods[] = {{-7, 3, 1}, {7, -3, 1}, {10, 0, 0}, {INT64_MIN, -1, 0}, {-8, 3, 2}};
  // The remainder is that of the magnitudes and does not go negative: -7 mod 3 is 1, from 7 mod 3.
  // A zero divisor gives 0.
  for (const Mod& m : mods) {
    VAR a = v(m.a), b = v(m.b);
    u64sdmod(&a, &b);
    EXPECT_EQ(var_get(a), m.r) << m.a << " mod " << m.b;
  }
  EXPECT_EQ(u32pwr(3, 4), 81);
  EXPECT_EQ(u32pwr(3, -1), 0);
  // 2^32 wraps to 0 in 32 bits, without an error.
  EXPECT_EQ(u32pwr(2, 32), 0);
}

TEST_F(Arith, AscPrecision) {
  setenv("BBASCPRECISION", "3", 1);
  settings("8", nullptr);
  EXPECT_EQ(uAscPrecision, 3);
  setenv("BBASCPRECISION", "9", 1);
  settings("8", nullptr);
  EXPECT_EQ(uAscPrecision, 8);
}

// The pairs are chosen so that the low words alone would mislead: -1 has the low word 0xFFFFFFFF
// and 2^32 has 0, yet -1 is the smaller. For the same reason the sign of 2^32 must not be taken
// from its low word.
TEST_F(Arith, ComparisonOverTheWholeRange) {
  VAR lo = v(INT64_MIN), hi = v(INT64_MAX), m1 = v(-1), big = v(1LL << 32);
  EXPECT_EQ(u64cmp(&lo, &hi), -1);
  EXPECT_EQ(u64cmp(&m1, &big), -1);
  EXPECT_EQ(u64cmp(&big, &m1), 1);
  EXPECT_EQ(u64cmp(&m1, &m1), 0);
  EXPECT_EQ(u64sgn(&lo), -1);
  EXPECT_EQ(u64sgn(&big), 1);
  VAR z = v(0);
  EXPECT_EQ(u64sgn(&z), 0);
  u64neg(&lo, 0);
  EXPECT_EQ(var_get(lo), INT64_MIN);
}

}  // namespace
