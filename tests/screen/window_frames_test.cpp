// Frames, shadows, titles and boxes of the window engine, and its placement:
// title columns, line joining, moves that would leave the screen, zoom and
// the saved content across a size change.
#include "screen/screen_output.h"
#include "screen/sm_setters.h"
#include "screen/terminal_def.h"
#include "screen/window_engine.h"
#include "screen/window_store.h"
#include "store/store_state.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the window engine through its public calls, then checks the results in the window record,
// in the stored cells or on the composed screen. Setup hands the engine a 200000-byte store, loads
// a terminal definition and sends terminal output to a scratch file before W2_Initialise. Teardown
// undoes the layers from the top down: windows, then screen, then the output file. Each test
// creates its own windows and reads them back through their handles.
class WindowFramesTest : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    setenv("BBSCROUT", copy_.c_str(), 1);
    uScrOutInit();
    uWBASE = area_.data();
    MAX_WSTORE = static_cast<int32_t>(area_.size());
    uWSinit();
    SMset_Optimisation(3);
    ASSERT_EQ(uVDU_INIT(QRT_DEMO_DIR "/ansi.tdf"), 0);
    sm_rec.fn_output = [](const char* b, int n) { return uScrOutWrite(b, n), n; };
    ASSERT_EQ(W2_Initialise(-1), 0);
  }
  void TearDown() override {
    W2_UnInit();
    SM_UnInitialise();
    uScrOutClose();
    FreshJob::TearDown();
  }
  std::vector<uint8_t> area_ = std::vector<uint8_t>(200000);
  qrt_test::TempDir scratch_;
  // Members are initialised in declaration order, so scratch_ must stay above copy_, whose
  // initialiser calls it.
  std::string copy_ = scratch_.file("screen.out");
};

// The line index of content cell (r, c), -1 when it is no line.
int line_at(int h, int r, int c) {
  // Cells are stored row by row, so (4, 5) in a 20-column window is index 85. Attribute bit 128
  // marks a line, and the character byte then holds its index. Nothing checks the bounds: r and c
  // must lie inside the window.
  const W2Window& w = *w2_record(h);
  const int i = r * w.dcols + c;
  return (w2_attrs(w)[i] & 128) ? w2_chars(w)[i] : -1;
}

TEST_F(WindowFramesTest, TitlePlacesOnAFrameFromColumn10To29) {
  const int h = W2_CreateLogicalDisplay(5, 18);
  W2_PositionWindowOnScreen(h, 3, 11);
  ASSERT_EQ(W2_FrameWindow(h, 0, nullptr), 0);
  ASSERT_EQ(w2_record(h)->fleft, 10);
  ASSERT_EQ(w2_record(h)->fright, 29);
  // Content fills columns 11 to 28. Place 4 puts MAIN directly against the right frame line, place
  // 1 leaves column 11 free, place 3 leaves 27 and 28 free, and place 2 has six free columns on
  // its left and eight on its right.
  const struct {
    int place, first, last;
  } cases[] = {{4, 25, 28}, {1, 12, 15}, {2, 17, 20}, {3, 23, 26}};
  for (const auto& c : cases) {
    ASSERT_EQ(W2_TitleWindow(h, 1, c.place, 1, "MAIN"), 0);
    EXPECT_EQ(w2_record(h)->ttl_first, c.first) << c.place;
    EXPECT_EQ(w2_record(h)->ttl_last, c.last) << c.place;
  }
  // Both title ends are inclusive, hence the + 1: 26 letters are cut to 16 of the 18 inside
  // columns.
  ASSERT_EQ(W2_TitleWindow(h, 1, 2, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 0);
  EXPECT_EQ(w2_record(h)->ttl_last - w2_record(h)->ttl_first + 1, 16);
}

TEST_F(WindowFramesTest, FrameAndTitleArgumentsAreChecked) {
  const int h = W2_CreateLogicalDisplay(5, 18);
  W2_PositionWindowOnScreen(h, 3, 11);
  EXPECT_EQ(W2_TitleWindow(h, 1, 2, 1, "X"), kW2Range);
  EXPECT_EQ(W2_FrameWindow(h, -1, "ABC"), kW2Range);
  EXPECT_EQ(W2_FrameWindow(h, 16, nullptr), kW2Range);
  EXPECT_EQ(w2_record(h)->framed, 0);
  ASSERT_EQ(W2_FrameWindow(h, 0, nullptr), 0);
  EXPECT_EQ(W2_TitleWindow(h, 4, 2, 1, "X"), kW2Range);
  EXPECT_EQ(W2_TitleWindow(h, 1, 5, 1, "X"), kW2Range);
  ASSERT_EQ(W2_FrameWindow(h, -1, kW2NoFrame), 0);
  EXPECT_EQ(w2_record(h)->framed, 0);
  EXPECT_EQ(w2_record(h)->otop, 3);
}

// The frame needs a row above and a column to the left, so the content start becomes (1, 1) and
// the frame takes row 0.
TEST_F(WindowFramesTest, AFrameAtRowZeroMovesTheWindowDown) {
  const int h = W2_CreateLogicalDisplay(5, 18);
  ASSERT_EQ(W2_FrameWindow(h, 0, nullptr), 0);
  EXPECT_EQ(w2_record(h)->srow, 1);
  EXPECT_EQ(w2_record(h)->scol, 1);
  EXPECT_EQ(w2_record(h)->otop, 0);
}

TEST_F(WindowFramesTest, AShadowOnTheBottomRowShrinksTheViewport) {
  const int h = W2_CreateLogicalDisplay(5, 10);
  W2_PositionWindowOnScreen(h, 19, 0);
  ASSERT_EQ(W2_ShadowWindow(h, 1, ' ', 4), 0);
  // Five rows from row 19 end on row 23, where the shadow must go, so content keeps rows 19 to 22.
  // Removing the shadow does not give the lost row back: the outer bottom becomes 22.
  EXPECT_EQ(w2_record(h)->vrow, 4);
  EXPECT_EQ(w2_record(h)->obottom, 23);
  ASSERT_EQ(W2_ShadowWindow(h, -1, 0, -1), 0);
  EXPECT_EQ(w2_record(h)->shadow_side, 0);
  EXPECT_EQ(w2_record(h)->obottom, 22);
  EXPECT_EQ(W2_ShadowWindow(h, 1, ' ', 5), kW2Range);
}

TEST_F(WindowFramesTest, LinesJoinWhatTheyCross) {
  const int h = W2_CreateLogicalDisplay(10, 20);
  ASSERT_EQ(W2_DrawBox(h, 1, 5, 8, 5, 0, nullptr), 0);  // vertical, column 5
  ASSERT_EQ(W2_DrawBox(h, 4, 0, 4, 10, 0, nullptr), 0);  // horizontal, row 4
  EXPECT_EQ(line_at(h, 4, 5), 11);  // cross
  EXPECT_EQ(line_at(h, 4, 4), 4);
  EXPECT_EQ(line_at(h, 3, 5), 6);
  // A vertical line ending on a horizontal one makes a tee there.
  ASSERT_EQ(W2_DrawBox(h, 0, 8, 4, 8, 0, nullptr), 0);
  EXPECT_EQ(line_at(h, 4, 8), 10);
  // A full box overwrites; its corners and edges.
  ASSERT_EQ(W2_DrawBox(h, 6, 12, 9, 19, 0, nullptr), 0);
  EXPECT_EQ(line_at(h, 6, 12), 0);
  EXPECT_EQ(line_at(h, 6, 19), 1);
  EXPECT_EQ(line_at(h, 9, 12), 2);
  EXPECT_EQ(line_at(h, 9, 19), 3);
  EXPECT_EQ(line_at(h, 9, 15), 5);
  EXPECT_EQ(W2_DrawBox(h, 0, 0, 11, 5, 0, nullptr), kW2Range);
}

TEST_F(WindowFramesTest, AVerticalLineUnderTheTopFrameMakesItATee) {
  const int h = W2_CreateLogicalDisplay(5, 10);
  W2_PositionWindowOnScreen(h, 5, 5);
  W2_FrameWindow(h, 0, nullptr);
  // Content column 3 is screen column 8. The line runs through all five rows, 5 to 9, and so meets
  // the frame on both row 4 and row 10.
  W2_DrawBox(h, 0, 3, 4, 3, 0, nullptr);
  int ch = 0, at = 0;
  ASSERT_TRUE(w2_frame_cell(*w2_record(h), 4, 8, &ch, &at));
  EXPECT_EQ(ch, 9);
  EXPECT_EQ(at, 128);
  ASSERT_TRUE(w2_frame_cell(*w2_record(h), 10, 8, &ch, &at));
  EXPECT_EQ(ch, 10);
}

TEST_F(WindowFramesTest, MovingAFramedWindowToRowZeroFails) {
  const int base = W2_CreateLogicalDisplay(-1, -1);
  W2_ShowWindow(base);
  const int h = W2_CreateLogicalDisplay(5, 10);
  W2_PositionWindowOnScreen(h, 5, 5);
  W2_FrameWindow(h, 0, nullptr);
  W2_AtSay(h, 0, 0, "moved", 0);
  W2_ShowWindow(h);
  // Row 0 would put the frame on row -1. Unlike framing at row 0, a move is refused outright, and
  // neither the record nor the screen changes.
  EXPECT_EQ(W2_PositionWindowOnScreen(h, 0, 5), kW2OffScreen);
  EXPECT_EQ(w2_record(h)->srow, 5);
  EXPECT_EQ(SM_GetChar(5, 5), 'm');
  ASSERT_EQ(W2_PositionWindowOnScreen(h, 1, 5), 0);
  EXPECT_EQ(SM_GetChar(1, 5), 'm');
  // The window now covers rows 1 to 5, so this cell is its blank fifth row, while (10, 4) lies
  // outside it and shows the base window again.
  EXPECT_EQ(SM_GetChar(5, 5), ' ');
  EXPECT_EQ(SM_GetChar(10, 4), ' ');  // the old bottom frame line is gone
}

TEST_F(WindowFramesTest, TwoZoomTogglesGiveBackTheFirstGeometry) {
  const int h = W2_CreateLogicalDisplay(10, 40);
  W2_ResizePhysical(h, 5, 20, 2, 3);
  W2_ZoomSet(h);
  // ZoomSet has stored 5 by 20 at (2, 3). This second geometry is the one the first toggle must
  // put aside and the second must bring back.
  W2_ResizePhysical(h, 10, 40, 10, 30);
  W2_ShowWindow(h);
  ASSERT_EQ(W2_ZoomToggle(h), 0);
  EXPECT_EQ(w2_record(h)->vrow, 5);
  EXPECT_EQ(w2_record(h)->srow, 2);
  ASSERT_EQ(W2_ZoomToggle(h), 0);
  const W2Window& w = *w2_record(h);
  EXPECT_EQ(w.vrow, 10);
  EXPECT_EQ(w.vcol, 40);
  EXPECT_EQ(w.srow, 10);
  EXPECT_EQ(w.scol, 30);
  EXPECT_EQ(w.shown, 1);
}

TEST_F(WindowFramesTest, ASavedContentComesBackTopLeftInALargerWindow) {
  const int small = W2_CreateLogicalDisplay(24, 80);
  W2_AtSay(small, 0, 0, "top left", 0);
  W2_AtSay(small, 23, 72, "bottom", 0);
  ASSERT_EQ(W2_SaveScreenContents(small, 24, 80), 0);
  W2_DeleteLogicalDisplay(small);
  const int large = W2_CreateLogicalDisplay(25, 132);
  W2_AtSay(large, 24, 0, "old", 0);
  ASSERT_EQ(W2_RestoreScreenContents(large, 24, 80, 25, 132), 0);
  char buf[140];
  W2_getstr(large, 0, 0, 8, buf);
  EXPECT_STREQ(buf, "top left");
  // Offset 23 * 80 + 72 = 1912 in the saved copy becomes 23 * 132 + 72 = 3108 here, so a restore
  // that ignored the differing row widths would misplace this text.
  W2_getstr(large, 23, 72, 6, buf);
  EXPECT_STREQ(buf, "bottom");
  W2_getstr(large, 24, 0, 3, buf);
  EXPECT_STREQ(buf, "   ");
  EXPECT_EQ(w2.TmpSave, -1);
}

}  // namespace
