// The debugger's $W, $I, $E and $L on a real job: where a stopped program
// stands, ON IKEY and ON ERR suppressed and active again, new-list mode.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "support/prompt_job.h"
#include "support/pty_session.h"

using qrt_test::PromptJob;
using qrt_test::PtySession;
using qrt_test::SessionEnv;
using qrt_test::SessionOptions;

namespace {

TEST(DebuggerReports, WhereNamesTheStoppedLineOrImmediateMode) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  EXPECT_EQ(job.type("$W"), "\nImmediate Mode.\n");
  for (const char* l : {"10 PRINT \"ONE\"", "20 PRINT \"TWO\"", "30 PRINT \"THREE\""}) ASSERT_EQ(job.type(l), "");
  EXPECT_EQ(job.type("$BREAK 30"), "");
  ASSERT_NE(job.type("RUN").find("Break Point at 00030"), std::string::npos);
  const std::string w = job.type("$W");
  EXPECT_EQ(w.rfind("\nAt line 00030 (Physical line 3) in Program ", 0), 0u) << w;
  // Stored in a program it lists back as a remark with its text.
  EXPECT_EQ(job.type("40 $W"), "");
  EXPECT_NE(job.type("LIST 40").find("00040 REM $W"), std::string::npos);
}

TEST(DebuggerReports, SuppressedOnErrIsNotTaken) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* l : {"10 ON ERR GOTO 100", "20 X=1/0", "30 STOP", "100 PRINT \"TRAPPED\""})
    ASSERT_EQ(job.type(l), "");
  EXPECT_EQ(job.type("$E"), "\nON ERR now suppressed.\n");
  const std::string off = job.type("RUN");
  EXPECT_EQ(off.find("TRAPPED"), std::string::npos) << off;
  EXPECT_EQ(job.type("$E"), "\nON ERR now active.\n");
  const std::string on = job.type("RUN");
  EXPECT_NE(on.find("TRAPPED"), std::string::npos) << on;
}

TEST(DebuggerReports, NewListModeTogglesTheSetting) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  ASSERT_EQ(job.type("10 PRINT 1"), "");
  EXPECT_EQ(job.type("$BREAK 10"), "");
  EXPECT_EQ(job.type("$L"), "");
  // $B is one of the commands new-list mode refuses.
  EXPECT_EQ(job.type("$BREAK 10"), "$B not supported in physical line mode.\nUse $DEBUG to set a break point.\n");
  EXPECT_EQ(job.type("$L"), "");
  EXPECT_EQ(job.type("$BREAK 10"), "");
}

// A job at its prompt whose running program is interrupted.
class DebuggerIkey : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionOptions o;
    o.env = {{"BBDEBUG", "Y"}};
    s_ = std::make_unique<PtySession>(o);
    ASSERT_TRUE(s_->start() && s_->wait_for("Help") && s_->wait_prompt()) << s_->raw();
    for (const char* l : {"10 ON IKEY GOTO 100", "20 PRINT \"LOOPING\"", "30 GOTO 30", "100 PRINT \"IKEY TAKEN\""}) {
      s_->type_line(l);
      ASSERT_TRUE(s_->wait_prompt());
    }
  }
  void TearDown() override {
    s_->signal(SIGTERM);
    s_->wait_exit();
  }
  // Types line and gives back what came before the next prompt.
  std::string type(const std::string& line) {
    const std::size_t from = s_->folded().size();
    s_->type_line(line);
    EXPECT_TRUE(s_->wait_prompt());
    return s_->folded().substr(from);
  }
  // Runs the program, interrupts it once it loops and gives back its output.
  std::string run_and_interrupt() {
    const std::size_t from = s_->folded().size();
    s_->type_line("RUN");
    EXPECT_TRUE(s_->wait_for("LOOPING"));
    s_->signal(SIGINT);
    EXPECT_TRUE(s_->wait_prompt());
    return s_->folded().substr(from);
  }
  std::unique_ptr<PtySession> s_;
};

TEST_F(DebuggerIkey, SuppressedOnIkeyIsNotTakenUntilActiveAgain) {
  EXPECT_NE(type("$I").find("\nON IKEY now suppressed.\n"), std::string::npos);
  EXPECT_EQ(run_and_interrupt().find("IKEY TAKEN"), std::string::npos);
  EXPECT_NE(type("$I").find("\nON IKEY now active.\n"), std::string::npos);
  EXPECT_NE(run_and_interrupt().find("IKEY TAKEN"), std::string::npos);
}

}  // namespace
