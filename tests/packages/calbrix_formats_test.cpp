// The display texts of the dialect's field types and the storing of edited
// texts back into field bytes, without a program.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/base_state.h"
#include "base/calendar.h"
#include "packages/calbrix/calbrix_fields.h"
#include "packages/calbrix/calbrix_input.h"
#include "support/fresh_job.h"

namespace {

class CalbrixFormats : public qrt_test::FreshJob {
 protected:
  static std::string shown(const std::vector<uint8_t>& bytes, int type, int format, int flags) {
    char out[1024];
    const int n = uCXat_fmtit(out, bytes.data(), static_cast<int>(bytes.size()), type, format, flags, -1, 1);
    return std::string(out, static_cast<size_t>(n));
  }
  static std::vector<uint8_t> stored(const std::string& text, int length, int type, int format, int* result) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length), 0xAA);
    *result = uCXpack_rec(text.data(), static_cast<int>(text.size()), bytes.data(), length, type, format);
    return bytes;
  }
};

TEST_F(CalbrixFormats, NumbersWithDecimalsSignsAndSeparators) {
  const struct {
    std::vector<uint8_t> bytes;
    int format, flags;
    const char* text;
  } cases[] = {
      {{0xFF, 0xFE, 0x1D, 0xC0}, 102, 32, " -1,234.56"},
      {{0x00, 0x12, 0xD6, 0x87}, 90, 32, "1,234,567"},
      // The separators stop where the integer part would outgrow the width.
      {{0x00, 0x12, 0xD6, 0x87}, 80, 32, "1234,567"},
      {{0x00, 0x00, 0x00, 0x00}, 62, 0, "   .00"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 31, 0, "-.1"},
      {{0x80}, 40, 0, " 128"},
      {{0x80}, 40, 128, "-128"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A}, 20, 0, "42"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.bytes, 'N', c.format, c.flags), c.text) << c.text;
}

TEST_F(CalbrixFormats, EditedNumbersAreStoredScaledToTheDecimals) {
  const struct {
    const char* text;
    int length, format;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"1,234.5", 4, 82, {0x00, 0x01, 0xE2, 0x3A}},
      {"-1,234.5", 4, 82, {0xFF, 0xFE, 0x1D, 0xC6}},
      // Decimals beyond the format's are cut; a blank text is 0.
      {"  1.239", 2, 62, {0x00, 0x7B}},
      {"      ", 3, 60, {0x00, 0x00, 0x00}},
      {"7", 1, 10, {0x07}},
  };
  for (const auto& c : cases) {
    int r = -2;
    EXPECT_EQ(stored(c.text, c.length, 'N', c.format, &r), c.bytes) << c.text;
    EXPECT_EQ(r, 0) << c.text;
  }
  int r = 0;
  (void)stored("12a", 4, 'N', 62, &r);
  EXPECT_EQ(r, -1);
  (void)stored("12", 4, 'X', 0, &r);
  EXPECT_EQ(r, 1);
  // Text fields: the first length bytes, blank-filled.
  EXPECT_EQ(stored("AB", 4, 'A', 0, &r), (std::vector<uint8_t>{'A', 'B', ' ', ' '}));
}

TEST_F(CalbrixFormats, DatesGoBothWays) {
  uBBATINPYR = 2;
  int r = -2;
  const std::vector<uint8_t> day = stored("12/31/99", 4, 'J', 0, &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(shown(day, 'J', 0, 0), "123199");
  EXPECT_EQ(shown(day, 'J', 0, 32), "12/31/99");
  // One digit of month: 7 4 76.
  EXPECT_EQ(shown(stored("70476", 4, 'J', 0, &r), 'J', 0, 0), "070476");
  // Too few digits: day 0.
  EXPECT_EQ(stored("1231", 4, 'J', 0, &r), (std::vector<uint8_t>{0, 0, 0, 0}));
  // Four year digits, with a calendar that reads and gives full years.
  uBBATINPYR = 4;
  uJulianFlags |= kJdFullYearIn | kJdFullYearOut;
  EXPECT_EQ(shown(stored("12311999", 4, 'J', 0, &r), 'J', 0, 32), "12/31/1999");
}

TEST_F(CalbrixFormats, OnlyNumbersAreChecked) {
  uPRECISION = 4;
  const struct {
    const char* text;
    int valid;
  } cases[] = {{"  12.5 ", 1}, {"      ", 1}, {"12a", 0}, {"1 2", 0}, {"+5", 1},
               // 2^31 does not fit a precision of 4 bytes, 2^31 - 1 does.
               {"2147483648", 0}, {"2147483647", 1}, {"-2147483648", 1}};
  for (const auto& c : cases)
    EXPECT_EQ(valid_field(4, c.text, 'N', 100, static_cast<int>(std::string(c.text).size())), c.valid) << c.text;
  EXPECT_EQ(valid_field(3, "1x!", 'A', 0, 3), 1);
}

}  // namespace
