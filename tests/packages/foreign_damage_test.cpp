// Damaged files are outside input: the writers' damage switches, every
// truncation of the hand-made fixtures, and seeded mutations of fixtures and
// writer files, each read by every operation of its reader, give the
// reader's statuses only: never a crash, a read outside a buffer, a call
// that does not return, or a changed byte of the file. The sanitizer build
// runs these tests too. FOREIGN_SEED and FOREIGN_MUTATIONS set the seed
// (printed) and the number of mutations of each file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbx_writer.h"
#include "cisam_writer.h"
#include "foreign_check.h"
#include "hex_fixture.h"
#include "icobol_writer.h"
#include "packages/foreign/bbx_reader.h"
#include "packages/foreign/cisam_reader.h"
#include "packages/foreign/foreign_package.h"
#include "packages/foreign/icobol_reader.h"
#include "packages/foreign/tb_reader.h"
#include "packages/foreign/vision_reader.h"
#include "random_records.h"
#include "support/scratch_files.h"
#include "tb_writer.h"
#include "vision_writer.h"

using foreign_writer::Damage;
using foreign_writer::Record;

namespace {

enum Format { kCisam, kIcobol, kThoroughbred, kBbx, kVision };

// A reader's operations as the tests call them.
struct Api {
  const char* name;
  bool get_by_key;  // GET reads by key k, else by key 0
  std::set<int> statuses;
  std::function<int(const std::string& path)> open;
  int (*close)(int);
  std::function<int(int h, int k, const unsigned char* key, unsigned char* record)> get;
  int (*start)(int, int, const unsigned char*);
  int (*next)(int, int, unsigned char*);
  int (*key_length)(int, int);
  int (*record_length)(int);
};

const Api kApis[] = {
    {"C-ISAM", false, {0, 1, 2, 3, -1, -2, -4, -5, -6, -7, -10, -11}, [](const std::string& p) { return CI_Open(p.c_str(), 0); },
     CI_Close, [](int h, int, const unsigned char* k, unsigned char* r) { return CI_ReadViaPrimary(h, k, r); },
     CI_StartIndex, CI_ReadNext, CI_KeyLen, CI_RecLen},
    {"ICOBOL", true, {0, 1, 2, 3, -1, -2, -3, -4, -5, -6, -7, -8, -9}, [](const std::string& p) { return IC_Open(p.c_str(), 1); },
     IC_Close, IC_ReadRecord, IC_StartIndex, IC_ReadNext, IC_KeyLen, IC_RecLen},
    {"Thoroughbred", false, {0, 1, -1, -2, -3, -4}, [](const std::string& p) { return TB_Open(p.c_str(), 0, "A8N4"); },
     TB_Close, [](int h, int, const unsigned char* k, unsigned char* r) { return TB_ReadViaPrimary(h, k, r); },
     TB_StartIndex, TB_ReadNext, TB_KeyLen, TB_RecLen},
    {"BBx", false, {0, 1, -1, -2, -4, -5}, [](const std::string& p) { return BBX_Open(p.c_str(), 1, "A8N4"); }, BBX_Close,
     [](int h, int, const unsigned char* k, unsigned char* r) { return BBX_ReadViaPrimary(h, k, r); },
     BBX_StartIndex, BBX_ReadNext, BBX_KeyLen, BBX_RecLen},
    {"Vision", true, {0, 1, 2, -1, -2, -4, -6, -7, -10, -11}, [](const std::string& p) { return ACU_Open(p.c_str(), 0); },
     ACU_Close, ACU_ReadRecord, ACU_StartIndex, ACU_ReadNext, ACU_KeyLen, ACU_RecLen},
};

// What a run of every operation saw.
struct Outcome {
  int open = 0;
  bool walk_failed = false;  // the START or the walk of key 0 ended in an error, not at the end
  std::vector<std::string> bad;  // statuses outside the reader's set
};

// Opens path and runs every operation: the lengths of every key number, a
// walk of each key from its lowest key (at most a bounded number of NEXT),
// STARTs and GETs of the given keys, of the lowest and highest keys and of
// a few random ones.
Outcome exercise(Format f, const std::string& path, const std::vector<std::string>& known, std::mt19937_64& random) {
  const Api& a = kApis[f];
  Outcome out;
  auto seen = [&](const char* what, int status) {
    if (!a.statuses.count(status)) out.bad.push_back(std::string(what) + " gave " + std::to_string(status));
    return status;
  };
  out.open = a.open(path);
  if (out.open < 0) {
    seen("open", out.open);
    return out;
  }
  const int h = out.open;
  const int length = a.record_length(h);
  if (length < 0) seen("record length", length);
  std::vector<unsigned char> record(static_cast<std::size_t>(std::max(length, 0)));
  for (int k = -1; k <= 8; ++k) {
    const int kl = a.key_length(h, k);
    const int get_kl = a.get_by_key ? kl : a.key_length(h, 0);
    if (kl < 0 || get_kl < 0 || length < 0) continue;
    // Keys of exactly the key's length, so that a read past one is caught.
    auto key_of = [&](std::string s, int n) {
      s.resize(static_cast<std::size_t>(n), '\0');
      return std::vector<unsigned char>(s.begin(), s.end());
    };
    std::vector<std::string> texts = {"", std::string(256, '\xff')};
    for (const std::string& s : known) texts.push_back(s);
    for (int i = 0; i < 3; ++i) {
      std::string s(256, '\0');
      for (char& c : s) c = static_cast<char>(random());
      texts.push_back(s);
    }
    std::vector<std::vector<unsigned char>> keys, get_keys;
    for (const std::string& t : texts) {
      keys.push_back(key_of(t, kl));
      get_keys.push_back(key_of(t, get_kl));
    }
    // The walk from the lowest key.
    if (seen("start", a.start(h, k, keys[0].data())) < 0 && k == 0) out.walk_failed = true;
    const std::size_t most = 4 * known.size() + 64;
    for (std::size_t n = 0; n < most; ++n) {
      const int r = seen("next", a.next(h, k, record.data()));
      if (r != 0 && r != 3) {
        if (k == 0 && r < 0) out.walk_failed = true;
        break;
      }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      seen("get", a.get(h, k, get_keys[i].data(), record.data()));
      seen("next", a.next(h, k, record.data()));
      seen("start", a.start(h, k, keys[i].data()));
      seen("next", a.next(h, k, record.data()));
    }
  }
  seen("close", a.close(h));
  return out;
}

// The files of one format as the tests write them: one path given to the
// reader, and the images at that path's names.
struct Written {
  std::string path;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::string> keys;
};

Written write_format(Format f, const std::string& base, const std::vector<Record>& rs, const Damage& damage,
                     bool small_nodes = true) {
  Written w;
  w.path = base;
  for (const Record& r : rs) w.keys.push_back(r.keys[0]);
  switch (f) {
    case kCisam: {
      foreign_writer::CisamOptions o;
      o.node_size = small_nodes ? 64 : 1024;
      o.record_length = static_cast<int>(rs[0].data.size());
      o.key_parts = {{5, 5}, {3}};
      o.duplicates = {false, true};
      o.damage = damage;
      const auto i = foreign_writer::cisam_image(o, rs);
      w.files = {{base + ".idx", i.index}, {base + ".dat", i.data}};
      break;
    }
    case kIcobol: {
      foreign_writer::IcobolOptions o;
      o.variant = small_nodes ? 1 : 0;
      o.record_length = static_cast<int>(rs[0].data.size());
      o.key_lengths = {10, 3};
      o.duplicates = {false, true};
      o.damage = damage;
      const auto i = foreign_writer::icobol_image(o, rs);
      w.files = {{base + ".nx", i.index}, {base + ".xd", i.data}};
      break;
    }
    case kThoroughbred: {
      foreign_writer::TbOptions o;
      o.key_length = 10;
      o.damage = damage;
      w.files = {{base, foreign_writer::tb_image(o, rs)}};
      break;
    }
    case kBbx: {
      foreign_writer::BbxOptions o;
      o.key_parts = {{10}, {3}};
      o.duplicates = {false, true};
      o.damage = damage;
      w.files = {{base, foreign_writer::bbx_image(o, rs)}};
      break;
    }
    case kVision: {
      foreign_writer::VisionOptions o;
      o.block_size = small_nodes ? 512 : 1024;
      o.max_length = static_cast<int>(rs[0].data.size());
      o.key_lengths = {10, 3};
      o.duplicates = {false, true};
      o.compression = true;
      o.long_header = !small_nodes;
      o.damage = damage;
      w.files = {{base, foreign_writer::vision_image(o, rs)}};
      break;
    }
  }
  return w;
}

std::vector<Record> records_for(Format f, std::size_t n, uint64_t seed) {
  foreign_writer::RecordShape s;
  s.count = n;
  s.key_lengths = f == kThoroughbred ? std::vector<std::size_t>{10} : std::vector<std::size_t>{10, 3};
  s.duplicates = {false, true};
  s.data_length = f == kThoroughbred || f == kBbx ? 0 : 60;
  s.seed = seed;
  s.deleted_every = f == kCisam || f == kIcobol ? 9 : 0;
  return foreign_writer::random_records(s);
}

class Damaged : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path.empty()); }
  void TearDown() override { foreign_close_all(); }
  // Writes the files, exercises them, and checks that no byte changed.
  Outcome run(Format f, const Written& w) {
    for (const auto& [name, bytes] : w.files) foreign_writer::write_image(name, bytes);
    const Outcome o = exercise(f, w.path, w.keys, random_);
    for (const auto& [name, bytes] : w.files) EXPECT_TRUE(qrt_test::read_file(name) == bytes) << name << " changed";
    EXPECT_EQ(o.bad, std::vector<std::string>{}) << kApis[f].name;
    return o;
  }
  qrt_test::TempDir dir_;
  std::mt19937_64 random_{1};
};

struct DamageCase {
  const char* name;
  Format format;
  Damage damage;
  int open;          // the open's result: a code, or 0 for a handle
  bool walk_fails;   // a walk of key 0 ends in an error
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

Damage with(std::function<void(Damage&)> set) {
  Damage d;
  set(d);
  return d;
}

class DamageSwitches : public Damaged, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageSwitches, GiveTheOpenCodeOrMinusOne) {
  const DamageCase& c = GetParam();
  const Written w = write_format(c.format, dir_.file("d"), records_for(c.format, 300, 5), c.damage);
  const Outcome o = run(c.format, w);
  if (c.open < 0) EXPECT_EQ(o.open, c.open);
  else EXPECT_GE(o.open, 0);
  EXPECT_EQ(o.walk_failed, c.walk_fails);
}

const DamageCase kDamageCases[] = {
    {"CisamOverfullNode", kCisam, with([](Damage& d) { d.overfull_node = true; }), 0, true},
    {"CisamDepthNine", kCisam, with([](Damage& d) { d.depth = 9; }), 0, true},
    {"CisamNineKeys", kCisam, with([](Damage& d) { d.key_count = 9; }), -7, false},
    {"CisamPointerOutside", kCisam, with([](Damage& d) { d.pointer_outside = true; }), 0, true},
    {"CisamChildIsTheRoot", kCisam, with([](Damage& d) { d.link_loop = true; }), 0, true},
    {"CisamIndexCut", kCisam, with([](Damage& d) { d.truncate_at = 64 * 5 + 10; }), 0, true},
    {"CisamDataCut", kCisam, with([](Damage& d) { d.truncate_data_at = 100; }), 0, true},
    {"IcobolOverfullNode", kIcobol, with([](Damage& d) { d.overfull_node = true; }), 0, true},
    {"IcobolDepthNine", kIcobol, with([](Damage& d) { d.depth = 9; }), 0, true},
    {"IcobolSixKeys", kIcobol, with([](Damage& d) { d.key_count = 6; }), -3, false},
    {"IcobolPointerOutside", kIcobol, with([](Damage& d) { d.pointer_outside = true; }), 0, true},
    {"IcobolChainLoop", kIcobol, with([](Damage& d) { d.link_loop = true; }), 0, true},
    {"IcobolDataCut", kIcobol, with([](Damage& d) { d.truncate_data_at = 900; }), 0, true},
    {"IcobolIndexCut", kIcobol, with([](Damage& d) { d.truncate_at = 300; }), -3, false},
    {"ThoroughbredOverfullNode", kThoroughbred, with([](Damage& d) { d.overfull_node = true; }), 0, true},
    {"ThoroughbredDepthNine", kThoroughbred, with([](Damage& d) { d.depth = 9; }), 0, true},
    {"ThoroughbredPointerOutside", kThoroughbred, with([](Damage& d) { d.pointer_outside = true; }), 0, true},
    {"ThoroughbredChildIsTheRoot", kThoroughbred, with([](Damage& d) { d.link_loop = true; }), 0, true},
    {"ThoroughbredCut", kThoroughbred, with([](Damage& d) { d.truncate_at = 2000; }), 0, true},
    {"ThoroughbredHeaderCut", kThoroughbred, with([](Damage& d) { d.truncate_at = 15; }), -1, false},
    {"BbxOverfullNode", kBbx, with([](Damage& d) { d.overfull_node = true; }), 0, true},
    {"BbxDepthNine", kBbx, with([](Damage& d) { d.depth = 9; }), 0, true},
    {"BbxNineKeys", kBbx, with([](Damage& d) { d.key_count = 9; }), -1, false},
    {"BbxPointerOutside", kBbx, with([](Damage& d) { d.pointer_outside = true; }), 0, true},
    {"BbxChildIsTheRoot", kBbx, with([](Damage& d) { d.link_loop = true; }), 0, true},
    {"BbxHeaderCut", kBbx, with([](Damage& d) { d.truncate_at = 255; }), -1, false},
    {"VisionOverfullNode", kVision, with([](Damage& d) { d.overfull_node = true; }), 0, true},
    {"VisionDepthNine", kVision, with([](Damage& d) { d.depth = 9; }), 0, true},
    {"VisionPointerOutside", kVision, with([](Damage& d) { d.pointer_outside = true; }), 0, true},
    {"VisionRunPastTheRecord", kVision, with([](Damage& d) { d.run_past_max = true; }), 0, true},
    {"VisionPrefixPastTheKey", kVision, with([](Damage& d) { d.prefix_past_key = true; }), 0, true},
    {"VisionTwelveKeys", kVision, with([](Damage& d) { d.key_count = 12; }), -1, false},
    {"VisionHeaderCut", kVision, with([](Damage& d) { d.truncate_at = 127; }), -10, false},
    {"VisionCut", kVision, with([](Damage& d) { d.truncate_at = 3000; }), 0, true},
};

INSTANTIATE_TEST_SUITE_P(Writers, DamageSwitches, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A record link that comes back into its own block: the record is gathered
// from what the file holds, or refused, never followed for ever.
TEST_F(Damaged, VisionBlockLinkLoop) {
  foreign_writer::RecordShape s;
  s.count = 20;
  s.key_lengths = {10};
  s.data_length = 2000;
  s.seed = 3;
  foreign_writer::VisionOptions o;
  o.max_length = 2000;
  o.key_lengths = {10};
  o.damage.link_loop = true;
  Written w;
  w.path = dir_.file("loop");
  w.files = {{w.path, foreign_writer::vision_image(o, foreign_writer::random_records(s))}};
  for (const Record& r : foreign_writer::random_records(s)) w.keys.push_back(r.keys[0]);
  EXPECT_TRUE(run(kVision, w).walk_failed);
}

// The fixtures, one per file of a format, and the path the reader is given.
struct FixtureFile {
  Format format;
  std::vector<std::pair<std::string, std::string>> files;  // fixture, name
  std::string path;
  std::vector<std::string> keys;
};

std::vector<FixtureFile> fixture_files() {
  return {{kCisam, {{"cisam_min.idx.hex", "f.idx"}, {"cisam_min.dat.hex", "f.dat"}}, "f", {"KEY1", "KEY2"}},
          {kIcobol, {{"icobol_v0.nx.hex", "f.nx"}, {"icobol_v0.xd.hex", "f.xd"}}, "f", {"AB1", "AB2"}},
          {kIcobol, {{"icobol_v1.nx.hex", "f.nx"}, {"icobol_v1.xd.hex", "f.xd"}}, "f", {"AB1", "AB2"}},
          {kThoroughbred, {{"tb_min.hex", "f"}}, "f", {"KEY1", "KEY2"}},
          {kBbx, {{"bbx_min.hex", "f"}}, "f", {"KEY1", "KEY2"}},
          {kVision, {{"vision_min.hex", "f"}}, "f", {"KEY1", "KEY2"}}};
}

std::string fixture_bytes(const std::string& name) {
  return foreign_writer::read_hex_fixture(std::string(QRT_FOREIGN_FIXTURES) + "/" + name);
}

// Every file of each fixture cut at every length.
class FixtureCuts : public Damaged, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FixtureCuts, AtEveryLength) {
  const FixtureFile ff = fixture_files()[GetParam()];
  for (std::size_t cut_file = 0; cut_file < ff.files.size(); ++cut_file) {
    const std::string whole = fixture_bytes(ff.files[cut_file].first);
    for (std::size_t length = 0; length < whole.size(); ++length) {
      Written w;
      w.path = dir_.file(ff.path);
      w.keys = ff.keys;
      for (std::size_t i = 0; i < ff.files.size(); ++i) {
        std::string b = fixture_bytes(ff.files[i].first);
        if (i == cut_file) b.resize(length);
        w.files.push_back({dir_.file(ff.files[i].second), b});
      }
      run(ff.format, w);
      if (HasFailure()) {
        ADD_FAILURE() << ff.files[cut_file].first << " cut at " << length;
        return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureCuts, ::testing::Range<std::size_t>(0, 6));

uint64_t setting(const char* name, uint64_t otherwise) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 0) : otherwise;
}

// Changes a few bytes of image: random ones, or the values that most often
// mean something (counts, lengths, pointer bytes).
std::string mutated(std::string image, std::mt19937_64& random) {
  static const unsigned char kTelling[] = {0x00, 0x01, 0x02, 0x7f, 0x80, 0xfe, 0xff};
  const int changes = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < changes && !image.empty(); ++i) {
    const std::size_t at = random() % image.size();
    image[at] = static_cast<char>(random() % 2 ? kTelling[random() % sizeof kTelling] : random() & 0xff);
  }
  return image;
}

// A file of each format from the second writers (support/foreign_check),
// whose choices differ from the first ones': Vision records that span
// several blocks with links that run backwards, eight C-ISAM and BBx keys,
// five ICOBOL keys in 512-byte blocks with an end entry.
Written second_writer_file(Format f, const std::string& base) {
  namespace fc = foreign_check;
  std::mt19937 random(11 + f);
  std::vector<fc::Row> rows;
  std::vector<fc::KeySpec> keys(f == kThoroughbred ? 1 : f == kIcobol ? 5 : f == kVision ? 3 : 8);
  for (std::size_t k = 0; k < keys.size(); ++k) keys[k].parts = {{static_cast<int>(k), 6}, {12, 2}};
  std::set<std::string> seen;
  while (rows.size() < 150) {
    std::string data(40, ' ');
    for (std::size_t i = 0; i < 14; ++i) data[i] = static_cast<char>('A' + random() % 26);
    if (!seen.insert(data.substr(0, 14)).second) continue;
    fc::Row row;
    row.data = data;
    row.deleted = rows.size() % 13 == 0;
    if (f == kBbx || f == kThoroughbred) {
      fc::Row plain;
      plain.data = data;
      for (std::size_t k = 0; k < keys.size(); ++k) row.keys.push_back(fc::row_key(keys, plain, static_cast<int>(k)));
      row.data = fc::field_texts({data.substr(0, 8), std::to_string(random() % 100000)}, f == kBbx ? '\n' : '\x8a');
    }
    rows.push_back(row);
  }
  Written w;
  w.path = base;
  for (const fc::Row& r : rows) w.keys.push_back(r.keys.empty() ? fc::row_key(keys, r, 0) : r.keys[0]);
  switch (f) {
    case kCisam: {
      fc::CisamLayout l;
      l.record_length = 40;
      l.node_size = 256;
      l.node_entries = 4;
      l.keys = keys;
      const fc::TwoFiles t = fc::cisam_files(l, rows);
      w.files = {{base + ".idx", t.index}, {base + ".dat", t.data}};
      break;
    }
    case kIcobol: {
      fc::IcobolLayout l;
      l.variant = 1;
      l.record_length = 40;
      l.node_entries = 4;
      l.end_marker = true;
      l.keys = keys;
      const fc::TwoFiles t = fc::icobol_files(l, rows);
      w.files = {{base + ".nx", t.index}, {base + ".xd", t.data}};
      break;
    }
    case kThoroughbred: {
      fc::TbLayout l;
      l.key_length = 8;
      l.node_entries = 3;
      w.files = {{base, fc::tb_file(l, rows)}};
      break;
    }
    case kBbx: {
      fc::BbxLayout l;
      l.keys = keys;
      l.node_entries = 3;
      w.files = {{base, fc::bbx_file(l, rows)}};
      break;
    }
    case kVision: {
      fc::VisionLayout l;
      l.max_record = 700;
      l.compress = true;
      l.reverse_data = true;
      l.node_entries = 4;
      l.keys = keys;
      w.files = {{base, fc::vision_file(l, rows)}};
      break;
    }
  }
  return w;
}

// The files mutated: the fixtures (0 to 5), then a writer file of each
// format with small nodes (three levels and more) and with large ones, then
// a second writer's file of each format.
constexpr std::size_t kMutationSources = 6 + 10 + 5;

class Mutations : public Damaged, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(Mutations, GiveStatusesOnly) {
  const std::size_t source = GetParam();
  const uint64_t seed = setting("FOREIGN_SEED", 20240601) + source;
  const uint64_t count = setting("FOREIGN_MUTATIONS", 100);
  std::printf("foreign mutations: FOREIGN_SEED=%llu (+%zu) FOREIGN_MUTATIONS=%llu\n",
              static_cast<unsigned long long>(seed - source), source, static_cast<unsigned long long>(count));
  RecordProperty("seed", std::to_string(seed));
  std::mt19937_64 random(seed);
  Format format;
  Written whole;
  if (source < 6) {
    const FixtureFile ff = fixture_files()[source];
    format = ff.format;
    whole.path = dir_.file(ff.path);
    whole.keys = ff.keys;
    for (const auto& [fixture, name] : ff.files) whole.files.push_back({dir_.file(name), fixture_bytes(fixture)});
  } else if (source >= 16) {
    format = static_cast<Format>(source - 16);
    whole = second_writer_file(format, dir_.file("w"));
  } else {
    format = static_cast<Format>((source - 6) / 2);
    const bool small = (source - 6) % 2 == 0;
    whole = write_format(format, dir_.file("w"), records_for(format, small ? 300 : 60, 9), Damage{}, small);
  }
  for (uint64_t m = 0; m < count; ++m) {
    Written w = whole;
    auto& target = w.files[random() % w.files.size()].second;
    target = mutated(target, random);
    run(format, w);
    if (HasFailure()) {
      ADD_FAILURE() << kApis[format].name << " mutation " << m << " of seed " << seed;
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Mutations, ::testing::Range<std::size_t>(0, kMutationSources));

}  // namespace
