// String functions in append and operand form, and shared text routines.
#include "interp/string_functions.h"

#include "base/arith64.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "base/messages.h"
#include "interp/cram.h"
#include "interp/interp_hooks.h"
#include "interp/sys_values.h"
#include "qrt/config_access.h"
#include "store/opcodes.h"

#include <algorithm>
#include <cstring>

namespace {
// The longest text of a dialect's string function (FCB$ is 80 bytes).
constexpr int kSfnDialectMax = 128;

char sfn_ring[kSfnRingSize];
int32_t sfun_pos = 0;

uint64_t bits_of(const VAR* a) { return static_cast<uint64_t>(var_get(*a)); }

// The byte count of CHR$(a, n) before the write check: out-of-range counts
// give 1 (or, as an operand, are bounded to 1 to 8).
int32_t chr_count(const VAR* b, bool bounded) {
  int32_t n = static_cast<int32_t>(b->lo);
  if (bounded) {
    n = std::clamp(n, 1, 8);
  } else if (n > 8 || n < 0) {
    n = 1;
  }
  if (!is_M47 && n > uPRECISION) n = 1;
  return n;
}

// The last n bytes of a's 8-byte big-endian image into out.
void chr_bytes(const VAR* a, int32_t n, char* out) {
  const uint64_t u = bits_of(a);
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<char>(u >> (8 * (n - 1 - i)));
}

// The write check: a must fit the precision and its magnitude n bytes.
void chr_check_value(const VAR* a) {
  if (rIRWriteOverflowCheck) check_store_overflow(a);
}
void chr_check_width(const VAR* a, int32_t n) {
  if (!rIRWriteOverflowCheck || n >= 8) return;
  uint64_t m = bits_of(a);
  if (a->hi < 0) m = uint64_t{0} - m;
  if (m >> (8 * n)) uRTERR(kErrOverflow);
}

// Message text of error n into out (at most 500 characters); its length.
int32_t message_text(int n, char* out) {
  char text[kErrTextMax + 1];
  const int len = uERMES(n, text, sizeof text);
  const int32_t m = std::clamp(len, 0, kSfnMessageMax);
  std::memcpy(out, text, static_cast<std::size_t>(m));
  return m;
}
// AERM$ maps the number as SYS(7) values are mapped.
int aerm_number(const VAR* a) { return uMAPsys7(static_cast<int32_t>(a->lo)); }
}  // namespace

void string_functions_settings() {
  const char* w = uGETenv("BBWRITECHK");
  rIRWriteOverflowCheck = !(w && w[0] == 'N');
  const char* r = uGETenv("BBRDOS");
  uBBRDOS = r && r[0] == 'Y';
}

void string_functions_reinit(const char* /*name*/, int /*at_startup*/) { string_functions_settings(); }

void uScat(AppendTarget& t, const char* text, int32_t n) {
  if (n <= 0 || t.room <= 0) return;
  if (n > t.room) n = t.room;
  // Front to back, one by one: a source that overlaps its own target sees
  // the characters already written.
  for (int32_t i = 0; i < n; ++i) t.p[i] = text[i];
  t.p += n;
  t.room -= n;
}

void str_sval(AppendTarget& t, const VAR* a) {
  char text[kCellTextMax];
  u64tos(a, text);
  uScat(t, text, static_cast<int32_t>(std::strlen(text)));
}

void str_chr(AppendTarget& t, const VAR* a) {
  const char c = static_cast<char>(a->lo);
  uScat(t, &c, 1);
}

void str_chr2(AppendTarget& t, const VAR* a, const VAR* b) {
  chr_check_value(a);
  const int32_t n = chr_count(b, false);
  char bytes[8];
  chr_bytes(a, n, bytes);
  uScat(t, bytes, n);
  chr_check_width(a, n);
}

void str_fill(AppendTarget& t, const VAR* a) {
  if (t.room <= 0) return;
  std::memset(t.p, static_cast<unsigned char>(a->lo), static_cast<std::size_t>(t.room));
  t.p += t.room;
  t.room = 0;
}

void str_fill2(AppendTarget& t, const VAR* a, const VAR* b) {
  int32_t n = static_cast<int32_t>(b->lo);
  if (b->hi < 0 || n < 0) n = 0;
  if (b->hi > 0) n = t.room;
  n = std::min(n, t.room);
  if (n <= 0) return;
  std::memset(t.p, static_cast<unsigned char>(a->lo), static_cast<std::size_t>(n));
  t.p += n;
  t.room -= n;
}

namespace {

// The first line end of text[0, n), or n: NUL, form feed, and new line (or
// carriage return with BBRDOS), and carriage return too outside BBRDOS and
// the M47 mode. Found as the earliest first place of each (a PRINT USING
// result is mostly blanks, which a test of every character walks slowly).
int32_t first_line_end(const char* text, int32_t n) {
  const char ends[] = {'\0', '\f', uBBRDOS ? '\r' : '\n', !uBBRDOS && !is_M47 ? '\r' : '\0'};
  int32_t first = n;
  for (char c : ends) {
    const void* at = std::memchr(text, c, static_cast<std::size_t>(first));
    if (at) first = static_cast<int32_t>(static_cast<const char*>(at) - text);
  }
  return first;
}

// n less the blanks that end text[0, n), eight at a time while it can.
int32_t without_trailing_blanks(const char* text, int32_t n) {
  constexpr uint64_t kBlanks = 0x2020202020202020ULL;
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, text + n - 8, sizeof word);
    if (word != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

}  // namespace

void trun_do(int32_t mode, const char* text, int32_t* len, AppendTarget* append) {
  int32_t n = std::max(*len, 0);
  if (mode == 2) {
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
  } else {
    n = first_line_end(text, n);
    if (mode == 1) n = without_trailing_blanks(text, n);
  }
  *len = n;
  if (append) uScat(*append, text, n);
}

void str_crm(AppendTarget& t, const char* text, int32_t len) {
  const int32_t n = uDOcrm(reinterpret_cast<unsigned char*>(t.p), t.room, reinterpret_cast<const unsigned char*>(text), len);
  t.p += n;
  t.room -= n;
}

void str_ucm(AppendTarget& t, const char* text, int32_t len) {
  const int32_t n = uDOucm(reinterpret_cast<unsigned char*>(t.p), t.room, reinterpret_cast<const unsigned char*>(text), len);
  t.p += n;
  t.room -= n;
}

void str_trun(AppendTarget& t, const char* text, int32_t len, int32_t mode) {
  trun_do(mode, text, &len, &t);
}

void str_aerm(AppendTarget& t, const VAR* a) {
  char text[kSfnMessageMax];
  uScat(t, text, message_text(aerm_number(a), text));
}

void str_erm(AppendTarget& t, const VAR* a) {
  char text[kSfnMessageMax];
  uScat(t, text, message_text(static_cast<int32_t>(a->lo), text));
}

int uSTReq(const char* text, const char* pattern, int32_t start, int32_t n) {
  if (n < 1) return 1;
  return std::memcmp(text + start - 1, pattern, static_cast<std::size_t>(n)) == 0 ? 1 : 0;
}

void uTRIMr(char* text) {
  std::size_t n = std::strlen(text);
  if (n == 0) return;
  while (n > 1 && text[n - 1] == ' ') --n;
  text[n] = '\0';
}

void uTRIMl(char* text) {
  std::size_t skip = 0;
  while (text[skip] == ' ') ++skip;
  if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

const char* uSIZE_info() { return "1351841 + 126912 + 303892 = 1782645"; }

SfnResult sfn_eval(int k, const VAR* a, const VAR* b, const char* s, int32_t slen) {
  if (k == 9 || k == 10) {
    int32_t len = slen;
    trun_do(k == 10 ? static_cast<int32_t>(a->lo) : 0, s, &len, nullptr);
    return {s, len};
  }
  const int32_t count = static_cast<int32_t>(b->lo);
  const int32_t size = std::max(slen, 0);
  int64_t estimate;
  switch (k) {
    case 1:
    case 2: estimate = kSfnMessageMax; break;
    case 4:
    case 8: estimate = std::max(count, 1); break;
    case 5: estimate = (static_cast<int64_t>(size) + 2) / 3 * 2; break;
    case 6: estimate = (static_cast<int64_t>(size) + 1) / 2 * 3; break;
    default: estimate = k >= kSfnIchr && k <= kSfnDate ? kSfnDialectMax : 1; break;
  }
  if (estimate > kSfnResultMax) uRTERR(kErrMemoryFault);
  if (sfun_pos + estimate > kSfnRingSize) sfun_pos = 0;

  char* out = sfn_ring + sfun_pos;
  AppendTarget t{out, static_cast<int32_t>(estimate)};
  switch (k) {
    case 1: str_aerm(t, a); break;
    case 2: str_erm(t, a); break;
    case 3: str_chr(t, a); break;
    case 4: {
      const int32_t n = chr_count(b, true);
      char bytes[8];
      chr_bytes(a, n, bytes);
      uScat(t, bytes, n);
      break;
    }
    case 7:
      t.room = 1;
      str_fill(t, a);
      break;
    case 5: str_crm(t, s, size); break;
    case 6: str_ucm(t, s, size); break;
    case 8: {
      const VAR at_least_one = var_make(std::max(count, 1));
      str_fill2(t, a, &at_least_one);
      break;
    }
    default:
      if (k >= kSfnIchr && k <= kSfnDate && interp_hooks().dialect_string_function) {
        const std::string text = interp_hooks().dialect_string_function(k);
        uScat(t, text.data(), static_cast<int32_t>(text.size()));
      }
      break;
  }
  const int32_t len = static_cast<int32_t>(t.p - out);
  sfun_pos += len;
  return {out, len};
}

int32_t sfn_fill_position() { return sfun_pos; }
void sfn_reset() { sfun_pos = 0; }
