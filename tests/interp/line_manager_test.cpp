// The line manager's forward skips of a block IF, in stored programs and
// in the pieces of an immediate line, which behave as a stored line's do:
// an ELSE line runs the statement that shares it, an ELSE IF opens a block
// of its own, and the pieces of a split IF that are not to run are passed
// over.
#include "support/translator_level.h"

#include <string>
#include <vector>

#include "compiler/list_command.h"
#include "store/numeric_names.h"
#include "support/console_capture.h"
#include "support/if_forms.h"
#include "support/prompt_driver.h"

using qrt_test::kLineEnded;
using qrt_test::type_at_prompt;

namespace {

class BlockSkips : public gen_test::PromptLines {
 protected:
  void program(const std::vector<std::string>& lines) {
    uERASEall();
    for (const std::string& line : lines) ASSERT_EQ(type_at_prompt(line), kLineEnded) << line;
  }
  // What typing line prints.
  static std::string typed(const std::string& line) {
    qrt_test::ConsoleCapture console;
    type_at_prompt(line);
    return console.text();
  }
  int64_t number(const char* name) { return var_get(uVAR[uNSTfind(name)]); }
};

// The IF forms typed as immediate lines, with the program they jump and
// call into stored.
TEST_F(BlockSkips, ImmediateIfFormsRunAsStoredOnesDo) {
  std::vector<std::string> lines(std::begin(qrt_test::kIfProgramLines), std::end(qrt_test::kIfProgramLines));
  for (const qrt_test::IfForm& form : qrt_test::kIfForms) {
    for (int c = 1; c <= 2; ++c) {
      SCOPED_TRACE(std::string(form.line) + " with C=" + std::to_string(c));
      program(lines);
      ASSERT_EQ(type_at_prompt("C=" + std::to_string(c)), kLineEnded);
      EXPECT_EQ(typed(form.line), form.typed[c - 1]);
    }
  }
}

TEST_F(BlockSkips, ImmediatePiecesOfAPartNotToRunArePassedOver) {
  program({});
  EXPECT_EQ(type_at_prompt("X=5 \\ IF X>10 THEN X=99"), kLineEnded);
  EXPECT_EQ(number("X"), 5);
  EXPECT_EQ(type_at_prompt("X=5 \\ IF X>1 THEN X=99"), kLineEnded);
  EXPECT_EQ(number("X"), 99);
  // An IF whose condition a "\" ends takes the rest of the line as its
  // part; an END IF typed in the line ends it.
  EXPECT_EQ(type_at_prompt("X=1 \\ IF 0 \\ X=2 \\ END IF \\ Y=X"), kLineEnded);
  EXPECT_EQ(number("Y"), 1);
  // A nested block passed over keeps its own ELSE.
  EXPECT_EQ(typed("IF 0 THEN IF 1 THEN PRINT \"a\" ELSE PRINT \"b\""), "");
  // A pending skip ends with its line: the next line runs whole.
  EXPECT_EQ(typed("IF 0 THEN PRINT \"a\""), "");
  EXPECT_EQ(typed("PRINT \"b\""), "b\n");
}

// A numbered ELSE line runs its statement when the block's condition fails;
// reached from the THEN part, it skips it. With variable checks on, the
// check of an assignment there stands behind the ELSE, where the skip finds
// the ELSE first in its line.
TEST_F(BlockSkips, ElseLineRunsTheStatementThatSharesIt) {
  for (int c = 1; c <= 2; ++c) {
    program({"10 C=" + std::to_string(c), "20 IF C=1 THEN", "30 PRINT \"one\"", "40 ELSE PRINT \"other\"",
             "50 PRINT \"more\"", "60 END IF", "70 PRINT \"end\""});
    EXPECT_EQ(typed("RUN"), c == 1 ? "one\nend\n" : "other\nmore\nend\n") << c;
  }
  setenv("BBINIT", "Y", 1);
  read_init_setting();
  program({"10 IF 0 THEN", "20 X=2", "30 ELSE X=1", "40 END IF", "50 PRINT X"});
  EXPECT_EQ(typed("RUN"), " 1 \n");
  unsetenv("BBINIT");
  read_init_setting();
}

// An ELSE IF opens a block of its own: the skip from the THEN part to the
// END IF passes over that block's END IF, and the skip of a failed
// condition stops at it and runs its IF.
TEST_F(BlockSkips, ElseIfOpensABlockOfItsOwn) {
  struct Case {
    int a, b;
    const char* output;
  };
  const Case cases[] = {{1, 1, "a\nend\n"}, {2, 1, "b\nnot a\nend\n"}, {2, 2, "not a\nend\n"}};
  for (const Case& c : cases) {
    program({"10 A=" + std::to_string(c.a) + " \\ B=" + std::to_string(c.b), "20 IF A=1 THEN", "30 PRINT \"a\"",
             "40 ELSE IF B=1 THEN", "50 PRINT \"b\"", "60 END IF", "70 PRINT \"not a\"", "80 END IF",
             "90 PRINT \"end\""});
    EXPECT_EQ(typed("RUN"), c.output) << c.a << "," << c.b;
  }
}

}  // namespace
