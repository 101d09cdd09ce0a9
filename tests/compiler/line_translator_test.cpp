#include "support/translator_level.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "compiler/list_command.h"
#include "compiler/lister_core.h"
#include "shell/enter_input.h"
#include "store/labels.h"
#include "support/prompt_driver.h"
#include "support/scratch_files.h"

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

// The first instruction behind the LBEG of every line node with code, in
// program order.
std::vector<int> first_instructions() {
  std::vector<int> out;
  for (int n = uLTfirst(); n >= 0; n = uLTnext(n)) {
    unsigned char buffer[kCodeBufferBytes];
    int length = uCget(uLTgetcode(n), buffer, -1);
    out.push_back(length > 1 ? (buffer[1] == op::ESCAPE ? 256 + buffer[2] : buffer[1]) : -1);
  }
  return out;
}

TEST_F(TypedLine, SplitBlockIfIsClosedBehindItsStatements) {
  // The retry pass splits the line at THEN and at "": a block IF, its
  // statements, and the END IF that closes it.
  EXPECT_EQ(type_at_prompt("10 IF X THEN PRINT 1 \\ PRINT 2"), kLineEnded);
  EXPECT_EQ(first_instructions(), (std::vector<int>{op::BISTART, op::OUTTTY, op::OUTTTY, op::B_ENDIF}));
}

TEST_F(TypedLine, TextAfterTheThenStatementIsASyntaxError) {
  for (const char* line : {"10 IF 0 THEN GOTO 100 200", "10 IF 1 THEN RETURN 99", "IF 1 THEN RETURN 99",
                           "10 IF X THEN PRINT 1 \\ RETURN 2"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(type_at_prompt(line), kErrSyntax);
    EXPECT_EQ(keep_line, 1);
    // Nothing of the line stays: no block IF is left open.
    EXPECT_EQ(first_instructions(), std::vector<int>{});
    EXPECT_EQ(uIfBotched, 0);
    keep_line = 0;
  }
}

// Entered, the bad statement of a split block IF stays as a "?" text
// statement and its block is closed; with BBREMBAD=N the line is dropped.
TEST_F(TypedLine, EnteredTextAfterTheThenStatementIsKeptAsText) {
  qrt_test::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string source = (dir.path / "src.bas").string();
  {
    std::ofstream out(source);
    out << "10 IF 0 THEN GOTO 100 200 \\ PRINT 2\n20 IF 1 THEN RETURN 99 \\ PRINT 2\n30 PRINT 1\n";
  }
  auto listing = [&](const std::string& name) {
    const unsigned char record[] = {10, op::ESCAPE, op::LIST1 - 256, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 1, op::LEND};
    const std::string path = (dir.path / name).string();
    uLIST1(record + 3, record, ("!" + path).c_str());
    return qrt_test::read_file(path);
  };
  uSMinitSlitList(nullptr);
  ASSERT_EQ(uEnterByName(("!" + source).c_str()), 1);
  // A jump after THEN belongs to a one-line IF, which opens no block.
  EXPECT_EQ(listing("kept.lst"),
            "00010 ? IF 0 THEN GOTO 100 200 \\ PRINT 2\n"
            "00020 IF 1 THEN \n"
            "        ? RETURN 99 \\ PRINT 2\n"
            "      END IF\n"
            "00030 PRINT 1\n");
  uERASEall();
  setenv("BBREMBAD", "N", 1);
  ASSERT_EQ(uEnterByName(("!" + source).c_str()), 1);
  EXPECT_EQ(listing("dropped.lst"), "00030 PRINT 1\n");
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
