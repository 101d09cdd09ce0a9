#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/string_utils.h"

namespace {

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
  EXPECT_EQ(HVstrrstr(s, ""), s + 6);
  EXPECT_EQ(HVstrrstr(s, "x"), nullptr);
  EXPECT_EQ(HVstrrstr(s, "abcabc"), s);
}

}  // namespace
