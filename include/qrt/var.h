// The number cell shared by every subsystem: a signed 64-bit integer kept as
// a low and a high 32-bit word. In files, byte code and records it is 8 bytes
// big-endian (high word first).
#pragma once
#include <cstdint>

struct VAR {
  uint32_t lo;
  int32_t hi;
};
static_assert(sizeof(VAR) == 8);

inline int64_t var_get(const VAR& v) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(v.hi)) << 32) | v.lo);
}
inline VAR var_make(int64_t x) {
  uint64_t u = static_cast<uint64_t>(x);
  return VAR{static_cast<uint32_t>(u), static_cast<int32_t>(static_cast<uint32_t>(u >> 32))};
}
