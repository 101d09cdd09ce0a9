// Data files: allocation from the end and from the delete chain, the active
// count, refused second deletes, marker mode and walks of the chain.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "files/linked_records.h"
#include "qrt/byte_order.h"
#include "support/scratch_key_files.h"

namespace {

using qrt_test::TempDir;

// Each test starts on a newly truncated file of 32-byte records and drives it through get and del,
// which wrap the allocation and delete calls and keep the result code in code_. The tests then
// read the header and chain links straight from the file with pread, so return values are checked
// against the stored bytes. Some tests overwrite record bytes first, to see how allocation treats
// a damaged chain.
constexpr int kRecLen = 32;

class DataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = QRTI_Init(dir_.file("d").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'D', kRecLen, 100,
                    nullptr, 0, nullptr, 0);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { close(fd_); }
  int64_t get(int options = 0, int check = 0, int64_t max = 1000) {
    // Preset to a value no test expects, so a call that leaves the code unset cannot pass on an
    // earlier result.
    code_ = -99;
    return QRTI_Getrec_LFS(fd_, kRecLen, 0, 0, max, options, check, 0, &code_);
  }
  int del(int64_t n, int options = 0, int check = 0) {
    code_ = -99;
    QRTI_Delrec(fd_, kRecLen, 0, 0, n, check, 0, 0, options, &code_);
    return code_;
  }
  struct Header {
    int16_t status;
    int32_t chain;
    uint32_t last, active;
  };
  Header header() {
    // Big-endian fields: status in bytes 0-1, chain head in 2-5, last record in 6-9, active count
    // in 10-13. The signed cast of the head turns FF FF FF FF into -1, the empty chain.
    unsigned char h[14];
    EXPECT_EQ(pread(fd_, h, 14, 0), 14);
    return {static_cast<int16_t>(be_get(h, 2)), static_cast<int32_t>(be_get(h + 2, 4)),
            static_cast<uint32_t>(be_get(h + 6, 4)), static_cast<uint32_t>(be_get(h + 10, 4))};
  }
  // The delete chain from the header, at most limit records.
  std::vector<int64_t> chain(size_t limit = 10000) {
    std::vector<int64_t> v;
    int64_t at = header().chain;
    // The limit ends the walk when damaged links form a loop.
    while (at != -1 && v.size() < limit) {
      v.push_back(at);
      unsigned char m[6];
      EXPECT_EQ(pread(fd_, m, 6, at * kRecLen), 6);
      // A deleted record keeps its link in bytes 2-5, the same place as the head in the header.
      at = static_cast<int32_t>(be_get(m + 2, 4));
    }
    return v;
  }
  TempDir dir_;
  int fd_ = -1;
  int code_ = 0;
};

TEST_F(DataFile, FreshFileAllocatesInOrderAndReusesTheChain) {
  EXPECT_EQ(get(), 1);
  EXPECT_EQ(get(), 2);
  EXPECT_EQ(get(), 3);
  EXPECT_EQ(code_, 0);
  EXPECT_EQ(header().active, 3u);
  EXPECT_EQ(del(2), 0);
  Header h = header();
  EXPECT_EQ(h.chain, 2);
  EXPECT_EQ(h.active, 2u);
  EXPECT_EQ(h.status, -2);
  EXPECT_EQ(get(), 2);
  EXPECT_EQ(header().chain, -1);
  EXPECT_EQ(header().last, 3u);
  EXPECT_EQ(header().active, 3u);
}

TEST_F(DataFile, SecondDeleteIsRefused) {
  for (int i = 0; i < 4; ++i) get();
  // The chain head again: refused always.
  EXPECT_EQ(del(2), 0);
  EXPECT_EQ(del(2), 10);
  // Deeper in the chain: refused by the deleted-record check.
  EXPECT_EQ(del(3, 0, 1), 0);
  // Record 3 is now the head and links to 2, so comparing with the head alone would not catch this
  // one.
  EXPECT_EQ(del(2, 0, 1), 10);
  EXPECT_EQ(chain(), (std::vector<int64_t>{3, 2}));
  EXPECT_EQ(header().active, 2u);
  // Numbers never handed out and record 0 are not deletable.
  EXPECT_EQ(del(0), 10);
  EXPECT_EQ(del(5), 10);
  // Allocation after all that still hands out each record once.
  std::set<int64_t> got{get(), get(), get()};
  EXPECT_EQ(got, (std::set<int64_t>{2, 3, 5}));
}

TEST_F(DataFile, SelfLinkedHeadIsCut) {
  for (int i = 0; i < 3; ++i) get();
  ASSERT_EQ(del(2), 0);
  // Bytes 2-5 hold 2, so record 2 names itself as its successor. Following that link would hand
  // out record 2 again and again.
  unsigned char self[6] = {0, 0, 0, 0, 0, 2};
  ASSERT_EQ(pwrite(fd_, self, 6, 2 * kRecLen), 6);
  EXPECT_EQ(get(), 2);
  EXPECT_EQ(header().chain, -1);
  EXPECT_EQ(get(), 4);
}

TEST_F(DataFile, MarkerMode) {
  for (int i = 0; i < 3; ++i) get(kRecMarker);
  EXPECT_EQ(del(2, kRecMarker), 0);
  unsigned char m[6];
  ASSERT_EQ(pread(fd_, m, 6, 2 * kRecLen), 6);
  EXPECT_EQ(m[0], 0xEA);
  EXPECT_EQ(del(2, kRecMarker), 10);  // the head
  EXPECT_EQ(del(3, kRecMarker), 0);
  EXPECT_EQ(del(2, kRecMarker), 13);  // already marked
  // A head without its mark.
  unsigned char plain[1] = {0};
  ASSERT_EQ(pwrite(fd_, plain, 1, 3 * kRecLen), 1);
  EXPECT_EQ(get(kRecMarker), 0);
  EXPECT_EQ(code_, 9);
}

TEST_F(DataFile, FullFileAndBadHead) {
  EXPECT_EQ(get(0, 0, 2), 1);
  EXPECT_EQ(get(0, 0, 2), 2);
  EXPECT_EQ(get(0, 0, 2), -1);
  // A chain head that is not marked deleted.
  del(1);
  // Only the first two bytes change; the link in bytes 2-5 stays intact.
  unsigned char junk[2] = {'x', 'y'};
  ASSERT_EQ(pwrite(fd_, junk, 2, 1 * kRecLen), 2);
  EXPECT_EQ(get(0, 0, 2), 0);
  EXPECT_EQ(code_, 10);
}

TEST_F(DataFile, MixedAllocationsKeepChainAndCount) {
  // The fixed seed repeats the same sequence on every run.
  std::mt19937 rng(12345);
  std::set<int64_t> live;
  std::vector<int64_t> freed;  // the chain, head last
  for (int i = 0; i < 3000; ++i) {
    // About two steps in three allocate, and an empty live set forces an allocation.
    if (live.empty() || rng() % 3 != 0) {
      int64_t n = get(0, 1, 1000000);
      ASSERT_GT(n, 0);
      ASSERT_TRUE(live.insert(n).second) << n;
      if (!freed.empty()) {
        ASSERT_EQ(n, freed.back());
        freed.pop_back();
      }
    } else {
      auto it = live.begin();
      std::advance(it, static_cast<long>(rng() % live.size()));
      int64_t n = *it;
      ASSERT_EQ(del(n, 0, 1), 0);
      live.erase(it);
      freed.push_back(n);
    }
    if (i % 100 == 0) {
      ASSERT_EQ(header().active, live.size());
      // Reversed because freed keeps the head last while chain() lists it first.
      std::vector<int64_t> want(freed.rbegin(), freed.rend());
      ASSERT_EQ(chain(), want);
    }
  }
}

TEST_F(DataFile, ReadAndWriteByNumber) {
  unsigned char rec[kRecLen];
  std::memset(rec, 'a', sizeof rec);
  ASSERT_EQ(QRTI_Lwrite(fd_, 0, kRecLen, 3, rec, kRecLen, 0), 0);
  ASSERT_EQ(QRTI_Lwrite(fd_, 0, kRecLen, 2, rec, 5, 0), 0);  // padded with zeros
  unsigned char back[kRecLen];
  int short_read = 0;
  EXPECT_EQ(QRTI_Lread(fd_, 0, kRecLen, 2, back, kRecLen, 0, &short_read), kRecLen);
  EXPECT_EQ(short_read, 0);
  EXPECT_EQ(back[4], 'a');
  EXPECT_EQ(back[5], 0);
  EXPECT_EQ(back[kRecLen - 1], 0);
  // Nothing was written beyond record 3, so record 9 sets the short-read flag.
  QRTI_Lread(fd_, 0, kRecLen, 9, back, kRecLen, 0, &short_read);
  EXPECT_EQ(short_read, 1);
  // Calbrix layouts: record n behind a 512-byte header.
  ASSERT_EQ(QRTI_Lwrite(fd_, 0, kRecLen, 1, rec, kRecLen, kLayoutCalbrix), 0);
  EXPECT_EQ(pread(fd_, back, 1, 512), 1);
  EXPECT_EQ(back[0], 'a');
  // Counting from zero moves record 1 from byte 512 to 512 + 32 = 544.
  ASSERT_EQ(QRTI_Lwrite(fd_, 0, kRecLen, 1, rec, 1, kLayoutCalbrix | kLayoutFromZero), 0);
  EXPECT_EQ(pread(fd_, back, 2, 512 + kRecLen), 2);
  EXPECT_EQ(back[0], 'a');
  EXPECT_EQ(back[1], 0);
}

}  // namespace
