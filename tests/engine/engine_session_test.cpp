// Programs and immediate lines typed at the prompt and run by the engine.
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

// One typed session and the text it must produce. The strings are borrowed pointers, so whatever
// they point to must outlive the table.
struct Case {
  const char* name;
  std::vector<const char*> lines;  // typed one by one, each answered by a prompt
  // Matched as a substring of the whole folded output, so line breaks in it act as anchors:
  // "RUN\nOUT\n" fails if anything is printed between the two.
  const char* expect;              // output that must appear (folded)
  std::vector<std::pair<std::string, std::string>> env = {};
};

// Starts a fresh session for each case, so no program lines or variables carry over from one case
// to the next.
std::string run_case(const Case& c) {
  SessionOptions o;
  o.env = c.env;
  PtySession s(o);
  // Typing begins only after the prompt has been seen; a failed start comes back as text that
  // shows up in the failed expectation.
  if (!(s.start() && s.wait_for("Help") && s.wait_prompt())) return "no prompt: " + s.raw();
  for (const char* line : c.lines) {
    s.type_line(line);
    // A missing prompt ends the typing but not the case: what was printed so far is still returned
    // and compared.
    if (!s.wait_prompt()) break;
  }
  s.signal(SIGTERM);
  s.wait_exit();
  return s.folded();
}

class EngineSession : public ::testing::TestWithParam<Case> {};

TEST_P(EngineSession, PrintsWhatTheProgramComputes) {
  const Case& c = GetParam();
  std::string out = run_case(c);
  EXPECT_NE(out.find(c.expect), std::string::npos) << out;
}

std::vector<const char*> nested_fors(int n) {
  // Static because the returned pointers refer to these strings. It is not emptied, so a second
  // call would also return the first call's lines.
  static std::vector<std::string> keep;
  std::vector<const char*> lines;
  for (int i = 0; i < n; ++i)
    keep.push_back(std::to_string(10 + i) + " FOR V" + std::to_string(i) + " = 1 TO 2");
  // Pointers are taken only once keep is complete, since growing the vector can move its strings.
  for (const std::string& l : keep) lines.push_back(l.c_str());
  lines.push_back("RUN");
  return lines;
}

const Case kCases[] = {
    {"ImmediateArithmetic", {"PRINT 2+3*4"}, "\n 14 \n"},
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
    {"GotoMissingLine", {"10 GOTO 99", "RUN"}, "ERROR 13 - Line reference expected At Line 10"},
    {"TooManyFors", nested_fors(21), "ERROR 20 - "},
    {"GosubNesting", {"10 GOSUB 10", "RUN"}, "ERROR 18 - "},
    {"ReturnWithoutGosub", {"10 RETURN", "RUN"}, "ERROR 19 - "},
    {"StepZero", {"10 FOR I = 1 TO 2 STEP 0", "RUN"}, "ERROR 59 - "},
    {"ReadPastData", {"10 DATA 1", "20 READ A, B", "RUN"}, "ERROR 15 - "},
    {"OverflowAtPrecision4", {"10 A = 2147483647", "20 A = A + 1", "RUN"}, "ERROR 16 - ", {{"BBPRECISION", "4"}}},
    {"NoOverflowAtPrecision6", {"10 A = 2147483647", "20 A = A + 1", "30 PRINT A", "RUN"}, " 2147483648 \n",
     {{"BBPRECISION", "6"}}},
    {"OverflowAtPrecision6", {"10 A = 140737488355327", "20 A = A + 1", "RUN"}, "ERROR 16 - ", {{"BBPRECISION", "6"}}},
    {"DivisionByZeroAtPrecision8", {"10 A = 0", "20 B = 1 / A", "RUN"}, "ERROR 16 - ", {{"BBPRECISION", "8"}}},
    {"OnErrTakesTheError",
     {"10 ON ERR THEN 100", "20 A = 1 / 0", "30 PRINT \"NO\"", "40 END", "100 PRINT \"CAUGHT\"", "RUN"}, "RUN\nCAUGHT\n"},
    {"ErrorInsideTheHandler",
     {"10 ON ERR THEN 100", "20 A = 0", "30 B = 1 / A", "100 B = 2 / A", "RUN"},
     "ERROR 80 - Error inside an ON ERR handler At Line 30"},
};

// The name becomes part of the test's name, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Typed, EngineSession, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
