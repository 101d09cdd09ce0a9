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

// A handler that is the ON IKEY statement itself: arming runs nothing, the
// interrupt runs the statement, and a GOSUB there returns to the statement
// the interrupt stopped, which then runs (an INPUT asks again). A handler
// line that is itself an ON ERR line with a target arms it and goes on.
TEST(RunningProgram, OnIkeyStatementHandlerReturnsToTheInterruptedStatement) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    const char* ready;    // shown before the key
    const char* handled;  // shown once the key was taken
    const char* typed;    // typed then ("" none)
    const char* expect;
  } cases[] = {
      {"GOSUB at INPUT",
       {"10 ON IKEY GOSUB 200", "20 PRINT \"ASK\" \\ INPUT A \\ PRINT \"GOT\";A", "30 END",
        "200 PRINT \"SUB\" \\ RETURN"},
       "ASK", "SUB\n ? ", "5", "GOT 5 \n"},
      {"GOSUB in a loop",
       {"10 ON IKEY GOSUB 200", "20 PRINT \"LOOPING\"", "30 IF F=0 THEN GOTO 30", "40 PRINT \"OUT\";F",
        "50 END", "200 F=F+1 \\ PRINT \"SUB\" \\ RETURN"},
       "LOOPING", "SUB\n", "", "OUT 1 \n"},
      {"GOSUB on the first line of the handler's line",
       {"10 ON IKEY GOTO 100", "20 PRINT \"ASK\" \\ INPUT A \\ PRINT \"GOT\";A", "30 END",
        "100 GOSUB 200", "110 PRINT \"NOT HERE\"", "200 PRINT \"SUB\" \\ RETURN"},
       "ASK", "SUB\n ? ", "5", "GOT 5 \n"},
      {"a handler line that arms ON ERR",
       {"10 ON IKEY GOTO 100", "20 PRINT \"ASK\" \\ INPUT A", "30 END", "100 ON ERR GOTO 300",
        "110 PRINT \"HANDLER\";SYS(7) \\ END", "300 PRINT \"ERROR LINE\" \\ END"},
       "ASK", "HANDLER 0 \n", "", ""},
      {"PRINT then back",
       {"10 ON IKEY PRINT \"HANDLED\"", "20 PRINT \"ASK\" \\ INPUT A \\ PRINT \"GOT\";A"},
       "ASK", "HANDLED\n ? ", "7", "GOT 7 \n"},
  };
  for (const auto& c : cases) {
    PtySession s;
    ASSERT_TRUE(start_program(s, c.lines)) << c.name;
    ASSERT_TRUE(s.wait_for(c.ready)) << c.name << s.folded();
    // Arming ran no part of the handler.
    const std::string ran = s.folded().substr(s.folded().rfind("RUN\n"));
    EXPECT_EQ(ran.find("SUB"), std::string::npos) << c.name << ran;
    EXPECT_EQ(ran.find("HANDLED"), std::string::npos) << c.name << ran;
    s.type("\x03");
    ASSERT_TRUE(s.wait_for(c.handled)) << c.name << s.folded();
    if (*c.typed) s.type_line(c.typed);
    EXPECT_TRUE(s.wait_for(c.expect)) << c.name << s.folded();
    EXPECT_TRUE(s.wait_prompt()) << c.name << s.folded();
    EXPECT_EQ(s.folded().find("IKEY at"), std::string::npos) << c.name << s.folded();
    s.signal(SIGTERM);
    s.wait_exit();
  }
}

// ON ERR with a GOSUB as its handler: the RETURN goes on behind the line
// that failed.
TEST(RunningProgram, OnErrGosubReturnsBehindTheFailedLine) {
  PtySession s;
  ASSERT_TRUE(start_program(s, {"10 ON ERR GOSUB 100", "20 PRINT \"START\"", "30 X=1/0", "40 PRINT \"AFTER\"",
                                "50 END", "100 PRINT \"TRAPPED\";SYS(7) \\ RETURN"}));
  EXPECT_TRUE(s.wait_for("START\nTRAPPED 16 \nAFTER\n")) << s.folded();
  EXPECT_TRUE(s.wait_prompt()) << s.folded();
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

// The interrupt key and the termination signal reach a loop of jumps and a
// FOR loop that never reach a line end of another line.
TEST(RunningProgram, InterruptAndTerminationReachTightLoops) {
  struct Loop {
    const char* name;
    std::vector<const char*> lines;
    const char* stopped_at;
  };
  const Loop loops[] = {
      {"GOTO", {"10 PRINT \"LOOPING\"", "20 GOTO 20"}, "IKEY at 00020 (Physical line 2)\n"},
      {"FOR", {"10 PRINT \"LOOPING\"", "20 FOR I = 1 TO 2000000000 \\ NEXT I"}, "IKEY at 00020 (Physical line 2)\n"},
      // The key may come while line 20 still sets the loop up.
      {"FOR over lines", {"10 PRINT \"LOOPING\"", "20 FOR I = 1 TO 2000000000", "30 NEXT I"}, "IKEY at 000"},
      {"ON GOTO", {"10 PRINT \"LOOPING\"", "20 ON 1 GOTO 20"}, "IKEY at 00020 (Physical line 2)\n"},
      {"GOSUB", {"10 PRINT \"LOOPING\"", "20 GOSUB 40", "30 GOTO 20", "40 RETURN"}, "IKEY at 000"},
  };
  for (const Loop& loop : loops) {
    SCOPED_TRACE(loop.name);
    {
      PtySession s;
      ASSERT_TRUE(start_program(s, loop.lines));
      ASSERT_TRUE(s.wait_for("LOOPING"));
      s.type("\x03");
      EXPECT_TRUE(s.wait_for(loop.stopped_at)) << s.folded();
      EXPECT_TRUE(s.wait_prompt());
      s.signal(SIGTERM);
      s.wait_exit();
    }
    PtySession s;
    ASSERT_TRUE(start_program(s, loop.lines));
    ASSERT_TRUE(s.wait_for("LOOPING"));
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 0) << s.folded();
  }
}

TEST(RunningProgram, ExecuteReturnsTheCommandsStatus) {
  PtySession s;
  ASSERT_TRUE(start_program(s, {"10 $EXECUTE \"echo SHELL; exit 3\",S", "20 PRINT \"STATUS\";S"}));
  EXPECT_TRUE(s.wait_for("SHELL")) << s.folded();
  EXPECT_TRUE(s.wait_for("STATUS 3 \n")) << s.folded();
  s.signal(SIGTERM);
  s.wait_exit();
}

TEST(RunningProgram, InterruptKeyDuringAHostCommandReachesTheProgramOnceItEnded) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    const char* expect;
  } cases[] = {
      {"stopped", {"10 $EXECUTE \"echo STARTED | tr A-Z a-z; sleep 5\",S", "20 GOTO 10"},
       "IKEY at 00020 (Physical line 2)\n"},
      {"taken by ON IKEY",
       {"10 ON IKEY GOTO 100", "20 $EXECUTE \"echo STARTED | tr A-Z a-z; sleep 5\",S", "30 GOTO 20",
        "100 PRINT \"TAKEN\"", "110 END"},
       "TAKEN"},
  };
  for (const auto& c : cases) {
    PtySession s;
    ASSERT_TRUE(start_program(s, c.lines)) << c.name;
    // The command writes its word in small letters.
    ASSERT_TRUE(s.wait_for("started")) << c.name << s.folded();
    s.type("\x03");
    EXPECT_TRUE(s.wait_for(c.expect)) << c.name << s.folded();
    EXPECT_TRUE(s.wait_prompt()) << c.name << s.folded();
    // One interrupt key, one stop: the loop ran the command once.
    std::string out = s.folded();
    EXPECT_EQ(out.find("started", out.find("started") + 1), std::string::npos) << c.name << out;
    s.signal(SIGTERM);
    s.wait_exit();
  }
}

TEST(RunningProgram, TerminationEndsTheJobWhileAHostCommandRuns) {
  // EXECUTE, and EXECPIPE (whose output goes into the string).
  const std::vector<const char*> programs[] = {
      {"10 $EXECUTE \"echo STARTED | tr A-Z a-z; exec sleep 30\",S", "20 PRINT \"AFTER\""},
      {"10 DIM O$(10)", "20 $EXECUTE \"echo STARTED | tr A-Z a-z >&2; exec sleep 30\",O$,S",
       "30 PRINT \"AFTER\""},
  };
  for (const auto& program : programs) {
    PtySession s;
    ASSERT_TRUE(start_program(s, program)) << program[0];
    ASSERT_TRUE(s.wait_for("started")) << program[0] << s.folded();
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 0) << program[0] << s.error() << s.folded();
    EXPECT_EQ(s.folded().find("AFTER\n"), std::string::npos) << program[0] << s.folded();
  }
}

TEST(RunningProgram, PipedExecuteAtThePromptFillsTheString) {
  // The output goes into the string (cut to its room), the status into S.
  std::string out = qrt_test::run_typed_lines({"DIM O$(20),P$(3)", "$EXECUTE \"printf 'PIPED'; exit 4\",O$,S",
                                               "$EXECUTE \"printf 'LONGER'\",P$,T",
                                               "PRINT \"[\";O$;\"]\";S;\"[\";P$;\"]\";T"});
  EXPECT_NE(out.find("[PIPED] 4 [LON] 0 \n"), std::string::npos) << out;
}

}  // namespace
