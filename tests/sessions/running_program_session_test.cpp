// What reaches a running program from outside: the interrupt key, ON IKEY,
// the termination signal, and a host command run from a program.
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

// Types the program and RUN; true when each line was taken.
bool start_program(PtySession& s, const std::vector<const char*>& lines) {
  if (!(s.start() && s.wait_for("Help") && s.wait_prompt())) return false;
  for (const char* line : lines) {
    s.type_line(line);
    if (!s.wait_prompt()) return false;
  }
  s.type_line("RUN");
  return true;
}

TEST(RunningProgram, InterruptKeyStopsItAndNamesTheLine) {
  PtySession s;
  ASSERT_TRUE(start_program(s, {"10 PRINT \"LOOPING\"", "20 GOTO 20"}));
  ASSERT_TRUE(s.wait_for("LOOPING"));
  s.type("\x03");
  EXPECT_TRUE(s.wait_for("IKEY at 00020 (Physical line 2)\n")) << s.folded();
  EXPECT_TRUE(s.wait_prompt());
  s.signal(SIGTERM);
  s.wait_exit();
}

TEST(RunningProgram, InterruptSignalStopsItToo) {
  PtySession s;
  ASSERT_TRUE(start_program(s, {"10 PRINT \"LOOPING\"", "20 GOTO 20"}));
  ASSERT_TRUE(s.wait_for("LOOPING"));
  s.signal(SIGINT);
  EXPECT_TRUE(s.wait_for("IKEY at 00020 (Physical line 2)\n")) << s.folded();
  s.signal(SIGTERM);
  s.wait_exit();
}

TEST(RunningProgram, OnIkeyTakesTheInterrupt) {
  PtySession s;
  ASSERT_TRUE(start_program(s, {"10 ON IKEY GOTO 100", "20 PRINT \"LOOPING\"", "30 GOTO 30",
                                "100 PRINT \"TAKEN\"", "110 END"}));
  ASSERT_TRUE(s.wait_for("LOOPING"));
  s.type("\x03");
  EXPECT_TRUE(s.wait_for("TAKEN")) << s.folded();
  EXPECT_EQ(s.folded().find("IKEY at"), std::string::npos) << s.folded();
  s.signal(SIGTERM);
  s.wait_exit();
}

TEST(RunningProgram, TerminationEndsTheJobAtTheNextLineEnd) {
  PtySession s;
  ASSERT_TRUE(start_program(s, {"10 PRINT \"LOOPING\"", "20 I=I+1", "30 GOTO 20"}));
  ASSERT_TRUE(s.wait_for("LOOPING"));
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0) << s.folded();
}

TEST(RunningProgram, ExecuteReturnsTheCommandsStatus) {
  PtySession s;
  ASSERT_TRUE(start_program(s, {"10 $EXECUTE \"echo SHELL; exit 3\",S", "20 PRINT \"STATUS\";S"}));
  EXPECT_TRUE(s.wait_for("SHELL")) << s.folded();
  EXPECT_TRUE(s.wait_for("STATUS 3 \n")) << s.folded();
  s.signal(SIGTERM);
  s.wait_exit();
}

TEST(RunningProgram, PipedExecuteAtThePromptFillsTheString) {
  // The output goes into the string (cut to its room), the status into S.
  std::string out = qrt_test::run_typed_lines({"DIM O$(20),P$(3)", "$EXECUTE \"printf 'PIPED'; exit 4\",O$,S",
                                               "$EXECUTE \"printf 'LONGER'\",P$,T",
                                               "PRINT \"[\";O$;\"]\";S;\"[\";P$;\"]\";T"});
  EXPECT_NE(out.find("[PIPED] 4 [LON] 0 \n"), std::string::npos) << out;
}

}  // namespace
