// OPEN, CLOSE, DELETE, RENAME, DIR and $FLUSHPRT as the translator reads
// and compiles them: the operands into the argument registers in the order
// the verbs take them, the status variable stored last.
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

// Numeric variables are numbered by first use from 0, string variables
// likewise; each case compiles in a fresh job.
class FileStatementCode : public Translate, public ::testing::WithParamInterface<Case> {};

TEST_P(FileStatementCode, CompilesItsOperandsInTheVerbsOrder) {
  EXPECT_EQ(body(GetParam().text), GetParam().code) << GetParam().text;
}

const Case kCode[] = {
    {"OpenWithAMode", "OPEN FILE(1,0),\"CUST\"",
     code_of({{op::L0, kNarg3, op::L0 + 1, op::NARG2}, slit("CUST"), esc(op::OPEN)})},
    // A mode left out is 0.
    {"OpenWithoutAMode", "OPEN FILE(1),\"X\"",
     code_of({{op::L0, kNarg3, op::L0 + 1, op::NARG2}, slit("X"), esc(op::OPEN)})},
    {"OpenOfVariables", "OPEN FILE(C,M),F$",
     code_of({{op::LD0 + 1, kNarg3, op::LD0, op::NARG2, op::SIN0, 0}, esc(op::OPEN)})},
    // The status form marks its "?" for the lister.
    {"OpenWithStatus", "OPEN S,FILE(1,3),\"CUST\"",
     code_of({esc(op::SRC), {2, op::L0 + 3, kNarg3, op::L0 + 1, op::NARG2}, slit("CUST"), esc(op::OPENE),
              {op::STORE, 0}})},
    // The commas may be left out.
    {"OpenWithoutCommas", "OPEN S FILE(1 3) \"CUST\"",
     code_of({esc(op::SRC), {2, op::L0 + 3, kNarg3, op::L0 + 1, op::NARG2}, slit("CUST"), esc(op::OPENE),
              {op::STORE, 0}})},
    {"OpenIntoAnElement", "OPEN S(2),FILE(1),\"X\"",
     code_of({esc(op::SRC), {2, op::L0, kNarg3, op::L0 + 1, op::NARG2}, slit("X"), esc(op::OPENE),
              {op::ASAVE, op::L0 + 2, op::A1B, 0}})},
    {"CloseAll", "CLOSE", esc(op::CLOSE)},
    {"CloseOne", "CLOSE FILE(3),", code_of({{op::L0 + 3}, esc(op::CLOSE1)})},
    {"CloseOfAnExpression", "CLOSE FILE(C+1)", code_of({{op::LD0, op::ADDI, 1}, esc(op::CLOSE1)})},
    {"Delete", "DELETE \"CUST\"", code_of({slit("CUST"), esc(op::DELETE)})},
    {"DeleteWithStatus", "DELETE S,F$", code_of({{op::SIN0, 0}, esc(op::DELETE1), {op::STORE, 0}})},
    {"Rename", "RENAME \"A:B:OLD\",\"NEW\"",
     code_of({slit("NEW"), {op::SARG2}, slit("A:B:OLD"), esc(op::RENAME)})},
    {"RenameWithStatus", "RENAME S \"OLD\" N$",
     code_of({{op::SIN0, 0, op::SARG2}, slit("OLD"), esc(op::RENAME1), {op::STORE, 0}})},
    {"Dir", "DIR", esc(op::DIR)},
    {"DirOfAName", "DIR \"nodir\"", code_of({slit("nodir"), esc(op::DIR1)})},
    // The name is handed over as a receiving operand.
    {"DirOfAVariable", "DIR D$", code_of({{op::SOUT0, 0}, esc(op::DIR1)})},
};

INSTANTIATE_TEST_SUITE_P(Forms, FileStatementCode, ::testing::ValuesIn(kCode),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Translate, StatusFormsCheckTheirVariableFirstWhenVariablesAreChecked) {
  uINIT = 1;
  EXPECT_EQ(body("DELETE S,\"X\""), code_of({esc(op::CHECK), {0}, slit("X"), esc(op::DELETE1), {op::STORE, 0}}));
  EXPECT_EQ(body("OPEN S,FILE(1),\"X\""),
            code_of({esc(op::CHECK), {0}, esc(op::SRC), {2, op::L0, kNarg3, op::L0 + 1, op::NARG2}, slit("X"),
                     esc(op::OPENE), {op::STORE, 0}}));
}

TEST_F(Translate, FlushPrinterKeepsItsTextAndStoresTheStatus) {
  const Bytes code = body("$FLUSHPRT S,5");
  const Bytes tail = code_of({{op::L0 + 5}, esc(op::FLUSH), {op::STORE, 0}});
  ASSERT_GT(code.size(), tail.size() + 4);
  EXPECT_EQ(Bytes(code.begin(), code.begin() + 3), code_of({esc(op::SRC), {6}}));
  const std::string kept(code.begin() + 4, code.begin() + 4 + code[3]);
  EXPECT_EQ(kept, "$FLUSHPRT S,5");
  EXPECT_EQ(Bytes(code.begin() + 4 + code[3], code.end()), tail);
}

TEST_F(Translate, FileStatementsRefuseTheirMissingParts) {
  const struct {
    const char* text;
    int error;
  } cases[] = {
      {"OPEN 1,\"X\"", kErrSyntax},  // no FILE
      {"OPEN FILE 1,\"X\"", kErrUnexpectedText},  // no parenthesis
      {"OPEN FILE(1,2,\"X\"", kErrUnexpectedText},
      {"OPEN FILE(1,2)", kErrSyntax},  // no name
      {"CLOSE FILE 3", kErrUnexpectedText},
      {"DELETE", kErrSyntax},
      {"DELETE S", kErrSyntax},
      {"RENAME \"A\"", kErrSyntax},
      {"$FLUSHPRT 5", kErrSyntax},
      {"$FLUSHPRT S", kErrBadExpression},  // no channel
  };
  for (const auto& c : cases) EXPECT_EQ(compile_error(c.text), c.error) << c.text;
}

}  // namespace
