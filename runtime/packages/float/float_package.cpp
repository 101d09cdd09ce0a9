// The call package "FLOAT" over the host's double arithmetic and libm.
#include "packages/float/float_package.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error_numbers.h"
#include "interp/call_dispatch.h"
#include "interp/package_table.h"
#include "qrt/usr_interface.h"

namespace {

// The values are the routine numbers FP_PKG switches on and the indexes of FP_functions, so both
// lists must keep the same order; kRoutines is their count.
enum Routine {
  kFLOAD, kFADD, kFSUB, kFMUL, kFDIV, kFPOW, kFABS, kFEXP,
  kFLOG, kFLOG10, kFSQRT, kFSCALE, kFINC, kFDEC, kFSTORE, kFEDIT, kRoutines
};
const char* const FP_functions[kRoutines] = {"FLOAD", "FADD",   "FSUB",  "FMUL",   "FDIV", "FPOW",
                                             "FABS",  "FEXP",   "FLOG",  "FLOG10", "FSQRT", "FSCALE",
                                             "FINC",  "FDEC",   "FSTORE", "FEDIT"};

constexpr int kFloatBytes = 8;
constexpr int kFormatMax = 159;  // characters of FEDIT's format taken
constexpr int kEditMax = 256;    // FEDIT's text, its NUL included

// Callers rely on this not returning: float_in would otherwise go on to copy 8 bytes out of a
// shorter string.
[[noreturn]] void fail(int message) {
  call_trace(message);
  USRerror();
}

double float_in(int n) {
  if (USRalen(n) < kFloatBytes) fail(kErrStringSizeWrong);
  double value;
  // Copied bytewise, since a string's address need not be aligned for a double.
  std::memcpy(&value, USRaddr(n), kFloatBytes);
  return value;
}

void float_out(int n, double value) {
  if (USRsout(n) < kFloatBytes) fail(kErrStringSizeWrong);
  std::memcpy(USRaddr(n), &value, kFloatBytes);
  USRsfix(n, kFloatBytes);
}

// Routines of one operand (a$, r$) and of two (a$, b$, r$).
double unary(int routine, double a) {
  // Arguments outside a function's domain are not refused: the square root of -1 gives NaN and the
  // logarithm of 0 minus infinity, stored like other values.
  switch (routine) {
    case kFABS: return std::fabs(a);
    case kFEXP: return std::exp(a);
    case kFLOG: return std::log(a);
    case kFLOG10: return std::log10(a);
    case kFSQRT: return std::sqrt(a);
    case kFINC: return a + 1;
    default: return a - 1;  // FDEC
  }
}

double binary(int routine, double a, double b) {
  switch (routine) {
    case kFADD: return a + b;
    case kFSUB: return a - b;
    case kFMUL: return a * b;
    case kFDIV: return a / b;
    default: return std::pow(a, b);  // FPOW
  }
}

void fedit() {
  const double a = float_in(1);
  char format[kFormatMax + 1];
  USRstr(2, format, sizeof format);
  // Must come before snprintf: a second conversion or a "%s" would make it fetch an argument that
  // was not passed.
  if (!fp_format_allowed(format)) fail(kErrStringSizeWrong);
  char text[kEditMax];
  // The format has passed the check above: one double conversion at most.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int length = std::snprintf(text, sizeof text, format, a);
#pragma GCC diagnostic pop
  if (length < 0) length = 0;
  // snprintf returns the length the whole text would need. "%300f" of 1 returns 300, cut here to
  // the 255 characters held, then below to the room in the result string.
  if (length > kEditMax - 1) length = kEditMax - 1;
  const int room = USRsout(3);
  if (length > room) length = room;
  std::memcpy(USRaddr(3), text, static_cast<std::size_t>(length));
  USRsfix(3, length);
}

}  // namespace

int32_t fp_store_value(double a) {
  // Exclusive bounds one step outside the 32-bit range, because the cast truncates: 2147483647.9
  // still gives 2147483647, while 2147483648.0 is refused.
  constexpr double kBelow = -2147483649.0, kAbove = 2147483648.0;
  // Written as a negation so that NaN, which fails both comparisons, ends here too; casting such
  // values would be undefined.
  if (!(a > kBelow && a < kAbove)) return INT32_MIN;
  return static_cast<int32_t>(a);
}

bool fp_format_allowed(const char* format) {
  int conversions = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    // "%-8.2f" passes flag, width, precision and letter in turn. "%*f" and "%lf" stop at the "*"
    // and the "l" and are refused.
    ++p;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    // The end of the text is tested first because strchr also finds the terminating NUL; "%5"
    // would otherwise pass and the loop would step beyond the string.
    if (*p == '\0' || !std::strchr("eEfFgGaA", *p)) return false;
    if (++conversions > 1) return false;
  }
  return true;
}

void FP_PKG() {
  const int routine = USRfunction();
  switch (routine) {
    case kFLOAD:
      float_out(2, static_cast<double>(USRnget(1)));
      break;
    case kFADD: case kFSUB: case kFMUL: case kFDIV: case kFPOW: {
      // Both operands are copied out before the result is written, so the result may go into one
      // of the operand strings.
      const double a = float_in(1), b = float_in(2);
      float_out(3, binary(routine, a, b));
      break;
    }
    case kFABS: case kFEXP: case kFLOG: case kFLOG10: case kFSQRT: case kFINC: case kFDEC:
      float_out(2, unary(routine, float_in(1)));
      break;
    case kFSCALE: {
      const double a = float_in(1);
      const int32_t n = USRnget(2);
      float_out(3, a * std::pow(10.0, n));
      break;
    }
    case kFSTORE:
      USRnput(2, fp_store_value(float_in(1)));
      break;
    case kFEDIT:
      fedit();
      break;
    default:
      fail(kErrFloatRoutineNumber);
  }
}

int FP_init() {
  if (USRinit("FLOAT", FP_PKG, kRoutines, FP_functions) == 0) {
    uUSRstarts_no_child("FLOAT");
    return 0;
  }
  std::fputs("\nError in initialisation of Floating Point", stderr);
  std::fputs(" package. Inform Tech. Support\n", stderr);
  std::exit(1);
}
