// The window store and the window engine: block accounting and compaction,
// the engine's limits and codes, output and scrolling in the planes, and
// the bytes a terminal receives when windows are shown, hidden and written,
// read from the screen output copy with the optimisation level pinned.
#include "screen/screen_output.h"
#include "screen/sm_setters.h"
#include "screen/terminal_def.h"
#include "screen/window_engine.h"
#include "screen/window_store.h"
#include "store/store_state.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"
#include "support/screen_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The store lives in memory that its user supplies, so uWBASE and MAX_WSTORE must be set before
// uWSinit. The vector is never resized, which keeps the base address valid through the test.
class WindowStoreTest : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    uWBASE = area_.data();
    MAX_WSTORE = static_cast<int32_t>(area_.size());
    uWSinit();
  }
  std::vector<uint8_t> area_ = std::vector<uint8_t>(40000);
};

// A request is rounded up to a multiple of 4 and then gets 32 bytes more: 1 becomes 4 + 32 = 36,
// and 260, already a multiple, becomes 292.
TEST_F(WindowStoreTest, BlocksAreRoundedAndCarryThirtyTwoSpareBytes) {
  const int a = uWSallocate(1);
  EXPECT_EQ(window_block_length(a), 36);
  // Despite its name uGETfree_win does not return the bytes left over: it is the fill mark, which
  // starts at kWsTables and grows with each block.
  EXPECT_EQ(uGETfree_win(), kWsTables + 36);
  const int b = uWSallocate(260);
  EXPECT_EQ(window_block_length(b), 292);
  EXPECT_EQ(uWSlocation(b) - uWSlocation(a), 36);
}

// Freeing closes the gap at once: b took 100 + 32 = 132 bytes, so c moves down by 132 with its
// contents. An address from uWSlocation is therefore stale after a deallocation and has to be
// asked for again by block number. uGETmax_win keeps the highest fill reached.
TEST_F(WindowStoreTest, FreeingMovesTheLaterBlocksDownAndKeepsTheirNumbers) {
  const int a = uWSallocate(10), b = uWSallocate(100), c = uWSallocate(20);
  std::memcpy(uWSlocation(c), "CCCC", 4);
  std::memcpy(uWSlocation(a), "AAAA", 4);
  uint8_t* c_before = uWSlocation(c);
  const int fill = uGETfree_win();
  uWSdeallocate(b);
  EXPECT_EQ(uWSlocation(c), c_before - 132);
  EXPECT_EQ(std::memcmp(uWSlocation(c), "CCCC", 4), 0);
  EXPECT_EQ(std::memcmp(uWSlocation(a), "AAAA", 4), 0);
  EXPECT_EQ(uGETfree_win(), fill - 132);
  EXPECT_EQ(uGETmax_win(), fill);
  // Twice, or a number never handed out: nothing changes.
  uWSdeallocate(b);
  uWSdeallocate(300);
  EXPECT_EQ(uGETfree_win(), fill - 132);
  // The freed number comes back first.
  EXPECT_EQ(uWSallocate(4), b);
}

TEST_F(WindowStoreTest, The411thLiveBlockIsRefusedWhileBytesAreLeft) {
  for (int i = 0; i < kWsBlocks; ++i) ASSERT_EQ(uWSallocate(1), i);
  // More than 100 bytes are still free, enough for another block of 36, so the refusal that
  // follows can only come from the number of blocks.
  EXPECT_LT(uGETfree_win(), MAX_WSTORE - 100);
  EXPECT_EQ(uWSallocate(1), -1);
}

TEST_F(WindowStoreTest, AFullStoreRefusesWithMinusOne) {
  EXPECT_EQ(uWSallocate(MAX_WSTORE), -1);
  // The largest request that fits leaves room for the tables and for the block's own spare bytes.
  // After it not even one byte can be had.
  EXPECT_GE(uWSallocate(MAX_WSTORE - kWsTables - kWsSpare), 0);
  EXPECT_EQ(uWSallocate(1), -1);
}

// The engine over the demo terminal, its output read from the copy.
class WindowEngineTest : public qrt_test::FreshJob {
 protected:
  // BBSCROUT is set before uScrOutInit so that the copy goes to the scratch file. The store is
  // ready before any test calls start, which brings up the engine on top of it.
  void SetUp() override {
    FreshJob::SetUp();
    setenv("BBSCROUT", copy_.c_str(), 1);
    uScrOutInit();
    uWBASE = area_.data();
    MAX_WSTORE = static_cast<int32_t>(area_.size());
    uWSinit();
  }
  // The layers go down from the top: the engine, then the screen manager under it, then the copy
  // that receives their output, and the job last.
  void TearDown() override {
    W2_UnInit();
    SM_UnInitialise();
    uScrOutClose();
    FreshJob::TearDown();
  }
  // Takes the place of the screen manager's output function. Returning n reports all the bytes as
  // written.
  static int copy_only(const char* bytes, int n) {
    uScrOutWrite(bytes, n);
    return n;
  }
  // The demo definition (or text) read, the engine started, the start's
  // output taken as seen.
  void start(const std::string& text = "") {
    std::string path = QRT_DEMO_DIR "/ansi.tdf";
    if (!text.empty()) {
      path = scratch_.file("t.tdf");
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before uVDU_INIT reads it.
      std::ofstream(path) << text;
    }
    SMset_Optimisation(3);
    // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
    // with an engine that was not started.
    ASSERT_EQ(uVDU_INIT(path.c_str()), 0);
    sm_rec.fn_output = copy_only;
    SMset_nextline("\r\n");
    ASSERT_EQ(W2_Initialise(-1), 0);
    sent();
  }
  // Returns the bytes added to the copy since the last call and feeds the same bytes to model_. A
  // test must therefore call it before it looks at model_, even when it has no use for the bytes
  // themselves.
  std::string sent() {
    SM_FlushBuffer();
    std::string all = qrt_test::read_file(copy_);
    std::string news = all.substr(seen_);
    model_.feed(news);
    seen_ = all.size();
    return news;
  }
  // A shown full-screen base window with text on every row.
  int base_with_text() {
    const int h = W2_CreateLogicalDisplay(-1, -1);
    W2_SetWrapMode(h, 1);
    W2_SetScrollMode(h, 1);
    W2_SetCurrentDisplay(h);
    W2_ShowWindow(h);
    for (int r = 0; r < 24; ++r) {
      W2_CursorPosition(h, r, 0);
      // At most 75 characters, so on 80 columns no row wraps, and the bottom row stays short of
      // its last cell, where scroll mode would move the whole window up.
      std::string line = "row" + std::to_string(r) + std::string(70, '.');
      W2_WriteString(h, line.data(), static_cast<int>(line.size()));
    }
    sent();
    return h;
  }
  // Reads the window's own plane and not the terminal, so it also works for a window that is
  // hidden or covered. The buffer has to hold the width plus the closing NUL; the widest window
  // read this way has 132 columns.
  static std::string plane_row(int h, int r) {
    char buf[200];
    W2_getstr(h, r, 0, w2_record(h)->dcols, buf);
    return buf;
  }

  std::vector<uint8_t> area_ = std::vector<uint8_t>(200000);
  // copy_ is initialised from scratch_, so scratch_ must stay declared before it.
  qrt_test::TempDir scratch_;
  std::string copy_ = scratch_.file("screen.out");
  std::size_t seen_ = 0;
  qrt_test::ScreenModel model_;
};

TEST_F(WindowEngineTest, LimitsOfStartAndDisplays) {
  start();
  EXPECT_EQ(W2_Initialise(122), kW2Range);
  EXPECT_EQ(W2_CreateLogicalDisplay(200, 251), kW2Range);
  const int big = W2_CreateLogicalDisplay(250, 200);
  EXPECT_GE(big, 0);
  EXPECT_EQ(W2_DeleteLogicalDisplay(big), 0);
  // A size of zero is raised to one cell and still yields a handle; the range code is left in
  // w2.werrno only, where a caller who checks just the handle will not see it.
  const int one = W2_CreateLogicalDisplay(0, 0);
  EXPECT_EQ(w2_record(one)->drows, 1);
  EXPECT_EQ(w2_record(one)->dcols, 1);
  EXPECT_EQ(w2.werrno, kW2Range);
  // An argument of 0 shuts the engine down, after which window calls answer kW2NotStarted.
  ASSERT_EQ(W2_Initialise(0), 0);
  EXPECT_EQ(W2_ShowWindow(0), kW2NotStarted);
}

TEST_F(WindowEngineTest, The122ndDisplayHasNoHandle) {
  start();
  for (int i = 0; i < kW2MaxHandles; ++i) ASSERT_EQ(W2_CreateLogicalDisplay(1, 1), i);
  EXPECT_EQ(W2_CreateLogicalDisplay(1, 1), kW2NoHandle);
  // The two codes differ: 121 lies outside the handle table, while 5 is a valid number whose
  // display has been deleted. Such a number is given out again by the next create.
  EXPECT_EQ(W2_ShowWindow(121), kW2BadHandle);
  W2_DeleteLogicalDisplay(5);
  EXPECT_EQ(W2_ShowWindow(5), kW2FreeHandle);
  EXPECT_EQ(W2_CreateLogicalDisplay(1, 1), 5);
}

TEST_F(WindowEngineTest, AShownWindowIsNotDeleted) {
  start();
  const int h = W2_CreateLogicalDisplay(5, 10);
  ASSERT_EQ(W2_ShowWindow(h), 0);
  EXPECT_EQ(W2_DeleteLogicalDisplay(h), kW2Shown);
  EXPECT_NE(w2_record(h), nullptr);
  W2_HideWindow(h);
  EXPECT_EQ(W2_DeleteLogicalDisplay(h), 0);
  EXPECT_EQ(w2_record(h), nullptr);
}

TEST_F(WindowEngineTest, AttributeIndexesAboveFifteenChangeNothing) {
  start();
  const int h = W2_CreateLogicalDisplay(5, 10);
  ASSERT_EQ(W2_ChangeAttribute(h, 3), 0);
  EXPECT_EQ(W2_ChangeAttribute(h, 16), kW2Range);
  // Only the part below 128 is held to the limit of 15: 128 + 20 is refused, while 128 + 1 passes
  // and is kept whole in cattr.
  EXPECT_EQ(W2_ChangeAttribute(h, 128 + 20), kW2Range);
  EXPECT_EQ(w2_record(h)->attr_idx, 3);
  EXPECT_EQ(w2_record(h)->cattr, 3);
  EXPECT_EQ(W2_ChangeAttribute(h, 128 + 1), 0);
  EXPECT_EQ(w2_record(h)->cattr, 129);
  const uint8_t map[] = {1, 0};
  // Seven entries from index 10 would reach index 16. The array has just two elements, so the
  // range must be refused before any entry is read.
  EXPECT_EQ(W2_MapLogicalAttributes(h, 10, 7, map), kW2Range);
  const uint8_t bad[] = {2, 16};
  EXPECT_EQ(W2_MapLogicalAttributes(h, 0, 2, bad), kW2Range);
  // The first entry of bad was valid, yet it was not stored: all entries are checked before the
  // map changes.
  EXPECT_EQ(w2_record(h)->attr_map[0], 0);
  EXPECT_EQ(W2_MapLogicalAttributes(h, 0, 2, map), 0);
  EXPECT_EQ(W2_GetAttrMap(h, 0), 1);
}

TEST_F(WindowEngineTest, CursorMovesAndReadBack) {
  start();
  const int h = W2_CreateLogicalDisplay(5, 20);
  W2_CursorPosition(h, 2, 17);
  // Moves by a distance are refused when they would leave the window, here 17 + 5 on 20 columns,
  // and the cursor stays put. W2_CursorPosition instead pulls its target back to the last row and
  // column.
  EXPECT_EQ(W2_cuf(h, 5), kW2Range);
  EXPECT_EQ(w2_record(h)->ccol, 17);
  EXPECT_EQ(W2_cuf(h, 2), 0);
  EXPECT_EQ(w2_record(h)->ccol, 19);
  EXPECT_EQ(W2_cub(h, -1), kW2Range);
  W2_CursorPosition(h, 99, 99);
  EXPECT_EQ(w2_record(h)->crow, 4);
  EXPECT_EQ(w2_record(h)->ccol, 19);
  char out[40];
  // The buffer holds 40 bytes, so this request must be refused before anything is copied. The next
  // one fails on the window's width: 5 + 16 is past column 20.
  EXPECT_EQ(W2_getstr(h, 0, 0, 30001, out), kW2Range);
  EXPECT_EQ(W2_getstr(h, 0, 5, 16, out), kW2Range);
  W2_AtSay(h, 1, 3, "hi", 1);
  EXPECT_EQ(W2_getstr(h, 1, 3, 2, out), 0);
  EXPECT_STREQ(out, "hi");
  // The attribute given to W2_AtSay stays behind in attr_idx but not in cattr. The cursor ends
  // just after the text, at 3 + 2.
  EXPECT_EQ(w2_record(h)->cattr, 0);
  EXPECT_EQ(w2_record(h)->attr_idx, 1);
  EXPECT_EQ(w2_record(h)->ccol, 5);
}

TEST_F(WindowEngineTest, ScrollingTheRegionMovesOnlyItsRows) {
  start();
  const int h = W2_CreateLogicalDisplay(12, 4);
  for (int r = 0; r < 12; ++r) {
    W2_CursorPosition(h, r, 0);
    const std::string t = "r" + std::to_string(r % 10) + "..";
    W2_WriteString(h, t.data(), 4);
  }
  ASSERT_EQ(W2_ScrollRegion(h, 2, 9), 0);
  // The refused call leaves the region 2 to 9 in force, and the scrolls below rely on that.
  EXPECT_EQ(W2_ScrollRegion(h, 2, 12), kW2Range);
  ASSERT_EQ(W2_ScrollDown(h, 3), 0);
  // Rows 2 to 6 move down by three to rows 5 to 9, the old rows 7 to 9 are lost and rows 2 to 4
  // turn blank. Rows 10 and 11 read r0 and r1 because the labels were made with r % 10.
  const std::vector<std::string> want = {"r0..", "r1..", "    ", "    ", "    ", "r2..",
                                         "r3..", "r4..", "r5..", "r6..", "r0..", "r1.."};
  for (int r = 0; r < 12; ++r) EXPECT_EQ(plane_row(h, r), want[static_cast<size_t>(r)]) << r;
  // A count larger than the region's eight rows just clears it; a count of 0 is refused.
  ASSERT_EQ(W2_ScrollUp(h, 100), 0);
  for (int r = 2; r <= 9; ++r) EXPECT_EQ(plane_row(h, r), "    ") << r;
  EXPECT_EQ(plane_row(h, 10), "r0..");
  EXPECT_EQ(W2_ScrollUp(h, 0), kW2Range);
}

TEST_F(WindowEngineTest, WrapScrollAndPageAtTheLastCell) {
  start();
  const int h = W2_CreateLogicalDisplay(3, 4);
  W2_SetWrapMode(h, 1);
  W2_CursorPosition(h, 2, 3);
  // With wrap but no scroll mode the cursor goes back to column 0 of the same last row, and no row
  // moves.
  W2_WriteCharacter(h, 'x');
  EXPECT_EQ(w2_record(h)->crow, 2);
  EXPECT_EQ(w2_record(h)->ccol, 0);
  W2_SetScrollMode(h, 1);
  W2_CursorPosition(h, 0, 0);
  W2_WriteString(h, "abcd", 4);
  W2_CursorPosition(h, 2, 3);
  // With scroll mode on, filling the last cell scrolls at once: the y written in row 2 is found in
  // row 1, and abcd has left the top.
  W2_WriteCharacter(h, 'y');
  EXPECT_EQ(plane_row(h, 1), "   y");
  EXPECT_EQ(plane_row(h, 2), "    ");
  W2_SetWrapMode(h, 0);
  W2_CursorPosition(h, 0, 3);
  // Without wrap the cursor stays on the last column, so each character overwrites the one before
  // and only the 3 remains.
  W2_WriteString(h, "123", 3);
  EXPECT_EQ(plane_row(h, 0), "   3");
  // A hidden window scrolls at its last row on a new line.
  W2_CursorPosition(h, 2, 1);
  W2_newline(h);
  EXPECT_EQ(plane_row(h, 0), "   y");
  EXPECT_EQ(w2_record(h)->ccol, 0);
}

TEST_F(WindowEngineTest, ShowingAndHidingResendsOnlyTheWindowsCells) {
  start();
  const int base = base_with_text();
  const int h = W2_CreateLogicalDisplay(3, 10);
  W2_PositionWindowOnScreen(h, 5, 20);
  W2_AtSay(h, 1, 1, "WIN", 0);
  ASSERT_EQ(W2_ShowWindow(h), 0);
  const std::string shown = sent();
  EXPECT_EQ(shown.find("\x1b[2J"), std::string::npos) << shown;
  EXPECT_EQ(model_.row(5).substr(20, 10), "          ");
  EXPECT_EQ(model_.row(6).substr(20, 10), " WIN      ");
  EXPECT_EQ(model_.row(4), "row4" + std::string(70, '.'));
  // Only cells inside rows 5..7, columns 20..29 were addressed.
  for (std::size_t at = shown.find("\x1b["); at != std::string::npos; at = shown.find("\x1b[", at + 1)) {
    int r = 0, c = 0;
    // The terminal counts from 1 and the engine from 0, hence rows 6 to 8 and columns 21 to 30.
    // Sequences that are not cursor positions fail to give both numbers and are passed over.
    if (std::sscanf(shown.c_str() + at, "\x1b[%d;%dH", &r, &c) == 2) {
      EXPECT_GE(r, 6);
      EXPECT_LE(r, 8);
      EXPECT_GE(c, 21);
      EXPECT_LE(c, 30);
    }
  }
  // The window is already shown and on top, so showing it again succeeds without sending a byte.
  EXPECT_EQ(W2_ShowWindow(h), 0);
  EXPECT_EQ(sent(), "");
  ASSERT_EQ(W2_HideWindow(h), 0);
  sent();
  EXPECT_EQ(model_.row(6), "row6" + std::string(70, '.'));
  EXPECT_EQ(W2_HideWindow(h), kW2NotShown);
  (void)base;
}

TEST_F(WindowEngineTest, ARowBlankToItsEndGoesOutAsOneEraseLine) {
  start();
  const int base = W2_CreateLogicalDisplay(-1, -1);
  W2_ShowWindow(base);
  const int h = W2_CreateLogicalDisplay(2, 40);
  W2_PositionWindowOnScreen(h, 3, 40);
  W2_AtSay(h, 0, 0, "XXXXXXXXXX", 0);
  W2_ShowWindow(h);
  sent();
  W2_HideWindow(h);
  // The window's first row, screen row 3 from column 40, is blank to the right edge once the text
  // is gone, so one move and one erase are enough. Its second row was blank before and after, so
  // nothing is sent for it.
  EXPECT_EQ(sent(), "\x1b[4;41H\x1b[K");
}

// Every show lifts a window to a new highest level, so 60 rounds of two windows end at 119 and
// 120. The next show starts the numbering afresh from low values and keeps the order, with a now
// above b. The map of screen cells holds levels too and has to be renumbered along with the
// records, which cell 5, covered by b alone, confirms.
TEST_F(WindowEngineTest, LevelsAreRenumberedAfter120Shows) {
  start();
  const int a = W2_CreateLogicalDisplay(1, 1), b = W2_CreateLogicalDisplay(1, 1);
  W2_PositionWindowOnScreen(b, 0, 5);
  for (int i = 0; i < 60; ++i) {
    W2_ShowWindow(a);
    W2_ShowWindow(b);
  }
  EXPECT_EQ(w2_record(b)->level, 120);
  EXPECT_EQ(w2_record(a)->level, 119);
  W2_ShowWindow(a);
  EXPECT_EQ(w2_record(b)->level, 3);
  EXPECT_EQ(w2_record(a)->level, 4);
  EXPECT_EQ(w2_map()[5], 3);
}

TEST_F(WindowEngineTest, DroppingGivesTheCellsToTheWindowsBelow) {
  start();
  const int a = W2_CreateLogicalDisplay(2, 5), b = W2_CreateLogicalDisplay(2, 5);
  W2_AtSay(a, 0, 0, "AAAAA", 0);
  W2_AtSay(b, 0, 0, "BBBBB", 0);
  W2_ShowWindow(a);
  W2_ShowWindow(b);
  sent();
  EXPECT_EQ(model_.row(0), "BBBBB");
  // Dropping a changes nothing, since b already covers it. Dropping b puts it beneath a, so the
  // shared cells go to a and a becomes the top window.
  EXPECT_EQ(W2_DropWindow(a), 0);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(W2_DropWindow(b), 0);
  sent();
  EXPECT_EQ(model_.row(0), "AAAAA");
  EXPECT_EQ(w2.top, a);
}

// Autowrap 2 with roll sequences: only the screen's bottom-right cell of a
// window that does not scroll is framed by roll off and roll on.
TEST_F(WindowEngineTest, TheRollGuardFramesOnlyTheBottomRightCell) {
  std::string demo = qrt_test::read_file(QRT_DEMO_DIR "/ansi.tdf");
  start(demo + "autowrap 2\nroll_on 1b,5b,3f,37,68\nroll_off 1b,5b,3f,37,6c\n");
  const int h = W2_CreateLogicalDisplay(-1, -1);
  W2_ShowWindow(h);
  // The roll state is set first and its bytes are taken by sent, so the searches below see only
  // what the two writes produce.
  SM_RollOn();
  sent();
  W2_CursorPosition(h, 23, 78);
  W2_WriteCharacter(h, 'a');
  EXPECT_EQ(sent().find("\x1b[?7l"), std::string::npos);
  W2_CursorPosition(h, 23, 79);
  W2_WriteCharacter(h, 'b');
  const std::string last = sent();
  const std::size_t off = last.find("\x1b[?7l"), b = last.find('b'), on = last.find("\x1b[?7h");
  ASSERT_NE(off, std::string::npos) << last;
  ASSERT_NE(on, std::string::npos) << last;
  EXPECT_LT(off, b);
  EXPECT_LT(b, on);
}

TEST_F(WindowEngineTest, AnOwnedFullWidthRegionScrollsWithTheTerminal) {
  start();
  const int h = base_with_text();
  W2_ScrollRegion(h, 2, 9);
  // Region rows 2 to 9 are rows 3 to 10 for the terminal. The engine sets that region, scrolls,
  // and then must set the full 24 rows again, or later output would scroll in the wrong area.
  ASSERT_EQ(W2_ScrollUp(h, 1), 0);
  const std::string s = sent();
  EXPECT_NE(s.find("\x1b[3;10r"), std::string::npos) << s;
  EXPECT_NE(s.find("\x1b[1;24r"), std::string::npos) << s;
  // Screen memory must follow the scroll done by the terminal: row 2 now holds "row3", whose
  // character at index 3 is '3'.
  EXPECT_EQ(SM_GetChar(2, 3), '3');
  EXPECT_EQ(SM_GetChar(9, 0), ' ');
  EXPECT_EQ(plane_row(h, 9), std::string(80, ' '));
}

}  // namespace

#include "screen/window_package.h"

namespace {

// Several engine codes share one result: -2 and -1 both give 5, and a group of negative codes
// gives 99. Codes such as 0, 1, 2 and 8 pass through unchanged.
TEST(WindowPackage, EngineCodesReachBasicMapped) {
  const struct {
    int engine, basic;
  } cases[] = {{-5, 6}, {-4, 3}, {-3, 4}, {-2, 5}, {-1, 5}, {-9, 9}, {-6, 99}, {-7, 99}, {-8, 99},
               {-10, 99}, {-12, 99}, {-13, 99}, {10, -1}, {0, 0}, {1, 1}, {2, 2}, {8, 8}};
  for (const auto& c : cases) EXPECT_EQ(map_w2_err(c.engine), c.basic) << c.engine;
}

// Takes a function number and the count of its arguments. Where a position comes back it equals
// the count, so the error variable is the last argument: WRESIZE has it at 2 in the short form and
// at 6 in the long one. -1 means there is none.
TEST(WindowPackage, ErrorVariablePositions) {
  EXPECT_EQ(er_var_pos(0, 1), 1);    // WINIT
  EXPECT_EQ(er_var_pos(14, 7), 7);   // WMAKE
  EXPECT_EQ(er_var_pos(25, 6), 6);   // WATSAY
  EXPECT_EQ(er_var_pos(26, 2), 2);   // WRESIZE "A",E
  EXPECT_EQ(er_var_pos(26, 6), 6);   // WRESIZE "A",1,1,10,40,E
  EXPECT_EQ(er_var_pos(24, 1), -1);  // raises 9054
  EXPECT_EQ(er_var_pos(40, 3), 3);   // GETTEXT
  EXPECT_EQ(er_var_pos(55, 10), 10); // AXCREATE
  EXPECT_EQ(er_var_pos(78, 1), -1);
  EXPECT_EQ(er_var_pos(77, 1), 1);
}

}  // namespace

#include "screen/screen_state.h"
#include "screen/terminal_verbs.h"

namespace {

// base_with_text makes its window the current one, which is the window these verbs work on.
// Inserting at row 5 pushes the old row 5 down to row 6, and deleting the blank line brings both
// rows back.
TEST_F(WindowEngineTest, InsertingAndDeletingTheCursorLineRepaintTheWindow) {
  start();
  const int h = base_with_text();
  W2_CursorPosition(h, 5, 0);
  ASSERT_EQ(uWinsert_line(), 0);
  EXPECT_EQ(plane_row(h, 5), std::string(80, ' '));
  EXPECT_EQ(plane_row(h, 6).substr(0, 4), "row5");
  sent();
  EXPECT_EQ(model_.row(6).substr(0, 4), "row5");
  EXPECT_EQ(model_.row(5), "");
  ASSERT_EQ(uWdelete_line(), 0);
  sent();
  EXPECT_EQ(model_.row(5).substr(0, 4), "row5");
  EXPECT_EQ(model_.row(6).substr(0, 4), "row6");
}

TEST_F(WindowEngineTest, AScreenSizeSwitchRemakesTheBaseDisplay) {
  start();
  // The size switch works on the window held in base_handle, so it has to be set before the call.
  base_handle = base_with_text();
  ASSERT_EQ(uWSetScreenSizeSave(1), 0);
  EXPECT_EQ(w2.sncol, 132);
  // The record is looked up after the switch because the display is remade, and this reference is
  // not used again once the next switch has run.
  const W2Window& wide = *w2_record(base_handle);
  EXPECT_EQ(wide.dcols, 132);
  EXPECT_EQ(plane_row(base_handle, 0).substr(0, 4), "row0");
  // The saving switch keeps the old text and fills the 132 - 80 = 52 new columns with blanks. The
  // plain switch further down leaves the base display blank.
  EXPECT_EQ(plane_row(base_handle, 0).substr(80), std::string(52, ' '));
  EXPECT_EQ(W2_GetCurWin(), base_handle);
  EXPECT_EQ(w2_record(base_handle)->shown, 1);
  ASSERT_EQ(uWSetScreenSize(0), 0);
  EXPECT_EQ(w2.sncol, 80);
  EXPECT_EQ(plane_row(base_handle, 0), std::string(80, ' '));
}

}  // namespace

namespace {

// The terminal verbs while windows are on act on the current window.
TEST_F(WindowEngineTest, TerminalVerbsActOnTheCurrentWindow) {
  start();
  const int base = base_with_text();
  const int h = W2_CreateLogicalDisplay(4, 10);
  W2_PositionWindowOnScreen(h, 5, 5);
  W2_ShowWindow(h);
  W2_SetCurrentDisplay(h);
  ASSERT_TRUE(windows_on());
  // Right from the last cell goes to 0,0; left from 0,0 to the last cell.
  uCUP(4, 10);
  uCUF();
  EXPECT_EQ(w2_record(h)->crow, 0);
  EXPECT_EQ(w2_record(h)->ccol, 0);
  uCUB();
  EXPECT_EQ(w2_record(h)->crow, 3);
  EXPECT_EQ(w2_record(h)->ccol, 9);
  // A carriage return writes nothing; 200 is a character.
  uCUP(1, 1);
  uWchar(13);
  EXPECT_EQ(w2_record(h)->ccol, 0);
  uWchar(200);
  EXPECT_EQ(w2_chars(*w2_record(h))[0], 200);
  int row = 0, col = 0;
  // One character was written from the first cell, so the record has column 1 and the verb reports
  // column 2.
  uGETCUP(&row, &col);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 2);
  // Erasing the display clears the current window only.
  uED();
  sent();
  EXPECT_EQ(plane_row(h, 0), std::string(10, ' '));
  EXPECT_EQ(plane_row(base, 0).substr(0, 4), "row0");
  EXPECT_EQ(model_.row(0).substr(0, 4), "row0");
  // BBLIMITNROW: a row below the screen is its last.
  W2_SetCurrentDisplay(base);
  setenv("BBLIMITNROW", "Y", 1);
  uInitBBlimitNrow();
  uCUP(30, 1);
  EXPECT_EQ(w2_record(base)->crow, 23);
  uNOWIN = 1;
  EXPECT_FALSE(windows_on());
}

}  // namespace

namespace {

// The drag loop's keys, and what screen memory held at the corners of the
// dragged window's outer rectangle while the first key was waited for.
std::vector<int> g_drag_keys;
// Index of the next scripted key. The value 0 also tells scripted_drag_key that it is being called
// for the first time.
std::size_t g_drag_next = 0;
int g_dragged = -1;
std::vector<std::pair<int, int>> g_corners_seen;

// The order is top left, top right, bottom left, bottom right. The accept test depends on it when
// it matches corner i with marker character i.
std::vector<std::pair<int, int>> corners(int h) {
  const W2Window& w = *w2_record(h);
  return {{w.otop, w.oleft}, {w.otop, w.oright}, {w.obottom, w.oleft}, {w.obottom, w.oright}};
}

// Stands in for the keyboard. On the first call it samples screen memory under the corners, at a
// moment when the markers are drawn and no key has moved them yet.
int scripted_drag_key() {
  if (g_drag_next == 0)
    for (const auto& [r, c] : corners(g_dragged)) g_corners_seen.emplace_back(SM_GetChar(r, c), SM_GetAttr(r, c));
  // A script that ran out cancels.
  return g_drag_next < g_drag_keys.size() ? g_drag_keys[g_drag_next++] : 1013;
}

class WindowDragTest : public WindowEngineTest {
 protected:
  // The script lives in globals that outlast a test, so each test clears them. The key function is
  // set before framed starts the engine, so W2_Initialise has to leave it in place.
  void SetUp() override {
    WindowEngineTest::SetUp();
    g_drag_keys.clear();
    g_drag_next = 0;
    g_dragged = -1;
    g_corners_seen.clear();
    w2.drag_key = scripted_drag_key;
  }
  // A framed window of 3 x 10 shown at screen row 5, column 10, over the
  // base window's text.
  int framed() {
    // The frame lies outside the 3 by 10 cells, so the outer rectangle covers rows 4 to 8 and
    // columns 9 to 20. g_dragged must be set before the drag, since the key function looks the
    // window up through it.
    start();
    base_with_text();
    const int h = W2_CreateLogicalDisplay(3, 10);
    W2_FrameWindow(h, 0, nullptr);
    W2_PositionWindowOnScreen(h, 5, 10);
    W2_AtSay(h, 1, 1, "DRAG", 0);
    W2_ShowWindow(h);
    sent();
    g_dragged = h;
    return h;
  }
  static int bells(const std::string& bytes) { return static_cast<int>(std::count(bytes.begin(), bytes.end(), '\a')); }
};

TEST_F(WindowDragTest, AcceptMovesTheWindowWhereTheKeysTookIt) {
  const int h = framed();
  for (int accept : {1012, 1014}) {
    // Going back to 0 replays the script and also makes the corners get sampled again; without the
    // clear, the second pass would find eight entries and not four.
    g_drag_next = 0;
    g_corners_seen.clear();
    const int row = w2_record(h)->srow, col = w2_record(h)->scol;
    // Two steps right and one down, then a key that accepts.
    g_drag_keys = {1003, 1003, 1001, accept};
    ASSERT_EQ(W2_DragWindow(h), 0) << accept;
    EXPECT_EQ(w2_record(h)->srow, row + 1) << accept;
    EXPECT_EQ(w2_record(h)->scol, col + 2) << accept;
    // The four corner markers: graphics characters 0 to 3, graphics and blink.
    ASSERT_EQ(g_corners_seen.size(), 4u);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(g_corners_seen[static_cast<std::size_t>(i)], std::make_pair(i, 132)) << accept << " " << i;
  }
  sent();
  // Two drags took it from (5, 10) to (7, 14); the rows of its old frame
  // that it left show the base window again.
  EXPECT_EQ(model_.row(8).substr(15, 4), "DRAG") << model_.text();
  EXPECT_EQ(model_.row(4).substr(9, 12), std::string(12, '.')) << model_.text();
  EXPECT_EQ(model_.row(6).substr(13, 2), "+-") << model_.text();
}

TEST_F(WindowDragTest, CancelAndRefusedMovesLeaveTheWindowWhereItWas) {
  const int h = framed();
  // A copy and not a reference, since the record itself is what the drag may change.
  const W2Window before = *w2_record(h);
  // Five rows up: the frame's top reaches row 0 after four, the fifth is
  // refused with the bell; a key without a meaning rings it too.
  g_drag_keys = {1000, 1000, 1000, 1000, 1000, 1005, 1013};
  ASSERT_EQ(W2_DragWindow(h), 0);
  EXPECT_EQ(bells(sent()), 2);
  EXPECT_EQ(w2_record(h)->srow, before.srow);
  EXPECT_EQ(w2_record(h)->scol, before.scol);
  // The window was never drawn anywhere else, and its corners are back.
  EXPECT_EQ(model_.row(6).substr(11, 4), "DRAG") << model_.text();
  for (const auto& [r, c] : corners(h)) EXPECT_NE(SM_GetAttr(r, c), 132) << r << "," << c;
}

TEST_F(WindowDragTest, OnlyAShownWindowIsDragged) {
  start();
  const int h = W2_CreateLogicalDisplay(3, 10);
  EXPECT_EQ(W2_DragWindow(h), kW2NotShown);
  EXPECT_EQ(g_drag_next, 0u);
}

// Window groups: the base window's group 0 is in use from the start; a
// hidden group's windows leave the screen but stay in the shown list.
TEST_F(WindowEngineTest, GroupsHideShowAndDeleteTheirWindows) {
  start();
  const int base = base_with_text();
  const int g = W2_CreateGroup();
  ASSERT_EQ(g, 1);
  const int h = W2_CreateLogicalDisplay(2, 6);
  W2_PositionWindowOnScreen(h, 3, 30);
  W2_AtSay(h, 0, 0, "GROUP1", 0);
  ASSERT_EQ(W2_SetGroup(h, g), 0);
  W2_ShowWindow(h);
  sent();
  ASSERT_EQ(model_.row(3).substr(30, 6), "GROUP1");
  const int level = w2_record(h)->level;

  ASSERT_EQ(W2_HideGroup(g), 0);
  sent();
  EXPECT_EQ(model_.row(3).substr(30, 6), "......") << model_.text();
  // This is not a plain hide: the window is off the screen, but group_hidden marks it, and its
  // level and its place at the top stay, so showing the group puts it back at the same depth.
  EXPECT_EQ(w2_record(h)->shown, 0);
  EXPECT_EQ(w2_record(h)->group_hidden, 1);
  EXPECT_EQ(w2_record(h)->level, level);
  EXPECT_EQ(w2.top, h);

  ASSERT_EQ(W2_ShowGroup(g, 0), 0);
  sent();
  EXPECT_EQ(model_.row(3).substr(30, 6), "GROUP1");
  EXPECT_EQ(w2_record(h)->shown, 1);
  EXPECT_EQ(model_.row(0).substr(0, 4), "row0");

  // Shown alone, the group keeps only its own windows on the screen.
  ASSERT_EQ(W2_ShowGroup(g, 1), 0);
  sent();
  EXPECT_EQ(model_.row(3).substr(30, 6), "GROUP1");
  EXPECT_EQ(model_.row(0), "") << model_.text();
  ASSERT_EQ(W2_ShowGroup(0, 0), 0);
  sent();
  EXPECT_EQ(model_.row(0).substr(0, 4), "row0");

  // Deleting the group deletes the windows its hiding took off the screen
  // and frees its number.
  W2_HideGroup(g);
  ASSERT_EQ(W2_DeleteGroup(g), 0);
  EXPECT_EQ(w2_record(h), nullptr);
  EXPECT_EQ(w2.top, base);
  EXPECT_EQ(W2_CreateGroup(), g);
}

TEST_F(WindowEngineTest, TwentyGroupsAtMost) {
  start();
  // The loop starts at 1 because group 0 is already taken, so one create fewer than kW2Groups
  // succeeds. Valid group numbers run from 0 to kW2Groups - 1, and the calls below refuse the
  // values on either side.
  for (int g = 1; g < kW2Groups; ++g) ASSERT_EQ(W2_CreateGroup(), g);
  EXPECT_EQ(W2_CreateGroup(), kW2Range);
  const int h = W2_CreateLogicalDisplay(1, 1);
  EXPECT_EQ(W2_SetGroup(h, kW2Groups), kW2Range);
  EXPECT_EQ(W2_HideGroup(-1), kW2Range);
  EXPECT_EQ(W2_ShowGroup(kW2Groups, 0), kW2Range);
  EXPECT_EQ(W2_DeleteGroup(kW2Groups), kW2Range);
}

}  // namespace
