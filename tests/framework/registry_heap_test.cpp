// The registry segment and its block heap: formatting, the static area,
// first fit with and without a split, merges either way, the wrap that is
// never merged, and a damaged heap or a bad free refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "registry/registry_heap.h"
#include "support/registry_scratch.h"

using qrt_test::read_file;
using qrt_test::RegistryScratch;

namespace {

using Blocks = std::vector<std::pair<int, int>>;  // offset, size

// Follows the ring of blocks from the first one until it comes round again. Links are offsets from
// the segment's base, and a negative size marks a free block. The walk stops after 1000 blocks, so
// a damaged ring cannot hang the test.
Blocks blocks(RegistryHandle* h) {
  Blocks out;
  int32_t b = h->header->first_block;
  for (int n = 0; n < 1000; ++n) {
    const auto* blk = reinterpret_cast<const HeapBlock*>(h->base + b);
    out.push_back({b, blk->size});
    b = blk->next;
    if (b == h->header->first_block) break;
  }
  return out;
}

// A payload starts 16 bytes behind its block's offset, after the block header.
int off(RegistryHandle* h, void* payload) { return static_cast<int>(static_cast<char*>(payload) - h->base) - 16; }

TEST(RegistrySegment, FormattingKeepsTheCreatorsWords) {
  RegistryScratch r(8192);
  ASSERT_NE(r.h, nullptr);
  const RegistryHeader* hd = r.h->header;
  EXPECT_EQ(hd->size, 8192);
  EXPECT_EQ(hd->creator_word, qrt_test::kTestMarker);
  EXPECT_EQ(std::string(hd->lock_path), r.scratch.lock_file());
  EXPECT_NEAR(hd->start_time, std::time(nullptr), 5);
  // The high water starts at 232, where the first static allocation will lie.
  EXPECT_EQ(r.h->high_water - r.h->base, 232);
  EXPECT_EQ(r.h->pid, getpid());
  // The file starts with 2048 zero bytes; the string store puts its first record behind them.
  EXPECT_EQ(read_file(r.scratch.lock_file()), std::string(2048, '\0'));
  struct stat st {};
  stat(r.scratch.lock_file().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Without close-on-exec a program started from this process would inherit the lock file's
  // descriptor.
  EXPECT_NE(fcntl(r.h->lock_fd, F_GETFD) & FD_CLOEXEC, 0);
}

TEST(RegistrySegment, AttachWithoutASegmentFails) {
  // This scratch supplies the environment and the log but makes no segment, so the attach ends
  // with errno 2, ENOENT.
  qrt_test::FrameworkScratch s;
  EXPECT_EQ(SVC_Get(nullptr), nullptr);
  EXPECT_NE(s.log().find("No Shared memory : HCAshmget (" + std::to_string(cf_smkey()) + ") (errno=2"), std::string::npos)
      << s.log();
}

TEST(RegistrySegment, StaticAreaAlignsAndRefuses) {
  RegistryScratch r(4096);
  char* a = static_cast<char*>(SHM_alloc(r.h, 5));
  // The 5 bytes end at 237, and the next piece therefore starts at 240.
  EXPECT_EQ(a - r.h->base, 232);
  char* b = static_cast<char*>(SHM_alloc(r.h, 1));
  EXPECT_EQ(b - r.h->base, 240) << "raised to the next multiple of 8";
  EXPECT_EQ(SHM_alloc(r.h, -1), nullptr);
  EXPECT_NE(r.scratch.log().find("Internal error : SHM_alloc (x, -1)"), std::string::npos);
  // The request equals the whole segment, of which 241 bytes are used. The refusals must not move
  // the high water: the heap below starts at 248, which is 241 rounded up.
  EXPECT_EQ(SHM_alloc(r.h, 4096), nullptr);
  EXPECT_NE(r.scratch.log().find("No Shared memory : SHM_alloc (4096)"), std::string::npos) << r.scratch.log();
  SVC_Init(r.h);
  EXPECT_EQ(r.h->header->first_block, 248) << "the heap starts at the next multiple of 8";
  // A fresh heap is one free block over the rest of the segment: 4096 - 248 - 16 for its header,
  // which is 3832 bytes.
  EXPECT_EQ(blocks(r.h), (Blocks{{248, -(4096 - 248 - 16)}}));
}

// A heap with a free block of 56 bytes and one of 48, apart.
struct TwoHoles {
  RegistryScratch r{4096};
  void* a = nullptr;
  void* s1 = nullptr;
  void* b = nullptr;
  void* rest = nullptr;
  TwoHoles() {
    SVC_Init(r.h);
    a = SHM_mballoc(r.h, 56);
    // This small block stays in use between the two holes; without it freeing both would merge
    // them into one.
    s1 = SHM_mballoc(r.h, 8);
    b = SHM_mballoc(r.h, 48);
    // Takes exactly what is left, 3688 bytes, so the two holes are the whole free space of the
    // heap.
    rest = SHM_mballoc(r.h, 4096 - 232 - 16 - (56 + 16) - (8 + 16) - (48 + 16) - 16);
    SHM_mbfree(r.h, a);
    SHM_mbfree(r.h, b);
  }
};

TEST(RegistryHeap, SplitsWhereThirtyTwoRemainAndTakesLessWhole) {
  TwoHoles t;
  RegistryHandle* h = t.r.h;
  ASSERT_EQ(blocks(h), (Blocks{{232, -56}, {304, 8}, {328, -48}, {392, 3688}}));
  // Of the 56 bytes 32 remain, enough for a header of 16 and a payload of 16. The new free block
  // starts at 232 + 16 + 24 = 272.
  void* p = SHM_mballoc(h, 24);
  EXPECT_EQ(off(h, p), 232);
  EXPECT_EQ(blocks(h), (Blocks{{232, 24}, {272, -16}, {304, 8}, {328, -48}, {392, 3688}})) << "a 56-byte block split";
  // The hole at 272 has 16 bytes and is passed over. In the next one 24 of 48 would remain, less
  // than 32, so the block is handed out whole and keeps its size of 48.
  void* q = SHM_mballoc(h, 24);
  EXPECT_EQ(off(h, q), 328);
  EXPECT_EQ(blocks(h), (Blocks{{232, 24}, {272, -16}, {304, 8}, {328, 48}, {392, 3688}})) << "a 48-byte block whole";
  EXPECT_EQ(SHM_mballoc(h, 17), nullptr) << "24 after rounding: nothing fits";
  EXPECT_NE(t.r.scratch.log().find("No Shared memory : SHM_mballoc (17)"), std::string::npos);
  // A request for nothing is no failure: it gets a pointer and uses up a block, here the one of 16
  // bytes.
  void* z = SHM_mballoc(h, 0);
  EXPECT_EQ(off(h, z), 272) << "a zero-size payload from the first free block";
  EXPECT_EQ(blocks(h)[1], std::make_pair(272, 16));
}

TEST(RegistryHeap, NeighboursMergeInEitherOrder) {
  // Freeing x first makes the second free merge backwards; freeing y first makes it merge
  // forwards. Both must end in the same block.
  for (bool forward : {true, false}) {
    RegistryScratch r(4096);
    SVC_Init(r.h);
    void* x = SHM_mballoc(r.h, 40);
    void* y = SHM_mballoc(r.h, 64);
    // Stays in use so that the merged block ends there and does not grow into the free rest of the
    // heap.
    void* keep = SHM_mballoc(r.h, 8);
    (void)keep;
    SHM_mbfree(r.h, forward ? x : y);
    SHM_mbfree(r.h, forward ? y : x);
    const Blocks b = blocks(r.h);
    ASSERT_GE(b.size(), 2u);
    // The merged payload also gains the header that stood between the two: 40 + 64 + 16 = 120.
    EXPECT_EQ(b[0], std::make_pair(232, -(40 + 64 + 16))) << forward;
  }
}

TEST(RegistryHeap, FirstAndLastAreNeverMerged) {
  RegistryScratch r(4096);
  SVC_Init(r.h);
  void* first = SHM_mballoc(r.h, 40);
  void* middle = SHM_mballoc(r.h, 40);
  (void)middle;
  // This request leaves 16 bytes over, too few for a block of their own, so the block takes them
  // in and the ring has three blocks.
  void* last = SHM_mballoc(r.h, 4096 - 232 - 16 - 56 - 56 - 16);
  ASSERT_NE(last, nullptr);
  SHM_mbfree(r.h, last);
  // The last block links back to the first, yet they lie at opposite ends of the segment. A merge
  // that trusted the link alone would join memory that is not adjacent.
  SHM_mbfree(r.h, first);
  const Blocks b = blocks(r.h);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].second, -40);
  EXPECT_EQ(b[1].second, 40);
  EXPECT_LT(b[2].second, 0);
}

TEST(RegistryHeap, DoubleAndForeignFreesAreRefused) {
  TwoHoles t;
  RegistryHandle* h = t.r.h;
  const Blocks before = blocks(h);
  // The refusals are told by the payload's offset: block 232 has its payload at 248, the number in
  // the log.
  SHM_mbfree(h, t.a);  // free already
  SHM_mbfree(h, h->base + 100);  // the static area
  SHM_mbfree(h, static_cast<char*>(t.rest) + 8);  // inside a block
  SHM_mbfree(h, h->base + 5000);  // past the segment
  EXPECT_EQ(blocks(h), before);
  const std::string log = t.r.scratch.log();
  EXPECT_NE(log.find("Internal error : SHM_mbfree (x, 248)"), std::string::npos) << log;
  EXPECT_NE(log.find("Internal error : SHM_mbfree (x, 100)"), std::string::npos) << log;
  // Freeing a null pointer must simply return.
  SHM_mbfree(h, nullptr);
}

TEST(RegistryHeap, BrokenLinksAllocateNothingAndEveryWalkEnds) {
  TwoHoles t;
  RegistryHandle* h = t.r.h;
  // The header of the used block at 304, whose proper link is 328.
  auto* s1 = reinterpret_cast<HeapBlock*>(static_cast<char*>(t.s1) - 16);
  // In turn: past the segment, unaligned, the segment's header, the middle of a block, and the
  // first block, which closes the ring too early and hides the rest.
  for (int32_t bad : {12345, 3, 0, 328 + 8, 232}) {
    const int32_t kept = s1->next;
    s1->next = bad;
    // 100 bytes fit neither hole, so the search cannot end before it reaches the bad link.
    EXPECT_EQ(SHM_mballoc(h, 100), nullptr) << bad;
    int used = 0, free = 0, largest = 0, count = 0;
    // The counts do not matter here; the call has to return although the ring is damaged.
    SVC_MemCheck(h, &used, &free, &largest, &count, 0);
    s1->next = kept;
  }
  EXPECT_NE(t.r.scratch.log().find("Internal error : SHM_mballoc : heap damaged"), std::string::npos);
  // A size that runs past the segment.
  auto* first = reinterpret_cast<HeapBlock*>(static_cast<char*>(t.a) - 16);
  // Positive, so the block counts as used, but its end lies far behind the 4096 bytes.
  first->size = 100000;
  EXPECT_EQ(SHM_mballoc(h, 8), nullptr);
  first->size = -56;
  EXPECT_NE(SHM_mballoc(h, 40), nullptr) << "sound again";
}

TEST(RegistryHeap, MemCheckCountsAndPrints) {
  TwoHoles t;
  int used = 0, free = 0, largest = 0, count = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(SVC_MemCheck(t.r.h, &used, &free, &largest, &count, 1), 2);
  const std::string out = testing::internal::GetCapturedStdout();
  // Sizes are payloads without the 16-byte headers.
  EXPECT_EQ(used, 8 + 3688);
  EXPECT_EQ(free, 56 + 48);
  EXPECT_EQ(largest, 56);
  EXPECT_EQ(count, 2);
  // The blocks in use are printed with their offsets in hex: 130 is 304 and 188 is 392.
  EXPECT_EQ(out, "Mem block : 130 8 bytes\nMem block : 188 3688 bytes\n");
  // Lands in the first hole, which has 56 bytes, and must hand it out zeroed.
  void* z = SHM_mbcalloc(t.r.h, 40);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(z), 40), std::string(40, '\0'));
}

TEST(RegistrySegment, BackupRestoreAndDump) {
  RegistryScratch r(4096);
  SVC_Init(r.h);
  RegistryHandle* b = SVC_Backup(r.h);
  ASSERT_NE(b, nullptr);
  // Changes the live heap after the copy was taken; the restore takes this block away again, so p
  // must not be used afterwards.
  void* p = SHM_mballoc(r.h, 100);
  ASSERT_NE(p, nullptr);
  SVC_Restore(r.h, b);
  EXPECT_EQ(blocks(r.h).size(), 1u) << "the heap as it was backed up";
  // A header pointer that came over from the copy would dangle after SVC_FreeBackup.
  EXPECT_EQ(r.h->header, reinterpret_cast<RegistryHeader*>(r.h->base)) << "the live segment stays the base";
  SVC_FreeBackup(b);
  // The dump goes to cf.mem in the current directory, so the test moves into its scratch directory
  // first.
  qrt_test::InDirectory in(r.scratch.dir.path);
  EXPECT_EQ(SVC_DumpMem(r.h), 0);
  EXPECT_EQ(read_file("cf.mem").size(), static_cast<std::size_t>(232 + 1000));
  // symlink() fails where the name exists already, so the first dump has to go.
  unlink("cf.mem");
  ASSERT_EQ(symlink(r.scratch.dir.file("elsewhere").c_str(), "cf.mem"), 0);
  EXPECT_EQ(SVC_DumpMem(r.h), -1) << "never through a symbolic link";
}

}  // namespace
