// DO WHILE, DO UNTIL and END LOOP are statements in every mode: typed as
// lines they are stored as the structured loop, list in its words and run.
#include "support/translator_level.h"

#include <string>
#include <vector>

#include "compiler/list_command.h"
#include "support/console_capture.h"
#include "support/prompt_driver.h"

using qrt_test::kLineEnded;
using qrt_test::type_at_prompt;

namespace {

class LoopWords : public gen_test::PromptLines {
 protected:
  static std::string typed(const std::string& line) {
    qrt_test::ConsoleCapture console;
    type_at_prompt(line);
    return console.text();
  }
};

TEST_F(LoopWords, DoWhileAndEndLoopAreStoredListedAndRun) {
  struct Case {
    const char* loop;
    const char* end;
    const char* listed;
  } cases[] = {
      {"20 DO WHILE (X<3)", "40 END LOOP", "00020 $DO_WHILE (X<3)\n00030   LET X=X+1 \\ PRINT X\n00040 $END_DO\n"},
      {"20 DO UNTIL (X>=3)", "40 END DO", "00020 $DO_UNTIL (X>=3)\n00030   LET X=X+1 \\ PRINT X\n00040 $END_DO\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    uERASEall();
    for (const std::string& line : {std::string("10 X=0"), std::string(c.loop), std::string("30 X=X+1 \\ PRINT X"),
                                   std::string(c.end), std::string("50 PRINT \"DONE\"")})
      ASSERT_EQ(type_at_prompt(line), kLineEnded) << line;
    EXPECT_EQ(typed("LIST 20,40"), c.listed);
    EXPECT_EQ(typed("RUN"), " 1 \n 2 \n 3 \nDONE\n");
  }
}

// The words stay names everywhere else.
TEST_F(LoopWords, TheWordsRemainNamesOfVariables) {
  uERASEall();
  EXPECT_EQ(type_at_prompt("DO=1 \\ LOOP=2 \\ WHILE=DO+LOOP"), kLineEnded);
  EXPECT_EQ(typed("PRINT WHILE"), " 3 \n");
}

}  // namespace
