// What the writers of foreign keyed files share: the records they are given,
// the damage they can do on request, and the big-endian byte stores. Each
// writer builds its files as byte images in memory, so that a test can
// compare them with a hand-made fixture before any file is written.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace foreign_writer {

// One record as a writer takes it: its key bytes for every key number, and
// either its data bytes (C-ISAM, ICOBOL, Vision) or its field texts (BBx,
// Thoroughbred).
struct Record {
  std::vector<std::string> keys;
  std::string data;
  std::vector<std::string> fields;
  bool deleted = false;
};

// Damage a writer does to the files it made, for the readers' tests of
// outside input. Each writer says which of these it knows; the others are
// refused.
struct Damage {
  // The index file (or the only file) cut at this length; -1 keeps it whole.
  long truncate_at = -1;
  // The data file cut at this length; -1 keeps it whole.
  long truncate_data_at = -1;
  // Levels of the first key's tree: single-entry nodes are put above the
  // root until it has this many (0: as built).
  int depth = 0;
  // The key count written in the header in place of the true one (-1: true).
  int key_count = -1;
  // The root of the first key claims more bytes or entries than its node holds.
  bool overfull_node = false;
  // The first pointer of the first key's root points beyond the end of the file.
  bool pointer_outside = false;
  // A loop: a record chain or block link that comes back to where it began,
  // or a child pointer back to the root.
  bool link_loop = false;
  // Vision: the first record's compressed data holds a run longer than the
  // record length; the second key of the first leaf keeps more leading bytes
  // than the key has.
  bool run_past_max = false;
  bool prefix_past_key = false;
};

// What a writer tells of key 0's tree: its number of levels and the keys
// its nodes above the leaves hold, in the order written.
struct TreeReport {
  int levels = 0;
  std::vector<std::string> upper_keys;
};

class WriterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Stores value as n bytes big-endian at offset, growing the image as needed.
inline void put_be(std::string& image, std::size_t offset, uint64_t value, int n) {
  if (image.size() < offset + static_cast<std::size_t>(n)) image.resize(offset + static_cast<std::size_t>(n), '\0');
  for (int i = n - 1; i >= 0; --i) {
    image[offset + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

// Copies bytes into the image at offset, growing it as needed.
inline void put_bytes(std::string& image, std::size_t offset, const std::string& bytes) {
  if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size(), '\0');
  image.replace(offset, bytes.size(), bytes);
}

inline uint64_t get_be(const std::string& image, std::size_t offset, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(image.at(offset + static_cast<std::size_t>(i)));
  return v;
}

// Cuts the image at length (when length is not -1 and shorter).
inline void cut(std::string& image, long length) {
  if (length >= 0 && static_cast<std::size_t>(length) < image.size()) image.resize(static_cast<std::size_t>(length));
}

// Writes the image as the file path (replacing it); throws on failure.
void write_image(const std::string& path, const std::string& image);

// Key order of the writers: unsigned bytes, then the record's position in
// the input, so that equal keys keep their input order.
bool key_before(const std::string& a, std::size_t ia, const std::string& b, std::size_t ib);

// The positions of the records in the order of key number k.
std::vector<std::size_t> order_by_key(const std::vector<Record>& records, std::size_t k);

// Checks that every record has a key of exactly length bytes for key k, and,
// unless duplicates are allowed, that no two records share one.
void check_keys(const std::vector<Record>& records, std::size_t k, std::size_t length, bool duplicates);

}  // namespace foreign_writer
