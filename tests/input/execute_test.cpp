// $EXECUTE translated and run: the status into the variable, the piped form's
// output into the string, and the errors of a badly formed statement.
#include "../compiler/translate_fixture.h"

#include "foundation/host_commands.h"
#include "foundation/host_services.h"
#include "interp/engine.h"
#include "interp/registers.h"

#include <cstdlib>
#include <string>

namespace {

using gen_test::Bytes;

// Runs single statements as immediate lines. run_line compiles the text and hands the operations
// to run, which frames them again, places them in code and lets uRISC execute them. Variables live
// on between calls within a test, so one line can set what the next one reads.
class Execute : public gen_test::Translate {
 protected:
  void TearDown() override {
    // The flag and the environment outlive a test, so they are put back before the base class
    // takes its level down.
    immediate_flag = 0;
    unsetenv("BBEXECRETURN");
    Translate::TearDown();
  }
  int run(const Bytes& body) {
    Bytes all{op::LBEG};
    all.insert(all.end(), body.begin(), body.end());
    all.push_back(op::LEND);
    // Operations and operands are stored as single bytes, so anything put into body by hand must
    // lie between 0 and 255.
    for (size_t i = 0; i < all.size(); ++i) code[1 + i] = static_cast<unsigned char>(all[i]);
    uPC = code + 1;
    immediate_flag = 1;
    return names_test::error_of([] { uRISC(); });
  }
  int run_line(const std::string& text) {
    Bytes b = compile(text);
    EXPECT_GE(b.size(), 2u) << text;
    // With fewer than two bytes the range below would run backwards, so -1 stands for a failed
    // compilation.
    if (b.size() < 2) return -1;
    // The first and last bytes are the frame the compiler put round the line; run adds its own.
    return run(Bytes(b.begin() + 1, b.end() - 1));
  }
  void dim(const std::string& name, int n) {
    // Compiling an assignment is enough to enter the name in the symbol table; the line is not
    // run.
    if (uSSTfind(name.c_str()) < 0) compile(name + " = \"\"");
    int v = uSSTfind(name.c_str());
    ASSERT_GE(v, 0) << name;
    ASSERT_EQ(run({op::LNI, n, op::SDIM, v}), 0);
  }
  int64_t number(const char* name) { return var_get(uVAR[uNSTfind(name)]); }
  std::string text(const char* name) {
    int s = uSSTfind(name);
    // Built from the stored length, so a zero byte in the output of a command would be kept.
    return std::string(reinterpret_cast<const char*>(uSpos(s)), uSSTclen(s));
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
  // With this setting the status is shifted up by eight bits, so exit 3 gives 3 * 256 = 768.
  setenv("BBEXECRETURN", "2", 1);
  ASSERT_EQ(run_line("$EXECUTE \"exit 3\",S"), 0);
  EXPECT_EQ(number("S"), 768);
}

TEST_F(Execute, PipedOutputFillsTheStringToItsRoom) {
  dim("O$", 20);
  ASSERT_EQ(run_line("$EXECUTE \"printf 'abc,def'\",O$,S"), 0);
  EXPECT_EQ(text("O$"), "abc,def");
  EXPECT_EQ(number("S"), 0);
  dim("P$", 4);
  // Eight characters meet a room of four: the rest is dropped, and the status is still the 2 the
  // command ended with.
  ASSERT_EQ(run_line("$EXECUTE \"printf 'abcdefgh'; exit 2\",P$,T"), 0);
  EXPECT_EQ(text("P$"), "abcd");
  EXPECT_EQ(number("T"), 2);
}

TEST_F(Execute, CommandFromAStringVariable) {
  dim("C$", 30);
  dim("O$", 10);
  ASSERT_EQ(run_line("C$ = \"echo hi\""), 0);
  ASSERT_EQ(run_line("$EXECUTE C$,O$,S"), 0);
  // The newline that echo prints is kept.
  EXPECT_EQ(text("O$"), "hi\n");
}

TEST_F(Execute, RefusedCommandsRunNothing) {
  dim("O$", 10);
  ASSERT_EQ(run_line("O$ = \"kept\""), 0);
  // An empty list of commands is loaded, and with it no command is allowed.
  OSCmdLoadEmpty();
  int plain = run_line("$EXECUTE \"true\",S");
  int piped = run_line("$EXECUTE \"echo new\",O$,T");
  // Cleared before the fatal checks below, so a failure there cannot leave commands refused for
  // later tests.
  OSCmdCleanup();
  ASSERT_EQ(plain, 0);
  ASSERT_EQ(piped, 0);
  // The statement itself succeeds; the refusal shows in the status variable, and the target string
  // keeps its text.
  EXPECT_EQ(number("S"), kRefusedByOSCalls);
  EXPECT_EQ(number("T"), kRefusedByOSCalls);
  EXPECT_EQ(text("O$"), "kept");
}

TEST_F(Execute, BadlyFormedStatementsAreSyntaxErrors) {
  // A status variable is required in both forms, and a command without anything after it is
  // refused too.
  for (const char* line : {"$EXECUTE \"ls\"", "$EXECUTE \"ls\",", "$EXECUTE \"ls\",O$", "$EXECUTE S"}) {
    int error = 0;
    compile(line, &error);
    EXPECT_NE(error, 0) << line;
  }
}

}  // namespace
