/*
 * Checks the string functions in two forms: routines that append to a bounded AppendTarget, and
 * sfn_eval, which picks an operation by code and hands back a pointer and a length. The append
 * tests build a Target, pass its t to the routine and compare text() with the expected characters.
 * Line-end rules, the overflow check and the ring position behind sfn_eval are global state, so
 * the fixture resets them around each test. Errors are raised rather than returned, and error_of
 * turns them into a code that can be compared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/arith64.h"
#include "base/dialects.h"
#include "interp/string_functions.h"
#include "support/raised_error.h"

namespace {

using qrt_test::error_of;

// A target of room characters; text() is what the appends wrote.
struct Target {
  // The four extra '#' characters lie beyond the room given to the appends, so a write past the
  // limit shows up as a changed '#'. buf is declared before t because t takes its pointer from
  // buf; a copied Target would still point into the old buffer.
  explicit Target(int32_t room) : buf(static_cast<std::size_t>(room) + 4, '#'), t{buf.data(), room} {}
  // The length is the distance t.p has moved from the start of the buffer, so embedded zero bytes
  // count and unwritten '#' characters do not.
  std::string text() const { return std::string(buf.data(), static_cast<std::size_t>(t.p - buf.data())); }
  std::string buf;
  AppendTarget t;
};

VAR v(int64_t x) { return var_make(x); }

class StringFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    rIRWriteOverflowCheck = 1;
    uBBRDOS = 0;
    is_M47 = 0;
    sfn_reset();
  }
  // Tests may leave the dialect flags or the overflow switch changed, even when they fail; running
  // SetUp again keeps that from reaching the next test.
  void TearDown() override { SetUp(); }
};

TEST_F(StringFunctions, AppendsAreCutToTheRoomLeft) {
  Target x(5);
  uScat(x.t, "ABC", 3);
  // Three of the five places are used, so only "DE" of these four characters fits.
  uScat(x.t, "DEFG", 4);
  EXPECT_EQ(x.text(), "ABCDE");
  EXPECT_EQ(x.t.room, 0);
  EXPECT_EQ(x.buf[5], '#');  // nothing beyond the room
  uScat(x.t, "Z", 1);
  EXPECT_EQ(x.text(), "ABCDE");
}

TEST_F(StringFunctions, OverlappingAppendCopiesFromTheFront) {
  char text[8] = "ABCD";
  AppendTarget t{text + 1, 6};
  // The target starts one byte after the source, so each copied 'A' becomes the next byte read. A
  // memmove would give "AABCD" instead.
  uScat(t, text, 4);
  EXPECT_STREQ(text, "AAAAA");
}

TEST_F(StringFunctions, ChrTakesTheLowBytesOfTheBigEndianImage) {
  Target one(10);
  // 321 is 0x141: one byte keeps 0x41, which is "A", and two bytes give 0x01 0x41.
  const VAR a = v(321);
  str_chr(one.t, &a);
  EXPECT_EQ(one.text(), "A");

  Target two(10);
  const VAR n2 = v(2);
  str_chr2(two.t, &a, &n2);
  EXPECT_EQ(two.text(), std::string("\x01\x41", 2));

  const VAR n1 = v(1);
  Target narrow(10);
  EXPECT_EQ(error_of([&] { str_chr2(narrow.t, &a, &n1); }), kErrOverflow);
  // With the check off, the high byte 0x01 is dropped without an error.
  rIRWriteOverflowCheck = 0;
  Target unchecked(10);
  str_chr2(unchecked.t, &a, &n1);
  EXPECT_EQ(unchecked.text(), "A");
}

TEST_F(StringFunctions, ChrCountsOutOfRangeFallBackToOneByte) {
  const VAR minus = v(-1);
  const int64_t counts[] = {9, -3};
  for (int64_t c : counts) {
    Target x(10);
    const VAR n = v(c);
    str_chr2(x.t, &minus, &n);
    EXPECT_EQ(x.text(), "\xFF") << c;  // a negative value's magnitude 1 fits
  }
  // -70000 is 0xFFFEEE90 in 32 bits, so its low three bytes are FE EE 90.
  const VAR n3 = v(3), big = v(-70000);
  Target wide(10);
  str_chr2(wide.t, &big, &n3);
  EXPECT_EQ(wide.text(), std::string("\xFE\xEE\x90", 3));
}

TEST_F(StringFunctions, FillTakesTheWholeRoomOrItsCount) {
  Target star(7);  // a 10-character variable assigned from position 4
  const VAR c = v('*');
  str_fill(star.t, &c);
  EXPECT_EQ(star.text(), "*******");
  // Pairs of requested count and expected length: a negative count writes nothing, and 50 is cut
  // to the room of 7.
  const int64_t counts[][2] = {{3, 3}, {-2, 0}, {50, 7}};
  for (const auto& k : counts) {
    Target x(7);
    const VAR n = v(k[0]);
    str_fill2(x.t, &c, &n);
    EXPECT_EQ(x.text(), std::string(static_cast<std::size_t>(k[1]), '*')) << k[0];
  }
}

// Mode 0 cuts at a line end but keeps trailing blanks, mode 1 removes the blanks as well, and mode
// 2 strips trailing blanks and zero bytes while keeping a carriage return inside the text.
TEST_F(StringFunctions, TrunCutsAtLineEndsAndBlanksByMode) {
  struct Case {
    std::string in;
    int32_t mode;
    std::string out;
  } cases[] = {
      {"AB\rCD", 0, "AB"},          {"AB  ", 1, "AB"},          {std::string("AB\0\0 ", 5), 2, "AB"},
      {"AB\rCD ", 2, "AB\rCD"},     {"AB  \nCD", 1, "AB"},      {"AB\fCD", 0, "AB"},
      {std::string("A\0B", 3), 7, "A"}, {"AB  ", 0, "AB  "},    {"", 1, ""},
      // Long runs of blanks, as PRINT USING leaves in a wide receiving string.
      {"AB" + std::string(21, ' '), 1, "AB"}, {"A" + std::string(7, ' ') + "B" + std::string(16, ' '), 1, "A       B"},
      {std::string(16, ' '), 1, ""}, {"AB" + std::string(30, ' ') + "\nCD", 1, "AB"},
      {"AB" + std::string(10, ' ') + "\fCD", 0, "AB" + std::string(10, ' ')},
  };
  for (const Case& c : cases) {
    Target x(20);
    // The length is passed separately because some inputs contain zero bytes, which would end a C
    // string early.
    str_trun(x.t, c.in.data(), static_cast<int32_t>(c.in.size()), c.mode);
    EXPECT_EQ(x.text(), c.out) << c.mode;
  }
  // With BBRDOS carriage return ends the line and line feed does not; in the
  // M47 mode carriage return is kept.
  uBBRDOS = 1;
  // len goes in as the text length and comes back as the cut length. Here the line feed at index 2
  // is passed over and the carriage return at index 4 cuts, giving 4.
  int32_t len = 5;
  trun_do(0, "AB\nC\r", &len, nullptr);
  EXPECT_EQ(len, 4);
  uBBRDOS = 0;
  is_M47 = 1;
  len = 5;
  trun_do(0, "AB\rC\n", &len, nullptr);
  EXPECT_EQ(len, 4);
}

TEST_F(StringFunctions, ErrorTextsFollowTheSys7Mapping) {
  Target mapped(kSfnMessageMax + 10), plain(kSfnMessageMax + 10);
  // The mapping turns -20 into -1, so str_aerm on -20 must give the same text as str_erm on -1.
  const VAR aos = v(-20), own = v(-1);
  str_aerm(mapped.t, &aos);
  str_erm(plain.t, &own);
  EXPECT_FALSE(plain.text().empty());
  EXPECT_EQ(mapped.text(), plain.text());
  EXPECT_LE(plain.text().size(), static_cast<std::size_t>(kSfnMessageMax));
}

TEST_F(StringFunctions, SvalChecksThePrecision) {
  Target x(30);
  const VAR a = v(-1234567890123LL);
  str_sval(x.t, &a);
  EXPECT_EQ(x.text(), "-1234567890123");
  const uint32_t saved = uOVMASK;
  // The magnitude of a needs 41 bits, which is too wide under this mask. SetUp does not reset
  // uOVMASK, so the test puts the saved value back itself.
  uOVMASK = kMask4;
  Target y(30);
  EXPECT_EQ(error_of([&] { str_sval(y.t, &a); }), kErrOverflow);
  uOVMASK = saved;
}

TEST_F(StringFunctions, TextRoutines) {
  // The position counts from 1: two characters from position 3 compare "CD" with "CD", three
  // compare "CDE" with "CDX". A length of 0 is equal whatever the texts hold.
  EXPECT_EQ(uSTReq("ABCDEF", "CDX", 3, 2), 1);
  EXPECT_EQ(uSTReq("ABCDEF", "CDX", 3, 3), 0);
  EXPECT_EQ(uSTReq("ABCDEF", "Q", 1, 0), 1);
  // For text made only of blanks the two trims differ: the right trim leaves one blank, the left
  // trim leaves nothing.
  struct Case {
    const char* in;
    const char* right;
    const char* left;
  } cases[] = {{"AB  ", "AB", "AB  "}, {"   ", " ", ""}, {"", "", ""}, {"  A B ", "  A B", "A B "}};
  for (const Case& c : cases) {
    // Both trims change their argument in place, so each gets its own copy of the literal.
    char r[16], l[16];
    std::strcpy(r, c.in);
    std::strcpy(l, c.in);
    uTRIMr(r);
    uTRIMl(l);
    EXPECT_STREQ(r, c.right) << '"' << c.in << '"';
    EXPECT_STREQ(l, c.left) << '"' << c.in << '"';
  }
  EXPECT_STREQ(uSIZE_info(), "1351841 + 126912 + 303892 = 1782645");
}

TEST_F(StringFunctions, OperandFormsDifferInTheirBoundsAndChecks) {
  const VAR a = v(321), zero = v(0), twelve = v(12), star = v('*');
  // CHR$ with a count bounds it to 8 and does not check the width.
  const SfnResult c = sfn_eval(4, &a, &twelve, nullptr, 0);
  EXPECT_EQ(std::string(c.data, static_cast<std::size_t>(c.len)), std::string("\0\0\0\0\0\0\x01\x41", 8));
  // The overflow check is on here, yet a width of 1 for 321 gives "A", where str_chr2 raises an
  // error.
  const VAR one = v(1);
  const SfnResult narrow = sfn_eval(4, &a, &one, nullptr, 0);
  EXPECT_EQ(std::string(narrow.data, 1), "A");
  // FILL$ with a count writes at least one character.
  const SfnResult f = sfn_eval(8, &star, &zero, nullptr, 0);
  EXPECT_EQ(std::string(f.data, static_cast<std::size_t>(f.len)), "*");
  const SfnResult f1 = sfn_eval(7, &star, &zero, nullptr, 0);
  EXPECT_EQ(f1.len, 1);
  // TRUN$ cuts the operand itself.
  const char text[] = "AB  \nX";
  const SfnResult t = sfn_eval(10, &one, &zero, text, 6);
  // The result points into the caller's text rather than into the ring, so it lasts only as long
  // as that text.
  EXPECT_EQ(t.data, text);
  // The first operand is the mode: mode 1 cuts at the line feed and drops the two blanks, where
  // mode 0 would leave 4 characters.
  EXPECT_EQ(t.len, 2);
}

TEST_F(StringFunctions, OperandRingWrapsAndRefusesLongResults) {
  const VAR star = v('*'), big = v(kSfnResultMax), over = v(kSfnResultMax + 1);
  const SfnResult first = sfn_eval(8, &star, &big, nullptr, 0);
  const SfnResult second = sfn_eval(8, &star, &big, nullptr, 0);
  EXPECT_EQ(second.data, first.data + kSfnResultMax);
  // This absolute position holds because SetUp has reset the ring; earlier results would shift it.
  EXPECT_EQ(sfn_fill_position(), 2 * kSfnResultMax);
  // Three fit (7,167 bytes); a fourth would pass the end of the ring and
  // starts again at the front.
  const SfnResult third = sfn_eval(8, &star, &big, nullptr, 0);
  EXPECT_EQ(third.data, first.data + 2 * kSfnResultMax);
  const SfnResult fourth = sfn_eval(8, &star, &big, nullptr, 0);
  // The fourth result takes over the bytes of the first, so a caller must finish with a result
  // before the ring comes round to it.
  EXPECT_EQ(fourth.data, first.data);
  EXPECT_EQ(fourth.len, kSfnResultMax);
  EXPECT_EQ(error_of([&] { sfn_eval(8, &star, &over, nullptr, 0); }), kErrMemoryFault);
  // The same operands under code 1 raise nothing, which error_of reports as 0.
  EXPECT_EQ(error_of([&] { sfn_eval(1, &star, &over, nullptr, 0); }), 0);
}

}  // namespace
