// Arrays, block transfers with COMMON and DEF FN, typed at the prompt.
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

using qrt_test::SessionOptions;

namespace {

// Runs short BASIC programs in an interpreter session and looks for one expected piece of text in
// what the session printed. Each table row becomes a separate test: run_case turns its environment
// and arguments into session options, types its lines and returns the whole output. The rows share
// no state, so a row must type everything it needs, including RUN. A new case needs only a new row
// in kCases.
struct Case {
  const char* name;
  // Order matters: a numbered line is stored, a bare number such as "10" deletes that line, and a
  // line without a number runs at once.
  std::vector<const char*> lines;  // typed one by one, each answered by a prompt
  // The output also holds the echo of what was typed. Starting the text with "RUN\n" or "* PRINT
  // FNA(1)\n" therefore ties the result to the command that produced it.
  const char* expect;              // output that must appear (folded)
  // Rows may stop after expect, because this and args default to empty. The block cases use it to
  // set BBPRECISION, which changes how many elements fit in a block.
  std::vector<std::pair<std::string, std::string>> env = {};
  // A row that sets this must write an env first, if only {}, since the fields are filled by
  // position.
  std::vector<std::string> args = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it, a failure would show the raw bytes of the struct instead of the case name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The options are built afresh for each call and moved into the session, while the const row is
// only copied from and stays intact for GoogleTest.
std::string run_case(const Case& c) {
  SessionOptions o;
  o.env = c.env;
  o.args = c.args;
  return qrt_test::run_typed_lines(c.lines, std::move(o));
}

class ArraySession : public ::testing::TestWithParam<Case> {};

TEST_P(ArraySession, ShowsWhatTheProgramComputes) {
  const Case& c = GetParam();
  std::string out = run_case(c);
  // This is a substring search: text before or after the match is not checked, so "ERROR 55 - "
  // accepts whatever message follows. The full output is printed on failure.
  EXPECT_NE(out.find(c.expect), std::string::npos) << out;
}

// Expected numbers can be worked out by hand. A block is 512 bytes: at precision 6 that is 85
// elements and 2 bytes, so DIM A(84), with its 85 elements from 0, is too small. 1108152157446 is
// hex 010203040506; keeping only the bytes 01 02 gives 258 * 2^32 = 1108101562368. In the ten-call
// case FNJ(1) is 100 and nine callers add 1 each, giving 109. FNA(3) with an inner FNB(6) is 3 +
// 36 + 3 = 42, which fails if the inner call disturbs X.
const Case kCases[] = {
    // Implicit dimensions: bound 10, A(0) is the scalar A.
    {"ImplicitDimStoresAndSharesCellZero", {"10 A(3)=5", "20 A=2", "30 PRINT A(3);A(0);A(10)", "RUN"},
     "RUN\n 5  2  0 \n"},
    {"ImplicitDimRefusesSubscriptAboveTen", {"10 A(11)=5", "RUN"}, "ERROR 31 - Subscript or string position out of range At Line 00010"},
    {"SubscriptPastExplicitBound", {"10 DIM A(4)", "20 A(4)=1", "30 A(5)=1", "RUN"}, "ERROR 31 - Subscript or string position out of range At Line 00030"},
    {"NegativeSubscript", {"10 DIM A(4)", "20 PRINT A(-1)", "RUN"}, "ERROR 31 - Subscript or string position out of range At Line 00020"},
    {"ReDimToFewerKeepsCells", {"10 DIM A(20)", "20 A(3)=7", "30 DIM A(5)", "40 PRINT A(3)", "50 A(6)=1", "RUN"},
     " 7 \n\nERROR 31 - Subscript or string position out of range At Line 00050"},
    {"ReDimToMoreIsError28", {"10 DIM A(5)", "20 DIM A(20)", "RUN"}, "ERROR 28 - Bad dimension At Line 00020"},
    {"NegativeBoundIsError28", {"10 N=-1", "20 DIM A(N)", "RUN"}, "ERROR 28 - Bad dimension At Line 00020"},
    {"OverflowingCountIsError28", {"10 DIM A(100000,100000)", "RUN"}, "ERROR 28 - Bad dimension At Line 00010"},
    {"RunStartsUndimensioned", {"10 DIM A(5)", "RUN", "10 DIM A(20)", "20 PRINT \"OK\"", "RUN"}, "RUN\nOK\n"},
    {"TwoSubscriptsRowMajor",
     {"10 DIM A(2,3)", "20 A(1,0)=4", "30 A(0,3)=3", "40 A(2,3)=9", "50 PRINT A(1,0);A(0,3);A(2,3);A(1,1)", "RUN"},
     " 4  3  9  0 \n"},
    {"ThreeAndFourSubscripts",
     {"10 DIM C(2,3,4), D(1,1,1,2)", "20 C(2,3,4)=8", "30 C(1,1,1)=3", "40 D(1,1,1,2)=6",
      "50 PRINT C(2,3,4);C(1,1,1);C(0,0,1);D(1,1,1,2)", "60 PRINT C(3,0,0)", "RUN"},
     " 8  3  0  6 \n\nERROR 31 - Subscript or string position out of range At Line 00060"},
    {"StringArrays",
     {"10 DIM S$(#3,10)", "20 S$=\"ZERO\"", "30 S$(#2)=\"TWO\"", "40 PRINT S$;\"/\";S$(#2);\"/\";S$(#1)", "50 S$(#4)=\"X\"", "RUN"},
     "ZERO/TWO/\n\nERROR 31 - Subscript or string position out of range At Line 00050"},
    // Block transfers through COMMON: 128, 64 and 85 whole elements plus
    // the two high bytes of the 86th.
    {"BlockCopyAtPrecision4",
     {"10 DIM A(130), B(130)", "20 A(0)=-5", "30 A(127)=1234567", "40 A(128)=9", "50 BLOCK WRITE A",
      "60 BLOCK READ B", "70 PRINT B(0);B(127);B(128)", "RUN"},
     "RUN\n-5  1234567  0 \n", {{"BBPRECISION", "4"}}},
    {"BlockCopyAtPrecision8",
     {"10 DIM A(70), B(70)", "20 A(63)=-77", "30 A(64)=9", "40 BLOCK WRITE A", "50 BLOCK READ B",
      "60 PRINT B(63);B(64)", "RUN"},
     "RUN\n-77  0 \n", {{"BBPRECISION", "8"}}},
    {"BlockCopyAtPrecision6KeepsTwoBytesOfTheLast",
     {"10 DIM A(85), B(85)", "20 A(84)=5", "30 A(85)=1108152157446", "40 BLOCK WRITE A", "50 BLOCK READ B",
      "60 PRINT B(84);B(85)", "RUN"},
     "RUN\n 5  1108101562368 \n", {{"BBPRECISION", "6"}}},
    {"BlockNeeds86ElementsAtPrecision6", {"10 DIM A(84)", "20 BLOCK WRITE A", "RUN"}, "ERROR 55 - ",
     {{"BBPRECISION", "6"}}},
    {"BlockTooSmallArray", {"10 DIM A(10)", "20 BLOCK READ A", "RUN"}, "ERROR 55 - "},
    {"BlockTooSmallString", {"10 DIM S$(100)", "20 BLOCK WRITE S$", "RUN"}, "ERROR 55 - "},
    {"StringBlockRoundTrip",
     {"10 DIM S$(512), T$(600)", "20 S$=\"HELLO\"", "30 BLOCK WRITE S$", "40 BLOCK READ T$",
      "50 PRINT T$(1,5);LEN(T$)", "RUN"},
     "RUN\nHELLO 512 \n"},
    // The command line after the job's own name, options -F, -G, -S and -T
    // left out, each word followed by one blank.
    {"CommonHoldsTheCommandLineWords",
     {"DIM C$(512)", "BLOCK READ C$", "PRINT \"[\";C$(1,13);\"]\";ASC(C$(14,14))"},
     "[NOSUCH ab cd ] 0 ", {}, {"NOSUCH", "-F", "ab", "-t3", "cd"}},
    // The statements list back in the form the lister writes, and that form
    // is read again as typed.
    {"StatementsListBack",
     {"10 DIM A(10), B$(#5, 20), C(2,3,4), D(1 2)", "20 DEF FNA(X)=X*2+Y", "30 BLOCK READ A", "40 BLOCK WRITE B$",
      "LIST"},
     "00010 DIM A[10],B$[#5,20],C[2,3,4],D[1,2]\n00020 DEF FNA(X)=X*2+Y\n00030 BLOCK READ A\n"
     "00040 BLOCK WRITE B$\n"},
    {"ListedFormReadsAgain", {"10 DIM A[10],B$[#5,20],C[2,3,4]", "20 C[2,3,4]=A[10]+4", "30 PRINT C[2,3,4]", "RUN", "LIST"},
     " 4 \n\n* LIST\n00010 DIM A[10],B$[#5,20],C[2,3,4]\n00020 LET C[2,3,4]=A[10]+4\n00030 PRINT C[2,3,4]\n"},
    // DEF FN.
    {"FunctionsNestAndSeeTheirOwnArgument",
     {"10 DEF FNB(Y)=Y+1", "20 DEF FNA(X)=FNB(X*10)+X", "30 PRINT FNA(2)", "RUN"}, "RUN\n 23 \n"},
    {"FunctionCalledBeforeItsDefIs32", {"10 PRINT FNA(1)", "20 DEF FNA(X)=X", "RUN"},
     "ERROR 32 - DEF FN not defined At Line 00010"},
    {"EleventhNestedCallIs33", {"10 DEF FNR(N)=FNR(N+1)", "20 PRINT 1", "30 PRINT FNR(0)", "RUN"},
     "ERROR 33 - DEF FN nesting too deep At Line 00030"},
    {"TenNestedCallsAreAllowed",
     {"10 DEF FNA(X)=FNB(X)+1", "11 DEF FNB(X)=FNC(X)+1", "12 DEF FND(X)=FNE(X)+1", "13 DEF FNC(X)=FND(X)+1",
      "14 DEF FNE(X)=FNF(X)+1", "15 DEF FNF(X)=FNG(X)+1", "16 DEF FNG(X)=FNH(X)+1", "17 DEF FNH(X)=FNI(X)+1",
      "18 DEF FNI(X)=FNJ(X)+1", "19 DEF FNJ(X)=X*100", "20 PRINT FNA(1)", "RUN"},
     "RUN\n 109 \n"},
    {"ErrorInsideFunctionIsReportedAtTheCall",
     {"10 DEF FND(X)=FNE(X)", "20 DEF FNE(X)=X/0", "30 PRINT 1", "40 PRINT FND(4)", "RUN", "PRINT FND(1)"},
     "ERROR 16 - Numeric overflow or division by zero At Line 00040"},
    {"OuterArgumentVisibleAfterInnerCall",
     {"10 DEF FNA(X)=X+FNB(X*2)+X", "20 DEF FNB(Y)=Y*Y", "30 PRINT FNA(3)", "RUN"}, "RUN\n 42 \n"},
    // Each failing call is unwound: eleven of them leave room for a call.
    {"NoCallLeftActiveAfterErrors",
     {"10 DEF FND(X)=X/0", "20 DEF FNA(X)=X+4", "RUN", "PRINT FND(1)", "PRINT FND(1)", "PRINT FND(1)",
      "PRINT FND(1)", "PRINT FND(1)", "PRINT FND(1)", "PRINT FND(1)", "PRINT FND(1)", "PRINT FND(1)",
      "PRINT FND(1)", "PRINT FND(1)", "PRINT FNA(1)"},
     "* PRINT FNA(1)\n 5 \n"},
    {"DeletedDefLineIsUndefined", {"10 DEF FNA(X)=X+1", "20 PRINT FNA(1)", "RUN", "10", "PRINT FNA(2)"},
     "* PRINT FNA(2)\n\nDEF FN not defined"},
    {"DefTypedAtThePromptDoesNothing", {"DEF FNA(X)=X", "PRINT \"AFTER\""}, "* PRINT \"AFTER\"\nAFTER\n"},
    {"ThreeSubscriptsNeedADim", {"10 C(1,1,1)=1", "RUN"}, "ERROR 31 - Subscript or string position out of range At Line 00010"},
    {"CallFromImmediateLineReturnsThere", {"10 DEF FNA(X)=X*3", "RUN", "PRINT FNA(7);\"DONE\""}, "\n 21 DONE\n"},
};

// The case name becomes the test name's suffix, as in
// Arrays/ArraySession.ShowsWhatTheProgramComputes/NegativeSubscript. GoogleTest requires these
// suffixes to be unique, non-empty and made of letters, digits or underscores, so a name with a
// blank or a hyphen will not do.
INSTANTIATE_TEST_SUITE_P(Arrays, ArraySession, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
