// Programs and immediate lines typed at the prompt and run by the engine.
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <deque>
#include <string>
#include <vector>

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

// One row of the table below: the lines to type, the environment to type them in and the text that
// must come out. The rows are written as plain aggregates, so the order of the fields is the order
// of the values in each row, and a new field belongs at the end with a default.
struct Case {
  const char* name;
  // The pointers are borrowed, not owned: whatever they point to must live until the tests have
  // run. Literals do; lines put together at run time need static storage, as in the two helpers
  // below.
  std::vector<const char*> lines;  // typed one by one, each answered by a prompt
  // Searched for as one unbroken piece, echoed input included, so it must not be null. Starting it
  // with an echo such as "RUN\n" pins the output to the place right behind that command.
  const char* expect;              // output that must appear (folded)
  // Name and value pairs for the job's environment. The default lets a row without special
  // settings stop after expect.
  std::vector<std::pair<std::string, std::string>> env = {};
};

// Builds fresh options for each call, so that a setting such as BBPRECISION of one case does not
// reach the next.
std::string run_case(const Case& c) {
  SessionOptions o;
  o.env = c.env;
  return qrt_test::run_typed_lines(c.lines, std::move(o));
}

// Has no state of its own: it only gives the parameterized test its parameter type.
class EngineSession : public ::testing::TestWithParam<Case> {};

// The body shared by all rows of the table. It passes as soon as expect occurs somewhere in the
// output and does not look at the rest, so a row that must prove something was not printed needs
// the neighbouring text in its expect. ForLoopNotEntered does this: "RUN\nOUT\n" no longer matches
// if "IN" is printed between the two.
TEST_P(EngineSession, PrintsWhatTheProgramComputes) {
  const Case& c = GetParam();
  std::string out = run_case(c);
  EXPECT_NE(out.find(c.expect), std::string::npos) << out;
}

// Types n FOR lines without a NEXT, then RUN, so that each loop is still open when the next one
// starts. For n = 21 the lines go from "10 FOR V0 = 1 TO 2" to "30 FOR V20 = 1 TO 2". Each loop
// has its own variable, so none can take the place of another.
std::vector<const char*> nested_fors(int n) {
  // Static because the returned vector holds only pointers into these strings, which must outlast
  // the call.
  static std::deque<std::string> keep;  // stable addresses
  std::vector<const char*> lines;
  for (int i = 0; i < n; ++i)
    keep.push_back(std::to_string(10 + i) + " FOR V" + std::to_string(i) + " = 1 TO 2");
  for (const std::string& l : keep) lines.push_back(l.c_str());
  lines.push_back("RUN");
  return lines;
}

std::vector<const char*> block_if(const char* value) {
  // The table calls this twice, and the second push_back must leave the first string where it is.
  // A deque does that; a vector could move its strings when it grows and leave the first case's
  // pointer dangling.
  static std::deque<std::string> keep;  // stable addresses
  // Only the first line depends on value, so only this one needs storage; the others are literals.
  keep.push_back(std::string("10 A = ") + value);
  std::vector<const char*> lines{keep.back().c_str(), "20 IF A = 1 THEN", "30 PRINT \"ONE\"", "40 IF A = 0 THEN",
                                 "50 PRINT \"INNER\"", "60 END IF", "70 ELSE", "80 PRINT \"NOT ONE\"", "90 END IF",
                                 "100 PRINT \"DONE\"", "RUN"};
  return lines;
}

const Case kCases[] = {
    {"ImmediateArithmetic", {"PRINT 2+3*4"}, "\n 14 \n"},
    // A length whose storage passes the 32-bit range is no room, never a
    // write past the workspace; the string is then as it was.
    {"StringDimBeyondAnyPoolIsNoRoom", {"DIM T$(2147483644)", "DIM T$(4)", "T$=\"FITS\"", "PRINT T$"},
     "* DIM T$(2147483644)\n\nNot enough room in memory, a table or a stack\n\n* DIM T$(4)\n* T$=\"FITS\"\n* PRINT T$\nFITS\n"},
    {"ImmediateItemsAndSeparators", {"PRINT \"A\";-5;\"B\",7"}, "\nA-5 B 7 \n"},
    {"ForLoopPrintsItsVariable", {"10 FOR I = 1 TO 3", "20 PRINT I;", "30 NEXT I", "40 PRINT \"END\"", "RUN"},
     " 1  2  3 END\n"},
    {"ForLoopWithNegativeStep", {"10 FOR I = 6 TO 1 STEP -2", "20 PRINT I;", "30 NEXT I", "40 PRINT I", "RUN"},
     " 6  4  2  2 \n"},
    {"ForLoopNotEntered", {"10 FOR I = 3 TO 1", "20 PRINT \"IN\"", "30 NEXT I", "40 PRINT \"OUT\"", "RUN"},
     "RUN\nOUT\n"},
    {"GosubAndReturn",
     {"10 GOSUB 100", "20 PRINT \"B\"", "30 END", "100 PRINT \"A\";", "110 GOSUB 200", "120 RETURN", "200 PRINT \"C\";",
      "210 RETURN", "RUN"},
     "ACB\n"},
    {"OnGotoPicksItsTarget",
     {"10 A = 2", "20 ON A GOTO 100, 200", "30 PRINT \"NONE\"", "40 END", "100 PRINT \"ONE\"", "110 END",
      "200 PRINT \"TWO\"", "RUN"},
     "RUN\nTWO\n"},
    {"OnGotoOutOfRangeFallsThrough",
     {"10 A = 3", "20 ON A GOTO 100, 200", "30 PRINT \"NONE\"", "40 END", "100 PRINT \"ONE\"", "200 PRINT \"TWO\"", "RUN"},
     "RUN\nNONE\n"},
    {"IfThenElse",
     {"10 A = 1", "20 IF A = 1 THEN PRINT \"Y\" ELSE PRINT \"N\"", "30 IF A = 2 THEN PRINT \"Y\" ELSE PRINT \"N\"", "RUN"},
     "RUN\nY\nN\n"},
    {"DataReadRestore",
     {"10 DATA 1, -2", "20 PRINT \"X\";", "30 DATA 3", "40 READ A, B, C", "50 PRINT A; B; C", "60 RESTORE 30",
      "70 READ D", "80 PRINT D", "RUN"},
     "X 1 -2  3 \n 3 \n"},
    {"ImmediateGotoStartsTheProgram", {"10 PRINT \"TEN\"", "20 PRINT \"TWENTY\"", "GOTO 20"}, "GOTO 20\nTWENTY\n"},
    {"RestoreBeyondTheEndStartsAtTheFirstLine",
     {"10 DATA 4, 5", "20 READ A, B", "30 PRINT A; B", "40 RESTORE 999", "50 READ C", "60 PRINT C", "RUN"},
     " 4  5 \n 4 \n"},
    {"ReadOfAStringIntoANumber", {"10 DATA \"X\"", "20 READ A", "RUN"}, "ERROR 3 - "},
    {"ForWithoutNextEndsTheProgram", {"10 FOR I = 2 TO 1", "20 PRINT \"IN\"", "RUN", "PRINT \"AFTER\""}, "RUN\n\n* PRINT"},
    {"BlockIfSkipsANestedBlock", block_if("0"), "RUN\nNOT ONE\nDONE\n"},
    {"BlockIfRunsItsThenPart", block_if("1"), "RUN\nONE\nDONE\n"},
    {"StatementsOfOneLine", {"10 FOR I = 1 TO 3 \\ PRINT I; \\ NEXT I", "20 PRINT", "RUN"}, "RUN\n 1  2  3 \n"},
    {"SavedProgramLoadsAndRuns",
     {"10 PRINT \"SAVED\"", "20 PRINT 6*7", "SAVE \"PROG1\"", "NEW", "RUN", "LOAD \"PROG1\"", "RUN"},
     "RUN\nSAVED\n 42 \n"},
    {"RunFromALine", {"10 PRINT \"TEN\"", "20 PRINT \"TWENTY\"", "RUN 20"}, "RUN 20\nTWENTY\n"},
    {"PrintToAClosedChannel", {"10 PRINT FILE(5) 1", "RUN"}, "ERROR 44 - "},
    {"FinalCommaHoldsTheLine", {"10 PRINT 1,", "20 PRINT \"A\",\"B\"", "RUN"}, "RUN\n 1 AB\n"},
    {"CommaZones", {"PRINT \"AB\",\"C\""}, "\nAB        C\n", {{"BBTABWIDTH", "10"}}},
    {"StopNamesItsLine", {"10 PRINT \"A\"", "20 STOP", "30 PRINT \"B\"", "RUN"}, "RUN\nA\n\n\aSTOP at 00020 (Physical line 2)"},
    {"EndStopsTheProgram", {"10 PRINT \"A\"", "20 END", "30 PRINT \"B\"", "RUN", "PRINT \"C\""}, "RUN\nA\n\n* PRINT \"C\"\nC\n"},
    {"ListAndErase", {"10 PRINT 1", "20 PRINT 2", "30 PRINT 3", "ERASE 20, 20", "LIST"}, "LIST\n00010 PRINT 1\n00030 PRINT 3\n"},
    {"GotoMissingLine", {"10 GOTO 99", "RUN"}, "ERROR 13 - Line reference expected At Line 00010 (Physical line 1)"},
    {"TooManyFors", nested_fors(21), "ERROR 20 - "},
    {"GosubNesting", {"10 GOSUB 10", "RUN"}, "ERROR 18 - "},
    {"ReturnWithoutGosub", {"10 RETURN", "RUN"}, "ERROR 19 - "},
    {"ReturnWithNoLineBehindTheGosubEndsTheRun",
     {"10 GOTO 30", "20 PRINT \"S\" \\ RETURN", "30 GOSUB 20", "RUN", "PRINT \"AFTER\""},
     "RUN\nS\n\n* PRINT \"AFTER\"\nAFTER\n"},
    {"StepZero", {"10 FOR I = 1 TO 2 STEP 0", "RUN"}, "ERROR 59 - "},
    {"ReadPastData", {"10 DATA 1", "20 READ A, B", "RUN"}, "ERROR 15 - "},
    {"OverflowAtPrecision4", {"10 A = 2147483647", "20 A = A + 1", "RUN"}, "ERROR 16 - ", {{"BBPRECISION", "4"}}},
    {"NoOverflowAtPrecision6", {"10 A = 2147483647", "20 A = A + 1", "30 PRINT A", "RUN"}, " 2147483648 \n",
     {{"BBPRECISION", "6"}}},
    {"OverflowAtPrecision6", {"10 A = 140737488355327", "20 A = A + 1", "RUN"}, "ERROR 16 - ", {{"BBPRECISION", "6"}}},
    {"DivisionByZeroAtPrecision4", {"10 A = 0", "20 B = 1 / A", "RUN"}, "ERROR 16 - ", {{"BBPRECISION", "4"}}},
    {"DivisionByZeroAtPrecision6", {"10 A = 0", "20 B = 1 / A", "RUN"}, "ERROR 16 - ", {{"BBPRECISION", "6"}}},
    {"PowerWrapAtPrecision8", {"10 A = 2", "20 B = A ^ 63", "RUN"}, "ERROR 16 - ", {{"BBPRECISION", "8"}}},
    {"OnGosubReturnsBehindTheStatement",
     {"10 A = 2", "20 ON A GOSUB 100, 200", "30 PRINT \"BACK\"", "40 END", "100 PRINT \"ONE\"", "110 RETURN",
      "200 PRINT \"TWO\";", "210 RETURN", "RUN"},
     "RUN\nTWOBACK\n"},
    {"DivisionByZeroAtPrecision8", {"10 A = 0", "20 B = 1 / A", "RUN"}, "ERROR 16 - ", {{"BBPRECISION", "8"}}},
    {"QuotientWiderThan32Bits", {"PRINT 10000000000/2"}, "\n 5000000000 \n"},
    {"MostNegativeDividedByMinusOne", {"A=-9223372036854775807-1 \\ PRINT A/(-1); MOD(A,-1)"},
     "\n-9223372036854775808  0 \n"},
    {"PowerPastTheRange", {"10 PRINT 10^19", "RUN"}, "ERROR 16 - "},
    // An immediate line's pieces loop and call as a stored line's do.
    {"ImmediateLoopRepeatsThePiecesOfItsBody", {"FOR I=1 TO 3 \\ PRINT I; \\ NEXT I \\ PRINT \"END\""},
     "\n 1  2  3 END\n"},
    {"ImmediateGosubGoesOnWithTheLine", {"10 PRINT \"SUB\"", "20 RETURN", "GOSUB 10 \\ PRINT \"AFTER\""},
     "\nSUB\nAFTER\n"},
    {"ImmediateLoopsNestAndCall",
     {"10 PRINT \"S\";", "20 RETURN",
      "FOR I=1 TO 2 \\ FOR J=1 TO 2 \\ GOSUB 10 \\ PRINT I*10+J; \\ NEXT J \\ NEXT I \\ PRINT \"END\""},
     "\nS 11 S 12 S 21 S 22 END\n"},
    {"ImmediateLoopNotEnteredGoesOnBehindItsNext", {"FOR I=3 TO 1 \\ PRINT \"IN\" \\ NEXT I \\ PRINT \"OUT\""},
     "PRINT \"OUT\"\nOUT\n"},
    {"ImmediateGosubKeepsTheStoppedProgramsPlace",
     {"10 PRINT \"A\"", "20 STOP", "30 PRINT \"C\"", "40 END", "100 PRINT \"SUB\"", "110 RETURN", "RUN",
      "GOSUB 100 \\ PRINT \"AFTER\"", "CON"},
     "\nSUB\nAFTER\n* CON\nC\n"},
    // A statement after the first of a line reports that line.
    {"ErrorInALaterStatementNamesItsLine", {"10 PRINT 1 \\ A = 1/0", "RUN"},
     "ERROR 16 - Numeric overflow or division by zero At Line 00010 (Physical line 1)"},
    {"StopInALaterStatementNamesItsLine", {"10 PRINT \"A\"", "20 PRINT \"B\" \\ STOP", "RUN"},
     "\aSTOP at 00020 (Physical line 2)"},
    {"Sys20NamesTheLineOfALaterStatement",
     {"10 ON ERR THEN 100", "20 PRINT 2 \\ A = 1/0", "30 END", "100 PRINT \"AT\"; SYS(20)", "RUN"}, "AT 20 \n"},
    {"Sys20NamesTheLineOfAFunctionCall",
     {"10 DEF FNA(X)=X/0", "20 ON ERR THEN 100", "30 GOSUB 200 \\ A = FNA(1)", "40 END", "100 PRINT \"AT\"; SYS(20)",
      "110 END", "200 RETURN", "RUN"},
     "AT 30 \n"},
    {"ErrorInAFunctionOfAnImmediateLine", {"10 DEF FNA(X)=X/0", "20 PRINT FNA(3)", "RUN", "PRINT FNA(2)"},
     "* PRINT FNA(2)\n\nNumeric overflow or division by zero\n"},
    {"PowerWithAHugeCount", {"PRINT 1^2147483647; (-1)^2147483647"}, "\n 1 -1 \n"},
    {"OnErrTakesTheError",
     {"10 ON ERR THEN 100", "20 A = 1 / 0", "30 PRINT \"NO\"", "40 END", "100 PRINT \"CAUGHT\"", "RUN"}, "RUN\nCAUGHT\n"},
    {"ErrorInsideTheHandler",
     {"10 ON ERR THEN 100", "20 A = 0", "30 B = 1 / A", "100 B = 2 / A", "RUN"},
     "ERROR 80 - Error inside an ON ERR handler At Line 00030 (Physical line 3)"},
};

// A termination request while a program loops ends the job at a line end.
TEST(EngineSignals, TerminationEndsALoopingProgram) {
  PtySession s;
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.raw();
  s.type_line("10 GOTO 10");
  ASSERT_TRUE(s.wait_prompt());
  s.type_line("RUN");
  // Waits for the echo of RUN before the signal goes out; sent earlier, it could reach a job still
  // reading at the prompt, and the test would say nothing about a running program.
  ASSERT_TRUE(s.wait_for("RUN\n")) << s.raw();
  s.signal(SIGTERM);
  // The program has no end of its own, so the job can leave only because of the signal, and it
  // must do so with status 0.
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
}

// The row's name becomes the last part of the test name, so names must be unique and made of
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Typed, EngineSession, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
