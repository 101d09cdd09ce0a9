/*
 * Turns a format text into one integer code per field, then uses the codes to cut raw records into
 * fixed-width ones. parse_format builds the codes and the total width; unpack_fields walks them in
 * step with the raw bytes and hands the text of number fields to scaled_number. Nothing is kept
 * between calls, and the out buffer must hold format.width bytes.
 */
#include "packages/foreign/field_format.h"

#include <cstring>
#include <limits>
#include <string>

namespace foreign {

namespace {
constexpr int kDecimalsScale = 1000;
constexpr int32_t kOutOfRange = std::numeric_limits<int32_t>::min();
constexpr int kMostExponent = 40;  // beyond it every non-zero number is out of range

bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool parse_format(const char* text, FieldFormat* format) {
  FieldFormat f;
  // A null text is read as an empty one, which ends up rejected for having no field.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    const unsigned char letter = *p++;
    const bool string = letter == 'A' || letter == 'a';
    if (!string && letter != 'N' && letter != 'n') return false;
    int width = 0;
    if (!digit(*p)) return false;
    while (digit(*p)) {
      width = width * 10 + (*p++ - '0');
      // Testing inside the loop keeps a long run of digits from overflowing width.
      if (width > kMostFieldWidth) return false;
    }
    int decimals = 0;
    if (!string && *p == '.') {
      ++p;
      if (!digit(*p)) return false;
      decimals = *p++ - '0';
    }
    if (width == 0 || f.codes.size() == static_cast<std::size_t>(kMostFields)) return false;
    // Widths stop at 999, so / and % by 1000 take a number's code apart again, and the sign marks
    // a string: "A10N4.2" gives -10 and 2004, with a record width of 14.
    f.codes.push_back(string ? -width : decimals * kDecimalsScale + width);
    f.width += width;
    if (f.width > kMostRecordWidth) return false;
  }
  if (f.codes.empty()) return false;
  *format = f;
  return true;
}

int32_t scaled_number(const unsigned char* t, std::size_t n, int decimals) {
  std::size_t i = 0;
  while (i < n && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // The significant digits, and the power of ten of the last of them.
  std::string digits;
  int power = 0;
  bool point = false, any = false;
  for (; i < n; ++i) {
    if (t[i] == '.' && !point) {
      point = true;
      continue;
    }
    if (!digit(t[i])) break;
    any = true;
    // Leading zeros are not stored, but those after the point still move the power: "0.05" leaves
    // digits "5" and power -2.
    if (digits.empty() && t[i] == '0') {
      if (point) --power;
      continue;
    }
    digits += static_cast<char>(t[i]);
    if (point) --power;
  }
  if (!any) return 0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    bool minus = false;
    if (j < n && (t[j] == '+' || t[j] == '-')) minus = t[j++] == '-';
    if (j < n && digit(t[j])) {
      long e = 0;
      // The exponent stops growing at six digits, so a long one cannot overflow.
      for (; j < n && digit(t[j]); ++j) e = e < 100000 ? e * 10 + (t[j] - '0') : e;
      power += static_cast<int>(minus ? -e : e);
    }
  }
  if (digits.empty()) return 0;
  power += decimals;
  // digits x 10^power, rounded half away from zero.
  if (power > kMostExponent) return kOutOfRange;
  std::size_t keep = digits.size();
  bool round_up = false;
  if (power < 0) {
    // "12.345" with 2 decimals has power -1 here: one digit is dropped, 1234 is kept and the 5
    // rounds it up to 1235. Dropping every digit can still round to 1 ("0.5" with 0 decimals);
    // dropping more means a value below 0.1, hence 0.
    const std::size_t drop = static_cast<std::size_t>(-static_cast<long>(power));
    if (drop > digits.size()) return 0;
    keep = digits.size() - drop;
    round_up = digits[keep] >= '5';
    power = 0;
  }
  uint64_t v = 0;
  const uint64_t limit = uint64_t{1} << 31;  // 2147483648, the largest magnitude
  for (std::size_t d = 0; d < keep; ++d) {
    v = v * 10 + static_cast<uint64_t>(digits[d] - '0');
    if (v > limit) return kOutOfRange;
  }
  for (int p = 0; p < power; ++p) {
    v *= 10;
    if (v > limit) return kOutOfRange;
  }
  if (round_up) ++v;
  // Tested again after rounding, which can carry 2147483647.5 past the positive limit; -2147483648
  // passes and equals kOutOfRange.
  if (v > limit || (v == limit && !negative)) return kOutOfRange;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
}

int unpack_fields(const FieldFormat& format, const unsigned char* raw, std::size_t n, unsigned char end,
                  unsigned char pad, unsigned char* out) {
  std::memset(out, pad, static_cast<std::size_t>(format.width));
  std::size_t in = 0;
  for (int code : format.codes) {
    if (in >= n) return -1;
    const auto* stop = static_cast<const unsigned char*>(std::memchr(raw + in, end, n - in));
    if (!stop) return -1;
    const std::size_t length = static_cast<std::size_t>(stop - (raw + in));
    if (code < 0) {
      const std::size_t width = static_cast<std::size_t>(-code);
      if (length > width) return -1;
      std::memcpy(out, raw + in, length);
      out += width;
    } else {
      const int width = code % kDecimalsScale;
      const auto value = static_cast<uint32_t>(scaled_number(raw + in, length, code / kDecimalsScale));
      const unsigned char sign = value & 0x80000000u ? 0xff : 0;
      for (int b = 0; b < width; ++b) {
        const int shift = 8 * (width - 1 - b);
        // Shifting a 32-bit value by 32 or more is undefined, so those bytes take the sign
        // instead: at width 6 the shifts 40 and 32 do.
        out[b] = shift >= 32 ? sign : static_cast<unsigned char>(value >> shift);
      }
      out += width;
    }
    in += length + 1;
  }
  return 0;
}

}  // namespace foreign
