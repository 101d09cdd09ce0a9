// The input definition block at start and after a reset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/base_state.h"
#include "base/input_def.h"
#include "base/job_state.h"
#include "base/terminal.h"
#include "screen/screen_manager.h"
#include "screen/terminal_def.h"

namespace {

// uTinit with standard input on a pipe, so the keyboard start-up finds no
// terminal to change.
void tinit_redirected() {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int saved = dup(0);
  dup2(p[0], 0);
  uTinit();
  dup2(saved, 0);
  close(saved);
  close(p[0]);
  close(p[1]);
}

}  // namespace

TEST(InputDefinition, StartValuesAndReset) {
  for (int w = 0; w < kIdefWords; ++w) uIDEF[w] = -7;
  uIDEF[9] = 0;
  ASSERT_EQ(uVDU_INIT((std::string(QRT_DEMO_DIR) + "/ansi.tdf").c_str()), 0);
  tinit_redirected();
  EXPECT_EQ(in_redirected, 1);
  // word: 0 1 terminators, 2 rub-out, 3 line delete, 4 lower case, 5 control,
  // 6 no echo, 7 field length, 8 auto-return, 9 unused, 10 interrupt (the
  // demo definition's Ctrl-C), 11 quit none, 12 13 default terminators.
  const int expected[kIdefWords] = {10, 13, 127, 24, 1, 0, 0, 256, 0, 0, 3, 255, 10, 13};
  for (int w = 0; w < kIdefWords; ++w) EXPECT_EQ(uIDEF[w], expected[w]) << "word " << w;

  // An INPUT changed the terminators and the field; the command loop resets.
  uIDEF[kIdefTerm1] = 255;
  uIDEF[kIdefTerm2] = 255;
  uIDEF[kIdefFieldLen] = 5;
  uIDEF[kIdefAutoRet] = 1;
  uIDEF[kIdefDefTerm2] = 27;
  uIDEF[kIdefNoEcho] = 1;
  uTreset();
  EXPECT_EQ(uIDEF[kIdefTerm1], 10);
  EXPECT_EQ(uIDEF[kIdefTerm2], 27);
  EXPECT_EQ(uIDEF[kIdefFieldLen], line_len);
  EXPECT_EQ(uIDEF[kIdefAutoRet], 0);
  // Reset leaves the echo and key words alone.
  EXPECT_EQ(uIDEF[kIdefNoEcho], 1);
  uIDEF[kIdefNoEcho] = 0;
  // The definition started the screen manager; stop it again.
  SM_UnInitialise();
}

// A debugger break keeps the terminator, auto-return, field-length and
// no-echo words and the SYS block's interrupt, error, terminator-kind,
// time-left and SYS(26) words for CON, and shows typing at the break; CON
// without a break leaves the words as they are.
TEST(InputDefinition, BreakRecordKeepsTheInputStateForCon) {
  const int idef_words[] = {kIdefTerm1, kIdefTerm2, kIdefAutoRet, kIdefFieldLen, kIdefNoEcho};
  const int glob_words[] = {kGlobIkeyState, kGlobLastError, kGlobIntrKind, kGlobErrNode,
                            kGlobTimeLeft,  kGlobSys26,     kGlobErrLine,  kGlobErrLabel};
  auto set_all = [&](int32_t base) {
    for (int w : idef_words) uIDEF[w] = base + w;
    for (int w : glob_words) glob_set(w, base + w);
  };
  auto expect_all = [&](int32_t base, const char* when) {
    for (int w : idef_words) EXPECT_EQ(uIDEF[w], base + w) << when << ", input word " << w;
    for (int w : glob_words) EXPECT_EQ(glob_get(w), base + w) << when << ", SYS block word " << w;
  };
  set_all(100);
  uBRKstop();
  expect_all(100, "CON without a break");
  uBRKstart();
  EXPECT_EQ(uISbreak, 1);
  EXPECT_EQ(uIDEF[kIdefNoEcho], 0);
  // The prompt at the break resets the input state; commands change the rest.
  set_all(500);
  uBRKstop();
  expect_all(100, "CON after the break");
  EXPECT_EQ(uISbreak, 0);
  set_all(700);
  uBRKstop();
  expect_all(700, "a second CON");
  base_state_reset();
}
