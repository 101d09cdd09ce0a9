/*
 * Checks helpers for C strings and counted bytes against fixed results, and the text field readers
 * against the standard streams. Several helpers change their argument in place, so those cases use
 * writable arrays rather than literals. fbegin also leaves a pointer in the shared
 * fbegin_component, which is read straight after the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/string_utils.h"

namespace {

// The two comparisons answer in opposite senses: for equal texts cb_strcmp gives 0 and HVstricmp
// gives 1. Neither gives an order, as "abc" and "abcd" yield the same pair either way round. A
// null first argument counts as unequal.
TEST(StringUtils, CaseBlindComparisonsAndTheirSenses) {
  struct Case {
    const char *a, *b;
    int cb, hv;
  } cases[] = {{"abc", "ABC", 0, 1}, {"abc", "abcd", 1, 0}, {"abcd", "abc", 1, 0}, {"", "", 0, 1}, {"a1", "A2", 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(cb_strcmp(c.a, c.b), c.cb) << c.a << "/" << c.b;
    EXPECT_EQ(HVstricmp(c.a, c.b), c.hv) << c.a << "/" << c.b;
  }
  EXPECT_EQ(HVstricmp(nullptr, "a"), 0);
  EXPECT_EQ(cb_memcmp("HeLLo", "hello", 5), 0);
  EXPECT_EQ(cb_memcmp("x", "y", 0), 0);
  EXPECT_EQ(cb_memcmp_f("ab", "aC", 2), 1);
}

TEST(StringUtils, CountedFoldingKeepsTheTopBit) {
  // No terminator here: the count alone bounds the work. 0xE1 is 'a' with the top bit set and
  // folds to 0xC1, which is 'A' with the same bit.
  char b[] = {'\xE1', 'a', 'Z', '\xDA'};
  uSTR_n_toupper(b, 4);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 0xC1);
  EXPECT_EQ(b[1], 'A');
  uSTR_n_tolower(b, 4);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 0xE1);
  EXPECT_EQ(b[2], 'z');
  EXPECT_EQ(static_cast<unsigned char>(b[3]), 0xFA);
  char t[] = "MiXed";
  uUPPER(t);
  EXPECT_STREQ(t, "MIXED");
  uLOWER(t);
  EXPECT_STREQ(t, "mixed");
}

TEST(StringUtils, PathsPrefixAndCopies) {
  // The offset is that of the character after the last separator, here the colon at 7. Slash,
  // colon and backslash all separate.
  EXPECT_EQ(fbegin("dir/sub:name"), 8);
  EXPECT_STREQ(fbegin_component, "name");
  EXPECT_EQ(fbegin("plain"), 0);
  EXPECT_EQ(fbegin("a\\b"), 2);
  char buf[16] = "NAME";
  uPREFIX(buf, "BB");
  EXPECT_STREQ(buf, "BBNAME");
  char over[] = "abcdef";
  uCVM(over, over + 2, 4);  // overlapping move up
  EXPECT_STREQ(over, "ababcd");
  char fwd[] = "abcdef";
  uMVC(fwd + 2, fwd, 4);
  EXPECT_STREQ(fwd, "cdefef");
}

// 0x80 must sort above 0x7F; compared as signed characters it would be negative and come first.
TEST(StringUtils, UnsignedByteOrder) {
  const unsigned char a[] = {0x10, 0x80}, b[] = {0x10, 0x7F};
  EXPECT_GT(uMemcmp(a, b, 2), 0);
  EXPECT_LT(uMemcmp(b, a, 2), 0);
  EXPECT_EQ(uMemcmp(a, a, 2), 0);
  EXPECT_EQ(uMemcmp(a, b, 1), 0);
}

TEST(StringUtils, ReverseAndLastOccurrence) {
  char t[] = "abc";
  HVstrreverse(t);
  EXPECT_STREQ(t, "cba");
  const char* s = "abcabc";
  EXPECT_EQ(HVstrrstr(s, "bc"), s + 4);
  // An empty search text is found at the end of the string.
  EXPECT_EQ(HVstrrstr(s, ""), s + 6);
  EXPECT_EQ(HVstrrstr(s, "x"), nullptr);
  EXPECT_EQ(HVstrrstr(s, "abcabc"), s);
}

// The fields read as a formatted stream reads them: a plan of reads (w a
// word, n a number, r the rest) gives the same values, the same failures
// and the same rest for each text.
TEST(TextFields, ReadAsAStreamReadsThem) {
  const char* texts[] = {"",          "   ",          "P1 3 SPOOLED", "P1\t-7\tx",  "P1 +12abc rest",
                         "P1 - x",    "P1 2147483647 y", "P1 2147483648 y", "P1 -2147483648 y",
                         "P1 -2147483649 y", "P1 99999999999999999999 y", "a\vb\fc\rd", "x\xA0y 1",
                         ":WINDOW 1 2 3 4 5", ":TAB   8  ", ":REM", "12,13", "  lead trail  "};
  const char* plans[] = {"wnw", "wr", "nnnnnw", "wwww", "wnnr"};
  for (const char* text : texts) {
    for (const char* plan : plans) {
      std::istringstream in(text);
      TextFields f(text);
      for (const char* p = plan; *p; ++p) {
        const std::string where = std::string("\"") + text + "\" plan " + plan + " at " + p;
        if (*p == 'w') {
          // The starting value shows whether a failed read leaves the variable alone, as the
          // stream does at the end of its text.
          std::string a = "kept", b = "kept";
          const bool ok = static_cast<bool>(in >> a);
          EXPECT_EQ(f.word(b), ok) << where;
          EXPECT_EQ(b, a) << where;
        } else if (*p == 'n') {
          int a = -1, b = -1;
          const bool ok = static_cast<bool>(in >> a);
          EXPECT_EQ(f.number(b), ok) << where;
          EXPECT_EQ(b, a) << where;
        } else {
          // After a failed read the stream stays failed and getline adds nothing, so rest() must
          // then be empty as well.
          std::string a;
          std::getline(in, a);
          EXPECT_EQ(std::string(f.rest()), a) << where;
        }
      }
    }
  }
}

// A separator at the end adds no empty piece: "a,b," gives two pieces and "," gives one empty
// piece. Empty text gives none, and blanks are kept.
TEST(TextFields, PiecesAsReadingUpToEachSeparatorGivesThem) {
  for (const char* text : {"", "a", "a,b", "a,b,", ",a", "a,,b", ",", ",,", " x , y "}) {
    std::stringstream in(text);
    std::vector<std::string> want;
    for (std::string p; std::getline(in, p, ',');) want.push_back(p);
    EXPECT_EQ(text_pieces(text, ','), want) << text;
  }
}

}  // namespace
