// Programs typed at the prompt, saved and loaded back: the loader's checks
// accept everything the translator stores.
#include "compiler/line_translator.h"
#include "compiler/statement_codegen.h"
#include "support/program_files_level.h"
#include "support/prompt_driver.h"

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
  const Picture before = picture();
  uDOsaveit(0, "!" + path("typed"));
  clear_to_empty_level();
  ASSERT_EQ(error_of([&] { load_program("!" + path("typed")); }), 0);
  EXPECT_TRUE(picture() == before);
  EXPECT_STREQ(uUprognam(), "typed");
}

}  // namespace
}  // namespace progfile_test
