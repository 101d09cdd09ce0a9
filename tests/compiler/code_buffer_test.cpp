/*
 * Checks the bytes the emitters lay down in the code buffer, the patch point they move and the
 * errors at the buffer's end. The tests empty the buffer with uGENinit, emit, then look at code[1]
 * to code[codep]: code[0] is not counted, so codep is both the byte count and the index of the
 * last byte. Refusals arrive as error numbers through syntax_error_of, 1547 for a full buffer and
 * 1548 for a poke outside it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "store/opcodes.h"
#include "support/raised_error.h"

namespace {
using Bytes = std::vector<unsigned char>;

Bytes emitted() { return Bytes(code + 1, code + 1 + codep); }

template <typename F>
Bytes emit(F&& f) {
  uGENinit();
  f();
  return emitted();
}

using qrt_test::syntax_error_of;

// Variables 100 to 355 are stored less 100, so 355 becomes 255; from 356 the full number follows
// in two bytes, 356 = 1 * 256 + 100.
TEST(Encoding, NumericVariableLoads) {
  struct Case { int var; Bytes bytes; } cases[] = {
      {0, {0}}, {99, {99}}, {100, {op::LOAD, 0}}, {355, {op::LOAD, 255}},
      {356, {op::LOADX, 1, 100}}, {65535, {op::LOADX, 255, 255}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(emit([&] { emit_load_var(c.var); }), c.bytes) << "variable " << c.var;
  }
}

TEST(Encoding, IntegerConstants) {
  struct Case { unsigned long long value; Bytes bytes; } cases[] = {
      {0, {100}}, {10, {110}}, {11, {op::LNI, 11}}, {255, {op::LNI, 255}},
      {256, {op::LNI2, 1, 0}}, {65535, {op::LNI2, 255, 255}}, {65536, {op::LNI3, 1, 0, 0}},
      {16777216, {op::LNIV, 4, 1, 0, 0, 0}},
      {0x0102030405060708ull, {op::LNIV, 8, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(emit([&] { emit_load_const(c.value); }), c.bytes) << "value " << c.value;
  }
}

TEST(Encoding, VariableOperandChoosesTheXFormFrom256) {
  EXPECT_EQ(emit([] { emit_var_op(op::STORE, op::STOREX, 255); }), (Bytes{op::STORE, 255}));
  EXPECT_EQ(emit([] { emit_var_op(op::STORE, op::STOREX, 256); }), (Bytes{op::STOREX, 1, 0}));
  EXPECT_EQ(emit([] { emit_var_op(op::FOR, op::FORX, 255); }), (Bytes{op::FOR, 255}));
  EXPECT_EQ(emit([] { emit_var_op(op::INIT, op::INITX, 300); }),
            (Bytes{255, op::INITX - 256, 1, 44}));
}

TEST(Emitters, EscapeOpcodesAndTwoByteValues) {
  EXPECT_EQ(emit([] { uGop(op::END); }), (Bytes{255, op::END - 256}));
  EXPECT_EQ(emit([] { uGop(op::NOP); }), (Bytes{255, 0}));
  EXPECT_EQ(emit([] { uGEN(0x1234); }), (Bytes{0x12, 0x34}));
  EXPECT_EQ(emit([] { uGEN(7); }), (Bytes{7}));
}

TEST(Emitters, PatchPointFollowsTheOpcodesThatMoveIt) {
  struct Case { int op; int extra; int expected; } cases[] = {
      {op::LBEG, 0, 1}, {op::ELSE, 0, 1}, {op::BISTART, 0, 1}, {op::ERR, 0, 2},
      {op::IKEY, 0, 2}, {op::IF, 1, 2}, {op::DEF, 3, 5}, {op::PRINT, 0, 0}, {op::END, 0, 0},
  };
  for (const auto& c : cases) {
    uGENinit();
    uGop(c.op);
    EXPECT_EQ(uPATCHpoint, c.expected) << "opcode " << c.op;
  }
}

// The point after LBEG is offset 1, so the three INIT bytes go in there and the code behind moves
// up: 4 + 3 = 7 bytes. uSetPatchPoint(0) then puts the point at that end.
TEST(Emitters, PatchInInsertsAtThePatchPoint) {
  uGENinit();
  uGop(op::LBEG);
  uGop(op::L0 + 1);
  uGop(op::STORE);
  uGEN(3);
  const unsigned char init[] = {255, op::INIT - 256, 3};
  uPATCHin(init, 3);
  EXPECT_EQ(emitted(), (Bytes{op::LBEG, 255, op::INIT - 256, 3, 101, op::STORE, 3}));
  uSetPatchPoint(0);
  EXPECT_EQ(uPATCHpoint, 7);
}

TEST(Emitters, AFullLineOf512BytesIsAcceptedAndOneMoreIsRefused) {
  uGENinit();
  uGinc(511);
  uGEN(op::LEND);
  EXPECT_EQ(codep, 512);
  EXPECT_EQ(syntax_error_of([] { uGEN(1); }), 1547);
  EXPECT_EQ(syntax_error_of([] { uGinc(1); }), 1547);
  EXPECT_EQ(syntax_error_of([] { uGop(op::END); }), 1547);
}

// Room is checked byte by byte: 3 still fits as byte 512 and stays there, 5 is refused.
TEST(Emitters, TwoByteValueAt511WritesTheHighByteThenFails) {
  uGENinit();
  uGinc(511);
  EXPECT_EQ(syntax_error_of([] { uGEN(0x0305); }), 1547);
  EXPECT_EQ(codep, 512);
  EXPECT_EQ(code[512], 3);
}

// 500 + 13 would be 513. The refused reservation leaves codep at 500, as the next 12 reach 512
// exactly. Offsets for uGpoke count from 0, so 511 is code[512].
TEST(Emitters, ReservationAndPatchLimits) {
  uGENinit();
  uGinc(500);
  EXPECT_EQ(syntax_error_of([] { uGinc(13); }), 1547);
  EXPECT_EQ(syntax_error_of([] { uPATCHin(code, 13); }), 1547);
  uGinc(12);  // exactly to 512
  EXPECT_EQ(codep, 512);
  uGpoke(0, 9);
  uGpoke(511, 8);
  EXPECT_EQ(code[1], 9);
  EXPECT_EQ(code[512], 8);
  EXPECT_EQ(syntax_error_of([] { uGpoke(512, 1); }), 1548);
  EXPECT_EQ(syntax_error_of([] { uGpoke(-1, 1); }), 1548);
}

TEST(Emitters, CopyAndPutBackRestoreTheWholeBuffer) {
  uGENinit();
  uGop(op::LBEG);
  uGop(op::END);
  uGcopy();
  // 513 bytes take in code[0] and the 512 of a full line.
  const Bytes saved(code, code + 513);
  uGENinit();
  uGop(op::LBEG);
  uGop(op::PRINT);
  uGop(op::PRINT);
  uGputback();
  EXPECT_EQ(Bytes(code, code + 513), saved);
  EXPECT_EQ(codep, 3);
}

}  // namespace
