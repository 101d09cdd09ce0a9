// Engine registers, string operands and string assignment.
#include "interp/registers.h"

#include "interp/quick_string_operands.h"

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

// The kept old bytes of the target (see StringAssignment), the rebuilt
// source of the last append, and the rebuilt operands until the next
// assignment. The kept buffer only grows.
std::vector<uint8_t> kept_old;
std::vector<uint8_t> rebuilt_source;
std::deque<std::vector<uint8_t>> rebuilt_operands;

// The n bytes at p as they were before the assignment: p itself, or a copy
// in out where they meet kept bytes.
const uint8_t* as_before(const uint8_t* p, uint32_t n, std::vector<uint8_t>& out) {
  if (!meets_kept(p, n)) return p;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto k0 = reinterpret_cast<std::uintptr_t>(uSTR + str_assignment.kept_at), k1 = k0 + sass_kept;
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
  str_assignment.operands_rebuilt = true;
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

StringAssignment str_assignment;

void grow_kept(uint32_t n) {
  kept_old.resize(n);
  str_assignment.kept = kept_old.data();
  str_assignment.kept_room = static_cast<uint32_t>(kept_old.size());
}

const uint8_t* source_as_before(const uint8_t* p, uint32_t n) { return as_before(p, n, rebuilt_source); }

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
  if (form == 0 && str_let0_quick(s)) return;
  s = selected(s);
  uint32_t off = data_offset(s);
  uint32_t mlen = uSSTmlen(s), clen = uSSTclen(s);
  begin_assignment(s, static_cast<uint32_t>(form), off, clen);
  if (str_assignment.operands_rebuilt) {
    rebuilt_operands.clear();
    str_assignment.operands_rebuilt = false;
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

void str_cat_bytes(const uint8_t* p, uint32_t n) { append_to_target(p, n); }

void str_cat(int s, int form) {
  if (form == 0 && str_cat0_quick(s)) return;
  s = selected(s);
  uint32_t off = data_offset(s);
  uint32_t clen = uSSTclen(s);
  if (form == 0) {
    append_to_target(uSTR + off, clen);
    return;
  }
  if (form == 1) {
    uint32_t a = start_from_a(clen);
    append_to_target(uSTR + off + a - 1, a > clen ? 0 : clen - a + 1);
    return;
  }
  uint32_t mlen = uSSTmlen(s);
  uint32_t m = mlen == 0 ? 1 : mlen;
  if (beyond(B, m)) uRTERR(kErrSubscript);
  uint32_t a = start_from_a(clen);
  uint32_t b = B.lo;
  if (b == 0 || b > clen) b = clen;
  append_to_target(uSTR + off + a - 1, a > b ? 0 : b - a + 1);
}

void str_fix() {
  if (!str_fix_quick()) no_string_data();
}

void str_dim(int s) {
  // DIM S$(#n, length): the selected value is the element count, not an
  // element of the variable.
  check_variable(s);
  int32_t count = nselem > 0 ? static_cast<int32_t>(selno[--nselem]) : 0;
  if (negative(uA) || low(uA) < 0) uRTERR(kErrSubscript);
  uSdim(s, low(uA), count);
}

int str_compare() { return str_compare_quick(); }

void str_asc() { uA = var_make(str_asc_value()); }
