// An add that splits leaves and interior blocks is cut short after each of
// its block writes in turn (later writes fail as if the process had died).
// Every such file must pass the structure check, and later adds must finish
// the interrupted split and keep every key findable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files/key_checker.h"
#include "files/large_file.h"
#include "support/scratch_key_files.h"

namespace {

using qrt_test::TempDir;

std::string k10(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%010d", n);
  return b;
}

void copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

struct Case {
  const char* name;
  int64_t count;
  int reuse;
  int blocks;  // the add cut short is the first that allocates this many blocks
};

class KeyInterrupt : public ::testing::TestWithParam<Case> {};

TEST_P(KeyInterrupt, EveryWriteBoundaryLeavesASoundFile) {
  const Case c = GetParam();
  TempDir dir;
  const std::string base = dir.file("base"), work = dir.file("work");
  QRTI_bbreuse(c.reuse);
  int fd = make_key_file(base, 'I', 10, c.count);
  ASSERT_GE(fd, 0);
  // Keys 10, 20, 30, ...: find the first add that takes the given number of
  // blocks (2: a leaf root splits; 3: a leaf and the interior root split),
  // then build the file as it was just before it.
  auto next_unused = [](int f) {
    unsigned char w[2];
    return pread(f, w, 2, 6) == 2 ? (w[0] << 8 | w[1]) : -1;
  };
  int next = 1;
  {
    KeyIndex ix(fd, 0, 10);
    for (;; ++next) {
      int before = next_unused(fd);
      ASSERT_EQ(ix.add(k10(next * 10), next).code, 0);
      if (next_unused(fd) - before >= c.blocks) break;
      ASSERT_LT(next, 200000);
    }
  }
  close(fd);
  fd = make_key_file(base, 'I', 10, c.count);
  {
    KeyIndex ix(fd, 0, 10);
    for (int i = 1; i < next; ++i) ASSERT_EQ(ix.add(k10(i * 10), i).code, 0);
  }
  close(fd);
  const std::string key = k10(next * 10);
  for (int budget = 0;; ++budget) {
    SCOPED_TRACE(::testing::Message() << c.name << " writes allowed " << budget);
    copy_file(base, work);
    int wfd = open(work.c_str(), O_RDWR);
    KeyIndex ix(wfd, 0, 10);
    set_write_budget(budget);
    KeyResult r = ix.add(key, next);
    set_write_budget(-1);
    KeyCheckReport rep = check_index(wfd, 0);
    ASSERT_TRUE(rep.ok()) << format_report(rep);
    bool complete = r.code == 0;
    // Adds around the interrupted place, then every key must be there.
    for (int i = 1; i <= next; ++i) ASSERT_EQ(ix.add(k10(i * 10 - 5), 1000000 + i).code, 0) << i;
    ix.add(key, next);
    rep = check_index(wfd, 0);
    ASSERT_TRUE(rep.ok()) << format_report(rep);
    EXPECT_EQ(rep.uncut_blocks, 0) << format_report(rep);
    for (int i = 1; i <= next; ++i) {
      ASSERT_EQ(ix.find(k10(i * 10)).value, i) << i;
      ASSERT_EQ(ix.find(k10(i * 10 - 5)).value, 1000000 + i) << i;
    }
    EXPECT_EQ(rep.entries, 2 * next);
    close(wfd);
    if (complete) {
      std::printf("%s: the splitting add makes %d block writes\n", c.name, budget);
      break;
    }
    ASSERT_LT(budget, 20);
  }
  QRTI_bbreuse(0);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyInterrupt,
                         ::testing::Values(Case{"leaf_root_512", 20000, 0, 2},
                                           Case{"leaf_root_2048", 80000, 0, 2},
                                           Case{"interior_root_512", 20000, 0, 3},
                                           Case{"interior_root_reuse_512", 20000, 1, 3},
                                           Case{"interior_root_2048", 80000, 0, 3},
                                           Case{"interior_root_reuse_2048", 80000, 1, 3}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A delete that empties a leaf (with re-use, so the leaf is released) is cut
// short after each of its writes in turn.
TEST(KeyInterruptDelete, LeafRemovalLeavesASoundFile) {
  for (int bs_count : {20000, 80000}) {
    SCOPED_TRACE(bs_count);
    TempDir dir;
    const std::string base = dir.file("base"), work = dir.file("work");
    QRTI_bbreuse(1);
    int fd = make_key_file(base, 'I', 10, bs_count);
    const int n = bs_count == 20000 ? 200 : 2000;
    {
      KeyIndex ix(fd, 0, 10);
      for (int i = 1; i <= n; ++i) ASSERT_EQ(ix.add(k10(i * 10), i).code, 0);
    }
    // Delete upward from the middle until a delete releases a block; keep
    // the file as it was before that delete.
    int victim = n / 2;
    {
      KeyIndex ix(fd, 0, 10);
      for (;; ++victim) {
        copy_file(base, work);
        ASSERT_EQ(ix.del(k10(victim * 10)).value, victim);
        if (check_index(fd, 0).free_blocks > 0) break;
        ASSERT_LT(victim, n);
      }
    }
    close(fd);
    copy_file(work, base);
    for (int budget = 0;; ++budget) {
      SCOPED_TRACE(::testing::Message() << "writes allowed " << budget);
      copy_file(base, work);
      int wfd = open(work.c_str(), O_RDWR);
      KeyIndex ix(wfd, 0, 10);
      set_write_budget(budget);
      KeyResult r = ix.del(k10(victim * 10));
      set_write_budget(-1);
      KeyCheckReport rep = check_index(wfd, 0);
      ASSERT_TRUE(rep.ok()) << format_report(rep);
      ix.del(k10(victim * 10));
      for (int i = 1; i <= n; ++i) {
        int64_t want = (i >= n / 2 && i <= victim) ? -(victim + 1) : i;
        ASSERT_EQ(ix.find(k10(i * 10)).value, want) << i;
      }
      // The freed room is usable again.
      for (int i = n / 2; i <= victim; ++i) ASSERT_EQ(ix.add(k10(i * 10), i).code, 0);
      rep = check_index(wfd, 0);
      ASSERT_TRUE(rep.ok()) << format_report(rep);
      EXPECT_EQ(rep.entries, n);
      close(wfd);
      if (r.code == 0) break;
      ASSERT_LT(budget, 20);
    }
    QRTI_bbreuse(0);
  }
}

}  // namespace

namespace {

// An add whose split takes a released block from the delete chain, cut
// short after each write: the chain head must never name a block in use.
TEST(KeyInterruptReuse, SplitIntoAReleasedBlock) {
  TempDir dir;
  const std::string base = dir.file("base"), work = dir.file("work");
  QRTI_bbreuse(1);
  int fd = make_key_file(base, 'I', 10, 0);  // extended: released blocks come before growth
  ASSERT_EQ(IB_ExtendIndex(fd, 0, 8, -1), 0);
  const int n = 300;
  int add_key = 0;
  {
    KeyIndex ix(fd, 0, 10);
    for (int i = 1; i <= n; ++i) ASSERT_EQ(ix.add(k10(i * 100), i).code, 0);
    // Empty leaves in the middle so that blocks are released.
    for (int i = 100; i <= 160; ++i) ASSERT_EQ(ix.del(k10(i * 100)).value, i);
    ASSERT_GT(check_index(fd, 0).free_blocks, 0);
    // Adds near the front until one takes a block from the chain.
    for (int i = 1;; ++i) {
      copy_file(base, work);
      int64_t before = check_index(fd, 0).free_blocks;
      ASSERT_EQ(ix.add(k10(i * 100 + 50), 5000 + i).code, 0);
      if (check_index(fd, 0).free_blocks < before) {
        add_key = i;
        break;
      }
      ASSERT_LT(i, n);
    }
  }
  close(fd);
  copy_file(work, base);
  for (int budget = 0;; ++budget) {
    SCOPED_TRACE(::testing::Message() << "writes allowed " << budget);
    copy_file(base, work);
    int wfd = open(work.c_str(), O_RDWR);
    KeyIndex ix(wfd, 0, 10);
    set_write_budget(budget);
    KeyResult r = ix.add(k10(add_key * 100 + 50), 5000 + add_key);
    set_write_budget(-1);
    KeyCheckReport rep = check_index(wfd, 0);
    ASSERT_TRUE(rep.ok()) << format_report(rep);
    // Every later allocation must take a block nothing else uses.
    for (int i = 1; i <= n; ++i) ix.add(k10(i * 100 + 70), 9000 + i);
    rep = check_index(wfd, 0);
    ASSERT_TRUE(rep.ok()) << format_report(rep);
    for (int i = 1; i <= n; ++i) ASSERT_EQ(ix.find(k10(i * 100 + 70)).value, 9000 + i) << i;
    close(wfd);
    if (r.code == 0) break;
    ASSERT_LT(budget, 20);
  }
  QRTI_bbreuse(0);
}

}  // namespace

namespace {

struct ParentCase {
  const char* name;
  int64_t count;  // 20000: 512-byte blocks, 80000: 2048
  int levels;     // interior levels above the leaves
  int offset;     // the splitting leaf's entry in its full parent, from the parent's half
};

class KeyInterruptParent : public ::testing::TestWithParam<ParentCase> {};

// A leaf splits under a parent one entry short of full, so that the parent
// splits too; the leaf's entry stands at a chosen place around the parent's
// middle. The add is cut short after each of its writes in turn: an interior
// block whose parent already names its new right half, but which was not yet
// cut, must be recognised and cut by later adds wherever the new separator
// fell, and the structure check must pass at every step.
TEST_P(KeyInterruptParent, EveryWriteBoundaryLeavesASoundFile) {
  const ParentCase c = GetParam();
  TempDir dir;
  const std::string base = dir.file("base"), work = dir.file("work");
  QRTI_bbreuse(0);
  int fd = make_key_file(base, 'I', 10, c.count);
  ASSERT_GE(fd, 0);
  const RawShape s = raw_shape(fd);
  const int half = (s.epb + 1) / 2;
  std::vector<std::pair<std::string, int64_t>> added;
  int ascending = 0;
  KeyIndex ix(fd, 0, 10);
  // Ascending keys until the lowest interior block on the right edge, at the
  // wanted depth, is one entry short of splitting.
  RawBlock parent;
  for (int i = 1;; ++i) {
    ASSERT_LT(i, 200000);
    added.emplace_back(k10(i * 10), i);
    ASSERT_EQ(ix.add(added.back().first, i).code, 0);
    int levels = 0;
    RawBlock n = raw_block(fd, s, raw_shape(fd).root);
    while (!n.leaf() && !n.tails.empty()) {
      parent = n;
      n = raw_block(fd, s, n.tails.back());
      ++levels;
    }
    if (levels == c.levels && static_cast<int>(parent.tails.size()) == s.epb - 1) {
      ascending = i;
      break;
    }
    ASSERT_LE(levels, c.levels);
  }
  // Keys into the leaf at the chosen entry until it splits; the file before
  // that add is the base.
  const int at = half + c.offset;
  const RawBlock leaf = raw_block(fd, s, parent.tails[static_cast<size_t>(at - 1)]);
  ASSERT_FALSE(leaf.keys.empty());
  const long first = std::strtol(leaf.keys.front().c_str(), nullptr, 10);
  std::string key;
  for (long k = first + 1;; ++k) {
    ASSERT_LT(k, first + 10 * s.epb);
    if (k % 5 == 0) continue;  // the keys 10 apart, and those the checks add later
    copy_file(base, work);
    unsigned char w[2];
    ASSERT_EQ(pread(fd, w, 2, 6), 2);
    const int before = w[0] << 8 | w[1];
    const std::string kk = k10(static_cast<int>(k));
    ASSERT_EQ(ix.add(kk, 500000 + k).code, 0);
    ASSERT_EQ(pread(fd, w, 2, 6), 2);
    if ((w[0] << 8 | w[1]) - before >= 2) {
      key = kk;
      break;
    }
    added.emplace_back(kk, 500000 + k);
  }
  close(fd);
  copy_file(work, base);
  const int64_t key_record = 500000 + std::strtol(key.c_str(), nullptr, 10);
  bool saw_uncut = false;  // the state the cases are about was reached
  for (int budget = 0;; ++budget) {
    SCOPED_TRACE(::testing::Message() << c.name << " writes allowed " << budget);
    copy_file(base, work);
    const int wfd = open(work.c_str(), O_RDWR);
    ASSERT_GE(wfd, 0);
    KeyIndex wx(wfd, 0, 10);
    set_write_budget(budget);
    const KeyResult r = wx.add(key, key_record);
    set_write_budget(-1);
    KeyCheckReport rep = check_index(wfd, 0);
    ASSERT_TRUE(rep.ok()) << format_report(rep);
    saw_uncut = saw_uncut || rep.uncut_blocks > 0;
    // Adds all over the index pass through the interrupted place; then every
    // key must be there once.
    int later = 0;
    for (int i = 1; i <= ascending; i += 2, ++later) ASSERT_EQ(wx.add(k10(i * 10 + 5), 1000000 + i).code, 0) << i;
    ASSERT_EQ(wx.add(key, key_record).code, 0);
    rep = check_index(wfd, 0);
    ASSERT_TRUE(rep.ok()) << format_report(rep);
    EXPECT_EQ(rep.uncut_blocks, 0) << format_report(rep);
    for (const auto& [k, rec] : added) ASSERT_EQ(wx.find(k).value, rec) << k;
    for (int i = 1; i <= ascending; i += 2) ASSERT_EQ(wx.find(k10(i * 10 + 5)).value, 1000000 + i) << i;
    ASSERT_EQ(wx.find(key).value, key_record);
    EXPECT_EQ(rep.entries, static_cast<int64_t>(added.size()) + later + 1);
    close(wfd);
    if (r.code == 0) break;
    ASSERT_LT(budget, 20);
  }
  EXPECT_TRUE(saw_uncut);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyInterruptParent,
                         ::testing::Values(ParentCase{"root_512_before_half", 20000, 1, -1},
                                           ParentCase{"root_512_at_half", 20000, 1, 0},
                                           ParentCase{"root_512_after_half", 20000, 1, 1},
                                           ParentCase{"root_2048_at_half", 80000, 1, 0},
                                           ParentCase{"inner_512_at_half", 20000, 2, 0},
                                           ParentCase{"inner_512_after_half", 20000, 2, 1}),
                         [](const ::testing::TestParamInfo<ParentCase>& i) { return std::string(i.param.name); });

}  // namespace
