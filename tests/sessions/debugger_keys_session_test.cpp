// The debugger's function-key screens on a real job: the row of keys in
// reverse video on the top row, FIND, break points by statement, watch
// points set through the watch screen's questions and the stops they make,
// the bell of keys a screen does not use, and F10 switching it all off.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "support/prompt_job.h"

using qrt_test::PromptJob;
using qrt_test::PtySession;
using qrt_test::SessionEnv;
using qrt_test::SessionOptions;

namespace {

// The code byte after the byte 30 that the terminal sends for F1 to F10.
char fcode(int key) { return static_cast<char>(key == 15 ? 112 : 112 + key); }

// A job at its prompt whose debugger the test switches on.
class DebuggerKeysSession : public ::testing::Test {
 protected:
  void SetUp() override {
    job_ = std::make_unique<PromptJob>(SessionEnv{{"BBDEBUG", "Y"}});
    ASSERT_TRUE(job_->ok()) << job_->raw();
  }
  void enter(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) type(l);
  }
  void debugger_on() { type("$DEBUG"); }
  std::string type(const std::string& line) { return job_->type(line); }
  // Types text and ends it with function key n; what came before the next
  // prompt.
  std::string key(int n, const std::string& text = "") {
    const std::size_t from = s().folded().size();
    s().type(text + "\x1e" + fcode(n));
    EXPECT_TRUE(s().wait_prompt()) << n << ": " << s().folded().substr(from);
    return s().folded().substr(from);
  }
  // Function key n with no text, then the answer to the question it asks.
  std::string answer(int n, const std::string& question, const std::string& reply) {
    const std::size_t from = s().folded().size();
    s().type(std::string("\x1e") + fcode(n));
    EXPECT_TRUE(s().wait_for(question)) << s().folded().substr(from);
    s().type_line(reply);
    EXPECT_TRUE(s().wait_prompt()) << s().folded().substr(from);
    return s().folded().substr(from);
  }
  PtySession& s() { return job_->session(); }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  std::unique_ptr<PromptJob> job_;
};

TEST_F(DebuggerKeysSession, RowOfKeysInReverseVideoAndF10SwitchesItOff) {
  debugger_on();
  EXPECT_EQ(s().screen().row(0),
            "F1 FIND         F2 VIEW         F3 BREAK        F4 WATCH        F10 DBG OFF");
  // Each label in reverse video, the blanks behind it not.
  EXPECT_TRUE(has(s().raw(), "7mF1 FIND     \x1b[0m    ")) << s().raw();
  EXPECT_EQ(s().screen().cursor_row(), 23);
  key(3);
  EXPECT_EQ(s().screen().row(0),
            "F1 LIST BRK     F2 ADD BRK      F3 DEL BRK      F4 CLEAR ALL    F10 RETURN");
  key(10);
  EXPECT_EQ(s().screen().row(0).rfind("F1 FIND ", 0), 0u);
  // F10 on the main screen switches the debugger off: no row any more.
  key(10);
  const std::string after = type("PRINT 7");
  EXPECT_TRUE(has(after, "7")) << after;
  EXPECT_FALSE(has(after, "F1 FIND")) << after;
}

TEST_F(DebuggerKeysSession, KeyWithoutAnActionRingsTheBell) {
  debugger_on();
  const std::string out = key(5);
  EXPECT_TRUE(has(out, "\awhat?\n")) << out;
  // A line ended by a function key is not translated.
  const std::string typed = key(7, "PRINT 12345");
  EXPECT_FALSE(has(typed, "\n12345\n")) << typed;
  EXPECT_TRUE(has(typed, "what?")) << typed;
}

TEST_F(DebuggerKeysSession, FindLocatesALineByItsNumberText) {
  enter({"10 PRINT \"TEN\"", "100 PRINT \"HUNDRED\"", "110 PRINT \"MORE\""});
  debugger_on();
  const std::string out = key(1, "00100");
  EXPECT_TRUE(has(out, "00100 PRINT \"HUNDRED\"\n")) << out;
  EXPECT_EQ(s().screen().row(0).rfind("F1 FIND         F2 NEXT ", 0), 0u) << s().screen().text();
  // The found line is offered for editing at the prompt.
  EXPECT_TRUE(s().wait_for("00100 PRINT \"HUNDRED\""));
  EXPECT_TRUE(has(s().screen().row(23), "* 00100 PRINT \"HUNDRED\"")) << s().screen().text();
  // Return enters it as it is.
  type("");
  // Asked for, the text is read on the last row; a miss says so.
  const std::string miss = answer(1, "Find what ? : ", "NOTHERE");
  EXPECT_LT(miss.find('\a'), miss.find("7mPattern not found\x1b[0m\n")) << miss;
  // An empty answer forgets the found line: NEXT has nothing to go on from.
  key(1, "00010");
  type("");
  const std::string empty = answer(1, "Find what ? : ", "");
  EXPECT_FALSE(has(empty, "PRINT")) << empty;
  const std::string next = key(2);
  EXPECT_TRUE(has(next, "\a")) << next;
  EXPECT_FALSE(has(next, "No further match!")) << next;
}

TEST_F(DebuggerKeysSession, BreakPointOnTheSecondStatementOfALine) {
  enter({"10 PRINT \"ONE\"", "100 PRINT \"FIRST\" \\ PRINT \"SECOND\"", "110 PRINT \"LAST\""});
  debugger_on();
  key(3);
  key(2, "100.2");
  EXPECT_TRUE(has(key(1), "A = 00100\n"));
  key(10);
  const std::string run = type("RUN");
  EXPECT_TRUE(has(run, "FIRST")) << run;
  EXPECT_FALSE(has(run, "SECOND")) << run;
  EXPECT_TRUE(has(run, "Break Point at 00100")) << run;
  const std::string con = type("CON");
  EXPECT_TRUE(has(con, "SECOND")) << con;
  EXPECT_TRUE(has(con, "LAST")) << con;
}

TEST_F(DebuggerKeysSession, WatchOnAValueStopsOnlyWhenItIsStored) {
  enter({"10 FOR I=1 TO 10 \\ X=I \\ NEXT I", "20 PRINT \"END\";X"});
  debugger_on();
  key(4);
  answer(2, "Enter Watch condition : ", "X=5");
  key(10);
  const std::string run = type("RUN");
  EXPECT_EQ(count(run, "Watch Point"), 1) << run;
  EXPECT_TRUE(has(run, "\nWatch Point on variable X at line 00010. Value of X is 5\n")) << run;
  EXPECT_FALSE(has(run, "END")) << run;
  const std::string con = type("CON");
  EXPECT_FALSE(has(con, "Watch Point")) << con;
  EXPECT_TRUE(has(con, "END 10")) << con;
}

TEST_F(DebuggerKeysSession, WatchOnANameAloneStopsAtEveryStoreForStepsIncluded) {
  enter({"10 FOR I=1 TO 3", "20 NEXT I", "30 PRINT \"DONE\""});
  debugger_on();
  key(4);
  key(2, "I");
  key(10);
  const std::string run = type("RUN");
  EXPECT_TRUE(has(run, "Watch Point on variable I at line 00010. Value of I is 1\n")) << run;
  const std::string second = type("CON");
  EXPECT_TRUE(has(second, "Watch Point on variable I at line 00020. Value of I is 2\n")) << second;
  const std::string third = type("CON");
  EXPECT_TRUE(has(third, "Value of I is 3\n")) << third;
}

TEST_F(DebuggerKeysSession, SecondWatchReusesItsSlotAndOnlyAToENameSlots) {
  enter({"10 X=1", "20 Y=2"});
  debugger_on();
  key(4);
  key(2, "X=5");
  key(2, "X");
  EXPECT_TRUE(has(key(1), "A: X B: - C: - D: - E: - \n"));
  const std::string refused = answer(3, "Delete which ? ", "F");
  EXPECT_TRUE(has(refused, "\a")) << refused;
  EXPECT_TRUE(has(key(1), "A: X B: - C: - D: - E: - \n"));
  EXPECT_TRUE(has(key(2, "NOPE"), "\aillegal variable name\n"));
  answer(3, "Delete which ? ", "a");
  EXPECT_TRUE(has(key(1), "A: - B: - C: - D: - E: - \n"));
}

TEST_F(DebuggerKeysSession, ChainLeavesTheWatchPointsBehind) {
  enter({"10 X=5", "20 PRINT \"IN B\""});
  type("SAVE \"WATCHB\"");
  type("NEW");
  enter({"10 X=1", "20 CHAIN \"WATCHB\""});
  debugger_on();
  key(4);
  key(2, "X=5");
  key(10);
  const std::string run = type("RUN");
  EXPECT_FALSE(has(run, "Watch Point")) << run;
  EXPECT_TRUE(has(run, "IN B")) << run;
}

}  // namespace

// With windows on the row is drawn the same way, through the base display.
TEST(DebuggerKeysWindows, RowOfKeysOnTheTopRowWithWindowsOn) {
  SessionOptions o;
  o.windows = true;
  o.env = {{"BBDEBUG", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.raw();
  s.type_line("$DEBUG");
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  EXPECT_EQ(s.screen().row(0), "F1 FIND         F2 VIEW         F3 BREAK        F4 WATCH        F10 DBG OFF");
  EXPECT_EQ(s.screen().cursor_row(), 23);
  s.type(std::string("\x1e") + fcode(3));
  ASSERT_TRUE(s.wait_for("F3 DEL BRK") && s.wait_prompt()) << s.raw();
  EXPECT_EQ(s.screen().row(0), "F1 LIST BRK     F2 ADD BRK      F3 DEL BRK      F4 CLEAR ALL    F10 RETURN");
  s.signal(SIGTERM);
  s.wait_exit();
}
