// Writes ICOBOL V6 files: a data file with a 512-byte header and records
// from byte 512 in the order given, each carrying for every key the address
// of the record that follows it in that key's order (equal keys in the order
// given), and an index file whose block 0 describes the keys, followed by a
// B+-tree of blocks per key, built bottom-up with full blocks; in a block
// above the leaves each entry holds the highest key below it.
//
// Variant 0 (data byte 0 is 6): 2048-byte blocks, 4-byte block numbers.
// Variant 1 (data byte 0 is variant_byte): 512-byte blocks, 2-byte numbers.
#pragma once

#include <string>
#include <vector>

#include "file_image.h"

namespace foreign_writer {

struct IcobolOptions {
  int variant = 0;
  int variant_byte = 1;  // byte 0 of a variant-1 file (anything but 6)
  int record_length = 0;
  std::vector<int> key_lengths;
  std::vector<bool> duplicates;
  // Each key's last leaf ends with an entry whose 4-byte field and key are
  // all 0xFF.
  bool end_entry = false;
  // Header disagreements: the index's byte 0, and its record length, in
  // place of the data file's (-1: the same).
  int index_variant_byte = -1;
  int index_record_length = -1;
  // Known damage: truncate_at, truncate_data_at, depth, key_count,
  // overfull_node, pointer_outside, link_loop (key 0's last record points
  // back to its first).
  Damage damage;
};

struct IcobolFiles {
  std::string index;
  std::string data;
  TreeReport tree;
};

IcobolFiles icobol_image(const IcobolOptions& options, const std::vector<Record>& records);
void write_icobol(const std::string& index_path, const std::string& data_path, const IcobolOptions& options,
                  const std::vector<Record>& records);

}  // namespace foreign_writer
