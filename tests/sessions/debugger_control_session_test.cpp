// The debugger's control commands on a real job: $BREAK stops a RUN before
// its line and CON goes on, $N steps the stopped program, and $N without a
// stopped program says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/prompt_job.h"

using qrt_test::PromptJob;
using qrt_test::SessionEnv;

namespace {

const std::vector<std::string> kProgram = {"10 PRINT \"ONE\"", "20 PRINT \"TWO\"", "30 PRINT \"THREE\"",
                                           "40 PRINT \"FOUR\"", "50 PRINT \"FIVE\""};

void enter(PromptJob& job) {
  for (const std::string& l : kProgram) ASSERT_EQ(job.type(l), "") << l;
}

TEST(DebuggerControl, BreakStopsARunAndConGoesOn) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  enter(job);
  EXPECT_EQ(job.type("$BREAK 30"), "");
  const std::string run = job.type("RUN");
  EXPECT_NE(run.find("TWO"), std::string::npos) << run;
  EXPECT_EQ(run.find("THREE"), std::string::npos) << run;
  EXPECT_NE(run.find("Break Point at 00030"), std::string::npos) << run;
  EXPECT_EQ(job.type("$BREAK 0"), "");
  const std::string con = job.type("CON");
  EXPECT_NE(con.find("THREE"), std::string::npos) << con;
  EXPECT_NE(con.find("FIVE"), std::string::npos) << con;
  // A stored command lists back as a remark with its text.
  EXPECT_EQ(job.type("60 $BREAK 20"), "");
  EXPECT_NE(job.type("LIST 60").find("00060 REM $BREAK 20"), std::string::npos);
}

// A GOSUB typed at a stopped program to a line that is not there gives the
// missing-line error and leaves the program where it stopped: CON goes on
// there, after a STOP and after a break point alike.
TEST(DebuggerControl, GosubToAMissingLineLeavesTheStoppedProgramWhereItWas) {
  for (const bool at_break : {false, true}) {
    SCOPED_TRACE(at_break ? "break point" : "STOP");
    PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
    ASSERT_TRUE(job.ok()) << job.raw();
    enter(job);
    EXPECT_EQ(job.type(at_break ? "$BREAK 30" : "25 STOP"), "");
    const std::string run = job.type("RUN");
    ASSERT_EQ(run.find("THREE"), std::string::npos) << run;
    EXPECT_NE(job.type("GOSUB 9999").find("Line reference expected"), std::string::npos);
    if (at_break) {
      EXPECT_EQ(job.type("$BREAK 0"), "");
    }
    const std::string con = job.type("CON");
    EXPECT_EQ(con.find("ONE"), std::string::npos) << con;
    EXPECT_EQ(con.find("TWO"), std::string::npos) << con;
    EXPECT_NE(con.find("THREE"), std::string::npos) << con;
    EXPECT_NE(con.find("FIVE"), std::string::npos) << con;
  }
}

// A break keeps the program's input state for CON: typing at the break is
// shown although the program turned echo off, and neither the prompt's
// reset of the terminator keys nor an error typed there reaches the
// program; after CON its INPUT reads unseen up to its own terminator "#",
// and SYS(7) is what it was.
TEST(DebuggerControl, ConGivesTheProgramItsInputStateBack) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* l : {"10 DIM A$(5)", "20 STMA 4,4,35", "30 STMA 6,0", "40 INPUT A$",
                        "50 PRINT \"<\";A$;\">\";SYS(7)"})
    ASSERT_EQ(job.type(l), "") << l;
  EXPECT_EQ(job.type("$BREAK 40"), "");
  const std::string run = job.type("RUN");
  ASSERT_NE(run.find("Break Point at 00040"), std::string::npos) << run;
  EXPECT_EQ(job.type("PRINT \"SEEN\""), "SEEN\n");
  EXPECT_NE(job.session().folded().find("* PRINT \"SEEN\"\nSEEN\n"), std::string::npos) << job.session().folded();
  EXPECT_NE(job.type("PRINT 1/0").find("division by zero"), std::string::npos);
  const std::string con = job.answer("CON", " ? ");
  EXPECT_EQ(con.rfind("CON\n ? ", 0), 0u) << con;
  // Nothing of the typed line is shown before the program's answer: only
  // the newline that ends the INPUT's line at its statement's end.
  const std::string typed = job.answer("XY#", "> 0 \n");
  EXPECT_EQ(typed.rfind("\n<XY> 0 \n", 0), 0u) << typed;
}

TEST(DebuggerControl, StepRunsThreeStatementsOfTheStoppedProgram) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  enter(job);
  EXPECT_EQ(job.type("$BREAK 20"), "");
  const std::string run = job.type("RUN");
  ASSERT_NE(run.find("Break Point at 00020"), std::string::npos) << run;
  EXPECT_EQ(job.type("$BREAK 0"), "");
  const std::string steps = job.type("$N 3");
  EXPECT_NE(steps.find("TWO"), std::string::npos) << steps;
  EXPECT_NE(steps.find("FOUR"), std::string::npos) << steps;
  // Each stop lists the statement that runs next; line 50 has not run.
  EXPECT_NE(steps.find("PRINT \"FOUR\"\n"), std::string::npos) << steps;
  EXPECT_NE(steps.find("PRINT \"FIVE\"\n"), std::string::npos) << steps;
  EXPECT_EQ(steps.find("\nFIVE\n"), std::string::npos) << steps;
  const std::string rest = job.type("CON");
  EXPECT_NE(rest.find("FIVE"), std::string::npos) << rest;
}

TEST(DebuggerControl, StepWithoutAStoppedProgramSaysSo) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  EXPECT_EQ(job.type("$N"), "Must set break point and RUN first.\n");
}

// (The new-list prompt is set to the plain one that the job driver waits for.)
TEST(DebuggerControl, BreakIsRefusedInNewListMode) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}, {"BBNEWLIST", "Y"}, {"BBPROMPTP", "* "}});
  ASSERT_TRUE(job.ok()) << job.raw();
  enter(job);
  EXPECT_EQ(job.type("$BREAK 1"), "$B not supported in physical line mode.\nUse $DEBUG to set a break point.\n");
}

}  // namespace
