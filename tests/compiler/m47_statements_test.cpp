// The M47 statements and the structured loops as the translator reads and
// compiles them: the code each form ends in (the M47 escape and its
// sub-operation), the syntax errors of the option words, and the texts the
// loops and the program-file forms list as.
#include <cstdlib>
#include <string>

#include "base/base_state.h"
#include "compiler/lister_core.h"
#include "compiler/reserved_words.h"
#include "compiler/translator_state.h"
#include "support/translator_level.h"

using gen_test::Bytes;
using gen_test::code_of;
using gen_test::esc;
using gen_test::slit;
using gen_test::Translate;

namespace {

constexpr int kNarg3 = op::NARG2 + 1, kNarg4 = op::NARG2 + 2, kNarg5 = op::NARG2 + 3;
constexpr int kSarg3 = op::SARG2 + 1, kSarg4 = op::SARG2 + 2;

Bytes m47(int sub) { return code_of({esc(op::M47), {sub}}); }

class M47 : public Translate {
 protected:
  void SetUp() override {
    Translate::SetUp();
    is_M47 = 1;
    uSMstart();
  }
  void TearDown() override {
    is_M47 = 0;
    if (dialect_loop_words) {
      unsetenv("BBEXTENSION");
      read_translator_settings();
      uRSVsort();
    }
    Translate::TearDown();
  }
  // The code behind the kept source text of a statement; the text is
  // checked to be the statement's own, upper-cased.
  Bytes after_kept(const std::string& text) {
    Bytes b = body(text);
    if (b.size() < 4 || b[0] != op::ESCAPE || b[1] != op::esc(op::SRC) || b[2] != subop::SRC_DOLLAR) {
      ADD_FAILURE() << text << " keeps no source text";
      return b;
    }
    const size_t n = static_cast<size_t>(b[3]);
    EXPECT_EQ(n, text.size()) << text;
    return Bytes(b.begin() + 4 + static_cast<long>(n), b.end());
  }
  std::string list(const std::string& text) {
    const Bytes c = compile(text);
    uSMstart();
    std::vector<unsigned char> bytes(c.begin(), c.end());
    std::string out;
    uSMmake(bytes.data(), out, static_cast<int>(bytes.size()));
    return out;
  }
};

// Each row in a fresh level: variables are numbered by first use from 0.
class KeptCode : public M47, public ::testing::WithParamInterface<gen_test::CodeCase> {};

TEST_P(KeptCode, PutsTheOperandsWhereTheModuleReadsThem) {
  EXPECT_EQ(after_kept(GetParam().text), GetParam().code) << GetParam().text;
}

const gen_test::CodeCase kKept[] = {
    // The option word's number follows the sub-operation.
    // The word is a name to the tokeniser: the variable is the second name.
    {"GetValueCaseBlind", "$GET_VALUE(date_in, D)", code_of({m47(16), {3, op::STORE, 1}})},
    {"GetValueLineLen", "$GET_VALUE(LINE_LEN,X)", code_of({m47(16), {10, op::STORE, 1}})},
    {"SetValueNumber", "$SET_VALUE(NL1, 5)", code_of({{op::L0 + 5}, m47(29), {1}})},
    {"SetValueSetTableWord", "$SET_VALUE(U_SCD, 5)", code_of({{op::L0 + 5}, m47(29), {7}})},
    {"SetValueAccountString", "$SET_VALUE(ACCOUNT, A$)", code_of({{op::SIN0, 0}, m47(29), {6}})},
    {"TurnOn", "$TURN_ON(SEQUENCE)", code_of({m47(35), {19}})},
    {"TurnOffTrailingComma", "$TURN_OFF(DOUBLE,)", code_of({m47(36), {2}})},
    // The three numbers of $CREATE are read and not compiled.
    {"Create", "$CREATE S, \"F\", 1, 2, 3", code_of({slit("F"), m47(7), {op::STORE, 0}})},
    {"Parse", "$PARSE S, A$", code_of({{op::SIN0, 0}, m47(23), {op::STORE, 0}})},
    {"Enqueue", "$ENQUEUE S, 3, R$", code_of({{op::SIN0, 0, op::L0 + 3}, m47(14), {op::STORE, 0}})},
    {"Dequeue", "$DEQUEUE S, 3, R$", code_of({{op::SOUT0, 0, op::L0 + 3}, m47(9), {op::STORE, 0}})},
    {"ScreenInit", "$SCREEN_INIT S,1,2,3,4,5",
     code_of({{op::L0 + 5, kNarg5, op::L0 + 4, kNarg4, op::L0 + 3, kNarg3, op::L0 + 2, op::NARG2, op::L0 + 1},
              m47(25), {op::STORE, 0}})},
    {"ScreenPaintWithoutCommas", "$SCREEN_PAINT S 1 2 3 4 5",
     code_of({{op::L0 + 5, kNarg5, op::L0 + 4, kNarg4, op::L0 + 3, kNarg3, op::L0 + 2, op::NARG2, op::L0 + 1},
              m47(27), {op::STORE, 0}})},
    {"ScreenLoad", "$SCREEN_LOAD S, A$", code_of({{op::SIN0, 0}, m47(26), {op::STORE, 0}})},
    {"ScreenStore", "$SCREEN_STORE S, A$", code_of({{op::SOUT0, 0}, m47(28), {op::STORE, 0}})},
    // Missing numbers of $VDATE are -1.
    {"VdateBothMissing", "$VDATE D1, D2, F$",
     code_of({{op::SIN0, 0, op::SARG2, op::L0 + 1, op::NEG, op::NARG2, op::L0 + 1, op::NEG, kNarg3}, m47(38),
              {op::STORE, 0}, esc(op::NRES2), {op::STORE, 1}})},
    {"VdateOneMissing", "$VDATE D1, D2, F$, 4",
     code_of({{op::SIN0, 0, op::SARG2, op::L0 + 4, op::NARG2, op::L0 + 1, op::NEG, kNarg3}, m47(38),
              {op::STORE, 0}, esc(op::NRES2), {op::STORE, 1}})},
    // The M47 form of $SORT: control, records and the index written.
    {"SortM47Form", "$SORT S, N, C$, R$, I$",
     code_of({{op::SIN0, 0, op::SARG2, op::SIN0, 1, kSarg4, op::SOUT0, 2, kSarg3, op::LD0 + 1}, m47(31),
              {op::STORE, 0}})},
};
INSTANTIATE_TEST_SUITE_P(Statements, KeptCode, ::testing::ValuesIn(kKept),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(M47, LoopsAndProgramFilesCompileWithoutKeptText) {
  const gen_test::CodeCase cases[] = {
      {"DoWhile", "$DO_WHILE X", code_of({m47(11), {op::LD0}, m47(12)})},
      {"DoUntil", "$DO_UNTIL X", code_of({m47(47), {op::LD0}, m47(48)})},
      {"EndDo", "$END_DO", m47(13)},
      {"IreplaceAlone", "$IREPLACE", m47(17)},
      {"IreplaceNamed", "$IREPLACE \"P\"", code_of({slit("P"), m47(45)})},
      {"IsaveAlone", "$ISAVE", m47(46)},
      {"IsaveNamed", "$ISAVE \"P\"", code_of({slit("P"), m47(18)})},
  };
  for (const auto& c : cases) EXPECT_EQ(body(c.text), c.code) << c.text;
}

TEST_F(M47, FormatStartsUsingAndCopiesIntoItsTarget) {
  const Bytes b = body("$FORMAT A$ USING \"##\", X");
  const Bytes head = code_of({slit("##"), m47(15)});
  const Bytes tail = code_of({{op::SOUT0, 0}, m47(44)});
  ASSERT_GT(b.size(), head.size() + tail.size());
  EXPECT_EQ(Bytes(b.begin(), b.begin() + static_cast<long>(head.size())), head);
  EXPECT_EQ(Bytes(b.end() - static_cast<long>(tail.size()), b.end()), tail);
}

TEST_F(M47, OptionWordsAndOperandsRaiseTheirSyntaxErrors) {
  const struct {
    const char* text;
    int error;
  } cases[] = {
      {"$SET_VALUE(ACCOUNT, 5)", 2},   // ACCOUNT takes a string
      {"$GET_VALUE(ACCOUNT, X)", 2},   // a set-table word only
      {"$GET_VALUE(NOSUCH, X)", 2},
      {"$GET_VALUE(\"NL1\", X)", 2},   // the word is a name
      {"$TURN_ON(NL1)", 2},
      {"$GET_VALUE(NL1, X", 11},
      {"$GET_VALUE NL1, X", 11},
      {"$CREATE S, \"F\", 1, 2", 2},
      {"$PARSE S", 2},
      {"$DO_WHILE", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(compile_error(c.text), c.error) << c.text;
  // Outside the dialect the M47 $SORT is no statement.
  is_M47 = 0;
  EXPECT_EQ(compile_error("$SORT S, N, C$, R$, I$"), 2);
}

TEST_F(M47, LoopsListInTheWordsOfTheDialect) {
  EXPECT_EQ(list("$DO_WHILE X<5"), "$DO_WHILE X<5");
  EXPECT_EQ(list("$DO_UNTIL X"), "$DO_UNTIL X");
  EXPECT_EQ(list("$END_DO"), "$END_DO");
  // The loop words of the extension.
  setenv("BBEXTENSION", "QRB", 1);
  read_translator_settings();
  uRSVsort();
  EXPECT_EQ(body("END DO"), m47(13));
  EXPECT_EQ(list("DO WHILE X<5"), "DO WHILE X<5");
  EXPECT_EQ(list("DO UNTIL X"), "DO UNTIL X");
  EXPECT_EQ(list("LOOP"), "END LOOP");
  EXPECT_EQ(list("END DO"), "END LOOP");
}

TEST_F(M47, ProgramFilesAndFormatListBack) {
  EXPECT_EQ(list("$IREPLACE"), "$IREPLACE");
  EXPECT_EQ(list("$ISAVE \"P\""), "$ISAVE \"P\"");
  EXPECT_EQ(list("$FORMAT A$ USING \"##\", X"), "$FORMAT A$ USING \"##\",X");
}

}  // namespace
