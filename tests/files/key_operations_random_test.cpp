// Random adds, deletes, finds and steps against an in-memory model of the
// index order, with the structure checker after every batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "files/key_checker.h"
#include "support/scratch_key_files.h"

namespace {

using qrt_test::TempDir;

struct Config {
  const char* name;
  char type;
  int64_t count;  // initial blocks asked for (70000 and up gives 2048-byte blocks)
  bool lastkey;
  bool reuse;
  bool resident;
  int key_space;
  uint32_t first_block = 0;  // > 0: new blocks are numbered from here (3-byte numbers)
};

struct Entry {
  std::string key;
  int64_t rec;
};

// The index order as the operations define it, with a cursor.
class Model {
 public:
  explicit Model(bool dups, bool lastkey) : dups_(dups), lastkey_(lastkey) {}
  size_t lower(const std::string& k) const {
    return static_cast<size_t>(std::lower_bound(v_.begin(), v_.end(), k,
                                                [](const Entry& e, const std::string& s) { return e.key < s; }) -
                               v_.begin());
  }
  size_t upper(const std::string& k) const {
    return static_cast<size_t>(std::upper_bound(v_.begin(), v_.end(), k,
                                                [](const std::string& s, const Entry& e) { return s < e.key; }) -
                               v_.begin());
  }
  // Returns the record number the add reports.
  int64_t add(const std::string& k, int64_t rec) {
    size_t i = lower(k);
    bool exists = i < v_.size() && v_[i].key == k;
    if (exists && !dups_) return 0;
    v_.insert(v_.begin() + static_cast<long>(lastkey_ ? upper(k) : i), Entry{k, rec});
    valid_ = false;
    return rec;
  }
  int64_t del(const std::string& k, int64_t rec) {
    size_t i = lower(k);
    while (i < v_.size() && v_[i].key == k && dups_ && v_[i].rec != rec) ++i;
    if (i >= v_.size() || v_[i].key != k) {
      valid_ = false;
      return 0;
    }
    int64_t r = v_[i].rec;
    v_.erase(v_.begin() + static_cast<long>(i));
    valid_ = true;
    at_entry_ = false;
    p_ = static_cast<long>(i) - 1;
    return r;
  }
  // find: the value and the key reached.
  int64_t find(const std::string& k, std::string* got) {
    size_t i = lower(k);
    valid_ = true;
    at_entry_ = true;
    p_ = static_cast<long>(i);
    if (i == v_.size()) {
      got->clear();
      return 0;
    }
    *got = v_[i].key;
    return v_[i].key == k ? v_[i].rec : -v_[i].rec;
  }
  // Step: code 3 past the end, value 0 at the end key or the beginning.
  int64_t step(bool next, std::string* got, int* code) {
    long t = next ? p_ + 1 : (at_entry_ ? p_ - 1 : p_);
    *code = 0;
    got->clear();
    if (t > static_cast<long>(v_.size())) {
      *code = 3;
      valid_ = false;
      return 0;
    }
    if (t < 0) {
      valid_ = false;
      return 0;
    }
    p_ = t;
    at_entry_ = true;
    if (t == static_cast<long>(v_.size())) return 0;
    *got = v_[static_cast<size_t>(t)].key;
    return v_[static_cast<size_t>(t)].rec;
  }
  bool valid() const { return valid_; }
  const std::vector<Entry>& entries() const { return v_; }
  std::vector<int64_t> recs_of(const std::string& k) const {
    std::vector<int64_t> r;
    for (size_t i = lower(k); i < v_.size() && v_[i].key == k; ++i) r.push_back(v_[i].rec);
    return r;
  }

 private:
  bool dups_, lastkey_;
  std::vector<Entry> v_;
  bool valid_ = false, at_entry_ = true;
  long p_ = 0;
};

class KeyRandom : public ::testing::TestWithParam<Config> {};

TEST_P(KeyRandom, AgreesWithModelAndChecker) {
  const Config cfg = GetParam();
  constexpr int kKeyLen = 8;
  constexpr int kOps = 15000;
  constexpr int kBatch = 1000;
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("KEYED_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::printf("%s: seed %u (KEYED_SEED to repeat)\n", cfg.name, seed);
  std::mt19937 rng(seed);
  TempDir dir;
  int fd = make_key_file(dir.file("k"), cfg.type, kKeyLen, cfg.count);
  ASSERT_GE(fd, 0);
  if (cfg.first_block) {
    unsigned char lo[2] = {static_cast<unsigned char>(cfg.first_block >> 8),
                           static_cast<unsigned char>(cfg.first_block)};
    unsigned char hi = static_cast<unsigned char>(cfg.first_block >> 16);
    ASSERT_EQ(pwrite(fd, lo, 2, 6), 2);
    ASSERT_EQ(pwrite(fd, &hi, 1, 17), 1);
  }
  QRTI_bbreuse(cfg.reuse);
  KeyIndex ix(fd, 0, kKeyLen, cfg.resident);
  ix.lastkey = cfg.lastkey;
  Model m(cfg.type == 'J', cfg.lastkey);
  const std::string end = end_key(kKeyLen);
  int64_t next_rec = 1;
  auto rand_key = [&] {
    char b[16];
    std::snprintf(b, sizeof b, "%08d", static_cast<int>(rng() % static_cast<unsigned>(cfg.key_space)));
    return std::string(b);
  };
  for (int i = 1; i <= kOps; ++i) {
    unsigned pick = rng() % 100;
    // The second half mostly deletes, so leaves empty out and blocks are freed.
    if (i > kOps / 2 && pick < 65) pick = pick < 20 ? pick : 40 + pick % 25;
    SCOPED_TRACE(::testing::Message() << cfg.name << " seed " << seed << " op " << i);
    if (std::getenv("KEYED_TRACE") && i > std::atoi(std::getenv("KEYED_TRACE")))
      std::printf("op %d pick %u\n", i, pick);
    if (pick < 40) {
      std::string k = rand_key();
      int64_t rec = next_rec++;
      KeyResult r = ix.add(k, rec);
      ASSERT_EQ(r.code, 0);
      ASSERT_EQ(r.value, m.add(k, rec)) << "add " << k;
    } else if (pick < 65) {
      std::string k = rand_key();
      if (!m.entries().empty() && rng() % 4 != 0) k = m.entries()[rng() % m.entries().size()].key;
      std::vector<int64_t> recs = m.recs_of(k);
      int64_t rec = recs.empty() ? 0 : recs[rng() % recs.size()];
      if (std::getenv("KEYED_TRACE") && i > std::atoi(std::getenv("KEYED_TRACE"))) {
        KeyCheckReport b = check_index(fd, 0, true);
        for (const auto& e : b.list)
          if (e.key == k) std::printf("    before: %s %d %u\n", e.key.c_str(), e.count, e.record);
      }
      KeyResult r = ix.del(k, rec);
      if (std::getenv("KEYED_TRACE") && i > std::atoi(std::getenv("KEYED_TRACE")))
        std::printf("  del %s %lld -> %lld\n", k.c_str(), (long long)rec, (long long)r.value);
      ASSERT_EQ(r.code, 0);
      ASSERT_EQ(r.value, m.del(k, rec)) << "delete " << k;
      if (r.value == 0) {  // keep both cursors in step
        std::string w;
        m.find(k, &w);
        ix.find(k);
      }
    } else if (pick < 80 || !m.valid()) {
      std::string k = rand_key(), want;
      KeyResult r = ix.find(k);
      if (std::getenv("KEYED_TRACE") && i > std::atoi(std::getenv("KEYED_TRACE")))
        std::printf("  find %s -> %lld %s\n", k.c_str(), (long long)r.value, r.key.c_str());
      ASSERT_EQ(r.code, 0);
      int64_t v = m.find(k, &want);
      ASSERT_EQ(r.value, v) << "find " << k;
      ASSERT_EQ(r.key, want.empty() ? end : want);
    } else {
      bool next = pick < 90;
      std::string want;
      int code = 0;
      int64_t v = m.step(next, &want, &code);
      KeyResult r = next ? ix.next() : ix.prev();
      if (std::getenv("KEYED_TRACE") && i > std::atoi(std::getenv("KEYED_TRACE")))
        std::printf("  %s -> %lld %s\n", next ? "next" : "prev", (long long)r.value, r.key.c_str());
      ASSERT_EQ(r.code, code) << (next ? "next" : "previous");
      if (r.value != v) {
        if (std::getenv("KEYED_KEEP")) std::system(("cp " + dir.file("k") + " /tmp/fail.k").c_str());
        KeyCheckReport rep = check_index(fd, 0, true);
        for (const auto& e : rep.list)
          if (e.key == want || e.key == r.key)
            std::printf("  %s %d %u\n", e.key.c_str(), e.count, e.record);
      }
      ASSERT_EQ(r.value, v) << (next ? "next" : "previous") << " want " << want << " got " << r.key;
      if (v != 0) {
        ASSERT_EQ(r.key, want);
      }
      if (!m.valid()) {
        std::string k = rand_key(), w;
        m.find(k, &w);
        ix.find(k);
      }
    }
    if (i % kBatch == 0 || std::getenv("KEYED_CHECK_ALL")) {
      KeyCheckReport rep = check_index(fd, 0, true);
      ASSERT_TRUE(rep.ok()) << format_report(rep);
      ASSERT_EQ(rep.unlinked_leaves, 0);
      if (!cfg.first_block) {
        ASSERT_EQ(rep.leaked_blocks, 0) << format_report(rep);
      }
      const auto& e = m.entries();
      ASSERT_EQ(rep.list.size(), e.size());
      for (size_t j = 0; j < e.size(); ++j) {
        ASSERT_EQ(rep.list[j].key, e[j].key) << j;
        ASSERT_EQ(rep.list[j].record, static_cast<uint32_t>(e[j].rec)) << j;
      }
    }
  }
  std::printf("%s", format_report(check_index(fd, 0)).c_str());
  QRTI_bbreuse(0);
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Configs, KeyRandom,
    ::testing::Values(Config{"small_unique", 'I', 20000, false, false, false, 4000},
                      Config{"small_dups", 'J', 20000, false, false, false, 800},
                      Config{"small_dups_last", 'J', 20000, true, false, false, 800},
                      Config{"small_reuse", 'I', 20000, false, true, false, 3000},
                      Config{"big_unique", 'I', 70000, false, false, false, 20000},
                      Config{"big_dups", 'J', 70000, false, false, false, 1500},
                      Config{"big_dups_last_reuse", 'J', 70000, true, true, false, 1500},
                      Config{"big_resident_reuse", 'I', 70000, false, true, true, 5000},
                      Config{"three_byte_blocks", 'J', 1200000, false, true, false, 2000, 70000}),
    [](const ::testing::TestParamInfo<Config>& i) { return std::string(i.param.name); });

}  // namespace
