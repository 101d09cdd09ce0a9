// The hot-key table: commands set, replaced, cut and removed, and which key
// codes are hot keys.
#include "shell/hot_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/interp_state.h"

namespace {

TEST(HotKeys, TableEntriesAreSetReplacedAndRemoved) {
  hot_reset();
  uHOT(3, "ls -l");
  uHOT(5, "!menu");
  uHOT(16, "ignored");
  uHOT(0, "ignored");
  EXPECT_STREQ(find_hot(3), "ls -l");
  EXPECT_STREQ(find_hot(5), "!menu");
  EXPECT_EQ(find_hot(16), nullptr);
  EXPECT_EQ(hot_pos(5), 7);  // behind key byte, "ls -l" and its NUL
  uHOT(3, "date");           // replaced: the old entry goes, the new one is appended
  EXPECT_STREQ(find_hot(3), "date");
  EXPECT_EQ(hot_pos(3), 7);
  EXPECT_EQ(hot_pos(5), 0);
  uHOT(5, "");  // an empty text removes the command
  EXPECT_EQ(find_hot(5), nullptr);
  EXPECT_EQ(hot_pos(3), 0);
  // A text that does not fit leaves the key without a command.
  hot_reset();
  std::string long_text(79, 'x');
  for (int k = 1; k <= 3; ++k) uHOT(k, long_text.c_str());  // 3 x 81 = 243 bytes
  uHOT(4, "01234567890");  // 13 bytes with key, NUL and end mark: one too many
  EXPECT_EQ(find_hot(4), nullptr);
  uHOT(4, "0123456789");  // exactly fills the table
  EXPECT_STREQ(find_hot(4), "0123456789");
  EXPECT_STREQ(find_hot(3), long_text.c_str());
  // Texts are cut at 79 characters.
  hot_reset();
  uHOT(1, std::string(100, 'y').c_str());
  EXPECT_EQ(std::string(find_hot(1)), std::string(79, 'y'));
  EXPECT_EQ(uHOTsetlno(2, 100), 0);
  EXPECT_EQ(uHOTsetlno(2, 200), 100);
  EXPECT_EQ(uHOTsetlno(16, 1), -1);
  hot_reset();
}

TEST(HotKeys, OnlyKeyCodesOfHotKeysAreHandled) {
  hot_reset();
  EXPECT_EQ(uDOhot(200, 1), 0);
  EXPECT_EQ(uDOhot(201, 1), 0);  // no command set
  uHOT(1, "!prog");
  // The key is taken, but a program starts only from an input statement.
  EXPECT_EQ(uDOhot(201, 1), 1);
  EXPECT_EQ(in_qrbhot, 0);
  hot_reset();
}

}  // namespace
