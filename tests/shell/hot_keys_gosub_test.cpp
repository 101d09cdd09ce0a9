// A hot key with a line: GOSUB to it from a running program, returning to
// the interrupted line.
#include "support/translator_level.h"

#include "base/errors.h"
#include "interp/engine.h"
#include "interp/for_gosub.h"
#include "shell/hot_keys.h"
#include "store/labels.h"
#include "support/prompt_driver.h"

namespace {

class HotKeyLine : public gen_test::Translate {
 protected:
  void SetUp() override {
    Translate::SetUp();
    hot_reset();
    uGinit();
    for (const char* line : {"10 PRINT 1", "20 A=1", "100 RETURN"})
      ASSERT_EQ(qrt_test::type_at_prompt(line), qrt_test::kLineEnded) << line;
    immediate_flag = 0;
  }
  void TearDown() override {
    hot_reset();
    uGinit();
    curnode = -1;
    Translate::TearDown();
  }
  // The loop-jump code uDOhot ended with, -1 when it returned.
  int press(int key, int* handled) {
    try {
      *handled = uDOhot(key, 1);
    } catch (const LoopJump& j) {
      return j.code;
    }
    return -1;
  }
};

TEST_F(HotKeyLine, GosubFromTheLineBeforeSoTheLineRunsAgain) {
  ASSERT_EQ(uHOTsetlno(3, 100), 0);
  curnode = uLTfind(20);
  int handled = 0;
  ASSERT_EQ(press(203, &handled), kLoopResumeTarget);
  EXPECT_EQ(curnode, uLTfind(100));
  ASSERT_EQ(ngosub, 1);
  uRETURN();
  EXPECT_EQ(curnode, uLTfind(20));
}

// A label is found by its text: entered anew under another number (as a
// program entered again gets), the key still reaches it.
TEST_F(HotKeyLine, ALabelIsFoundByItsTextUnderANewNumber) {
  ASSERT_EQ(qrt_test::type_at_prompt("@SUB RETURN"), qrt_test::kLineEnded);
  const int old_number = QRT_FindLabel("SUB");
  const int old_node = uLTfind_any_label(old_number);
  ASSERT_GT(old_node, 0);
  uHOTsetlno(3, -old_number);
  uLTremove(old_node);
  ASSERT_EQ(QRT_LabelDelete(old_number), 0);
  ASSERT_EQ(qrt_test::type_at_prompt("@SUB RETURN"), qrt_test::kLineEnded);
  const int new_node = uLTfind_any_label(QRT_FindLabel("SUB"));
  ASSERT_NE(QRT_FindLabel("SUB"), old_number);
  immediate_flag = 0;
  curnode = uLTfind(20);
  int handled = 0;
  ASSERT_EQ(press(203, &handled), kLoopResumeTarget);
  EXPECT_EQ(curnode, new_node);
}

TEST_F(HotKeyLine, NothingHappensWithoutARunningProgramOrALine) {
  struct {
    int key;
    int line;  // set for key 1
    int at;    // current line, -1 none
  } cases[] = {{201, 100, -1}, {201, 999, 20}, {201, 100, 10}, {216, 100, 20}, {202, 100, 20}};
  for (auto& c : cases) {
    hot_reset();
    uHOTsetlno(1, c.line);
    curnode = c.at < 0 ? -1 : uLTfind(c.at);
    int handled = -7;
    EXPECT_EQ(press(c.key, &handled), -1) << c.key << " " << c.line << " " << c.at;
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(ngosub, 0);
  }
}

}  // namespace
