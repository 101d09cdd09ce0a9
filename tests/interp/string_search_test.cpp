// SCANUNTIL, SCANWHILE, STRPOS and VALUE: the searches on bytes, and the
// statements as immediate lines.
#include "interp/string_search.h"

#include <cstdint>
#include <string>

#include "support/immediate_run_level.h"

namespace {

// The pointer refers to the string's own storage, so the string must outlive the search that uses
// it.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint32_t size(const std::string& s) { return static_cast<uint32_t>(s.size()); }

int64_t scan(const std::string& source, const std::string& set, int64_t start, bool until) {
  return scan_index(bytes(source), size(source), bytes(set), size(set), start, until);
}
int64_t position(const std::string& source, const std::string& pattern, int64_t start, int64_t step) {
  return pattern_position(bytes(source), size(source), bytes(pattern), size(pattern), start, step);
}

// The start counts from 1 but the result from 0: "B" in "ABC" gives 1. A scan that never stops
// returns the source length, a start below 1 acts as 1, and a start past the end gives 0. An empty
// set lets SCANUNTIL run to the end and stops SCANWHILE at once.
TEST(StringSearch, ScansCountFromZeroAndStopAtTheSet) {
  const struct {
    const char* source;
    const char* set;
    int64_t start;
    bool until;
    int64_t result;
  } cases[] = {
      {"ABC", "B", 1, true, 1},   {"ABC", "Z", 1, true, 3},  {"AAB", "A", 1, false, 2},
      {"ABCB", "B", 3, true, 3},  {"ABC", "B", -5, true, 1}, {"ABC", "B", 4, true, 0},
      {"ABC", "", 1, true, 3},    {"ABC", "", 1, false, 0},  {"", "A", 1, true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scan(c.source, c.set, c.start, c.until), c.result) << c.source << " " << c.set << " " << c.start;
}

// Positions count from 1 and 0 means not found. Starting at 5 with step -1 tries 5, 4 and 3, where
// "C" stands. "BC" from 6 backwards gives 0 although it stands at 5, because a start where the
// pattern does not fit ends the search.
TEST(StringSearch, PatternPositionsForwardsBackwardsAndOnce) {
  const struct {
    const char* source;
    const char* pattern;
    int64_t start, step, result;
  } cases[] = {
      {"ABCABC", "C", 1, 1, 3},   {"ABCABC", "C", 4, 1, 6},  {"ABCABC", "C", 6, -1, 6},
      {"ABCABC", "C", 5, -1, 3},  {"ABCABC", "X", 1, 1, 0},  {"ABCABC", "BC", 6, -1, 0},
      {"ABCABC", "B", 0, 1, 2},   {"ABCABC", "", 3, 1, 3},   {"ABCABC", "CA", 1, 2, 3},
      // A step of 0 tries once.
      {"ABCABC", "C", 1, 0, 0},   {"ABCABC", "C", 3, 0, 3},  {"AB", "B", 1, 1000000000000, 0},
      // A start beyond any text finds nothing, whatever the pattern's length.
      {"ABCABC", "BC", INT64_MAX, 1, 0},  {"ABCABC", "BC", INT64_MAX, -1, 0}, {"ABCABC", "", INT64_MAX, 1, 0},
      {"ABCABC", "BC", INT64_MAX - 1, INT64_MAX, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(position(c.source, c.pattern, c.start, c.step), c.result)
        << c.source << " " << c.pattern << " " << c.start << " " << c.step;
}

// The position is 0 when the text was read to its end, positive at a comma or blank, and negative
// at another character that stopped the reading: "12X" gives -3. "4294967296" stops before its
// tenth digit, which would pass 4294967295.
TEST(StringSearch, ValueReadsSignDigitsAndPoint) {
  const struct {
    const char* text;
    // The value holds the digits without the point, so "-12.50" is -1250 with 2 decimals. -32767
    // marks a number without a point, -32766 an empty or blank text.
    int64_t value, position, decimals;
  } cases[] = {
      {" -12.50,", -1250, 8, 2}, {"12X", 12, -3, -32767},   {"", 0, 0, -32766},
      {"   ", 0, 0, -32766},     {"+7 8", 7, 3, -32767},    {"4294967295", 4294967295LL, 0, -32767},
      {"4294967296", 429496729, -10, -32767},               {"1.2.3", 12, -4, 1},
      {"--1", 0, -2, -32767},
  };
  for (const auto& c : cases) {
    // The temporary strings built from c.text live until the end of this statement, long enough
    // for the read.
    const ValueRead r = read_value(bytes(c.text), size(c.text));
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.position, c.position) << c.text;
    EXPECT_EQ(r.decimals, c.decimals) << c.text;
  }
}

using SearchStatements = gen_test::RunLines;

TEST_F(SearchStatements, StatementsStoreTheirResults) {
  dim("A$", 10);
  ASSERT_EQ(run_line("A$=\"ABCABC\""), 0);
  EXPECT_EQ(run_line("SCANUNTIL P,A$,\"C\""), 0);
  EXPECT_EQ(number("P"), 2);
  // From position 4 the scan passes "A" and "B" and stops at the sixth character, index 5.
  EXPECT_EQ(run_line("SCANWHILE P,A$,\"AB\",4"), 0);
  EXPECT_EQ(number("P"), 5);
  EXPECT_EQ(run_line("STRPOS P,A$,\"C\",6,-1"), 0);
  EXPECT_EQ(number("P"), 6);
  // Without start and step the search runs forwards from the first character.
  EXPECT_EQ(run_line("STRPOS P,A$,\"C\""), 0);
  EXPECT_EQ(number("P"), 3);
  EXPECT_EQ(run_line("VALUE V,\" -12.50,\",P,D"), 0);
  EXPECT_EQ(number("V"), -1250);
  EXPECT_EQ(number("P"), 8);
  EXPECT_EQ(number("D"), 2);
}

}  // namespace
