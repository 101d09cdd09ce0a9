/*
 * Puts records into key order for the writers and stores their finished byte images as files.
 * check_keys relies on order_by_key, which relies on key_before, so the duplicate test and the
 * trees built later share one order. None of them changes the records.
 */
#include "file_image.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace foreign_writer {

void write_image(const std::string& path, const std::string& image) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  if (!out) throw WriterError("cannot write " + path);
}

bool key_before(const std::string& a, std::size_t ia, const std::string& b, std::size_t ib) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c < 0;
  // A key that is a prefix of a longer one sorts first.
  if (a.size() != b.size()) return a.size() < b.size();
  return ia < ib;
}

std::vector<std::size_t> order_by_key(const std::vector<Record>& records, std::size_t k) {
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // std::sort is not stable, so the positions passed along settle ties and fix the order.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return key_before(records[a].keys[k], a, records[b].keys[k], b);
  });
  return order;
}

void check_keys(const std::vector<Record>& records, std::size_t k, std::size_t length, bool duplicates) {
  for (const Record& r : records)
    if (r.keys.size() <= k || r.keys[k].size() != length)
      throw WriterError("a record lacks key " + std::to_string(k) + " of " + std::to_string(length) + " bytes");
  if (duplicates) return;
  const std::vector<std::size_t> order = order_by_key(records, k);
  // Sorting has made equal keys neighbours, so one pass finds a repeat.
  for (std::size_t i = 1; i < order.size(); ++i)
    if (records[order[i]].keys[k] == records[order[i - 1]].keys[k])
      throw WriterError("key " + std::to_string(k) + " has duplicates");
}

}  // namespace foreign_writer
