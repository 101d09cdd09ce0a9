// The statement groups and the string tools as the translator reads and
// compiles them: the nodes each form builds, the syntax errors of selectors
// and operands, and the code of rows whose bytes the verbs depend on.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "compiler/reserved_words.h"
#include "compiler/syntax_tree.h"
#include "compiler/translator_state.h"
#include "support/translator_level.h"

using gen_test::Bytes;
using gen_test::code_of;
using gen_test::esc;
using gen_test::slit;
using gen_test::Translate;

namespace {

constexpr int kNarg3 = op::NARG2 + 1;
constexpr int kNarg4 = op::NARG2 + 2;
constexpr int kSarg3 = op::SARG2 + 1;
constexpr int kSarg4 = op::SARG2 + 2;

using Case = gen_test::CodeCase;

// The escape of a group with its selector byte.
Bytes group(int opcode, int selector) { return code_of({esc(opcode), {selector}}); }

// Numeric and string variables are numbered by first use from 0.
class GroupCode : public Translate, public ::testing::WithParamInterface<Case> {};

TEST_P(GroupCode, PutsTheOperandsWhereTheVerbReadsThem) {
  EXPECT_EQ(body(GetParam().text), GetParam().code) << GetParam().text;
}

const Case kCode[] = {
    // The value to set goes into argument 2, the selector's number into A.
    {"StmaSet", "STMA 4,10,-40",
     code_of({{op::LNI, 40, op::NEG, op::NARG2, op::L0 + 10}, group(op::STMA, 4)})},
    {"StmaRead", "STMA 3,10,X", code_of({{op::L0 + 10}, group(op::STMA, 3), {op::STORE, 0}})},
    // Three results: result 1 to the first variable, then NRES2 and NRES3.
    {"StmaDate", "STMA 11,D,M,DY,Y",
     code_of({{op::LD0}, group(op::STMA, 11), {op::STORE, 1}, esc(op::NRES2), {op::STORE, 2}, esc(op::NRES3),
              {op::STORE, 3}})},
    {"StmaDayNumber", "STMA 12,D,1,2,3",
     code_of({{op::L0 + 2, op::NARG2, op::L0 + 3, kNarg3, op::L0 + 1}, group(op::STMA, 12), {op::STORE, 0}})},
    {"StmaTranslate", "STMA 13,A$,\"ABC\"",
     code_of({slit("ABC"), {op::SARG2, op::SOUT0, 0}, group(op::STMA, 13)})},
    {"StmaConvertCase", "STMA 14,A$,1", code_of({{op::SOUT0, 0, op::SARG2, op::L0 + 1}, group(op::STMA, 14)})},
    {"StmaMatch", "STMA 15,\"A*C\",B$,M",
     code_of({{op::SIN0, 0, op::SARG2}, slit("A*C"), group(op::STMA, 15), {op::STORE, 0}})},
    {"StmaTerminalDefinition", "STMA 10,99,\"vt\"",
     code_of({slit("vt"), {op::SARG2, op::LNI, 99}, group(op::STMA, 10)})},
    {"StmaUserName", "STMA 9,0,U$", code_of({{op::SOUT0, 0, op::SARG2, op::L0}, group(op::STMA, 9)})},
    {"StmbMessage", "STMB 13,J,S,2,\"HI\"",
     code_of({slit("HI"), {op::L0 + 2, op::NARG2, op::LD0}, group(op::STMB, 13), {op::STORE, 1}})},
    {"StmbBye", "STMB 20", group(op::STMB, 20)},
    // STMC: the result variable is stored last.
    {"StmcCreate", "STMC 0,S,\"F\",3",
     code_of({slit("F"), {op::SARG2, op::L0 + 3}, group(op::STMC, 0), {op::STORE, 0}})},
    {"StmcMkdir", "STMC 1,S,\"D\"", code_of({slit("D"), group(op::STMC, 1), {op::STORE, 0}})},
    // Pattern forms: strings from argument 2 on, numbers from argument 2 on.
    {"StmcChannelStatus", "STMC 4,S,B$,1",
     code_of({{op::SOUT0, 0, op::SARG2, op::L0 + 1, op::NARG2}, group(op::STMC, 4), {op::STORE, 0}})},
    {"StmcDirectory", "STMC 17,S,D$", code_of({{op::SIN0, 0, op::SARG2}, group(op::STMC, 17), {op::STORE, 0}})},
    {"StmcCreateSized", "STMC 52,S,\"F\",2",
     code_of({slit("F"), {op::SARG2, op::L0 + 2, op::NARG2}, group(op::STMC, 52), {op::STORE, 0}})},
    {"StmcOpen", "STMC 39,S,\"F\",1,2",
     code_of({slit("F"), {op::SARG2, op::L0 + 1, kNarg4, op::L0 + 2, op::NARG2}, group(op::STMC, 39),
              {op::STORE, 0}})},
    {"StmcFileStatus", "STMC 33,S,\"F\",B$",
     code_of({slit("F"), {op::SARG2, op::SOUT0, 0, kSarg3}, group(op::STMC, 33), {op::STORE, 0}})},
    // STME 24: three results.
    {"StmeThreeResults", "STME 24,S,1,B,C",
     code_of({{op::L0 + 1}, group(op::STME, 24), {op::STORE, 0}, esc(op::NRES2), {op::STORE, 1}, esc(op::NRES3),
              {op::STORE, 2}})},
    // PACK: the format into string argument 2, the record receiving.
    {"PackItems", "PACK F$,A$,X,B$,X+1",
     code_of({{op::SIN0, 0, op::SARG2, op::SOUT0, 1}, esc(op::PACK), esc(op::PKVAR), {0}, {op::SIN0, 2},
              esc(op::PKSTR), {op::LD0, op::ADDI, 1}, esc(op::PKEXP)})},
    // One subscript: L0S1, then the subscript into A over B = 0 (a constant
    // leaves B alone: no push).
    {"PackElement", "PACK F$,A$,Y(2)",
     code_of({{op::SIN0, 0, op::SARG2, op::SOUT0, 1}, esc(op::PACK), esc(op::L0S1), {op::ATOB, op::L0 + 2},
              esc(op::PKAR), {0}})},
    {"UnpackItems", "UNPACK F$,A$,X,B$",
     code_of({{op::SIN0, 0, op::SARG2, op::SIN0, 1}, esc(op::UNPACK), esc(op::UNPKVAR), {0}, {op::SOUT0, 2},
              esc(op::UNPKSTR)})},
    {"Extract", "EXTRACT A$,B$,\",\",P",
     code_of({{op::SOUT0, 0, op::SARG2, op::SIN0, 1, kSarg3}, slit(","), {kSarg4, op::LD0}, esc(op::EXTRACT),
              {op::STORE, 0}})},
    {"Qload", "QLOAD Q$,7", code_of({{op::SOUT0, 0, op::SARG2, op::L0 + 7}, esc(op::QLOAD)})},
    // Without a status variable QDIV1 raises the failure.
    {"QdivWithoutStatus", "QDIV Q,A$,2,R",
     code_of({{op::SIN0, 0, op::SARG2, op::L0 + 2}, esc(op::QDIV1), {op::STORE, 0}, esc(op::NRES2), {op::STORE, 1}})},
    {"QdivWithStatus", "QDIV Q,A$,2,R,S",
     code_of({{op::SIN0, 0, op::SARG2, op::L0 + 2}, esc(op::QDIV), {op::STORE, 0}, esc(op::NRES2), {op::STORE, 1},
              esc(op::NRES3), {op::STORE, 2}})},
    {"ScanWithoutStart", "SCANUNTIL P,A$,\"B\"",
     code_of({{op::SIN0, 0, op::SARG2}, slit("B"), {kSarg3, op::L0 + 1}, esc(op::SCANU), {op::STORE, 0}})},
    // STRPOS without its last two operands: L1 into argument 2 and into A.
    {"StrposDefaults", "STRPOS P,A$,\"X\"",
     code_of({{op::SIN0, 0, op::SARG2}, slit("X"), {kSarg3, op::L0 + 1, op::NARG2, op::L0 + 1}, esc(op::STRPOS),
              {op::STORE, 0}})},
    {"ValueResults", "VALUE V,A$,P,D",
     code_of({{op::SIN0, 0}, esc(op::VALUE), {op::STORE, 0}, esc(op::NRES2), {op::STORE, 1}, esc(op::NRES3),
              {op::STORE, 2}})},
    {"Rform", "RFORM I2 A5", code_of({esc(op::RFORM), {5, 'I', '2', ' ', 'A', '5'}})},
};

INSTANTIATE_TEST_SUITE_P(Forms, GroupCode, ::testing::ValuesIn(kCode),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Translate, GroupSelectorsAndOperandsRefuseWhatIsNotThere) {
  const struct {
    const char* text;
    int error;
  } cases[] = {
      {"STMA 18,1", kErrNotAvailable},  {"STMC 5,S,\"F\"", kErrNotAvailable},
      {"STMB 22", kErrNotAvailable},    {"STMB 1,X", kErrNotAvailable},
      {"STMA 22,1", kErrSyntax},        {"STMC 60,S", kErrSyntax},
      {"STME 30,S", kErrSyntax},        {"STMC 10,S,\"F\"", kErrNotAvailable},
      {"STME 13,S,\"F\"", kErrNotAvailable}, {"STMA", kErrBadExpression},
      {"STMA X,1", kErrBadExpression},  {"STMC S,1", kErrBadExpression},
      {"STMA 3,10", kErrSyntax},        {"STMA 3,10,1", kErrSyntax},
      {"PACK F$,A$", kErrSyntax},       {"PACK F$", kErrSyntax},
      {"EXTRACT A$,B$,C$,\"X\"", kErrSyntax}, {"EXTRACT A$,B$,C$,1", kErrSyntax},
      {"QDIV Q,A$", kErrBadExpression},        {"VALUE V", kErrSyntax},
  };
  for (const auto& c : cases) EXPECT_EQ(compile_error(c.text), c.error) << c.text;
}

std::vector<int> statement_kinds() {
  std::vector<int> out;
  for (int n = 0; n < uSYNnstmt(); ++n) out.push_back(uSTMTget(n, 0));
  return out;
}

TEST_F(Translate, PackAndUnpackBuildAHeaderAndOneNodePerItem) {
  // The format from the RFORM line 1000: a line leaf, then a number and a string item.
  const Bytes code = body("PACK 1000,A$,X,B$");
  EXPECT_EQ(statement_kinds(), (std::vector<int>{70, 567, 566}));
  ASSERT_GE(code.size(), 2u);
  EXPECT_EQ(Bytes(code.begin(), code.begin() + 2), esc(op::RFSLITQRT));
  // UNPACK takes no items.
  body("UNPACK F$,A$");
  EXPECT_EQ(statement_kinds(), (std::vector<int>{83}));
  body("STRPOS P,A$,\"X\"");
  ASSERT_EQ(statement_kinds(), (std::vector<int>{81}));
  EXPECT_EQ(uSTMTget(0, 4), kNone);
  EXPECT_EQ(uSTMTget(0, 5), kNone);
}

TEST_F(Translate, Stma21KeepsItsTextAndBuildsTwoNodes) {
  const Bytes code = body("STMA 21,T$,5,R,P");
  EXPECT_EQ(statement_kinds(), (std::vector<int>{592, 79, 586}));
  // Results 1 and 2 stored behind the verb.
  const Bytes tail = code_of({group(op::STMA, 21), {op::STORE, 0}, esc(op::NRES2), {op::STORE, 1}});
  ASSERT_GE(code.size(), tail.size());
  EXPECT_EQ(Bytes(code.end() - static_cast<long>(tail.size()), code.end()), tail);
}

}  // namespace

namespace {

// In the Calbrix dialect STMA 9 may take a fourth operand: the statement
// keeps its text and becomes a call of the built-in routine STMA9.
class CalbrixGroups : public Translate {
 protected:
  void SetUp() override {
    Translate::SetUp();
    is_CLBX = 1;
    read_translator_settings();
    uRSVsort();
  }
  void TearDown() override {
    is_CLBX = 0;
    read_translator_settings();
    uRSVsort();
    Translate::TearDown();
  }
};

TEST_F(CalbrixGroups, Stma9WithAFourthOperandCallsTheBuiltInRoutine) {
  const Bytes code = body("STMA 9,0,U$,3");
  EXPECT_EQ(statement_kinds(), (std::vector<int>{592, 79}));
  const Bytes tail = code_of({esc(op::BUILTIN), {28}});
  ASSERT_GE(code.size(), tail.size());
  EXPECT_EQ(Bytes(code.end() - 3, code.end()), tail);
  // No STMA escape in it.
  const Bytes stma = esc(op::STMA);
  EXPECT_EQ(std::search(code.begin(), code.end(), stma.begin(), stma.end()), code.end());
  // Without it, the kept text is followed by the STMA verb.
  const Bytes plain = body("STMA 9,0,U$");
  const Bytes verb = code_of({{op::SOUT0, 0, op::SARG2, op::L0}, group(op::STMA, 9)});
  ASSERT_GE(plain.size(), verb.size());
  EXPECT_EQ(Bytes(plain.end() - static_cast<long>(verb.size()), plain.end()), verb);
}

}  // namespace
