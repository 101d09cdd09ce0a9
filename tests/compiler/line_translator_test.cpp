#include "support/translator_level.h"

#include <cstring>
#include <string>

#include "base/errors.h"
#include "store/labels.h"
#include "support/prompt_driver.h"

using gen_test::Bytes;
using gen_test::code_of;
using gen_test::esc;
using gen_test::PromptLines;
using gen_test::Translate;
using qrt_test::kLineEnded;
using qrt_test::type_at_prompt;

namespace {

class TypedLine : public PromptLines {
 protected:
  static bool stored(int n) { return uLTfindWithCode(n) >= 0; }
};

TEST_F(TypedLine, NumberedLineIsStoredWithItsCode) {
  EXPECT_EQ(type_at_prompt("10 PRINT 1"), kLineEnded);
  int node = uLTfindWithCode(10);
  ASSERT_GE(node, 0);
  unsigned char buffer[kCodeBufferBytes];
  int n = uCget(uLTgetcode(node), buffer, -1);
  ASSERT_GE(n, 2);
  EXPECT_EQ(buffer[0], op::LBEG);
  EXPECT_EQ(buffer[n - 1], op::LEND);
  EXPECT_EQ(keep_line, 0);
}

TEST_F(TypedLine, BadFirstStatementLeavesNothingOfTheLine) {
  EXPECT_EQ(type_at_prompt("20 PRINT 1+ \\ PRINT 2"), 29);
  EXPECT_FALSE(stored(20));
  EXPECT_EQ(keep_line, 1);
  // The line is still there to be offered again.
  EXPECT_STREQ(input_line, "20 PRINT 1+ \\ PRINT 2");
  EXPECT_EQ(uni_mode, 0);
}

TEST_F(TypedLine, RetryPassSplitsTheLineIntoStatements) {
  EXPECT_EQ(type_at_prompt("30 PRINT 1 \\ PRINT 2"), kLineEnded);
  int node = uLTfindWithCode(30);
  ASSERT_GE(node, 0);
  int next = uLTnext_node(node);
  ASSERT_GT(next, 0);
  EXPECT_TRUE(uLTisMulti(next));
  EXPECT_GE(uLTgetcode(next), 0);
}

TEST_F(TypedLine, LineNumberAloneErasesTheLine) {
  ASSERT_EQ(type_at_prompt("40 PRINT 1 \\ PRINT 2"), kLineEnded);
  ASSERT_TRUE(stored(40));
  EXPECT_EQ(type_at_prompt("40"), kLineEnded);
  EXPECT_FALSE(stored(40));
  // No such line: line reference expected.
  EXPECT_EQ(type_at_prompt("40"), 13);
}

TEST_F(TypedLine, NumberRangeErasesTheLinesWithin) {
  for (const char* line : {"10 STOP", "15 STOP", "20 STOP", "25 STOP"}) ASSERT_EQ(type_at_prompt(line), kLineEnded);
  EXPECT_EQ(type_at_prompt("10, 20"), kLineEnded);
  EXPECT_FALSE(stored(10));
  EXPECT_FALSE(stored(15));
  EXPECT_FALSE(stored(20));
  EXPECT_TRUE(stored(25));
}

TEST_F(TypedLine, NumberedLineNeedsSourceAccess) {
  setenv("BBDEBUG", "N", 1);
  EXPECT_EQ(type_at_prompt("10 PRINT 1"), 0);  // refused, back to the prompt
  EXPECT_FALSE(stored(10));
}

TEST_F(TypedLine, ImmediateLineGoesToTheEngine) {
  // The engine runs it at once: the division by zero is its error 16.
  EXPECT_EQ(type_at_prompt("A=1/0"), 16);
  EXPECT_EQ(uLTnnode(), 0);
}

TEST_F(TypedLine, OutOfRangeLineNumberIsDropped) {
  EXPECT_EQ(type_at_prompt("131071 PRINT 1"), kLineEnded);
  EXPECT_EQ(uLTnnode(), 0);
}

TEST_F(TypedLine, FullNameTableIsErrorSix) {
  int32_t capacity = MAX_NVAR;
  char name[16];
  for (int i = 0; i < capacity; ++i) {
    std::snprintf(name, sizeof name, "V%d", i);
    ASSERT_GE(uNSTlkup(name, static_cast<int>(std::strlen(name))), 0);
  }
  uint8_t* rest = nullptr;
  uWkSpcGetMem(uWkSpcFree(), &rest);
  EXPECT_EQ(type_at_prompt("10 NEWNAME = 1"), 6);
  EXPECT_FALSE(stored(10));
}

}  // namespace

namespace {

TEST_F(TypedLine, LabelledLineIsStoredAndJumpsReachItsNode) {
  EXPECT_EQ(type_at_prompt("@START PRINT 1"), kLineEnded);
  int label = QRT_FindLabel("START");
  ASSERT_GT(label, 0);
  int node = uLTfindWithCode(-label);
  ASSERT_GT(node, 0);
  Bytes code = body("GOTO @START");
  EXPECT_EQ(code, code_of({esc(op::GOTOQRT2), {node >> 8, node & 0xFF}}));
}

TEST_F(TypedLine, RemarksAddNoNames) {
  EXPECT_EQ(type_at_prompt("10 REM ALPHA BETA$"), kLineEnded);
  EXPECT_EQ(uNSTnum(), 0);
  EXPECT_EQ(uSSTnum(), 0);
  EXPECT_EQ(type_at_prompt("20 ALPHA = 1"), kLineEnded);
  EXPECT_EQ(uNSTnum(), 1);
}

TEST_F(TypedLine, RunTimeErrorInTranslationRestoresTheTranslator) {
  std::string many = "10 PRINT 1";
  for (int i = 0; i < 60; ++i) many += ";1";
  EXPECT_EQ(type_at_prompt(many.c_str()), 1538);  // more statements than a line holds
  EXPECT_EQ(uni_mode, 0);
  EXPECT_FALSE(stored(10));
  EXPECT_EQ(type_at_prompt("10 IF X THEN STOP"), kLineEnded);
  EXPECT_TRUE(stored(10));
}

TEST_F(Translate, RevisionVariables) {
  int a, b, c;
  uGetAtRev(&a, &b, &c);
  EXPECT_EQ(a, -1);
  uSetAtRev(5, 6, -1);
  uGetAtRev(&a, &b, &c);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  EXPECT_EQ(c, -1);
  uSetAtRev(-1, 7, 8);
  uGetAtRev(&a, &b, &c);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(c, 8);
}

}  // namespace
