// The quick forms of the commonest string operands, inline for the engine's
// dispatch loop: a variable without element selection, with data, while no
// assignment has overwritten a source. They do what str_in0 and str_in2 do
// and answer true; false leaves everything to those (their errors included).
#pragma once

#include <cstdint>

#include "interp/interp_state.h"
#include "store/string_store.h"

inline bool str_in0_quick(int s) {
  if (nselem != 0 || static_cast<uint32_t>(s) >= static_cast<uint32_t>(MAX_SVAR) || sass_kept != 0) return false;
  const uint32_t loc = uSSTloc(s);
  if (loc == 0) return false;
  strA = StrReg{loc, uSSTclen(s), 0, static_cast<uint32_t>(s), 1, StrArea::Strings, nullptr};
  return true;
}

// a is A (the start, 0 for behind the end), which becomes the start taken.
inline bool str_in2_quick(int s, int64_t& a) {
  if (nselem != 0 || static_cast<uint32_t>(s) >= static_cast<uint32_t>(MAX_SVAR) || sass_kept != 0) return false;
  const uint32_t loc = uSSTloc(s);
  const uint32_t clen = uSSTclen(s), mlen = uSSTmlen(s);
  if (loc == 0 || B.hi != 0 || static_cast<int32_t>(B.lo) < 0 || B.lo > mlen) return false;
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
