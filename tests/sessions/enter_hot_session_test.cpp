// $ENTER and $HOT typed at the prompt of a real job and run in programs:
// a line handed over as a text is stored with its syntax error as the
// status, and the statements list as they were typed.
#include <gtest/gtest.h>

#include <string>

#include "support/installation_jobs.h"
#include "support/prompt_job.h"

namespace {

using Job = qrt_test::PromptJob;
using qrt_test::shown;

TEST(EnterHotSession, DollarEnterStoresTheLineAndGivesItsSyntaxError) {
  Job j(qrt_test::SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(j.ok()) << j.raw();
  EXPECT_EQ(shown(j.type("$ENTER \"10 PRINT 5\",S \\ PRINT S")), "0");
  EXPECT_EQ(shown(j.type("S=-1 \\ $ENTER \"20 PRINT 1+\",S \\ PRINT S>0")), "1");
  EXPECT_EQ(shown(j.type("LIST")), "00010 PRINT 5");
  EXPECT_EQ(shown(j.type("RUN")), "5");
}

TEST(EnterHotSession, AProgramEntersLinesWhileItRunsAndGoesOn) {
  Job j(qrt_test::SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(j.ok()) << j.raw();
  for (const char* line : {"10 $ENTER \"15 PRINT 7\",S", "20 PRINT \"S\";S", "30 $HOT 3,\"echo hot\""})
    j.type(line);
  // The line stored behind the running one runs in its turn.
  EXPECT_EQ(shown(j.type("RUN")), "7 S 0");
  EXPECT_EQ(shown(j.type("LIST")),
            "00010 REM $ENTER \"15 PRINT 7\",S 00015 PRINT 7 00020 PRINT \"S\";S 00030 REM $HOT 3,\"echo hot\"");
}

}  // namespace
