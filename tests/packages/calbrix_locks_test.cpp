// The descriptor pool's question to the Calbrix lock layer, in-process: may
// a channel's descriptor be closed, as BBDEACTIVATE, the mode and the locks
// this job holds on the channel's file decide; and the held-lock list
// following SLOCK and SUNLOCK, so that the answer stays right after an
// unlock.
#include <cstdlib>
#include <string>

#include "packages/calbrix/calbrix_locks.h"
#include "support/calbrix_job.h"

namespace {

class CalbrixDeactivate : public qrt_test::CalbrixJob {
 protected:
  void SetUp() override {
    CalbrixJob::SetUp();
    ASSERT_EQ(run_text("DIM F$(80) \\ CREATE \"LOCKED\", F$, \"D\", 64, 10 \\ CREATE \"FREE\", F$, \"D\", 64, 10"), 0);
    ASSERT_EQ(run_text("OPEN FILE(1,0),\"LOCKED\" \\ OPEN FILE(2,0),\"FREE\""), 0);
  }
  void TearDown() override {
    // The setting is read when the package starts: the next test starts
    // from the default.
    unsetenv("BBDEACTIVATE");
    calbrix_locks_init();
    CalbrixJob::TearDown();
  }
  void deactivate_setting(const char* value) {
    if (value) setenv("BBDEACTIVATE", value, 1);
    else unsetenv("BBDEACTIVATE");
    calbrix_locks_init();
  }
};

TEST_F(CalbrixDeactivate, TheSettingTheModeAndTheHeldLocksDecide) {
  ASSERT_EQ(run_text("SLOCK 1, 5"), 0);
  const struct {
    const char* setting;
    int mode;
    int locked, free;  // the answers for the channel whose file holds a lock, and for the other
  } cases[] = {
      {nullptr, 1, 1, 1},
      // S keeps a locked file open in the mode only.
      {"S", 1, 0, 1},
      {"s", 1, 0, 1},
      {"S", 0, 1, 1},
      // N never closes a pooled channel, in the mode or outside it.
      {"N", 1, 0, 0},
      {"n", 0, 0, 0},
      {"YES", 1, 1, 1},
  };
  for (const auto& c : cases) {
    deactivate_setting(c.setting);
    is_CLBX = c.mode;
    const std::string what = std::string(c.setting ? c.setting : "unset") + (c.mode ? " in the mode" : " outside");
    EXPECT_EQ(CanDeactivateChan(1), c.locked) << what;
    EXPECT_EQ(CanDeactivateChan(2), c.free) << what;
  }
  is_CLBX = 1;
}

// Every unlock that covers a held lock takes it off the list: the pool may
// close the file again. One that covers part of a lock leaves it listed.
TEST_F(CalbrixDeactivate, UnlocksTakeTheLocksTheyCoverOffTheList) {
  deactivate_setting("S");
  const struct {
    const char* lock;
    const char* unlock;
    int closable;
  } cases[] = {
      {"SLOCK 1, 5", "SUNLOCK 1, 5", 1},
      {"SLOCK 1, 5", "SUNLOCK 1", 1},
      {"SLOCK 1, 5 \\ SLOCK 1, 8, 2", "SUNLOCK", 1},
      {"SLOCK 1, 4, 3", "SUNLOCK 1, 3, 5", 1},
      {"SLOCK 1, 4, 3", "SUNLOCK 1, 5", 0},
      {"SLOCK 1, 5", "SUNLOCK 1, 6", 0},
      {"SLOCK 1, 5", "SUNLOCK 2", 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run_text(c.lock), 0) << c.lock;
    ASSERT_EQ(CanDeactivateChan(1), 0) << c.lock;
    ASSERT_EQ(run_text(c.unlock), 0) << c.unlock;
    EXPECT_EQ(CanDeactivateChan(1), c.closable) << c.lock << " then " << c.unlock;
    ASSERT_EQ(run_text("SUNLOCK"), 0);
    ASSERT_EQ(CanDeactivateChan(1), 1) << "after " << c.lock << " then " << c.unlock;
  }
}

}  // namespace
