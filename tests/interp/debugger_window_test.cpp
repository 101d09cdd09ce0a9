// The debugger window: a window named "DEBUG" comes up current where the
// debugger stops a program and goes when the program starts or goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interp/debugger_window.h"
#include "interp/interp_state.h"
#include "screen/screen_state.h"
#include "screen/window_engine.h"
#include "screen/window_routines.h"
#include "store/store_state.h"
#include "support/fresh_job.h"

namespace {

// These tests switch the debugger window on and off and check which window is shown and current,
// and the two flags for wanted and shown. SetUp hands the window engine a private storage area,
// which must be in place before uWinit, and notes the window current at the start as base_.
// TearDown shuts the engine down while that area still exists.
class DebuggerWindow : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    uWBASE = area_.data();
    MAX_WSTORE = static_cast<int32_t>(area_.size());
    uNOWIN = save_uNOWIN = 0;
    ASSERT_EQ(uWinit(), 0);
    base_ = W2_GetCurWin();
  }
  void TearDown() override {
    W2_UnInit();
    FreshJob::TearDown();
  }
  // Gives -1 when no window has that name, so an expected 0 also proves that the window exists but
  // is hidden.
  static int shown(const char* name) {
    const W2Window* w = w2_record(namtoh(name));
    return w ? w->shown : -1;
  }
  std::vector<uint8_t> area_ = std::vector<uint8_t>(300000);
  const uint8_t map_[16] = {};
  int base_ = -1;
};

TEST_F(DebuggerWindow, DebugWindowComesUpCurrentAndGoesAgain) {
  ASSERT_EQ(uWadd("DEBUG", 2, 2, 8, 40, 0, map_), 0);
  EXPECT_EQ(shown("DEBUG"), 0);
  uDBwindow_on();
  EXPECT_EQ(shown("DEBUG"), 1);
  EXPECT_EQ(W2_GetCurWin(), namtoh("DEBUG"));
  EXPECT_EQ(dbg_window_wanted, 1);
  uDBwindow_off();
  EXPECT_EQ(shown("DEBUG"), 0);
  // Hiding the window hands the current place back to the window that had it before.
  EXPECT_EQ(W2_GetCurWin(), base_);
  EXPECT_EQ(dbg_window_wanted, 0);
  // Off again, with nothing shown, leaves the windows alone.
  uDBwindow_off();
  EXPECT_EQ(W2_GetCurWin(), base_);
}

// Two cases leave the screen alone: no window named DEBUG exists, or it exists while uNOWIN is
// set.
TEST_F(DebuggerWindow, WithoutTheWindowOrWithWindowsOffOnlyTheWishIsKept) {
  uDBwindow_on();
  EXPECT_EQ(dbg_window_wanted, 1);
  EXPECT_EQ(dbg_window_shown, 0);
  EXPECT_EQ(W2_GetCurWin(), base_);
  uDBwindow_off();
  ASSERT_EQ(uWadd("DEBUG", 2, 2, 8, 40, 0, map_), 0);
  uNOWIN = 1;
  uDBwindow_on();
  EXPECT_EQ(shown("DEBUG"), 0);
  uDBwindow_off();
  EXPECT_EQ(dbg_window_wanted, 0);
  uNOWIN = 0;
}

}  // namespace
