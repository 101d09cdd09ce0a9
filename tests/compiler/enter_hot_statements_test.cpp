// $ENTER and $HOT as the translator compiles them: the source text kept in
// a marker, then the operands in the order the verbs take them.
#include <string>

#include "support/translator_level.h"

using gen_test::Bytes;
using gen_test::code_of;
using gen_test::esc;
using gen_test::slit;
using gen_test::Translate;

namespace {

using Case = gen_test::CodeCase;

// The marker that keeps a statement's source text for the lister.
Bytes kept_text(const std::string& text) {
  Bytes b = code_of({esc(op::SRC), {6, static_cast<int>(text.size())}});
  for (char c : text) b.push_back(static_cast<unsigned char>(c));
  return b;
}

class EnterHotCode : public Translate, public ::testing::WithParamInterface<Case> {};

TEST_P(EnterHotCode, CompilesItsOperandsInTheVerbsOrder) {
  EXPECT_EQ(body(GetParam().text), GetParam().code) << GetParam().text;
}

const Case kCode[] = {
    // The text as string argument 1, the syntax error number stored.
    {"Enter", "$ENTER \"10 A=1\",S",
     code_of({kept_text("$ENTER \"10 A=1\",S"), slit("10 A=1"), esc(op::DENTER), {op::STORE, 0}})},
    // The text as string argument 2, then the key number into A.
    {"Hot", "$HOT 3,\"ls\"", code_of({kept_text("$HOT 3,\"ls\""), slit("ls"), {op::SARG2, op::L0 + 3}, esc(op::HOT)})},
};

INSTANTIATE_TEST_SUITE_P(Statements, EnterHotCode, ::testing::ValuesIn(kCode),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Translate, EnterAndHotNeedTheirOperands) {
  for (const char* text : {"$ENTER \"10 A=1\"", "$ENTER S", "$HOT 3", "$HOT \"ls\""})
    EXPECT_NE(compile_error(text), 0) << text;
}

}  // namespace
