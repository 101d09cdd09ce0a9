// The monitor's menus on a window engine in the test's process: sizes,
// the keys that move and choose, and the results of misuse.
#include "qrtmon500/monitor_menus.h"
#include "window_screen.h"

#include <cstring>

namespace {

// Runs the menu library inside the test process and checks what it returns, draws and rings. The
// fixture builds a nine-item drop-down and a five-item bar. The tests queue keys with type() first
// and then call MN_ActionMenu, which works through them and returns the chosen item's number or a
// code. An accepted choice does not carry over: the next run on the same menu starts at its first
// item again.
class WindowMenusTest : public qrt_test::WindowScreen {
 protected:
  void SetUp() override {
    WindowScreen::SetUp();
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on uninitialised
    // menus.
    ASSERT_EQ(MN_Initialise(-1), 0);
  }
  // The monitor's main menu.
  static int main_menu() {
    // An item's number is its row here plus one, so reordering the rows changes the results the
    // tests expect.
    static const char* const kRows[][2] = {
        {"R", "Report Status"},  {"S", "Start Run-Time"},     {"K", "Kill Run-Time"},
        {"D", "Delete Job"},     {"I", "Interrupt Job"},      {"T", "Terminate  Job"},
        {"X", "eXamine semaphores"}, {"L", "Delete Lock"},    {"Q", "Quit"}};
    const int m = MN_CreateMenu(kMnDropDown);
    for (int i = 0; i < 9; ++i) {
      MN_AddItem(m, i + 1, kRows[i][0], kRows[i][1]);
      if (i) MN_SeperateBefore(m, i + 1);
    }
    MN_FrameMenuWindow(m, -1);
    MN_PositionMenuWindow(m, 2, 2);
    MN_TitleMenuWindow(m, -1, -1, -1, "monitor");
    MN_ShadowMenuWindow(m, -1, -1, -1);
    return m;
  }
  static int report_bar() {
    const int m = MN_CreateMenu(kMnBar);
    MN_AddItem(m, 1, "Lock", "More lock details");
    MN_AddItem(m, 2, "Job", "More job details");
    MN_AddItem(m, 3, "Files", "More file details");
    MN_AddItem(m, 4, "Procedures", "Show shared procedures");
    MN_AddItem(m, 5, "Quit", "Return to main menu");
    MN_FrameMenuWindow(m, -1);
    MN_PositionMenuWindow(m, 21, 22);
    return m;
  }
};

TEST_F(WindowMenusTest, MainMenuLetterMovesAndAcceptChooses) {
  const int m = main_menu();
  int rows = 0, cols = 0;
  ASSERT_EQ(mn_window_size(m, &rows, &cols), 0);
  EXPECT_EQ(rows, 17);  // nine items and eight separators
  // The key letter, a space, and the longest text, "eXamine semaphores", with 18 characters.
  EXPECT_EQ(cols, 1 + 1 + 18);
  type("K");
  EXPECT_EQ(MN_ActionMenu(m), kMnEscape);  // K alone selects, does not choose
  type("K\r");
  EXPECT_EQ(MN_ActionMenu(m), 3);
  type("k\r");
  EXPECT_EQ(MN_ActionMenu(m), 3);
  // Two downs and an up from item 1 go 2, 3, 2.
  type("\x1b[B\x1b[B\x1b[A\r");
  EXPECT_EQ(MN_ActionMenu(m), 2);
  type(" \x01\x01\r");  // next, then twice back, wrapping to the last
  EXPECT_EQ(MN_ActionMenu(m), 9);
}

TEST_F(WindowMenusTest, DropDownIsDrawnWhileItRuns) {
  const int m = main_menu();
  std::string seen;
  // A hot key reads the screen in the middle of the run.
  static std::string* out = nullptr;
  out = &seen;
  // The lambda captures nothing, so it reaches the local string through the static pointer, which
  // must be set before the key is handled.
  KB_HotKey('?', [] { *out = screen().text(); });
  type("?\r");
  EXPECT_EQ(MN_ActionMenu(m), 1);
  EXPECT_NE(seen.find("monitor"), std::string::npos) << seen;
  EXPECT_NE(seen.find("K Kill Run-Time"), std::string::npos) << seen;
  EXPECT_NE(seen.find("R Report Status"), std::string::npos) << seen;
  // Gone after the run.
  EXPECT_EQ(screen().text().find("Kill Run-Time"), std::string::npos);
}

TEST_F(WindowMenusTest, BarSizeAndSidewaysKeys) {
  const int m = report_bar();
  int rows = 0, cols = 0;
  ASSERT_EQ(mn_window_size(m, &rows, &cols), 0);
  EXPECT_EQ(rows, 2);
  // The five names take 4 + 3 + 5 + 10 + 4 = 26 columns, and four gaps of two add 8.
  EXPECT_EQ(cols, 34);
  type("\x1b[C\x1b[C\r");
  EXPECT_EQ(MN_ActionMenu(m), 3);
  const int before = bells();
  type("\x1b[A\x1b[D\r");  // UP rings, LEFT wraps to the last
  EXPECT_EQ(MN_ActionMenu(m), 5);
  EXPECT_EQ(bells(), before + 1);
  type("P\r");
  EXPECT_EQ(MN_ActionMenu(m), 4);
}

TEST_F(WindowMenusTest, DropDownRingsOnLeftAndLeavesSidewaysWithoutItems) {
  const int m = main_menu();
  const int before = bells();
  // Each sideways key only rings, so the run is still on item 1 when Return comes.
  type("\x1b[D\x1b[C\r");
  EXPECT_EQ(MN_ActionMenu(m), 1);
  EXPECT_EQ(bells(), before + 2);
  // With all nine items in state 2, a sideways key ends the run with its own code instead of
  // ringing.
  for (int i = 1; i <= 9; ++i) MN_SetItemState(m, i, 2);
  type("\x1b[D");
  EXPECT_EQ(MN_ActionMenu(m), kMnSideLeft);
  type("\x08");
  EXPECT_EQ(MN_ActionMenu(m), kMnSideRight);
  MN_SetItemState(m, 5, 0);
  type("Q\r");  // Q is disabled: the bell, and Return takes the one left
  EXPECT_EQ(MN_ActionMenu(m), 5);
}

TEST_F(WindowMenusTest, Misuse) {
  const int m = MN_CreateMenu(kMnDropDown);
  ASSERT_EQ(MN_AddItem(m, 1, "First", "one"), 0);
  EXPECT_EQ(MN_AddItem(m, 1, "Second", "two"), -5);
  char name[32];
  ASSERT_EQ(MN_GetMenuItem(m, 1, name), 0);
  EXPECT_STREQ(name, "First");
  EXPECT_EQ(MN_GetMenuItem(m, 2, name), -4);
  EXPECT_EQ(MN_CreateMenu(3), -1);
  EXPECT_EQ(MN_AddItem(60, 1, "x", ""), -1);
  // Keep this before the next successful MN_CreateMenu, which could make m + 1 a real menu.
  EXPECT_EQ(MN_AddItem(m + 1, 1, "x", ""), -4);
  EXPECT_EQ(MN_AddText(m, 0, 0, "t", 16), -1);
  const int empty = MN_CreateMenu(kMnBar);
  EXPECT_EQ(MN_ActionMenu(empty), -1);

  const int b = MN_CreateMenu(kMnButtons);
  MN_AddItem(b, 1, "OK", nullptr);
  MN_AddItem(b, 2, "Cancel", nullptr);
  type("\r");
  EXPECT_EQ(MN_ActionMenu(b), 1);  // framed from creation
  MN_FrameMenuWindow(b, 0);
  EXPECT_EQ(MN_ActionMenu(b), -1);

  static int reported = 0;
  MN_SetErrorFunction([](int code) { reported = code; });
  EXPECT_EQ(MN_DeleteMenu(m), 0);
  // A deleted menu's number gives -4, both as the result and through the error function.
  EXPECT_EQ(MN_AddItem(m, 1, "x", ""), -4);
  EXPECT_EQ(reported, -4);
  MN_ClearErrorFunction();
}

}  // namespace
