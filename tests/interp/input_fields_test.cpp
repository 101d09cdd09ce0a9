// Typed text -> the value of an input item, or the retry it calls for.
#include "base/input_def.h"
#include "base/job_state.h"
#include "interp/input_fields.h"
#include "interp/input_statements.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct NumCase {
  const char* typed;
  bool bad;
  bool negative;
  // The sign is kept apart in negative, so digits holds no minus; digits, negative and stop are
  // compared only when bad is false.
  const char* digits;
  int stop;  // position after the item
};

class NumericItem : public ::testing::TestWithParam<NumCase> {};

TEST_P(NumericItem, ScansValueOrRefuses) {
  const NumCase& c = GetParam();
  std::string line = c.typed;
  int pos = 0;
  NumericField f = scan_numeric(bytes(line), static_cast<int>(line.size()), pos);
  EXPECT_EQ(f.bad, c.bad);
  if (!c.bad) {
    EXPECT_EQ(f.negative, c.negative);
    EXPECT_EQ(f.digits, c.digits);
    EXPECT_EQ(pos, c.stop);
  }
}

const std::string k44(44, '9');
const std::string k45(45, '9');

// Stop counts the byte that ended the item, so the next scan can start there: "12,34" stops at 3,
// behind the comma. Blanks are skipped even between digits: " - 1 2" gives minus 12 and stops at
// 7, behind the line end. An empty item is accepted with no digits, while a plus sign, a decimal
// point or a minus after a digit is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, NumericItem,
    ::testing::Values(NumCase{"12\n", false, false, "12", 3}, NumCase{" - 1 2\n", false, true, "12", 7},
                      NumCase{"12,34\n", false, false, "12", 3}, NumCase{"\n", false, false, "", 1},
                      NumCase{"1.5\n", true, false, "", 0}, NumCase{"12a\n", true, false, "", 0},
                      NumCase{"+3\n", true, false, "", 0}, NumCase{"1-2\n", true, false, "", 0},
                      NumCase{"7\f8\n", false, false, "7", 2}),
    [](const ::testing::TestParamInfo<NumCase>& info) { return qrt_test::name_of_text(info.param.typed); });

TEST(NumericItem, FortyFourDigitsFitFortyFiveAreBadInput) {
  std::string ok = k44 + "\n", bad = k45 + "\n";
  int pos = 0;
  NumericField f = scan_numeric(bytes(ok), static_cast<int>(ok.size()), pos);
  EXPECT_FALSE(f.bad);
  EXPECT_EQ(f.digits.size(), 44u);
  pos = 0;
  EXPECT_TRUE(scan_numeric(bytes(bad), static_cast<int>(bad.size()), pos).bad);
}

// The two bytes hold no line end, so the scan runs out of input: eof is set, and the digits
// gathered so far are still handed back.
TEST(NumericItem, EndOfBytesIsEndOfFile) {
  std::string line = "42";
  int pos = 0;
  NumericField f = scan_numeric(bytes(line), 2, pos);
  EXPECT_TRUE(f.eof);
  EXPECT_EQ(f.digits, "42");
}

struct StrCase {
  const char* typed;
  bool quote_error;
  const char* value;
  // Position behind the byte that ended the item; like value, it is not compared when a quote
  // error is expected.
  int stop;
};

class StringItem : public ::testing::TestWithParam<StrCase> {};

TEST_P(StringItem, ScansValueOrQuoteError) {
  const StrCase& c = GetParam();
  std::string line = c.typed;
  int pos = 0;
  StringField f = scan_string(bytes(line), static_cast<int>(line.size()), pos);
  EXPECT_EQ(f.quote_error, c.quote_error);
  if (!c.quote_error) {
    EXPECT_EQ(f.value, c.value);
    EXPECT_EQ(pos, c.stop);
  }
}

// Blanks before the value go, blanks behind an unquoted one stay: "  abc  ,x" gives "abc  " and
// stops at 2 + 3 + 2 + 1 = 8. A quote counts as a delimiter only at the start of the value, so
// ab"c is plain data, but text after a closing quote or a missing closing quote is an error.
INSTANTIATE_TEST_SUITE_P(
    Table, StringItem,
    ::testing::Values(StrCase{"abc\n", false, "abc", 4}, StrCase{"  abc  ,x\n", false, "abc  ", 8},
                      StrCase{"  \"abc\",x\n", false, "abc", 8}, StrCase{"\"a,b\"\n", false, "a,b", 6},
                      StrCase{"ab\"c\n", false, "ab\"c", 5}, StrCase{"\"abc\"d\n", true, "", 0},
                      StrCase{"\"abc\n", true, "", 0}, StrCase{",x\n", false, "", 1},
                      StrCase{"a\rb\n", false, "a\rb", 4}),
    [](const ::testing::TestParamInfo<StrCase>& info) { return qrt_test::name_of_text(info.param.typed); });

TEST(WholeField, CommasAndQuotesAreData) {
  struct {
    const char* typed;
    // Unlike scan_string, which keeps a carriage return as data, the whole-line scan ends at one,
    // and at a form feed too.
    const char* value;
  } cases[] = {{"a, \"b\" c\n", "a, \"b\" c"}, {"x\ry\n", "x"}, {"p\fq\n", "p"}, {"\n", ""}};
  for (auto& c : cases) {
    std::string line = c.typed;
    int pos = 0;
    EXPECT_EQ(scan_whole(bytes(line), static_cast<int>(line.size()), pos).value, c.value) << c.typed;
  }
}

TEST(TimedInput, TenthsRoundDownToWholeSecondsButNeverToZero) {
  struct {
    int tenths, seconds;
  } cases[] = {{25, 2}, {5, 1}, {1, 1}, {10, 1}, {19, 1}, {0, 0}, {-1, -1}, {600, 60}};
  for (auto& c : cases) EXPECT_EQ(tinput_seconds(c.tenths), c.seconds) << c.tenths;
}

// SYS(22) after a timed input: the tenths left, or 65535 when none was armed.
TEST(TimedInput, EndLeavesTheTimeLeftInTenths) {
  struct {
    int tenths;
    int32_t sys22;
  } cases[] = {{-1, 65535}, {0, 0}, {25, 20}, {5, 10}};
  // The timer ends right after it starts, so what is left is the whole wait after rounding to
  // seconds: 25 tenths become 2 seconds and read back as 20, and 5 become 1 second and read back
  // as 10.
  for (auto& c : cases) {
    uTINPUT(c.tenths);
    uTIend();
    EXPECT_EQ(glob_get(kGlobTimeLeft), c.sys22) << c.tenths;
  }
  uTreset();
}

}  // namespace
