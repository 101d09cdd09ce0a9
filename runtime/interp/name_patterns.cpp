/*
 * Matches a name against a wildcard pattern by recursion over pointer and length pairs, so neither
 * string needs a closing NUL.
 */
#include "interp/name_patterns.h"

#include <cstring>

namespace {

int length_of(const char* s, int n) {
  const void* nul = std::memchr(s, '\0', static_cast<std::size_t>(n < 0 ? 0 : n));
  return nul ? static_cast<int>(static_cast<const char*>(nul) - s) : (n < 0 ? 0 : n);
}

bool match(const char* p, int pn, const char* t, int tn) {
  while (pn > 0) {
    const char c = *p;
    if (c == '+' || c == '-') {
      // The rest of the pattern is tried at every later text position; a
      // "-" run ends before a ".".
      for (int k = 0; k <= tn; ++k) {
        // k runs up to tn, so a closing "+" or "-" can take the whole rest.
        if (match(p + 1, pn - 1, t + k, tn - k)) return true;
        // Tested after the recursive try, so "a-.b" matches "axy.b".
        if (c == '-' && k < tn && t[k] == '.') return false;
      }
      return false;
    }
    if (tn == 0 || (c != '*' && c != *t)) return false;
    ++p, --pn, ++t, --tn;
  }
  return tn == 0;
}

}  // namespace

int uS15match(const char* pattern, const char* text, int pattern_len, int text_len) {
  return match(pattern, length_of(pattern, pattern_len), text, length_of(text, text_len)) ? 1 : 0;
}
