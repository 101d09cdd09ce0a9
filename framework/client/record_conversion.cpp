// Framework records and value texts. See record_conversion.h.
#include "client/record_conversion.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "component/component_service.h"

namespace {

// Turns runs of NUL-ended value texts into records of fixed-width fields and back. put_qrtbuf and
// get_qrtbuf walk the items and hand each value to dtoqrt or qrttod, which pick the conversion by
// item type. Numeric fields go through narrow_value and adjust_dec while the numeric size is 0,
// else through qrt_store and qrt_load. That process-wide size also sets the field widths and is
// not stored in a record, so it must be the same when a record is written and when it is read.
constexpr int kNarrowField = 4;
constexpr int kWideBytes = 8;
constexpr int kScanMax = 24;          // characters qrt_store looks at
constexpr int32_t kOutOfRange = INT32_MIN;

int g_numeric_size = 0;

bool numeric(int type) { return type >= 2 && type <= 4; }

void put_be(char* out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) out[i] = static_cast<char>(v & 0xFF);
}

uint64_t get_be(const char* in, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(in[i]);
  return v;
}

// The 32-bit format's value of a text.
int32_t narrow_value(const char* text, int scale) {
  if (scale == 0) {
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good value.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return kOutOfRange;
    return static_cast<int32_t>(v);
  }
  const double d = std::atof(text) * std::pow(10.0, scale);
  // Rounds half away from zero: "1.25" at scale 1 gives 12.5 and then 13, "-1.25" gives -13.
  const double r = d >= 0 ? std::floor(d + 0.5) : std::ceil(d - 0.5);
  // Tested before the cast, because converting a double that does not fit into int32_t is
  // undefined.
  if (std::isnan(r) || r < INT32_MIN || r > INT32_MAX) return kOutOfRange;
  return static_cast<int32_t>(r);
}

// Adds one to a string of decimal digits, a carry through all nines
// putting a 1 in front.
void round_up(std::string& digits) {
  // "199" becomes "200" and "99" becomes "100". An empty string becomes "1", which is how ".7" at
  // scale 0 rounds up.
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

int numeric_size() { return g_numeric_size; }
void set_numeric_size(int size) { g_numeric_size = size; }

int field_width(int type, int precision) {
  if (type == 1 || type == 5) return precision > 0 ? precision : 0;
  // Sizes 0 and 4 give the same width but not the same contents: an out-of-range value is stored
  // as kOutOfRange under 0 and loses its high bytes under 4.
  if (numeric(type)) return g_numeric_size == 0 ? kNarrowField : g_numeric_size;
  return 0;
}

int value_text_size(int type, int precision) {
  if (type == 5) return 2 * (precision > 0 ? precision : 0) + 1;
  if (type == 1) return (precision > 0 ? precision : 0) + 1;
  return 32;
}

void adjust_dec(char* text, int scale) {
  if (scale <= 0) return;
  std::string t = text;
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) t.erase(0, 1);
  // Pads until one digit stands before the point: "5" at scale 2 becomes "005", then "0.05".
  if (static_cast<int>(t.size()) <= scale) t.insert(0, static_cast<std::size_t>(scale) + 1 - t.size(), '0');
  t.insert(t.size() - static_cast<std::size_t>(scale), 1, '.');
  while (t.back() == '0') t.pop_back();
  // "1200" at scale 2 goes from "12.00" through "12." to "12". The point stops the trimming of
  // zeros, so those of the whole part stay.
  if (t.back() == '.') t.pop_back();
  if (negative) t.insert(0, 1, '-');
  std::strcpy(text, t.c_str());
}

void qrt_store(const char* text, char* field, int scale) {
  bool negative = false, begun = false, point = false, signed_ = false;
  std::string whole, decimals;
  for (int i = 0; i < kScanMax && text[i]; ++i) {
    const char c = text[i];
    // Blanks before the first digit or point are skipped, also after a sign; a later one ends the
    // number.
    if (c == ' ') {
      if (begun) break;
      continue;
    }
    if ((c == '+' || c == '-') && !begun && !signed_) {
      signed_ = true;
      negative = c == '-';
      continue;
    }
    if (c >= '0' && c <= '9') {
      begun = true;
      (point ? decimals : whole) += c;
      continue;
    }
    if (c == '.' && !point) {
      point = true;
      begun = true;
      continue;
    }
    break;
  }
  if (scale < 0) scale = 0;
  std::string digits = whole;
  if (point || scale != 0) {
    // Only the first dropped digit decides the rounding, and the carry runs over the joined
    // digits, so it can cross the point: "9.99" at scale 1 becomes "99", then "100".
    if (static_cast<int>(decimals.size()) > scale) {
      const bool up = decimals[static_cast<std::size_t>(scale)] >= '5';
      decimals.resize(static_cast<std::size_t>(scale));
      digits += decimals;
      if (up) round_up(digits);
    } else {
      decimals.append(static_cast<std::size_t>(scale) - decimals.size(), '0');
      digits += decimals;
    }
  }
  uint64_t v = 0;  // modulo 2^64
  for (char d : digits) v = v * 10 + static_cast<uint64_t>(d - '0');
  if (negative) v = ~v + 1;
  char wide[kWideBytes];
  put_be(wide, v, kWideBytes);
  const int n = g_numeric_size ? g_numeric_size : kWideBytes;
  // Keeps the low n bytes of the big-endian value: "-1.255" at scale 2 is -126, in 4 bytes FF FF
  // FF 82.
  std::memcpy(field, wide + kWideBytes - n, static_cast<std::size_t>(n));
}

void qrt_load(const char* field, char* text, int scale) {
  const int n = g_numeric_size ? g_numeric_size : kWideBytes;
  uint64_t v = get_be(field, n);
  // Eight bytes need no extension, and a shift by 64 would be undefined.
  if (n < kWideBytes && (v >> (8 * n - 1)) & 1) v |= ~uint64_t{0} << (8 * n);  // sign-extend
  const bool negative = static_cast<int64_t>(v) < 0;
  // Negating as unsigned also gives the right magnitude for the lowest 64-bit value, which has no
  // positive int64_t.
  const uint64_t magnitude = negative ? ~v + 1 : v;
  std::string t = std::to_string(magnitude);
  if (scale > 0) {
    if (static_cast<int>(t.size()) <= scale) t.insert(0, static_cast<std::size_t>(scale) + 1 - t.size(), '0');
    // Unlike adjust_dec this keeps trailing zeros: 1200 at scale 2 reads "12.00".
    t.insert(t.size() - static_cast<std::size_t>(scale), 1, '.');
  }
  if (negative) t.insert(0, 1, '-');
  std::strcpy(text, t.c_str());
}

int dtoqrt(const char* text, char* field, int type, int precision, int scale, int escaped) {
  const int width = field_width(type, precision);
  if (type == 1) {
    // Clearing first supplies the NUL padding. A text that fills the field leaves no NUL in it, so
    // readers must stop at the width.
    std::memset(field, 0, static_cast<std::size_t>(width));
    std::memcpy(field, text, strnlen(text, static_cast<std::size_t>(width)));
  } else if (type == 5) {
    if (escaped) StrToBin(text, field, width);
    else std::memcpy(field, text, static_cast<std::size_t>(width));
  } else if (numeric(type)) {
    if (g_numeric_size == 0) put_be(field, static_cast<uint32_t>(narrow_value(text, scale)), kNarrowField);
    else qrt_store(text, field, scale);
  }
  return width;
}

int qrttod(const char* field, char* text, int type, int precision, int scale, int escaped) {
  const int width = field_width(type, precision);
  text[0] = 0;
  if (type == 1) {
    std::size_t n = strnlen(field, static_cast<std::size_t>(width));
    while (n > 0 && field[n - 1] == ' ') --n;
    std::memcpy(text, field, n);
    text[n] = 0;
  } else if (type == 5) {
    if (escaped) {
      BinToStr(field, width, text);
    } else {
      std::memcpy(text, field, static_cast<std::size_t>(width));
      text[width] = 0;
    }
  } else if (numeric(type)) {
    if (g_numeric_size == 0) {
      std::snprintf(text, 16, "%d", static_cast<int32_t>(static_cast<uint32_t>(get_be(field, kNarrowField))));
      adjust_dec(text, scale);
    } else {
      qrt_load(field, text, scale);
    }
  }
  return width;
}

std::string put_qrtbuf(const char* texts, int length, const std::vector<DataItem*>& items) {
  std::string record;
  int at = 0;
  for (DataItem* d : items) {
    if (!d) continue;
    const char* text = at < length ? texts + at : "";
    // Once the run is used up, the remaining items convert an empty text, so the record still gets
    // all their fields.
    const std::size_t n = at < length ? strnlen(text, static_cast<std::size_t>(length - at)) : 0;
    const std::string value(text, n);  // a last text without its NUL stays inside the run
    at += static_cast<int>(n) + 1;
    std::string field(static_cast<std::size_t>(field_width(d->type, d->precision)), '\0');
    dtoqrt(value.c_str(), field.data(), d->type, d->precision, d->scale, 1);
    record += field;
  }
  return record;
}

std::string get_qrtbuf(const std::string& record, const std::vector<DataItem*>& items) {
  std::string texts;
  std::size_t at = 0;
  for (DataItem* d : items) {
    if (!d) continue;
    const std::size_t width = static_cast<std::size_t>(field_width(d->type, d->precision));
    std::string field(width, '\0');
    // copy takes what the record still has; the rest of the field keeps its NUL bytes.
    if (at < record.size()) record.copy(field.data(), width, at);
    at += width;
    std::vector<char> text(static_cast<std::size_t>(value_text_size(d->type, d->precision)), 0);
    qrttod(field.data(), text.data(), d->type, d->precision, d->scale, 1);
    texts.append(text.data());
    texts += '\0';
  }
  return texts;
}
