// CALL at the prompt: the status of $CALL, and the errors of a procedure
// statement, through the query package that every job registers (the demo
// installation holds its dictionary).
#include "base/error_numbers.h"
#include "support/message_texts.h"
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

using qrt_test::PtySession;

namespace {

struct AtPrompt {
  PtySession s;
  AtPrompt() { started = s.start() && s.wait_for("Help") && s.wait_prompt(); }
  ~AtPrompt() {
    s.signal(SIGTERM);
    s.wait_exit();
  }
  bool started = false;
};

TEST(CallSession, StatusOfCallByName) {
  AtPrompt p;
  ASSERT_TRUE(p.started) << p.s.raw();
  struct Case {
    const char* line;
    const char* shown;
  };
  const Case cases[] = {
      {"$CALL S,\"NOSUCHPKG\",1 \\ PRINT S", " 1 \n"},     // no such package
      {"$CALL S,\"sql\",9 \\ PRINT S", " 37 \n"},          // unknown routine
      // The query compiler takes the call; the query's own error is X's.
      {"$CALL S,\"SQL\",1,\"Q\",\"R\",X \\ PRINT S;X", " 0  373 \n"},
      {"$CALL S,\"SQL\",1,\"Q\",\"R\",\"X\" \\ PRINT S", " 37 \n"},  // the status must be a variable
      {"$CALL S,\"cf\",1 \\ PRINT S", " 37 \n"},  // the framework answers no routine yet
  };
  for (const Case& c : cases) {
    p.s.type_line(c.line);
    ASSERT_TRUE(p.s.wait_for(c.shown)) << c.line << "\n" << p.s.raw();
    ASSERT_TRUE(p.s.wait_prompt());
  }
}

TEST(CallSession, ProcedureStatementRaisesTheCallError) {
  AtPrompt p;
  ASSERT_TRUE(p.started) << p.s.raw();
  // QSQLEND with no generated program: no line of the range to erase.
  p.s.type_line("QSQLEND");
  ASSERT_TRUE(p.s.wait_for(qrt_test::message_text(kErrLineExpected))) << p.s.raw();
  ASSERT_TRUE(p.s.wait_prompt());
  // A routine of the framework's package, in a program.
  for (const char* line : {"10 CFDBG", "20 PRINT \"NOT REACHED\"", "RUN"}) {
    p.s.type_line(line);
    ASSERT_TRUE(p.s.wait_prompt()) << line << "\n" << p.s.raw();
  }
  const std::string shown = p.s.folded();
  EXPECT_NE(shown.find("ERROR 37 - "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("NOT REACHED\n"), std::string::npos) << shown;
}

}  // namespace
