// The readers over files of the second set of writers (support/
// foreign_check), made from the layouts apart from the readers and the first
// writers: for each format and option, every key by GET, GET then NEXT, a
// START on every key and between every two neighbours followed by two
// NEXTs, a walk of every key number from below its first key, a START above
// the last key, NEXT on keys never positioned, and files without records.
// Records and order must be the writer's input sorted by the key's bytes
// (unsigned), equal keys in input order. Also: the Vision run codes, and the
// hand-made fixtures made again where both writers' choices agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foreign_check.h"
#include "hex_fixture.h"
#include "packages/foreign/bbx_reader.h"
#include "packages/foreign/cisam_reader.h"
#include "packages/foreign/icobol_reader.h"
#include "packages/foreign/tb_reader.h"
#include "packages/foreign/vision_reader.h"
#include "support/scratch_files.h"

namespace fc = foreign_check;
using qrt_test::TempDir;

namespace {

enum Format { kCisam, kIcobol, kThoroughbred, kBbx, kVision };

// A reader's operations, with the statuses where the formats differ.
struct Reader {
  std::function<int(const std::string& base)> open;
  int (*close)(int);
  std::function<int(int h, int k, const unsigned char* key, unsigned char* record)> get;
  int (*start)(int, int, const unsigned char*);
  int (*next)(int, int, unsigned char*);
  int (*record_length)(int);
  bool get_by_key;   // GET reads by key k, else by key 0 only
  int not_found;     // GET of a key that is not there
  int deleted;       // a record marked deleted (0: the format has no mark)
};

const Reader& reader(Format f) {
  static const Reader readers[] = {
      {[](const std::string& b) { return CI_Open(b.c_str(), 0); }, CI_Close,
       [](int h, int, const unsigned char* k, unsigned char* r) { return CI_ReadViaPrimary(h, k, r); },
       CI_StartIndex, CI_ReadNext, CI_RecLen, false, 2, 3},
      {[](const std::string& b) { return IC_Open(b.c_str(), 0); }, IC_Close, IC_ReadRecord, IC_StartIndex,
       IC_ReadNext, IC_RecLen, true, 2, 3},
      {[](const std::string& b) { return TB_Open(b.c_str(), 0, "A8N4"); }, TB_Close,
       [](int h, int, const unsigned char* k, unsigned char* r) { return TB_ReadViaPrimary(h, k, r); },
       TB_StartIndex, TB_ReadNext, TB_RecLen, false, -4, 0},
      {[](const std::string& b) { return BBX_Open(b.c_str(), 0, "A8N4"); }, BBX_Close,
       [](int h, int, const unsigned char* k, unsigned char* r) { return BBX_ReadViaPrimary(h, k, r); },
       BBX_StartIndex, BBX_ReadNext, BBX_RecLen, false, -4, 0},
      {[](const std::string& b) { return ACU_Open(b.c_str(), 0); }, ACU_Close, ACU_ReadRecord, ACU_StartIndex,
       ACU_ReadNext, ACU_RecLen, true, 2, 0},
  };
  return readers[f];
}

struct Case {
  const char* name;
  Format format;
  int count;
  int size = 0;          // C-ISAM node size, ICOBOL variant, Vision block size
  int node_entries = 0;  // cap on a node's entries, for deep trees
  int nkeys = 2;
  bool key1_duplicates = false;
  int deleted_every = 0;
  int vision_record = 20;  // Vision M
  bool compress = false;
  bool long_header = false;
  bool spanning = true;
  bool reverse_data = false;
  bool prefix_keys = true;
  bool end_marker = false;  // ICOBOL: an FF FF entry ends each key
  bool describe_parts = false;  // BBx with one key
  int tb_index_count = 0;       // Thoroughbred N (0: the least that holds the nodes)
  char fill = 0;                // the byte written where the layout leaves bytes open
  bool keys_between = false;    // C-ISAM, Vision: upper keys between two keys
  // NEXT on each key right after the open: 0 the first record, else that
  // status; the last one given holds for the keys after it.
  std::vector<int> unpositioned;
  // START above the last key, and NEXT after it when START gave 0 or 1.
  int start_above = 0, next_above = 1;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr int kKey0 = 8, kKey1 = 6, kRecord = 20;

// A record's bytes: key 0, key 1, filler with runs for the compression.
struct Input {
  std::vector<fc::Row> rows;
  std::vector<std::string> records;        // as the reader gives them
  std::vector<std::vector<std::string>> keys;  // [k][row]
};

std::string be(int64_t v, int n) {
  std::string s(static_cast<size_t>(n), '\0');
  for (int i = n - 1; i >= 0; --i, v >>= 8) s[static_cast<size_t>(i)] = static_cast<char>(v & 0xff);
  return s;
}

// Key 0 is the record's first 8 bytes, key 1 (two parts) the next 6; key 2
// and up turn key 0 round by a few bytes and add k - 2 bytes of key 1, so
// that each is distinct, of its own length and in its own order.
std::vector<fc::KeySpec> key_specs(int nkeys, bool key1_duplicates) {
  std::vector<fc::KeySpec> keys(static_cast<size_t>(nkeys));
  keys[0].parts = {{0, kKey0}};
  if (nkeys > 1) {
    keys[1].parts = {{kKey0, 2}, {kKey0 + 2, 4}};
    keys[1].duplicates = key1_duplicates;
  }
  for (int k = 2; k < nkeys; ++k) {
    const int turn = k % kKey0 == 0 ? 3 : k % kKey0;
    const int more = std::min(k - 2, kKey1);
    keys[static_cast<size_t>(k)].parts = {{turn, kKey0 - turn}, {0, turn}};
    if (more > 0) keys[static_cast<size_t>(k)].parts.push_back({kKey0, more});
  }
  return keys;
}

Input make_input(const Case& c, std::mt19937& rng) {
  Input in;
  in.keys.resize(static_cast<size_t>(c.nkeys));
  const std::vector<fc::KeySpec> specs = key_specs(c.nkeys, false);
  std::set<std::string> seen0, seen1;
  std::uniform_int_distribution<int> letter('A', 'Z'), byte(1, 255), number(-99999, 99999), fill(0, 4);
  const int distinct1 = c.key1_duplicates ? std::max(2, c.count / 3) : c.count;
  std::vector<std::string> pool1;
  while (static_cast<int>(pool1.size()) < distinct1) {
    std::string k(kKey1, '\0');
    for (char& ch : k) ch = static_cast<char>(byte(rng));
    if (seen1.insert(k).second) pool1.push_back(k);
  }
  const int M = c.format == kVision ? c.vision_record : kRecord;
  for (int i = 0; i < c.count; ++i) {
    std::string k0;
    do {
      k0.assign(kKey0, ' ');
      for (char& ch : k0) ch = static_cast<char>(letter(rng));
    } while (!seen0.insert(k0).second);
    const std::string k1 = pool1[static_cast<size_t>(c.key1_duplicates ? rng() % pool1.size() : i)];
    fc::Row row;
    row.deleted = c.deleted_every > 0 && i % c.deleted_every == 0;
    if (c.format == kBbx || c.format == kThoroughbred) {
      // "A8N4": the string field is key 0, the number a random value.
      const int v = number(rng);
      const char end = c.format == kBbx ? '\n' : '\x8a';
      row.data = fc::field_texts({k0, std::to_string(v)}, end);
      in.records.push_back(k0 + be(v, 4));
    } else {
      static const char runs[] = {' ', '0', '\0', 'x', '\xfb'};
      std::string filler(static_cast<size_t>(M - kKey0 - kKey1), runs[fill(rng)]);
      filler[filler.size() / 2] = static_cast<char>(letter(rng));
      row.data = k0 + k1 + filler;
      in.records.push_back(row.data);
    }
    fc::Row plain;
    plain.data = k0 + k1;
    for (int k = 0; k < c.nkeys; ++k) in.keys[static_cast<size_t>(k)].push_back(fc::row_key(specs, plain, k));
    if (c.format == kBbx || c.format == kThoroughbred)
      for (int k = 0; k < c.nkeys; ++k) row.keys.push_back(in.keys[static_cast<size_t>(k)].back());
    in.rows.push_back(row);
  }
  return in;
}

std::vector<fc::KeySpec> key_specs(const Case& c) { return key_specs(c.nkeys, c.key1_duplicates); }

// Writes the case's files in dir; the base name the reader opens.
std::string write_files(const Case& c, const Input& in, const TempDir& dir) {
  const std::vector<fc::KeySpec> keys = key_specs(c);
  std::string base = dir.file("file");
  auto save = [](const std::string& p, const std::string& bytes) { ASSERT_TRUE(fc::save_file(p, bytes)) << p; };
  switch (c.format) {
    case kCisam: {
      fc::CisamLayout l;
      l.record_length = kRecord;
      l.node_size = c.size;
      l.open_fill = c.fill;
      l.keys_between = c.keys_between;
      l.node_entries = c.node_entries;
      l.keys = keys;
      fc::TwoFiles f = fc::cisam_files(l, in.rows);
      save(base + ".dat", f.data);
      save(base + ".idx", f.index);
      break;
    }
    case kIcobol: {
      fc::IcobolLayout l;
      l.variant = c.size;
      l.record_length = kRecord;
      l.node_entries = c.node_entries;
      l.end_marker = c.end_marker;
      l.open_fill = c.fill;
      l.keys = keys;
      fc::TwoFiles f = fc::icobol_files(l, in.rows);
      fc::TwoFiles names = fc::icobol_names(base);
      save(names.data, f.data);
      save(names.index, f.index);
      break;
    }
    case kThoroughbred: {
      fc::TbLayout l;
      l.key_length = kKey0;
      l.node_entries = c.node_entries;
      l.index_count = c.tb_index_count;
      l.open_fill = c.fill;
      save(base, fc::tb_file(l, in.rows));
      break;
    }
    case kBbx: {
      fc::BbxLayout l;
      l.keys = keys;
      // Only part lengths are described; keys 2 and up in one part each, so
      // that eight keys fit the header's part list.
      for (size_t k = 2; k < l.keys.size(); ++k) l.keys[k].parts = {{0, l.keys[k].length()}};
      l.describe_parts = c.describe_parts;
      l.open_fill = c.fill;
      l.node_entries = c.node_entries;
      save(base, fc::bbx_file(l, in.rows));
      break;
    }
    case kVision: {
      fc::VisionLayout l;
      l.block_size = c.size;
      l.long_header = c.long_header;
      l.max_record = c.vision_record;
      l.compress = c.compress;
      l.prefix_keys = c.prefix_keys;
      l.spanning = c.spanning;
      l.reverse_data = c.reverse_data;
      l.open_fill = c.fill;
      l.keys_between = c.keys_between;
      l.node_entries = c.node_entries;
      l.keys = keys;
      save(base, fc::vision_file(l, in.rows));
      break;
    }
  }
  return base;
}

const Case kCases[] = {
    {.name = "CisamNode64", .format = kCisam, .count = 300, .size = 64, .deleted_every = 7,
     .fill = '\xa5', .unpositioned = {0, 0}, .start_above = 1},
    {.name = "CisamNode1024Duplicates", .format = kCisam, .count = 3000, .size = 1024, .node_entries = 12,
     .key1_duplicates = true, .unpositioned = {0, 0}, .start_above = 1},
    {.name = "CisamOneKeyNode128", .format = kCisam, .count = 400, .size = 128, .nkeys = 1, .unpositioned = {0}, .start_above = 1},
    {.name = "IcobolVariant0", .format = kIcobol, .count = 600, .size = 0, .node_entries = 6, .deleted_every = 5,
     .unpositioned = {0, 1}, .start_above = -7},
    {.name = "IcobolVariant1", .format = kIcobol, .count = 2500, .size = 1, .fill = '\xa5', .unpositioned = {0, 1},
     .start_above = -7},
    {.name = "IcobolVariant1EndMarkerDuplicates", .format = kIcobol, .count = 500, .size = 1, .node_entries = 5,
     .key1_duplicates = true, .end_marker = true, .unpositioned = {0, 1}},
    {.name = "Thoroughbred", .format = kThoroughbred, .count = 900, .node_entries = 6, .nkeys = 1,
     .fill = '\xa5', .unpositioned = {-1}},
    {.name = "ThoroughbredLargeIndexArea", .format = kThoroughbred, .count = 500, .node_entries = 4, .nkeys = 1,
     .tb_index_count = 12345, .fill = '\xa5', .unpositioned = {-1}},
    {.name = "ThoroughbredFullNodes", .format = kThoroughbred, .count = 3000, .nkeys = 1, .unpositioned = {-1}},
    {.name = "BbxTwoKeys", .format = kBbx, .count = 900, .node_entries = 5, .fill = '\xa5', .unpositioned = {0, 0},
     .next_above = -1},
    {.name = "BbxOneKeyDescribed", .format = kBbx, .count = 2000, .node_entries = 8, .nkeys = 1,
     .describe_parts = true, .unpositioned = {0}, .next_above = -1},
    {.name = "BbxOneKeyByteEight", .format = kBbx, .count = 3000, .nkeys = 1, .fill = '\xa5', .unpositioned = {0}, .next_above = -1},
    {.name = "Vision512", .format = kVision, .count = 800, .size = 512, .node_entries = 7,
     .fill = '\xa5', .unpositioned = {0, -6}},
    {.name = "Vision1024LongHeaderCompressedDuplicates", .format = kVision, .count = 1500, .size = 1024,
     .node_entries = 9, .key1_duplicates = true, .compress = true, .long_header = true, .unpositioned = {0, -6}},
    {.name = "Vision512WideRecordsBackLinks", .format = kVision, .count = 300, .size = 512, .node_entries = 5,
     .vision_record = 1300, .compress = false, .reverse_data = true, .fill = '\xa5', .unpositioned = {0, -6}},
    {.name = "Vision512WholeKeysNoSpanning", .format = kVision, .count = 700, .size = 512, .node_entries = 6,
     .vision_record = 90, .compress = true, .spanning = false, .prefix_keys = false, .fill = '\xa5', .unpositioned = {0, -6}},
    {.name = "CisamEightKeys", .format = kCisam, .count = 600, .size = 256, .nkeys = 8, .deleted_every = 11,
     .fill = '\xa5', .unpositioned = {0}, .start_above = 1},
    {.name = "IcobolFiveKeysVariant0", .format = kIcobol, .count = 700, .size = 0, .node_entries = 8, .nkeys = 5,
     .key1_duplicates = true, .fill = '\xa5', .unpositioned = {0, 1}, .start_above = -7},
    {.name = "IcobolFiveKeysVariant1", .format = kIcobol, .count = 700, .size = 1, .node_entries = 7, .nkeys = 5,
     .deleted_every = 9, .unpositioned = {0, 1}, .start_above = -7},
    {.name = "BbxEightKeys", .format = kBbx, .count = 700, .node_entries = 6, .nkeys = 8, .unpositioned = {0},
     .next_above = -1},
    {.name = "VisionElevenKeys", .format = kVision, .count = 700, .size = 1024, .node_entries = 8, .nkeys = 11,
     .key1_duplicates = true, .compress = true, .fill = '\xa5', .unpositioned = {0, -6}},
    {.name = "Vision512SixKeysLongHeader", .format = kVision, .count = 600, .size = 512, .node_entries = 6,
     .nkeys = 6, .vision_record = 40, .long_header = true, .unpositioned = {0, -6}},
    {.name = "Vision512HundredThousand", .format = kVision, .count = 100000, .size = 512, .compress = true,
     .unpositioned = {0, -6}},
    {.name = "CisamUpperKeysBetween", .format = kCisam, .count = 500, .size = 64, .deleted_every = 6,
     .keys_between = true, .unpositioned = {0, 0}, .start_above = 1},
    {.name = "VisionUpperKeysBetween", .format = kVision, .count = 600, .size = 512, .node_entries = 5,
     .key1_duplicates = true, .keys_between = true, .unpositioned = {0, -6}},
    {.name = "Vision1024FullNodes", .format = kVision, .count = 20000, .size = 1024, .compress = true,
     .unpositioned = {0, -6}},
};

class SecondWriter : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    std::mt19937 rng(static_cast<unsigned>(c.count * 31 + c.format));
    in_ = make_input(c, rng);
    base_ = write_files(c, in_, dir_);
    for (size_t k = 0; k < in_.keys.size(); ++k) {
      std::vector<int> order(in_.rows.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
      std::stable_sort(order.begin(), order.end(),
                       [&](int a, int b) {
                         return std::memcmp(in_.keys[k][a].data(), in_.keys[k][b].data(), in_.keys[k][a].size()) < 0;
                       });
      orders_.push_back(order);
    }
    h_ = r().open(base_);
    ASSERT_GE(h_, 0) << base_;
    ASSERT_EQ(r().record_length(h_), static_cast<int>(in_.records[0].size()));
  }
  void TearDown() override {
    if (h_ >= 0) r().close(h_);
  }
  const Reader& r() const { return reader(GetParam().format); }
  const unsigned char* key(const std::string& s) const { return reinterpret_cast<const unsigned char*>(s.data()); }
  int status_of(int row) const { return in_.rows[static_cast<size_t>(row)].deleted ? r().deleted : 0; }

  // NEXT on key k must give the record at place i of its order (or the end).
  void expect_next(int k, size_t i, const std::string& where) {
    std::string rec(static_cast<size_t>(r().record_length(h_)), '\0');
    int st = r().next(h_, k, reinterpret_cast<unsigned char*>(rec.data()));
    if (i >= orders_[static_cast<size_t>(k)].size()) {
      EXPECT_EQ(st, 1) << where;
      return;
    }
    const int row = orders_[static_cast<size_t>(k)][i];
    ASSERT_EQ(st, status_of(row)) << where;
    ASSERT_EQ(rec, in_.records[static_cast<size_t>(row)]) << where;
  }
  // The first place of key k's order whose key is not below s.
  size_t lower(int k, const std::string& s) const {
    const auto& o = orders_[static_cast<size_t>(k)];
    const auto& ks = in_.keys[static_cast<size_t>(k)];
    return static_cast<size_t>(std::partition_point(o.begin(), o.end(), [&](int row) {
                                 return std::memcmp(ks[static_cast<size_t>(row)].data(), s.data(), s.size()) < 0;
                               }) - o.begin());
  }

  TempDir dir_;
  Input in_;
  std::string base_;
  std::vector<std::vector<int>> orders_;
  int h_ = -1;
};

TEST_P(SecondWriter, GetOfEveryKeyInRandomOrder) {
  const Case& c = GetParam();
  std::mt19937 rng(7);
  const int nkeys = r().get_by_key ? c.nkeys : 1;
  for (int k = 0; k < nkeys; ++k) {
    std::vector<int> rows(in_.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
    std::shuffle(rows.begin(), rows.end(), rng);
    for (int row : rows) {
      const std::string& kv = in_.keys[static_cast<size_t>(k)][static_cast<size_t>(row)];
      const int want = orders_[static_cast<size_t>(k)][lower(k, kv)];  // the first of equal keys
      std::string rec(static_cast<size_t>(r().record_length(h_)), '\0');
      ASSERT_EQ(r().get(h_, k, key(kv), reinterpret_cast<unsigned char*>(rec.data())), status_of(want))
          << "key " << k << " row " << row;
      ASSERT_EQ(rec, in_.records[static_cast<size_t>(want)]) << "key " << k << " row " << row;
    }
  }
  // A key that is not there: below the first, between two, above the last
  // (ICOBOL: past the last key is -7, unless an end entry stops the search).
  const int past_last = c.format == kIcobol && !c.end_marker ? -7 : r().not_found;
  std::string between = in_.keys[0][static_cast<size_t>(orders_[0][0])];
  between.back() = static_cast<char>(between.back() + 1);
  for (const std::string& absent : {std::string(kKey0, '\0'), between, std::string(kKey0, '\xff')}) {
    const size_t at = lower(0, absent);
    if (at < in_.rows.size() && in_.keys[0][static_cast<size_t>(orders_[0][at])] == absent) continue;
    std::string rec(static_cast<size_t>(r().record_length(h_)), '\0');
    EXPECT_EQ(r().get(h_, 0, key(absent), reinterpret_cast<unsigned char*>(rec.data())),
              at == in_.rows.size() ? past_last : r().not_found);
  }
}

// GET leaves its key positioned on the record found, so that NEXT on that
// key (key 0 where GET reads by the primary key) gives the one after it.
TEST_P(SecondWriter, GetThenNextGivesTheFollowingRecord) {
  const Case& c = GetParam();
  const int nkeys = r().get_by_key ? c.nkeys : 1;
  for (int k = 0; k < nkeys; ++k) {
    const auto& o = orders_[static_cast<size_t>(k)];
    const auto& ks = in_.keys[static_cast<size_t>(k)];
    for (size_t i = 0; i < o.size(); i += 1 + o.size() / 50) {
      const std::string& kv = ks[static_cast<size_t>(o[i])];
      const size_t first = lower(k, kv);
      std::string rec(static_cast<size_t>(r().record_length(h_)), '\0');
      ASSERT_EQ(r().get(h_, k, key(kv), reinterpret_cast<unsigned char*>(rec.data())),
                status_of(o[first]));
      expect_next(k, first + 1, "NEXT after GET of place " + std::to_string(i));
    }
  }
}

TEST_P(SecondWriter, WalkOfEveryKeyFromBelowItsFirst) {
  const Case& c = GetParam();
  for (int k = 0; k < c.nkeys; ++k) {
    const std::string zero(in_.keys[static_cast<size_t>(k)][0].size(), '\0');
    ASSERT_EQ(r().start(h_, k, key(zero)), 0);
    for (size_t i = 0; i <= in_.rows.size(); ++i) expect_next(k, i, "walk of key " + std::to_string(k));
  }
}

TEST_P(SecondWriter, StartOnAndBetweenEveryKeyThenTwoNexts) {
  const Case& c = GetParam();
  for (int k = 0; k < c.nkeys; ++k) {
    const auto& ks = in_.keys[static_cast<size_t>(k)];
    const auto& o = orders_[static_cast<size_t>(k)];
    for (size_t i = 0; i < o.size(); ++i) {
      const std::string& on = ks[static_cast<size_t>(o[i])];
      if (i > 0 && ks[static_cast<size_t>(o[i - 1])] == on) continue;
      ASSERT_EQ(r().start(h_, k, key(on)), 0) << "on " << i;
      expect_next(k, i, "after START on place " + std::to_string(i));
      expect_next(k, i + 1, "second NEXT after START on place " + std::to_string(i));
      // Just above this key: the next greater key follows.
      std::string above = on;
      if (static_cast<unsigned char>(above.back()) == 0xff) continue;
      above.back() = static_cast<char>(above.back() + 1);
      const size_t j = lower(k, above);
      if (j >= o.size()) continue;
      if (ks[static_cast<size_t>(o[j])] == above) continue;
      ASSERT_EQ(r().start(h_, k, key(above)), 0) << "between " << i;
      expect_next(k, j, "after START between places " + std::to_string(i) + " and " + std::to_string(j));
      expect_next(k, j + 1, "second NEXT after START between");
    }
  }
}

TEST_P(SecondWriter, StartAboveTheLastKey) {
  const Case& c = GetParam();
  for (int k = 0; k < c.nkeys; ++k) {
    const std::string top(in_.keys[static_cast<size_t>(k)][0].size(), '\xff');
    ASSERT_EQ(r().start(h_, k, key(top)), c.start_above) << "key " << k;
    if (c.start_above < 0) continue;
    std::string rec(static_cast<size_t>(r().record_length(h_)), '\0');
    EXPECT_EQ(r().next(h_, k, reinterpret_cast<unsigned char*>(rec.data())), c.next_above) << "key " << k;
  }
}

TEST_P(SecondWriter, NextOnKeysNeverPositioned) {
  const Case& c = GetParam();
  for (int k = 0; k < c.nkeys; ++k) {
    r().close(h_);
    h_ = r().open(base_);
    ASSERT_GE(h_, 0);
    const int fresh = c.unpositioned[std::min(static_cast<size_t>(k), c.unpositioned.size() - 1)];
    if (c.format == kVision && k == 1) {
      // NEXT reads on only in the order of the key last started.
      const std::string zero(in_.keys[1][0].size(), '\0');
      std::string rec(static_cast<size_t>(r().record_length(h_)), '\0');
      ASSERT_EQ(r().start(h_, 1, key(zero)), 0);
      EXPECT_EQ(r().next(h_, 0, reinterpret_cast<unsigned char*>(rec.data())), -6);
      continue;
    }
    if (fresh == 0) {
      expect_next(k, 0, "first NEXT of key " + std::to_string(k));
      expect_next(k, 1, "second NEXT of key " + std::to_string(k));
    } else {
      std::string rec(static_cast<size_t>(r().record_length(h_)), '\0');
      EXPECT_EQ(r().next(h_, k, reinterpret_cast<unsigned char*>(rec.data())), fresh)
          << "key " << k;
    }
  }
}

// Files without records: an empty root. GET finds nothing, and NEXT, fresh
// or after a START, comes to the end (or, where the Parts say so, gives
// the reader's code for it).
TEST(SecondWriterEmpty, NothingToRead) {
  const struct {
    Case c;
    int get, fresh_next, start, next_after_start;
  } cases[] = {
      {{.name = "C-ISAM", .format = kCisam, .count = 0, .size = 512, .unpositioned = {}}, 2, 1, 1, 1},
      {{.name = "ICOBOL", .format = kIcobol, .count = 0, .size = 1, .unpositioned = {}}, -7, 1, -7, 1},
      {{.name = "Thoroughbred", .format = kThoroughbred, .count = 0, .nkeys = 1, .unpositioned = {}}, -4, -1, 0, 1},
      {{.name = "BBx", .format = kBbx, .count = 0, .nkeys = 1, .unpositioned = {}}, -4, 1, 0, -1},
      {{.name = "Vision", .format = kVision, .count = 0, .size = 512, .unpositioned = {}}, 2, 1, 0, 1},
  };
  for (const auto& e : cases) {
    TempDir dir;
    std::mt19937 rng(1);
    const Input in = make_input(e.c, rng);
    const std::string base = write_files(e.c, in, dir);
    const Reader& r = reader(e.c.format);
    const int h = r.open(base);
    ASSERT_GE(h, 0) << e.c.name;
    std::string rec(static_cast<size_t>(std::max(r.record_length(h), 1)), '\0');
    auto* out = reinterpret_cast<unsigned char*>(rec.data());
    const std::string key(kKey0, 'M');
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    EXPECT_EQ(r.next(h, 0, out), e.fresh_next) << e.c.name;
    EXPECT_EQ(r.get(h, 0, k, out), e.get) << e.c.name;
    EXPECT_EQ(r.start(h, 0, k), e.start) << e.c.name;
    EXPECT_EQ(r.next(h, 0, out), e.next_after_start) << e.c.name;
    r.close(h);
  }
}

// The run codes of a stored record, each expanded by the reader; the
// records are stored as given, with bit 15 of their length clear.
TEST(SecondWriterVision, RunCodesExpand) {
  const struct {
    std::string stored;
    std::string data;  // what the reader gives, blank-padded to M
  } cases[] = {
      {"K01\xfd\x05" "AB", "K01     AB"},
      {"K02\xfa\xfa\xfa\xff", "K02\xfa\xff"},
      {"K03\xfb\x03z", std::string("K03\0\0\0z", 7)},
      {"K04\xfc\x04", "K040000"},
      {"K05\xfe*\x06!", "K05******!"},
      {"K06\xfe\xfd\x02\xfb\x01", std::string("K06\xfd\xfd\0", 6)},
      {"K07plain", "K07plain"},
  };
  constexpr int M = 12;
  std::vector<fc::Row> rows;
  for (const auto& c : cases) {
    fc::Row row;
    row.data = c.stored.substr(0, 3);
    row.stored = c.stored;
    rows.push_back(row);
  }
  for (int block : {512, 1024}) {
    TempDir dir;
    fc::VisionLayout l;
    l.block_size = block;
    l.max_record = M;
    l.compress = true;
    l.keys.resize(1);
    l.keys[0].parts = {{0, 3}};
    // The key is the record's first 3 bytes; row.data gives it.
    ASSERT_TRUE(fc::save_file(dir.file("v"), fc::vision_file(l, rows)));
    const int h = ACU_Open(dir.file("v").c_str(), 0);
    ASSERT_GE(h, 0);
    for (const auto& c : cases) {
      std::string rec(M, '\0');
      ASSERT_EQ(ACU_ReadViaPrimary(h, reinterpret_cast<const unsigned char*>(c.stored.data()),
                                   reinterpret_cast<unsigned char*>(rec.data())), 0) << c.data;
      std::string want = c.data;
      want.resize(M, ' ');
      EXPECT_EQ(rec, want) << block << " " << c.stored.substr(0, 3);
    }
    // NEXT reads on only in the order of the key last started.
    std::string rec(M, '\0');
    EXPECT_EQ(ACU_ReadNext(h, 1, reinterpret_cast<unsigned char*>(rec.data())), -7);
    EXPECT_EQ(ACU_Close(h), 0);
  }
}

// The hand-made fixtures, made again by the second writers from the records
// their comments give: where both make the same choices of the bytes the
// layouts leave open, every byte agrees. (The C-ISAM index differs only in
// two open choices; BBx and Vision place nodes and records elsewhere.)
TEST(SecondWriterFixtures, SameBytesWhereTheChoicesAgree) {
  auto fixture = [](const std::string& name) {
    return foreign_writer::read_hex_fixture(std::string(QRT_FOREIGN_FIXTURES) + "/" + name);
  };
  std::vector<fc::Row> ic(2);
  ic[0].data = "AB2xyz";
  ic[1].data = "AB1abc";
  for (int variant : {0, 1}) {
    fc::IcobolLayout l;
    l.variant = variant;
    l.variant_byte = 1;
    l.record_length = 6;
    l.keys.resize(1);
    l.keys[0].parts = {{0, 3}};
    const fc::TwoFiles f = fc::icobol_files(l, ic);
    const std::string stem = "icobol_v" + std::to_string(variant);
    EXPECT_EQ(f.data, fixture(stem + ".xd.hex")) << stem;
    EXPECT_EQ(f.index, fixture(stem + ".nx.hex")) << stem;
  }

  std::vector<fc::Row> tb(2);
  tb[0].keys = {"KEY2"};
  tb[0].data = fc::field_texts({"KEY2", "25"}, '\x8a');
  tb[1].keys = {"KEY1"};
  tb[1].data = fc::field_texts({"KEY1", "-3"}, '\x8a');
  fc::TbLayout tl;
  tl.key_length = 4;
  tl.index_count = 32;
  EXPECT_EQ(fc::tb_file(tl, tb), fixture("tb_min.hex"));

  std::vector<fc::Row> ci(2);
  ci[0].data = "KEY2xy";
  ci[1].data = "KEY1ab";
  fc::CisamLayout cl;
  cl.record_length = 6;
  cl.node_size = 64;
  cl.keys.resize(1);
  cl.keys[0].parts = {{0, 4}};
  const fc::TwoFiles cf = fc::cisam_files(cl, ci);
  EXPECT_EQ(cf.data, fixture("cisam_min.dat.hex"));
  // Open here: the bytes in use of the key-description node (0x40), and
  // the index's length past its last node (512 here, for the dictionary read).
  std::string index = fixture("cisam_min.idx.hex");
  ASSERT_EQ(index.size(), 192u);
  index[0x41] = cf.index[0x41];
  EXPECT_EQ(cf.index.substr(0, 192), index);
}

INSTANTIATE_TEST_SUITE_P(Formats, SecondWriter, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
