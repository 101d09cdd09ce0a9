// INPUT and TINPUT in running programs, and what reaches a running program
// from the keyboard and from signals, typed on a pseudo-terminal.
#include "support/pty_session.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

struct Step {
  const char* wait;  // text to wait for before typing (nullptr: none)
  const char* keys;  // typed as they are
};

struct Case {
  const char* name;
  std::vector<const char*> program;  // typed lines, RUN last
  std::vector<Step> steps;           // the dialogue with the running program
  const char* expect;                // folded output that must appear
  std::vector<std::pair<std::string, std::string>> env = {};
};

std::string run_case(const Case& c) {
  SessionOptions o;
  o.env = c.env;
  PtySession s(o);
  if (!(s.start() && s.wait_for("Help") && s.wait_prompt())) return "no prompt: " + s.raw();
  for (const char* line : c.program) {
    s.type_line(line);
    if (std::string(line) != "RUN" && !s.wait_prompt()) return "no prompt after: " + std::string(line);
  }
  for (const Step& st : c.steps) {
    if (st.wait && !s.wait_for(st.wait)) return "did not see " + std::string(st.wait) + ": " + s.folded();
    s.type(st.keys);
  }
  s.wait_for(c.expect);
  s.signal(SIGTERM);
  s.wait_exit();
  return s.folded();
}

class InputSession : public ::testing::TestWithParam<Case> {};

TEST_P(InputSession, Dialogue) {
  const Case& c = GetParam();
  std::string out = run_case(c);
  EXPECT_NE(out.find(c.expect), std::string::npos) << out;
}

const Case kCases[] = {
    // One line holds A only: " ? " again, and B comes from a second line.
    {"TwoVariablesAcrossLines", {"10 INPUT A,B", "20 PRINT \"SUM\";A+B", "RUN"},
     {{" ? ", "12\r"}, {"12\n ? ", "30\r"}}, "SUM 42 \n"},
    {"TwoVariablesOnOneLine", {"10 INPUT A,B", "20 PRINT \"SUM\";A+B", "RUN"},
     {{" ? ", "5,6\r"}}, "SUM 11 \n"},
    {"MinusAndBlanks", {"10 INPUT A", "20 PRINT \"V\";A", "RUN"}, {{" ? ", " - 1 2\r"}}, "V-12 \n"},
    // A decimal point is refused: "\?" and the number is typed again.
    {"RetryAfterBadNumber", {"10 INPUT A", "20 PRINT \"V\";A", "RUN"},
     {{" ? ", "1.5\r"}, {"\\?", "7\r"}}, "V 7 \n"},
    {"RetryAfterTooManyDigits", {"10 INPUT A", "20 PRINT \"V\";A", "RUN"},
     {{" ? ", "111111111111111111111111111111111111111111111\r"}, {"\\?", "8\r"}}, "V 8 \n"},
    {"PromptTextReplacesQuestionMark", {"10 INPUT \"HOW MANY\",A", "20 PRINT \"V\";A", "RUN"},
     {{"HOW MANY", "3\r"}}, "V 3 \n"},
    // Strings into dimensioned strings: bytes beyond the room are dropped,
    // a comma ends an unquoted value, a quoted one may hold commas.
    {"StringsIntoDimensionedStrings",
     {"10 DIM N$(5),M$(5)", "20 INPUT N$,M$", "30 PRINT \"[\";N$;\"|\";M$;\"]\"", "RUN"},
     {{" ? ", "ABCDEFGH,XY\r"}}, "[ABCDE|XY]\n"},
    {"QuotedStringHoldsAComma",
     {"10 DIM N$(5),M$(5)", "20 INPUT N$,M$", "30 PRINT \"[\";N$;\"|\";M$;\"]\"", "RUN"},
     {{" ? ", "\"A,B\",C\r"}}, "[A,B|C]\n"},
    // TINPUT 5 waits one second; nothing typed leaves A as it was and the
    // program goes on; SYS(22) reads what was left (0 tenths).
    {"TimedInputRunsOut", {"10 A=9", "20 TINPUT 5,A", "30 PRINT \"V\";A;\"T\";SYS(22)", "RUN"}, {}, "V 9 T 0 \n"},
    {"TimedInputTaken", {"10 TINPUT 100,A", "20 PRINT \"V\";A", "RUN"}, {{" ? ", "4\r"}}, "V 4 \n"},
    {"ZeroTimeInputEndsAtOnce", {"10 A=2", "20 TINPUT 0,A", "30 PRINT \"V\";A;\"T\";SYS(22)", "RUN"}, {},
     "V 2 T 0 \n"},
    // Array elements left unread keep their values as plain variables do.
    {"TimedOutElementsKeepTheirValues",
     {"10 DIM A(3),M(2,2)", "20 A(2)=7", "25 M(1,2)=8", "30 B=3", "40 TINPUT 0,A(2),M(1,2),B",
      "50 PRINT \"V\";A(2);M(1,2);B", "RUN"},
     {}, "V 7  8  3 \n"},
    {"NegativeTimeArmsNothing", {"10 TINPUT -1,A", "20 PRINT \"V\";A;\"T\";SYS(22)", "RUN"},
     {{" ? ", "6\r"}}, "V 6 T 65535 \n"},
    // SYS(170): which terminator ended the line, 1 the primary (line feed),
    // 2 the secondary (carriage return).
    {"PrimaryTerminatorInSys170", {"10 DIM A$(4)", "20 INPUT A$", "30 PRINT \"K\";SYS(170)", "RUN"},
     {{" ? ", "X\n"}}, "K 1 \n"},
    {"SecondaryTerminatorInSys170", {"10 DIM A$(4)", "20 INPUT A$", "30 PRINT \"K\";SYS(170)", "RUN"},
     {{" ? ", "X\r"}}, "K 2 \n"},
    {"InputTimeoutGuardRaisesItsError", {"10 INPUT A", "20 PRINT \"NOT REACHED\"", "RUN"}, {},
     "ERROR 9185", {{"BBTIMEOUT", "1"}}},
    // Keys are 7-bit (BBSTRIP is on by default) unless BBCHAR says "8BT".
    {"EighthBitOfAKeyIsCut", {"10 DIM A$(5)", "20 INPUT A$", "30 PRINT \"ASC\";ASC(A$)", "RUN"},
     {{" ? ", "\xe9\r"}}, "ASC 105 \n"},
    {"EighthBitIsKeptWith8BT", {"10 DIM A$(5)", "20 INPUT A$", "30 PRINT \"ASC\";ASC(A$)", "RUN"},
     {{" ? ", "\xe9\r"}}, "ASC 233 \n", {{"BBCHAR", "8BT"}}},
    // BBCHAR "FKT": the function-key lead byte 30 ends the field, and the
    // terminator takes it with the key after it, or that key alone when its
    // variable has room for one.
    {"FunctionKeyEndsAFieldWithFKT",
     {"10 DIM F$(9),T$(2),U$(1)", "20 INPUT USING \"\",F$,T$",
      "30 PRINT \"[\";F$;\"]\";LEN(T$);ASC(T$(1,1));ASC(T$(2))", "40 INPUT USING \"\",F$,U$",
      "50 PRINT \"[\";F$;\"]\";LEN(U$);ASC(U$)", "RUN"},
     {{" ? ", "ab\x1e" "X"}, {"[ab] 2  30  88 \n ? ", "cd\x1e" "Y"}}, "[cd] 1  89 \n", {{"BBCHAR", "FKT"}}},
    // Echo off (STMA 6,0): the typed line's end is not shown, so the line
    // of the INPUT ends where its statement's line ends, unless a ";" holds
    // it.
    {"EchoOffInputLineEndsWithItsStatement", {"10 STMA 6,0 \\ INPUT A", "20 PRINT \"V\";A", "RUN"},
     {{" ? ", "5\r"}}, "RUN\n ? \nV 5 \n"},
    {"EchoOffInputLineHeldBySemicolon", {"10 STMA 6,0 \\ INPUT A;", "20 PRINT \"V\";A", "RUN"},
     {{" ? ", "5\r"}}, "RUN\n ? V 5 \n"},
    {"FunctionKeyLeadIsNoKeyWithoutFKT",
     {"10 DIM F$(9),T$(2)", "20 INPUT USING \"\",F$,T$", "30 PRINT \"[\";F$;\"]\";LEN(T$);ASC(T$)", "RUN"},
     {{" ? ", "ab\x1e" "X\r"}}, "[abX] 1  13 \n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, InputSession, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Starts "10 INPUT A" and waits for its prompt.
bool waiting_in_input(PtySession& s) {
  if (!(s.start() && s.wait_for("Help") && s.wait_prompt())) return false;
  s.type_line("10 INPUT A");
  if (!s.wait_prompt()) return false;
  s.type_line("20 PRINT \"AFTER\"");
  if (!s.wait_prompt()) return false;
  s.type_line("RUN");
  return s.wait_for(" ? ");
}

TEST(InputWait, InterruptKeyStopsTheProgramAtTheInputLine) {
  PtySession s;
  ASSERT_TRUE(waiting_in_input(s)) << s.folded();
  s.type("12\x03");
  EXPECT_TRUE(s.wait_for("IKEY at 00010 (Physical line 1)\n")) << s.folded();
  EXPECT_EQ(s.folded().find("\nAFTER"), std::string::npos) << s.folded();
  s.signal(SIGTERM);
  s.wait_exit();
}

// With 8-bit keys (BBCHAR "8BT"; 7-bit keys cut 255 to 127, the rub-out).
TEST(InputWait, TypedByte255IsACharacterAndTheInterruptKeyStillWorks) {
  SessionOptions o;
  o.env = {{"BBCHAR", "8BT"}};
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.folded();
  for (const char* line : {"10 DIM A$(5)", "20 INPUT A$", "30 PRINT \"LEN\";LEN(A$);ASC(A$(2,2))", "40 GOTO 20"}) {
    s.type_line(line);
    ASSERT_TRUE(s.wait_prompt()) << s.folded();
  }
  s.type_line("RUN");
  ASSERT_TRUE(s.wait_for(" ? ")) << s.folded();
  s.type("A\xff" "B\r");
  EXPECT_TRUE(s.wait_for("LEN 3  255 \n")) << s.folded();
  ASSERT_TRUE(s.wait_for(" ? ")) << s.folded();
  s.type("\xff\x03");
  EXPECT_TRUE(s.wait_for("IKEY at 00020 (Physical line 2)\n")) << s.folded();
  s.signal(SIGTERM);
  s.wait_exit();
}

TEST(InputWait, TerminationEndsTheJobAtOnce) {
  PtySession s;
  ASSERT_TRUE(waiting_in_input(s)) << s.folded();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0) << s.folded();
  EXPECT_EQ(s.folded().find("\nAFTER"), std::string::npos) << s.folded();
}

TEST(MappedKeys, CursorKeysEditTheLineAndAKeyTypesAWholeLine) {
  // The demo terminal with one more key: ESC O P types "PRINT 7".
  qrt_test::TempDir defs;
  std::ofstream(defs.file("keys.tdf")) << qrt_test::read_file(std::string(QRT_DEMO_DIR) + "/ansi.tdf")
                                       << "kbf 1b,4f,50\nkbt 50,52,49,4e,54,20,37\n";
  SessionOptions o;
  o.env = {{"BBTERM", defs.file("keys.tdf")}};
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.folded();
  s.type("\x1bOP\r");
  EXPECT_TRUE(s.wait_for(" 7 \n")) << s.folded();
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  // Cursor left twice, then the 1 is typed over and the line ends.
  s.type("PRINT 125\x1b[D\x1b[D3\n");
  EXPECT_TRUE(s.wait_for(" 135 \n")) << s.folded();
  s.signal(SIGTERM);
  s.wait_exit();
}

}  // namespace
