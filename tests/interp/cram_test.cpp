/*
 * Checks the packing of three characters into a two-byte word and the way back. A word is the
 * first code times 1600, plus the second times 40, plus the third, with the high byte first. Codes
 * 0 to 3 are four punctuation characters that can be changed, 4 to 13 the digits and 14 to 39 the
 * letters A to Z. pack() and unpack() cut their output to the length the routine returns.
 */
#include "interp/cram.h"

#include <gtest/gtest.h>

#include <string>

#include "fresh_job.h"

namespace {

using Bytes = std::string;

class Cram : public qrt_test::FreshJob {};

Bytes pack(const std::string& text, int room) {
  Bytes out(static_cast<std::size_t>(room), '\x7f');
  const int32_t n = uDOcrm(reinterpret_cast<unsigned char*>(out.data()), room,
                           reinterpret_cast<const unsigned char*>(text.data()), static_cast<int32_t>(text.size()));
  return out.substr(0, static_cast<std::size_t>(n));
}

std::string unpack(const Bytes& bytes, int room) {
  std::string out(static_cast<std::size_t>(room), '\x7f');
  const int32_t n = uDOucm(reinterpret_cast<unsigned char*>(out.data()), room,
                           reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  return out.substr(0, static_cast<std::size_t>(n));
}

TEST_F(Cram, PacksThreeCharactersIntoAWord) {
  struct Case {
    const char* text;
    int room;
    Bytes packed;
  };
  // "ABC" is codes 14, 15 and 16: 22400 + 600 + 16 = 23016, which is 0x59E8. A short last group is
  // filled up with code 0, so "D" alone gives 17 * 1600 = 0x6A40.
  const Case cases[] = {
      {"ABC", 10, "\x59\xE8"},
      {"A1 ", 10, "\x58\x48"},
      {"ZZZ", 10, "\xF9\xFF"},
      {"abc", 10, Bytes("\0\0", 2)},  // lower case packs as code 0
      {"ABCD", 3, "\x59\xE8\x6A"},      // an odd room keeps the high byte
      {"ABCD", 10, "\x59\xE8\x6A\x40"},
      {",-.", 10, "\x06\x93"},           // the default punctuation: codes 1 to 3
      {"", 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pack(c.text, c.room), c.packed) << c.text;
}

TEST_F(Cram, UnpacksWordsAndAHalfWord) {
  EXPECT_EQ(unpack("\x59\xE8", 10), "ABC");
  EXPECT_EQ(unpack(pack("HELLO WORLD.", 20), 20), "HELLO WORLD.");
  // One byte gives one character, its low byte taken as 192: 0x59C0 is
  // codes 14, 15, 8.
  EXPECT_EQ(unpack("\x59", 10), "A");
  EXPECT_EQ(unpack("\x59\xE8\x59", 10), "ABCA");
  EXPECT_EQ(unpack("\x59\xE8", 2), "AB");
}

TEST_F(Cram, PunctuationIsTheLevelsOwn) {
  // Only the first of the four changes; the comma, minus and point keep codes 1 to 3.
  uCRMset("*", 1);
  EXPECT_EQ(uCRMch('*'), 0);
  EXPECT_EQ(uCRMch(' '), 0);  // no longer one of the four: an other character
  EXPECT_EQ(uUCMch(0), '*');
  EXPECT_EQ(unpack(pack("A*B", 4), 3), "A*B");
  char four[4];
  uCRMget(four, 4);
  EXPECT_EQ(std::string(four, 4), "*,-.");
  // The four characters travel as one 32-bit word, so a saved set can be put back after uCRMinit()
  // has restored the defaults.
  const uint32_t word = uEgcram();
  uCRMinit();
  EXPECT_EQ(uUCMch(0), ' ');
  uEpcram(word);
  EXPECT_EQ(uUCMch(0), '*');
}

}  // namespace
