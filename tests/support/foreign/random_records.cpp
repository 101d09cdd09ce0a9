/*
 * Makes repeatable test records from a seed. Keys are drawn first, one key number at a time over
 * all records, and the deletion marks, data or fields are filled in afterwards. Everything random
 * comes from one generator, so changing the order of draws changes the records a seed gives.
 */
#include "random_records.h"

#include <cstdio>
#include <random>
#include <set>

namespace foreign_writer {

namespace {
constexpr unsigned char kKeyBytes[16] = {0x00, 0x01, 0x1f, 0x20, 0x30, 0x41, 0x5a, 0x61,
                                         0x7a, 0x7f, 0x80, 0x8a, 0xc3, 0xe0, 0xfe, 0xff};
}  // namespace

std::string position_text(std::size_t i) {
  char t[16];
  std::snprintf(t, sizeof t, "R%07zu", i % 10000000);
  return t;
}

std::vector<Record> random_records(const RecordShape& s) {
  std::mt19937_64 random(s.seed);
  std::vector<Record> records(s.count);
  for (std::size_t k = 0; k < s.key_lengths.size(); ++k) {
    const bool dup = k < s.duplicates.size() && s.duplicates[k];
    std::set<std::string> seen;
    std::vector<std::string> pool;
    auto draw = [&] {
      std::string key(s.key_lengths[k], '\0');
      for (char& c : key) c = static_cast<char>(kKeyBytes[random() % 16]);
      return key;
    };
    // Ten records share a pool of two values; the minimum of one keeps the modulo below from
    // dividing by zero.
    if (dup)
      for (std::size_t i = 0; i < std::max<std::size_t>(1, s.count / 4); ++i) pool.push_back(draw());
    for (Record& r : records) {
      if (dup) {
        r.keys.push_back(pool[random() % pool.size()]);
        continue;
      }
      std::string key;
      // Draws again until the key is new, so the length must allow enough values: one byte allows
      // at most 16 records.
      do key = draw();
      while (!seen.insert(key).second);
      r.keys.push_back(key);
    }
  }
  for (std::size_t i = 0; i < s.count; ++i) {
    Record& r = records[i];
    // A value of 3 marks positions 2, 5 and 8.
    if (s.deleted_every && (i + 1) % s.deleted_every == 0) r.deleted = true;
    if (s.data_length == 0) {
      r.fields = {position_text(i), std::to_string(i)};
      continue;
    }
    std::string d = (r.keys.empty() ? std::string() : r.keys[0]) + position_text(i);
    static const char* const kRuns[] = {"     ", "", "0000", "ABC", "\xfb\xfe"};  // [1]: six zeros
    while (d.size() < s.data_length) {
      const std::size_t pick = random() % 5;
      d += pick == 1 ? std::string(6, '\0') : std::string(kRuns[pick]);
    }
    d.resize(s.data_length);
    r.data = d;
  }
  return records;
}

}  // namespace foreign_writer
