// Structured loops running in a job: $DO_WHILE and $DO_UNTIL nested in each
// other, the loop words of the native dialect's extension, a DO UNTIL whose
// condition already holds, and an END DO without its DO.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/prompt_job.h"

using qrt_test::PromptJob;

namespace {

// Types the lines (each must be taken without a word) and gives what RUN
// shows.
std::string run(PromptJob& job, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) {
    const std::string out = job.type(l);
    if (!out.empty()) return l + " gave " + out;
  }
  return job.type("RUN");
}

TEST(M47Loops, NestedWhileAndUntilLoopsMatchTheirOwnEnds) {
  PromptJob job({});
  ASSERT_TRUE(job.ok()) << job.raw();
  const std::string out = run(job, {"10 I=0", "20 $DO_WHILE I<3", "30 I=I+1", "40 J=0", "50 $DO_UNTIL J>=2",
                                    "60 J=J+1", "70 PRINT I*10+J", "80 $END_DO", "90 $END_DO",
                                    "100 PRINT \"DONE\""});
  std::string digits;
  for (char c : out)
    if (c >= '0' && c <= '9') digits += c;
  EXPECT_EQ(digits, "111221223132") << out;
  EXPECT_NE(out.find("DONE"), std::string::npos) << out;
}

TEST(M47Loops, UntilRunsItsBodyBeforeTheFirstTest) {
  PromptJob job({});
  ASSERT_TRUE(job.ok()) << job.raw();
  const std::string out =
      run(job, {"10 K=5", "20 $DO_UNTIL K>0", "30 PRINT \"BODY\"", "40 $END_DO", "50 PRINT \"AFTER\""});
  EXPECT_EQ(out.find("BODY"), out.rfind("BODY")) << out;
  EXPECT_NE(out.find("BODY"), std::string::npos) << out;
  EXPECT_LT(out.find("BODY"), out.find("AFTER")) << out;
}

TEST(M47Loops, LoopWordsOfTheExtensionRunAndListBack) {
  PromptJob job(qrt_test::SessionEnv{{"BBEXTENSION", "QRB"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  const std::string out = run(job, {"10 N=0", "20 DO WHILE N<4", "30 N=N+1", "40 LOOP", "50 PRINT \"N=\";N"});
  EXPECT_NE(out.find("N= 4"), std::string::npos) << out;
  const std::string listing = job.type("LIST 20,40");
  EXPECT_NE(listing.find("DO WHILE N<4"), std::string::npos) << listing;
  EXPECT_NE(listing.find("END LOOP"), std::string::npos) << listing;
}

TEST(M47Loops, EndDoWithoutItsDoIsError13) {
  PromptJob job({});
  ASSERT_TRUE(job.ok()) << job.raw();
  const std::string out = run(job, {"10 PRINT \"START\"", "20 $END_DO"});
  EXPECT_NE(out.find("START"), std::string::npos) << out;
  EXPECT_NE(out.find("\nERROR 13 - Line reference expected At Line 00020 (Physical line 2) In SCRATCH\n"),
            std::string::npos)
      << out;
}

}  // namespace
