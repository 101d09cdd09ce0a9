// The keyed-file and logical-record statements as the translator reads and
// compiles them: the operands into the argument registers in the order the
// verbs take them, the record number variable stored last.
#include <ostream>
#include <string>

#include "support/translator_level.h"

using gen_test::Bytes;
using gen_test::code_of;
using gen_test::esc;
using gen_test::slit;
using gen_test::Translate;

namespace {

constexpr int kNarg3 = op::NARG2 + 1;

using Case = gen_test::CodeCase;

// Numeric and string variables are numbered by first use from 0; each case
// compiles in a fresh job.
class KeyedStatementCode : public Translate, public ::testing::WithParamInterface<Case> {};

TEST_P(KeyedStatementCode, CompilesItsOperandsInTheVerbsOrder) {
  EXPECT_EQ(body(GetParam().text), GetParam().code) << GetParam().text;
}

const Case kCode[] = {
    // Descriptor, receiving position block, key, then the record number.
    {"FindOnADescriptor", "KFIND K$,P$,A$,R",
     code_of({{op::SIN0, 0, op::SARG3, op::SOUT0, 1, op::SARG2, op::SIN0, 2, op::LD0}, esc(op::KFIND),
              {op::STORE, 0}})},
    {"AddWithoutCommas", "KADD K$ P$ A$ R",
     code_of({{op::SIN0, 0, op::SARG3, op::SOUT0, 1, op::SARG2, op::SIN0, 2, op::LD0}, esc(op::KADD),
              {op::STORE, 0}})},
    // A first operand that is no string variable names a logical file.
    {"PreviousOnALogicalFile", "KPREV 2,P$,A$,R",
     code_of({{op::L0 + 2, op::NARG2, op::SOUT0, 0, op::SARG2, op::SIN0, 1, op::LD0}, esc(op::KPREVL),
              {op::STORE, 0}})},
    {"Getrec", "GETREC 1,R", code_of({{op::L0 + 1}, esc(op::GETREC), {op::STORE, 0}})},
    {"Delrec", "DELREC C,R", code_of({{op::LD0 + 1, op::NARG2, op::LD0}, esc(op::DELREC)})},
    {"Lread", "LREAD FILE(1,R),A$", code_of({{op::SOUT0, 0, op::SARG2, op::LD0, op::NARG2, op::L0 + 1}, esc(op::LREAD)})},
    {"Lwrite", "LWRITE FILE(1 R) A$",
     code_of({{op::SIN0, 0, op::SARG2, op::LD0, op::NARG2, op::L0 + 1}, esc(op::LWRITE)})},
    // The mode string is handed over receiving; a left-out number is 0.
    {"LopenStringMode", "LOPEN FILE(1,M$),\"VOL\"",
     code_of({{op::SOUT0, 0, op::SARG2, op::L0, kNarg3, op::L0 + 1, op::NARG2}, slit("VOL"), esc(op::LOPEN)})},
    {"LopenWithStatus", "LOPEN S,FILE(1,M$,5),\"VOL\"",
     code_of({{op::SOUT0, 0, op::SARG2, op::L0 + 5, kNarg3, op::L0 + 1, op::NARG2}, slit("VOL"), esc(op::LOPE),
              {op::STORE, 0}})},
    // The trailing operands go first, for the open that follows.
    {"LopenNumericMode", "LOPEN FILE(1,2),\"DB\",\"D\",20",
     code_of({{op::L0, kNarg3, op::L0, op::NARG2, op::LNI, 20}, slit("D"), {op::SARG2}, esc(op::LOPRE), slit("DB"),
              {op::SARG2, op::L0, kNarg3, op::L0 + 2, op::NARG2, op::L0 + 1}, esc(op::LOPEN1)})},
};

INSTANTIATE_TEST_SUITE_P(Forms, KeyedStatementCode, ::testing::ValuesIn(kCode),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Translate, KeyedStatementsRefuseTheirMissingParts) {
  const struct {
    const char* text;
    int error;
  } cases[] = {
      {"KFIND K$,P$,A$", kErrSyntax},   // no record number variable
      {"KFIND K$,P$,\"A\",R", kErrSyntax},  // the key is a variable
      {"KADD K$,P$,A$,3", kErrSyntax},
      {"LREAD 1,R,A$", kErrSyntax},      // no FILE
      {"LREAD FILE 1,R,A$", kErrUnexpectedText},
      {"LWRITE FILE(1,R),\"X\"", kErrSyntax},
      {"LOPEN FILE(1,M$)", kErrSyntax},  // no name
      {"GETREC 1,2", kErrSyntax},
      {"DELREC 1", kErrBadExpression},
  };
  for (const auto& c : cases) EXPECT_EQ(compile_error(c.text), c.error) << c.text;
}

}  // namespace
