/*
 * Parses one line of BASIC at a time and checks what the parser makes of it: the run of statement
 * kinds, the operands kept with each statement, or the error number. statements() returns the
 * kinds and also leaves the statement table filled, which uSTMTget() then reads by statement index
 * and operand position. Operand checks therefore hold only for the text of the latest statements()
 * call.
 */
#include "support/compiler_front_end.h"

namespace {

using InputOutput = FrontEnd;

struct StatementCase {
  const char* text;
  std::vector<int> kinds;
};

TEST_F(InputOutput, StatementLists) {
  // One source statement becomes a run of smaller ones. PRINT A B gives 72 to open, 572 for A, 554
  // for the semicolon that the missing separator implies, 572 for B and 573 to close; a written
  // comma gives 571. A record number, as in FILE(1,5), puts 592 and 71 ahead of the 570 that
  // FILE(1) gives alone.
  const StatementCase cases[] = {
      {"PRINT", {72, 573}},
      {"PRINT A B", {72, 572, 554, 572, 573}},
      {"PRINT A,;B", {72, 572, 571, 554, 572, 573}},
      {"PRINT FILE(1,5),X", {592, 71, 570, 572, 573}},
      {"PRINT FILE(1)", {570, 573}},
      {"; \"X\"A$", {72, 553, 554, 553, 573}},
      {"PRINT TAB(5);\"X\"", {72, 575, 554, 553, 573}},
      {"PRINT @(1,2)\"X\"", {72, 577, 553, 573}},
      {"PRINT @(1);", {72, 576, 554, 573}},
      {"PRINT USING \"##\",", {72, 574, 573}},
      {"PRINT USING \"##\",A,B", {72, 574, 572, 572, 573}},
      {"PRINT USING F$,A$ B", {72, 574, 553, 572, 573}},
      {"INPUT A", {53, 72, 555, 558}},
      {"INPUT \"NAME\",N$;", {53, 72, 553, 554, 559}},
      {"INPUT A,B$", {53, 72, 555, 558, 559}},
      {"INPUT @(1,2),A", {53, 72, 577, 558}},
      {"INPUT A;", {53, 72, 555, 554, 558}},
      {"INPUT FILE(1),A", {561, 555, 558}},
      {"TINPUT 10, A;", {122, 554, 72, 555, 554, 558, 552}},
      {"TINPUT 10,FILE(2),A", {562, 555, 558, 552}},
      {"INPUT USING \"##\",A,B", {53, 72, 555, 560, 560}},
      {"INPUT USING \"##\",\"P\" A$", {53, 72, 553, 556}},
      {"INPUT USING \"##\",A$,B$", {53, 72, 555, 556, 557}},
      {"INPUT USING \"##\",A$ N;", {53, 72, 555, 556, 555, 560, 554}},
      {"READ FILE(1),A,B$", {578, 580, 579}},
      {"READ FILE(1,2) A", {592, 71, 578, 580}},
      {"WRITE FILE(2),A,\"X\"", {581, 583, 582}},
      {"WRITE A$", {581, 582}},
      {"POSITION FILE(1,2)", {71}},
      {"POSITION FILE(1)", {71}},
      {"BLOCK READ A", {584}},
      {"BLOCK WRITE FILE(1,2),A$", {597}},
      {"BLOCK READ FILE(1) X$(1)", {596}},
      {"BLOCK WRITE B(2)", {585}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_error(c.text), 0) << c.text;
    EXPECT_EQ(statements(c.text), c.kinds) << c.text;
  }
}

TEST_F(InputOutput, Operands) {
  statements("BLOCK READ A");
  // -1 marks an absent operand: without a FILE clause positions 1 and 2 stay empty, and the target
  // keeps position 3.
  EXPECT_EQ(uSTMTget(0, 1), -1);
  EXPECT_EQ(uSTMTget(0, 2), -1);
  EXPECT_EQ(uSYNget(uSTMTget(0, 3)), 522);

  statements("POSITION FILE(1)");
  EXPECT_EQ(uSYNget(uSTMTget(0, 1)), 401);
  EXPECT_EQ(uSTMTget(0, 2), -1);

  // The kinds here are 592, 71, 570, 572, 573, so indexes 1 and 2 are the positioning and the
  // channel print behind it.
  statements("PRINT FILE(1,5),X");
  EXPECT_EQ(uSTMTget(0, 1), 1);                   // sub-kind 1
  EXPECT_EQ(uSTMTget(1, 1), uSTMTget(2, 1));      // one channel expression
  EXPECT_EQ(uSYNget(uSTMTget(1, 2)), 401);        // the record

  // The value ahead of FILE is operand 1, a variable (522); the channel is operand 2, a constant
  // (401).
  statements("TINPUT T,FILE(3),A");
  EXPECT_EQ(uSYNget(uSTMTget(0, 1)), 522);
  EXPECT_EQ(uSYNget(uSTMTget(0, 2)), 401);
}

TEST_F(InputOutput, SyntaxErrors) {
  struct Case {
    const char* text;
    int error;
  };
  // A parenthesis missing after TAB, @ or FILE gives 11; the other refusals in this table give 2.
  const Case cases[] = {
      {"INPUT", 2}, {"INPUT 5", 2}, {"INPUT A+1", 2}, {"TINPUT", 2},
      {"PRINT USING \"##\",A,,", 2}, {"PRINT USING \"##\",,", 2}, {"PRINT USING A", 2},
      // A comma may end the statement only as the first after the format.
      {"PRINT USING \"##\",A,", 2}, {"PRINT USING \"##\",A,B,", 2},
      {"PRINT TAB 5", 11}, {"PRINT TAB(5", 11}, {"PRINT @1", 11}, {"PRINT @(1", 11},
      {"PRINT FILE 1", 11}, {"PRINT FILE(1", 11},
      {"POSITION (1)", 2}, {"POSITION FILE 1", 11},
      {"BLOCK X", 2}, {"BLOCK READ", 2}, {"BLOCK READ 5", 2},
      {"READ FILE(1),5", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(line_error(c.text), c.error) << c.text;
}

}  // namespace
