// The run-time library as BASIC programs reach it at the prompt.
#include "support/pty_session.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

struct Case {
  const char* name;
  std::vector<const char*> lines;  // typed one by one, each answered by a prompt
  const char* expect;              // output that must appear (folded)
  std::vector<std::pair<std::string, std::string>> env = {};
};

std::string run_case(const Case& c) {
  SessionOptions o;
  o.env = c.env;
  return qrt_test::run_typed_lines(c.lines, std::move(o));
}

class LibrarySession : public ::testing::TestWithParam<Case> {};

TEST_P(LibrarySession, PrintsWhatTheProgramComputes) {
  const Case& c = GetParam();
  const std::string out = run_case(c);
  EXPECT_NE(out.find(c.expect), std::string::npos) << out;
}

// A clock that starts at 14:05:09 on 3 April 2026 (UTC in every session).
const std::vector<std::pair<std::string, std::string>> kFixedClock = {
    {"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
    {"FAKETIME", "@2026-04-03 14:05:09"}};

const Case kCases[] = {
    // Real variables: a store rounds half away at the declared decimals,
    // PRINT drops trailing zeros ("3.0" declares no decimals); without ON
    // the names stay integers.
    {"NumericStoreRoundsAtItsDecimals",
     {"10 $NUMERIC ON X(5.2), Y(3.0) Z(1.4)", "20 X = 1.125", "30 Y = -2.5", "35 Z = 2.5",
      "40 PRINT X; Y; X+Y; Z", "RUN"},
     " 1.13 -3 -1.87  2.5 \n"},
    {"NumericWithoutOnStaysInteger", {"10 $NUMERIC X(5.2)", "20 X = 1.125", "30 PRINT X", "RUN"}, "RUN\n 1 \n"},
    {"NumericListsBack", {"10 $NUMERIC ON X(5.2)", "LIST"}, "00010 REM $NUMERIC ON X(5.2)\n"},
    {"NumericThreeDecimalDigits", {"$NUMERIC ON Z(1.123)"}, "ERROR 1546 - "},
    {"NumericAboveTwenty", {"$NUMERIC ON Z(1.21)"}, "ERROR 1546 - "},
    {"NumericWithoutDecimalPoint", {"$NUMERIC ON Z(5)"}, "ERROR 1546 - "},
    {"NumericWithoutParenthesis", {"$NUMERIC ON Z"}, "ERROR 11 - "},
    {"NumericBadWord", {"$NUMERIC 5"}, "ERROR 2 - "},
    // Configuration variables read and set from a program.
    {"GetenvOfAnUnsetName", {"10 DIM A$(20)", "20 $GETENV \"BBZZ\", A$", "30 PRINT \"[\"; A$; \"]\"", "RUN"},
     "RUN\n[]\n"},
    {"GetenvReadsTheEnvironment", {"10 DIM A$(20)", "20 $GETENV \"BBQRTX\", A$", "30 PRINT A$", "RUN"},
     "RUN\nhello\n", {{"BBQRTX", "hello"}}},
    {"GetenvCutsToTheString", {"10 DIM A$(3)", "20 $GETENV \"BBQRTX\", A$", "30 PRINT A$; LEN(A$)", "RUN"},
     "RUN\nhel 3 \n", {{"BBQRTX", "hello"}}},
    {"PutenvThenGetenv",
     {"10 DIM B$(20)", "20 $PUTENV \"BBQX\", \"42\", R", "30 $GETENV \"BBQX\", B$", "40 PRINT B$; R", "RUN"},
     "RUN\n42 0 \n"},
    {"PutenvOfAProcessVariableWithAResult", {"10 $PUTENV \"BBQRTX\", \"2\", R", "20 PRINT R", "RUN"},
     "RUN\n-3 \n", {{"BBQRTX", "1"}}},
    {"PutenvOfAProcessVariableFails", {"10 $PUTENV \"BBQRTX\", \"2\"", "RUN"}, "ERROR 9169 - ",
     {{"BBQRTX", "1"}}},
    {"PutenvTextTooLong", {"10 DIM V$(300)", "20 V$ = FILL$(42, 300)", "30 $PUTENV \"BBQX\", V$, R", "RUN"}, "ERROR 9168 - "},
    {"PutenvListsBack", {"10 $PUTENV \"BBQX\", \"42\", R", "LIST"}, "00010 REM $PUTENV \"BBQX\", \"42\", R\n"},
    {"AbsSgnMod", {"PRINT ABS(-3); SGN(-7); SGN(0); SGN(4); MOD(7, 3); MOD(-7, 3); MOD(7, 0); ABS(-1.5)"},
     "\n 3 -1  0  1  1  1  0  1.5 \n"},
    // TRUN$ cuts at a line end; mode 1 also drops trailing blanks.
    {"TrunCutsTheText",
     {"10 DIM A$(9)", "20 A$ = \"<\", TRUN$(\"AB  \", 1)", "30 PRINT A$; \">\"; LEN(TRUN$(\"C<10>D\"))", "RUN"},
     "RUN\n<AB> 1 \n"},
    // String functions as the whole right side and appended after a text.
    {"StringFunctionForms",
     {"5 DIM A$(5), B$(9)", "10 A$ = CHR$(67)", "20 B$ = \"AB\", CHR$(67), FILL$(42, 2)", "30 PRINT A$; B$", "RUN"}, "RUN\nCABC**\n"},
    // ASC reads the bytes 1 and 65 as one number.
    {"ChrWithACount", {"10 DIM A$(5)", "20 A$ = CHR$(321, 2)", "30 PRINT ASC(A$); ASC(A$(2)); LEN(A$)", "RUN"},
     "RUN\n 321  65  2 \n"},
    {"ChrTooWideForItsCount", {"10 DIM A$(5)", "20 A$ = CHR$(321, 1)", "RUN"}, "ERROR 16 - "},
    // As an operand the function skips the write check.
    {"ChrOperandSkipsTheWriteCheck", {"10 PRINT LEN(CHR$(321, 1))", "RUN"}, "RUN\n 1 \n"},
    {"FillOperandTooLong", {"10 A = LEN(FILL$(42, 3000))", "RUN"}, "ERROR 14 - "},
    {"FillOperand", {"PRINT LEN(FILL$(42, 7)); POS(FILL$(42, 3), \"*\", 2)"}, "\n 7  2 \n"},
    {"ValWithItsDecimals", {"10 A = VAL(\"12.50\", D)", "20 PRINT A; D", "RUN"}, " 1250  2 \n"},
    {"ValOfGarbage", {"10 A = VAL(\"7X\", D)", "20 PRINT A; D", "RUN"}, " 7 -1 \n"},
    {"PosWithAStart", {"PRINT POS(\"ABCABC\", \"BC\", 3); POS(\"ABCABC\", \"BC\", 0)"}, " 5  2 \n"},
    {"PosNegativeStart", {"10 A = POS(\"AB\", \"B\", -1)", "RUN"}, "ERROR 31 - "},
    {"SqrAndItsError", {"10 PRINT SQR(15); SQR(16)", "20 A = SQR(-1)", "RUN"}, " 3  4 \n\nERROR 16 - "},
    {"RndStaysBelowItsBound", {"10 A = RND(10)", "20 IF A >= 0 AND A < 10 THEN PRINT \"IN\"", "RUN"}, "RUN\nIN\n"},
    {"RndTooLarge", {"10 A = RND(65536)", "RUN"}, "ERROR 16 - "},
    // Typed lines never hold "* ", which the session takes for the prompt.
    {"RealLiteralsPrintWithoutTrailingZeros", {"PRINT 1.25*2; 10 / 4.0; -0.5 + 0.25; 1 / 3.0"},
     "\n 2.5  2.5 -0.25  0.333333333333333 \n"},
    {"RealIntoAnIntegerRoundsHalfAway", {"10 A = 2.5", "20 B = -2.5", "30 PRINT A; B", "RUN"}, " 3 -3 \n"},
    {"RealDivisionByZero", {"PRINT 1.5 / 0"}, "\nNumeric overflow or division by zero\n"},
    {"PrintOfAStringFunction", {"PRINT CHR$(65)"}, "\nA\n"},
    // A substring of an empty string is empty as a PRINT item and as a
    // source; of a string without data both raise 38, PRINT after the
    // items before it.
    {"SubstringOfAnEmptyStringPrintsAsItIsAssigned",
     {"10 DIM A$(10), B$(10)", "20 B$ = A$(1,3)", "30 PRINT \"[\"; A$(1,3); \"]\"; LEN(B$)", "RUN"}, "RUN\n[] 0 \n"},
    {"PrintOfASubstringWithoutData", {"10 DIM B$(10)", "20 PRINT \"[\"; A$(1,3); \"]\"", "RUN"},
     "RUN\n[\nERROR 38 - String has no data At Line 00020"},
    {"AssignmentOfASubstringWithoutData", {"10 DIM B$(10)", "20 B$ = A$(1,3)", "RUN"},
     "RUN\n\nERROR 38 - String has no data At Line 00020"},
    {"SysConstants", {"PRINT SYS(16); SYS(160); SYS(2000); SYS(6)"}, " 6656  22  1  0 \n"},
    {"SysDateUnderAFixedClock",
     {"PRINT SYS(3); SYS(28); SYS(2028); SYS(152); SYS(27) / 100"}, " 2026  40326  4032026  21278  1405 \n",
     kFixedClock},
    {"SysLowestFreeChannel", {"PRINT SYS(34)"}, "\n 0 \n"},
};

// With a year offset the job asks first; the year values then move ahead.
TEST(LibraryYearOffset, MovesTheYearValues) {
  SessionOptions o;
  o.env = kFixedClock;
  o.env.emplace_back("BBYROFFSET", "10");
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("(Y/N)? ")) << s.raw();
  s.type_line("Y");
  ASSERT_TRUE(s.wait_for("Help") && s.wait_prompt()) << s.raw();
  s.type_line("PRINT SYS(3); SYS(28); SYS(2028); SYS(152)");
  EXPECT_TRUE(s.wait_for(" 2036  40336  4032036  24931 ")) << s.raw();
  s.signal(SIGTERM);
  s.wait_exit();
}

// While an allow-list of host commands is loaded, a program cannot point
// the settings that name host commands elsewhere; other settings still go.
TEST(LibraryAllowList, PutenvRefusesHostCommandSettings) {
  struct Row {
    bool list;
    const char* line;
    const char* shown;
    const char* then = nullptr;  // a second line, typed after the first's prompt
  } rows[] = {
      {true, "$PUTENV \"BBSHELL\", \"/bin/true\", R \\ PRINT R", "\n-3 \n"},
      {true, "10 $PUTENV \"BBEDIT\", \"vi\"", "ERROR 9169 - ", "RUN"},
      {true, "$PUTENV \"BBQX\", \"1\", R \\ PRINT R", "\n 0 \n"},
      {false, "$PUTENV \"BBSHELL\", \"/bin/true\", R \\ PRINT R", "\n 0 \n"},
  };
  qrt_test::TempDir scratch;
  const std::filesystem::path& dir = scratch.path;
  std::ofstream(dir / "oscalls") << "+echo\n";
  for (const auto& r : rows) {
    SessionOptions o;
    if (r.list) o.env = {{"BBOSCALLS", (dir / "oscalls").string()}};
    PtySession s(o);
    ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.raw();
    s.type_line(r.line);
    if (r.then) {
      ASSERT_TRUE(s.wait_prompt()) << s.raw();
      s.type_line(r.then);
    }
    EXPECT_TRUE(s.wait_for(r.shown)) << r.line << "\n" << s.raw();
    s.signal(SIGTERM);
    s.wait_exit();
  }
}

INSTANTIATE_TEST_SUITE_P(Typed, LibrarySession, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
