/*
 * Number cells are handed out by moving number_fill upward from array_base, so uValloc is a bump
 * allocator with no release of single blocks. uVget and uVput pass a cell through uA, and
 * numbers_high keeps the peak fill even after uVinit resets the pointer.
 */
#include "store/numeric_store.h"

#include "store/workspace.h"

#include <cstring>

namespace {
int32_t max_nnums = 0;
}

void numbers_init_laid_out() {
  number_fill = array_base;
  if (max_nnums == 0) max_nnums = array_base;
}

void uVinit() {
  if (uVAR && MAX_VAR > 0) std::memset(uVAR, 0, static_cast<std::size_t>(MAX_VAR) * kCellBytes);
  numbers_init_laid_out();
}

int32_t uValloc(int32_t n) {
  if (n < 0) return -1;
  if (number_fill + n > MAX_VAR) {
    uTabExtendNumbers(number_fill + n - MAX_VAR);
    // MAX_VAR is compared again because growth may fall short; -1 then leaves number_fill
    // unchanged.
    if (number_fill + n > MAX_VAR) return -1;
  }
  int32_t first = number_fill;
  if (n > 0) std::memset(uVAR + first, 0, static_cast<std::size_t>(n) * kCellBytes);
  number_fill += n;
  if (number_fill > max_nnums) max_nnums = number_fill;
  return first;
}

void uVget(int32_t i) { uA = uVAR[i]; }
void uVput(int32_t i) { uVAR[i] = uA; }
uint32_t uVlong(int32_t i) { return uVAR[i].lo; }
int32_t uVsize() { return number_fill; }
void uVsetp(int32_t n) { number_fill = n; }
int32_t uArrayBaseVal() { return array_base; }
void uSetArrayBase(int32_t n) { array_base = n; }
int32_t uVnarraye() { return number_fill - array_base; }
int32_t numbers_high() { return max_nnums; }
