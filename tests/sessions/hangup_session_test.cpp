// The hang-up actions a program chooses with HANGUP, seen on a real job:
// SIGHUP while the program runs swaps, chains or runs the named program,
// goes to or calls the named line, or interrupts the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/pty_session.h"

namespace {

using qrt_test::PtySession;
using qrt_test::SessionOptions;

struct Case {
  const char* name;
  const char* action;  // the HANGUP statement's action and target
  const char* shows;   // what the job writes after the hang-up
};

const Case kCases[] = {
    {"Swap", "2,\"HUPPROG\"", "IN HUPPROG"},
    {"Chain", "3,\"HUPPROG\"", "IN HUPPROG"},
    {"Run", "4,\"HUPPROG\"", "IN HUPPROG"},
    {"Interrupt", "5,\"0\"", "IKEY at"},
    {"Goto", "6,\"100\"", "AT 100"},
    // The GOSUB comes back behind the interrupted line.
    {"Gosub", "7,\"200\"", "BACK"},
};

class HangupSession : public ::testing::TestWithParam<Case> {};

TEST_P(HangupSession, SighupWhileTheProgramRunsTakesTheChosenAction) {
  SessionOptions o;
  o.env = {{"BBHANGUP", "Y"}, {"BBDEBUG", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  const std::vector<std::string> lines = {
      "10 PRINT \"IN HUPPROG\"",
      "SAVE \"HUPPROG\"",
      "NEW",
      std::string("10 HANGUP ") + GetParam().action + ",S",
      "20 PRINT \"READY\";S",
      "30 IF F=0 THEN GOTO 30",
      "40 PRINT \"BACK\"",
      "50 END",
      "100 PRINT \"AT 100\" \\ END",
      "200 F=1 \\ PRINT \"AT 200\" \\ RETURN",
  };
  for (const std::string& line : lines) {
    s.type_line(line);
    ASSERT_TRUE(s.wait_prompt()) << line << "\n" << s.folded();
  }
  s.type_line("RUN");
  ASSERT_TRUE(s.wait_for("READY 0")) << s.folded();
  s.signal(SIGHUP);
  EXPECT_TRUE(s.wait_for(GetParam().shows)) << s.folded();
  s.signal(SIGTERM);
  s.wait_exit();
}

INSTANTIATE_TEST_SUITE_P(Actions, HangupSession, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A hang-up while the program waits at its INPUT leaves the read unfinished
// and goes to the line.
TEST(HangupSessionAtInput, GotoLeavesTheInputStatement) {
  SessionOptions o;
  o.env = {{"BBHANGUP", "Y"}, {"BBDEBUG", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  for (const char* line : {"10 HANGUP 6,\"100\",S", "20 PRINT \"ASK\" \\ INPUT A", "30 END", "100 PRINT \"AT 100\""}) {
    s.type_line(line);
    ASSERT_TRUE(s.wait_prompt()) << line << "\n" << s.folded();
  }
  s.type_line("RUN");
  ASSERT_TRUE(s.wait_for("ASK")) << s.folded();
  s.signal(SIGHUP);
  EXPECT_TRUE(s.wait_for("AT 100")) << s.folded();
  EXPECT_TRUE(s.wait_prompt()) << s.folded();
  s.signal(SIGTERM);
  s.wait_exit();
}

}  // namespace
