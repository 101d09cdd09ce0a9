// The writers' files read back by BASIC programs through CALL "ICOBOL", for
// each format: records with distinct random keys in trees of three levels
// or more, read by GET of every key in random order and by START and NEXT
// over every key number, with records and order those of the writer's input
// sorted by that key's bytes; START between two keys, equal to a key of a
// node above the leaves, below the first and above the last; NEXT on a key
// never positioned; deleted records.
#include "foreign_basic.h"

#include <algorithm>
#include <random>

#include "bbx_writer.h"
#include "cisam_writer.h"
#include "icobol_writer.h"
#include "random_records.h"
#include "tb_writer.h"
#include "vision_writer.h"

using foreign_test::ForeignBasic;
using foreign_test::Gave;
using foreign_test::gave;
using foreign_test::keys;
using foreign_writer::Record;

namespace {

enum Format { kCisam, kIcobol, kThoroughbred, kBbx, kVision };

struct ReaderCase {
  const char* name;
  Format format;
  std::size_t count;
  std::vector<std::size_t> key_lengths;
  std::vector<bool> duplicates;
  int size;  // node or block size, ICOBOL variant
  std::size_t deleted_every;
  bool vision_compress = false;
  bool vision_long_header = false;
  // What NEXT gives on each key right after the open: 0 the first record in
  // the key's order, else that status.
  std::vector<int> unpositioned;
  // START above the last key, and the NEXT after it.
  int start_above = 0, next_above = 1;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

const char* prefix(Format f) {
  static const char* const p[] = {"CI", "IC", "TB", "BBX", "ACU"};
  return p[f];
}

constexpr int kFieldRecordLength = 12;  // "A8N4"

std::string be(int64_t v, int n) {
  std::string s(static_cast<std::size_t>(n), '\0');
  for (int i = n - 1; i >= 0; --i, v >>= 8) s[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xff);
  return s;
}

class ReaderWalks : public ForeignBasic, public ::testing::WithParamInterface<ReaderCase> {
 protected:
  // Writes the files of the case; the tree's report and the open statement.
  foreign_writer::TreeReport write(const ReaderCase& c) {
    foreign_writer::TreeReport t;
    switch (c.format) {
      case kCisam: {
        foreign_writer::CisamOptions o;
        o.node_size = c.size;
        o.record_length = static_cast<int>(record_length_);
        for (std::size_t l : c.key_lengths) o.key_parts.push_back({static_cast<int>(l) / 2, static_cast<int>(l - l / 2)});
        o.duplicates = c.duplicates;
        auto f = foreign_writer::cisam_image(o, records_);
        make("file.idx", f.index);
        make("file.dat", f.data);
        t = f.tree;
        open_ = "CIOPEN \"file\",0,H";
        break;
      }
      case kIcobol: {
        foreign_writer::IcobolOptions o;
        o.variant = c.size;
        o.record_length = static_cast<int>(record_length_);
        for (std::size_t l : c.key_lengths) o.key_lengths.push_back(static_cast<int>(l));
        o.duplicates = c.duplicates;
        auto f = foreign_writer::icobol_image(o, records_);
        make("file.nx", f.index);
        make("file.xd", f.data);
        t = f.tree;
        open_ = "ICOPEN \"file\",0,H";
        break;
      }
      case kThoroughbred: {
        foreign_writer::TbOptions o;
        o.key_length = static_cast<int>(c.key_lengths[0]);
        make("file", foreign_writer::tb_image(o, records_, &t));
        open_ = "TBOPEN \"file\",0,\"A8N4\",H";
        break;
      }
      case kBbx: {
        foreign_writer::BbxOptions o;
        for (std::size_t l : c.key_lengths) o.key_parts.push_back({static_cast<int>(l)});
        o.duplicates = c.duplicates;
        make("file", foreign_writer::bbx_image(o, records_, &t));
        open_ = "BBXOPEN \"file\",0,\"A8N4\",H";
        break;
      }
      case kVision: {
        foreign_writer::VisionOptions o;
        o.block_size = c.size;
        o.max_length = static_cast<int>(record_length_);
        for (std::size_t l : c.key_lengths) o.key_lengths.push_back(static_cast<int>(l));
        o.duplicates = c.duplicates;
        o.compression = c.vision_compress;
        o.long_header = c.vision_long_header;
        make("file", foreign_writer::vision_image(o, records_, &t));
        open_ = "ACUOPEN \"file\",0,\"\",H";
        break;
      }
    }
    return t;
  }
  bool fields() const { return GetParam().format == kThoroughbred || GetParam().format == kBbx; }
  // The record BASIC sees for input record i, and its status.
  Gave expected(std::size_t i) const {
    const Record& r = records_[i];
    if (fields()) return {0, foreign_writer::position_text(i) + be(static_cast<int64_t>(i), 4)};
    return {r.deleted ? 3 : 0, r.data};
  }
  std::vector<std::size_t> order(std::size_t k) const { return foreign_writer::order_by_key(records_, k); }
  std::string p() const { return prefix(GetParam().format); }
  // Runs a program after the DIM and open lines.
  void run_program(const std::vector<std::string>& lines) {
    gave.clear();
    std::vector<std::string> all = {"NEW", "10 DIM K$(" + std::to_string(max_key_) + "),R$(" + std::to_string(record_length_) + ")",
                                    "20 " + open_ + " \\ IF H<0 THEN STOP"};
    all.insert(all.end(), lines.begin(), lines.end());
    all.push_back("RUN");
    ASSERT_EQ(type(all), 0);
  }

  void SetUp() override {
    ForeignBasic::SetUp();
    const ReaderCase& c = GetParam();
    foreign_writer::RecordShape s;
    s.count = c.count;
    s.key_lengths = c.key_lengths;
    s.duplicates = c.duplicates;
    s.data_length = fields() ? 0 : 40;
    s.seed = seed_;
    s.deleted_every = c.deleted_every;
    records_ = foreign_writer::random_records(s);
    record_length_ = fields() ? kFieldRecordLength : s.data_length;
    max_key_ = *std::max_element(c.key_lengths.begin(), c.key_lengths.end());
    report_ = write(c);
  }

  uint64_t seed_ = 20240517;
  std::vector<Record> records_;
  std::size_t record_length_ = 0, max_key_ = 0;
  std::string open_;
  foreign_writer::TreeReport report_;
};

TEST_P(ReaderWalks, GetOfEveryKeyInRandomOrder) {
  ASSERT_GE(report_.levels, 3) << "the tree is too shallow for the test";
  std::vector<std::size_t> shuffled(records_.size());
  for (std::size_t i = 0; i < shuffled.size(); ++i) shuffled[i] = i;
  std::mt19937_64 random(seed_);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  for (std::size_t i : shuffled) keys.push_back(records_[i].keys[0]);
  run_program({"30 TAKEKEY K$,E \\ IF E THEN END", "40 " + p() + "GET H,0,K$,R$,S \\ GAVE S,R$ \\ GOTO 30"});
  ASSERT_EQ(gave.size(), shuffled.size());
  for (std::size_t j = 0; j < shuffled.size(); ++j) ASSERT_EQ(gave[j], expected(shuffled[j])) << "GET number " << j;
}

TEST_P(ReaderWalks, StartAndNextOverEveryKeyNumber) {
  const ReaderCase& c = GetParam();
  for (std::size_t k = 0; k < c.key_lengths.size(); ++k) {
    SCOPED_TRACE("key " + std::to_string(k));
    keys.push_back(std::string(c.key_lengths[k], '\0'));
    const std::string n = std::to_string(k);
    run_program({"30 TAKEKEY K$,E \\ " + p() + "START H," + n + ",K$,S \\ GAVE S,\"\"",
                 "40 " + p() + "NEXT H," + n + ",R$,S \\ GAVE S,R$ \\ IF S=0 OR S=3 THEN 40"});
    const std::vector<std::size_t> o = order(k);
    ASSERT_EQ(gave.size(), o.size() + 2);
    EXPECT_EQ(gave[0].status, 0);
    for (std::size_t j = 0; j < o.size(); ++j) ASSERT_EQ(gave[j + 1], expected(o[j])) << "NEXT number " << j;
    EXPECT_EQ(gave.back().status, 1);
  }
}

// A key between two neighbours in key 0's order, when one can be made from
// the lower one by raising its last byte.
bool between(const std::string& low, const std::string& high, std::string* key) {
  std::string x = low;
  if (static_cast<unsigned char>(x.back()) == 0xff) return false;
  x.back() = static_cast<char>(x.back() + 1);
  if (!(low < x && x < high)) return false;
  *key = x;
  return true;
}

TEST_P(ReaderWalks, StartBetweenOnAnUpperKeyBelowTheFirstAndAboveTheLast) {
  const ReaderCase& c = GetParam();
  const std::vector<std::size_t> o = order(0);
  const std::size_t kl = c.key_lengths[0];
  auto key_at = [&](std::size_t j) { return records_[o[j]].keys[0]; };
  ASSERT_FALSE(report_.upper_keys.empty());
  struct Start {
    std::string key;
    int status;
    std::vector<Gave> next;
  };
  std::vector<Start> starts;
  // Between two keys, somewhere after the middle.
  for (std::size_t j = o.size() / 2; j + 1 < o.size(); ++j) {
    std::string x;
    if (between(key_at(j), key_at(j + 1), &x)) {
      starts.push_back({x, 0, {expected(o[j + 1]), j + 2 < o.size() ? expected(o[j + 2]) : Gave{1, expected(o[j + 1]).record}}});
      break;
    }
  }
  ASSERT_EQ(starts.size(), 1u);
  // Equal to keys of the nodes above the leaves: the first, the middle, the last.
  for (std::size_t u : {std::size_t{0}, report_.upper_keys.size() / 2, report_.upper_keys.size() - 1}) {
    const std::string& key = report_.upper_keys[u];
    const std::size_t j = static_cast<std::size_t>(
        std::find_if(o.begin(), o.end(), [&](std::size_t i) { return records_[i].keys[0] == key; }) - o.begin());
    ASSERT_LT(j, o.size());
    starts.push_back({key, 0, {expected(o[j]), j + 1 < o.size() ? expected(o[j + 1]) : Gave{1, expected(o[j]).record}}});
  }
  // Just below and just above a key of a node above the leaves: past the
  // last entry of a leaf, the walk goes on in the node above (B-trees) or in
  // the next leaf (B+-trees).
  auto then = [&](std::size_t j) {
    return std::vector<Gave>{expected(o[j]), j + 1 < o.size() ? expected(o[j + 1]) : Gave{1, expected(o[j]).record}};
  };
  bool around = false;
  for (std::size_t u = report_.upper_keys.size() / 2; u < report_.upper_keys.size() && !around; ++u) {
    const std::string& key = report_.upper_keys[u];
    const std::size_t j = static_cast<std::size_t>(
        std::find_if(o.begin(), o.end(), [&](std::size_t i) { return records_[i].keys[0] == key; }) - o.begin());
    std::string below, above;
    if (j == 0 || j + 1 >= o.size() || !between(key_at(j - 1), key, &below) || !between(key, key_at(j + 1), &above))
      continue;
    starts.push_back({below, 0, then(j)});
    starts.push_back({above, 0, then(j + 1)});
    around = true;
  }
  ASSERT_TRUE(around);
  starts.push_back({std::string(kl, '\0'), 0, {expected(o[0]), expected(o[1])}});
  // Above the last: nothing follows (a START that fails is not followed by NEXT).
  starts.push_back({std::string(kl, '\xff'), c.start_above,
                    c.start_above < 0 ? std::vector<Gave>{} : std::vector<Gave>{{c.next_above, ""}}});
  for (const Start& s : starts) keys.push_back(s.key);
  std::vector<std::string> lines = {"30 TAKEKEY K$,E \\ IF E THEN END",
                                    "40 R$=\"\" \\ " + p() + "START H,0,K$,S \\ GAVE S,\"\" \\ IF S<0 THEN 30",
                                    "50 " + p() + "NEXT H,0,R$,S \\ GAVE S,R$ \\ IF S<>0 AND S<>3 THEN 30",
                                    "60 " + p() + "NEXT H,0,R$,S \\ GAVE S,R$ \\ GOTO 30"};
  run_program(lines);
  std::vector<Gave> want;
  for (const Start& s : starts) {
    want.push_back({s.status, ""});
    for (const Gave& g : s.next) want.push_back(g);
  }
  EXPECT_EQ(gave, want);
}

TEST_P(ReaderWalks, NextOnAKeyNeverPositioned) {
  const ReaderCase& c = GetParam();
  std::vector<Gave> want;
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < c.key_lengths.size(); ++k) {
    const std::string n = std::to_string(k);
    // A fresh open for each key.
    lines.push_back(std::to_string(30 + 10 * k) + " " + p() + "CLOSE H \\ " + open_ + " \\ R$=\"\" \\ " + p() +
                    "NEXT H," + n + ",R$,S \\ GAVE S,R$");
    const int status = c.unpositioned[k];
    want.push_back(status == 0 ? expected(order(k)[0]) : Gave{status, ""});
  }
  run_program(lines);
  EXPECT_EQ(gave, want);
}

const ReaderCase kCases[] = {
    // Node size 64: four 10-byte entries a node, four levels with 300 records.
    {"CisamSmallNodes", kCisam, 300, {10, 6}, {false, true}, 64, 7, false, false, {0, 0}, 1, 1},
    {"CisamManyRecords", kCisam, 100000, {10}, {false}, 1024, 0, false, false, {0}, 1, 1},
    {"IcobolVariant1", kIcobol, 3000, {10, 5, 7}, {false, true, false}, 1, 11, false, false, {0, 1, 1}, -7, 1},
    {"IcobolVariant0", kIcobol, 25000, {10, 4}, {false, true}, 0, 0, false, false, {0, 1}, -7, 1},
    {"Thoroughbred", kThoroughbred, 3000, {10}, {false}, 0, 0, false, false, {-1}, 0, 1},
    {"Bbx", kBbx, 2000, {10, 3}, {false, true}, 0, 0, false, false, {0, 0}, 0, -1},
    {"Vision512", kVision, 3000, {10, 6}, {false, true}, 512, 0, false, false, {0, -6}, 0, 1},
    {"Vision1024Compressed", kVision, 12000, {10}, {false}, 1024, 0, true, true, {0}, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Formats, ReaderWalks, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
