/*
 * Runs single source lines through the tokeniser and the statement recognisers and checks the node
 * kinds they build, the cells of chosen nodes, or the syntax error number. statements() returns
 * the kinds and leaves the tree in place for uSTMTget and uSYNget, while line_error() gives 0 or
 * the error. Effects outside the tree, such as erasing lines or finding routines, go through
 * compiler_hooks(), where the tests install small functions that record their calls.
 */
#include <cstring>

#include "support/compiler_front_end.h"

namespace {

using Statements = FrontEnd;

struct StatementCase {
  const char* text;
  std::vector<int> kinds;
};

// A bare line number after THEN or ELSE builds the same node 33 as GOTO, so "IF X THEN 100 ELSE
// 200" gives 51, 33, 52, 33 and the closing 109. An IF with nothing to execute is the single node
// 587, without a 109.
TEST_F(Statements, FlowStatementLists) {
  const StatementCase cases[] = {
      {"IF X THEN 100 ELSE 200", {51, 33, 52, 33, 109}},
      {"IF X GOSUB 100", {51, 49, 109}},
      {"IF X GOTO @THERE", {51, 33, 109}},
      {"IF X", {587}},
      {"IF X THEN", {587}},
      {"IF X PRINT", {51, 72, 573, 109}},
      {"IF X THEN STOP ELSE RETURN", {51, 80, 52, 50, 109}},
      {"IF X THEN PRINT A ELSE INPUT B", {51, 72, 572, 573, 52, 53, 72, 555, 558, 109}},
      {"IF A$=\"Y\" THEN READ A ELSE 10", {51, 28, 52, 33, 109}},
      {"ELSE", {588}},
      {"END", {42}},
      {"END IF", {589}},
      {"A=1", {60}},
      {"LET A(1)=2", {60}},
      {"A,B=1", {506, 592, 507}},
      {"A=1\\B$=\"X\"\\C=2", {60, 592, 60, 592, 60}},
      {"FOR I=1 TO 10 STEP 2", {44}},
      {"FOR I=1 TO 10", {551}},
      {"NEXT I", {47}},
      {"GOTO 10", {33}},
      {"GOSUB @SUB", {49}},
      {"RETURN", {50}},
      {"CON", {34}},
      {"STOP", {80}},
      {"BYE", {128}},
      {"NEW", {142}},
      {"RANDOMIZE", {125}},
      {"ON X GOTO 10,20,30", {110}},
      {"ON X THEN GOSUB 10 20", {111}},
      {"ON ERR THEN 100", {525, 33, 529}},
      {"ON ERR GOTO 100", {525, 33, 529}},
      {"ON ERR INT", {527}},
      {"ON IKEY INT", {528}},
      {"ON IKEY PRINT", {526, 72, 573, 529}},
      {"DATA 1,-2 \"X\"", {36, 547, 548}},
      {"READ A,B$(1)", {28, 549}},
      {"RESTORE", {75}},
      {"RESTORE 100", {550}},
      {"REM HELLO (", {73}},
      {"RFORM ###", {76}},
      {"? ANY ((TEXT", {184}},
      {"ERASE 10,20", {113}},
      {"ERASE 10 20", {113}},
      // SIZE is no "$" command: the lister writes it from its code.
      {"SIZE", {160}},
      {"$Q", {592, 177}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_error(c.text), 0) << c.text;
    EXPECT_EQ(statements(c.text), c.kinds) << c.text;
  }
}

TEST_F(Statements, SyntaxErrorsOfFlowStatements) {
  struct Case {
    const char* text;
    int error;
  };
  const Case cases[] = {
      {"A,B$=\"X\"", 2}, {"A$,B=1", 2}, {"A 1", 2}, {"LET 5=1", 2},
      {"IF X GOTO", 2}, {"IF X THEN 100 ELSE", 2}, {"IF X THEN 100 200", 2},
      {"END X", 2}, {"FOR 1=1 TO 2", 2}, {"FOR I 1 TO 2", 2}, {"FOR I=1,10", 13},
      {"NEXT", 2}, {"GOTO X", 13}, {"GOTO 0", 5}, {"GOSUB 131071", 5},
      {"ON ERR 100", 2}, {"ON ERR", 2}, {"ON ERR THEN", 2}, {"ON X GOTO 10,", 13},
      {"DATA", 2}, {"DATA 1.5", 2}, {"DATA A", 2}, {"DATA -\"X\"", 2},
      {"READ 1", 2}, {"READ", 2}, {"ERASE 10", 13},
      {"$IF", 12}, {"@", 2}, {"RENUMBER", 25}, {"PAGE 1", 25}, {"TO", 12}, {"DIM A(5)", 12},
      {"RETURN 5", 2},
  };
  // No DIM recogniser is linked here, whatever an earlier test of the
  // process linked.
  register_recogniser(kWDim, nullptr);
  for (const auto& c : cases) EXPECT_EQ(line_error(c.text), c.error) << c.text;
}

TEST_F(Statements, ForAndOnOperands) {
  statements("FOR I=1 TO N STEP -1");
  EXPECT_EQ(uSTMTget(0, 1), 1);  // the loop variable's token
  // The step -1 is an expression node of kind 501, not a plain number leaf.
  EXPECT_EQ(uSYNget(uSTMTget(0, 4)), 501);

  statements("ON X GOTO 10,20,@L");
  // Cell 2 of the ON node points to its target list, which here follows directly at cell 4, and
  // cell 3 holds the count. The list holds token numbers, not line numbers: ON is 0, X 1, GOTO 2,
  // 10 is 3, 20 is 5 and @L is 7, with the commas between.
  int node = uSTMT(0);
  EXPECT_EQ(uSYNget(node + 2), node + 4);
  EXPECT_EQ(uSYNget(node + 3), 3);
  EXPECT_EQ(uSYNget(node + 4), 3);  // token of 10
  EXPECT_EQ(uSYNget(node + 6), 7);  // token of @L
}

TEST_F(Statements, StoredTextKeepsTheRestOfTheLine) {
  statements("REM A \"B\" : C");
  int t = uSTMTget(0, 1);
  EXPECT_EQ(uTOKtype(t), 403);
  char buffer[64];
  int n = uTOKrem(t, buffer, 73);
  EXPECT_EQ(std::string(buffer, n), "A \"B\" : C");
}

TEST_F(Statements, BareLineNumberErasesItsLine) {
  // Static, so that the lambda can reach it without a capture; it is therefore cleared at each
  // start of the test.
  static int erased = 0;
  erased = 0;
  compiler_hooks().erase_line = [](int n) { return n == 100 ? (erased = n, 0) : -1; };
  EXPECT_EQ(statements("100"), (std::vector<int>{}));
  EXPECT_EQ(erased, 100);
  EXPECT_TRUE(translator_line_erased);
  // The hook answers -1 for any line but 100, and that becomes error 13.
  EXPECT_EQ(line_error("200"), 13);
  // An empty statement without a line number erases nothing.
  translator_line_erased = false;
  EXPECT_EQ(statements("   "), (std::vector<int>{}));
  EXPECT_FALSE(translator_line_erased);
}

// With comments kept, a number followed by a comment is a line of its own in the Calbrix dialect,
// so the erase hook must stay uncalled. Outside the dialect the same text counts as a bare number
// and erases.
TEST_F(Statements, CalbrixCommentLineErasesNothing) {
  static int calls = 0;
  calls = 0;
  compiler_hooks().erase_line = [](int) { return ++calls, 0; };
  setenv("BBCOMMENT", "Y", 1);
  calbrix();
  EXPECT_EQ(line_error("100 :NOTE"), 0);
  EXPECT_EQ(calls, 0);
  is_CLBX = 0;
  EXPECT_EQ(line_error("100 :NOTE"), 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(Statements, LineRangeErases) {
  static int range[2];
  range[0] = range[1] = 0;
  compiler_hooks().erase_range = [](int a, int b) {
    range[0] = a;
    range[1] = b;
    return 0;
  };
  EXPECT_EQ(line_error("10,20"), 0);
  EXPECT_EQ(range[0], 10);
  EXPECT_EQ(range[1], 20);
  EXPECT_EQ(line_error("20,10"), 13);
  is_M47 = 1;
  // Cleared so that the 0 checked below proves the hook was not called: under is_M47 a reversed
  // range is accepted and does nothing.
  range[0] = 0;
  EXPECT_EQ(line_error("20,10"), 0);
  EXPECT_EQ(range[0], 0);
  EXPECT_EQ(line_error(",10"), 2);
  // Without a hook even a valid range ends in error 13.
  compiler_hooks().erase_range = nullptr;
  is_M47 = 0;
  EXPECT_EQ(line_error("10,20"), 13);
}

// Targets and values have different string index kinds, 603 and 602. Numeric elements differ by
// subscript count instead, 502 for one and 503 for two.
TEST_F(Statements, StringTargetsMakeStringIndexNodes) {
  statements("A$(1,2)=B$(3)");
  EXPECT_EQ(uSYNget(uSTMTget(0, 1)), 603);
  EXPECT_EQ(uSYNget(uSTMTget(0, 2)), 602);
  statements("A(1)=B(1,2)");
  EXPECT_EQ(uSYNget(uSTMTget(0, 1)), 502);
  EXPECT_EQ(uSYNget(uSTMTget(0, 2)), 503);
}

// Knows the single routine CLEAR, with id 2 * 128 + 1 = 257; 0 means that the name is unknown.
int fake_routines(const char* name, int* id, int, char* first) {
  if (std::strcmp(name, "CLEAR") != 0) return 0;
  *id = 2 * 128 + 1;
  *first = 'C';
  return 1;
}

// Adds the source marker before its own node, so the marker is statement 0 and the call statement
// 1. Cell 2 of the call takes the routine id from the token, and nxtsym steps past the name so
// that the end of line check finds nothing left over.
int fake_procedure_statement() {
  uSOURCE(5);
  int node = uSTMT3(170, kNone, uTOKnum(uTOKcur()), 0);
  nxtsym();
  return node;
}

TEST_F(Statements, RemProcedureCompilesTheCallWithItsSourceAtTheRem) {
  compiler_hooks().usr_proc = fake_routines;
  register_recogniser(kTokProcedure, nullptr);
  EXPECT_EQ(line_error("REM _CLEAR"), 12);  // no procedure recogniser yet
  register_recogniser(kTokProcedure, fake_procedure_statement);
  EXPECT_EQ(statements("REM _CLEAR"), (std::vector<int>{592, 170}));
  // The marker names token 0, the REM, although the recogniser ran at the routine name behind it.
  EXPECT_EQ(uSTMTget(0, 2), 0);
  EXPECT_EQ(uSTMTget(1, 2), 2 * 128 + 1);
  EXPECT_EQ(statements("REM _OTHER"), (std::vector<int>{73}));
  EXPECT_EQ(statements("REM $W"), (std::vector<int>{592, 161}));
  register_recogniser(kTokProcedure, nullptr);
}

TEST_F(Statements, CalbrixVariablesMayBeReservedWords) {
  calbrix();
  EXPECT_EQ(statements("PRINT=5"), (std::vector<int>{60}));
  EXPECT_EQ(statements("A=LIST+1"), (std::vector<int>{60}));
  // PRINT still opens a statement here because no "=" follows it; LIST, standing where a value
  // belongs, becomes a variable.
  EXPECT_EQ(statements("PRINT LIST"), (std::vector<int>{72, 572, 573}));
}

}  // namespace
