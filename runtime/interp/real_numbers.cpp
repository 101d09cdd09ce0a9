// Real numbers: doubles in real expressions, scaled-decimal cells at rest.
#include "interp/real_numbers.h"

#include "base/arith64.h"
#include "base/errors.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/workspace.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Converts between doubles and 64-bit integer cells scaled by a power of ten, and runs the
// arithmetic of real expressions on the doubles. fltpnt_at decodes one sub-operation and works on
// uA and on the B cell reached through g_float. During an expression both registers hold the raw
// bits of a double, while variables keep scaled integers, so values pass through real_load on the
// way in and real_store on the way out. Comparisons and logical operations leave a plain integer 0
// or 1 in A instead.
const double ten_to[kMaxRealDecimals + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
    1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};

namespace {
constexpr double k2p31 = 2147483648.0;
constexpr double k2p32 = 4294967296.0;
// An exact power of two, so multiplying by it shifts only the exponent and loses no digits of the
// value being split.
constexpr double k2m32 = 1.0 / 4294967296.0;

// Adds one half away from zero before a truncating conversion.
double half_away(double x) { return x + (x < 0 ? -0.5 : 0.5); }
}  // namespace

double real_scale(int ndec) {
  if (ndec <= 0) return 1.0;
  if (ndec > kMaxRealDecimals) ndec = kMaxRealDecimals;
  return ten_to[ndec];
}

double uFLval(const VAR* cell) {
  // One rounding of the signed value; -2^63 converts as itself rather than
  // as the magnitude of its (unrepresentable) negation.
  return static_cast<double>(var_get(*cell));
}

// Truncates toward zero by splitting the magnitude into two 32-bit halves and negating at the end:
// -4294967298.5 gives high 1, low 2, then -4294967298. Magnitudes from 2^63 up are refused for
// either sign, so -2^63 is too.
void uFP_ConvertFloat(double x, VAR* cell, int /*digits*/) {
  if (std::isnan(x)) uRTERR(kErrOverflow);
  const bool negative = x < 0;
  double m = std::fabs(x);
  uint32_t high = 0;
  if (m >= k2p32) {
    const double h = m * k2m32;
    if (h >= k2p31) uRTERR(kErrOverflow);  // 2^63 or more, and infinities
    high = static_cast<uint32_t>(h);
    m -= static_cast<double>(high) * k2p32;
  }
  uint32_t low;
  if (m < k2p31)
    low = static_cast<uint32_t>(m);
  else
    low = static_cast<uint32_t>(m - k2p31) + 0x80000000u;
  cell->lo = low;
  cell->hi = static_cast<int32_t>(high);
  if (negative) u64neg(cell, uRCMASK);
}

// Drops the fraction, 2.7 becoming 2, where real_fix rounds it to 3.
void uFIXit(double x, VAR* cell) { uFP_ConvertFloat(x, cell, -1); }

// A cell of 12345 with 2 decimals loads as 123.45.
double real_load(const VAR* cell, int ndec) {
  const double x = uFLval(cell);
  return ndec > 0 ? x / real_scale(ndec) : x;
}

// Scales first and rounds after, so the rounding falls on the last decimal kept: -1.236 with 2
// decimals becomes -123.6, then -124.1, and is cut to -124.
VAR real_store(double x, int ndec) {
  if (ndec > 0) x *= real_scale(ndec);
  VAR cell{0, 0};
  uFP_ConvertFloat(half_away(x), &cell, -1);
  return cell;
}

VAR real_fix(double x) {
  VAR cell{0, 0};
  uFP_ConvertFloat(half_away(x), &cell, -1);
  return cell;
}

// The bytes are an unsigned big-endian integer, at most 8 of them, and d counts its decimals: 0x01
// 0x3A with d = 2 is 314, so 3.14.
double real_literal(int d, const unsigned char* bytes, int n) {
  uint64_t u = 0;
  for (int i = 0; i < n; ++i) u = (u << 8) | bytes[i];
  const double x = static_cast<double>(u);
  return d > 0 ? x / real_scale(d) : x;
}

double real_power(double a, double b) {
  // The exponent is truncated to a 32-bit integer; out-of-range values
  // saturate instead of being undefined.
  int64_t n;
  // NaN and out-of-range exponents are sorted out before the cast, which is undefined for them.
  if (std::isnan(b) || b <= -k2p31)
    n = 0;
  else if (b >= k2p31)
    n = 0x7FFFFFFF;
  else
    n = static_cast<int64_t>(b);
  if (n <= 0) return 1.0;
  // Repeated products, as the language defines the power. A product that has
  // reached 0 or an infinity stays there; only a base near
  // +-1 (0.999 to 1.001) can run a chain past 2^20 steps; that is one pow().
  if (n > (int64_t{1} << 20) && std::fabs(a) != 1.0 && std::fabs(a) > 0.999 && std::fabs(a) < 1.001)
    return std::pow(a, static_cast<double>(n));
  // Powers of +-1 never reach 0 or an infinity, so the loop would run all n steps; the parity of n
  // gives the answer at once.
  if (std::fabs(a) == 1.0) return (a < 0 && (n % 2)) ? -1.0 : 1.0;
  double r = 1.0;
  for (int64_t i = 0; i < n; ++i) {
    r *= a;
    if (r == 0.0 || std::isinf(r) || std::isnan(r)) break;
  }
  return r;
}

// The codes are those of fltpnt_at, which passes its own through. Division by zero raises an error
// here, but fmod by zero gives a NaN, which is refused only when it is converted to a cell.
double real_binary(int subop, double a, double b) {
  switch (subop) {
    case 5: return a + b;
    case 6: return a - b;
    case 7: return a * b;
    case 8:
      if (b == 0.0) uRTERR(kErrOverflow);
      return a / b;
    case 9: return real_power(a, b);
    case 48: return a >= b ? b : a;
    case 49: return a < b ? b : a;
    case 50: return std::fmod(a, b);
    default: return a;
  }
}

int real_compare(int subop, double a, double b) {
  switch (subop) {
    case 10: return a == b;
    case 11: return a != b;
    case 12: return a < b;
    case 13: return a > b;
    case 14: return a <= b;
    case 15: return a >= b;
    default: return 0;
  }
}

double real_int(double a) { return std::trunc(a); }

double real_from_val() {
  const double x = uFLval(&fp_save);
  return fp_ndec > 0 ? x / real_scale(fp_ndec) : x;
}

// Fixed notation without an exponent; k = 0 asks for up to 15 decimals.
std::string pexp_text(double a, int k) {
  if (k < 0) k = 0;
  if (k > kMaxRealDecimals) k = kMaxRealDecimals;
  const int decimals = k == 0 ? 15 : k;
  // The first call only measures, since a large double can need over 300 digits.
  const int need = std::snprintf(nullptr, 0, "%24.*f", decimals, a);
  std::vector<char> buf(static_cast<std::size_t>(need) + 1);
  std::snprintf(buf.data(), buf.size(), "%24.*f", decimals, a);
  std::string text(buf.data());
  text.erase(0, text.find_first_not_of(' '));
  // Zeros are stripped only when there is a point: 2.50 becomes 2.5 and 100.00 becomes 100,
  // keeping the zeros of the whole part.
  const std::size_t point = text.find('.');
  if (point != std::string::npos) {
    std::size_t end = text.find_last_not_of('0');
    if (end == point) --end;  // nothing after the point: drop it too
    text.erase(end + 1);
  }
  // A value that rounds to zero prints as 0, never as -0.
  if (text == "-0") text = "0";
  return text;
}

// ---- The float unit's sub-operations -------------------------------------

namespace {
FloatRegisters g_float;

double a_real() { return real_of(uA); }
void set_a(double x) { uA = cell_of_real(x); }
// The high word is set to 0, so v must not be negative; callers pass 0 or 1.
void set_a_int(int v) { uA = VAR{static_cast<uint32_t>(v), 0}; }
// Without a B cell, B reads as 0 and writes to it are dropped.
double b_real() { return g_float.b ? real_of(*g_float.b) : 0.0; }
void set_b(const VAR& v) {
  if (g_float.b) *g_float.b = v;
}

// Decimal count of a numeric variable: 0 for an integer one.
int decimals_of(int var) { return uNSTreal(var) ? uNSTndec(var) : 0; }

// uFPgetX: the variable's value as a double; A is left alone.
double variable_x(int var) { return real_load(&uVAR[var], decimals_of(var)); }
}  // namespace

FloatRegisters& float_registers() { return g_float; }

// Copies bits and converts nothing; uFLval is the one that converts an integer cell.
double real_of(const VAR& cell) {
  double x;
  std::memcpy(&x, &cell, sizeof x);
  return x;
}

VAR cell_of_real(double x) {
  VAR v;
  std::memcpy(&v, &x, sizeof v);
  return v;
}

// Returns the number of bytes taken, the code itself included. An unknown code takes one byte and
// changes nothing.
int fltpnt_at(const unsigned char* code) {
  const int sub = code[0];
  int used = 1;
  // The variable operand: one byte for the odd code of a pair, two
  // (big-endian) for the even one.
  auto variable = [&]() {
    int v;
    if (sub % 2) {
      v = code[used];
      used += 1;
    } else {
      v = (code[used] << 8) | code[used + 1];
      used += 2;
    }
    return v;
  };
  auto byte = [&]() { return static_cast<int>(code[used++]); };

  switch (sub) {
    case 1: case 2: {
      const int v = variable();
      set_a(variable_x(v));
      break;
    }
    case 3: case 4: {
      const int v = variable();
      // A becomes the scaled cell before uVput runs and no longer holds the double.
      uA = real_store(a_real(), decimals_of(v));
      uVput(v);
      break;
    }
    case 5: case 6: case 7: case 8: case 9:
      set_a(real_binary(sub, a_real(), b_real()));
      break;
    case 10: case 11: case 12: case 13: case 14: case 15:
      set_a_int(real_compare(sub, a_real(), b_real()));
      break;
    case 16: set_a(-a_real()); break;
    case 17: set_a_int(a_real() == 0.0); break;
    case 18: set_a_int(a_real() != 0.0 && b_real() != 0.0); break;
    // A comparison's integer 1, read as a double, is tiny but not zero, so it counts as true here
    // without conversion.
    case 19: set_a_int(a_real() != 0.0 || b_real() != 0.0); break;
    case 20: uA = real_fix(a_real()); break;
    case 21: {
      const int d = byte();
      const int n = byte();
      set_a(real_literal(d, code + used, n));
      // Bytes 21, 2, 2, 0x01, 0x3A load 3.14 and return 5.
      used += n;
      break;
    }
    case 22: set_b(uA); break;
    case 23:
      // The old B must be pushed before A overwrites it.
      if (g_float.push_b && g_float.b) g_float.push_b(*g_float.b);
      set_b(uA);
      break;
    case 24:
      if (g_float.pop_b) set_b(g_float.pop_b());
      break;
    case 25: set_a(uFLval(&uA)); break;
    case 26:
      if (g_float.b) set_b(cell_of_real(uFLval(g_float.b)));
      break;
    case 27: case 28: {
      // Read in its own statement, because C++ leaves the order of argument evaluation open and
      // both reads advance used.
      const int v = variable();
      uNSTisreal(v, byte());
      break;
    }
    case 29: case 30: case 31: case 32: case 33: case 34: {
      const int v = variable();
      static const int kOps[] = {5, 6, 7};
      // Each pair of codes shares an operation: 31 and 32 both give index 1, subtraction.
      set_a(real_binary(kOps[(sub - 29) / 2], a_real(), variable_x(v)));
      break;
    }
    case 35: case 36: {
      const double x = variable_x(variable());
      if (x == 0.0) uRTERR(kErrOverflow);
      set_a(a_real() / x);
      break;
    }
    case 37: case 38: case 39: case 40: {
      const double x = variable_x(variable());
      set_a_int(sub <= 38 ? a_real() == x : a_real() != x);
      break;
    }
    case 41: case 42: case 43: case 44: case 45: case 46: {
      const double k = byte();
      if (sub == 44 && k == 0.0) uRTERR(kErrOverflow);
      const double a = a_real();
      switch (sub) {
        case 41: set_a(a + k); break;
        case 42: set_a(a - k); break;
        case 43: set_a(a * k); break;
        case 44: set_a(a / k); break;
        case 45: set_a_int(a == k); break;
        default: set_a_int(a != k); break;
      }
      break;
    }
    case 47: set_a(std::fabs(a_real())); break;
    case 48: case 49: case 50:
      set_a(real_binary(sub, a_real(), b_real()));
      break;
    case 51: set_a(std::sqrt(a_real())); break;
    case 52: set_a(real_int(a_real())); break;
    case 53: {
      // The byte is consumed even when no print routine is set, which keeps the returned count
      // right.
      const int k = byte();
      if (g_float.print_real) g_float.print_real(a_real(), k);
      break;
    }
    case 54: set_a(real_from_val()); break;
    default: break;
  }
  return used;
}
