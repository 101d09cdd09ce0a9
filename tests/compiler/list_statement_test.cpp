// The line references of LIST: "n.k" names the k-th statement behind line
// n, however many digits either part has; a reference no line answers is
// syntax error 5.
#include "support/translator_level.h"

#include "base/error_numbers.h"
#include "support/prompt_driver.h"

#include <string>

using gen_test::Bytes;
using gen_test::code_of;
using gen_test::esc;

namespace {

class ListStatement : public gen_test::PromptLines {
 protected:
  void SetUp() override {
    PromptLines::SetUp();
    // GOSUB stands in a piece of its own: line 1 is stored as three nodes.
    ASSERT_EQ(qrt_test::type_at_prompt("1 X=1 \\ GOSUB 9 \\ Z=3"), qrt_test::kLineEnded);
    ASSERT_GT(uLTfind_decimal(1, 2), 0);
  }
  // The code of LIST with the node of line 1's statement k as both ends.
  Bytes listing(int k) {
    const int node = uLTfind_decimal(1, k);
    EXPECT_GT(node, 0) << k;
    const Bytes n{node >> 24 & 0xFF, node >> 16 & 0xFF, node >> 8 & 0xFF, node & 0xFF};
    return code_of({esc(op::LIST), {0}, n, n});
  }
};

TEST_F(ListStatement, DecimalReferencesNameStatementsOfALine) {
  EXPECT_EQ(body("LIST 1.1"), listing(1));
  EXPECT_EQ(body("LIST 1.2"), listing(2));
  // Leading zeros of the statement number count for nothing.
  EXPECT_EQ(body("LIST 1.00000000001"), listing(1));
  EXPECT_EQ(body("LIST 1.0000000000000002"), listing(2));
}

TEST_F(ListStatement, ReferencesNoLineAnswersAreRefused) {
  for (const char* text : {"LIST 1.3", "LIST 1.99999999999", "LIST 99999999999.1", "LIST 0.0000000000000000000001",
                           "LIST 4294967297.1", "LIST 1.4294967297"})
    EXPECT_EQ(compile_error(text), kErrLineRange) << text;
}

}  // namespace
