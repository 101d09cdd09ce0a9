// The DEF FN table of a saved environment: big-endian line nodes, and the
// line numbers by which older files name the functions.
#include "support/translator_level.h"

#include "interp/user_functions.h"
#include "support/prompt_driver.h"

using gen_test::PromptLines;
using gen_test::Translate;
using qrt_test::kLineEnded;
using qrt_test::type_at_prompt;

namespace {

class SavedFunctions : public PromptLines {
 protected:
};

TEST_F(SavedFunctions, OlderFilesNameTheirDefLinesByNumber) {
  ASSERT_EQ(type_at_prompt("10 DEF FNA(X)=X"), kLineEnded);
  ASSERT_EQ(type_at_prompt("20 DEF FNC(X)=X"), kLineEnded);
  int node10 = uLTfind(10);
  ASSERT_GT(node10, 0);
  unsigned char table[2 * kUserFunctions] = {};
  table[1] = 10;  // FNA: line 10
  table[3] = 30;  // FNB: line 30, gone since
  table[5] = 20;  // FNC: line 20
  EXPECT_EQ(uEldufnQRT(table, kUfnNodeVersion - 1), 52);
  EXPECT_EQ(user_fn[0], node10);
  EXPECT_EQ(user_fn[1], -1);
  EXPECT_EQ(user_fn[2], uLTfind(20));
  EXPECT_EQ(user_fn[3], 0);
}

}  // namespace

namespace {

TEST(UserFunctionTable, SavedAsBigEndianNodes) {
  uUFNinit();
  user_fn[0] = 7;
  user_fn[25] = 0x01020304;
  unsigned char b[kUfnTableBytes];
  ASSERT_EQ(uEsvufn(b), 104);
  EXPECT_EQ(b[3], 7);
  EXPECT_EQ(b[100], 1);
  EXPECT_EQ(b[103], 4);
  uUFNinit();
  EXPECT_EQ(uEldufnQRT(b, kUfnNodeVersion), 104);
  EXPECT_EQ(user_fn[0], 7);
  EXPECT_EQ(user_fn[25], 0x01020304);
  EXPECT_EQ(user_fn[1], 0);
  uUFNinit();
}

}  // namespace
