/*
 * Settles the size of the COMMON block and fills it with the program's command line. uCOMinit only
 * sets uCOMSIZE; uBprime needs that size and a buffer in uCOM_BUF, and without them just clears
 * LoadFirstTime. After priming, LoadFirstTime is 1 when COMMON begins with text.
 */
#include "interp/common_area.h"

#include "base/dialects.h"
#include "qrt/config_access.h"
#include "store/workspace.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Only the first letter after the dash counts, in either case, so "-f" and "-Text" are both left
// out.
bool left_out(const char* a) {
  if (a[0] != '-') return false;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(a[1])));
  return c == 'F' || c == 'G' || c == 'S' || c == 'T';
}
}  // namespace

void uCOMinit() {
  long n = kCommonMin;
  if (const char* v = uGETenv("BBCOMMON")) {
    char* end = nullptr;
    long x = std::strtol(v, &end, 10);
    if (end != v && x >= kCommonMin && x <= uMAX_COMSIZE) n = x;
  }
  // Rounds up to whole blocks: 1000 becomes 1024. The cap comes afterwards, since rounding may
  // pass the maximum.
  n = (n + kCommonMin - 1) / kCommonMin * kCommonMin;
  if (n > uMAX_COMSIZE) n = uMAX_COMSIZE;
  uCOMSIZE = static_cast<int32_t>(n);
}

void uBprime(int argc, char** argv) {
  LoadFirstTime = 0;
  if (!uCOM_BUF || uCOMSIZE <= 0) return;
  const size_t size = static_cast<size_t>(uCOMSIZE);
  std::memset(uCOM_BUF, 0, size);
  size_t used = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!a || left_out(a)) continue;
    size_t n = std::strlen(a);
    // The blank needs room too. The first word that doesn't fit ends the filling, so no later word
    // slips in.
    if (used + n + 1 > size) break;
    std::memcpy(uCOM_BUF + used, a, n);
    uCOM_BUF[used + n] = ' ';
    used += n + 1;
  }
  // The dialect layer may split a program name off the text, in place.
  std::vector<char> text(size + 1, '\0');
  std::memcpy(text.data(), uCOM_BUF, size);
  uCXintface(4, static_cast<int>(used), text.data());
  std::memcpy(uCOM_BUF, text.data(), size);
  if (uCOM_BUF[0] != 0) LoadFirstTime = 1;
}
