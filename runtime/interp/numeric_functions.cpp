// VAL, POS, SQR, RND and RANDOMIZE.
#include "interp/numeric_functions.h"

#include "base/arith64.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "interp/real_numbers.h"

#include <ctime>
#include <string>

namespace {
uint32_t rnd_state = 1;
}  // namespace

// The digits are gathered without the point, and the places after it are only counted: "-12.50"
// gives -1250 with 2 decimals. A bad character ends the scan, but the digits before it still go
// into the number.
ValResult val_scan(const char* text, std::size_t n) {
  if (n > kValMaxChars) n = kValMaxChars;
  std::string digits;
  bool valid = true;
  bool negative = false;
  bool started = false;     // a digit or a sign was read
  bool ended = false;       // a blank after the number
  bool point = false;
  bool had_digit = false;
  bool trailing_sign = false;
  int32_t after_point = 0;

  // In the Calbrix mode a lone "-" or "." is not a number.
  if (is_CLBX && n == 1 && (text[0] == '-' || text[0] == '.')) valid = false;

  for (std::size_t i = 0; valid && i < n; ++i) {
    const char c = text[i];
    if (c == ' ') {
      if (started) ended = true;
    } else if (c >= '0' && c <= '9') {
      if (ended || trailing_sign) {
        valid = false;
      } else {
        digits += c;
        had_digit = true;
        started = true;
        if (point) ++after_point;
      }
    } else if (c == '.') {
      if (point || ended || trailing_sign) valid = false;
      else point = true;
    } else if (c == '+') {
      if (started) valid = false;
      else started = true;
    } else if (c == '-') {
      if (!started) {
        started = true;
        negative = true;
      } else if (is_CLBX && had_digit && !negative && !trailing_sign) {
        trailing_sign = true;
        negative = true;
      } else {
        valid = false;
      }
    } else {
      valid = false;
    }
  }

  ValResult r{{0, 0}, valid ? after_point : -1};
  VAR value{0, 0};
  // A text without digits, such as an empty one or a lone "+", stays valid and gives 0.
  if (!digits.empty()) u64lds(digits.c_str(), &value, 0);
  if (negative) u64neg(&value, 0);
  // Saved before the precision test, so a real target gets the value even where the integer result
  // is refused.
  fp_save = value;
  fp_ndec = r.decimals;
  if (!u64fits(&value, uOVMASK)) {
    r.decimals = -1;
  } else {
    r.number = value;
  }
  return r;
}

int32_t pos_find(const char* text, std::size_t text_len, const char* pattern,
                 std::size_t pattern_len, int32_t start) {
  if (start < 0) uRTERR(kErrSubscript);
  if (text_len == 0 || pattern_len == 0) return 0;
  std::size_t j = start == 0 ? 1 : static_cast<std::size_t>(start);
  // The bound is written as a sum because text_len - pattern_len would wrap when the pattern is
  // the longer one.
  for (; j + pattern_len - 1 <= text_len; ++j) {
    if (std::char_traits<char>::compare(text + j - 1, pattern, pattern_len) == 0)
      return static_cast<int32_t>(j);
  }
  return 0;
}

VAR sqr_int(const VAR* a) {
  const int64_t v = var_get(*a);
  if (v < 0) uRTERR(kErrOverflow);
  // Digit-by-digit square root, two bits at a time.
  uint64_t x = static_cast<uint64_t>(v);
  uint64_t root = 0;
  // The highest power of four that an int64_t can hold. For 10 the loop starts at bit 4: x becomes
  // 6 and root 4, then bit 1 leaves x = 1 and root = 3.
  uint64_t bit = uint64_t{1} << 62;
  while (bit > x) bit >>= 2;
  while (bit != 0) {
    if (x >= root + bit) {
      x -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  // A value below 2^63 has a root below 2^32, so the low word holds it.
  return VAR{static_cast<uint32_t>(root), 0};
}

void rnd_seed(uint32_t seed) { rnd_state = seed; }

int32_t rnd_next() {
  // The product wraps modulo 2^32, which unsigned arithmetic guarantees.
  rnd_state = rnd_state * 1103515245u + 12345u;
  return static_cast<int32_t>((rnd_state / 65536u) % 32768u);
}

VAR rnd_below(const VAR* a) {
  const uint32_t n = a->lo;
  if (n <= 1) return VAR{0, 0};
  if (!is_M47 && n >= 65536) uRTERR(kErrOverflow);
  double r;
  // One draw has only 32768 values, too few for this range, so two draws make a fraction of 30
  // bits. It stays below 1, which keeps the result below n. The first draw gives the high half,
  // and swapping them would change the sequence a seed produces.
  if (n >= 32768) {
    const double first = rnd_next();
    const double second = rnd_next();
    r = (first * 32768.0 + second) / 1073741824.0;
  } else {
    r = rnd_next() / 32768.0;
  }
  const double x = static_cast<double>(n) * r;
  return VAR{static_cast<uint32_t>(x), 0};
}

void rnd_randomize() { rnd_seed(static_cast<uint32_t>(std::time(nullptr))); }
