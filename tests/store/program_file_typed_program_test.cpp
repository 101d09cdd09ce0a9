// Programs typed at the prompt, saved and loaded back: the loader's checks
// accept everything the translator stores.
#include "compiler/line_translator.h"
#include "compiler/statement_codegen.h"
#include "interp/package_table.h"
#include "query/sql_package.h"
#include "support/program_files_level.h"
#include "support/prompt_driver.h"

#include <fstream>

namespace progfile_test {
namespace {

using qrt_test::error_of;
using qrt_test::kLineEnded;
using qrt_test::type_at_prompt;

class TypedProgram : public ProgramFiles {
 protected:
  void SetUp() override {
    ProgramFiles::SetUp();
    setenv("BBDEBUG", "Y", 1);
    install_translator_links();
    uNUMERIC(0);
    reset_statement_generator();
  }
  // Saves the program as name, clears the workspace and loads it again: the
  // tables come back as they were.
  void expect_loads_back(const std::string& name) {
    const Picture before = picture();
    uDOsaveit(0, "!" + path(name));
    clear_to_empty_level();
    ASSERT_EQ(error_of([&] { load_program("!" + path(name)); }), 0);
    EXPECT_TRUE(picture() == before);
  }
};

TEST_F(TypedProgram, SavedAndLoadedProgramHasTheSameTables) {
  const char* lines[] = {
      "10 LET B=0 \\ C$=\"\"",
      "20 FOR I=1 TO 10 STEP 2",
      "30 GOSUB 100",
      "40 NEXT I",
      "50 IF S>10 THEN GOTO @DONE ELSE GOTO 20",
      "60 ON I GOTO 10,20,30",
      "70 READ X \\ RESTORE 200",
      "@DONE PRINT \"TOTAL\";S",
      "90 END",
      "100 S=S+I*I-I/7 \\ A$=\"ABC\"",
      "110 RETURN",
      "200 DATA 1,2,3",
  };
  for (const char* l : lines) ASSERT_EQ(type_at_prompt(l), kLineEnded) << l;
  ASSERT_GE(uLTfirst(), 0);
  expect_loads_back("typed");
  EXPECT_STREQ(uUprognam(), "typed");
}

TEST_F(TypedProgram, EveryStatementFormOfTheCorpusLoadsBack) {
  // The corpus's procedure statements call a routine of the SQL package,
  // registered as at start-up.
  reset_package_table();
  qSQLinit();
  std::ifstream corpus(std::string(QRT_SOURCE_DIR) + "/tests/support/statement_corpus.bas");
  int number = 0;
  for (std::string line; std::getline(corpus, line);) {
    if (line.empty() || line[0] == '#') continue;
    line = std::to_string(number += 10) + " " + line.substr(0, line.find("  ==>  "));
    ASSERT_EQ(type_at_prompt(line), kLineEnded) << line;
  }
  ASSERT_GT(number, 500);
  expect_loads_back("corpus");
}

// The code of line `number` in a saved image with the key in its header
// (BBSECUREKEY "N"): the offset of its LBEG.
size_t code_of_line(const Bytes& image, int number) {
  const size_t nodes = be_get(image.data() + 2, 2);
  size_t at = 192 + (nodes + 1) * 9 + 4;
  while (be_get(image.data() + at, 4) != 0xFFFFFFFFu) at += 8 + be_get(image.data() + at + 4, 4);
  at += 4;
  // Records in list order, which is line order here.
  for (size_t n = 1; n <= nodes; ++n) {
    const size_t len = image[at] == 0 ? 511 : image[at];
    if (static_cast<int>(be_get(image.data() + 192 + n * 9, 2)) == number) return at + 1;
    at += 1 + len;
  }
  return 0;
}

TEST_F(TypedProgram, ChangedCodeThatStillDecodesRunsInsideItsStrings) {
  // Line 40's assignment loses its start (SLET0 becomes LNI 0): what is left,
  // a text appended and the length fixed, still decodes and loads. The
  // assignment state is that of line 20, whose storage line 30 moved, so the
  // length fixed would lie below the string; it is kept within its DIM.
  setenv("BBREDIM", "Y", 1);
  setenv("BBSECUREKEY", "N", 1);
  for (const char* l : {"10 DIM A$(10)", "20 A$=\"\"", "30 DIM A$(10)", "40 A$=\"HELLO WORLD\"",
                        "50 X=ASC(A$)", "60 END"})
    ASSERT_EQ(type_at_prompt(l), kLineEnded) << l;
  uDOsaveit(0, "!" + path("changed"));
  Bytes image = read_file(path("changed"));
  const size_t line40 = code_of_line(image, 40);
  ASSERT_GT(line40, 0u);
  ASSERT_EQ(image[line40 + 1], op::SLET0);
  image[line40 + 1] = op::LNI;
  image[line40 + 2] = 0;
  write_file(path("changed"), image);
  clear_to_empty_level();
  ASSERT_EQ(error_of([&] { load_program("!" + path("changed")); }), 0);
  type_at_prompt("RUN");
  const int a = uSSTfind("A$");
  EXPECT_LE(uSSTclen(a), uSSTmlen(a));
  EXPECT_EQ(var_get(uVAR[uNSTfind("X")]), 0);
}

TEST_F(TypedProgram, ProgramEnteredNearlyToThePoolSizeLoadsAtTheSameSize) {
  uWkSpcDestroy();
  uQRBSetTotMem(kMinPool);
  ASSERT_EQ(uTabSetEmpty(), 0);
  uNEWdo();
  // Lines until one no longer fits: the program holds all before it.
  int number = 10;
  char line[128];
  for (;; number += 10) {
    std::snprintf(line, sizeof line, "%d PRINT \"%070d\";X%d", number, number, number);
    if (type_at_prompt(line) != kLineEnded) break;
    ASSERT_LT(number, 100000);
  }
  ASSERT_GT(number, 100);
  expect_loads_back("full");
}

}  // namespace
}  // namespace progfile_test
