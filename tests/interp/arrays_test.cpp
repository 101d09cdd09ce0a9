// Numeric arrays on an empty program level: dimensions, element offsets,
// the PACK cursor and block transfers through COMMON.
#include "support/empty_program_level.h"

#include "base/arith64.h"
#include "interp/arrays.h"
#include "interp/engine.h"
#include "interp/registers.h"

#include <cstdlib>
#include <cstring>

namespace {

using qrt_test::error_of;

class Arrays : public names_test::Level {
 protected:
  void SetUp() override {
    Level::SetUp();
    set_precision(nullptr);
    a = uNSTlkup("A", 1);
    b = uNSTlkup("B", 1);
  }
  void TearDown() override {
    set_precision(nullptr);
    Level::TearDown();
  }
  static void set_precision(const char* p) {
    if (p) setenv("BBPRECISION", p, 1);
    else unsetenv("BBPRECISION");
    uSETprecision();
  }
  static int64_t get(int v, int32_t i, int32_t j = 0) {
    uA2get(v, i, j);
    return var_get(uA);
  }
  static void put(int v, int32_t i, int32_t j, int64_t x) {
    uA = var_make(x);
    uA2put(v, i, j);
  }
  // Runs a block-transfer escape on variable v.
  static int block(int escape, int v) {
    static uint8_t code[1];
    code[0] = static_cast<uint8_t>(v);
    uPC = code;
    return error_of([&] { uESC(escape); });
  }
  int a = -1, b = -1;
};

constexpr int kBreadA = op::esc(op::BREADA), kBwriteA = op::esc(op::BWRITEA);

TEST_F(Arrays, ImplicitDimensionsFollowTheSubscriptCount) {
  uA = var_make(5);
  uA1put(a, 3);
  EXPECT_EQ(uNSTnele(a), 11);
  put(b, 10, 10, 9);
  EXPECT_EQ(uNSTnele(b), 121);
  EXPECT_EQ(get(b, 10, 10), 9);
  int c = uNSTlkup("C", 1);
  EXPECT_EQ(error_of([&] { uA1get(c, 11); }), kErrSubscript);
  EXPECT_EQ(uNSTnele(c), 0);  // refused: left undimensioned
}

TEST_F(Arrays, ElementZeroIsTheScalarCell) {
  uA1dim(a, 4);
  put(a, 0, 0, 77);
  EXPECT_EQ(var_get(num_cell(a)), 77);
  put(a, 1, 0, 5);
  EXPECT_EQ(var_get(num_cell(a)), 77);
}

TEST_F(Arrays, ReDimRules) {
  struct Case {
    int64_t first[2], second[2];
    int error;
  };
  const Case cases[] = {
      {{20, 0}, {5, 0}, 0},  {{5, 0}, {20, 0}, kErrBadDimension}, {{3, 3}, {15, 0}, 0},
      {{3, 3}, {4, 3}, kErrBadDimension}, {{5, 0}, {-1, 0}, kErrBadDimension},
  };
  for (const Case& c : cases) {
    uNSTundim();
    uVinit();
    uA2dim(a, c.first[0], c.first[1]);
    int32_t count = uNSTnele(a);
    uint32_t loc = uNSTloc(a);
    EXPECT_EQ(error_of([&] { uA2dim(a, c.second[0], c.second[1]); }), c.error) << c.first[0] << "," << c.second[0];
    EXPECT_EQ(uNSTnele(a), count);  // the cells stay as they are
    EXPECT_EQ(uNSTloc(a), loc);
  }
}

TEST_F(Arrays, DimErrors) {
  EXPECT_EQ(error_of([&] { dim_array(a, 100000, 100000, 0, 0); }), kErrBadDimension);
  EXPECT_EQ(error_of([&] { dim_array(a, 0, -1, 0, 0); }), kErrBadDimension);
  uNSTisreal(b, 2);
  EXPECT_EQ(error_of([&] { uA1dim(b, 3); }), kErrBadDimension);
  int c = uNSTlkup("C", 1);
  uNSTpsubs(c, 0, 0, -1);  // marked for at most two bounds
  EXPECT_EQ(error_of([&] { dim_array(c, 1, 1, 1, 0); }), kErrTooManyBounds);
  EXPECT_EQ(error_of([&] { dim_array(c, 1, 1, 0, 0); }), 0);
  EXPECT_EQ(uNSTsub3(c), -1);
}

TEST_F(Arrays, FourSubscriptOffsetsThroughAsub) {
  dim_array(a, 1, 2, 3, 4);  // 2 x 3 x 4 x 5 = 120 cells
  EXPECT_EQ(uNSTnele(a), 120);
  EXPECT_EQ(array_b4(a), 4);
  // (1, 2, 3, 4) is the last cell: offset 119.
  const int64_t sub[4] = {1, 2, 3, 4};
  B = var_make(0);
  for (int s = 1; s <= 4; ++s) {
    uA = var_make(sub[s - 1]);
    uAsub(s, a);
    B = uA;
  }
  EXPECT_EQ(var_get(uA), 119);
  AVAL = var_make(-3);
  uAsub(100, a);
  uA = var_make(119);
  uAsub(0, a);
  EXPECT_EQ(var_get(uA), -3);
  uA = var_make(5);  // past b3 = 3
  EXPECT_EQ(error_of([&] { uAsub(3, a); }), kErrSubscript);
  EXPECT_EQ(error_of([&] { uAsub(7, a); }), kErrBadOperand);
  EXPECT_EQ(error_of([&] { uAsub(1, b); }), kErrSubscript);  // no implicit DIM
}

TEST_F(Arrays, AllFourBoundsCountOnlyWithThreeDimensionalAccess) {
  dim_array(a, 1, 2, 3, 4);
  uA = var_make(119);
  AVAL = var_make(31);
  uAsub(100, a);
  uA3dAccess(1);
  uA4get(a, 1, 2, 3, 4);
  EXPECT_EQ(var_get(uA), 31);
  EXPECT_EQ(error_of([&] { uA4get(a, 1, 2, 3, 5); }), kErrSubscript);
  uA3dAccess(0);
  // Without it the third and fourth subscripts must be 0.
  EXPECT_EQ(error_of([&] { uA4get(a, 0, 0, 1, 0); }), kErrSubscript);
  uA2get(a, 1, 2);
  EXPECT_EQ(var_get(uA), 0);
}

TEST_F(Arrays, PackCursorWalksAndStopsAtTheCount) {
  uA2dim(a, 1, 2);  // 6 elements
  for (int i = 0; i < 6; ++i) put(a, i / 3, i % 3, 10 + i);
  uA = var_make(1);
  B = var_make(1);
  uPKsub1 = 0;
  uAset_do(a);
  uAgnext();
  EXPECT_EQ(var_get(uA), 14);
  uAgnext();
  EXPECT_EQ(var_get(uA), 15);
  EXPECT_EQ(error_of([] { uAgnext(); }), kErrSubscript);
  uVset_do(a);
  uA = var_make(99);
  uApnext();
  EXPECT_EQ(get(a, 0, 0), 99);
}

TEST_F(Arrays, BlockTransferElementsPerPrecision) {
  struct Case {
    const char* precision;
    int width, whole, partial;
  };
  const Case cases[] = {{"4", 4, 128, 0}, {"8", 8, 64, 0}, {"6", 6, 85, 2}};
  for (const Case& c : cases) {
    set_precision(c.precision);
    uNSTundim();
    uVinit();
    uA1dim(a, 200);
    for (int i = 0; i <= 200; ++i) put(a, i, 0, -(i + 1));
    std::memset(uCOM_BUF, 0x55, 512);
    ASSERT_EQ(block(kBwriteA, a), 0) << c.precision;
    // The last whole element, big-endian, two's complement.
    const uint8_t* last = uCOM_BUF + (c.whole - 1) * c.width;
    EXPECT_EQ(last[c.width - 1], static_cast<uint8_t>(-c.whole)) << c.precision;
    EXPECT_EQ(last[0], 0xFF) << c.precision;
    if (c.partial) {
      EXPECT_EQ(uCOM_BUF[510], 0xFF);
      EXPECT_EQ(uCOM_BUF[511], 0xFF);
    }
    // Reading back: the whole elements return, the partial one keeps only
    // its high bytes, the elements beyond are untouched.
    uA1dim(b, 200);
    for (int i = 0; i <= 200; ++i) put(b, i, 0, 7);
    ASSERT_EQ(block(kBreadA, b), 0);
    EXPECT_EQ(get(b, c.whole - 1), -c.whole) << c.precision;
    if (c.partial) {
      EXPECT_EQ(get(b, c.whole), -(int64_t{1} << 32)) << c.precision;
    }
    EXPECT_EQ(get(b, c.whole + (c.partial ? 1 : 0)), 7) << c.precision;
  }
}

TEST_F(Arrays, BlockTransferNeedsOneBlockOfElements) {
  set_precision("6");
  uA1dim(a, 84);  // 85 elements: one short at precision 6
  EXPECT_EQ(block(kBwriteA, a), 55);
  uA1dim(b, 85);
  EXPECT_EQ(block(kBwriteA, b), 0);
  set_precision("8");
  int c = uNSTlkup("C", 1);
  uA2dim(c, 7, 6);  // 56 elements
  EXPECT_EQ(block(kBreadA, c), 55);
}

TEST_F(Arrays, BlockTransferWalksRowsOfATwoSubscriptArray) {
  set_precision("8");
  uA2dim(a, 15, 3);  // 64 elements: exactly one block
  for (int k = 0; k < 512; ++k) uCOM_BUF[k] = 0;
  uCOM_BUF[8 * 5 + 7] = 42;  // element 5 is (1, 1)
  ASSERT_EQ(block(kBreadA, a), 0);
  EXPECT_EQ(get(a, 1, 1), 42);
  EXPECT_EQ(get(a, 1, 0), 0);
}

}  // namespace
