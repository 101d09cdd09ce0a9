// String-argument fetchers over the engine's string registers.
#include "interp/string_arguments.h"

#include "interp/registers.h"

#include <algorithm>
#include <cstring>

namespace {
// Gives the register's own characters, not a copy; no NUL is added, so the length marks the end. A
// null length pointer is accepted.
const char* data_of(const StrReg& r, int32_t* length) {
  if (length) *length = static_cast<int32_t>(r.length);
  return reinterpret_cast<const char*>(str_data(r));
}

// A register of 10 characters and a size of 8 give 7 characters and the NUL. A null buffer or size
// 0 writes nothing, which also keeps size - 1 from wrapping.
void copy_of(const StrReg& r, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return;
  const std::size_t n = std::min<std::size_t>(r.length, size - 1);
  if (n) std::memcpy(buffer, str_data(r), n);
  buffer[n] = '\0';
}
}  // namespace

const char* uSarg1(int32_t* length) { return data_of(strA, length); }
const char* uSargB(int32_t* length) { return data_of(strB, length); }
const char* uSarg2(int32_t* length) { return data_of(str2, length); }
const char* uSarg3(int32_t* length) { return data_of(str3, length); }
const char* uSarg4(int32_t* length) { return data_of(str4, length); }
void uSarg1s(char* buffer, std::size_t size) { copy_of(strA, buffer, size); }
void uSarg2s(char* buffer, std::size_t size) { copy_of(str2, buffer, size); }
