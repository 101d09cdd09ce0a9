// The field format of the BBx and Thoroughbred readers: the caller names the
// fields of a record at open, and each raw record (field texts, each ended
// by a terminator byte) becomes a fixed-width record. A field is A or a (a
// string) or N or n (a number), its width in decimal digits, and for a
// number optionally "." and one digit of decimal places; nothing separates
// the fields. A string is copied and padded to its width; a number's text is
// scaled by 10 to the power of its decimals, rounded half away from zero,
// and stored as the big-endian two's complement of the 32-bit result, the
// sign repeated in bytes beyond 4 (a result outside 32 bits, or no number at
// all that fits, is -2147483648).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace foreign {

constexpr int kMostFields = 200;
constexpr int kMostFieldWidth = 999;
constexpr int kMostRecordWidth = 32767;

struct FieldFormat {
  // Per field: minus the width for a string, decimals * 1000 + width for a number.
  std::vector<int> codes;
  int width = 0;  // the record's width, the sum of the fields'
};

// Parses text; false for a bad format: another character where a field
// letter is expected, a width missing, 0 or above 999, more than 200
// fields, a record wider than 32767 bytes, or no field at all.
bool parse_format(const char* text, FieldFormat* format);

// Converts raw (n bytes) into out (format.width bytes, first filled with
// pad): 0, or -1 where a string is longer than its width or a field has no
// end byte left, the fields from there on staying pad.
int unpack_fields(const FieldFormat& format, const unsigned char* raw, std::size_t n, unsigned char end,
                  unsigned char pad, unsigned char* out);

// The number in text (n bytes: blanks, a sign, digits with one ".",
// optionally an exponent; anything after is not read) times 10^decimals,
// rounded half away from zero.
int32_t scaled_number(const unsigned char* text, std::size_t n, int decimals);

}  // namespace foreign
