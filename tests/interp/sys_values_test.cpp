/*
 * Checks the values uSYSdo gives for SYS numbers after the state behind them has been set: clock,
 * environment, error code, channel table, program level or cursor. The SysValues fixture fixes the
 * clock, time zone and year offset so that dates can be compared exactly. Several environment
 * variables take effect at the next uSYSdo call, while the date window and Julian settings have
 * init routines that must run after a change. SysLevel and SysScreen build on job fixtures, since
 * they swap programs or run PRINT lines.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "base/arith64.h"
#include "base/calendar.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "files/channels.h"
#include "interp/sys_values.h"
#include "packages/web/web_backend.h"
#include "screen/screen_panes.h"
#include "screen/screen_state.h"
#include "screen/window_engine.h"
#include "screen/window_routines.h"
#include "shell/startup.h"
#include "store/program_levels.h"
#include "store/store_state.h"
#include "support/channel_job.h"
#include "support/fresh_job.h"
#include "support/immediate_run_level.h"

namespace {

// 14:05:09 on 3 April 2026, UTC.
std::time_t fixed_clock() { return 1775225109; }

class SysValues : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // The C library picks up the changed TZ here; without it, local times could still follow the
    // old zone.
    tzset();
    sys_set_clock(fixed_clock);
    set_year_offset(0);
    unsetenv("BBDATEWINDOW");
    unsetenv("BBJULIANFLAGS");
    // Both init routines come after the unsetenv calls, so settings from the developer's own
    // environment do not reach the tests.
    uDateWindowInit();
    uJulianFlagsInit();
    glob_init();
    is_CLBX = 0;
  }
  void TearDown() override {
    // Removes the fixed clock, so that later tests in the same process do not run on it.
    sys_set_clock(nullptr);
    set_year_offset(0);
    unsetenv("BBSYS4INC");
    unsetenv("BBSYS30");
    unsetenv("BBRDOS");
    is_CLBX = 0;
  }
};

TEST_F(SysValues, TimeAndDateUnderAFixedClock) {
  // SYS 0 is the seconds since midnight: 14*3600 + 5*60 + 9 = 50709. SYS 27 packs the time as
  // hhmmss, SYS 28 the date as mmddyy and SYS 2028 as mmddyyyy, each losing its leading zero where
  // it has one.
  const int64_t table[][2] = {{0, 50709},   {1, 3},       {2, 4},       {3, 2026},
                              {12, 9},      {13, 5},      {14, 14},     {27, 140509},
                              {28, 40326},  {2028, 4032026}, {152, 21278}};
  for (const auto& row : table) EXPECT_EQ(uSYSdo(static_cast<int32_t>(row[0])), row[1]) << row[0];
  EXPECT_EQ(uSYStod(999), 260403);
  EXPECT_EQ(uSYSdo(999), 0);  // yymmdd is not a SYS number
}

TEST_F(SysValues, YearOffsetMovesTheYearValues) {
  set_year_offset(10);
  EXPECT_EQ(uSYSdo(3), 2036);
  EXPECT_EQ(uSYSdo(28), 40336);
  EXPECT_EQ(uSYSdo(2028), 4032036);
  // Ten years add 3653 days to 21278: 3650 plus the leap days of 2028, 2032 and 2036.
  EXPECT_EQ(uSYSdo(152), 24931);
}

TEST_F(SysValues, TerminalPortAndSerialNumbers) {
  glob_set(kGlobPort, -1);
  setenv("BBSYS4INC", "100", 1);
  // The increment of 100 is not added to port -1, but it is to port 5, giving 105.
  EXPECT_EQ(uSYSdo(4), -1);
  glob_set(kGlobPort, 5);
  EXPECT_EQ(uSYSdo(4), 105);
  unsetenv("BBSYS4INC");
  EXPECT_EQ(uSYSdo(4), 5);
  // Reading SYS 29 has an effect: the thousands grow by one at each read with the port added, so
  // one more read here would shift the values that follow.
  EXPECT_EQ(uSYSdo(29), 1005);
  EXPECT_EQ(uSYSdo(29), 2005);
  EXPECT_EQ(uSYSdo(29), 3005);
  setenv("BBRDOS", "Y", 1);
  // The count goes on to 4, but with BBRDOS set it is given without the port.
  EXPECT_EQ(uSYSdo(29), 4);
}

// Positive codes pass through both maps unchanged. Negative codes without an entry get a fixed
// fallback, -60 for SYS 31 and -223 for SYS 7.
TEST_F(SysValues, ErrorCodeMaps) {
  EXPECT_EQ(uMAPsys31(-2), -1);  // the first of the two pairs wins
  EXPECT_EQ(uMAPsys31(-46), -25);
  EXPECT_EQ(uMAPsys31(12), 12);
  EXPECT_EQ(uMAPsys31(-999), -60);
  EXPECT_EQ(uMAPsys7(-20), -1);
  EXPECT_EQ(uMAPsys7(-103), 0);
  EXPECT_EQ(uMAPsys7(7), 7);
  EXPECT_EQ(uMAPsys7(-999), -223);
  uSETsys7(-2);
  EXPECT_EQ(uSYSdo(7), -2);
  EXPECT_EQ(uSYSdo(31), -1);
  // For 83, SYS 31 gives the value in usr_sys31_value, but with is_CLBX set it gives the code
  // itself.
  uSETsys7(83);
  usr_sys31_value = -4711;
  EXPECT_EQ(uSYSdo(31), -4711);
  is_CLBX = 1;
  EXPECT_EQ(uSYSdo(31), 83);
}

TEST_F(SysValues, LowestFreeChannelSkipsTheTerminal) {
  size_channel_table();
  for (int c = 0; c < MAX_CHAN; ++c) uCCB[c].fd = -1;
  for (int c = 0; c < 3; ++c) uCCB[c].fd = 100 + c;
  EXPECT_EQ(uSYSdo(34), 3);
  // Entry 16 keeps its -1 from the first loop, so the answer is -1 even though that entry is free.
  for (int c = 0; c < MAX_CHAN; ++c)
    if (c != 16) uCCB[c].fd = 100;
  EXPECT_EQ(uSYSdo(34), -1);
  uCCB[16].fd = -1;
  EXPECT_EQ(uSYSdo(34), -1);
  for (int c = 0; c < MAX_CHAN; ++c) uCCB[c].fd = -1;
  is_CLBX = 1;
  // With is_CLBX the answer follows the precision instead of the lowest free entry: 1 for
  // precision 4, otherwise half of it, so 8 gives 4.
  EXPECT_EQ(uSYSdo(34), uPRECISION == 4 ? 1 : uPRECISION / 2);
  EXPECT_EQ(uSYSdo(49), MAX_CHAN - 1);
}

TEST_F(SysValues, CapabilityFlagsAndConstants) {
  const int64_t base = uSYSdo(30);
  // The mask picks the fixed flags and the low three bits, which hold the precision.
  EXPECT_EQ(base & 0x410807, 0x410800 | uGETprec());
  setenv("BBSYS30", "32", 1);
  EXPECT_EQ(uSYSdo(30), base | 32);
  // A negative BBSYS30 adds no bits, whereas 32 was ORed into the value.
  setenv("BBSYS30", "-5", 1);
  EXPECT_EQ(uSYSdo(30), base);
  const int64_t constants[][2] = {{16, 6656}, {160, 22}, {171, 5}, {172, 30}, {2000, 1}, {6, 0}, {99999, 0}, {-1, 0}};
  for (const auto& row : constants) EXPECT_EQ(uSYSdo(static_cast<int32_t>(row[0])), row[1]) << row[0];
  EXPECT_EQ(uSYSdo(109), getpid());
  EXPECT_EQ(uSYSdo(100), 0);
  uCFWeb = 1;
  EXPECT_EQ(uSYSdo(100), 2);
  // uCFWeb is still set, so this also shows that uGUI takes precedence.
  uGUI = 1;
  EXPECT_EQ(uSYSdo(100), 1);
  EXPECT_EQ(uSYSdo(30) & 0x100000, 0x100000);
  // The fixture does not reset these two flags, so the test clears them itself.
  uGUI = 0;
  uCFWeb = 0;
}

TEST_F(SysValues, ErrorAndHandlerPositions) {
  set_error_position(0, 1230, 0);
  EXPECT_EQ(uSYSdo(20), 1230);
  on_err = 0;
  onerr_ln = 7;
  EXPECT_EQ(uSYSdo(158), 0);
  sys_note_goto(10, 20);
  sys_note_goto(30, 40);
  // SYS 154 and 155 give the latest pair noted, 156 and 157 the pair before it.
  const int64_t gotos[] = {30, 40, 10, 20};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(uSYSdo(154 + i), gotos[i]);
  sys_clear_gotos();
  EXPECT_EQ(uSYSdo(154), 0);
}

class SysLevel : public qrt_test::FreshJob {};

TEST_F(SysLevel, Sys24IsTheProgramLevel) {
  EXPECT_EQ(uSYSdo(24), 0);
  uSWPout();
  EXPECT_EQ(uSYSdo(24), 1);
  uSWPout();
  EXPECT_EQ(uSYSdo(24), 2);
  uSWPin();
  EXPECT_EQ(uSYSdo(24), 1);
  uSWPin();
  EXPECT_EQ(uSYSdo(24), 0);
}

// The cursor and the client's pane of a job on the terminal.
class SysScreen : public qrt_test::ChannelJobOn<gen_test::RunLines> {
 protected:
  void TearDown() override {
    // The windows are closed only if the test opened them, and before the base class takes the job
    // down.
    if (!uNOWIN) W2_UnInit();
    SMQGXFreeScreenPanes();
    ChannelJobOn::TearDown();
  }
  // uWBASE points into this buffer, so it must not be resized while windows are open. As a member
  // it outlives TearDown, where they are closed.
  std::vector<uint8_t> area_ = std::vector<uint8_t>(300000);
};

// SYS(163) and SYS(164) follow the cursor, 1-based, on the screen and in
// the current window.
TEST_F(SysScreen, CursorRowAndColumn) {
  // The pass without windows comes first, because the second opens windows that stay open until
  // TearDown.
  for (const bool windows : {false, true}) {
    if (windows) {
      uWBASE = area_.data();
      MAX_WSTORE = static_cast<int32_t>(area_.size());
      uNOWIN = save_uNOWIN = 0;
      ASSERT_GE(uWinit(), 0);
    } else {
      uNOWIN = 1;
    }
    // PRINT @ takes the column before the row, so SYS 163 gives 5 and SYS 164 gives 10. The
    // closing semicolon keeps the cursor from moving to a new line.
    ASSERT_EQ(run_line("PRINT @(10,5);"), 0);
    EXPECT_EQ(uSYSdo(163), 5) << windows;
    EXPECT_EQ(uSYSdo(164), 10) << windows;
    ASSERT_EQ(run_line("PRINT @(1,1);\"AB\";"), 0);
    EXPECT_EQ(uSYSdo(163), 1) << windows;
    EXPECT_EQ(uSYSdo(164), 3) << windows;
  }
}

TEST_F(SysScreen, TheClientsCurrentPane) {
  EXPECT_EQ(uSYSdo(666), 0);
  SMQGXResizePane(3, 5, 20);
  SMQGXChangePane(3, 0);
  EXPECT_EQ(uSYSdo(666), 3);
  SMQGXChangePane(0, 0);
  EXPECT_EQ(uSYSdo(666), 0);
}

}  // namespace
