// Files made by the creation calls, compared byte for byte with images built
// here from the layouts of block 0, the extent record, the fresh root and
// record 0.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "files/large_file.h"
#include "support/scratch_key_files.h"

namespace {

using qrt_test::TempDir;

// An unopenable file comes back as an empty vector, so it shows up as a mismatch with the expected
// image.
std::vector<unsigned char> read_file(const std::string& p) {
  std::vector<unsigned char> v;
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return v;
  // Kept as an int because root blocks are mostly 0xFF bytes, which a char could confuse with EOF,
  // ending the read early.
  int c;
  while ((c = std::fgetc(f)) != EOF) v.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return v;
}

// Stores the low n bytes of v, most significant first, by filling from the last byte back. Higher
// bits are dropped. For example, 12345 in two bytes becomes 0x30 0x39.
void put(std::vector<unsigned char>& b, size_t at, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) {
    b.at(at + static_cast<size_t>(i)) = static_cast<unsigned char>(v);
    v >>= 8;
  }
}

// A fresh root counts one entry in its first two bytes; everything after that is 0xFF, whatever
// the key length.
std::vector<unsigned char> root_block(int bs) {
  std::vector<unsigned char> r(static_cast<size_t>(bs), 0xFF);
  put(r, 0, 1, 2);
  return r;
}

struct KeyFileCase {
  const char* name;
  char type;
  int keylen;
  int64_t count, extra;
  // expected
  int bs, elen, per_block, half, flags;
  // Blocks recorded in the header: count plus 100 for each extra, divided by four and rounded up
  // on 2048-byte blocks. In extra_moves_up, 10 + 700 * 100 = 70010, which becomes 17503. A count
  // of 0 still gives two, the header and the root.
  int64_t blocks;
  bool big;
};

class KeyFileLayout : public ::testing::TestWithParam<KeyFileCase> {};

TEST_P(KeyFileLayout, BlockZeroAndRootAreExact) {
  const KeyFileCase c = GetParam();
  TempDir dir;
  int fd = make_key_file(dir.file("k"), c.type, c.keylen, c.count, c.extra);
  ASSERT_GE(fd, 0);
  close(fd);
  std::vector<unsigned char> want(static_cast<size_t>(c.bs), 0);
  put(want, 0, static_cast<uint64_t>(c.elen), 2);
  put(want, 2, static_cast<uint64_t>(c.per_block), 2);
  put(want, 4, static_cast<uint64_t>(c.blocks) & 0xFFFF, 2);
  put(want, 6, 2, 2);
  put(want, 8, 1, 2);
  put(want, 10, static_cast<uint64_t>(c.half), 2);
  put(want, 12, static_cast<uint64_t>(c.flags), 2);
  // 300000 blocks is 0x493E0: offset 4 holds the low half, 0x93E0, and byte 16 the remaining 4.
  if (c.big) {
    put(want, 14, 12345, 2);
    want[16] = static_cast<unsigned char>(c.blocks >> 16);
  }
  put(want, 20, 0xABCDEF01, 4);
  std::vector<unsigned char> root = root_block(c.bs);
  // The file must end right after the root. The 100 blocks of I_512 are only a number in the
  // header, and the file itself is 1024 bytes long.
  want.insert(want.end(), root.begin(), root.end());
  EXPECT_EQ(read_file(dir.file("k")), want);
}

// Entries per block are 508 or 2040 usable bytes divided by elen, rounded down: 2040 / 14 gives
// 145, and half the bytes, 1020 / 14, gives 72. Duplicates on 2048-byte blocks add two bytes to
// the entry, hence 10 + 4 + 2 = 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyFileLayout,
    ::testing::Values(
        KeyFileCase{"I_512", 'I', 10, 100, 0, 512, 14, 36, 18, 0, 100, false},
        KeyFileCase{"J_512", 'j', 10, 100, 0, 512, 14, 36, 18, 1, 100, false},
        KeyFileCase{"empty_gets_two", 'I', 10, 0, 0, 512, 14, 36, 18, 0, 2, false},
        KeyFileCase{"extra_hundreds", 'I', 20, 5, 3, 512, 24, 21, 10, 0, 305, false},
        KeyFileCase{"I_70000_to_2048", 'I', 10, 70000, 0, 2048, 14, 145, 72, 2, 17500, false},
        KeyFileCase{"J_2048_count_width", 'J', 10, 70000, 0, 2048, 16, 127, 63, 3, 17500, false},
        KeyFileCase{"extra_moves_up", 'I', 10, 10, 700, 2048, 14, 145, 72, 2, 17503, false},
        KeyFileCase{"big_index", 'I', 10, 1200000, 0, 2048, 14, 145, 72, 2, 300000, true}),
    [](const ::testing::TestParamInfo<KeyFileCase>& i) { return std::string(i.param.name); });

struct DataFileCase {
  const char* name;
  char type;
  int reclen;
  int64_t count, extra;
  int full;
  uint32_t num_initial;
};

class DataFileLayout : public ::testing::TestWithParam<DataFileCase> {};

TEST_P(DataFileLayout, RecordZeroIsExact) {
  const DataFileCase c = GetParam();
  TempDir dir;
  int fd = QRTI_Init(dir.file("d").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, c.type, c.reclen,
                     c.count, nullptr, c.extra, nullptr, c.full);
  ASSERT_GE(fd, 0);
  close(fd);
  // Without full, record 0 is one record length long, 40 bytes in D_short, and only its first six
  // bytes are set.
  std::vector<unsigned char> want(static_cast<size_t>(c.full ? 512 : c.reclen), 0);
  put(want, 0, 0xFFFE, 2);
  put(want, 2, 0xFFFFFFFF, 4);
  if (c.full) {
    put(want, 14, c.num_initial, 4);
    put(want, 18, static_cast<uint64_t>(c.reclen), 2);
    put(want, 20, (c.type | 0x20) == 'd' ? 0xABCDEF03 : 0xABCDEF02, 4);
  }
  EXPECT_EQ(read_file(dir.file("d")), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFileLayout,
    ::testing::Values(DataFileCase{"U_full", 'U', 100, 10, 2, 1, 1034},
                      DataFileCase{"D_full", 'd', 64, 50, 0, 1, 50},
                      DataFileCase{"D_short", 'D', 40, 50, 0, 0, 0}),
    [](const ::testing::TestParamInfo<DataFileCase>& i) { return std::string(i.param.name); });

TEST(KeyFileCreate, OpenFailuresGiveTheirCodes) {
  EXPECT_EQ(make_key_file("/nonexistent-dir/k", 'I', 8, 10), -6);
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 8, 10);
  ASSERT_GE(fd, 0);
  close(fd);
  chmod(dir.file("k").c_str(), 0);
  // Root can open the file whatever its mode, so the -5 result is only checked for other users.
  if (geteuid() != 0) {
    EXPECT_EQ(make_key_file(dir.file("k"), 'I', 8, 10), -5);
  }
}

// Each index takes two blocks, a header and a root, so index 2 starts at 2 * bs. Only index 2 is
// initialised, which leaves the entry length and capacities of index 1 at zero while its extent
// record and block numbers are already in place.
TEST(MultiIndexFile, CreateAndInitLayTheBlocksOut) {
  for (int bs : {512, 2048}) {
    SCOPED_TRACE(bs);
    TempDir dir;
    int fd = open(dir.file("m").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(IB_IndexCreate(fd, 2, bs, 50, nullptr), 0);
    ASSERT_EQ(IB_IndexInit(fd, 2, 10, 1, nullptr), 0);
    int got_bs = 0;
    EXPECT_EQ(IB_IndexnoOffset(fd, 2, &got_bs), 2 * bs);
    EXPECT_EQ(got_bs, bs);
    close(fd);
    std::vector<unsigned char> want;
    for (int i = 0; i < 2; ++i) {
      std::vector<unsigned char> b0(static_cast<size_t>(bs), 0);
      put(b0, 128, 0x9324C0B9, 4);
      put(b0, 136, 50, 4);
      put(b0, 4, 2, 2);
      put(b0, 6, 2, 2);
      put(b0, 8, 1, 2);
      if (bs == 2048) {
        put(b0, 12, 2, 2);
        put(b0, 14, 12345, 2);
      }
      if (i == 1) {
        int elen = 10 + 4 + (bs == 2048 ? 2 : 0);
        int usable = bs == 2048 ? 2040 : 508;
        put(b0, 0, static_cast<uint64_t>(elen), 2);
        put(b0, 2, static_cast<uint64_t>(usable / elen), 2);
        put(b0, 10, static_cast<uint64_t>(usable / 2 / elen), 2);
        put(b0, 12, bs == 2048 ? 3 : 1, 2);
      }
      want.insert(want.end(), b0.begin(), b0.end());
      std::vector<unsigned char> r = root_block(bs);
      want.insert(want.end(), r.begin(), r.end());
    }
    EXPECT_EQ(read_file(dir.file("m")), want);
  }
}

TEST(MultiIndexFile, BadBlockSizeRefused) {
  TempDir dir;
  int fd = open(dir.file("m").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  EXPECT_EQ(IB_IndexCreate(fd, 1, 1024, 50, nullptr), -1);
  close(fd);
}

// The refused first call must leave the index unmarked, or the second could not succeed. Once
// marked, a further call returns 6 and changes no byte of the file.
TEST(ExtendIndex, FlagsOnceAndRefusesTheSecondTime) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 8, 10);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(IB_ExtendIndex(fd, 0, 100, 10), 1);  // shorter than the file
  ASSERT_EQ(IB_ExtendIndex(fd, 0, 100, 5000), 0);
  std::vector<unsigned char> after = read_file(dir.file("k"));
  ASSERT_EQ(after.size(), 5120u);
  // The first 128 bytes are taken from the result itself, so this comparison only proves bytes 128
  // to 511.
  std::vector<unsigned char> want(after.begin(), after.begin() + 128);
  want.resize(512, 0);
  put(want, 128, 0x9324C0B9, 4);
  put(want, 136, 100, 4);
  EXPECT_EQ(std::vector<unsigned char>(after.begin(), after.begin() + 512), want);
  EXPECT_EQ(IB_ExtendIndex(fd, 0, 100, -1), 6);
  EXPECT_EQ(read_file(dir.file("k")), after);
  close(fd);
}

TEST(ExtendIndex, NextUnusedBeyondInitialIsRefused) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 8, 10);
  // Next unused block 11, big-endian, in an index of 10 blocks.
  unsigned char v[2] = {0, 11};
  ASSERT_EQ(pwrite(fd, v, 2, 6), 2);
  EXPECT_EQ(IB_ExtendIndex(fd, 0, 100, -1), 4);
  close(fd);
}

// IB_Allocate and IB_Finish name no file, so they depend on the IB_Prepare before them. The index
// has 2048-byte blocks, which puts the junk at 600 inside block 0: it survives only if IB_Finish
// writes 512 bytes and not the whole block.
TEST(IndexFinish, RewritesOnlyTheFirst512BytesWithTheGapZero) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 10, 70000);
  ASSERT_GE(fd, 0);
  std::vector<unsigned char> junk(200, 0x5A);
  ASSERT_EQ(pwrite(fd, junk.data(), 100, 28), 100);   // bytes 28..127
  ASSERT_EQ(pwrite(fd, junk.data(), 200, 600), 200);  // beyond the first 512
  unsigned char buf[512];
  ASSERT_EQ(IB_Prepare(fd, 0, buf), 0);
  uint32_t b = 0;
  ASSERT_EQ(IB_Allocate(&b), 0);
  // Blocks 0 and 1 are the header and the root, so the first block handed out is 2 and the stored
  // next unused block becomes 3.
  EXPECT_EQ(b, 2u);
  ASSERT_EQ(IB_Finish(), 0);
  std::vector<unsigned char> f = read_file(dir.file("k"));
  EXPECT_EQ(f[28], 0x5A);  // inside the kept 32-byte header
  for (int i = 32; i < 128; ++i) ASSERT_EQ(f[static_cast<size_t>(i)], 0) << i;
  EXPECT_EQ(f[7], 3);  // next unused block
  for (int i = 600; i < 800; ++i) ASSERT_EQ(f[static_cast<size_t>(i)], 0x5A) << i;
  close(fd);
}

}  // namespace
