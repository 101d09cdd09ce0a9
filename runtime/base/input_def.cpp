// The input definition block.
#include "base/input_def.h"

int32_t uIDEF[kIdefWords] = {10, 13, 127, 24, 1, 0, 0, line_len, 0, 0, 27, kNoKey, 10, 13};

void uTreset() {
  uIDEF[kIdefAutoRet] = 0;
  uIDEF[kIdefTerm1] = uIDEF[kIdefDefTerm1];
  uIDEF[kIdefTerm2] = uIDEF[kIdefDefTerm2];
  uIDEF[kIdefFieldLen] = line_len;
}
