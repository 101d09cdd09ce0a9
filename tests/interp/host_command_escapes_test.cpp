// $EXECUTE translated and run: the status into the variable, the piped form's
// output into the string, and the errors of a badly formed statement.
#include "support/immediate_run_level.h"

#include "base/command_runner.h"
#include "base/host_services.h"
#include "interp/engine.h"
#include "interp/registers.h"

#include <cstdlib>
#include <string>

namespace {

using gen_test::Bytes;

class Execute : public gen_test::RunLines {
 protected:
  // The variable is unset before the setting is read again, because the setting is kept from its
  // last read; otherwise a shifted status could carry over into later tests.
  void TearDown() override {
    immediate_flag = 0;
    unsetenv("BBEXECRETURN");
    read_exec_return_setting();
    RunLines::TearDown();
  }
};

TEST_F(Execute, StatusOfTheCommandIntoTheVariable) {
  struct {
    const char* command;
    int64_t status;
  } cases[] = {{"exit 3", 3}, {"true", 0}, {"exit 255", 255}};
  for (auto& c : cases) {
    ASSERT_EQ(run_line(std::string("$EXECUTE \"") + c.command + "\",S"), 0) << c.command;
    EXPECT_EQ(number("S"), c.status) << c.command;
  }
}

TEST_F(Execute, StatusShiftedWhenAskedFor) {
  setenv("BBEXECRETURN", "2", 1);
  read_exec_return_setting();
  ASSERT_EQ(run_line("$EXECUTE \"exit 3\",S"), 0);
  // With the setting at 2 the exit code moves up one byte: 3 * 256 = 768, where the default gives
  // 3.
  EXPECT_EQ(number("S"), 768);
}

TEST_F(Execute, PipedOutputFillsTheStringToItsRoom) {
  dim("O$", 20);
  ASSERT_EQ(run_line("$EXECUTE \"printf 'abc,def'\",O$,S"), 0);
  EXPECT_EQ(text("O$"), "abc,def");
  EXPECT_EQ(number("S"), 0);
  dim("P$", 4);
  // Eight bytes are printed and four fit: the tail is dropped without an error, and T still gets
  // the command's own exit code.
  ASSERT_EQ(run_line("$EXECUTE \"printf 'abcdefgh'; exit 2\",P$,T"), 0);
  EXPECT_EQ(text("P$"), "abcd");
  EXPECT_EQ(number("T"), 2);
}

TEST_F(Execute, CommandFromAStringVariable) {
  dim("C$", 30);
  dim("O$", 10);
  ASSERT_EQ(run_line("C$ = \"echo hi\""), 0);
  ASSERT_EQ(run_line("$EXECUTE C$,O$,S"), 0);
  EXPECT_EQ(text("O$"), "hi\n");
}

TEST_F(Execute, RefusedCommandsRunNothing) {
  dim("O$", 10);
  ASSERT_EQ(run_line("O$ = \"kept\""), 0);
  oscalls_load_empty();
  int plain = run_line("$EXECUTE \"true\",S");
  int piped = run_line("$EXECUTE \"echo new\",O$,T");
  // Runs ahead of the ASSERT lines, since a failed ASSERT leaves the test at once and would skip
  // it. A refusal is no statement error: both lines return 0 and the error number arrives in the
  // status variable.
  OSCmdCleanup();
  ASSERT_EQ(plain, 0);
  ASSERT_EQ(piped, 0);
  EXPECT_EQ(number("S"), kErrRefusedByOSCalls);
  EXPECT_EQ(number("T"), kErrRefusedByOSCalls);
  EXPECT_EQ(text("O$"), "kept");
}

TEST_F(Execute, BadlyFormedStatementsAreSyntaxErrors) {
  // Compiled but not run: each line lacks the numeric status variable after the command.
  for (const char* line : {"$EXECUTE \"ls\"", "$EXECUTE \"ls\",", "$EXECUTE \"ls\",O$", "$EXECUTE S"}) {
    int error = 0;
    compile(line, &error);
    EXPECT_NE(error, 0) << line;
  }
}

}  // namespace
