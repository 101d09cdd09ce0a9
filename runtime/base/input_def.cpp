// The input definition block.
#include "base/input_def.h"

void uTreset() {
  uIDEF[kIdefAutoRet] = 0;
  uIDEF[kIdefTerm1] = uIDEF[kIdefDefTerm1];
  uIDEF[kIdefTerm2] = uIDEF[kIdefDefTerm2];
  uIDEF[kIdefFieldLen] = line_len;
}
