/*
 * Searches byte strings and reads numbers out of text for four escape routines of the interpreter.
 * The searches and the number reader work only on the bytes and lengths passed in. The escape
 * routines fetch operands from the string registers, uA and ARG, call them, and leave the result
 * in uA. VALUE has two more results, which go to NRES[2] and NRES[3]. The engine is given the
 * routines by the install function at the end.
 */
#include "interp/string_search.h"

#include <cstring>

#include "base/base_state.h"
#include "interp/engine.h"
#include "interp/registers.h"
#include "store/opcodes.h"

namespace {

// Decimals of a number read without a point.
constexpr int64_t kNoPoint = -32767;
constexpr int64_t kNoPointM47 = -32757;
constexpr int64_t kNoPointCalbrix = -2147483648LL;
// Decimals of an empty or blank text.
constexpr int64_t kNoNumber = -32766;
constexpr int kM47Digits = 256;
constexpr uint64_t kDigitLimit = 4294967295u;

// An empty set is answered before memchr, so its pointer is not looked at.
bool in_set(uint8_t c, const uint8_t* set, uint32_t n) { return n && std::memchr(set, c, n) != nullptr; }

}  // namespace

// The start counts from 1 but the result from 0: start 3 begins at source[2] and returns 2 if that
// byte qualifies. With no hit the result is the length, while a start past the end gives 0.
int64_t scan_index(const uint8_t* source, uint32_t length, const uint8_t* set, uint32_t nset, int64_t start,
                   bool until) {
  if (start < 1) start = 1;
  if (start > static_cast<int64_t>(length)) return 0;
  for (uint32_t i = static_cast<uint32_t>(start - 1); i < length; ++i)
    if (in_set(source[i], set, nset) == until) return i;
  return length;
}

int64_t pattern_position(const uint8_t* source, uint32_t length, const uint8_t* pattern, uint32_t npattern,
                         int64_t start, int64_t step) {
  if (start < 1) start = 1;
  // Outside this mode an empty pattern matches at start itself, up to one past the last byte.
  if (is_CLBX && npattern == 0) return 0;
  // The last start at which the pattern still fits: start is compared with
  // it, never added to, since start may be as large as a number goes.
  const int64_t last = static_cast<int64_t>(length) - npattern + 1;
  for (;;) {
    // With 5 bytes and a pattern of 2, last is 4. A start beyond it fails at once, even when the
    // step is negative.
    if (start > last) return 0;
    if (npattern == 0 || std::memcmp(source + start - 1, pattern, npattern) == 0) return start;
    // A step of 0 tries the start once.
    if (step == 0) return 0;
    // A step longer than the source leaves it at once.
    if (step > static_cast<int64_t>(length) || step < -static_cast<int64_t>(length)) return 0;
    // Both operands are bounded by the source length here, so the sum cannot overflow.
    start += step;
    if (start < 1) return 0;
  }
}

ValueRead read_value(const uint8_t* text, uint32_t length) {
  ValueRead r;
  uint32_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  if (i >= length) {
    r.decimals = kNoNumber;
    return r;
  }
  bool negative = false, sign = false, point = false, any_digit = false;
  uint64_t digits = 0;
  int ndigits = 0;
  int64_t decimals = 0;
  enum { kEnd, kSeparator, kError } stop = kEnd;
  for (; i < length; ++i) {
    const uint8_t c = text[i];
    // A sign counts only once and before any digit or point; in "5-" it stops the reading as an
    // error.
    if ((c == '-' || c == '+') && !sign && !any_digit && !point) {
      sign = true;
      negative = c == '-';
    } else if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (is_M47) {
        if (++ndigits > kM47Digits) {
          stop = kError;
          break;
        }
        digits = digits * 10 + (c - '0');
      } else {
        // digits is at most kDigitLimit before this, so the product fits 64 bits and the limit can
        // be tested afterwards.
        const uint64_t next = digits * 10 + (c - '0');
        if (next > kDigitLimit) {
          stop = kError;
          break;
        }
        digits = next;
      }
      any_digit = true;
      if (point) ++decimals;
    } else if (c == ',' || c == ' ') {
      stop = kSeparator;
      break;
    } else {
      stop = kError;
      break;
    }
  }
  if (point) r.decimals = decimals;
  else r.decimals = is_M47 ? kNoPointM47 : is_CLBX ? kNoPointCalbrix : kNoPoint;
  // "12,34" stops at i = 2 and gives 3, "12x" gives -3, and text read to its end gives 0. The
  // digits read before the stop still form the value, and the point is not applied to it: "1.25"
  // gives 125 with 2 decimals.
  r.position = stop == kError ? -static_cast<int64_t>(i + 1) : stop == kSeparator ? i + 1 : 0;
  int64_t value = 0;
  if (is_M47) value = static_cast<int64_t>(digits);
  else if (uPRECISION == 4) value = static_cast<int32_t>(static_cast<uint32_t>(digits));
  else value = static_cast<int64_t>(digits);
  r.value = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(value)) : value;
  return r;
}

namespace {

int scan(bool until) {
  uA = var_make(scan_index(str_data(str2), str2.length, str_data(str3), str3.length, var_get(uA), until));
  return 0;
}

}  // namespace

int uSCANU() { return scan(true); }
int uSCANW() { return scan(false); }

int uSTRPOS() {
  uA = var_make(
      pattern_position(str_data(str2), str2.length, str_data(str3), str3.length, var_get(uA), var_get(ARG[2])));
  return 0;
}

int uVALUE() {
  const ValueRead r = read_value(str_data(strA), strA.length);
  uA = var_make(r.value);
  NRES[2] = var_make(r.position);
  NRES[3] = var_make(r.decimals);
  return 0;
}

void install_string_search_escapes() {
  set_escape(op::esc(op::SCANU), uSCANU);
  set_escape(op::esc(op::SCANW), uSCANW);
  set_escape(op::esc(op::STRPOS), uSTRPOS);
  set_escape(op::esc(op::VALUE), uVALUE);
}
