// 64-bit cell arithmetic, done in uint64_t so that every wrap is defined.
#include "base/arith64.h"

#include "base/config.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "qrt/config_access.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Joins a cell's two words into one unsigned 64-bit value, which put splits again. The arithmetic
// below computes on this joined form, stores the result and only then tests its range: against
// uRCMASK for intermediate results, against uOVMASK for values about to be stored or printed.
// uSETprecision sets both masks, so it has to run before their checks mean anything.
uint64_t bits(const VAR* a) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(a->hi)) << 32) | a->lo;
}

void put(VAR* a, uint64_t v) {
  a->lo = static_cast<uint32_t>(v);
  a->hi = static_cast<int32_t>(static_cast<uint32_t>(v >> 32));
}

bool negative(const VAR* a) { return a->hi < 0; }

// Magnitude of a two's-complement value (2^63 for the most negative one).
uint64_t magnitude(uint64_t v) { return (v >> 63) ? ~v + 1 : v; }

// Tells whether v is a properly sign-extended number for the mask. Mask 0 accepts everything. For
// kMask4 the high word must repeat bit 31 of the low word: 2147483647 passes, 2147483648 (high 0,
// bit 31 set) does not, -2147483648 does. Other masks look at the high word alone, whose masked
// bits must be all 0 or all 1.
bool fits_mask(uint64_t v, uint32_t mask) {
  uint32_t hi = static_cast<uint32_t>(v >> 32);
  uint32_t lo = static_cast<uint32_t>(v);
  if (mask == 0) return true;
  if (mask == kMask4) return hi == ((lo >> 31) ? 0xFFFFFFFFu : 0u);
  uint32_t m = hi & mask;
  return m == 0 || m == mask;
}

void check_rc(uint64_t v) {
  if (!fits_mask(v, uRCMASK)) uRTERR(kErrOverflow);
}

// Bits of the precision (32, 48 or 64).
int precision_bits() { return uPRECISION == 4 ? 32 : uPRECISION == 6 ? 48 : 64; }

// Keeps the low b bits and copies bit b - 1 into those above: with 48 bits, 0x0000800000000000
// becomes 0xFFFF800000000000. The early return for 64 is needed because shifting a 64-bit value by
// 64 is undefined.
uint64_t sign_extend(uint64_t v) {
  int b = precision_bits();
  if (b == 64) return v;
  uint64_t top = uint64_t{1} << (b - 1);
  uint64_t low = v & ((uint64_t{1} << b) - 1);
  return (low & top) ? low | ~((uint64_t{1} << b) - 1) : low;
}

}  // namespace

// Only the first character of each setting counts, and BBOVERFLOW is not looked at unless
// BBPRECISION is set.
void uSETprecision() {
  const char* p = uGETenv("BBPRECISION");
  if (!p) {
    uPRECISION = 8;
    uOVMASK = kMask8;
    uRCMASK = 0;
    uBBOFLOW = 1;
  } else {
    if (p[0] == '4') {
      uPRECISION = 4;
      uOVMASK = kMask4;
    } else if (p[0] == '6') {
      uPRECISION = 6;
      uOVMASK = kMask6;
    } else {
      uPRECISION = 8;
      uOVMASK = kMask8;
    }
    const char* o = uGETenv("BBOVERFLOW");
    char c = o ? o[0] : '\0';
    if (c == 'F' || c == 'f') {
      // F checks intermediate results as strictly as stores; N below switches both checks off;
      // anything else leaves only the store check.
      uRCMASK = uOVMASK;
      uBBOFLOW = 1;
    } else if (c == 'N' || c == 'n') {
      uRCMASK = 0;
      uOVMASK = 0;
      uBBOFLOW = 0;
    } else {
      uRCMASK = 0;
      uBBOFLOW = 1;
    }
  }
  uAscPrecision = uPRECISION;
  asc_wide = setting_yes("BBASCX");
  if (const char* a = uGETenv("BBASCPRECISION")) {
    long n = std::strtol(a, nullptr, 10);
    // The setting can only lower the value: 0, a negative number, text without a number, or
    // anything from uPRECISION up is ignored.
    if (n > 0 && n < uPRECISION) uAscPrecision = static_cast<int32_t>(n);
  }
}

bool u64fits(const VAR* a, uint32_t mask) { return fits_mask(bits(a), mask); }

void check_store_overflow(const VAR* a) {
  if (!fits_mask(bits(a), uOVMASK)) uRTERR(kErrOverflow);
}

void uRCvar(const VAR* a) { check_rc(bits(a)); }

void uCallRCvar(uint32_t low, int32_t high) {
  VAR v{low, high};
  uRCvar(&v);
}

// Here and in u64sub, u64neg and the long path of u64mul, check is only a switch; the mask applied
// is uRCMASK. The cell already holds the new value when the error is raised.
void u64add(VAR* a, const VAR* b, uint32_t check) {
  put(a, bits(a) + bits(b));
  if (check) uRCvar(a);
}

void u64sub(VAR* a, const VAR* b, uint32_t check) {
  put(a, bits(a) - bits(b));
  if (check) uRCvar(a);
}

void u64neg(VAR* a, uint32_t check) {
  put(a, uint64_t{0} - bits(a));
  if (check) uRCvar(a);
}

void u64mul(const VAR* a, const VAR* b, VAR* result, uint32_t check) {
  // Short path: two factors below 65536 give at most 4294836225, which fits the unsigned low word.
  // Only the 4-byte mask can reject that, when bit 31 is set.
  if (a->hi == 0 && b->hi == 0 && a->lo < 65536 && b->lo < 65536) {
    uint32_t p = a->lo * b->lo;
    result->lo = p;
    result->hi = 0;
    if ((p & 0x80000000u) && check == kMask4) uRTERR(kErrOverflow);
    return;
  }
  uint64_t x = bits(a), y = bits(b);
  uint64_t p = magnitude(x) * magnitude(y);
  if (negative(a) != negative(b)) p = ~p + 1;
  put(result, p);
  if (check) uRCvar(result);
}

// Returns -1 for a zero divisor with both outputs untouched, 1 when the quotient is stored but
// exceeds the mask, otherwise 0. The quotient is cut toward zero and the remainder takes the
// dividend's sign: -7 / 2 gives -3 and -1. quotient must not be the same cell as a or b, since the
// short path stores it before computing the remainder.
int u64div(const VAR* a, const VAR* b, VAR* quotient, VAR* remainder) {
  uint64_t x = bits(a), y = bits(b);
  if (y == 0) return -1;
  if (a->hi == 0 && b->hi == 0 && static_cast<int32_t>(a->lo) >= 0 && static_cast<int32_t>(b->lo) > 0) {
    quotient->lo = a->lo / b->lo;
    quotient->hi = 0;
    remainder->lo = a->lo % b->lo;
    remainder->hi = 0;
  } else {
    uint64_t mx = magnitude(x), my = magnitude(y);
    uint64_t q = mx / my, r = mx % my;
    if (negative(a) != negative(b)) q = ~q + 1;
    if (negative(a)) r = ~r + 1;
    put(quotient, q);
    put(remainder, r);
  }
  uint32_t mask;
  // Outside these two dialects, uBBOFLOW 1 holds quotients to 32 bits even at a higher precision,
  // so 4294967296 / 1 returns 1.
  if (is_CLBX || is_M47)
    mask = uOVMASK;
  else
    mask = uBBOFLOW == 1 ? kMask4 : uOVMASK;
  return fits_mask(bits(quotient), mask) ? 0 : 1;
}

// The high words compare as signed and the low words as unsigned, which orders two's-complement
// values correctly.
int u64cmp(const VAR* a, const VAR* b) {
  if (a->hi != b->hi) return a->hi < b->hi ? -1 : 1;
  if (a->lo != b->lo) return a->lo < b->lo ? -1 : 1;
  return 0;
}

int u64sgn(const VAR* a) {
  if (a->hi < 0) return -1;
  return (a->hi == 0 && a->lo == 0) ? 0 : 1;
}

void u64and(VAR* a, const VAR* b) { put(a, bits(a) & bits(b)); }
void u64or(VAR* a, const VAR* b) { put(a, bits(a) | bits(b)); }
void u64not(VAR* a) { put(a, ~bits(a)); }

int u64shl(VAR* a) {
  uint64_t v = bits(a);
  put(a, v << 1);
  return static_cast<int>(v >> 63);
}

// A logical shift: 0 enters at the top, so -1 becomes 2^63 - 1. The result is the bit shifted out,
// as in u64shl.
int u64shr(VAR* a) {
  uint64_t v = bits(a);
  put(a, v >> 1);
  return static_cast<int>(v & 1);
}

void u64prcsn(VAR* a) { put(a, sign_extend(bits(a))); }

// Shifts within the precision: at 4 bytes, 0x40000000 shifted by 1 becomes -2147483648. Counts of
// 64 and more are handled apart because C++ leaves such shifts undefined; a count of 0 or less
// still cuts the value to the precision.
void u64shln(VAR* a, int32_t n) {
  uint64_t v = bits(a);
  if (n >= 64)
    v = 0;
  else if (n > 0)
    v <<= n;
  put(a, sign_extend(v));
}

// Without the cut, the sign bits above the precision would move down into the result. At 4 bytes,
// -1 shifted by 4 gives 0x0FFFFFFF, 268435455.
void u64shrn(VAR* a, int32_t n) {
  uint64_t v = bits(a);
  // Cut to the precision first.
  if (uPRECISION == 4)
    v &= 0xFFFFFFFFull;
  else if (uPRECISION == 6)
    v &= 0xFFFFFFFFFFFFull;
  if (n >= 64)
    v = 0;
  else if (n > 0)
    v >>= n;
  put(a, sign_extend(v));
}

void u64shft(VAR* a, int32_t n) {
  if (n < 0) {
    // Widened first, because negating the smallest int32_t would overflow.
    int64_t m = -static_cast<int64_t>(n);
    u64shrn(a, m >= 64 ? 64 : static_cast<int32_t>(m));
  } else {
    u64shln(a, n);
  }
}

void u64ild(int32_t x, VAR* a) { put(a, static_cast<uint64_t>(static_cast<int64_t>(x))); }
void u64lld(int32_t x, VAR* a) { u64ild(x, a); }
void u64LFSld(uint32_t low, int32_t high, VAR* a) {
  a->lo = low;
  a->hi = high;
}
// Takes the low word only, unchecked: 4294967301 gives 5.
int32_t u64int(const VAR* a) { return static_cast<int32_t>(a->lo); }
int32_t u64long(const VAR* a) { return static_cast<int32_t>(a->lo); }
void u64cpy(VAR* dst, const VAR* src) { *dst = *src; }

void u64pwr(const VAR* a, const VAR* n, VAR* result) {
  if (n->hi < 0) {
    put(result, 0);
    return;
  }
  // The magnitude by repeated squaring, held at 2^63 once it gets there:
  // repeated multiplication would have wrapped (to zero for 2^64, to -2^63
  // for 2^63, to any value for 10^19), which is error 16 in every checking
  // mode. Below 2^63 the powers of a grow with each step, so checking the
  // result against uRCMASK is checking every step's product.
  constexpr uint64_t kWrapped = uint64_t{1} << 63;
  auto times = [](uint64_t x, uint64_t y) {
    const unsigned __int128 p = static_cast<unsigned __int128>(x) * y;
    return p >= kWrapped ? kWrapped : static_cast<uint64_t>(p);
  };
  const int32_t count = static_cast<int32_t>(n->lo);
  uint64_t power = 1, square = magnitude(bits(a));
  // Each set bit of the exponent multiplies in the current square. For 3^5 (binary 101), power
  // becomes 3, square goes to 9 and 81, and power ends at 243. Exponent 0 leaves 1, also for base
  // 0.
  for (uint32_t k = count > 0 ? static_cast<uint32_t>(count) : 0; k != 0; k >>= 1) {
    if (k & 1) power = times(power, square);
    if (k > 1) square = times(square, square);
  }
  if (power == kWrapped) uRTERR(kErrOverflow);
  const bool odd = count > 0 && (count & 1);
  put(result, negative(a) && odd ? ~power + 1 : power);
  check_rc(bits(result));
}

// The result is the remainder's magnitude, so -7 by 3 gives 1; with is_CLBX it is negated when the
// operands' signs differ, giving -1. A zero divisor is caught first, because u64div would leave q
// and r unset.
void u64sdmod(VAR* a, const VAR* b) {
  if (b->lo == 0 && b->hi == 0) {
    if (is_CLBX || is_M47) uRTERR(kErrOverflow);
    put(a, 0);
    return;
  }
  VAR q, r;
  u64div(a, b, &q, &r);
  uint64_t mag = magnitude(bits(&r));
  bool differ = negative(a) != negative(b);
  VAR out;
  put(&out, mag);
  if (is_CLBX && differ) u64neg(&out, uRCMASK);
  *a = out;
}

int32_t u32pwr(int32_t x, int32_t n) {
  if (n < 0) return 0;
  uint32_t c = 1;
  // Unsigned multiplication makes overflow wrap modulo 2^32 instead of being undefined.
  for (int32_t i = 0; i < n; ++i) c *= static_cast<uint32_t>(x);
  return static_cast<int32_t>(c);
}

// Adds y into x, one decimal digit a byte, lowest digit first. Two digits and a carry make at most
// 19, so the carry is 0 or 1.
void u24badd(uint8_t* x, const uint8_t* y) {
  int carry = 0;
  for (int i = 0; i < kW24Digits; ++i) {
    int s = x[i] + y[i] + carry;
    carry = s >= 10 ? 1 : 0;
    x[i] = static_cast<uint8_t>(s - 10 * carry);
  }
}

// text needs room for kCellTextMax characters; the long path writes without a limit of its own, at
// most a sign, 19 digits and the terminator.
void u64tos_nocheck(const VAR* a, char* text) {
  if ((a->hi == 0 && static_cast<int32_t>(a->lo) >= 0) ||
      (a->hi == -1 && static_cast<int32_t>(a->lo) < 0)) {
    std::snprintf(text, kCellTextMax, "%d", static_cast<int32_t>(a->lo));
    return;
  }
  uint64_t mag = magnitude(bits(a));
  uint8_t w24a[kW24Digits] = {}, w24b[kW24Digits] = {};
  w24b[0] = 1;
  // w24b holds 2^bit in decimal and doubles each round; w24a sums those whose bit is set. For
  // 4294967296 only bit 32 contributes.
  for (int bit = 0; bit < 64 && mag; ++bit, mag >>= 1) {
    if (mag & 1) u24badd(w24a, w24b);
    uint8_t copy[kW24Digits];
    std::memcpy(copy, w24b, sizeof copy);
    u24badd(w24b, copy);
  }
  char* p = text;
  if (negative(a)) *p++ = '-';
  int top = kW24Digits - 1;
  while (top > 0 && w24a[top] == 0) --top;
  for (int i = top; i >= 0; --i) *p++ = static_cast<char>('0' + w24a[i]);
  *p = '\0';
}

void u64tos(const VAR* a, char* text) {
  check_store_overflow(a);
  u64tos_nocheck(a, text);
}

// Builds 10a as 8a + 2a. Here check is itself the mask, tested after every addition: with kMask4,
// 300000000 already fails at 8a. The caller's cell is written only at the end.
void u64by10(VAR* a, uint32_t check) {
  auto step = [check](VAR* v, const VAR* w) {
    put(v, bits(v) + bits(w));
    if (check && !fits_mask(bits(v), check)) uRTERR(kErrOverflow);
  };
  VAR two = *a;
  step(&two, a);  // 2a
  VAR eight = two;
  VAR copy = eight;
  step(&eight, &copy);  // 4a
  copy = eight;
  step(&eight, &copy);  // 8a
  step(&eight, &two);   // 10a
  *a = eight;
}

// Reads at most n characters; points are skipped, so "12.5" gives 125, and any other non-digit
// ends the number. A leading sign therefore gives 0, as does n = 0.
void u64ldst(const char* text, int n, VAR* a, uint32_t check) {
  put(a, 0);
  for (int i = 0; i < n; ++i) {
    char c = text[i];
    if (c == '.') continue;
    if (c < '0' || c > '9') break;
    u64by10(a, check);
    VAR d;
    put(&d, static_cast<uint64_t>(c - '0'));
    put(a, bits(a) + bits(&d));
    // Adding the digit needs its own test: with kMask4, 2147483640 passes u64by10, but adding 8
    // goes out of range.
    if (check && !fits_mask(bits(a), check)) uRTERR(kErrOverflow);
  }
}

void u64lds(const char* text, VAR* a, uint32_t check) {
  u64ldst(text, static_cast<int>(std::strlen(text)), a, check);
}
