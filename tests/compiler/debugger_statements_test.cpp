// The debugger's commands as the translator compiles them: their source text, then
// the DEBUG escape with the sub-operation and its operands.
#include "support/translator_level.h"

using gen_test::Bytes;
using gen_test::code_of;
using gen_test::esc;
using gen_test::Translate;

namespace {

class DebuggerStatements : public Translate {
 protected:
  // The code behind the kept source text.
  Bytes after_kept(const std::string& text) {
    const Bytes b = body(text);
    if (b.size() < 4 || b[1] != op::esc(op::SRC) || b[2] != subop::SRC_DOLLAR) return b;
    return Bytes(b.begin() + 4 + b[3], b.end());
  }
};

TEST_F(DebuggerStatements, CompileToTheDebugEscape) {
  EXPECT_EQ(after_kept("$BREAK 0"), code_of({esc(op::DEBUG), {subop::DBG_BREAK, 0, 0, 0, 0}}));
  EXPECT_EQ(after_kept("$N"), code_of({esc(op::DEBUG), {subop::DBG_STEP, 1}}));
  EXPECT_EQ(after_kept("$N 3"), code_of({esc(op::DEBUG), {subop::DBG_STEP, 3}}));
  EXPECT_EQ(after_kept("$B 0"), code_of({esc(op::DEBUG), {subop::DBG_BREAK, 0, 0, 0, 0}}));
  EXPECT_EQ(after_kept("$W"), code_of({esc(op::DEBUG), {subop::DBG_WHERE}}));
  EXPECT_EQ(after_kept("$I"), code_of({esc(op::DEBUG), {subop::DBG_IKEY}}));
  EXPECT_EQ(after_kept("$E"), code_of({esc(op::DEBUG), {subop::DBG_ERR}}));
  EXPECT_EQ(after_kept("$L"), code_of({esc(op::DEBUG), {subop::DBG_NEWLIST}}));
}

TEST_F(DebuggerStatements, BreakWantsALineReference) {
  EXPECT_EQ(compile_error("$BREAK X"), 13);
  EXPECT_EQ(compile_error("$BREAK"), 13);
}

}  // namespace
