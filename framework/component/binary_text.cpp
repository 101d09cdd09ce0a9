// Binary values as NUL-free texts, and the checksum of a text.
//
// In the text form a byte 1 is written 0x01 0x01 and a run of n zero bytes
// (1 to 254) is 0x01 followed by n + 1; a longer run is split after 254
// zeros. Every other byte stands for itself.
#include <cstdint>
#include <cstring>

#include "component/component_service.h"

namespace {

constexpr unsigned char kEscape = 1;
constexpr int kLongestRun = 254;
constexpr uint32_t kAdlerBase = 65521;

}  // namespace

extern "C" {

int BinToStr(const char* bytes, int length, char* out) {
  int o = 0;
  for (int i = 0; i < length;) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0) {
      int run = 0;
      while (i < length && bytes[i] == 0 && run < kLongestRun) {
        ++run;
        ++i;
      }
      out[o++] = static_cast<char>(kEscape);
      out[o++] = static_cast<char>(run + 1);
    } else if (c == kEscape) {
      out[o++] = static_cast<char>(kEscape);
      out[o++] = static_cast<char>(kEscape);
      ++i;
    } else {
      out[o++] = static_cast<char>(c);
      ++i;
    }
  }
  out[o] = 0;
  return o;
}

int StrToBin(const char* text, char* out, int length) {
  if (length <= 0) return 0;
  std::memset(out, 0, static_cast<std::size_t>(length));
  int o = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && o < length; ++p) {
    if (*p != kEscape) {
      out[o++] = static_cast<char>(*p);
      continue;
    }
    const unsigned char n = p[1];
    if (n == 0) break;  // an escape just before the end ends the decoding
    ++p;
    if (n == kEscape) out[o++] = static_cast<char>(kEscape);
    else o += n - 1;  // n - 1 zero bytes, already there
  }
  return o < length ? o : length;
}

int SVCCHKSUM(const char* bytes, int length, unsigned* sum) {
  if (length <= 0) {
    *sum = 1;
    return 0;
  }
  uint32_t a = 1, b = 0;
  for (int i = 0; i < length; ++i) {
    const int8_t byte = static_cast<int8_t>(bytes[i]);
    a = (a + static_cast<uint32_t>(static_cast<int32_t>(byte))) % kAdlerBase;
    b = (b + a) % kAdlerBase;
  }
  *sum = a + b * 65536u;
  return 0;
}

}  // extern "C"
