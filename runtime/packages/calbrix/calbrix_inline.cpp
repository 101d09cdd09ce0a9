// The Calbrix in-line functions (FCB$, IASC, ICHR$, T_ERM$, XOR), which take
// their operands from the engine's registers and leave their result in the
// accumulator or append it to the string being assembled, and QEDIT, the
// picture edit of a number.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/base_state.h"
#include "base/errors.h"
#include "base/messages.h"
#include "interp/interp_state.h"
#include "interp/registers.h"
#include "interp/string_functions.h"
#include "packages/calbrix/calbrix_fcb.h"
#include "packages/calbrix/calbrix_mode.h"
#include "qrt/usr_interface.h"
#include "store/opcodes.h"

namespace {

constexpr int kMessageCut = 80;

int64_t signed_be(const uint8_t* p, int n) {
  uint64_t v = (n > 0 && (p[0] & 0x80)) ? ~uint64_t{0} : 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

// FCB$(chan).
std::string fcb_text() {
  unsigned char fcb[kFcbLen];
  uCXgetfcb(static_cast<int>(var_get(uA)), fcb);
  return std::string(reinterpret_cast<const char*>(fcb), kFcbLen);
}

// IASC(s$): the last precision bytes, signed.
void iasc() {
  const uint8_t* p = str_data(strA);
  int n = static_cast<int>(strA.length);
  if (n > uPRECISION) {
    p += n - uPRECISION;
    n = uPRECISION;
  }
  uA = var_make(signed_be(p, n));
}

// ICHR$(n [, w]): the last w bytes of the value's 8-byte image.
std::string ichr_text(int width) {
  const int w = std::clamp(width, 1, static_cast<int>(uPRECISION));
  const int64_t value = var_get(uA);
  uint8_t image[8];
  for (int i = 0; i < 8; ++i) image[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * (7 - i)));
  if (rIRWriteOverflowCheck && w < 8) {
    const uint8_t sign = value < 0 ? 0xFF : 0x00;
    for (int i = 0; i < 8 - w; ++i)
      if (image[i] != sign) uRTERR(kErrOverflow);
    if (((image[8 - w] & 0x80) != 0) != (value < 0)) uRTERR(kErrOverflow);
  }
  return std::string(reinterpret_cast<const char*>(image + 8 - w), static_cast<size_t>(w));
}

// T_ERM$(n [, x]): the message text up to its line end.
std::string term_text(int mode) {
  char text[kErrTextMax + 1] = {};
  uBER(static_cast<int>(var_get(uA)), text, sizeof text);
  int32_t n = std::min(static_cast<int32_t>(std::strlen(text)), int32_t{kMessageCut});
  trun_do(mode, text, &n, nullptr);
  return std::string(text, static_cast<size_t>(n));
}

// The functions that give a text append it to the string being assembled.
void append(const std::string& text) {
  if (!text.empty()) str_cat_bytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

void xor_function() { uA = var_make(var_get(uA) ^ var_get(B)); }

// QEDIT mask$, value$: the number of value$'s first 8 bytes through the
// picture mask$, in place.
void qedit() {
  uUSRachk("ess");
  const int vlen = std::min(USRalen(2), 8);
  int64_t v = signed_be(reinterpret_cast<const uint8_t*>(USRaddr(2)), vlen);
  char* m = USRaddr(1);
  const int len = USRalen(1);
  if (len <= 0) return;
  int begin = 0, end = len;  // the digit scan's range
  int sign_at = -1;
  if (m[len - 1] == '-') sign_at = len - 1, end = len - 1;
  else if (m[0] == '-') sign_at = 0, begin = 1;
  if (sign_at >= 0) {
    if (v < 0) v = -v;
    else m[sign_at] = ' ';
  }
  const bool zero = v == 0;
  const std::string digits = std::to_string(v);
  int next = static_cast<int>(digits.size()) - 1;  // the next character to place, from the right
  for (int i = end - 1; i >= begin; --i) {
    if (m[i] == ',' && next >= 0 && digits[static_cast<size_t>(next)] == '-') m[i] = '#';
    if (m[i] != '#') continue;
    if (zero) {
      m[i] = '0';
      next = -1;
      break;
    }
    if (next < 0) break;
    m[i] = digits[static_cast<size_t>(next--)];
  }
  if (next >= 0) {
    m[0] = '*';
    return;
  }
  char fill = ' ';
  for (int i = 0; i < len && !(m[i] >= '1' && m[i] <= '9'); ++i) {
    if (m[i] == '.' || m[i] == '-') fill = '0';
    else if (m[i] == '#') m[i] = fill;
    else if (m[i] == ',' && fill == ' ') m[i] = ' ';
  }
}

}  // namespace

void calbrix_inline_routines(CalbrixRoutine* t) {
  t[25] = qedit;
  t[79] = [] { append(fcb_text()); };
  t[80] = iasc;
  t[81] = [] { append(ichr_text(1)); };
  t[82] = [] { append(ichr_text(static_cast<int>(var_get(B)))); };
  t[83] = [] { append(term_text(0)); };
  t[84] = [] { append(term_text(1)); };
  t[85] = xor_function;
}

std::string calbrix_inline_text(int selector) {
  switch (selector) {
    case kSfnIchr: return ichr_text(1);
    case kSfnIchr2: return ichr_text(static_cast<int>(var_get(B)));
    case kSfnTerm: return term_text(0);
    case kSfnTerm2: return term_text(1);
    case kSfnFcb: return fcb_text();
    default: return {};
  }
}
