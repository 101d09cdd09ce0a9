// Results of single key operations at the places that matter: a fresh index,
// exact and inexact finds, both ends, steps after a delete, duplicate counts,
// bad record numbers, a full index and damaged files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <iterator>
#include <set>
#include <vector>

#include "files/key_checker.h"
#include "files/large_file.h"
#include "qrt/byte_order.h"
#include "support/scratch_key_files.h"

namespace {

using qrt_test::TempDir;

struct Shape {
  const char* name;
  char type;
  int64_t count;
};

class KeyOps : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    fd_ = make_key_file(dir_.file("k"), GetParam().type, 8, GetParam().count);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    close(fd_);
    QRTI_bbreuse(0);
  }
  TempDir dir_;
  int fd_ = -1;
};

TEST_P(KeyOps, FreshIndexFindsTheEndKey) {
  KeyIndex ix(fd_, 0, 8);
  KeyResult r = ix.find(k8(5));
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.key, end_key(8));
  EXPECT_EQ(ix.next().code, kKeyEndOfIndex);
  ix.find(k8(5));
  ix.calbrix = 1;
  KeyResult c = ix.op(kKeyNext, std::string(8, '\0'));
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.value, 0);
}

TEST_P(KeyOps, FindsStepsAndEnds) {
  KeyIndex ix(fd_, 0, 8);
  const int n = 600;  // several leaves, and interior levels on 512-byte blocks
  for (int i = 1; i <= n; ++i) ASSERT_EQ(ix.add(k8(i * 10), i).value, i);
  EXPECT_EQ(ix.add(k8(50), 99).value, GetParam().type == 'J' ? 99 : 0);  // exists
  if (GetParam().type == 'J') ix.del(k8(50), 99);

  KeyResult exact = ix.find(k8(300));
  EXPECT_EQ(exact.value, 30);
  KeyResult inexact = ix.find(k8(301));
  EXPECT_EQ(inexact.value, -31);
  EXPECT_EQ(inexact.key, k8(310));
  EXPECT_EQ(ix.next().value, 32);
  EXPECT_EQ(ix.prev().value, 31);
  EXPECT_EQ(ix.prev().value, 30);

  // The first key and the beginning.
  EXPECT_EQ(ix.find(k8(0)).value, -1);
  KeyResult b = ix.prev();
  EXPECT_EQ(b.value, 0);
  EXPECT_EQ(b.code, 0);

  // The last key, the end key, then past the end.
  EXPECT_EQ(ix.find(k8(n * 10)).value, n);
  KeyResult e = ix.next();
  EXPECT_EQ(e.value, 0);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.key, end_key(8));
  EXPECT_EQ(ix.next().code, kKeyEndOfIndex);
  EXPECT_EQ(ix.find(k8(n * 10 + 1)).value, 0);
  EXPECT_EQ(ix.prev().value, n);

  // The high-key switch keeps a next at the end on the last real key.
  ix.highkey = 1;
  ix.find(k8(n * 10));
  KeyResult h = ix.next();
  EXPECT_EQ(h.value, 0);
  EXPECT_EQ(h.key, k8(n * 10));
  ix.highkey = 0;

  // A walk over everything in both directions.
  ix.find(k8(0));
  for (int i = 2; i <= n; ++i) ASSERT_EQ(ix.next().value, i);
  for (int i = n - 1; i >= 1; --i) ASSERT_EQ(ix.prev().value, i);
  EXPECT_TRUE(check_index(fd_, 0).ok());
}

TEST_P(KeyOps, StepsAfterDeleteGoToTheNeighbours) {
  for (int reuse : {0, 1}) {
    SCOPED_TRACE(reuse);
    QRTI_bbreuse(reuse);
    int fd = make_key_file(dir_.file("s" + std::to_string(reuse)), GetParam().type, 8, GetParam().count);
    KeyIndex ix(fd, 0, 8);
    for (int i = 1; i <= 300; ++i) ix.add(k8(i), i);
    // Empty one leaf completely (its last key included) and step across.
    for (int i = 100; i <= 220; ++i) {
      ix.find(k8(i));
      ASSERT_EQ(ix.del(k8(i), i).value, i);
      KeyResult nx = ix.next();
      ASSERT_EQ(nx.value, i + 1);
      ix.find(k8(i + 1));
      ASSERT_EQ(ix.prev().value, 99);
    }
    ix.find(k8(230));
    ix.del(k8(230), 230);
    EXPECT_EQ(ix.prev().value, 229);
    KeyCheckReport rep = check_index(fd, 0);
    EXPECT_TRUE(rep.ok()) << format_report(rep);
    if (reuse && GetParam().count < 70000) {
      EXPECT_GT(rep.free_blocks, 0);
    }
    EXPECT_EQ(rep.leaked_blocks, 0);
    close(fd);
  }
}

TEST_P(KeyOps, BadRecordNumbers) {
  KeyIndex ix(fd_, 0, 8);
  EXPECT_EQ(ix.add(k8(1), 0).code, kKeyBadRecord);
  EXPECT_EQ(ix.add(k8(1), int64_t{1} << 32).code, kKeyBadRecord);
  EXPECT_EQ(ix.add(k8(1), int64_t{1} << 31).code, kKeyBadRecord);
  LFS_Init(1);
  EXPECT_EQ(ix.add(k8(1), int64_t{1} << 31).value, int64_t{1} << 31);
  LFS_Init(0);
  EXPECT_EQ(ix.find(k8(1)).value, int64_t{1} << 31);
  EXPECT_EQ(ix.add(end_key(8), 5).value, 0);
  EXPECT_EQ(ix.del(end_key(8), 5).value, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, KeyOps,
                         ::testing::Values(Shape{"unique_512", 'I', 5000}, Shape{"dups_512", 'J', 5000},
                                           Shape{"unique_2048", 'I', 70000},
                                           Shape{"dups_2048", 'J', 70000},
                                           Shape{"big_2048", 'I', 1200000}),
                         [](const ::testing::TestParamInfo<Shape>& i) { return std::string(i.param.name); });

TEST(KeyDuplicates, CountsAndPlacementOn2048Blocks) {
  struct Case {
    int lastkey;
    std::vector<int> counts;   // in index order
    std::vector<uint32_t> recs;
  };
  for (const Case& c : {Case{0, {-3, -2, -1}, {3, 2, 1}}, Case{1, {1, 2, 3}, {1, 2, 3}}}) {
    SCOPED_TRACE(c.lastkey);
    TempDir dir;
    int fd = make_key_file(dir.file("k"), 'J', 8, 70000);
    KeyIndex ix(fd, 0, 8);
    ix.lastkey = c.lastkey;
    ix.add(k8(1), 100);
    for (uint32_t r = 1; r <= 3; ++r) ASSERT_EQ(ix.add(k8(7), r).value, r);
    ix.add(k8(9), 200);
    KeyCheckReport rep = check_index(fd, 0, true);
    ASSERT_TRUE(rep.ok()) << format_report(rep);
    ASSERT_EQ(rep.list.size(), 5u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(rep.list[i + 1].count, c.counts[i]);
      EXPECT_EQ(rep.list[i + 1].record, c.recs[i]);
    }
    // Find gives the first copy; a delete takes the copy with its record.
    EXPECT_EQ(ix.find(k8(7)).value, c.recs[0]);
    EXPECT_EQ(ix.del(k8(7), 2).value, 2);
    EXPECT_EQ(ix.del(k8(7), 2).value, 0);
    ix.find(k8(7));
    EXPECT_EQ(ix.next().value, c.recs[2]);
    EXPECT_EQ(ix.next().value, 200);
    close(fd);
  }
}

TEST(KeyDuplicates, PlacementOn512BlocksWithoutCounts) {
  for (int lastkey : {0, 1}) {
    TempDir dir;
    int fd = make_key_file(dir.file("k"), 'J', 8, 500);
    KeyIndex ix(fd, 0, 8);
    ix.lastkey = lastkey;
    for (int r = 1; r <= 100; ++r) ix.add(k8(7), r);  // spans leaves
    KeyCheckReport rep = check_index(fd, 0, true);
    ASSERT_TRUE(rep.ok()) << format_report(rep);
    ASSERT_EQ(rep.list.size(), 100u);
    for (int i = 0; i < 100; ++i)
      ASSERT_EQ(rep.list[static_cast<size_t>(i)].record, static_cast<uint32_t>(lastkey ? i + 1 : 100 - i));
    close(fd);
  }
}

TEST(KeyFull, PlainIndexWithoutRoomGivesNoBlock) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 8, 0);  // two blocks: header and root
  KeyIndex ix(fd, 0, 8);
  int i = 1;
  KeyResult r{0, 0, ""};
  for (; i < 100 && (r = ix.add(k8(i), i)).code == 0; ++i) {}
  EXPECT_EQ(r.code, kKeyNoBlock);
  EXPECT_EQ(i, 41);  // 40 keys and the end key fill 41 of 42 slots
  EXPECT_TRUE(check_index(fd, 0).ok());
  // With re-use on the same file still has no free block.
  QRTI_bbreuse(1);
  EXPECT_EQ(ix.add(k8(i), i).code, kKeyNoBlock);
  QRTI_bbreuse(0);
  // Extended, the index grows through extents.
  ASSERT_EQ(IB_ExtendIndex(fd, 0, 3, -1), 0);
  for (int j = i; j < 400; ++j) ASSERT_EQ(ix.add(k8(j), j).code, 0) << j;
  KeyCheckReport rep = check_index(fd, 0);
  EXPECT_TRUE(rep.ok()) << format_report(rep);
  EXPECT_EQ(rep.leaked_blocks, 0);
  close(fd);
}

TEST(KeyDamage, BadFilesGiveCodeTwo) {
  struct Case {
    const char* name;
    int64_t at;
    std::vector<unsigned char> bytes;
  };
  const std::vector<Case> cases = {
      {"flags above four", 12, {0, 7}},
      {"entry length zero", 0, {0, 0}},
      {"entries per block too many", 2, {0x7F, 0}},
      {"root beyond the file", 8, {0x40, 0}},
      {"root count beyond capacity", 512, {0x7F, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    int fd = make_key_file(dir.file("k"), 'I', 8, 20);
    ASSERT_EQ(pwrite(fd, c.bytes.data(), c.bytes.size(), c.at), static_cast<ssize_t>(c.bytes.size()));
    KeyIndex ix(fd, 0, 8);
    EXPECT_EQ(ix.find(k8(1)).code, kKeyBadIndex);
    EXPECT_EQ(ix.add(k8(1), 1).code, kKeyBadIndex);
    EXPECT_FALSE(check_index(fd, 0).ok());
    close(fd);
  }
}

TEST(KeyDamage, LeafChainLoopEndsWithCodeTwo) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 8, 200);
  KeyIndex ix(fd, 0, 8);
  for (int i = 1; i <= 200; ++i) ix.add(k8(i), i);
  // Find a leaf and point its next link at itself.
  KeyCheckReport rep = check_index(fd, 0, true);
  ASSERT_TRUE(rep.ok());
  unsigned char pb_blk[2];
  ix.find(k8(1));
  std::memcpy(pb_blk, ix.posblock() + 4, 2);
  uint16_t blk;
  std::memcpy(&blk, pb_blk, 2);
  unsigned char self[2] = {static_cast<unsigned char>(blk >> 8), static_cast<unsigned char>(blk)};
  ASSERT_EQ(pwrite(fd, self, 2, int64_t{blk} * 512 + 2), 2);
  // Make the leaf look short of its keys, so a search has to move right.
  unsigned char zero[2] = {0, 1};
  ASSERT_EQ(pwrite(fd, zero, 2, int64_t{blk} * 512), 2);
  EXPECT_EQ(ix.find(k8(5)).code, kKeyBadIndex);
  EXPECT_FALSE(check_index(fd, 0).ok());
  close(fd);
}

TEST(KeyDepth, PositionBlockCarriesTheIndexShape) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'J', 8, 70000);
  KeyIndex ix(fd, 0, 8);
  ix.add(k8(3), 7);
  ix.find(k8(3));
  const unsigned char* pb = ix.posblock();
  EXPECT_EQ(be_get(pb, 2), 14u);       // entry length, big-endian
  EXPECT_EQ(be_get(pb + 28, 2), 2048u);  // block size, big-endian
  EXPECT_EQ(be_get(pb + 30, 2), 9999u);
  uint16_t w;
  std::memcpy(&w, pb + 12, 2);
  EXPECT_EQ(w, 3);
  std::memcpy(&w, pb + 14, 2);
  EXPECT_EQ(w, 2);
  std::memcpy(&w, pb + 6, 2);
  EXPECT_EQ(w, 1);
  int16_t c;
  std::memcpy(&c, pb + 10, 2);
  EXPECT_EQ(c, -1);
  close(fd);
}

}  // namespace

namespace {

TEST(KeyVariable, OddLengthComparesAndCopiesAnEvenLength) {
  TempDir dir;
  int fd = make_key_file(dir.file("k"), 'I', 8, 50);
  KeyIndex ix(fd, 0, 8);
  ix.add("abcd0000", 1);
  ix.add("abc00000", 2);
  std::vector<unsigned char> pb(kPosBlockSize), work(512);
  unsigned char key[16] = {'a', 'b', 'c', 'X', 'X', 'X', 'X', 'X'};
  int code = 0;
  // A 3-byte variable: the buffer beyond it is zero, so "abc" sorts first.
  KeyRequest find;
  find.op = kKeyFind;
  find.fd = fd;
  find.key = key;
  find.posblk = pb.data();
  find.work = work.data();
  find.keylen = find.keyvarlen = 3;
  int64_t v = kroutine(find, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(v, -2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 8), std::string("abc0\0\0\0\0", 8));
  close(fd);
}

TEST(KeySettings, ReuseAndDepthCheckComeFromTheConfiguration) {
  setenv("BBREUSE", "Y", 1);
  read_reuse_setting();
  EXPECT_EQ(reuse_setting(), 1);
  setenv("BBREUSE", "N", 1);
  read_reuse_setting();
  EXPECT_EQ(reuse_setting(), 0);
  unsetenv("BBREUSE");
  EXPECT_EQ(QRTI_CheckLevel(), 1);
  // The value 8 among BBPATCH's bits switches the check off.
  struct Case {
    const char* patch;
    int check;
  };
  for (const Case& c : {Case{"8", 0}, Case{"24", 0}, Case{"7", 1}, Case{"256", 1}, Case{"16", 1}}) {
    setenv("BBPATCH", c.patch, 1);
    EXPECT_EQ(QRTI_CheckLevel(), c.check) << c.patch;
  }
  unsetenv("BBPATCH");
}

TEST(FlagIsam, MarksTheIndexExtendedAndCoversTheInitialArea) {
  struct Case {
    int extent, want;
  };
  for (const Case& c : {Case{-1, 10}, Case{2, 4}, Case{50, 50}}) {
    TempDir dir;
    int fd = make_key_file(dir.file("k"), 'I', 8, 100);
    ASSERT_EQ(IB_FlagIsam(fd, 0, c.extent), 0);
    unsigned char b[512];
    ASSERT_EQ(pread(fd, b, 512, 0), 512);
    EXPECT_TRUE(IB_IsExtended(b));
    EXPECT_EQ(be_get(b + 136, 4), static_cast<uint64_t>(c.want));
    struct stat st{};
    fstat(fd, &st);
    EXPECT_EQ(st.st_size, 100 * 512);
    close(fd);
  }
}

// The keys of the leaf copy a position block keeps (the 512-byte copy, or
// the resident 2048-byte one), the end key left out.
std::vector<std::string> copy_keys(const unsigned char* pb, bool resident) {
  const unsigned char* leaf = pb + (resident ? kPosBlockSize : 32);
  const int koff = resident ? 8 : 4;
  const int elen = static_cast<int>(be_get(pb, 2));
  std::vector<std::string> keys;
  for (int i = 0; i < static_cast<int>(be_get(leaf, 2)); ++i) {
    std::string k(reinterpret_cast<const char*>(leaf + koff + i * elen), 8);
    if (k != end_key(8)) keys.push_back(k);
  }
  return keys;
}

// A position kept across adds that split its leaf steps over every key in
// order, whether this job or another one added them, on both block sizes,
// with and without duplicates and with the resident leaf copy. Steps inside
// the copy give what the copy holds; beyond it, what the index holds.
TEST(SteppingAfterSplits, EveryKeyOnceInOrder) {
  struct Case {
    const char* name;
    char type;
    int64_t count;
    bool resident;
    int top;  // keys 0, 4, .. top before the adds
  };
  const Case cases[] = {{"unique_512", 'I', 5000, false, 600},       {"dups_512", 'J', 5000, false, 600},
                        {"unique_2048", 'I', 70000, false, 2400},    {"dups_2048", 'J', 70000, false, 2400},
                        {"resident_2048", 'I', 70000, true, 2400},   {"resident_dups_2048", 'J', 70000, true, 2400}};
  for (const Case& c : cases) {
    for (bool other_job : {false, true}) {
      for (int op : {kKeyNext, kKeyPrevious}) {
        SCOPED_TRACE(std::string(c.name) + (other_job ? " other job" : " same job") +
                     (op == kKeyNext ? " next" : " previous"));
        TempDir dir;
        const std::string path = dir.file("k");
        int fd = make_key_file(path, c.type, 8, c.count);
        ASSERT_GE(fd, 0);
        std::multiset<std::string> model;
        KeyIndex adder(fd, 0, 8);
        int rec = 0;
        for (int i = 0; i <= c.top; i += 4) {
          ASSERT_EQ(adder.add(k8(i), ++rec).code, 0);
          model.insert(k8(i));
        }
        // The walker's position, in the middle of the keys.
        KeyIndex walker(fd, 0, 8, c.resident);
        const std::string from = k8(c.top / 2);
        ASSERT_GT(walker.find(from).value, 0);
        const bool has_copy = c.resident || c.count == 5000;
        // Without a copy those bytes hold no leaf: reading them as one runs
        // past the position block.
        const std::vector<std::string> copy =
            has_copy ? copy_keys(walker.posblock(), c.resident) : std::vector<std::string>{};
        // Keys all around the position, enough to split its leaf several
        // times, and for duplicates copies of keys on both sides of it.
        std::vector<std::string> more;
        for (int i = 1; i <= c.top; i += 2) more.push_back(k8(i));
        if (c.type == 'J')
          for (int i = 8; i <= c.top; i += 24) more.push_back(k8(i));
        if (other_job) {
          const pid_t pid = fork();
          if (pid == 0) {
            const int cfd = open(path.c_str(), O_RDWR);
            KeyIndex other(cfd, 0, 8);
            int r = 100000;
            for (const std::string& k : more)
              if (other.add(k, ++r).code != 0) _exit(1);
            _exit(0);
          }
          int status = 0;
          waitpid(pid, &status, 0);
          ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
          for (const std::string& k : more) ASSERT_EQ(adder.add(k, ++rec).code, 0);
        }
        for (const std::string& k : more) model.insert(k);
        // Inside the copy what it held when taken, beyond its edge the index.
        std::vector<std::string> want;
        if (op == kKeyNext) {
          std::string edge = from;
          if (has_copy) {
            for (const std::string& k : copy)
              if (k > from) want.push_back(k);
            edge = copy.back();
          }
          for (auto it = model.upper_bound(edge); it != model.end(); ++it) want.push_back(*it);
        } else {
          std::string edge = from;
          if (has_copy) {
            for (auto it = copy.rbegin(); it != copy.rend(); ++it)
              if (*it < from) want.push_back(*it);
            edge = copy.front();
          }
          for (auto it = std::make_reverse_iterator(model.lower_bound(edge)); it != model.rend(); ++it)
            want.push_back(*it);
        }
        std::vector<std::string> got;
        for (std::size_t guard = 0; guard < model.size() + 2; ++guard) {
          KeyResult r = walker.op(op, std::string(8, '\0'));
          ASSERT_EQ(r.code, 0);
          if (r.value == 0) break;
          got.push_back(r.key);
        }
        EXPECT_EQ(got, want);
        EXPECT_TRUE(check_index(fd, 0).ok());
        close(fd);
      }
    }
  }
}
}  // namespace
