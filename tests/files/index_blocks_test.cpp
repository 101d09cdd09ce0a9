// The block manager: re-use of released blocks, the chain record forms,
// the skipped end-mark block, extents and the control sector.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "files/key_checker.h"
#include "files/large_file.h"
#include "qrt/byte_order.h"
#include "support/scratch_key_files.h"

namespace {

using qrt_test::TempDir;

// Keeps a key file prepared for one scope. The destructor runs IB_Finish, so a test can close the
// scope and prepare again to see what was kept in the file. The constructor uses EXPECT because
// ASSERT returns from its function, which a constructor does not allow; a failed prepare is
// therefore reported, but the test goes on.
struct Prepared {
  explicit Prepared(int fd) { EXPECT_EQ(IB_Prepare(fd, 0, buf), 0); }
  ~Prepared() { IB_Finish(); }
  unsigned char buf[512];
};

TEST(IndexBlocks, ReleasedBlockIsHandedOutFirst) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 8, 4);  // blocks 2 and 3 free
  QRTI_bbreuse(1);
  {
    Prepared p(fd);
    uint32_t a = 0, b = 0;
    ASSERT_EQ(IB_Allocate(&a), 0);
    ASSERT_EQ(IB_Allocate(&b), 0);
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 3u);
    uint32_t serial = IB_GetSerialStamp();
    // Releasing raises the serial stamp by exactly one. The released block joins the chain while b
    // stays in use, which the two IB_DeletedBlocks calls tell apart.
    ASSERT_EQ(IB_Release(a), 0);
    EXPECT_EQ(IB_GetSerialStamp(), serial + 1);
    EXPECT_EQ(IB_DeletedBlocks(1, a), 1);
    EXPECT_EQ(IB_DeletedBlocks(1, b), 0);
    // The 6-byte record: the previous head (empty) and the block number.
    unsigned char rec[6];
    // The record lies at the start of the released block itself: block 2 of 512 bytes begins at
    // byte 1024.
    ASSERT_EQ(pread(fd, rec, 6, 2 * 512), 6);
    EXPECT_EQ(be_get(rec, 4), 0u);
    EXPECT_EQ(be_get(rec + 4, 2), 2u);
  }
  {
    Prepared p(fd);  // the chain survives block 0's rewrite
    EXPECT_EQ(ixinfo.delete_chain, 2 * 512);
    uint32_t c = 0;
    // Taking the chain's head puts that record's previous head back in its place. Here it was
    // empty, so delete_chain goes from 1024 to 0, and with block 3 still in use the next call has
    // nothing to give.
    ASSERT_EQ(IB_Allocate(&c), 0);
    EXPECT_EQ(c, 2u);
    EXPECT_EQ(ixinfo.delete_chain, 0);
    EXPECT_NE(IB_Allocate(&c), 0);  // not extended: no growth
  }
  QRTI_bbreuse(0);
  close(fd);
}

// The first four bytes choose the form. An ordinary value is the next offset itself, followed by a
// 2-byte block number. FFFFFFFE announces a 4-byte offset and a 4-byte block number. The value 1
// announces an offset in two halves, low half first: 00000800 then 00000002 give 2 * 2^32 + 0x800,
// with the block number last.
TEST(IndexBlocks, ChainRecordForms) {
  struct Case {
    std::vector<unsigned char> rec;
    int64_t next;
    uint32_t block;
  };
  const std::vector<Case> cases = {
      {{0x00, 0x00, 0x12, 0x00, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x1200, 9},
      {{0xFF, 0xFF, 0xFF, 0xFE, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0, 0, 0, 0},
       0x7F000000, 0x10005},
      {{0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x20, 0x00, 0x01},
       (int64_t{2} << 32) | 0x800, 0x200001},
  };
  for (const Case& c : cases) {
    int64_t next = 0;
    uint32_t block = 0;
    decode_release_record(c.rec.data(), &next, &block);
    EXPECT_EQ(next, c.next);
    EXPECT_EQ(block, c.block);
  }
}

TEST(IndexBlocks, BigIndexChainRoundTripsAbove2G) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 8, 1200000);  // 300000 blocks of 2048
  LFS_Init(1);
  QRTI_bbreuse(1);
  {
    Prepared p(fd);
    ASSERT_TRUE(uBIG_BLOCKS());
    uint32_t high = 1100000;  // beyond 2^31 bytes: inside the initial area only by number
    // With next_initial past the raised limit, the initial area can give nothing, so the
    // IB_Allocate calls below must take from the chain. Block 1100000 begins at byte 2252800000,
    // above 2^31.
    ixinfo.num_initial = high + 1;  // initial area used up
    ixinfo.next_initial = high + 1;
    ASSERT_EQ(IB_Release(5), 0);
    ASSERT_EQ(IB_Release(high), 0);
    unsigned char rec[16];
    ASSERT_EQ(pread(fd, rec, 12, int64_t{high} * 2048), 12);
    EXPECT_EQ(be_get(rec, 4), 0xFFFFFFFEu);  // 12-byte form: the old head is small
    EXPECT_EQ(be_get(rec + 8, 4), high);
    ASSERT_EQ(IB_Release(7), 0);
    ASSERT_EQ(pread(fd, rec, 16, 7 * 2048), 16);
    EXPECT_EQ(be_get(rec, 4), 1u);  // 16-byte form: the old head is above 2^31
    // Blocks come back in the reverse order of their release, 7, then 1100000, then 5, so all the
    // links between the record forms are followed.
    uint32_t b = 0;
    ASSERT_EQ(IB_Allocate(&b), 0);
    EXPECT_EQ(b, 7u);
    ASSERT_EQ(IB_Allocate(&b), 0);
    EXPECT_EQ(b, high);
    ASSERT_EQ(IB_Allocate(&b), 0);
    EXPECT_EQ(b, 5u);
    // The flag is lowered before the scope ends, because the destructor's IB_Finish runs after
    // this line and the area numbers above were set by hand.
    ixinfo.dirty = 0;
  }
  QRTI_bbreuse(0);
  LFS_Init(0);
  close(fd);
}

TEST(IndexBlocks, EndMarkBlockIsSkipped) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 8, 1200000);
  {
    Prepared p(fd);
    // The next block due from the initial area is put on the end mark's own number. A block with
    // that number could not be told from the end of a chain of blocks, so the allocation must give
    // the number after it.
    ixinfo.next_initial = kEndBlock;
    uint32_t b = 0;
    ASSERT_EQ(IB_Allocate(&b), 0);
    EXPECT_EQ(b, kEndBlock + 1);
    ixinfo.dirty = 0;
  }
  close(fd);
}

TEST(IndexBlocks, SixtyFifthExtentIsRefused) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 8, 0);
  // The file starts with no free block and is made extendable. Each allocation below then adds one
  // extent, so 64 allocations fill the table and the next one must fail.
  ASSERT_EQ(IB_ExtendIndex(fd, 0, 1, -1), 0);
  {
    Prepared p(fd);
    uint32_t b = 0;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(IB_Allocate(&b), 0) << i;
    EXPECT_EQ(ixinfo.num_extent, 64);
    EXPECT_NE(IB_Allocate(&b), 0);
    // Every extent has an offset inside the file, and blocks map to them.
    struct stat st{};
    fstat(fd, &st);
    // Blocks 0 and 1 lie in the initial area, so extent i holds block 2 + i; block 65 is in extent
    // 63. The size check asks for the whole 512-byte block to be inside the file, not just its
    // first byte.
    for (int i = 0; i < 64; ++i) {
      EXPECT_GT(ixinfo.extent[i], 0);
      EXPECT_LE(ixinfo.extent[i] + 512, st.st_size);
      EXPECT_EQ(block_offset(static_cast<uint32_t>(2 + i)), ixinfo.extent[i]);
    }
  }
  close(fd);
}

TEST(IndexBlocks, ExtentCountBeyondTheTableIsADamagedFile) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 8, 0);
  ASSERT_EQ(IB_ExtendIndex(fd, 0, 1, -1), 0);
  // A key is stored while the index is still good, so the failed lookup below comes from the
  // damaged count and not from an empty index.
  ASSERT_EQ(KeyIndex(fd, 0, 8).add("AAAAAAAA", 1).code, 0);
  QRTI_bbreuse(0);
  // The first value is just one above the table's 64 entries. The last is stored as FFFFFFFF,
  // which is negative when read as a signed 4-byte number. Each round overwrites the count of the
  // round before in the same file.
  for (int64_t count : {65, 1000, 0x7FFFFFFF, -1}) {
    SCOPED_TRACE(count);
    unsigned char b0[512];
    ASSERT_EQ(pread(fd, b0, 512, 0), 512);
    be_put(b0 + blk0::kNumberExtents, static_cast<uint64_t>(count), 4);
    ASSERT_EQ(pwrite(fd, b0, 512, 0), 512);
    unsigned char buf[512];
    EXPECT_EQ(IB_Prepare(fd, 0, buf), kDamagedBlock0);
    EXPECT_EQ(reuse_setting(), 0);
    // Nothing of the damaged block 0 stays for a block to be looked up in.
    EXPECT_EQ(block_offset(ixinfo.num_initial + kMaxExtents), -1);
    EXPECT_EQ(KeyIndex(fd, 0, 8).find("AAAAAAAA").code, kKeyBadIndex);
    EXPECT_EQ(check_index(fd, 0).errors, std::vector<std::string>{"bad extent count"});
  }
  close(fd);
}

TEST(IndexBlocks, ControlSectorStaysLast) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 8, 0);
  unsigned char ctrl[512] = {0xA5, 0xE1, 0x84, 0x90, 'c', 't', 'l'};
  ASSERT_EQ(pwrite(fd, ctrl, 512, 1024), 512);
  for (int i = 0; i < 3; ++i) {
    // A request for 700 bytes grows the file by 1024, the next multiple of 512. The new space
    // begins where the control sector stood: the first call returns 1024 and leaves 2560 bytes,
    // with the sector moved to byte 2048.
    int64_t at = extend_file(fd, 700);
    EXPECT_EQ(at, 1024 + i * 1024);
    struct stat st{};
    fstat(fd, &st);
    EXPECT_EQ(st.st_size, 1024 + (i + 1) * 1024 + 512);
    unsigned char last[512];
    ASSERT_EQ(pread(fd, last, 512, st.st_size - 512), 512);
    EXPECT_EQ(std::memcmp(last, ctrl, 512), 0);
  }
  close(fd);
}

TEST(IndexBlocks, AvailableCountsInitialAndChain) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 8, 4);
  {
    Prepared p(fd);
    EXPECT_TRUE(IB_Available(2));
    EXPECT_FALSE(IB_Available(3));
    uint32_t b;
    IB_Allocate(&b);
    QRTI_bbreuse(1);
    IB_Release(b);
    // One unused initial block and one block on the chain make two. With re-use switched off the
    // chain no longer counts, and the same request fails.
    EXPECT_TRUE(IB_Available(2));
    QRTI_bbreuse(0);
    EXPECT_FALSE(IB_Available(2));
    ixinfo.dirty = 0;
  }
  close(fd);
}

TEST(LargeFiles, AbsoluteSeeksAt2GNeedTheSwitch) {
  TempDir dir;
  int fd = open(dir.file("f").c_str(), O_RDWR | O_CREAT, 0644);
  LFS_Init(0);
  EXPECT_EQ(LFS_lseek(fd, 2147483648LL, SEEK_SET), -1);
  EXPECT_EQ(LFS_lseek(fd, 2147483647LL, SEEK_SET), 2147483647LL);
  // The limit applies to the absolute offset asked for. A relative seek of 10 from 2147483647
  // passes 2^31 even with the switch off, so this line depends on the seek before it.
  EXPECT_EQ(LFS_lseek(fd, 10, SEEK_CUR), 2147483657LL);
  unsigned char c = 1;
  EXPECT_EQ(large_file_pwrite(fd, &c, 1, 2147483648LL), -1);
  LFS_Init(1);
  EXPECT_EQ(LFS_lseek(fd, 2147483648LL, SEEK_SET), 2147483648LL);
  LFS_Init(0);
  close(fd);
}

}  // namespace
