// The Unicode converters: their edge cases, and every scalar value through
// UTF-8, UTF-16 and UTF-32 both ways against glibc's iconv.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

#include "client/utf_conversions.h"

namespace {

// What a converter left behind: its result code, the units it wrote, and how many source units its
// cursor had passed when it stopped. For a stop in mid-text, consumed is the index of the unit
// that stopped it.
template <class S, class T>
struct Conversion {
  ConversionResult result;
  std::vector<T> out;
  std::ptrdiff_t consumed;
};

// Calls a converter the way its users do, with the addresses of both cursors, and turns the moved
// cursors into counts. The converter is told that the target ends after room units; the spare
// element lies beyond that end and keeps the buffer from being empty when room is 0. The resize
// drops what was not written.
template <class S, class T, class F>
Conversion<S, T> run(F f, const std::vector<S>& in, std::size_t room, int mode) {
  std::vector<T> out(room + 1);
  const S* s = in.data();
  T* t = out.data();
  const ConversionResult r = f(&s, in.data() + in.size(), &t, out.data() + room, mode);
  out.resize(static_cast<std::size_t>(t - out.data()));
  return {r, out, s - in.data()};
}

// In this and the other Unicode wrappers, mode 0 is strict and 1 is lenient.
Conversion<UTF32, UTF16> u32to16(const std::vector<UTF32>& in, std::size_t room, int mode) {
  return run<UTF32, UTF16>(ConvertUTF32toUTF16, in, room, mode);
}
Conversion<UTF16, UTF32> u16to32(const std::vector<UTF16>& in, std::size_t room, int mode) {
  return run<UTF16, UTF32>(ConvertUTF16toUTF32, in, room, mode);
}
Conversion<UTF16, UTF8> u16to8(const std::vector<UTF16>& in, std::size_t room, int mode) {
  return run<UTF16, UTF8>(ConvertUTF16toUTF8, in, room, mode);
}
Conversion<UTF8, UTF16> u8to16(const std::vector<UTF8>& in, std::size_t room, int mode) {
  return run<UTF8, UTF16>(ConvertUTF8toUTF16, in, room, mode);
}
Conversion<UTF32, UTF8> u32to8(const std::vector<UTF32>& in, std::size_t room, int mode) {
  return run<UTF32, UTF8>(ConvertUTF32toUTF8, in, room, mode);
}
Conversion<UTF8, UTF32> u8to32(const std::vector<UTF8>& in, std::size_t room, int mode) {
  return run<UTF8, UTF32>(ConvertUTF8toUTF32, in, room, mode);
}
// Here the last argument is no mode but the character written for code points that Latin-1 lacks.
Conversion<UTF8, UTF8> u8tol1(const std::vector<UTF8>& in, std::size_t room, int mode) {
  return run<UTF8, UTF8>(ConvertUTF8toLatin1, in, room, mode);
}

// Taking int lets a test mix 'a' and 0xC0 in one list, which a braced list of bytes might reject
// as narrowing.
std::vector<UTF8> bytes(std::initializer_list<int> b) {
  std::vector<UTF8> v;
  for (int x : b) v.push_back(static_cast<UTF8>(x));
  return v;
}

TEST(UtfConversions, EdgeCases) {
  // The pair joins as (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
  auto r1 = u16to32({0xD83D, 0xDE00}, 4, 0);
  EXPECT_EQ(r1.result, kConversionOK);
  EXPECT_EQ(r1.out, std::vector<UTF32>{0x1F600});
  auto r2 = u16to8({0xD83D, 0xDE00}, 8, 0);
  EXPECT_EQ(r2.out, bytes({0xF0, 0x9F, 0x98, 0x80}));
  // C0 80 is an overlong form of U+0000. Strict UTF-8 has no place for it, so the conversion stops
  // after the one good byte.
  auto r3 = u8to32(bytes({'a', 0xC0, 0x80}), 4, 0);
  EXPECT_EQ(r3.result, kSourceIllegal);
  EXPECT_EQ(r3.consumed, 1) << "the cursor at the C0";
  // E2 announces three bytes and two are there. That is an unfinished source, not a malformed one,
  // so a caller could go on once it has more.
  auto r4 = u8tol1(bytes({0xE2, 0x82}), 4, 0x3F);
  EXPECT_EQ(r4.result, kSourceExhausted);
  // E2 82 AC is U+20AC, beyond Latin-1, and becomes the substitute; C3 A9 is U+00E9 and fits in
  // one byte.
  auto r5 = u8tol1(bytes({0xE2, 0x82, 0xAC, 0xC3, 0xA9, 'x'}), 4, 0x3F);
  EXPECT_EQ(r5.result, kConversionOK);
  EXPECT_EQ(r5.out, bytes({0x3F, 0xE9, 'x'}));
  // 0x110000 is one past the last code point. The result reports it, but EF BF BD (U+FFFD) is
  // written in its place and 'b' still follows, so kSourceIllegal does not always mean a stop.
  auto r6 = u32to8({0x110000, 'b'}, 8, 0);
  EXPECT_EQ(r6.result, kSourceIllegal);
  EXPECT_EQ(r6.out, bytes({0xEF, 0xBF, 0xBD, 'b'})) << "replaced, and the conversion goes on";
}

TEST(UtfConversions, SurrogatesAndFullTargets) {
  // The last member of a row runs the conversion while the table is built, and the loop then
  // compares. A high surrogate at the end counts as an unfinished source even in lenient mode,
  // with the cursor left on it. Lenient mode passes an unpaired low surrogate through unchanged.
  const struct {
    const char* what;
    ConversionResult result;
    std::ptrdiff_t consumed;
    std::vector<UTF32> out;
    Conversion<UTF16, UTF32> got;
  } kCases[] = {
      {"high at the end", kSourceExhausted, 1, {'a'}, u16to32({'a', 0xD800}, 4, 1)},
      {"unpaired, strict", kSourceIllegal, 1, {'a'}, u16to32({'a', 0xDC00, 'b'}, 4, 0)},
      {"unpaired, lenient", kConversionOK, 3, {'a', 0xDC00, 'b'},
       u16to32({'a', 0xDC00, 'b'}, 4, 1)},
      {"target full", kTargetExhausted, 1, {'a'}, u16to32({'a', 'b'}, 1, 0)},
  };
  for (const auto& k : kCases) {
    EXPECT_EQ(k.got.result, k.result) << k.what;
    EXPECT_EQ(k.got.consumed, k.consumed) << k.what;
    EXPECT_EQ(k.got.out, k.out) << k.what;
  }
  // A surrogate value in UTF-32 stops the strict conversion at that unit, whereas the lenient one
  // writes U+FFFD and goes on.
  auto s = u32to16({0xDFFF}, 4, 0);
  EXPECT_EQ(s.result, kSourceIllegal);
  EXPECT_EQ(s.consumed, 0);
  EXPECT_EQ(u32to16({0xDFFF}, 4, 1).out, std::vector<UTF16>{0xFFFD});
  // Unlike a surrogate, a value beyond the last code point does not stop the strict conversion,
  // which still reaches 'c'. To UTF-16 it leaves nothing behind, while to UTF-8 it leaves U+FFFD.
  auto big = u32to16({0x110000, 'c'}, 4, 0);
  EXPECT_EQ(big.result, kSourceIllegal);
  EXPECT_EQ(big.out, std::vector<UTF16>{'c'}) << "skipped in strict mode";
  // 'x' takes one of the two places. The pair is not begun in the single place left, so the cursor
  // stays at index 1 and no half pair is written.
  auto pair = u32to16({'x', 0x10000}, 2, 0);
  EXPECT_EQ(pair.result, kTargetExhausted);
  EXPECT_EQ(pair.consumed, 1) << "a pair needs two units";
  // U+20AC needs three bytes and two are left after 'x'; the output ends at a character boundary.
  auto eight = u32to8({'x', 0x20AC}, 3, 0);
  EXPECT_EQ(eight.result, kTargetExhausted);
  EXPECT_EQ(eight.out, bytes({'x'}));
  // Even in lenient mode, which lets surrogates through in UTF-16.
  EXPECT_EQ(u8to16(bytes({0xED, 0xA0, 0x80}), 4, 1).result, kSourceIllegal)
      << "an encoded surrogate is not well-formed UTF-8";
  // Latin-1: a code point above U+FFFF wants two free bytes.
  EXPECT_EQ(u8tol1(bytes({0xF0, 0x9F, 0x98, 0x80}), 1, '?').result, kTargetExhausted);
  // Two bytes have to be free, but one substitute is written.
  EXPECT_EQ(u8tol1(bytes({0xF0, 0x9F, 0x98, 0x80}), 2, '?').out, bytes({'?'}));
  EXPECT_EQ(u8tol1(bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), 4, '?').result,
            kSourceIllegal)
      << "five bytes are always malformed";
}

TEST(UtfConversions, LegalSequencesAndTexts) {
  // The rows sit on both sides of the limits: C2 is the lowest lead byte, E0 wants at least A0
  // next, ED at most 9F (beyond lie the surrogates), and F4 at most 8F, which ends at U+10FFFF. In
  // the last row 28 is no continuation byte.
  const struct {
    std::vector<UTF8> seq;
    int legal;
  } kCases[] = {{bytes({0x7F}), 1},          {bytes({0x80}), 0},
                {bytes({0xC2, 0x80}), 1},    {bytes({0xC1, 0xBF}), 0},
                {bytes({0xE0, 0x9F, 0x80}), 0}, {bytes({0xE0, 0xA0, 0x80}), 1},
                {bytes({0xED, 0x9F, 0xBF}), 1}, {bytes({0xED, 0xA0, 0x80}), 0},
                {bytes({0xF0, 0x8F, 0xBF, 0xBF}), 0}, {bytes({0xF4, 0x8F, 0xBF, 0xBF}), 1},
                {bytes({0xF4, 0x90, 0x80, 0x80}), 0}, {bytes({0xF5, 0x80, 0x80, 0x80}), 0},
                {bytes({0xE2, 0x28, 0xA1}), 0}};
  for (const auto& k : kCases) {
    EXPECT_EQ(isLegalUTF8(k.seq.data(), static_cast<int>(k.seq.size())), k.legal) << int(k.seq[0]);
    // This variant is given the end of the source instead of a length, so it must also refuse a
    // sequence that runs past the end, as the two-byte case below shows.
    EXPECT_EQ(isLegalUTF8Sequence(k.seq.data(), k.seq.data() + k.seq.size()), k.legal);
  }
  const UTF8 short_seq[] = {0xE2, 0x82};
  EXPECT_EQ(isLegalUTF8Sequence(short_seq, short_seq + 2), 0);
  EXPECT_EQ(tolatin1(0xFF, '?'), 0xFF);
  EXPECT_EQ(tolatin1(0x100, '?'), '?');
  EXPECT_STREQ(UTFConvertError(0), "Conversion succesful");
  EXPECT_STREQ(UTFConvertError(3), "Malformed source");
  EXPECT_STREQ(UTFConvertError(9), "Unknown reason");
}

// iconv of a whole buffer: its bytes.
std::string iconv_all(const char* to, const char* from, const void* in, std::size_t n) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(n * 4 + 16, '\0');
  char* s = const_cast<char*>(static_cast<const char*>(in));
  char* t = out.data();
  std::size_t left = n, room = out.size();
  EXPECT_NE(iconv(cd, &s, &left, &t, &room), static_cast<std::size_t>(-1));
  iconv_close(cd);
  // iconv counts room down as it writes, so the difference is the number of bytes produced.
  out.resize(out.size() - room);
  return out;
}

template <class T>
std::string as_bytes(const std::vector<T>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

TEST(UtfConversions, EveryScalarValueAgreesWithIconv) {
  // The code points from 0 to 0x10FFFF without the 2048 surrogates: 1114112 - 2048 = 1112064
  // values.
  std::vector<UTF32> all;
  for (UTF32 c = 0; c <= 0x10FFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF) all.push_back(c);
  const std::size_t n = all.size();
  // A scalar value takes at most four UTF-8 bytes or two UTF-16 units, so these rooms cannot run
  // out.
  auto u8 = u32to8(all, n * 4, 0);
  auto u16 = u32to16(all, n * 2, 0);
  ASSERT_EQ(u8.result, kConversionOK);
  ASSERT_EQ(u16.result, kConversionOK);
  EXPECT_EQ(as_bytes(u8.out), iconv_all("UTF-8", "UTF-32LE", all.data(), n * 4));
  EXPECT_EQ(as_bytes(u16.out), iconv_all("UTF-16LE", "UTF-32LE", all.data(), n * 4));
  // And back, from each form to each other.
  EXPECT_EQ(u8to32(u8.out, n, 0).out, all);
  EXPECT_EQ(u16to32(u16.out, n, 0).out, all);
  // Both sides were compared with iconv above, so agreement here covers the direct conversions as
  // well.
  EXPECT_EQ(u8to16(u8.out, n * 2, 0).out, u16.out);
  EXPECT_EQ(u16to8(u16.out, n * 4, 0).out, u8.out);
}

}  // namespace
