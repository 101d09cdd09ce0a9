/*
 * Tests nested program levels: uSWPout puts the current level aside and starts an empty one,
 * uSWPin returns to the caller, and a level the pool has no room for goes to a swap file. The
 * fixture sets up a fresh job with the minimum pool and marks level 0; swap_to then goes down,
 * marking each new level, and level_mark shows after a return whether the right tables came back.
 * Several tests spoil the swap file on purpose and check the resulting error and, where the job
 * goes on, that the current level is still whole.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/errors.h"
#include "console_capture.h"
#include "fresh_job.h"
#include "raised_error.h"
#include "scratch_files.h"
#include "store/numeric_names.h"
#include "store/program_levels.h"

namespace {

using qrt_test::ConsoleCapture;
using qrt_test::error_of;
using qrt_test::TempDir;

// Each level holds a numeric variable X of its own, and a code byte.
void mark_level(int tag) {
  // The tag is stored in two tables, so a level restored only in part is noticed: tag 3 gives X
  // the value 1003 and the first code byte 3.
  const int x = uNSTlkup("X", 1);
  uVAR[x] = VAR{static_cast<uint32_t>(1000 + tag), 0};
  uCSEG[0] = static_cast<uint8_t>(tag);
}

int level_mark() {
  const int x = uNSTfind("X");
  // -1 stands for a missing X as well as for a code byte that disagrees with it. The offset of
  // 1000 keeps level 0's value distinct from a cleared cell.
  if (x < 0 || uCSEG[0] != uVAR[x].lo - 1000) return -1;
  return static_cast<int>(uVAR[x].lo) - 1000;
}

int entries(const TempDir& dir) {
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(dir.path); it != std::filesystem::directory_iterator(); ++it) ++n;
  return n;
}

std::string take_report(const TempDir& dir) {
  std::string text;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename().string().rfind("ABORT.", 0) == 0) text += qrt_test::read_file(e.path());
  return text;
}

// A job whose pool holds its fixed tables and two program levels.
class ProgramLevels : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    setenv("BBTMP", tmp.path.c_str(), 1);
    job_reset();
    // With the smallest pool the second nested swap already pushes a level to disk, and the exact
    // disk counts and trace texts below depend on that.
    uQRBSetTotMem(kMinPool);
    ASSERT_EQ(uTabSetEmpty(), 0);
    fresh_tables();
    mark_level(0);
  }
  static void fresh_tables() {
    uNSTinit();
    uSSTinit();
    uSinit();
    uVinit();
    uLTinit();
    uCinit();
  }
  // SWAPs down to level n, marking each new level with its number.
  static void swap_to(int n) {
    while (swaplev < n) {
      uSWPout();
      mark_level(swaplev);
    }
  }
  TempDir tmp;
};

TEST_F(ProgramLevels, ASwapChainSpillsTheOldestLevelsAndEveryCallerComesBackIntact) {
  swap_to(10);
  EXPECT_EQ(swaplev, 10);
  EXPECT_GE(uTabSwapsOnDisk(), 8);
  // The sum includes the current level: ten callers and level 10 itself make 11.
  EXPECT_EQ(uTabSwapsOnDisk() + uTabSwapsInMemory(), 11);
  EXPECT_GT(uTabMaxBytesOnDisk(), 0u);
  // The swap file has no name: nothing of the job is left in BBTMP.
  EXPECT_EQ(entries(tmp), 0);
  struct stat st {};
  ASSERT_EQ(fstat(swap_file_descriptor(), &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);
  for (int level = 9; level >= 0; --level) {
    uSWPin();
    ASSERT_EQ(swaplev, level);
    EXPECT_EQ(level_mark(), level) << level;
  }
  EXPECT_EQ(uTabSwapsOnDisk(), 0);
  EXPECT_EQ(uTabSwapStackSize(), 0u);
  EXPECT_EQ(TabCtrl[kTabCode].base, EndFixedLoc);
}

TEST_F(ProgramLevels, NineteenNestedSwapsWorkAndTheTwentiethIsRefused) {
  swap_to(19);
  // The refusal must leave the current level alone, so its number and its mark are checked again
  // afterwards.
  EXPECT_EQ(error_of([] { uSWPout(); }), kErrTooManyLevels);
  EXPECT_EQ(swaplev, 19);
  EXPECT_EQ(level_mark(), 19);
  // Returning below level 0 is refused too.
  while (swaplev > 0) uSWPin();
  EXPECT_EQ(level_mark(), 0);
  EXPECT_EQ(error_of([] { uSWPin(); }), kErrTooManyLevels);
}

TEST_F(ProgramLevels, LevelMovesAreTracedWithBit2) {
  setenv("BBTRACE", "2", 1);
  ConsoleCapture shown;
  swap_to(2);
  uSWPin();
  uSWPin();
  const std::string& t = ConsoleCapture::text();
  // Both swaps print a line, but only the second needs room and writes level 0 out. The first
  // return finds level 1 still in the pool and prints nothing; the second has to read level 0
  // back.
  EXPECT_EQ(t, "memory swap out.\nmemory swap out.\nSwapping level to disk.\nReading level from disk.\n");
  EXPECT_EQ(level_mark(), 0);
}

TEST_F(ProgramLevels, AnUnusableTempDirectoryGivesSwapErr4And65) {
  setenv("BBTMP", tmp.file("missing").c_str(), 1);
  ConsoleCapture shown;
  swap_to(1);
  // The first swap fits in the pool and needs no file, so the missing directory shows only here,
  // as errno 2 (ENOENT) from the open.
  EXPECT_EQ(error_of([] { uSWPout(); }), kErrTooManyLevels);
  EXPECT_EQ(ConsoleCapture::text().rfind("\nSWAP_ERR4: open failed  fd=-1  errno=2\n", 0), 0u)
      << ConsoleCapture::text();
  // The SWAP is undone: level 1 is current with its values.
  EXPECT_EQ(swaplev, 1);
  EXPECT_EQ(level_mark(), 1);
  uSWPin();
  EXPECT_EQ(level_mark(), 0);
}

TEST_F(ProgramLevels, AFailedWriteKeepsTheLevelInThePoolAndTheLayoutFailsWith14) {
  // A descriptor opened read-only makes each write fail although the swap file counts as open,
  // which separates this case from the failed open above.
  swap_file_adopt(open("/dev/null", O_RDONLY | O_CLOEXEC));
  swap_to(1);
  EXPECT_EQ(error_of([] { uSWPout(); }), kErrMemoryFault);
  EXPECT_EQ(uTabSwapsOnDisk(), 0);
  EXPECT_EQ(swaplev, 1);
  EXPECT_EQ(level_mark(), 1);
  uSWPin();
  EXPECT_EQ(level_mark(), 0);
}

TEST_F(ProgramLevels, ALockedLevelIsNeverWrittenOut) {
  uTabLockLevel();
  swap_to(1);
  // Level 0 is the only one that could make room, and its lock rules it out, so the swap fails
  // without touching the disk.
  EXPECT_EQ(error_of([] { uSWPout(); }), kErrMemoryFault);
  EXPECT_EQ(uTabSwapsOnDisk(), 0);
  // Unlocked, it can go to disk.
  uTabUnlockPrevLevel();
  swap_to(2);
  EXPECT_EQ(uTabSwapsOnDisk(), 1);
  uSWPin();
  uSWPin();
  EXPECT_EQ(level_mark(), 0);
}

TEST_F(ProgramLevels, AShortReadBackIsFatal9133) {
  // The statement runs in a child process. Exit codes 2, 3 and 4 mark a failed setup or a read
  // that wrongly succeeded, so only the expected fatal exit gives 1.
  EXPECT_EXIT(
      {
        if (chdir(tmp.path.c_str()) != 0) _exit(2);
        swap_to(2);
        if (ftruncate(swap_file_descriptor(), 100) != 0) _exit(3);
        uSWPin();
        uSWPin();
        _exit(4);
      },
      ::testing::ExitedWithCode(1), "");
  const std::string report = take_report(tmp);
  EXPECT_NE(report.find("Q/RT Code = 9133"), std::string::npos) << report;
  EXPECT_NE(report.find("SWAP read failed"), std::string::npos) << report;
}

TEST_F(ProgramLevels, StateRecordsCarryTheCallersNameAndStoreCounts) {
  const int names = uNSTnum();
  uSWPout();
  ASSERT_NE(level_state(0), nullptr);
  EXPECT_STREQ(level_state(0)->marker, "SWAPLEV=00");
  EXPECT_EQ(level_state(0)->numeric_names, names);
  EXPECT_EQ(uNSTnum(), 0);
  mark_level(1);
  uNSTlkup("Y", 1);
  uSWPin();
  EXPECT_EQ(uNSTnum(), names);
  // Y was entered at level 1 only, so finding it here would mean that the caller got the callee's
  // name table.
  EXPECT_LT(uNSTfind("Y"), 0);
  EXPECT_EQ(level_state(0), nullptr);
}

}  // namespace
