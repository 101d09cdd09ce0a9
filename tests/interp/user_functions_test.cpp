// The DEF FN table of a saved environment: the line nodes of the functions
// as older files name them by line number.
#include "support/translator_level.h"

#include "interp/user_functions.h"
#include "support/prompt_driver.h"

using gen_test::Translate;
using qrt_test::kLineEnded;
using qrt_test::type_at_prompt;

namespace {

class SavedFunctions : public Translate {
 protected:
  void SetUp() override {
    Translate::SetUp();
    setenv("BBDEBUG", "Y", 1);
    uni_mode = 0;
    keep_line = 0;
  }
  void TearDown() override {
    keep_line = 0;
    unsetenv("BBDEBUG");
    uUFNinit();
    Translate::TearDown();
  }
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
