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

class ImmediateCalls : public PromptLines {};

TEST_F(ImmediateCalls, ReturnToTheImmediateLineAndUnwindOnAnError) {
  // The program defines its functions and stops at line 30.
  for (const char* line : {"10 DEF FNA(X)=X*2", "20 DEF FNZ(X)=X/0", "30 STOP", "40 Y = 5"})
    ASSERT_EQ(type_at_prompt(line), kLineEnded) << line;
  ASSERT_EQ(type_at_prompt("RUN"), 0);
  const int stopped_at = uLTfind(30);
  ASSERT_GT(stopped_at, 0);
  ASSERT_EQ(curnode, stopped_at);
  // The line goes on after the call and ends there: the program is not
  // continued from the line where it stopped.
  EXPECT_EQ(type_at_prompt("X = FNA(2) \\ Z = X + 1"), kLineEnded);
  EXPECT_EQ(var_get(uVAR[uNSTfind("X")]), 4);
  EXPECT_EQ(var_get(uVAR[uNSTfind("Z")]), 5);
  EXPECT_EQ(var_get(uVAR[uNSTfind("Y")]), 0);
  EXPECT_EQ(curnode, stopped_at);
  // An error inside the function is an error of the immediate line; no call
  // stays active and the program's position is kept.
  EXPECT_EQ(type_at_prompt("X = FNZ(1)"), kErrOverflow);
  EXPECT_EQ(nfn, 0);
  EXPECT_EQ(curnode, stopped_at);
  EXPECT_EQ(type_at_prompt("X = FNA(3)"), kLineEnded);
  EXPECT_EQ(var_get(uVAR[uNSTfind("X")]), 6);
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
