/*
 * Calls the number scanner, substring search, integer square root and random number functions
 * directly and compares results with fixed values. A scan answers twice: in the returned
 * ValResult, and in fp_save and fp_ndec, from which real_from_val builds a real. The dialect
 * flags, the precision and the random seed outlive a test, so a test that changes a flag or the
 * precision puts it back at its end.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "base/arith64.h"
#include "base/dialects.h"
#include "interp/numeric_functions.h"
#include "interp/real_numbers.h"
#include "support/raised_error.h"

namespace {

using qrt_test::error_of;

struct ValCase {
  // decimals is -1 for invalid text, while number keeps what was read up to the stop: "12AB" gives
  // 12 and -1.
  const char* text;
  int64_t number;
  int32_t decimals;
};

void expect_val(const ValCase& c) {
  const ValResult r = val_scan(c.text, std::strlen(c.text));
  EXPECT_EQ(var_get(r.number), c.number) << '"' << c.text << '"';
  EXPECT_EQ(r.decimals, c.decimals) << '"' << c.text << '"';
}

TEST(Val, ReadsDigitsSignsBlanksAndThePoint) {
  // The point is dropped from the number and only counted: "12.50" is 1250 with 2 decimals. Blanks
  // may surround a number but not split it.
  const ValCase cases[] = {
      {" 12", 12, 0},   {"12 ", 12, 0},    {"1 2", 1, -1},  {"-5", -5, 0},
      {"5-", 5, -1},    {"1.2.3", 12, -1}, {"", 0, 0},      {"12.50", 1250, 2},
      {"+7", 7, 0},     {"7+", 7, -1},     {"12AB", 12, -1}, {"- 3", 0, -1},
      {"--3", 0, -1},   {".5", 5, 1},      {"3 .", 3, -1},
  };
  for (const ValCase& c : cases) expect_val(c);
}

TEST(Val, CalbrixTakesATrailingSignAndRefusesALoneSignOrPoint) {
  is_CLBX = 1;
  const ValCase cases[] = {{"5-", -5, 0}, {"-", 0, -1}, {".", 0, -1}, {"5--", -5, -1}, {"-5-", -5, -1}};
  for (const ValCase& c : cases) expect_val(c);
  is_CLBX = 0;
}

TEST(Val, KeepsTheDigitsForARealTarget) {
  val_scan("-3.25", 5);
  EXPECT_EQ(var_get(fp_save), -325);
  EXPECT_EQ(fp_ndec, 2);
  EXPECT_DOUBLE_EQ(real_from_val(), -3.25);
}

TEST(Val, ANumberBeyondThePrecisionIsZeroAndInvalid) {
  setenv("BBPRECISION", "4", 1);
  uSETprecision();
  const ValResult r = val_scan("3000000000.5", 12);
  EXPECT_EQ(var_get(r.number), 0);
  EXPECT_EQ(r.decimals, -1);
  EXPECT_EQ(var_get(fp_save), 30000000005LL);  // the value read stays for a real target
  EXPECT_EQ(fp_ndec, 1);
  // The setting is taken over only by uSETprecision, so removing the variable needs a second call.
  unsetenv("BBPRECISION");
  uSETprecision();
}

TEST(Val, LooksAtNoMoreThan255Characters) {
  char text[300];
  std::memset(text, ' ', sizeof text);
  // Index 299 lies past the limit and is ignored; index 254 is the 255th character, the last one
  // read.
  text[299] = '9';
  EXPECT_EQ(var_get(val_scan(text, sizeof text).number), 0);
  text[254] = '8';
  EXPECT_EQ(var_get(val_scan(text, sizeof text).number), 8);
}

TEST(Pos, SearchesFromTheStart) {
  const char* s = "ABCABC";
  struct Case {
    const char* pattern;
    int32_t start;
    // Positions count from 1, and 0 means not found; a start of 0 searches like 1. From 3, "BC"
    // skips the match at 2 and is found at 5.
    int32_t at;
  } cases[] = {{"BC", 3, 5}, {"BC", 0, 2}, {"BC", 1, 2}, {"", 1, 0}, {"BC", 6, 0},
               {"ABCABCX", 0, 0}, {"C", 6, 6}, {"BC", 100, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(pos_find(s, 6, c.pattern, std::strlen(c.pattern), c.start), c.at) << c.pattern << c.start;
  EXPECT_EQ(pos_find("", 0, "A", 1, 0), 0);
  EXPECT_EQ(error_of([&] { pos_find(s, 6, "A", 1, -1); }), kErrSubscript);
}

TEST(Sqr, GivesTheIntegerRootAndRefusesNegatives) {
  // The last pair is one below a perfect square, where a square root in double would round up to
  // 3037000499.
  const int64_t cases[][2] = {{0, 0},   {1, 1},  {15, 3}, {16, 4}, {17, 4},
                              {INT64_MAX, 3037000499LL}, {3037000499LL * 3037000499LL, 3037000499LL},
                              {3037000499LL * 3037000499LL - 1, 3037000498LL}};
  for (const auto& c : cases) {
    VAR a = var_make(c[0]);
    EXPECT_EQ(var_get(sqr_int(&a)), c[1]) << c[0];
  }
  VAR neg = var_make(-1);
  EXPECT_EQ(error_of([&] { sqr_int(&neg); }), kErrOverflow);
}

TEST(Rnd, FollowsTheProjectGenerator) {
  rnd_seed(1);
  // next = 1 * 1103515245 + 12345 = 1103527590; / 65536 = 16838.
  EXPECT_EQ(rnd_next(), 16838);
  // Seeding again repeats the draw of 16838, so the scaled result is 1683800 / 32768 = 51.
  rnd_seed(1);
  VAR hundred = var_make(100);
  EXPECT_EQ(var_get(rnd_below(&hundred)), 16838 * 100 / 32768);
}

TEST(Rnd, StaysBelowItsBoundAndRefusesLargeBounds) {
  VAR zero = var_make(0), one = var_make(1), ten = var_make(10);
  EXPECT_EQ(var_get(rnd_below(&zero)), 0);
  EXPECT_EQ(var_get(rnd_below(&one)), 0);
  std::set<int64_t> seen;
  for (int i = 0; i < 500; ++i) {
    const int64_t r = var_get(rnd_below(&ten));
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 10);
    seen.insert(r);
  }
  EXPECT_EQ(seen.size(), 10u);
  // Two draws above 32767 reach the upper half of the range.
  VAR wide = var_make(65535);
  int64_t top = 0;
  for (int i = 0; i < 200; ++i) {
    const int64_t r = var_get(rnd_below(&wide));
    ASSERT_LT(r, 65535);
    if (r > top) top = r;
  }
  EXPECT_GT(top, 32768);
  VAR big = var_make(65536);
  EXPECT_EQ(error_of([&] { rnd_below(&big); }), kErrOverflow);
  // The bound of 65536, refused just above, is accepted while this flag is set.
  is_M47 = 1;
  const int64_t r = var_get(rnd_below(&big));
  is_M47 = 0;
  EXPECT_GE(r, 0);
  EXPECT_LT(r, 65536);
}

}  // namespace
