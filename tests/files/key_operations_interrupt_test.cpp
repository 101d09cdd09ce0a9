// An add that splits leaves and interior blocks is cut short after each of
// its block writes in turn (later writes fail as if the process had died).
// Every such file must pass the structure check, and later adds must finish
// the interrupted split and keep every key findable.
#include <gtest/gtest.h>

#include <algorithm>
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

// An index of 10-byte keys built by ascending adds to a chosen shape, and
// the adds that built it.
struct Shaped {
  RawShape s;
  int half = 0;
  RawBlock full;  // the interior block one entry short of splitting
  int ascending = 0;
  std::vector<std::pair<std::string, int64_t>> added;
};

// Ascending keys until the interior block at level at (0: the root) on the
// right edge, with levels interior levels in all, is one entry short of
// splitting.
void build_shape(int fd, int levels, int at, Shaped* out) {
  out->s = raw_shape(fd);
  out->half = (out->s.epb + 1) / 2;
  KeyIndex ix(fd, 0, 10);
  for (int i = 1;; ++i) {
    ASSERT_LT(i, 200000);
    out->added.emplace_back(k10(i * 10), i);
    ASSERT_EQ(ix.add(out->added.back().first, i).code, 0);
    std::vector<RawBlock> edge;
    for (RawBlock n = raw_block(fd, out->s, raw_shape(fd).root); !n.leaf() && !n.tails.empty();
         n = raw_block(fd, out->s, n.tails.back()))
      edge.push_back(n);
    ASSERT_LE(static_cast<int>(edge.size()), levels);
    if (static_cast<int>(edge.size()) == levels &&
        static_cast<int>(edge[static_cast<size_t>(at)].tails.size()) == out->s.epb - 1) {
      out->full = edge[static_cast<size_t>(at)];
      out->ascending = i;
      return;
    }
  }
}

// Adds all over the index pass through an interrupted place and finish what
// was cut short; then the file is sound and every key is there once.
void expect_repaired(int fd, const Shaped& sh, const std::string& key, int64_t record) {
  KeyIndex ix(fd, 0, 10);
  int later = 0;
  for (int i = 1; i <= sh.ascending; i += 2, ++later) ASSERT_EQ(ix.add(k10(i * 10 + 5), 1000000 + i).code, 0) << i;
  ASSERT_EQ(ix.add(key, record).code, 0);
  const KeyCheckReport rep = check_index(fd, 0);
  ASSERT_TRUE(rep.ok()) << format_report(rep);
  EXPECT_EQ(rep.uncut_blocks, 0) << format_report(rep);
  for (const auto& [k, rec] : sh.added) ASSERT_EQ(ix.find(k).value, rec) << k;
  for (int i = 1; i <= sh.ascending; i += 2) ASSERT_EQ(ix.find(k10(i * 10 + 5)).value, 1000000 + i) << i;
  ASSERT_EQ(ix.find(key).value, record);
  EXPECT_EQ(rep.entries, static_cast<int64_t>(sh.added.size()) + later + 1);
}

// The keys of the index stepping forward from the start and backward from
// the end (given back in order); empty when both match the structure
// check's listing, else how they differ.
std::string scans_disagree(int fd) {
  const KeyCheckReport rep = check_index(fd, 0, true);
  std::vector<std::string> listed, forward, backward;
  for (const KeyEntry& e : rep.list) listed.push_back(e.key);
  KeyIndex ix(fd, 0, 10);
  for (KeyResult r = ix.find(std::string(10, '\0')); r.code == 0 && r.value != 0 && forward.size() <= listed.size();
       r = ix.next())
    forward.push_back(r.key);
  KeyResult r = ix.find(end_key(10));
  if (r.code == 0 && r.value == 0) r = ix.prev();
  for (; r.code == 0 && r.value != 0 && backward.size() <= listed.size(); r = ix.prev()) backward.push_back(r.key);
  std::reverse(backward.begin(), backward.end());
  if (forward != listed) return "a forward scan gives " + std::to_string(forward.size()) + " of " + std::to_string(listed.size()) + " keys";
  if (backward != listed) return "a backward scan gives " + std::to_string(backward.size()) + " of " + std::to_string(listed.size()) + " keys";
  return {};
}

int next_unused(int fd) {
  unsigned char w[2];
  return pread(fd, w, 2, 6) == 2 ? (w[0] << 8 | w[1]) : -1;
}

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
  Shaped sh;
  ASSERT_NO_FATAL_FAILURE(build_shape(fd, c.levels, c.levels - 1, &sh));
  // Keys into the leaf at the chosen entry until it splits; the file before
  // that add is the base.
  KeyIndex ix(fd, 0, 10);
  const RawBlock leaf = raw_block(fd, sh.s, sh.full.tails[static_cast<size_t>(sh.half + c.offset - 1)]);
  ASSERT_FALSE(leaf.keys.empty());
  const long first = std::strtol(leaf.keys.front().c_str(), nullptr, 10);
  std::string key;
  for (long k = first + 1;; ++k) {
    ASSERT_LT(k, first + 10 * sh.s.epb);
    if (k % 5 == 0) continue;  // the keys 10 apart, and those the checks add later
    copy_file(base, work);
    const int before = next_unused(fd);
    const std::string kk = k10(static_cast<int>(k));
    ASSERT_EQ(ix.add(kk, 500000 + k).code, 0);
    if (next_unused(fd) - before >= 2) {
      key = kk;
      break;
    }
    sh.added.emplace_back(kk, 500000 + k);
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
    const KeyCheckReport rep = check_index(wfd, 0);
    ASSERT_TRUE(rep.ok()) << format_report(rep);
    saw_uncut = saw_uncut || rep.uncut_blocks > 0;
    // Steps in both directions pass the interrupted place before any add
    // has finished what was cut short.
    EXPECT_EQ(scans_disagree(wfd), "") << format_report(rep);
    ASSERT_NO_FATAL_FAILURE(expect_repaired(wfd, sh, key, key_record));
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

struct LegacyCase {
  const char* name;
  int levels;  // interior levels above the leaves: 1, the child that split is a leaf; 2, interior
};

class KeyLegacyCut : public ::testing::TestWithParam<LegacyCase> {};

// A root split that put a child's new separator at the end of the old half
// and the entry behind it, naming the child's new block, at the head of the
// new block, as files may hold. Killed once the new root named both halves
// but before the old root was cut, the add left the old root naming the
// child with the child's old key, above the bound. The check takes it as a cut not yet made; the
// next adds make it, the child's own cut too.
TEST_P(KeyLegacyCut, IsFoundAndMade) {
  const LegacyCase c = GetParam();
  TempDir dir;
  const std::string base = dir.file("base"), work = dir.file("work");
  QRTI_bbreuse(0);
  int fd = make_key_file(base, 'I', 10, 20000);
  ASSERT_GE(fd, 0);
  Shaped sh;
  ASSERT_NO_FATAL_FAILURE(build_shape(fd, c.levels, 0, &sh));
  // Keys into the root's child at the middle until the root splits; the
  // file before that add is the base.
  const uint32_t old_root = sh.s.root = raw_shape(fd).root;
  const uint32_t child = sh.full.tails[static_cast<size_t>(sh.half - 1)];
  const long lo = std::strtol(sh.full.keys[static_cast<size_t>(sh.half - 2)].c_str(), nullptr, 10);
  KeyIndex ix(fd, 0, 10);
  std::string key;
  for (long k = lo + 1; key.empty(); ++k) {
    ASSERT_LT(k, std::strtol(sh.full.keys[static_cast<size_t>(sh.half - 1)].c_str(), nullptr, 10));
    if (k % 5 == 0) continue;
    copy_file(base, work);
    const std::string kk = k10(static_cast<int>(k));
    ASSERT_EQ(ix.add(kk, 500000 + k).code, 0);
    if (raw_shape(fd).root != old_root) key = kk;
    else sh.added.emplace_back(kk, 500000 + k);
  }
  close(fd);
  copy_file(work, base);
  const int64_t key_record = 500000 + std::strtol(key.c_str(), nullptr, 10);
  // The add cut short just after block 0 names the new root.
  int wfd = -1;
  for (int budget = 0; budget < 20; ++budget) {
    copy_file(base, work);
    wfd = open(work.c_str(), O_RDWR);
    ASSERT_GE(wfd, 0);
    KeyIndex wx(wfd, 0, 10);
    set_write_budget(budget);
    const KeyResult r = wx.add(key, key_record);
    set_write_budget(-1);
    ASSERT_NE(r.code, 0) << "no write boundary names the new root before the old one is cut";
    if (raw_shape(wfd).root != old_root) break;
    close(wfd);
    wfd = -1;
  }
  ASSERT_GE(wfd, 0);
  // As the earlier version left it: the new block's first entry, the
  // child's separator, was never there, and the new root's bound for the
  // old root is that separator's key.
  const uint32_t new_root = raw_shape(wfd).root;
  RawBlock top = raw_block(wfd, sh.s, new_root);
  ASSERT_EQ(top.tails.size(), 2u);
  ASSERT_EQ(top.tails[0], old_root);
  RawBlock right = raw_block(wfd, sh.s, top.tails[1]);
  ASSERT_GE(right.tails.size(), 3u);
  ASSERT_EQ(right.tails[0], child);
  top.keys[0] = right.keys[0];
  right.keys.erase(right.keys.begin());
  right.tails.erase(right.tails.begin());
  ASSERT_TRUE(raw_put_block(wfd, sh.s, new_root, top));
  ASSERT_TRUE(raw_put_block(wfd, sh.s, top.tails[1], right));
  const KeyCheckReport rep = check_index(wfd, 0);
  ASSERT_TRUE(rep.ok()) << format_report(rep) << describe_block(wfd, old_root);
  EXPECT_EQ(rep.uncut_blocks, c.levels) << format_report(rep);
  EXPECT_EQ(scans_disagree(wfd), "");
  ASSERT_NO_FATAL_FAILURE(expect_repaired(wfd, sh, key, key_record));
  close(wfd);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyLegacyCut,
                         ::testing::Values(LegacyCase{"leaf_child", 1}, LegacyCase{"interior_child", 2}),
                         [](const ::testing::TestParamInfo<LegacyCase>& i) { return std::string(i.param.name); });

}  // namespace
