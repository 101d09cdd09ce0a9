// Numeric arrays on an empty program level: dimensions, element offsets,
// the PACK cursor and block transfers through COMMON and files.
#include "support/empty_program_level.h"
#include "support/immediate_run_level.h"
#include "support/scratch_files.h"

#include "base/arith64.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "interp/arrays.h"
#include "interp/engine.h"
#include "interp/registers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using qrt_test::error_of;

// Adds to an empty program level the scalars A and B and the default numeric precision. The
// helpers go through the interpreter's accumulator uA, so a call to get or put overwrites what a
// test had placed there.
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
    // The variable is read by this call, so a change to the environment alone has no effect.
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
    // Static, because uPC still points here after the function has returned. The operand is one
    // byte, so v must be below 256.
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
  // The first use with one subscript gives bounds of 0 to 10, hence 11 cells; with two subscripts
  // it gives 11 x 11 = 121.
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
  // The scalar A and the element A(0) share one cell, so a store to one shows in the other, while
  // A(1) leaves it alone.
  EXPECT_EQ(var_get(num_cell(a)), 77);
  put(a, 1, 0, 5);
  EXPECT_EQ(var_get(num_cell(a)), 77);
}

TEST_F(Arrays, ReDimRules) {
  struct Case {
    int64_t first[2], second[2];
    int error;
  };
  // A second DIM may ask for fewer cells or as many, whatever the shape: (3,3) has 16 cells and so
  // has (15). Asking for more is refused, as (5) to (20) and (3,3) to (4,3), which needs 20. A
  // negative bound is refused too.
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
  // 100001 x 100001 is about ten thousand million cells, more than a 32-bit count can hold.
  EXPECT_EQ(error_of([&] { dim_array(a, 100000, 100000, 0, 0); }), kErrBadDimension);
  EXPECT_EQ(error_of([&] { dim_array(a, 0, -1, 0, 0); }), kErrBadDimension);
  uNSTisreal(b, 2);
  EXPECT_EQ(error_of([&] { uA1dim(b, 3); }), kErrBadDimension);
  int c = uNSTlkup("C", 1);
  uNSTpsubs(c, 0, 0, -1);  // marked for at most two bounds
  EXPECT_EQ(error_of([&] { dim_array(c, 1, 1, 1, 0); }), kErrTooManyBounds);
  EXPECT_EQ(error_of([&] { dim_array(c, 1, 1, 0, 0); }), 0);
  // The mark is still there after a DIM that was accepted.
  EXPECT_EQ(uNSTsub3(c), -1);
}

TEST_F(Arrays, FourSubscriptOffsetsThroughAsub) {
  dim_array(a, 1, 2, 3, 4);  // 2 x 3 x 4 x 5 = 120 cells
  EXPECT_EQ(uNSTnele(a), 120);
  EXPECT_EQ(array_b4(a), 4);
  // (1, 2, 3, 4) is the last cell: offset 119.
  const int64_t sub[4] = {1, 2, 3, 4};
  B = var_make(0);
  // B carries the offset so far, and each step multiplies it by the size of the next dimension and
  // adds the subscript: 1, then 1 * 3 + 2 = 5, then 5 * 4 + 3 = 23, then 23 * 5 + 4 = 119.
  for (int s = 1; s <= 4; ++s) {
    uA = var_make(sub[s - 1]);
    uAsub(s, a);
    B = uA;
  }
  EXPECT_EQ(var_get(uA), 119);
  AVAL = var_make(-3);
  // Selector 100 stores AVAL at the offset in uA, still 119 from the loop; selector 0 below loads
  // from such an offset.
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
  // This switch is not tied to the array, so it has to be turned back before the checks that
  // follow.
  uA3dAccess(0);
  // Without it the third and fourth subscripts must be 0.
  EXPECT_EQ(error_of([&] { uA4get(a, 0, 0, 1, 0); }), kErrSubscript);
  uA2get(a, 1, 2);
  EXPECT_EQ(var_get(uA), 0);
}

TEST_F(Arrays, PackCursorWalksAndStopsAtTheCount) {
  uA2dim(a, 1, 2);  // 6 elements
  for (int i = 0; i < 6; ++i) put(a, i / 3, i % 3, 10 + i);
  // The cursor starts at (1,1), element 1 * 3 + 1 = 4, so the two reads give 14 and 15 and the
  // third is past the six cells.
  uA = var_make(1);
  B = var_make(1);
  uPKsub1 = 0;
  uAset_do(a);
  uAgnext();
  EXPECT_EQ(var_get(uA), 14);
  uAgnext();
  EXPECT_EQ(var_get(uA), 15);
  EXPECT_EQ(error_of([] { uAgnext(); }), kErrSubscript);
  // Sets the cursor on element 0 without taking subscripts; uApnext then stores uA there.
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
  // One block of 512 bytes holds 128 elements of 4 bytes or 64 of 8. At 6 bytes, 85 elements take
  // 510, and the first 2 bytes of the next fill it up.
  const Case cases[] = {{"4", 4, 128, 0}, {"8", 8, 64, 0}, {"6", 6, 85, 2}};
  for (const Case& c : cases) {
    set_precision(c.precision);
    uNSTundim();
    uVinit();
    uA1dim(a, 200);
    // Negative values make the high bytes 0xFF, so sign extension is checked along with byte
    // order.
    for (int i = 0; i <= 200; ++i) put(a, i, 0, -(i + 1));
    // A filling that differs from the bytes expected, so a place that was not written cannot pass.
    std::memset(uCOM_BUF, 0x55, 512);
    ASSERT_EQ(block(kBwriteA, a), 0) << c.precision;
    // The last whole element, big-endian, two's complement.
    const uint8_t* last = uCOM_BUF + (c.whole - 1) * c.width;
    // Element whole - 1 holds -whole; at precision 4 that is -128, whose low byte is 0x80.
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
      // Element 85 held -86. Its two high bytes are FF FF and the four low ones come back as zero,
      // which makes -2^32.
      EXPECT_EQ(get(b, c.whole), -(int64_t{1} << 32)) << c.precision;
    }
    EXPECT_EQ(get(b, c.whole + (c.partial ? 1 : 0)), 7) << c.precision;
  }
}

TEST_F(Arrays, BlockTransferNeedsOneBlockOfElements) {
  set_precision("6");
  // Two bytes of the block belong to an 86th element, so 85 elements do not cover it; the bound of
  // 85 used for B does.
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
  // The row length is 4, so (1,1) is 1 * 4 + 1 = 5. Its eight bytes begin at 40, and the low byte
  // is the last of them.
  uCOM_BUF[8 * 5 + 7] = 42;  // element 5 is (1, 1)
  ASSERT_EQ(block(kBreadA, a), 0);
  EXPECT_EQ(get(a, 1, 1), 42);
  EXPECT_EQ(get(a, 1, 0), 0);
}

// BLOCK READ and BLOCK WRITE with a FILE clause, run as immediate lines
// with channel 1 on a scratch file.
class BlockFiles : public gen_test::RunLines {
 protected:
  void SetUp() override {
    RunLines::SetUp();
    ASSERT_FALSE(dir.path.empty());
    size_channel_table();
    uCCinit();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Once registered, the descriptor belongs to the pool. The test uses it through the channel
    // table and does not close it itself.
    uCCB[1].fd = uCClog(1, fd);
  }
  void TearDown() override {
    // The pool closes what it holds.
    uCCcleanup();
    uCCB[1].fd = -1;
    uCCB[1].at_eof = 0;
    unsetenv("BBPRECISION");
    uSETprecision();
    RunLines::TearDown();
  }
  static void precision(int p) {
    setenv("BBPRECISION", std::to_string(p).c_str(), 1);
    uSETprecision();
  }
  // Array name dimensioned to count elements, element k holding value(k).
  template <class F>
  int array(const std::string& name, int count, F value) {
    // Subscripts start at 0, so the bound is one less than the count.
    EXPECT_EQ(run_line("DIM " + name + "(" + std::to_string(count - 1) + ")"), 0);
    const int v = uNSTfind(name.c_str());
    for (int k = 0; k < count; ++k) {
      uA = var_make(value(k));
      uA1put(v, k);
    }
    return v;
  }
  static int64_t element(int v, int k) {
    uA1get(v, k);
    return var_get(uA);
  }
  void put_file(const std::string& bytes) {
    ASSERT_EQ(ftruncate(uCCB[1].fd, 0), 0);
    // Writes at offset 0 without moving the descriptor's position, so the setup leaves no trace in
    // what the statements see.
    ASSERT_EQ(pwrite(uCCB[1].fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  std::string file() { return qrt_test::read_file(path); }
  qrt_test::TempDir dir;
  // Initialised from dir, which must therefore be declared before it.
  std::string path = dir.file("blocks");
};

// The big-endian image of value in p bytes.
std::string image(int64_t value, int p) {
  std::string s(static_cast<size_t>(p), '\0');
  // Takes the low byte off at each step and fills from the end, so image(85, 6) is five zero bytes
  // and 0x55.
  for (int k = p - 1; k >= 0; --k, value >>= 8) s[static_cast<size_t>(k)] = static_cast<char>(value & 0xFF);
  return s;
}

TEST_F(BlockFiles, AnArrayGoesInWholeBlocksOfPrecisionWideElements) {
  const struct {
    int precision, blocks, whole, partial;
  } cases[] = {{4, 1, 128, 0}, {8, 3, 192, 0}, {6, 2, 170, 4}};
  // The 200 elements take 800, 1600 and 1200 bytes. Just the whole blocks are moved: 512, 1536 and
  // 1024. At precision 6 that is 170 elements in 1020 bytes and the 4 high bytes of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE("precision " + std::to_string(c.precision));
    precision(c.precision);
    uNSTundim();
    uVinit();
    const int a = array("A", 200, [](int k) { return -(k + 1) * 1000003; });
    put_file("");
    ASSERT_EQ(run_line("BLOCK WRITE FILE(1,0),A"), 0);
    std::string expected;
    for (int k = 0; k < c.whole; ++k) expected += image(element(a, k), c.precision);
    expected += image(element(a, c.whole), c.precision).substr(0, static_cast<size_t>(c.partial));
    EXPECT_EQ(file(), expected);
    ASSERT_EQ(expected.size(), static_cast<size_t>(c.blocks * 512));
    // Read back: the whole elements return, a part keeps its high bytes only,
    // the elements beyond stay as they were.
    const int b = array("B", 200, [](int) { return 7; });
    ASSERT_EQ(run_line("BLOCK READ FILE(1,0),B"), 0);
    EXPECT_EQ(element(b, 0), element(a, 0));
    EXPECT_EQ(element(b, c.whole - 1), element(a, c.whole - 1));
    const int64_t high = element(a, c.whole) & ~((int64_t{1} << (8 * (c.precision - c.partial))) - 1);
    EXPECT_EQ(element(b, c.whole), c.partial ? high : 7);
    EXPECT_EQ(element(b, c.whole + 1), 7);
  }
}

TEST_F(BlockFiles, AtPrecisionSixTheFirstChunkIs86ElementsAndTheSecondGoesOnFromThere) {
  precision(6);
  const int a = array("A", 200, [](int k) { return k; });
  ASSERT_EQ(run_line("BLOCK WRITE FILE(1,0),A"), 0);
  const std::string bytes = file();
  ASSERT_EQ(bytes.size(), 1024u);
  // Element 85 begins at byte 510 and lies across the edge of the blocks. Element 86 must follow
  // at 516: starting afresh at 512 would shift the rest of the file.
  EXPECT_EQ(bytes.substr(510, 6), image(85, 6));
  EXPECT_EQ(bytes.substr(516, 6), image(86, 6));
  // Four bytes remain after 170 elements, room for the high part of element 170.
  EXPECT_EQ(bytes.substr(1020, 4), image(170, 6).substr(0, 4));
  EXPECT_EQ(element(a, 170), 170);
}

TEST_F(BlockFiles, ArraysPastTheFirst256VariablesTakeTheLongForms) {
  precision(8);
  // Takes up the low variable numbers, so that A and B get numbers above 255, which do not fit a
  // one-byte operand.
  for (int k = 0; k < 300; ++k) {
    const std::string name = "N" + std::to_string(k);
    uNSTlkup(name.c_str(), static_cast<int>(name.size()));
  }
  const int a = array("A", 64, [](int k) { return k * 3; });
  ASSERT_GT(a, 255);
  ASSERT_EQ(run_line("BLOCK WRITE FILE(1,0),A"), 0);
  EXPECT_EQ(file().substr(8 * 63, 8), image(189, 8));
  const int b = array("B", 64, [](int) { return 0; });
  ASSERT_EQ(run_line("BLOCK READ FILE(1,0),B"), 0);
  EXPECT_EQ(element(b, 63), 189);
}

TEST_F(BlockFiles, TheBlockNumberIsAByteOffsetOfWholeBlocks) {
  precision(4);
  array("A", 128, [](int k) { return k + 1; });
  ASSERT_EQ(run_line("BLOCK WRITE FILE(1,2),A"), 0);
  const std::string bytes = file();
  // Block 2 starts at 2 * 512 = 1024 and one block is written, giving 1536 bytes. The part skipped
  // over reads as zeros.
  ASSERT_EQ(bytes.size(), 1536u);
  EXPECT_EQ(bytes.substr(0, 1024), std::string(1024, '\0'));
  EXPECT_EQ(bytes.substr(1024, 4), image(1, 4));
  // A read from block 1 finds the zeros.
  const int b = array("B", 128, [](int) { return 9; });
  ASSERT_EQ(run_line("BLOCK READ FILE(1,1),B"), 0);
  EXPECT_EQ(element(b, 127), 0);
  EXPECT_EQ(uCCB[1].at_eof, 0);
  // A read at the end gives nothing and marks it.
  ASSERT_EQ(run_line("BLOCK READ FILE(1,3),B"), 0);
  EXPECT_EQ(uCCB[1].at_eof, 1);
}

TEST_F(BlockFiles, RefusedTransfers) {
  precision(4);
  array("A", 128, [](int) { return 1; });
  array("C", 127, [](int) { return 1; });  // one element short of a block
  // T$ is one byte short of a block, as C is one element short: 127 * 4 = 508.
  ASSERT_EQ(run_line("DIM S$(1000), T$(511)"), 0);
  const struct {
    const char* line;
    int error;
  } cases[] = {
      {"BLOCK WRITE FILE(1,-1),A", -52},  {"BLOCK READ FILE(1,-1),A", -52},
      {"BLOCK WRITE FILE(1,-1),S$", -52}, {"BLOCK READ FILE(1,-1),S$", -52},
      {"BLOCK WRITE FILE(3,0),A", 44},    {"BLOCK READ FILE(3,0),S$", 44},
      {"BLOCK WRITE FILE(99,0),A", 27},   {"BLOCK WRITE FILE(1,0),C", 55},
      {"BLOCK READ FILE(1,0),C", 55},     {"BLOCK WRITE FILE(1,0),T$", 55},
      {"BLOCK READ FILE(1,0),T$", 55},
  };
  for (const auto& c : cases) EXPECT_EQ(run_line(c.line), c.error) << c.line;
  // None of the refused writes may have put anything into the file before its error was found.
  EXPECT_EQ(file(), "");
}

TEST_F(BlockFiles, AStringGoesAsItsRoomInWholeBlocks) {
  ASSERT_EQ(run_line("DIM S$(1000)"), 0);
  ASSERT_EQ(run_line("S$=\"AB\""), 0);
  ASSERT_EQ(run_line("BLOCK WRITE FILE(1,1),S$"), 0);
  const std::string bytes = file();
  // The room of 1000 holds one whole block, and that goes to block 1, from 512 to 1023. The
  // current length of 2 does not limit what is written.
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(bytes.substr(512, 2), "AB");
}

TEST_F(BlockFiles, AStringReadTakesALengthByItsRoom) {
  // For a room of whole blocks the length follows the bytes read, rounded up: 300 gives 512, 700
  // gives 1024 and 0 gives 0. A room of 1000 is no multiple of 512, and its length becomes 1000
  // even from an empty file.
  const struct {
    int room;
    int file_bytes;
    int length;
  } cases[] = {
      {1000, 2048, 1000},  // a room of no whole blocks keeps its whole length
      {1000, 0, 1000},
      {1024, 2048, 1024},
      {1024, 700, 1024},  // the bytes read rounded up to whole blocks
      {1024, 300, 512},
      {1024, 0, 0},
  };
  char name[] = "A$";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.room) + " from " + std::to_string(c.file_bytes));
    std::string data;
    for (int k = 0; k < c.file_bytes; ++k) data += static_cast<char>('a' + k % 26);
    put_file(data);
    const std::string var = name;
    // The next case gets a new variable (A$, B$ and so on), so no DIM meets an earlier one.
    ++name[0];
    ASSERT_EQ(run_line("DIM " + var + "(" + std::to_string(c.room) + ")"), 0);
    // Gives the string a length of 2 beforehand, so the length checked below can only come from
    // the read.
    ASSERT_EQ(run_line(var + "=\"XY\""), 0);
    ASSERT_EQ(run_line("BLOCK READ FILE(1,0)," + var), 0);
    const std::string s = text(var.c_str());
    ASSERT_EQ(s.size(), static_cast<size_t>(c.length));
    // The blocks hold what the file gave, then zeros.
    const size_t blocks = static_cast<size_t>(c.room / 512 * 512);
    const size_t got = std::min(blocks, data.size());
    const std::string read_part = data.substr(0, got) + std::string(blocks - got, '\0');
    const size_t shown = std::min(s.size(), blocks);
    EXPECT_EQ(s.substr(0, shown), read_part.substr(0, shown));
  }
}

}  // namespace
