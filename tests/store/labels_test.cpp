/*
 * Exercises the table that maps label names to numbers: storing a name hands out a number, which
 * then serves for look-up, deletion and saving. Tests share the fixture's in-memory stream, so a
 * save through write_stream can be read back through read_stream or compared byte by byte.
 */
#include <gtest/gtest.h>

#include "support/empty_program_store.h"

namespace store_test {
namespace {

using Labels = ProgramStore;

TEST_F(Labels, NumbersStartAt2AndAreNeverReused) {
  EXPECT_EQ(QRT_StoreLabel("FIRST"), 2);
  EXPECT_EQ(QRT_StoreLabel("SECOND"), 3);
  EXPECT_EQ(QRT_LabelDelete(2), 0);
  EXPECT_EQ(QRT_LabelDelete(2), 1);
  EXPECT_EQ(QRT_GetLabel(2), nullptr);
  // Number 2 is free again, yet the next label gets 4, so a stale reference to 2 can't reach a
  // different name.
  EXPECT_EQ(QRT_StoreLabel("THIRD"), 4);
  EXPECT_STREQ(QRT_GetLabel(3), "SECOND");
  EXPECT_EQ(QRT_GetLabel(99), nullptr);
  EXPECT_EQ(QRT_StoreLabel(""), -2);
}

TEST_F(Labels, NamesAreFoundWithoutRegardToCase) {
  const int n = QRT_StoreLabel("Loop");
  QRT_StoreLabel("Loops");
  EXPECT_EQ(QRT_FindLabel("LOOP"), n);
  EXPECT_EQ(QRT_FindLabel("loop"), n);
  EXPECT_EQ(QRT_FindLabel("LOOPS"), n + 1);
  // A prefix of a stored name must not match.
  EXPECT_EQ(QRT_FindLabel("LOO"), -1);
  QRT_LabelDelete(n);
  EXPECT_EQ(QRT_FindLabel("Loop"), -1);
}

TEST_F(Labels, DeletedItemsMakeRoomBeforeTheTableGrows) {
  exhaust_pool();
  // Items of a 7-character name take 16 bytes.
  int last = 0;
  // Stores until the table refuses, leaving the last accepted suffix in last; NAME100 gets number
  // 2, NAME101 gets 3.
  for (int i = 100; QRT_StoreLabel(("NAME" + std::to_string(i)).c_str()) > 0; ++i) last = i;
  const int last_number = QRT_FindLabel(("NAME" + std::to_string(last)).c_str());
  ASSERT_GT(last_number, 10);
  // Stops short of last_number, so one live item must survive the reclaiming with its number
  // intact.
  for (int n = 2; n < last_number; ++n) QRT_LabelDelete(n);
  EXPECT_EQ(QRT_StoreLabel("NAME999"), last_number + 1);
  EXPECT_EQ(QRT_FindLabel("name999"), last_number + 1);
  EXPECT_EQ(QRT_FindLabel(("name" + std::to_string(last)).c_str()), last_number);
  EXPECT_EQ(QRT_LabelUsed(), 2 * 16 + 8);  // two live items and the end item
}

TEST_F(Labels, GrowsWhenFullOfLiveLabels) {
  const int initial = QRT_GetLabelSize();
  // L0 gets 2 and L99 gets 101.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(QRT_StoreLabel(("L" + std::to_string(i)).c_str()), i + 2);
  EXPECT_GT(QRT_GetLabelSize(), initial);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(QRT_FindLabel(("l" + std::to_string(i)).c_str()), i + 2);
}

TEST_F(Labels, SavedRecordsHoldNumberLengthAndPaddedName) {
  QRT_StoreLabel("GONE");
  QRT_StoreLabel("AB");
  QRT_LabelDelete(2);
  QRT_SaveLabels(write_stream);
  // Length 12 counts the name with its zero padding; four 0xFF bytes end the list, and deleted
  // label 2 leaves no record.
  const Bytes expected = {0, 0, 0, 3, 0, 0, 0, 12, 'A', 'B', 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(stream(), expected);
}

TEST_F(Labels, LoadedLabelsKeepTheirNumbers) {
  QRT_StoreLabel("A");
  QRT_StoreLabel("B");
  QRT_StoreLabel("C");
  QRT_LabelDelete(3);
  QRT_SaveLabels(write_stream);
  QRT_LabelReInit();
  EXPECT_EQ(QRT_GetLabel(2), nullptr);
  ASSERT_EQ(QRT_LoadLabels(read_stream), 0);
  EXPECT_STREQ(QRT_GetLabel(2), "A");
  EXPECT_EQ(QRT_GetLabel(3), nullptr);
  EXPECT_STREQ(QRT_GetLabel(4), "C");
  // Numbering resumes after the highest loaded number, 4, and leaves the gap at 3 unfilled.
  EXPECT_EQ(QRT_StoreLabel("D"), 5);
}

TEST_F(Labels, AnOversizedLoadedRecordIsLoadError14) {
  // A header for label 2 announcing 200 bytes, with none following.
  const Bytes bad = {0, 0, 0, 2, 0, 0, 0, 200};
  stream() = bad;
  EXPECT_EQ(QRT_LoadLabels(read_stream), 14);
}

}  // namespace
}  // namespace store_test
