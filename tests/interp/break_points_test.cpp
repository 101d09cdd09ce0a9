// The debugger's control state as the remote IDE and the query compiler
// reach it: the trace flag, line references, watch slots and break flags.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/errors.h"
#include "interp/break_points.h"
#include "interp/trace_hooks.h"
#include "store/numeric_names.h"
#include "store/workspace.h"
#include "support/console_capture.h"
#include "support/empty_program_store.h"

namespace {

// Drives the debugger's global control state directly and checks what it leaves behind. The
// fixture enters three program lines and clears the trace level, the single break line and the
// watch slots around each test, because these are process-wide. Most state feeds one flag, uTRdo,
// which uTRset recomputes, so a test that writes a source variable itself must call uTRset before
// reading the flag. Console output is captured for the whole test.
class BreakPoints : public store_test::ProgramStore {
 protected:
  void SetUp() override {
    ProgramStore::SetUp();
    console = std::make_unique<qrt_test::ConsoleCapture>();
    trace_level = 0;
    break_point = 0;
    uDBnew_watch(nullptr);
    uDBset_won();
    n10 = store_test::enter(10, 1);
    n20 = store_test::enter(20, 2);
    n30 = store_test::enter(30, 3);
    // Comes last so that uTRdo is computed from the cleared sources.
    uTRset();
  }
  void TearDown() override {
    console.reset();
    // The environment outlives the test, and a leftover new-list mode would change how later tests
    // resolve line numbers.
    unsetenv("BBNEWLIST");
    trace_level = 0;
    break_point = 0;
    uDBnew_watch(nullptr);
    uDBset_won();
    uTRdo = 0;
    ProgramStore::TearDown();
  }
  const std::string& shown() const { return qrt_test::ConsoleCapture::text(); }
  std::unique_ptr<qrt_test::ConsoleCapture> console;
  int n10 = 0, n20 = 0, n30 = 0;
};

TEST_F(BreakPoints, TraceFlagFollowsEachOfItsSources) {
  EXPECT_EQ(uTRdo, 0);
  break_point = 20;
  uTRset();
  EXPECT_EQ(uTRdo, 1);
  break_point = 0;
  uTRset();
  EXPECT_EQ(uTRdo, 0);
  uLTset_breakpoint(n30);
  uTRset();
  EXPECT_EQ(uTRdo, 1);
  // Clears the break points and refreshes uTRdo itself; no uTRset call is needed here.
  uDBno_brk();
  EXPECT_EQ(uTRdo, 0);
  EXPECT_FALSE(uLTis_breakpoint(n30));
  trace_level = 2;
  uTRset();
  EXPECT_EQ(uTRdo, 1);
}

TEST_F(BreakPoints, LineReferencesNameNumbersOrPhysicalLines) {
  EXPECT_EQ(uDBGFindLnode("20", 1), n20);
  EXPECT_EQ(uDBGFindLnode("30\n", 1), n30);
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(uDBGFindLnode("25", 0), -1);
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(uDBGFindLnode("25", 1), -1);
  EXPECT_EQ(uDBGFindLnode("@NOWHERE", 1), -1);
  // The captured text accumulates: one message for each of the two misses made with second
  // argument 1, none for the silent lookup with 0.
  EXPECT_EQ(shown(), "No such line.\nNo such line.\n");
  // In new-list mode a plain number is the physical line.
  setenv("BBNEWLIST", "Y", 1);
  EXPECT_EQ(uDBGFindLnode("2", 0), n20);
  // Read as a physical line, 20 lies beyond the three entered lines.
  EXPECT_EQ(uDBGFindLnode("20", 0), -1);
}

TEST_F(BreakPoints, WatchConditionsTakeReuseAndFillTheSlots) {
  const int x = uNSTlkup("X", 1);
  ASSERT_GE(x, 0);
  int slot = -1;
  // Status 1 means the variable is unknown, 0 that a slot was taken, 2 that no slot is left.
  EXPECT_EQ(uDBG_add_watch("NOSUCH=1", &slot), 1);
  EXPECT_EQ(uDBGis_watch_on, 0);
  EXPECT_EQ(uDBG_add_watch("X=5", &slot), 0);
  EXPECT_EQ(slot, 0);
  int mode = -1;
  int32_t value = 0;
  EXPECT_EQ(watch_variable(0, &mode, &value), x);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(uDBGis_watch_on, 1);
  // The same variable, named in another case, keeps its slot.
  EXPECT_EQ(uDBG_add_watch("x", &slot), 0);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(watch_variable(0, &mode, &value), x);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(watch_variable(1, nullptr, nullptr), -1);
  // E is entered too, so its refusal below can only come from full slots: X holds slot 0 and A to
  // D take 1 to 4.
  for (const char* name : {"A", "B", "C", "D", "E"}) uNSTlkup(name, 1);
  for (const char* name : {"A", "B", "C", "D"}) EXPECT_EQ(uDBG_add_watch(name, &slot), 0) << name;
  EXPECT_EQ(slot, 4);
  EXPECT_EQ(uDBG_add_watch("E", &slot), 2);
}

TEST_F(BreakPoints, DeletingFreesOneSlotOrAllFromAFreeOne) {
  uNSTlkup("X", 1);
  uNSTlkup("Y", 1);
  int slot = -1;
  ASSERT_EQ(uDBG_add_watch("X", &slot), 0);
  ASSERT_EQ(uDBG_add_watch("Y", &slot), 0);
  EXPECT_EQ(uDBG_del_watch(5), 1);
  EXPECT_EQ(uDBG_del_watch(-1), 1);
  EXPECT_EQ(uDBG_del_watch(0), 0);
  EXPECT_EQ(watch_variable(0, nullptr, nullptr), -1);
  EXPECT_NE(watch_variable(1, nullptr, nullptr), -1);
  // The switch stays on while slot 1 is still in use.
  EXPECT_EQ(uDBGis_watch_on, 1);
  EXPECT_EQ(uDBG_del_watch(0), 0);  // a free slot clears them all
  EXPECT_EQ(watch_variable(1, nullptr, nullptr), -1);
  EXPECT_EQ(uDBGis_watch_on, 0);
}

// The watch test's stop: the code of the jump to the prompt, -1 when the
// store passes.
int watch_stop(int v) {
  try {
    uDBis_watch(v);
  } catch (const LoopJump& j) {
    return j.code;
  }
  return -1;
}

TEST_F(BreakPoints, WatchStopsOnTheWatchedValueOnly) {
  const int x = uNSTlkup("X", 1);
  const int y = uNSTlkup("Y", 1);
  ASSERT_GE(y, 0);
  int slot = -1;
  ASSERT_EQ(uDBG_add_watch("X=5", &slot), 0);
  // The stop message takes its line from curnode, shown as five digits: 00020.
  curnode = n20;
  uVAR[x] = var_make(4);
  EXPECT_EQ(watch_stop(x), -1);
  EXPECT_EQ(watch_stop(y), -1);  // not watched
  uVAR[x] = var_make(5);
  EXPECT_EQ(watch_stop(x), kLoopPrompt);
  EXPECT_EQ(shown(), "\nWatch Point on variable X at line 00020. Value of X is 5\n");
  // Without a value every store stops.
  ASSERT_EQ(uDBG_add_watch("X", &slot), 0);
  uVAR[x] = var_make(7);
  EXPECT_EQ(watch_stop(x), kLoopPrompt);
}

TEST_F(BreakPoints, IdeToggleNamesAPhysicalLine) {
  uQGL_toggle_breakpoint("2");
  EXPECT_TRUE(uLTis_breakpoint(n20));
  EXPECT_EQ(uTRdo, 1);
  uQGL_toggle_breakpoint("2");
  EXPECT_FALSE(uLTis_breakpoint(n20));
  uQGL_toggle_breakpoint("9");
  EXPECT_EQ(uLTnext_break(0), -1);
}

TEST_F(BreakPoints, QueryCompilerClearsAndRestoresAroundItsProgram) {
  uNSTlkup("X", 1);
  int slot = -1;
  ASSERT_EQ(uDBG_add_watch("X", &slot), 0);
  uLTset_breakpoint(n10);
  break_point = 30;
  trace_level = 3;
  int32_t saved = 0;
  qSQLsave_brk(&saved);
  // Only the trace level is handed back to the caller; qSQLreset_brk needs it to restore tracing.
  EXPECT_EQ(saved, 3);
  EXPECT_EQ(trace_level, 0);
  EXPECT_EQ(break_point, 0);
  EXPECT_FALSE(uLTis_breakpoint(n10));
  EXPECT_EQ(uDBGis_watch_on, 0);
  EXPECT_EQ(uTRdo, 0);
  qSQLreset_brk(saved);
  EXPECT_EQ(trace_level, 3);
  EXPECT_EQ(uDBGis_watch_on, 1);  // the slots were kept
  EXPECT_FALSE(uLTis_breakpoint(n10));  // cleared break points stay cleared
  EXPECT_EQ(uTRdo, 1);
}

}  // namespace
