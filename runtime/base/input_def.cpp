// The input definition block.
#include "base/input_def.h"

#include <iterator>

#include "base/job_state.h"

namespace {

// The words of uBRK, in their order: input definition words first, then
// SYS block words.
constexpr int kBrkIdef[] = {kIdefTerm1, kIdefTerm2, kIdefAutoRet, kIdefFieldLen, kIdefNoEcho};
constexpr int kBrkGlob[] = {kGlobIkeyState, kGlobLastError, kGlobIntrKind, kGlobErrNode,
                            kGlobTimeLeft,  kGlobSys26,     kGlobErrLine,  kGlobErrLabel};
static_assert(std::size(kBrkIdef) + std::size(kBrkGlob) == kBrkWords);

}  // namespace

void uTreset() {
  uIDEF[kIdefAutoRet] = 0;
  uIDEF[kIdefTerm1] = uIDEF[kIdefDefTerm1];
  uIDEF[kIdefTerm2] = uIDEF[kIdefDefTerm2];
  uIDEF[kIdefFieldLen] = line_len;
}

void uBRKstart() {
  int k = 0;
  for (int w : kBrkIdef) uBRK[k++] = uIDEF[w];
  for (int w : kBrkGlob) uBRK[k++] = glob_get(w);
  uIDEF[kIdefNoEcho] = 0;
  uISbreak = 1;
}

void uBRKstop() {
  if (!uISbreak) return;
  int k = 0;
  for (int w : kBrkIdef) uIDEF[w] = uBRK[k++];
  for (int w : kBrkGlob) glob_set(w, uBRK[k++]);
  uISbreak = 0;
}
