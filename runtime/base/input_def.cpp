// The input definition block and the input start-up.
#include "base/input_def.h"

#include "base/terminal.h"
#include "screen/terminal_def.h"

int32_t uIDEF[kIdefWords] = {10, 13, 127, 24, 1, 0, 0, line_len, 0, 0, 27, kNoKey, 10, 13};

void uTinit() {
  uIDEF[kIdefIkey] = uSETpikey() & 0xFF;
  uIDEF[kIdefQkey] = kNoKey;
  uIDEF[kIdefRubout] = 127;
  uIDEF[kIdefLower] = 1;
  uIDEF[kIdefLineDel] = 24;
  uIDEF[kIdefCtrl] = 0;
  uIDEF[kIdefNoEcho] = 0;
  uIDEF[kIdefAutoRet] = 0;
  uIDEF[kIdefDefTerm1] = uPunpend;
  uIDEF[kIdefDefTerm2] = uSunpend;
  uTreset();
  uKBinit();
}

void uTreset() {
  uIDEF[kIdefAutoRet] = 0;
  uIDEF[kIdefTerm1] = uIDEF[kIdefDefTerm1];
  uIDEF[kIdefTerm2] = uIDEF[kIdefDefTerm2];
  uIDEF[kIdefFieldLen] = line_len;
}
