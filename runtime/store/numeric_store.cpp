#include "store/numeric_store.h"

#include "store/workspace.h"

#include <cstring>

namespace {
int32_t max_nnums = 0;
}

void uVinit() {
  if (uVAR && MAX_VAR > 0) std::memset(uVAR, 0, static_cast<std::size_t>(MAX_VAR) * kCellBytes);
  uVP = uArrayBase;
  if (max_nnums == 0) max_nnums = uArrayBase;
}

int32_t uValloc(int32_t n) {
  if (n < 0) return -1;
  if (uVP + n > MAX_VAR) {
    uTabExtendNumbers(uVP + n - MAX_VAR);
    if (uVP + n > MAX_VAR) return -1;
  }
  int32_t first = uVP;
  if (n > 0) std::memset(uVAR + first, 0, static_cast<std::size_t>(n) * kCellBytes);
  uVP += n;
  if (uVP > max_nnums) max_nnums = uVP;
  return first;
}

void uVget(int32_t i) { uA = uVAR[i]; }
void uVput(int32_t i) { uVAR[i] = uA; }
uint32_t uVlong(int32_t i) { return uVAR[i].lo; }
int32_t uVsize() { return uVP; }
void uVsetp(int32_t n) { uVP = n; }
int32_t uArrayBaseVal() { return uArrayBase; }
void uSetArrayBase(int32_t n) { uArrayBase = n; }
int32_t uVnarraye() { return uVP - uArrayBase; }
int32_t numbers_high() { return max_nnums; }
