// Framework records: value texts into fields and back, byte for byte, in
// the 32-bit and the exact 64-bit numeric formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/record_conversion.h"
#include "component/component_service.h"

namespace {

// The bytes are taken as unsigned char, since a negative char would print as FFFFFFxx and be cut.
// A space, two digits and the NUL just fill the four bytes of b.
std::string hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", c);
    out += b;
  }
  return out;
}

// Sets the numeric size for one scope. The destructor puts back 0, not the size before, so two of
// these must not be nested.
struct NumericSize {
  explicit NumericSize(int n) { set_numeric_size(n); }
  ~NumericSize() { set_numeric_size(0); }
};

// The field starts as 0x55 bytes, so a byte the conversion leaves out shows in the comparison. The
// returned count must be the field's width, because a record is built by stepping from field to
// field.
std::string field_of(const std::string& text, int type, int precision, int scale, int escaped = 0) {
  std::string f(static_cast<std::size_t>(field_width(type, precision)), '\x55');
  EXPECT_EQ(dtoqrt(text.c_str(), f.data(), type, precision, scale, escaped), static_cast<int>(f.size()));
  return f;
}

// The buffer has 8 bytes more than the size asked for and is filled with 0x55, the letter U, so a
// missing terminator shows as extra letters in the text.
std::string text_of(const std::string& field, int type, int precision, int scale, int escaped = 0) {
  std::vector<char> t(static_cast<std::size_t>(value_text_size(type, precision)) + 8, '\x55');
  EXPECT_EQ(qrttod(field.data(), t.data(), type, precision, scale, escaped), static_cast<int>(field.size()));
  return std::string(t.data());
}

TEST(RecordConversion, NumericFieldsBothFormats) {
  // Size 0 works through a double into 4 bytes and drops trailing zeros on the way back; the other
  // sizes work on the digits and keep the scale. 12.3 at scale 2 is 1230, hex 4CE. With size 8,
  // 9.995 rounds to 1000, hex 3E8, and comes back as 10.00.
  const struct {
    int size;  // numeric size
    const char* text;
    int scale;
    const char* bytes;
    const char* back;
  } kCases[] = {
      {0, "1.005", 2, "00 00 00 64", "1"},  // through a double: 100.49999...
      {8, "1.005", 2, "00 00 00 00 00 00 00 65", "1.01"},
      {0, "12.7", 0, "00 00 00 0C", "12"},
      {8, "12.7", 0, "00 00 00 00 00 00 00 0D", "13"},
      {0, "12.3", 2, "00 00 04 CE", "12.3"},
      {0, "0.05", 2, "00 00 00 05", "0.05"},
      {0, "-0.05", 2, "FF FF FF FB", "-0.05"},
      {0, "0", 2, "00 00 00 00", "0"},
      {0, "-2.5", 0, "FF FF FF FE", "-2"},
      {0, "-2.5", 1, "FF FF FF E7", "-2.5"},
      {0, "0.125", 2, "00 00 00 0D", "0.13"},  // half away from zero
      {0, "-0.125", 2, "FF FF FF F3", "-0.13"},
      {0, "3000000000", 0, "80 00 00 00", "-2147483648"},  // out of range
      {0, "30000000", 2, "80 00 00 00", "-21474836.48"},
      {0, "nan", 2, "80 00 00 00", "-21474836.48"},
      {0, "abc", 0, "00 00 00 00", "0"},
      {6, "-1", 0, "FF FF FF FF FF FF", "-1"},
      {8, "9.995", 2, "00 00 00 00 00 00 03 E8", "10.00"},
      {8, "  12 34", 0, "00 00 00 00 00 00 00 0C", "12"},
      {8, "-0.5", 0, "FF FF FF FF FF FF FF FF", "-1"},
      {8, "+7", 3, "00 00 00 00 00 00 1B 58", "7.000"},
      {8, "0", 2, "00 00 00 00 00 00 00 00", "0.00"},
      {8, "5", 0, "00 00 00 00 00 00 00 05", "5"},
      {4, "1.5", 1, "00 00 00 0F", "1.5"},
      {4, "-2147483649", 0, "7F FF FF FF", "2147483647"},  // cut to the field's bytes
      {8, "18446744073709551617", 0, "00 00 00 00 00 00 00 01", "1"},  // modulo 2^64
      {8, "-9223372036854775808", 0, "80 00 00 00 00 00 00 00", "-9223372036854775808"},
      {8, "1x2", 0, "00 00 00 00 00 00 00 01", "1"},
  };
  for (const auto& k : kCases) {
    // Must stand before field_of, as the width of a numeric field follows the size in force.
    NumericSize n(k.size);
    // The three numeric types must give the same bytes and the same text.
    for (int type : {2, 3, 4}) {
      const std::string f = field_of(k.text, type, 9, k.scale);
      EXPECT_EQ(hex(f), k.bytes) << k.size << " " << k.text << " type " << type;
      EXPECT_EQ(text_of(f, type, 9, k.scale), k.back) << k.size << " " << k.text;
    }
  }
  NumericSize n(8);
  // Both texts share their first 24 digits. Had the last four of the longer one been read too, the
  // value modulo 2^64 would differ.
  std::string twentyfour = field_of("123456789012345678901234", 2, 9, 0);
  EXPECT_EQ(twentyfour, field_of("1234567890123456789012345678", 2, 9, 0)) << "the scan stops at 24";
}

TEST(RecordConversion, AdjustDecPlacesAndTrimsThePoint) {
  // The digits are an integer scaled by ten to the power of scale: 1230 at scale 2 is 12.30 and
  // loses its last zero, 100 loses the point as well, and 5 is filled up with zeros to 0.05.
  const struct {
    const char* in;
    int scale;
    const char* out;
  } kCases[] = {{"1230", 2, "12.3"}, {"100", 2, "1"}, {"5", 2, "0.05"}, {"-5", 2, "-0.05"},
                {"0", 2, "0"},      {"77", 0, "77"}, {"-120", 1, "-12"}, {"1001", 3, "1.001"}};
  for (const auto& k : kCases) {
    // The text is changed in place and can grow, as -5 does to -0.05, so the buffer needs room
    // beyond the input.
    char t[32];
    std::snprintf(t, sizeof t, "%s", k.in);
    adjust_dec(t, k.scale);
    EXPECT_STREQ(t, k.out) << k.in;
  }
}

TEST(RecordConversion, CharacterAndBinaryFields) {
  // A short text is filled up with NULs; one that is too long is cut to the width and has no
  // terminator in the field.
  EXPECT_EQ(field_of("ab", 1, 5, 0), std::string("ab\0\0\0", 5));
  EXPECT_EQ(field_of("abcdefg", 1, 5, 0), "abcde");
  EXPECT_EQ(text_of("ab   ", 1, 5, 0), "ab");
  // The text ends at the first NUL, so the c behind it is not read back.
  EXPECT_EQ(text_of(std::string("a\0c  ", 5), 1, 5, 0), "a");
  EXPECT_EQ(text_of("abcde", 1, 5, 0), "abcde");
  // Raw binary writes exactly its bytes, nothing after them.
  std::string three(4, '\x77');
  // The count of bytes comes from the precision, 3, and not from a terminator: the very first byte
  // is a NUL. The fourth byte of the buffer stands guard behind the field.
  EXPECT_EQ(dtoqrt(std::string("\x00\x01\xff", 3).c_str(), three.data(), 5, 3, 0, 0), 3);
  EXPECT_EQ(hex(three), "00 01 FF 77");
  // Escaped binary round trip.
  const std::string bytes("\x00\x01\xff\n", 4);
  const std::string escaped = text_of(bytes, 5, 4, 0, 1);
  // Texts in a list are told apart by their NULs, so an escaped value must not hold one.
  EXPECT_EQ(escaped.find('\0'), std::string::npos);
  EXPECT_EQ(field_of(escaped, 5, 4, 0, 1), bytes);
  EXPECT_EQ(field_width(6, 10), 0) << "an unknown type has no field";
}

DataItem item(int type, int precision, int scale) {
  DataItem d{};
  d.type = static_cast<int8_t>(type);
  d.precision = static_cast<int16_t>(precision);
  d.scale = static_cast<int8_t>(scale);
  return d;
}

TEST(RecordConversion, RecordsOfSeveralItems) {
  // The widths are 3, 4 and 2 bytes, 9 together; the numeric one has 4 because no numeric size is
  // set yet.
  DataItem a = item(1, 3, 0), b = item(2, 5, 1), c = item(5, 2, 0);
  const std::vector<DataItem*> items{&a, &b, &c};
  std::string esc(8, '\0');
  // BinToStr returns the length of the escaped text, and the string is cut to it.
  esc.resize(static_cast<std::size_t>(BinToStr("\x01\x02", 2, esc.data())));
  const std::string texts = std::string("xy\0", 3) + "2.5" + '\0' + esc + '\0';
  const std::string r = put_qrtbuf(texts.data(), static_cast<int>(texts.size()), items);
  // The fields stand side by side without padding: "xy" and a NUL, then 2.5 at scale 1 as 25, hex
  // 19, then the two raw bytes.
  EXPECT_EQ(hex(r), "78 79 00 00 00 00 19 01 02");
  EXPECT_EQ(get_qrtbuf(r, items), texts);
  {
    NumericSize n(8);
    // With 8-byte numbers the same items need 3 + 8 + 2 bytes.
    EXPECT_EQ(put_qrtbuf(texts.data(), static_cast<int>(texts.size()), items).size(), 13u);
  }
  // A short record reads NUL; missing texts read as empty.
  std::string zeros(8, '\0');
  zeros.resize(static_cast<std::size_t>(BinToStr(std::string(2, '\0').data(), 2, zeros.data())));
  // The one byte of the record fills the first field in part; the number reads as 0 and the binary
  // field as two escaped NULs. The literal is split so that the 0 is not taken into the octal
  // escape before it.
  EXPECT_EQ(get_qrtbuf("Q", items), std::string("Q\0" "0\0", 4) + zeros + '\0');
  // The text has no NUL and ends with the given length of 2. The other two items get no text and
  // become zeros.
  EXPECT_EQ(hex(put_qrtbuf("zz", 2, items)), "7A 7A 00 00 00 00 00 00 00");
}

}  // namespace
