/*
 * Checks that uSWPout puts the running level's state away and uSWPin brings it back, last saved
 * first. One test fills GOSUB, FOR, error and line state with values built from a tag, so that a
 * mix-up between levels shows as a wrong number. The other does the same with the watch table and
 * its on switch, which the new level must find empty and off.
 */
#include "interp/level_environment.h"

#include <gtest/gtest.h>

#include "base/base_state.h"
#include "base/job_state.h"
#include "fresh_job.h"
#include "interp/break_points.h"
#include "interp/cram.h"
#include "interp/interp_state.h"
#include "interp/trace_hooks.h"
#include "store/program_levels.h"

#include <cstring>
#include <vector>

namespace {

class LevelEnvironmentTest : public qrt_test::FreshJob {
 protected:
  // A run state that differs from a new job's in every field the level
  // keeps, each value derived from tag.
  static void set_run_state(int tag) {
    ngosub = 2;
    gostack[0] = 100u + tag;
    gostack[1] = 200u + tag;
    fortab[3].variable = tag;
    fortab[3].limit = VAR{static_cast<uint32_t>(10 + tag), 0};
    fortab[3].body_node = 7u + tag;
    cur_for = 3;
    cur_fop = tag;
    user_fn[5] = 40 + tag;
    base_state.on_err = 1;
    base_state.onerr_ln = 50 + tag;
    cur_dline = 60 + tag;
    cur_ditem = 2 + tag;
    // The tag moves the character along, giving '*', '+' and ',' for tags 0, 1 and 2, so each
    // level has its own.
    const char punct[2] = {static_cast<char>('*' + tag), 0};
    uCRMset(punct, 1);
    glob_set(kGlobLastError, 11 + tag);
    glob_set(kGlobErrLine, 1000 + tag);
    uGOTO_to_save = 70 + tag;
  }
  static void expect_run_state(int tag) {
    EXPECT_EQ(ngosub, 2);
    EXPECT_EQ(gostack[0], 100u + tag);
    EXPECT_EQ(gostack[1], 200u + tag);
    EXPECT_EQ(fortab[3].variable, tag);
    EXPECT_EQ(fortab[3].limit.lo, static_cast<uint32_t>(10 + tag));
    EXPECT_EQ(fortab[3].body_node, 7u + tag);
    // Set to 3 before the save, but expected as -1: the FOR table entries come back, while the
    // index of the current one does not.
    EXPECT_EQ(cur_for, -1);  // the frame cache is learnt again
    EXPECT_EQ(user_fn[5], 40 + tag);
    EXPECT_EQ(base_state.on_err, 1);
    EXPECT_EQ(base_state.onerr_ln, 50 + tag);
    EXPECT_EQ(cur_dline, 60 + tag);
    EXPECT_EQ(cur_ditem, 2 + tag);
    EXPECT_EQ(uUCMch(0), '*' + tag);
    EXPECT_EQ(glob_get(kGlobLastError), 11 + tag);  // SYS(7)
    EXPECT_EQ(glob_get(kGlobErrLine), 1000 + tag);  // SYS(20)
    EXPECT_EQ(uGOTO_to_save, 70 + tag);
  }
};

TEST_F(LevelEnvironmentTest, EachLevelGetsItsOwnRunStateBack) {
  set_run_state(0);
  uSWPout();
  set_run_state(1);
  uSWPout();
  // This third state is never saved; it only overwrites the live fields, so the first uSWPin must
  // really restore tag 1 and cannot pass on leftovers.
  set_run_state(2);
  uSWPin();
  expect_run_state(1);
  uSWPin();
  expect_run_state(0);
}

// The watch points belong to their level: a SWAP starts without any, and
// the way back finds the caller's again.
TEST_F(LevelEnvironmentTest, EachLevelKeepsItsWatchPoints) {
  const auto table_of = [](int32_t variable, int32_t value) {
    // Bytes of 0xFF make each unused slot read as -1, and only the first slot is then filled, with
    // the variable, 1 and the value.
    std::vector<unsigned char> t(kWatchBytes, 0xFF);
    const int32_t slot[3] = {variable, 1, value};
    std::memcpy(t.data(), slot, sizeof slot);
    return t;
  };
  const std::vector<unsigned char> caller = table_of(3, 5);
  uDBset_watch(caller.data());
  uDBGis_watch_on = 1;
  uSWPout();
  EXPECT_EQ(uDBGis_watch_on, 0);
  // The lookup for variable 0 finds nothing, as -1 shows.
  EXPECT_EQ(watch_variable(0, nullptr, nullptr), -1);
  const std::vector<unsigned char> called = table_of(7, 9);
  // The called level gets a different table, so the comparison after uSWPin fails if the caller's
  // table was not put back.
  uDBset_watch(called.data());
  uDBGis_watch_on = 1;
  uSWPin();
  EXPECT_EQ(uDBGis_watch_on, 1);
  EXPECT_EQ(std::memcmp(watch_table(), caller.data(), kWatchBytes), 0);
  (void)uDBnew_watch(nullptr);
}

}  // namespace
