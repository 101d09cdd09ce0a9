// Engine registers, string operands and string assignment.
#include "interp/registers.h"

#include "base/arith64.h"
#include "base/errors.h"
#include "qrt/config_access.h"
#include "store/string_store.h"
#include "store/workspace.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// An assignment reads its sources as they were before it began, also where
// they are the target's own bytes: the bytes of the target's old value that
// it overwrites are kept first (sass_kept of them, from offset kept_at of
// the string table; the old value ends at offset old_end). Sources and
// operands that meet kept bytes are read from copies rebuilt with them.
std::vector<uint8_t> kept_old;
uint32_t kept_at = 0, old_end = 0;
std::vector<uint8_t> rebuilt_source;
std::deque<std::vector<uint8_t>> rebuilt_operands;  // until the next assignment
bool operands_rebuilt = false;

// Keeps the old bytes that a write of n bytes at offset d overwrites.
// The first sass_kept bytes of kept_old hold them; the buffer only grows.
void keep_overwritten(uint32_t d, uint32_t n) {
  if (sass_kept == 0) kept_at = d;
  const uint32_t from = kept_at + sass_kept, to = std::min(d + n, old_end);
  if (to <= from) return;
  if (kept_old.size() < to - kept_at) kept_old.resize(to - kept_at);
  std::memcpy(kept_old.data() + sass_kept, uSTR + from, to - from);
  sass_kept = to - kept_at;
}

// The n bytes at p as they were before the assignment: p itself, or a copy
// in out where they meet kept bytes.
const uint8_t* as_before(const uint8_t* p, uint32_t n, std::vector<uint8_t>& out) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto k0 = reinterpret_cast<std::uintptr_t>(uSTR + kept_at), k1 = k0 + sass_kept;
  if (sass_kept == 0 || at + n <= k0 || at >= k1) return p;
  out.assign(p, p + n);
  const std::uintptr_t lo = std::max(at, k0), hi = std::min(at + n, k1);
  std::memcpy(out.data() + (lo - at), kept_old.data() + (lo - k0), hi - lo);
  return out.data();
}

// An operand read while an assignment has overwritten part of its target.
void operand_as_before(StrReg& r) {
  const uint8_t* p = uSTR + r.data;
  std::vector<uint8_t>& copy = rebuilt_operands.emplace_back();
  const uint8_t* q = as_before(p, r.length, copy);
  if (q == p) {
    rebuilt_operands.pop_back();
    return;
  }
  r.area = StrArea::Fixed;
  r.fixed = q;
  r.data = 0;
  operands_rebuilt = true;
}

bool negative(const VAR& v) { return v.hi < 0; }
int32_t low(const VAR& v) { return static_cast<int32_t>(v.lo); }

void check_variable(int s) {
  if (s < 0 || s >= MAX_SVAR) uRTERR(kErrBadOperand);
}

uint32_t data_offset(int s) {
  uint8_t* p = uSpos(s);  // error 38 without data
  return static_cast<uint32_t>(p - uSTR);
}

void set_strings(StrReg& r, int s, uint32_t offset, uint32_t length, uint32_t kind, uint32_t start) {
  r.area = StrArea::Strings;
  r.fixed = nullptr;
  r.data = offset;
  r.length = length;
  r.kind = kind;
  r.variable = static_cast<uint32_t>(s);
  r.start = start;
}

// Whether a position register lies outside 0 to bound; the whole value
// counts, so 2^32 + 1 is no position 1.
bool beyond(const VAR& v, uint32_t bound) { return v.hi != 0 || low(v) < 0 || v.lo > bound; }

// A position from A: 0 means after the current end; negative or beyond the
// end plus one is error 31.
uint32_t start_from_a(uint32_t clen) {
  if (beyond(uA, clen + 1)) uRTERR(kErrSubscript);
  return uA.lo == 0 ? clen + 1 : uA.lo;
}
}  // namespace

const uint8_t* str_data(const StrReg& r) {
  switch (r.area) {
    case StrArea::Strings: return uSTR + r.data;
    case StrArea::Code: return uCSEG + r.data;
    case StrArea::Fixed: break;
  }
  return r.fixed;
}

void str_point_code(StrReg& r, const uint8_t* p, uint32_t n) {
  if (uCSEG && p >= uCSEG && p < uCSEG + MAX_CODE) {
    r.area = StrArea::Code;
    r.data = static_cast<uint32_t>(p - uCSEG);
    r.fixed = nullptr;
  } else {
    r.area = StrArea::Fixed;
    r.fixed = p;
    r.data = 0;
  }
  r.length = n;
}

void uSLIT(const uint8_t* text, uint32_t n) {
  strA.area = StrArea::Fixed;
  strA.fixed = text;
  strA.data = 0;
  strA.length = n;
}

void bad_operand() { uRTERR(kErrBadOperand); }

int32_t uNarg1() { return low(uA); }
int32_t uNarg2() { return low(ARG[2]); }
int32_t uNarg3() { return low(ARG[3]); }
int32_t uNarg4() { return low(ARG[4]); }
int32_t uNarg5() { return low(ARG[5]); }
int32_t uBval() { return low(B); }
void uNres1(int32_t x) { uA = var_make(x); }
int uSIGN() { return u64sgn(&uA); }

void push_b() {
  if (bsp >= kBStackDepth) uRTERR(kErrMemoryFault);
  Bstack[bsp++] = B;
  B = uA;
}
void pop_b() {
  if (bsp == 0) uRTERR(kErrBadOperand);
  B = Bstack[--bsp];
}
void push_str_b() {
  if (nstr >= kStrStackDepth) uRTERR(kErrMemoryFault);
  str_stk[nstr++] = strB;
  strB = strA;
}
void pop_str_b() {
  if (nstr == 0) uRTERR(kErrBadOperand);
  strB = str_stk[--nstr];
}
void push_select(uint32_t selector) {
  if (nselem >= kSelectDepth) uRTERR(kErrMemoryFault);
  selno[nselem++] = selector;
}

int select_string(int s) {
  check_variable(s);
  if (nselem == 0) return s;
  int32_t i = static_cast<int32_t>(selno[--nselem]);
  if (i < 0 || i > uSSTnele(s)) uRTERR(kErrSubscript);
  if (i == 0) return s;
  int e = uSSTbase(s) + i - 1;
  check_variable(e);
  return e;
}

namespace {
// The variable a string opcode names once its element selection is taken;
// without a selection (the common case) inline.
inline int selected(int s) {
  if (nselem == 0 && s >= 0 && s < MAX_SVAR) [[likely]]
    return s;
  return select_string(s);
}
}  // namespace

void str_in0(int s) {
  s = selected(s);
  uint32_t off = data_offset(s);
  set_strings(strA, s, off, uSSTclen(s), 0, 1);
  if (sass_kept != 0) [[unlikely]]
    operand_as_before(strA);
}

void str_in1(int s) {
  s = selected(s);
  uint32_t off = data_offset(s);
  uint32_t clen = uSSTclen(s);
  uAisave = low(uA);
  uint32_t a = start_from_a(clen);
  set_strings(strA, s, off + a - 1, clen - a + 1, 1, a);
  if (sass_kept != 0) [[unlikely]]
    operand_as_before(strA);
}

void str_in2(int s) {
  s = selected(s);
  uint32_t off = data_offset(s);
  uint32_t clen = uSSTclen(s), mlen = uSSTmlen(s);
  uAisave = low(uA);
  uBisave = low(B);
  if (beyond(B, mlen)) uRTERR(kErrSubscript);
  uint32_t a = start_from_a(clen);
  uA.lo = a;
  uA.hi = 0;
  uint32_t b = B.lo;
  if (b == 0 || b > clen) b = clen;
  set_strings(strA, s, off + a - 1, a > b ? 0 : b - a + 1, 2, a);
  if (sass_kept != 0) [[unlikely]]
    operand_as_before(strA);
}

void str_out0(int s) {
  s = selected(s);
  set_strings(strA, s, data_offset(s), uSSTmlen(s), 0, 1);
}

void str_out1(int s) {
  s = selected(s);
  uint32_t off = data_offset(s);
  uint32_t a = start_from_a(uSSTclen(s));
  uint32_t mlen = uSSTmlen(s);
  set_strings(strA, s, off + a - 1, a > mlen ? 0 : mlen - a + 1, 1, a);
}

void str_out2(int s) {
  s = selected(s);
  uint32_t off = data_offset(s);
  uint32_t mlen = uSSTmlen(s);
  if (beyond(B, mlen)) uRTERR(kErrSubscript);
  uint32_t a = start_from_a(uSSTclen(s));
  uint32_t b = B.lo == 0 ? mlen : B.lo;
  set_strings(strA, s, off + a - 1, a > b ? 0 : b - a + 1, 2, a);
}

void str_let(int s, int form) {
  s = selected(s);
  uint32_t off = data_offset(s);
  uint32_t mlen = uSSTmlen(s), clen = uSSTclen(s);
  str_target = s;
  str_target_form = static_cast<uint32_t>(form);
  sass_kept = 0;
  old_end = off + clen;
  if (operands_rebuilt) {
    rebuilt_operands.clear();
    operands_rebuilt = false;
  }
  if (form == 0) {
    str_target_at = off;
    str_target_room = mlen;
    return;
  }
  if (form == 2 && beyond(B, mlen))
    uRTERR(kErrSubscript);
  uint32_t a = start_from_a(clen);
  str_target_at = off + a - 1;
  if (form == 1) {
    str_target_room = a > mlen ? 0 : mlen - a + 1;
  } else {
    uint32_t b = B.lo == 0 ? mlen : B.lo;
    str_target_room = a > b ? 0 : b - a + 1;
  }
}

uint32_t str_room() { return str_target_room; }

void str_cat_bytes(const uint8_t* p, uint32_t n) {
  if (n > str_target_room) n = str_target_room;
  if (n == 0) return;
  if (sass_kept != 0) [[unlikely]]
    p = as_before(p, n, rebuilt_source);
  uint8_t* d = uSTR + str_target_at;
  if (p != d) {
    if (str_target_at < old_end) keep_overwritten(str_target_at, n);
    std::memmove(d, p, n);
  } else if (sass_kept != 0) {
    // The target's own bytes in their own place (A$ = A$, ...) are neither
    // copied nor, before anything has been overwritten, kept.
    keep_overwritten(str_target_at, n);
  }
  str_target_at += n;
  str_target_room -= n;
}

void str_cat(int s, int form) {
  s = selected(s);
  uint32_t off = data_offset(s);
  uint32_t clen = uSSTclen(s);
  if (form == 0) {
    str_cat_bytes(uSTR + off, clen);
    return;
  }
  if (form == 1) {
    uint32_t a = start_from_a(clen);
    str_cat_bytes(uSTR + off + a - 1, a > clen ? 0 : clen - a + 1);
    return;
  }
  uint32_t mlen = uSSTmlen(s);
  uint32_t m = mlen == 0 ? 1 : mlen;
  if (beyond(B, m)) uRTERR(kErrSubscript);
  uint32_t a = start_from_a(clen);
  uint32_t b = B.lo;
  if (b == 0 || b > clen) b = clen;
  str_cat_bytes(uSTR + off + a - 1, a > b ? 0 : b - a + 1);
}

void str_fix() {
  if (str_target < 0) return;
  uint32_t base = data_offset(str_target);
  uint32_t n = str_target_at - base;
  sass_kept = 0;
  if (str_target_form == 2 && str_target_room == 0 && n <= uSSTclen(str_target)) return;
  uSSTpclen(str_target, n);
  if (str_target_room >= 1) uSTR[str_target_at] = 0;
}

void str_dim(int s) {
  // DIM S$(#n, length): the selected value is the element count, not an
  // element of the variable.
  check_variable(s);
  int32_t count = nselem > 0 ? static_cast<int32_t>(selno[--nselem]) : 0;
  if (negative(uA) || low(uA) < 0) uRTERR(kErrSubscript);
  uSdim(s, low(uA), count);
}

int str_compare() {
  const uint8_t* a = str_data(strA);
  const uint8_t* b = str_data(strB);
  uint32_t n = strA.length < strB.length ? strA.length : strB.length;
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  if (strA.length == strB.length) return 0;
  return strA.length < strB.length ? -1 : 1;
}

void str_asc() {
  uint32_t n = strA.length;
  const uint8_t* p = str_data(strA);
  if (n == 0) {
    uA = VAR{0, 0};
    return;
  }
  uint32_t prec = uAscPrecision > 0 && uAscPrecision <= 8 ? static_cast<uint32_t>(uAscPrecision) : 8;
  // The M47 variant takes a text longer than the precision as BBASCX does.
  const bool wide = asc_wide || (is_M47UX != 0 && n > prec);
  if (wide) prec = 8;  // the last 8 bytes, signed
  if (n > prec) {
    p += n - prec;
    n = prec;
  }
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  if ((wide || n == prec) && n < 8 && (p[0] & 0x80)) v |= ~uint64_t{0} << (8 * n);
  uA = var_make(static_cast<int64_t>(v));
}
