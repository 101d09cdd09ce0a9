/*
 * Checks the code dump on hand-written instruction bytes: the name and length of single
 * instructions through uUcode, whole records through dump_line, and the variable an instruction
 * refers to through variable_operand. The walk depends on exact lengths, because an operand byte
 * may have the same value as LEND and only stepping instruction by instruction tells them apart.
 * record_of puts a line into stored form and dump runs the walk over it, handing back the steps
 * and the position of the LEND.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/code_dump.h"
#include "store/opcodes.h"

namespace {
using Bytes = std::vector<unsigned char>;

// The prefix byte of the two-byte opcodes.
constexpr unsigned char E = 255;
// Gives the byte that follows the prefix for opcodes from 256 up, for example 377 - 256 = 121.
constexpr unsigned char esc(int opcode) { return static_cast<unsigned char>(opcode - 256); }

// A stored record: the length byte (0 for the long form) and the code.
Bytes record_of(const Bytes& line) {
  // One length byte and room for 513 bytes of code; a longer line would be copied past the end.
  // The unused tail stays zero.
  Bytes r(514, 0);
  // 254 is the last length kept in the byte; from 255 on it is 0, and the walk has to find the end
  // from the code.
  r[0] = static_cast<unsigned char>(line.size() < 255 ? line.size() : 0);
  std::copy(line.begin(), line.end(), r.begin() + 1);
  return r;
}

struct Step { std::string mnemonic; int length; };

// The limit given to dump_line is the whole padded record, not the length of the line, so the walk
// must stop at the LEND by itself. lend receives its index, or -1 when there is none.
std::vector<Step> dump(const Bytes& line, int* lend) {
  const Bytes r = record_of(line);
  std::vector<DumpItem> items;
  *lend = dump_line(r.data(), static_cast<int>(r.size()), &items);
  std::vector<Step> steps;
  for (const auto& i : items) steps.push_back({i.mnemonic, i.length});
  return steps;
}

TEST(CodeDump, StepsThroughEveryOperandLayoutToTheLend) {
  // Lengths include the prefix, the opcode and any sub-opcode. LIST is 2 + 1 option byte + two
  // 4-byte operands = 11; ONGOTOQRT is 2 + 1 count byte + 2 * 4 = 11, while ONGOTO has no prefix
  // and 2-byte targets: 1 + 1 + 2 * 2 = 6.
  const std::vector<std::pair<Step, Bytes>> parts = {
      {{"LBEG", 1}, {op::LBEG}},
      {{"STORE", 2}, {op::STORE, 215}},  // an operand byte equal to LEND
      {{"FORX", 3}, {op::FORX, 1, 44}},
      {{"BREADA", 3}, {E, esc(op::BREADA), 7}},
      {{"BWRITEAXF", 4}, {E, esc(op::BWRITEAXF), 1, 2}},
      {{"LIST", 11}, {E, esc(op::LIST), 0, 0, 0, 0, 5, 0xFF, 0xFF, 0, 1}},
      {{"DBG_BREAK", 7}, {E, esc(op::DEBUG), 6, 0, 0, 0, 9}},
      {{"DBG_UNI", 11}, {E, esc(op::DEBUG), 3, 0, 0, 0, 1, 0, 0, 0, 2}},
      {{"DBG_TRACE", 4}, {E, esc(op::DEBUG), 5, 1}},
      {{"C_NV", 5}, {E, esc(op::CALL), 2, 0, 215}},
      {{"C_DO", 3}, {E, esc(op::CALL), 8}},
      {{"M47_GETVAL", 4}, {E, esc(op::M47), 16, 3}},
      {{"M47_WHILE", 3}, {E, esc(op::M47), 12}},
      {{"SRC_LITERAL", 7}, {E, esc(op::SRC), 5, 3, 'a', 215, 'c'}},
      {{"REAL", 8}, {E, esc(op::FLTPNT), 21, 2, 3, 1, 2, 3}},
      {{"FDEC", 6}, {E, esc(op::FLTPNT), 28, 1, 2, 3}},
      {{"FADDV", 4}, {E, esc(op::FLTPNT), 29, 5}},
      {{"FADDV", 5}, {E, esc(op::FLTPNT), 30, 1, 5}},
      {{"ONGOTOQRT", 11}, {E, esc(op::ONGOTOQRT), 2, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xF6}},
      {{"ERASEQRT", 10}, {E, esc(op::ERASEQRT), 0, 0, 0, 1, 0, 0, 0, 2}},
      {{"DATA", 5}, {E, esc(op::DATA), 2, '1', '2'}},
      {{"ASUB", 5}, {E, esc(op::ASUB), 1, 0, 9}},
      {{"DEF", 5}, {E, esc(op::DEF), 3, 0, 7}},
      {{"GOTOQRT2", 4}, {E, esc(op::GOTOQRT2), 0, 215}},
      {{"CATLIT", 4}, {op::CATLIT, 2, 'h', 'i'}},
      {{"LNIV", 6}, {op::LNIV, 4, 1, 0, 0, 0}},
      {{"LNI3", 4}, {op::LNI3, 1, 0, 0}},
      {{"IF", 2}, {op::IF, 3}},
      {{"ONGOTO", 6}, {op::ONGOTO, 2, 0, 10, 0, 20}},
      {{"ERASE", 6}, {E, esc(op::ERASE), 0, 10, 0, 20}},
      {{"LD7", 1}, {7}},
      {{"L3", 1}, {103}},
      {{"LEND", 1}, {op::LEND}},
  };
  // All parts are joined into one line, so a wrong length in one of them shifts every step after
  // it.
  Bytes line;
  std::vector<int> offsets;
  for (const auto& [step, bytes] : parts) {
    offsets.push_back(static_cast<int>(line.size()) + 1);
    line.insert(line.end(), bytes.begin(), bytes.end());
  }
  int lend = 0;
  const auto steps = dump(line, &lend);
  ASSERT_EQ(steps.size(), parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(steps[i].mnemonic, parts[i].first.mnemonic) << "step " << i;
    EXPECT_EQ(steps[i].length, parts[i].first.length) << "step " << i;
  }
  // Code starts at index 1 of the record, so the last byte of the line has the index line.size().
  EXPECT_EQ(lend, static_cast<int>(line.size()));
}

TEST(CodeDump, NamesAndFallbackNames) {
  // Bytes 0 to 99 are named LD and their number; from 100 the name is L and the number minus 100,
  // so 110 is L10. An unknown escaped opcode still counts as 2 bytes and an unknown sub-opcode as
  // 3, which lets a walk go on behind it.
  struct Case { Bytes ins; const char* mnemonic; int length; } cases[] = {
      {{0}, "LD0", 1}, {{99}, "LD99", 1}, {{100}, "L0", 1}, {{110}, "L10", 1},
      {{op::LOAD, 5}, "LOAD", 2}, {{224}, "()", 1}, {{E, 0}, "NOP", 2},
      {{E, esc(op::TILDE)}, "~", 2}, {{E, esc(377)}, "RUBBISH", 2}, {{E, 218}, "RUBBISH", 2},
      {{E, esc(op::DEBUG), 99}, "DBG_RUBBISH", 3}, {{E, esc(op::DATAMAN), 1}, "DM_SORT", 3},
      {{E, esc(op::DATAMAN), 2}, "DATAMAN_RUBBISH", 3}, {{E, esc(op::SRC), 7}, "SRC_RUBBISH", 3},
      {{E, esc(op::SRC), 0}, "SRC_FLAG_RESET", 3}, {{E, esc(op::M47), 6}, "M47_RUBBISH", 3},
      {{E, esc(op::CLBX), 80}, "CLBX_IASC", 3}, {{E, esc(op::CLBXQRT), 1}, "CLBX_RUBBISH", 3},
      {{E, esc(op::PSFN), 3}, "P_CHR", 3}, {{E, esc(op::SFN), 16}, "P_DATE", 3},
      {{E, esc(op::SFN), 17}, "PSFN_RUBBISH", 3},
      {{E, esc(op::FLTPNT), 18}, "F&&", 3}, {{E, esc(op::FLTPNT), 99}, "FP_RUBBISH", 3},
      {{E, esc(op::CALL), 50}, "CALL_RUBBISH", 3}, {{E, esc(op::BUILTIN), 5}, "BUILTIN", 3},
      {{E, esc(op::BUILTIN), 52}, "BUILTIN_RUBBISH", 3},
  };
  for (const auto& c : cases) {
    Bytes padded = c.ins;
    // The zeros give uUcode defined bytes to read where an instruction is listed without its
    // operands.
    padded.resize(16, 0);
    int len = 0;
    EXPECT_STREQ(uUcode(padded.data(), &len), c.mnemonic);
    EXPECT_EQ(len, c.length) << c.mnemonic;
  }
}

TEST(CodeDump, LineOperandWidthIsReadFromTheCode) {
  // A line number takes 2 bytes and a node index 4, so with prefix and opcode the same instruction
  // is 4 or 6 bytes long.
  struct Case { const char* what; Bytes line; int at; int length; } cases[] = {
      // RESTORE1: a zero first pair of bytes is a node index.
      {"restore node", {op::LBEG, E, esc(op::RESTORE1), 0, 0, 0, 4, op::LEND}, 1, 6},
      {"restore line", {op::LBEG, E, esc(op::RESTORE1), 0, 10, op::LEND}, 1, 4},
      // CHAIN1, RUNL: the bytes left to the LEND decide.
      {"chain line", {op::LBEG, E, esc(op::CHAIN1), 0, 10, op::LEND}, 1, 4},
      {"chain node", {op::LBEG, E, esc(op::CHAIN1), 0, 0, 0, 10, op::LEND}, 1, 6},
      {"run line then more",
       {op::LBEG, E, esc(op::RUNL), 0, 10, op::ELSE, op::PRINT, op::PRINT, op::LEND}, 1, 4},
      {"run node then more",
       {op::LBEG, E, esc(op::RUNL), 0, 0, 0, 10, op::PRINT, op::LEND}, 1, 6},
      {"chain line then source marker",
       {op::LBEG, E, esc(op::CHAIN1), 0, 10, E, esc(op::SRC), 1, op::LEND}, 1, 4},
      // LIST: option byte and two operands.
      {"list old", {op::LBEG, E, esc(op::LIST), 0, 0, 10, 0, 20, op::LEND}, 1, 7},
      {"list new", {op::LBEG, E, esc(op::LIST), 0, 0, 0, 0, 1, 0, 0, 0, 2, op::LEND}, 1, 11},
  };
  for (const auto& c : cases) {
    const Bytes r = record_of(c.line);
    int len = 0;
    // The field at counts from the LBEG, and the 1 skips the length byte. The record start is
    // passed as well because the width can depend on what follows up to the LEND.
    uUcode(r.data() + 1 + c.at, &len, r.data());
    EXPECT_EQ(len, c.length) << c.what;
  }
}

TEST(CodeDump, LongFormRecordWalksToItsLend) {
  Bytes line{op::LBEG};
  // The operands have the value of LEND, so a search for that byte would stop in the first
  // instruction. The line is 1 + 100 * 3 + 1 = 302 bytes and 102 instructions.
  for (int i = 0; i < 100; ++i) line.insert(line.end(), {op::LNI2, 215, 215});
  line.push_back(op::LEND);
  ASSERT_EQ(line.size(), 302u);
  int lend = 0;
  const auto steps = dump(line, &lend);
  EXPECT_EQ(lend, 302);
  EXPECT_EQ(steps.size(), 102u);
}

TEST(CodeDump, ALineWithoutLendIsReportedNotOverrun) {
  Bytes line{op::LBEG};
  line.resize(512, op::ADD);
  // This byte lands at record index 512, which puts its count at index 513, the last zero byte
  // record_of supplies.
  line[511] = op::CATLIT;  // count byte beyond the line
  int lend = 0;
  dump(line, &lend);
  EXPECT_EQ(lend, -1);
}

TEST(CodeDump, VariableOperands) {
  // The one-byte operand of LOAD continues after the LD opcodes: 100 + 255 = 355. LOADX holds the
  // number itself, high byte first: 1 * 256 + 100 = 356. The string operand of CAT0 has no such
  // offset, so 9 stays 9.
  struct Case { Bytes ins; VarOperand::Kind kind; int number; } cases[] = {
      {{42}, VarOperand::Numeric, 42},
      {{op::LOAD, 255}, VarOperand::Numeric, 355},
      {{op::LOADX, 1, 100}, VarOperand::Numeric, 356},
      {{op::SLET1X, 2, 0}, VarOperand::String, 512},
      {{op::CAT0, 9}, VarOperand::String, 9},
      {{E, esc(op::FLTPNT), 3, 7}, VarOperand::Numeric, 7},
      {{E, esc(op::FLTPNT), 40, 1, 1}, VarOperand::Numeric, 257},
      {{E, esc(op::CALL), 10, 0, 3}, VarOperand::String, 3},
      {{E, esc(op::CHECKX), 1, 0}, VarOperand::Numeric, 256},
      {{op::PRINT}, VarOperand::None, 0},
      {{E, esc(op::FLTPNT), 5}, VarOperand::None, 0},
  };
  for (const auto& c : cases) {
    Bytes padded = c.ins;
    padded.resize(8, 0);
    const VarOperand v = variable_operand(padded.data());
    EXPECT_EQ(v.kind, c.kind);
    if (c.kind != VarOperand::None) {
      EXPECT_EQ(v.number, c.number);
    }
  }
}

}  // namespace
