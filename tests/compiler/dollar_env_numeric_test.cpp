// $GETENV, $PUTENV and $NUMERIC typed at the prompt.
#include "interp/rtl_escapes.h"
#include "support/prompt_driver.h"
#include "support/translator_level.h"

namespace {

using gen_test::PromptLines;
using qrt_test::kLineEnded;
using qrt_test::type_at_prompt;

TEST_F(PromptLines, PutenvStatusVariableHasAValueWhenChecked) {
  rtl_escapes_install();
  uINIT = 1;
  // With checking on, reading the unassigned NEVER fails, which proves the check is active;
  // X=STATUS can then succeed below just because $PUTENV has given STATUS a value.
  EXPECT_EQ(type_at_prompt("X=NEVER"), kErrNotInitialised);
  EXPECT_EQ(type_at_prompt("$PUTENV \"QRTDOLLARTEST\",\"1\",STATUS"), kLineEnded);
  EXPECT_EQ(type_at_prompt("X=STATUS"), kLineEnded);
  unsetenv("QRTDOLLARTEST");
}

}  // namespace
