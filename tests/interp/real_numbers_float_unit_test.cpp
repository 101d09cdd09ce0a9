/*
 * Feeds byte sequences to the float unit through fltpnt_at and checks the values, variables and
 * errors they leave. Each sub-operation byte is followed by its own operands, and results arrive
 * in register A, in numeric variables or through the hooks of float_registers(). A cell holds
 * either an integer or a double, so the code that ran last decides whether a test reads it with
 * var_get or with real_of.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/arith64.h"
#include "base/run_mode.h"
#include "interp/real_numbers.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/workspace.h"
#include "support/raised_error.h"

namespace {

using qrt_test::error_of;

// The hooks set in SetUp capture nothing, so the B register, its stack and the printed values live
// at file scope and are emptied before each test.
VAR g_b{0, 0};
std::vector<VAR> g_stack;
std::vector<std::pair<double, int>> g_printed;

// A fresh level with numeric variables, and the float unit's B register.
class FloatUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"BBVERIFY", "BBREDIM", "BBINIT", "BBTMP", "BBNVAR"}) unsetenv(name);
    uQRBSetTotMem(kDefaultPool);
    ASSERT_EQ(uTabSetEmpty(), 0);
    uni_mode = 1;
    read_init_setting();
    uNSTinit();
    uVinit();
    g_b = VAR{0, 0};
    g_stack.clear();
    g_printed.clear();
    FloatRegisters& r = float_registers();
    r.b = &g_b;
    r.push_b = [](const VAR& v) { g_stack.push_back(v); };
    r.pop_b = [] {
      VAR v = g_stack.back();
      g_stack.pop_back();
      return v;
    };
    r.print_real = [](double a, int k) { g_printed.emplace_back(a, k); };
  }
  // Also runs when the ASSERT in SetUp ended it early, hence the test for a workspace before
  // destroying it.
  void TearDown() override {
    float_registers() = FloatRegisters{};
    uni_mode = 0;
    if (WkSpc.base) uWkSpcDestroy();
  }
  // Runs the sub-operations of code one after the other.
  static void run(const std::vector<unsigned char>& code) {
    // fltpnt_at returns the length of one sub-operation with its operands, so the sum must land
    // exactly on the end of the code.
    std::size_t at = 0;
    while (at < code.size()) at += static_cast<std::size_t>(fltpnt_at(code.data() + at));
    ASSERT_EQ(at, code.size());
  }
  static double a() { return real_of(uA); }
};

// A literal is 21, its decimals, its byte count and its digits: 21, 2, 1, 225 is 225 / 100 = 2.25.
TEST_F(FloatUnit, DeclaredRealsStoreRoundedAndLoadScaled) {
  // $NUMERIC: variable 3 with 1 decimal, variable 261 (two-byte form) with 2.
  run({27, 3, 1, 28, 1, 5, 2});
  EXPECT_TRUE(uNSTreal(3));
  EXPECT_EQ(uNSTndec(261), 2);
  // 2.25 into variable 3 keeps 23 (22.5 rounded away from zero).
  run({21, 2, 1, 225, 3, 3});
  EXPECT_EQ(var_get(uVAR[3]), 23);
  EXPECT_EQ(var_get(uA), 23);  // the store leaves the integer in A
  run({1, 3});
  EXPECT_DOUBLE_EQ(a(), 2.3);
  // (variable 3 + 1.5) * 2 into variable 261: 7.6 kept as 760.
  run({1, 3, 22, 21, 1, 1, 15, 5, 43, 2, 4, 1, 5});
  EXPECT_EQ(var_get(uVAR[261]), 760);
  // An integer variable in a real expression has scale 1.
  uVAR[7] = var_make(4);
  run({21, 0, 1, 10, 35, 7});
  EXPECT_DOUBLE_EQ(a(), 2.5);
  run({20});
  EXPECT_EQ(var_get(uA), 3);
}

TEST_F(FloatUnit, ComparisonsAndLogicLeaveIntegers) {
  uVAR[5] = var_make(125);
  run({27, 5, 2});
  // Variable 5 holds 125 with 2 decimals, which equals the literal 1.25: 37 answers 1 and 39
  // answers 0.
  run({21, 2, 1, 125, 37, 5});
  EXPECT_EQ(var_get(uA), 1);
  run({21, 2, 1, 125, 39, 5});
  EXPECT_EQ(var_get(uA), 0);
  run({21, 0, 1, 3, 22, 21, 0, 1, 2, 12});  // 2 < 3
  EXPECT_EQ(var_get(uA), 1);
  run({21, 0, 1, 0, 17});
  EXPECT_EQ(var_get(uA), 1);
  run({21, 0, 1, 4, 45, 4});
  EXPECT_EQ(var_get(uA), 1);
}

TEST_F(FloatUnit, DivisionByZeroRaisesOverflow) {
  run({27, 6, 2});
  EXPECT_EQ(error_of([] { run({21, 0, 1, 1, 35, 6}); }), kErrOverflow);
  EXPECT_EQ(error_of([] { run({21, 0, 1, 1, 44, 0}); }), kErrOverflow);
  g_b = cell_of_real(0.0);
  EXPECT_EQ(error_of([] { run({21, 0, 1, 1, 8}); }), kErrOverflow);
  EXPECT_EQ(error_of([] { run({3, 6}); }), 0);
  // With 2 decimals the store multiplies by 100, and 1e302 is far beyond a 64-bit cell.
  uA = cell_of_real(1e300);
  EXPECT_EQ(error_of([] { run({3, 6}); }), kErrOverflow);
}

TEST_F(FloatUnit, BStackAndIntegerConversions) {
  uA = var_make(7);
  run({25, 22});  // A and B = 7.0
  uA = cell_of_real(1.5);
  run({23});  // push 7.0, B = 1.5
  EXPECT_EQ(g_stack.size(), 1u);
  EXPECT_DOUBLE_EQ(real_of(g_b), 1.5);
  run({24});
  EXPECT_DOUBLE_EQ(real_of(g_b), 7.0);
  g_b = var_make(-3);
  run({26});
  EXPECT_DOUBLE_EQ(real_of(g_b), -3.0);
  // 52 cuts toward zero, giving -2.0, and 47 then takes the magnitude.
  uA = cell_of_real(-2.7);
  run({52});
  EXPECT_DOUBLE_EQ(a(), -2.0);
  run({47});
  EXPECT_DOUBLE_EQ(a(), 2.0);
}

TEST_F(FloatUnit, PrintValAndUnknownSubOps) {
  uA = cell_of_real(12.5);
  run({53, 2});
  ASSERT_EQ(g_printed.size(), 1u);
  EXPECT_EQ(g_printed[0], std::make_pair(12.5, 2));
  fp_save = var_make(1250);
  fp_ndec = 2;
  run({54});
  EXPECT_DOUBLE_EQ(a(), 12.5);
  const VAR before = uA;
  // Unknown sub-operations leave A alone but still count as one byte, otherwise the length check
  // in run would fail.
  run({0});
  run({99});
  EXPECT_EQ(var_get(uA), var_get(before));
}

}  // namespace
