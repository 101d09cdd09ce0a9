// The window routines behind the WINDOWS package, called as the dispatcher
// calls them, with the CALL's arguments given by a stand-in of the
// user-subroutine interface.
#include "base/base_state.h"
#include "screen/screen_hooks.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "screen/terminal_verbs.h"
#include "screen/window_engine.h"
#include "screen/window_routines.h"
#include "store/store_state.h"
#include "support/fresh_job.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

// The arguments of the CALL in progress: numbers or texts, from 1.
std::vector<std::variant<int32_t, std::string>> g_args;

const UsrCalls kStandIn = {
    nullptr,
    [] { return static_cast<int32_t>(g_args.size()); },
    [] { return int32_t{0}; },
    [](int n) { return std::get<int32_t>(g_args[static_cast<size_t>(n - 1)]); },
    [](int n, int32_t v) { g_args[static_cast<size_t>(n - 1)] = v; },
    [](int n) { return static_cast<int32_t>(std::get<std::string>(g_args[static_cast<size_t>(n - 1)]).size()); },
    [](int n) { return std::get<std::string>(g_args[static_cast<size_t>(n - 1)]).data(); },
    [](int n) { return static_cast<int32_t>(std::get<std::string>(g_args[static_cast<size_t>(n - 1)]).size()); },
    [](int, int32_t) {},
    [] { throw 0; },
    [] { throw 37; },
    [](int number) { throw number; },
};

class WindowRoutinesTest : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    screen_hooks().usr = &kStandIn;
    uWBASE = area_.data();
    MAX_WSTORE = static_cast<int32_t>(area_.size());
    uNOWIN = save_uNOWIN = 0;
    ASSERT_EQ(uWinit(), 0);
  }
  void TearDown() override {
    W2_UnInit();
    FreshJob::TearDown();
  }
  static int call(int slot, std::vector<std::variant<int32_t, std::string>> args) {
    g_args = std::move(args);
    return window_handler(slot)();
  }
  std::vector<uint8_t> area_ = std::vector<uint8_t>(300000);
};

constexpr int kWmake = 14, kWatsay = 25;

// Into the base display (an empty name), which wraps and scrolls: the last
// of 7167 characters lands in column 46 of the last row, where the 8000th
// would have been the last column.
TEST_F(WindowRoutinesTest, AtSayWritesAtMost7167Characters) {
  std::string text;
  for (int i = 0; i < 8000; ++i) text += static_cast<char>('a' + i % 26);
  ASSERT_EQ(call(kWatsay, {std::string(""), 0, 0, text, 0, 0}), 0);
  const W2Window& w = *w2_record(base_handle);
  EXPECT_EQ(w.crow, 23);
  EXPECT_EQ(w.ccol, 47);
  EXPECT_EQ(w2_chars(w)[23 * 80 + 46], text[7166]);
}

// A definition switch that keeps the screen keeps the windows with what they
// hold: the window layer is not started again, as the clearing switch does.
TEST_F(WindowRoutinesTest, ADefinitionSwitchThatKeepsTheScreenKeepsTheWindows) {
  const std::string tdf = QRT_DEMO_DIR "/ansi.tdf";
  testing::internal::CaptureStdout();
  ASSERT_EQ(uVDU_INIT(tdf.c_str()), 0);
  ASSERT_EQ(call(kWmake, {std::string("w1"), 2, 5, 10, 40, 7, 0}), 0);
  const int base = base_handle;
  W2_AtSay(base, 0, 0, "BASE", 0);
  EXPECT_EQ(tdf_switch_keeping_screen(tdf.c_str(), static_cast<int>(tdf.size())), 0);
  EXPECT_GE(uWfind("W1"), 0);
  EXPECT_EQ(base_handle, base);
  char text[8] = "";
  ASSERT_EQ(W2_getstr(base, 0, 0, 4, text), 0);
  EXPECT_STREQ(text, "BASE");
  EXPECT_EQ(uNEWtdf(tdf.c_str(), static_cast<int>(tdf.size())), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_LT(uWfind("W1"), 0);
  ASSERT_EQ(W2_getstr(base_handle, 0, 0, 4, text), 0);
  EXPECT_STREQ(text, "    ");
}

TEST_F(WindowRoutinesTest, MakingAWindowOfTheTableAndItsLimits) {
  ASSERT_EQ(call(kWmake, {std::string("w1"), 2, 5, 10, 40, 7, 0}), 0);
  const W2Window& w = *w2_record(namtoh("W1"));
  EXPECT_EQ(w.drows, 7);
  EXPECT_EQ(w.dcols, 37);
  EXPECT_EQ(w.srow, 3);
  EXPECT_EQ(w.scol, 6);
  EXPECT_EQ(w.shadow_side, 4);
  EXPECT_EQ(*w2_text(w.btl_text), " w1 ");
  EXPECT_EQ(w.btl_on_shadow, 1);
  EXPECT_EQ(std::string(window[uWfind("w1")].name, 2), "W1");
  EXPECT_EQ(call(kWmake, {std::string("W1"), 0, 0, 2, 2, 0, 0}), kWinNameUsed);
  EXPECT_EQ(call(kWmake, {std::string("BIG"), 0, 0, 25, 80, 0, 0}), kWinTooLarge);
  // A description shorter than six bytes, and a count above 16.
  EXPECT_EQ(call(1, {std::string("X"), std::string("12345"), 0}), kWinTooShort);
  EXPECT_EQ(call(1, {std::string("X"), std::string("\1\1\5\5\0\21", 6), 0}), kWinTooLarge);
}

// The scroll marker of a named window: set in the engine's window, an
// unknown name 1, a name whose engine window has gone 5, the client 0.
TEST_F(WindowRoutinesTest, ScrollMarkerOfANamedWindow) {
  ASSERT_EQ(call(kWmake, {std::string("w1"), 2, 5, 10, 40, 1, 0}), 0);
  const int h = namtoh("w1");
  ASSERT_GE(h, 0);
  EXPECT_EQ(uWscroll_marker("w1", 3), 0);
  EXPECT_EQ(w2_record(h)->marker, w2_record(h)->otop + 3);
  EXPECT_EQ(uWscroll_marker("W1", -1), 0);
  EXPECT_EQ(w2_record(h)->marker, -1);
  EXPECT_EQ(uWscroll_marker("nope", 1), kWinUnknown);
  uGUI = 1;
  EXPECT_EQ(uWscroll_marker("nope", 1), 0);
  uGUI = 0;
  ASSERT_EQ(W2_DeleteLogicalDisplay(h), 0);
  EXPECT_EQ(uWscroll_marker("w1", 1), 5);
}

}  // namespace
