#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/channels.h"
#include "store/store_hooks.h"
#include "store/workspace.h"

namespace {

class Workspace : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"BBCHAN", "BBHMEM", "BBHTEXT", "BBFREEZE", "BBWINDOWS"}) unsetenv(n);
    uQRBSetTotMem(kDefaultPool);
  }
  void TearDown() override {
    if (WkSpc.base) uWkSpcDestroy();
    unsetenv("BBWINDOWS");
    store_hooks().swap_out = nullptr;
  }
  static std::vector<uint32_t> level_blocks() {
    std::vector<uint32_t> b;
    for (LevelTab t : kPoolOrder) b.push_back(TabCtrl[t].current);
    return b;
  }
  static std::vector<uint8_t*> bases() {
    std::vector<uint8_t*> b;
    for (const TabDesc& d : TabCtrl) b.push_back(d.base);
    return b;
  }
};

TEST_F(Workspace, DefaultPoolGivesTheEmptyLevel) {
  ASSERT_EQ(uTabSetEmpty(), 0);
  // Pool order: CODE LINES LABELS NPOOL NVAR INIT SVAR SXTRA NUMBERS STRINGS.
  EXPECT_EQ(level_blocks(), (std::vector<uint32_t>{65, 48, 2, 4, 9, 1, 9, 11, 17, 25}));
  uint32_t sum = 0;
  for (uint32_t b : level_blocks()) sum += b;
  EXPECT_EQ(sum, 191u);
  // The tables lie one after another above the fixed tables.
  uint8_t* at = EndFixedLoc;
  for (LevelTab t : kPoolOrder) {
    EXPECT_EQ(TabCtrl[t].base, at) << t;
    at += TabCtrl[t].current * kBlock;
  }
  EXPECT_EQ(at, uWkSpcNextAddr());
  EXPECT_EQ(uCSEG, TabCtrl[kTabCode].base);
  EXPECT_EQ(MAX_CODE, 65 * 512);
  EXPECT_EQ(MAX_NVAR, 9 * 512 / 32);
  EXPECT_EQ(MAX_LINES, 48 * 512 / 16);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(uVAR), TabCtrl[kTabNumbers].base);
  // A second empty layout reuses the same memory.
  ASSERT_EQ(uTabSetEmpty(), 0);
  EXPECT_EQ(TabCtrl[kTabCode].base, EndFixedLoc);
  EXPECT_EQ(uWkSpcNextAddr(), at);
}

// NEW lays the tables out again and writes none of their cells: every byte
// of a new layout is 0, whatever the level before it held.
TEST_F(Workspace, ANewLayoutIsZeroWhateverTheLevelBeforeHeld) {
  ASSERT_EQ(uTabSetEmpty(), 0);
  ASSERT_EQ(TabExtend(&TabCtrl[kTabNumbers], 1), 0);
  uint8_t* const from = EndFixedLoc;
  const std::size_t used = static_cast<std::size_t>(uWkSpcNextAddr() - from);
  std::memset(from, 0x5a, used);
  ASSERT_EQ(uTabSetEmpty(), 0);
  ASSERT_EQ(EndFixedLoc, from);
  const std::size_t laid_out = static_cast<std::size_t>(uWkSpcNextAddr() - from);
  ASSERT_LT(laid_out, used);
  std::size_t nonzero = 0;
  for (std::size_t i = 0; i < used; ++i) nonzero += from[i] != 0;
  EXPECT_EQ(nonzero, 0u);
}

TEST_F(Workspace, MinimumPool) {
  EXPECT_EQ(uChkMemSize(kMinPool - 1), static_cast<int>(kMinPool));
  EXPECT_EQ(uChkMemSize(kMinPool), 0);
  uQRBSetTotMem(kMinPool);
  ASSERT_EQ(uTabSetEmpty(), 0);
  // L = 23 at the smallest pool.
  EXPECT_EQ(level_blocks(), (std::vector<uint32_t>{7, 5, 1, 1, 1, 1, 1, 1, 2, 2}));
}

TEST_F(Workspace, GrowthIsInWholeStepsAndShuntsTheTablesAbove) {
  ASSERT_EQ(uTabSetEmpty(), 0);
  std::memcpy(uSTR, "strings", 8);
  std::memcpy(uLINET, "lines", 6);
  uPC = uCSEG + 100;
  std::vector<uint8_t*> before = bases();
  uint32_t code_reorg = TabCtrl[kTabCode].reorg;
  uint32_t code_growths = CodeRe;
  ASSERT_EQ(uTabExtendCode(1), 0);
  EXPECT_EQ(TabCtrl[kTabCode].current, 65u + 20u);
  EXPECT_EQ(TabCtrl[kTabCode].reorg, code_reorg + 1);
  std::vector<uint8_t*> after = bases();
  EXPECT_EQ(after[kTabCode], before[kTabCode]);
  for (int t = 1; t < kLevelTabs; ++t) EXPECT_EQ(after[t], before[t] + 20 * 512) << t;
  EXPECT_STREQ(reinterpret_cast<char*>(uSTR), "strings");
  EXPECT_STREQ(reinterpret_cast<char*>(uLINET), "lines");
  EXPECT_EQ(uPC, uCSEG + 100);
  EXPECT_EQ(CodeRe, code_growths + 1);
  // The grown part of CODE is clean.
  for (uint32_t i = 65 * 512; i < 85 * 512; ++i) ASSERT_EQ(uCSEG[i], 0) << i;
}

TEST_F(Workspace, GrowthCountsAndTheTopmostTable) {
  ASSERT_EQ(uTabSetEmpty(), 0);
  struct Case {
    int (*grow)(long);
    LevelTab table;
    long count;
    uint32_t blocks;
  } cases[] = {
      {uTabExtendSxtra, kTabSxtra, 1, 2},   {uTabExtendLines, kTabLines, 0, 6},
      {uTabExtendLines, kTabLines, -5, 6},  {uTabExtendLines, kTabLines, 200, 12},
      {uTabExtendStrings, kTabStrings, 1, 20}, {uTabExtendNumbers, kTabNumbers, 65, 12},
  };
  for (const Case& c : cases) {
    uint32_t before = TabCtrl[c.table].current;
    ASSERT_EQ(c.grow(c.count), 0);
    EXPECT_EQ(TabCtrl[c.table].current - before, c.blocks) << c.table << " " << c.count;
  }
  EXPECT_EQ(TabCtrl[kTabStrings].reorg, 0u);  // nothing above STRINGS
  EXPECT_EQ(StrRe, 0u);
  EXPECT_EQ(MAX_STR, static_cast<int32_t>((25 + 20) * 512));
}

TEST_F(Workspace, NoRoomLeavesTheTablesAsTheyWere) {
  ASSERT_EQ(uTabSetEmpty(), 0);
  std::vector<uint8_t*> before = bases();
  std::vector<uint32_t> blocks = level_blocks();
  EXPECT_EQ(uTabExtendStrings(static_cast<long>(uWkSpcFree()) + 1), static_cast<int>(kErrMemoryFault));
  EXPECT_EQ(bases(), before);
  EXPECT_EQ(level_blocks(), blocks);
  // A request whose size passes 32 bits is no room, not a wrapped small one.
  EXPECT_EQ(uTabExtendSVar(1L << 30), static_cast<int>(kErrMemoryFault));
  EXPECT_EQ(uTabExtendStrings((1L << 32) + 512), static_cast<int>(kErrMemoryFault));
  EXPECT_EQ(level_blocks(), blocks);
  // A mover that frees nothing does not help.
  store_hooks().swap_out = [] { return false; };
  EXPECT_EQ(uTabExtendCode(static_cast<long>(uWkSpcFree()) + 1), static_cast<int>(kErrMemoryFault));
  EXPECT_EQ(uWkSpcMakeFree(uWkSpcUsed() + 1), static_cast<int>(kErrMemoryFault));
  uint8_t* at = nullptr;
  EXPECT_EQ(uWkSpcGetMem(uWkSpcFree() + 1, &at), static_cast<int>(kErrMemoryFault));
}

TEST_F(Workspace, WindowsOffGivesAnEmptyStore) {
  setenv("BBWINDOWS", "N", 1);
  ASSERT_EQ(uTabSetEmpty(), 0);
  EXPECT_EQ(Fixed[kTabWindows].current, 0u);
  EXPECT_EQ(Fixed[kTabWindows].base, EndFixedLoc);
  EXPECT_EQ(MAX_WSTORE, 0);
}

TEST_F(Workspace, NameTableGrowthMovesTheArrayCells) {
  ASSERT_EQ(uTabSetEmpty(), 0);
  uQRBInitArrayBase();
  uQRBSetVP();
  int32_t old_names = MAX_NVAR;
  // Name 0 is an array of 3 cells at the array base; name 1 a scalar.
  int32_t count = 3, first = array_base;
  std::memcpy(uNVAR + 4, &count, 4);
  std::memcpy(uNVAR + 16, &first, 4);
  for (int i = 0; i < 3; ++i) uVAR[array_base + i] = var_make(100 + i);
  number_fill += 3;
  uVAR[1] = var_make(42);
  initialized[1] = 1;
  uint32_t growths = NVarRe;
  ASSERT_EQ(uTabExtendNVar(1), 0);
  int32_t delta = MAX_NVAR - old_names;
  EXPECT_EQ(delta, 6 * 512 / 32);
  EXPECT_EQ(array_base, old_names + delta);
  EXPECT_EQ(number_fill, array_base + 3);
  std::memcpy(&first, uNVAR + 16, 4);
  EXPECT_EQ(first, array_base);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(var_get(uVAR[array_base + i]), 100 + i);
  EXPECT_EQ(var_get(uVAR[1]), 42);  // scalars stay
  EXPECT_EQ(var_get(uVAR[old_names]), 0);  // new scalar cells are clear
  EXPECT_EQ(initialized[1], 1);
  EXPECT_EQ(NVarRe, growths + 1);
}

TEST_F(Workspace, LoadLayoutFromHeaderCounts) {
  ASSERT_EQ(uTabSetEmpty(), 0);
  ASSERT_EQ(uTabSetLoad(TabLoadCounts{10000, 100, 50, 20}), 0);
  // code 10000/512 + 20; lines 100*16/512 + 6; names 50*32/512 + 6; ...
  EXPECT_EQ(level_blocks(), (std::vector<uint32_t>{39, 9, 1, 3, 9, 1, 7, 6, 24, 25}));
  EXPECT_EQ(TabCtrl[kTabCode].initial, 65u);  // the empty layout's value stays
  EXPECT_EQ(array_base, MAX_NVAR);
}

TEST_F(Workspace, LoadLayoutThatDoesNotFitTakesTheExactSizes) {
  // At the smallest pool the growth steps alone pass the room of a level.
  uQRBSetTotMem(kMinPool);
  ASSERT_EQ(uTabSetEmpty(), 0);
  ASSERT_EQ(uTabSetLoad(TabLoadCounts{10000, 100, 50, 20}), 0);
  // code ceil(10000/512); lines ceil(100*16/512); names ceil(50*32/512) and
  // their cells; string names ceil(20*32/512); one block for the rest.
  EXPECT_EQ(level_blocks(), (std::vector<uint32_t>{20, 4, 1, 1, 4, 1, 2, 1, 1, 1}));
  EXPECT_GE(MAX_VAR, MAX_NVAR);
  EXPECT_EQ(array_base, MAX_NVAR);
  // A program larger than the pool still gets no room.
  EXPECT_EQ(uTabSetLoad(TabLoadCounts{60000, 100, 50, 20}), static_cast<int>(kErrMemoryFault));
}

TEST_F(Workspace, ReportAndReorganisationData) {
  ASSERT_EQ(uTabSetEmpty(), 0);
  uint32_t before[20], words[20];
  uTabGetReorgData(before);
  ASSERT_EQ(uTabExtendCode(0), 0);
  ASSERT_EQ(uTabExtendStrings(0), 0);
  uTabGetReorgData(words);
  EXPECT_EQ(words[0], before[0] + 1);  // CODE grown once
  EXPECT_EQ(words[1], 1u);             // and it shunted the tables above once
  EXPECT_EQ(words[2], before[2]);      // LINES untouched
  EXPECT_EQ(words[18], before[18]);    // STRINGS: shunts caused, none
  EXPECT_EQ(words[19], before[19]);
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  uQRBShowGlobs(f);
  rewind(f);
  std::string text;
  char buf[256];
  while (fgets(buf, sizeof buf, f)) text += buf;
  fclose(f);
  EXPECT_EQ(text.rfind("\n  Table                     Size      Used      Free\n " + std::string(55, '-') + "\n", 0), 0u)
      << text;
  char row[128];
  std::snprintf(row, sizeof row, " %-21s %9d %9d %9d\n", "CODE", 85 * 512, 0, 85 * 512);
  EXPECT_NE(text.find(row), std::string::npos) << text;
  std::snprintf(row, sizeof row, " %-21s %9d %9d %9d\n", "COMMON BLOCK", 2048, 2048, 0);
  EXPECT_NE(text.find(row), std::string::npos) << text;
}

TEST(WorkspacePool, CreateOnceAndReadOuts) {
  uint8_t* base = uWkSpcCreate(4096);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(uWkSpcCreate(4096), nullptr);
  uint8_t* a = nullptr;
  ASSERT_EQ(uWkSpcGetMem(1000, &a), 0);
  EXPECT_EQ(a, base);
  EXPECT_EQ(uWkSpcUsed(), 1000u);
  EXPECT_EQ(uWkSpcFree(), 3096u);
  ASSERT_EQ(uWkSpcMakeFree(600), 0);
  EXPECT_EQ(uWkSpcMaxBytesUsed(), 1000u);
  EXPECT_EQ(uWkSpcNextAddr(), base + 400);
  uWkSpcDestroy();
  EXPECT_EQ(uWkSpcSize(), 0u);
  // No table global points into the released pool.
  EXPECT_EQ(uCSEG, nullptr);
  EXPECT_EQ(uCCB, nullptr);
}

}  // namespace
