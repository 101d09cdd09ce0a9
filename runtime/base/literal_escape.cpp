#include "base/literal_escape.h"

int uDGs(const char* source, char* destination, int length, int raw) {
  int out = 0;
  if (raw) {
    for (int i = 0; i < length; ++i) destination[out++] = source[i];
    return out;
  }
  int i = 0;
  while (i < length) {
    if (source[i] != '<') {
      destination[out++] = source[i++];
      continue;
    }
    // A candidate escape: "<" then digits then ">".
    int j = i + 1;
    unsigned value = 0;
    int digits = 0;
    bool abandoned = false;
    while (j < length && source[j] >= '0' && source[j] <= '9') {
      value = value * 10u + static_cast<unsigned>(source[j] - '0');
      ++digits;
      ++j;
      if (value >= 256u) {
        if (slit_check) { abandoned = true; break; }
        value &= 0xFFFFu;  // only the low 8 bits are used; keep it bounded
      }
    }
    if (!abandoned && digits > 0 && j < length && source[j] == '>') {
      destination[out++] = static_cast<char>(value & 0xFFu);
      i = j + 1;
      continue;
    }
    // Not an escape: copy "<" and the digits read, then treat the next
    // character afresh.
    for (int k = i; k < j; ++k) destination[out++] = source[k];
    i = j;
  }
  return out;
}
