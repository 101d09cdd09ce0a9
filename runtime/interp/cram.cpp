/*
 * Turns text into 16-bit words and back, treating three character codes as the digits of a base-40
 * number. uDOcrm and uDOucm work out how much both areas allow and leave the loops to uCRAM and
 * uUNCRAM, which convert single characters through uCRMch and uUCMch. Both directions look at
 * crm_c, so packed punctuation reads back as whatever crm_c holds at that moment.
 */
#include "interp/cram.h"

#include "base/base_state.h"
#include "interp/interp_state.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kRadix = 40;
constexpr int kFirstDigit = 4;
constexpr int kFirstLetter = 14;
// 1600 times a code has a low byte of 0, 64, 128 or 192, so 192 still gives back a first character
// followed by codes of 0: A alone is 22400, high byte 87, and 87 * 256 + 192 = 22464, which
// divided by 1600 is 14 again.
constexpr unsigned kMissingLow = 192;

// Counts of the packed and unpacked forms, as the statements size them.
int32_t packed_bytes(int32_t chars) { return 2 * (chars / 3) + (chars % 3 ? 2 : 0); }
int32_t unpacked_chars(int32_t bytes) { return 3 * (bytes / 2) + (bytes % 2); }

}  // namespace

int uCRMch(unsigned char c) {
  // crm_c is searched first, so a letter or digit set as punctuation packs as 0 to 3.
  for (int i = 0; i < 4; ++i)
    if (static_cast<unsigned char>(crm_c[i]) == c) return i;
  if (c >= 'A' && c <= 'Z') return kFirstLetter + (c - 'A');
  if (c >= '0' && c <= '9') return kFirstDigit + (c - '0');
  return 0;
}

unsigned char uUCMch(int code) {
  code %= kRadix;
  if (code < kFirstDigit) return static_cast<unsigned char>(crm_c[code]);
  if (code < kFirstLetter) return static_cast<unsigned char>('0' + code - kFirstDigit);
  return static_cast<unsigned char>('A' + code - kFirstLetter);
}

void uCRAM(unsigned char* target, int32_t m, const unsigned char* source, int32_t n) {
  int32_t in = 0;
  for (int32_t out = 0; out < m;) {
    unsigned word = 0;
    // Places past the end of the source count as code 0. The largest word is 39 * 1600 + 39 * 40 +
    // 39 = 63999, which fits 16 bits.
    for (int k = 0; k < 3; ++k, ++in) word = word * kRadix + (in < n ? static_cast<unsigned>(uCRMch(source[in])) : 0);
    target[out++] = static_cast<unsigned char>(word >> 8);
    if (out >= m) break;
    target[out++] = static_cast<unsigned char>(word & 0xFF);
  }
}

void uUNCRAM(unsigned char* target, int32_t n, const unsigned char* source, int32_t m) {
  int32_t out = 0;
  for (int32_t in = 0; in < m && out < n; in += 2) {
    const unsigned low = in + 1 < m ? source[in + 1] : kMissingLow;
    const unsigned word = (static_cast<unsigned>(source[in]) << 8) | low;
    const int codes[3] = {static_cast<int>(word / 1600 % kRadix), static_cast<int>(word / kRadix % kRadix),
                          static_cast<int>(word % kRadix)};
    for (int k = 0; k < 3 && out < n; ++k) target[out++] = uUCMch(codes[k]);
  }
}

int32_t uDOcrm(unsigned char* target, int32_t target_length, const unsigned char* source, int32_t source_length) {
  const int32_t bytes = std::min(target_length, packed_bytes(std::max(source_length, 0)));
  if (bytes <= 0) return 0;
  // Six characters into 3 bytes: only 3 + 2 = 5 are taken, and the sixth place packs as code 0.
  const int32_t chars = std::min(source_length, 3 * (bytes / 2) + (bytes % 2 ? 2 : 0));
  uCRAM(target, bytes, source, chars);
  return bytes;
}

int32_t uDOucm(unsigned char* target, int32_t target_length, const unsigned char* source, int32_t source_length) {
  const int32_t chars = std::min(target_length, unpacked_chars(std::max(source_length, 0)));
  if (chars <= 0) return 0;
  const int32_t bytes = std::min(source_length, packed_bytes(chars));
  // The target may overlap the source: unpack from a copy.
  const std::vector<unsigned char> copy(source, source + bytes);
  uUNCRAM(target, chars, copy.data(), bytes);
  return chars;
}

void uCRMset(const char* text, int n) {
  for (int i = 0; i < std::min(n, 4); ++i) crm_c[i] = text[i];
}

void uCRMget(char* buffer, int n) {
  for (int i = 0; i < std::min(n, 4); ++i) buffer[i] = crm_c[i];
}

void uCRMinit() { std::memcpy(crm_c, is_CLBX ? " /,." : " ,-.", 4); }

uint32_t uEgcram() {
  uint32_t w = 0;
  for (char c : crm_c) w = (w << 8) | static_cast<unsigned char>(c);
  return w;
}

void uEpcram(uint32_t word) {
  // Filled from the last character back, since the low byte holds the fourth; " ,-." travels as
  // 0x202C2D2E.
  for (int i = 3; i >= 0; --i, word >>= 8) crm_c[i] = static_cast<char>(word & 0xFF);
}
