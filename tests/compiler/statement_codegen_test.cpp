/*
 * Compiles single BASIC lines and compares the generated code byte for byte with the expected
 * instructions. compile() returns the whole line including LBEG and LEND, body() only what stands
 * between them, and compile_error() just the error number. esc() builds the two-byte form of
 * opcodes from 256 up: the byte 255, then the opcode less 256. Variables are numbered from 0 in
 * order of first use, strings apart from numbers. Tests that name a line number compile first and
 * look up its node afterwards, because compiling the reference is what creates a missing node.
 */
#include "support/translator_level.h"

#include <algorithm>
#include <string>

using gen_test::Bytes;
using gen_test::code_of;
using gen_test::esc;
using gen_test::Translate;

namespace {

TEST_F(Translate, CheckedAssignmentInitialisesItsTargetFirst) {
  // With uINIT set, the target gets an INIT and the X that is read gets a CHECK, both ahead of the
  // arithmetic and both naming variable 0.
  uINIT = 1;
  EXPECT_EQ(compile("LET X = X + 1"),
            code_of({{op::LBEG}, esc(op::INIT), {0}, esc(op::CHECK), {0},
                     {op::LD0, op::ADDI, 1, op::STORE, 0, op::LEND}}));
}

TEST_F(Translate, MultipleAssignmentSavesAndRestoresTheValue) {
  // The constant is loaded again for the second target; MSAVE goes with the first store and
  // MRESTORE with the last.
  EXPECT_EQ(body("A, B = 3"), code_of({{op::L0 + 3, op::MSAVE, op::STORE, 0}, esc(op::SRC), {1},
                                       {op::L0 + 3, op::MRESTORE, op::STORE, 1}}));
}

TEST_F(Translate, StringAssignmentAppendsEachPart) {
  // A$ B$ C$ = 0 1 2
  EXPECT_EQ(body("A$ = B$, \"X\", C$(2, 3)"),
            (Bytes{op::SLET0, 0, op::CAT0, 1, op::CATLIT, 1, 'X', op::L0 + 3, op::ATOB, op::L0 + 2,
                   op::CAT2, 2, op::SFIX}));
}

TEST_F(Translate, ArrayElementTargetsStoreThroughB) {
  // X = 0, I = 1
  EXPECT_EQ(body("X(I) = 7"), (Bytes{op::L0 + 7, op::ASAVE, op::LD0 + 1, op::A1B, 0}));
  // The value is computed and put away by ASAVE before the subscripts, which then run from last to
  // first: 2, ATOB, 1.
  EXPECT_EQ(body("X(1, 2) = 7"),
            (Bytes{op::L0 + 7, op::ASAVE, op::L0 + 2, op::ATOB, op::L0 + 1, op::A2B, 0}));
}

TEST_F(Translate, OneLineIfJumpsJustBehindItsElse) {
  Bytes code = body("IF X THEN STOP ELSE END");
  // LD0, IF d, STOP, ELSE, END
  Bytes expected = code_of({{op::LD0, op::IF, 0}, esc(op::STOP), {op::ELSE}, esc(op::END)});
  ASSERT_EQ(code.size(), expected.size());
  int jump = 2;  // the distance byte
  // The distance counts the bytes skipped behind the distance byte. STOP takes two and ELSE one,
  // so d is 3: index 2 + 3 is the ELSE itself, and the jump goes on at index 6, the END. Without
  // ELSE only the two bytes of STOP are skipped, hence the 2 below.
  int d = code[static_cast<size_t>(jump)];
  EXPECT_EQ(code[static_cast<size_t>(jump + d)], op::ELSE);
  // The distance was checked above, so it is zeroed to match the placeholder in the expected
  // bytes.
  code[static_cast<size_t>(jump)] = 0;
  EXPECT_EQ(code, expected);
  // Without ELSE the jump lands at the end of the line.
  code = body("IF X THEN STOP");
  EXPECT_EQ(code, code_of({{op::LD0, op::IF, 2}, esc(op::STOP)}));
}

TEST_F(Translate, TenNestedIfsAreTheLimit) {
  std::string line;
  for (int i = 0; i < 10; ++i) line += "IF X THEN ";
  EXPECT_EQ(compile_error(line + "STOP"), 0);
  // The eleventh IF is refused in the middle of the line, with ten still open. The repeat below
  // would fail if their count were carried over.
  EXPECT_EQ(compile_error("IF X THEN " + line + "STOP"), 2);
  // An abandoned line leaves no open IF behind.
  EXPECT_EQ(compile_error(line + "STOP"), 0);
}

TEST_F(Translate, LoopsAndJumps) {
  // The step is evaluated first, then the limit, and the start value last, directly before FOR.
  // The leading 1 is the default step; STEP 2 below changes only that load.
  EXPECT_EQ(body("FOR I = 1 TO 10"),
            (Bytes{op::L0 + 1, op::NARG2 + 1, op::L0 + 10, op::NARG2, op::L0 + 1, op::FOR, 0}));
  EXPECT_EQ(body("FOR I = 1 TO 10 STEP 2"),
            (Bytes{op::L0 + 2, op::NARG2 + 1, op::L0 + 10, op::NARG2, op::L0 + 1, op::FOR, 0}));
  EXPECT_EQ(body("NEXT I"), (Bytes{op::NEXT, 0}));
  EXPECT_EQ(body("RETURN"), (Bytes{op::RETURN}));
}

TEST_F(Translate, JumpToAMissingLineCreatesItsNode) {
  Bytes code = body("GOTO 500");
  int node = uLTfind_any_lineno(500, nullptr);
  ASSERT_GT(node, 0);
  // A negative code position marks a line that is known by number but has no code yet.
  EXPECT_LT(uLTgetcode(node), 0);
  EXPECT_TRUE(line_is_referenced(node));
  // The node is stored in two bytes, the high one first: node 300 would be 1, 44.
  EXPECT_EQ(code, code_of({esc(op::GOTOQRT2), {node >> 8, node & 0xFF}}));
}

TEST_F(Translate, OnGotoNamesItsTargetsByNode) {
  Bytes code = body("ON X GOTO 100, 200");
  int n100 = uLTfind_any_lineno(100, nullptr), n200 = uLTfind_any_lineno(200, nullptr);
  ASSERT_GT(n100, 0);
  ASSERT_GT(n200, 0);
  // A count byte of 2 comes first, then each target as a four-byte node; the upper two bytes are 0
  // for node numbers this small.
  EXPECT_EQ(code, code_of({{op::LD0}, esc(op::ONGOTOQRT), {2, 0, 0, n100 >> 8, n100 & 0xFF},
                           {0, 0, n200 >> 8, n200 & 0xFF}}));
}

TEST_F(Translate, DataItemsStandOneAfterTheOther) {
  // Zero has no significant bytes, so its count is 0 and nothing follows. A negative number stores
  // its magnitude under DATAM instead of DATA, so -5 becomes 1, 5.
  EXPECT_EQ(body("DATA 0, -5, \"AB\""),
            code_of({esc(op::DATA), {0}, esc(op::DATAM), {1, 5}, esc(op::DATAS), {2, 'A', 'B'}}));
  // 300 is 1 * 256 + 44, so two bytes follow the count.
  EXPECT_EQ(body("DATA 300"), code_of({esc(op::DATA), {2, 1, 44}}));
}

// A DATA number stores the count of its magnitude's significant bytes and
// those bytes, the highest first.
TEST_F(Translate, DataMagnitudesCountTheirSignificantBytes) {
  // The rows sit on the borders where the count changes: 255 is the largest one-byte value, 256
  // the smallest with two, 2^56 the smallest with eight, and 2^64 - 1 the largest that eight bytes
  // hold.
  struct Case {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"DATA 1", {1, 1}},
      {"DATA 255", {1, 255}},
      {"DATA 256", {2, 1, 0}},
      {"DATA 16777215", {3, 255, 255, 255}},
      {"DATA 72057594037927936", {8, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"DATA 18446744073709551615", {8, 255, 255, 255, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.text), code_of({esc(op::DATA), c.bytes})) << c.text;
}

// A literal's count is one byte: 255 bytes are stored whole, one more is
// refused (never stored with a wrapped count).
TEST_F(Translate, LiteralsOfMoreThan255BytesAreRefused) {
  struct Case {
    const char* before;
    const char* after;
    int op;
  } cases[] = {{"PRINT \"", "\"", op::SLIT}, {"A$ = \"", "\"", op::CATLIT}, {"DATA \"", "\"", op::DATAS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    const std::string fits = c.before + std::string(255, 'x') + c.after;
    const Bytes code = body(fits);
    // The expected run is the opcode, escaped when it is 256 or more, then the count byte 255 and
    // the 255 characters.
    const Bytes literal = code_of({{c.op < 256 ? c.op : 255}, c.op < 256 ? Bytes{} : Bytes{c.op - 256}, {255},
                                   Bytes(255, 'x')});
    // The literal is searched for rather than compared, since PRINT and the assignment put
    // instructions of their own around it.
    EXPECT_NE(std::search(code.begin(), code.end(), literal.begin(), literal.end()), code.end());
    EXPECT_EQ(compile_error(c.before + std::string(256, 'x') + c.after), 2);
    // The bytes count, not the text: 100 escapes of three characters fit.
    std::string escaped;
    for (int i = 0; i < 100; ++i) escaped += "<7>";
    EXPECT_EQ(compile_error(c.before + escaped + c.after), 0);
  }
}

TEST_F(Translate, ReadAndRestore) {
  // X = 0, A$ = 0
  EXPECT_EQ(body("READ X, A$"),
            code_of({esc(op::READ), {op::STORE, 0}, {op::SOUT0, 0}, esc(op::READS)}));
  EXPECT_EQ(body("RESTORE"), esc(op::RESTORE));
  Bytes code = body("RESTORE 100");
  int node = uLTfind_any_lineno(100, nullptr);
  ASSERT_GT(node, 0);
  EXPECT_EQ(code, code_of({esc(op::RESTORE1), {0, 0, node >> 8, node & 0xFF}}));
}

TEST_F(Translate, PrintItems) {
  // The second coordinate is computed first and passed through NARG2, the first one stays loaded
  // for PAT2.
  EXPECT_EQ(body("PRINT @(3, 5)"),
            (Bytes{op::OUTTTY, op::L0 + 5, op::NARG2, op::L0 + 3, op::PAT2, op::PEND}));
  // PEXP prints a number and PSTR a string; each separator has an instruction of its own, and PEND
  // closes the statement even after a trailing comma.
  EXPECT_EQ(body("PRINT X; \"A\","), (Bytes{op::OUTTTY, op::LD0, op::PEXP, op::PSEMICO, op::SLIT, 1,
                                            'A', op::PSTR, op::PCOMMA, op::PEND}));
}

TEST_F(Translate, WriteWithoutAChannelGoesToTheTerminal) {
  // X% is 2 bytes wide, Y| 8, an expression 4 at precision 8.
  EXPECT_EQ(body("WRITE X%, Y|, X%+1"),
            code_of({{op::LNI, 16}, esc(op::WFILE), {op::LD0}, esc(285), {op::LD0 + 1}, esc(392),
                     {op::LD0, op::ADDI, 1}, esc(284)}));
  // The precision is picked up at each compile: the same expression is written with 391 at 6 and
  // with 284 at 4, the opcode it also gets while the variable is unset.
  setenv("BBPRECISION", "6", 1);
  EXPECT_EQ(body("WRITE X%+1"), code_of({{op::LNI, 16}, esc(op::WFILE), {op::LD0, op::ADDI, 1}, esc(391)}));
  setenv("BBPRECISION", "4", 1);
  EXPECT_EQ(body("WRITE X%+1"), code_of({{op::LNI, 16}, esc(op::WFILE), {op::LD0, op::ADDI, 1}, esc(284)}));
  unsetenv("BBPRECISION");
}

TEST_F(Translate, TextStatementsKeepTheirSource) {
  // The rest of the line as typed: a "<n>" escape is not decoded.
  Bytes code = body("REM hello <65>");
  // The checks below index the first four bytes: the two of the escaped SRC, the 99 and the length
  // of the text.
  ASSERT_GE(code.size(), 4u);
  EXPECT_EQ(Bytes(code.begin(), code.begin() + 3), code_of({esc(op::SRC), {99}}));
  std::string text(code.begin() + 4, code.end());
  EXPECT_EQ(code[3], static_cast<int>(text.size()));
  // The typed text is ten characters long and must end the stored source.
  EXPECT_EQ(text.find("hello <65>"), text.size() - 10) << text;
  EXPECT_EQ(uNSTnum(), 0);
}

TEST_F(Translate, ProgramCommands) {
  // A program name is loaded as a literal ahead of its command. RUN, SAVE and SAVEV use a
  // different opcode when a name is given.
  struct Case {
    const char* text;
    Bytes code;
  } cases[] = {
      {"RUN", esc(op::RUN)},
      {"NEW", esc(411)},
      {"CON", esc(412)},
      {"STOP", esc(op::STOP)},
      {"END", esc(op::END)},
      {"BYE", esc(op::BYE)},
      {"SAVE", esc(462)},
      {"SAVEV", esc(463)},
      {"SAVE \"P\"", code_of({{op::SLIT, 1, 'P'}, esc(421)})},
      {"SAVEV \"P\"", code_of({{op::SLIT, 1, 'P'}, esc(427)})},
      {"LOAD \"P\"", code_of({{op::SLIT, 1, 'P'}, esc(415)})},
      {"ENTER \"P\"", code_of({{op::SLIT, 1, 'P'}, esc(409)})},
      {"RUN \"P\"", code_of({{op::SLIT, 1, 'P'}, esc(420)})},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.text), c.code) << c.text;
  Bytes code = body("RUN 100");
  int node = uLTfind_any_lineno(100, nullptr);
  ASSERT_GT(node, 0);
  EXPECT_EQ(code, code_of({esc(op::RUNL), {0, 0, node >> 8, node & 0xFF}}));
  // Both bounds of ERASE are stored as nodes of four bytes each, with no count in front.
  code = body("ERASE 10, 20");
  int n10 = uLTfind_any_lineno(10, nullptr), n20 = uLTfind_any_lineno(20, nullptr);
  EXPECT_EQ(code, code_of({esc(op::ERASEQRT), {0, 0, n10 >> 8, n10 & 0xFF, 0, 0, n20 >> 8, n20 & 0xFF}}));
}

TEST_F(Translate, ChainAndSwapForms) {
  const Bytes name = code_of({{op::SLIT, 2, 'P', '2'}});
  struct Case {
    const char* text;
    Bytes code;
  } cases[] = {
      {"CHAIN \"P2\"", code_of({name, esc(op::CHAIN)})},
      {"SWAP \"P2\"", code_of({name, esc(op::SWAP)})},
      {"CHAIN \"P2\" THEN CON", code_of({name, esc(op::CHAIN2)})},
      {"SWAP \"P2\" THEN CON", code_of({name, esc(op::SWAP2)})},
      // A line that begins with a string literal is a SWAP to it.
      {"\"P2\"", code_of({name, esc(op::SWAP)})},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.text), c.code) << c.text;
  // THEN GOTO: the line's node in 4 bytes, for CHAIN and SWAP alike.
  for (const auto& [text, opcode] : {std::pair{"CHAIN \"P2\" THEN GOTO 100", int{op::CHAIN1}},
                                     std::pair{"SWAP \"P2\" THEN GOTO 100", int{op::SWAP1}}}) {
    const Bytes code = body(text);
    const int node = uLTfind_any_lineno(100, nullptr);
    ASSERT_GT(node, 0);
    EXPECT_EQ(code, code_of({name, esc(opcode), {0, 0, node >> 8, node & 0xFF}})) << text;
  }
  // After THEN only CON or GOTO and a line.
  for (const char* bad : {"CHAIN \"P2\" THEN RUN", "SWAP \"P2\" THEN GOTO", "SWAP \"P2\" THEN GOTO X"})
    EXPECT_EQ(compile_error(bad), 2) << bad;
}

TEST_F(Translate, StatementsWithoutAGeneratorAreRefused) {
  // A GOTO without a line gives 13, not the 2 of a malformed THEN part.
  EXPECT_EQ(compile_error("GOTO"), 13);
}

}  // namespace
