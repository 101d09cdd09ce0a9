// The string registers' hot paths, inline for the engine's dispatch loop and
// shared with the full routines of registers.cpp: the operands, assignments,
// appends, comparisons and ASC of a variable without element selection, with
// data. A quick form that answers true has done all that its routine does;
// false leaves everything to the routine (its errors included), having
// changed nothing. None of them raises an error.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/base_state.h"
#include "interp/interp_state.h"
#include "store/string_store.h"

// The string assignment in progress reads its sources as they were before it
// began, also where they are the target's own bytes: the bytes of the
// target's old value that it overwrites are kept first (sass_kept of them,
// from offset kept_at of the string table, in kept; kept_room bytes fit
// there). The old value ends at offset old_end. Sources that meet kept bytes
// are read from copies rebuilt with them (operands_rebuilt while operand
// copies live, until the next assignment starts).
struct StringAssignment {
  uint8_t* kept = nullptr;
  uint32_t kept_room = 0;
  uint32_t kept_at = 0;
  uint32_t old_end = 0;
  bool operands_rebuilt = false;
};
extern StringAssignment str_assignment;

// Makes room for n kept bytes (kept and kept_room change).
void grow_kept(uint32_t n);
// The n bytes at p, which meet kept bytes, as they were before the assignment.
const uint8_t* source_as_before(const uint8_t* p, uint32_t n);

// Copies n bytes from p to d, which may overlap; short runs without a call
// (every byte is read before any is written).
inline void move_bytes(uint8_t* d, const uint8_t* p, uint32_t n) {
  if (n > 16) {
    std::memmove(d, p, n);
  } else if (n >= 8) {
    uint64_t x, y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, p + n - 8, 8);
    std::memcpy(d, &x, 8);
    std::memcpy(d + n - 8, &y, 8);
  } else if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    std::memcpy(d, &x, 4);
    std::memcpy(d + n - 4, &y, 4);
  } else if (n > 0) {
    const uint8_t x = p[0], y = p[n / 2], z = p[n - 1];
    d[0] = x;
    d[n / 2] = y;
    d[n - 1] = z;
  }
}

// Whether the n bytes at p meet the kept bytes.
inline bool meets_kept(const uint8_t* p, uint32_t n) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto k0 = reinterpret_cast<std::uintptr_t>(uSTR + str_assignment.kept_at), k1 = k0 + sass_kept;
  return sass_kept != 0 && at + n > k0 && at < k1;
}

// Old values up to this many bytes from the first write on are kept whole at
// that write, so that the writes after it keep nothing.
constexpr uint32_t kKeepWhole = 64;

// Keeps the old bytes that a write of n bytes at offset d overwrites. The
// writes of an assignment follow each other, so the kept bytes are one run.
inline void keep_overwritten(uint32_t d, uint32_t n) {
  StringAssignment& k = str_assignment;
  uint32_t to = d + n < k.old_end ? d + n : k.old_end;
  if (sass_kept == 0) {
    k.kept_at = d;
    if (k.old_end - d <= kKeepWhole) to = k.old_end;
  }
  const uint32_t from = k.kept_at + sass_kept;
  if (to <= from) return;
  if (to - k.kept_at > k.kept_room) [[unlikely]]
    grow_kept(to - k.kept_at);
  move_bytes(k.kept + sass_kept, uSTR + from, to - from);
  sass_kept = to - k.kept_at;
}

// Starts the assignment to variable s (data at offset off, current length
// clen) in form 0 whole, 1 tail or 2 substring; the caller sets where the
// value goes and its room.
inline void begin_assignment(int s, uint32_t form, uint32_t off, uint32_t clen) {
  str_target = s;
  str_target_form = form;
  sass_kept = 0;
  str_assignment.old_end = off + clen;
}

// Appends n bytes from p to the assignment in progress, cut at its room. A
// source that meets kept bytes is read as it was, and the old bytes a write
// covers are kept first. The target's own bytes in their own place
// (A$ = A$, ...) are neither copied nor, before anything has been
// overwritten, kept.
__attribute__((always_inline)) inline void append_to_target(const uint8_t* p, uint32_t n) {
  const uint32_t room = str_target_room;
  if (n > room) n = room;
  if (n == 0) return;
  const uint32_t at = str_target_at;
  str_target_at = at + n;
  str_target_room = room - n;
  uint8_t* const d = uSTR + at;
  if (sass_kept != 0) {
    if (meets_kept(p, n)) [[unlikely]]
      p = source_as_before(p, n);
    if (at < str_assignment.old_end) keep_overwritten(at, n);
  } else if (at < str_assignment.old_end && p != d) {
    keep_overwritten(at, n);
  }
  if (p != d) move_bytes(d, p, n);
}

// The data offset of variable s when an opcode may take it quickly: no
// element selection, a descriptor in range, data; 0 otherwise.
inline uint32_t quick_data(int s) {
  if (nselem != 0 || static_cast<uint32_t>(s) >= static_cast<uint32_t>(MAX_SVAR)) return 0;
  return uSSTloc(s);
}

inline bool str_in0_quick(int s) {
  const uint32_t loc = quick_data(s);
  if (loc == 0 || sass_kept != 0) return false;
  strA = StrReg{loc, uSSTclen(s), 0, static_cast<uint32_t>(s), 1, StrArea::Strings, nullptr};
  return true;
}

// a is A (the start, 0 for behind the end), which becomes the start taken.
inline bool str_in2_quick(int s, int64_t& a) {
  const uint32_t loc = quick_data(s);
  if (loc == 0 || sass_kept != 0) return false;
  const uint32_t clen = uSSTclen(s), mlen = uSSTmlen(s);
  if (B.hi != 0 || static_cast<int32_t>(B.lo) < 0 || B.lo > mlen) return false;
  if (a < 0 || a > static_cast<int64_t>(clen) + 1) return false;
  uAisave = static_cast<int32_t>(a);
  uBisave = static_cast<int32_t>(B.lo);
  const uint32_t start = a == 0 ? clen + 1 : static_cast<uint32_t>(a);
  a = start;
  const uint32_t end = B.lo == 0 || B.lo > clen ? clen : B.lo;
  strA = StrReg{loc + start - 1, start > end ? 0 : end - start + 1, 2, static_cast<uint32_t>(s), start, StrArea::Strings,
                nullptr};
  return true;
}

// LET s$ = ...: the whole variable as the target.
inline bool str_let0_quick(int s) {
  const uint32_t loc = quick_data(s);
  if (loc == 0 || str_assignment.operands_rebuilt) return false;
  begin_assignment(s, 0, loc, uSSTclen(s));
  str_target_at = loc;
  str_target_room = uSSTmlen(s);
  return true;
}

// Appends the whole value of s.
inline bool str_cat0_quick(int s) {
  const uint32_t loc = quick_data(s);
  if (loc == 0) return false;
  append_to_target(uSTR + loc, uSSTclen(s));
  return true;
}

// Appends s(a, B); a is A.
__attribute__((always_inline)) inline bool str_cat2_quick(int s, int64_t a) {
  const uint32_t loc = quick_data(s);
  if (loc == 0) return false;
  const uint32_t clen = uSSTclen(s), mlen = uSSTmlen(s);
  if (B.hi != 0 || static_cast<int32_t>(B.lo) < 0 || B.lo > (mlen == 0 ? 1 : mlen)) return false;
  if (a < 0 || a > static_cast<int64_t>(clen) + 1) return false;
  const uint32_t start = a == 0 ? clen + 1 : static_cast<uint32_t>(a);
  const uint32_t end = B.lo == 0 || B.lo > clen ? clen : B.lo;
  append_to_target(uSTR + loc + start - 1, start > end ? 0 : end - start + 1);
  return true;
}

// Ends the assignment in progress: the target's new length, and a 0 after
// the value where there is room.
inline bool str_fix_quick() {
  const int t = str_target;
  if (t < 0) return true;
  const uint32_t loc = uSSTloc(t);
  if (loc == 0) return false;
  const uint32_t n = str_target_at - loc;
  sass_kept = 0;
  if (str_target_form == 2 && str_target_room == 0 && n <= uSSTclen(t)) return true;
  uSSTpclen(t, n);
  if (str_target_room >= 1) uSTR[str_target_at] = 0;
  return true;
}

// -1, 0, 1: strA compared with strB, byte by byte, a shorter value first.
inline int str_compare_quick() {
  const uint8_t* a = str_data(strA);
  const uint8_t* b = str_data(strB);
  const uint32_t n = strA.length < strB.length ? strA.length : strB.length;
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  if (strA.length == strB.length) return 0;
  return strA.length < strB.length ? -1 : 1;
}

// ASC of strA: its last bytes (the precision, at most 8) as a big-endian
// number, signed where it fills the precision.
inline int64_t str_asc_value() {
  uint32_t n = strA.length;
  const uint8_t* p = str_data(strA);
  if (n == 0) return 0;
  // One byte below 0x80 is itself whatever the settings.
  if (n == 1 && p[0] < 0x80) [[likely]]
    return p[0];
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
  return static_cast<int64_t>(v);
}
