// The terminal verbs and the control-code interpreter without windows, on
// the demo terminal: moves that wrap round the screen, the row limit, the
// dropped carriage return, forced attribute output, and raw output of a
// control code; the bytes are read from the screen output copy.
#include "screen/terminal_verbs.h"

#include "screen/control_codes.h"
#include "screen/screen_manager.h"
#include "screen/screen_output.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>

namespace {

class TerminalVerbs : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    setenv("BBSCROUT", copy_.c_str(), 1);
    uScrOutInit();
    SMset_Optimisation(0);
    ASSERT_EQ(uVDU_INIT(QRT_DEMO_DIR "/ansi.tdf"), 0);
    // The terminal's bytes go to the copy alone.
    sm_rec.fn_output = [](const char* bytes, int n) {
      uScrOutWrite(bytes, n);
      return n;
    };
    sent();
  }
  void TearDown() override {
    SM_UnInitialise();
    uScrOutClose();
    FreshJob::TearDown();
  }
  // What the terminal received since the last call.
  std::string sent() {
    SM_FlushBuffer();
    const std::string all = qrt_test::read_file(copy_);
    const std::string news = all.substr(seen_);
    seen_ = all.size();
    return news;
  }
  static std::pair<int, int> cursor() {
    int row = 0, col = 0;
    uGETCUP(&row, &col);
    return {row, col};
  }
  qrt_test::TempDir scratch_;
  std::string copy_ = scratch_.file("screen.out");
  std::size_t seen_ = 0;
};

TEST_F(TerminalVerbs, OneStepMovesWrapRoundTheScreen) {
  const struct {
    const char* what;
    int row, col;
    void (*verb)();
    std::pair<int, int> after;
  } cases[] = {
      {"right of the last cell", 24, 80, uCUF, {1, 1}},
      {"right in a row", 3, 5, uCUF, {3, 6}},
      {"left of the first cell", 1, 1, uCUB, {24, 80}},
      {"left of a row's first column", 5, 1, uCUB, {4, 80}},
      {"down from the last row", 24, 7, uCUD, {1, 7}},
      {"up from the first row", 1, 7, uCUU, {24, 7}},
  };
  for (const auto& c : cases) {
    uCUP(c.row, c.col);
    c.verb();
    EXPECT_EQ(cursor(), c.after) << c.what;
  }
}

TEST_F(TerminalVerbs, RowsBelowTheScreenAreClippedWithTheLimit) {
  setenv("BBLIMITNROW", "Y", 1);
  uInitBBlimitNrow();
  uCUP(30, 1);
  EXPECT_EQ(cursor(), std::make_pair(24, 1));
}

TEST_F(TerminalVerbs, CarriageReturnAndNulAreDropped) {
  uCUP(2, 3);
  sent();
  uWchar('\r');
  uWchar(0);
  EXPECT_EQ(sent(), "");
  uWchar('A');
  EXPECT_EQ(sent(), "A");
}

TEST_F(TerminalVerbs, ForcedAttributeOutputSendsAnAttributeAlreadyOn) {
  uST_REV();
  EXPECT_EQ(sent(), "\x1b[0;7m");
  uST_REV();
  EXPECT_EQ(sent(), "");
  uForceAttr = 1;
  uST_REV();
  EXPECT_EQ(sent(), "\x1b[7m");
}

TEST_F(TerminalVerbs, RawOutputPassesControlCodesAndCountsTheirMoves) {
  setenv("BBRAWOUT", "Y", 1);
  uSEToutput();
  cur_posn = 5;
  uSCREEN_ch(24);
  EXPECT_EQ(sent(), "\x18");
  EXPECT_EQ(cur_posn, 6);
  unsetenv("BBRAWOUT");
  uSEToutput();
  uCUP(1, 1);
  sent();
  uSCREEN_ch(24);
  EXPECT_EQ(sent(), "\x1b[1;2H");
  EXPECT_EQ(cur_posn, 7);
}

}  // namespace
