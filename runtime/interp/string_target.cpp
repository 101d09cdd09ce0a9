// Receiving string registers.
#include "interp/string_target.h"

#include <cstring>

#include "base/errors.h"
#include "store/string_store.h"
#include "store/workspace.h"

uint32_t store_into(const StrReg& target, const uint8_t* bytes, uint32_t n) {
  if (target.area != StrArea::Strings) uRTERR(kErrBadOperand);
  if (n > target.length) n = target.length;
  // memmove allows the bytes to come from the same string area and overlap the target.
  if (n) std::memmove(uSTR + target.data, bytes, n);
  uint32_t start = target.start;
  if (target.kind == 1) {
    uSSTpclen(target.variable, n + start - 1);
  } else if (target.kind == 2) {
    // A substring sets the length only when it reaches past it.
    uint32_t e = start + n - 1;
    // The length stays only when the room was filled and e lies within it. With start 3, a shorter
    // store of 2 bytes sets it to 4.
    if (!(n >= target.length && e <= uSSTclen(target.variable))) uSSTpclen(target.variable, e);
  } else {
    uSSTpclen(target.variable, n);
  }
  return n;
}
