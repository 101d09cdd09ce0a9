// Writes BBx keyed files: a 256-byte header, the records in the order
// given from byte 256 (each field's text followed by a line feed), then for
// each key a B-tree of 512-byte nodes, root first, numbered breadth-first,
// and zero bytes at the end so that a read of the raw record size at any
// record stays inside the file. A file with one key of one part names its
// length in byte 8; any other lists its key parts from byte 117.
#pragma once

#include <string>
#include <vector>

#include "file_image.h"

namespace foreign_writer {

struct BbxOptions {
  // Per key, the lengths of its parts.
  std::vector<std::vector<int>> key_parts;
  std::vector<bool> duplicates;
  // List the parts even for a single key of one part.
  bool part_list = false;
  // The raw record size in the header; 0: the longest record's text.
  int raw_size = 0;
  // Known damage: truncate_at, depth, key_count (a part of key number
  // key_count - 1 is added), overfull_node, pointer_outside, link_loop (the
  // root's leftmost child is the root).
  Damage damage;
};

std::string bbx_image(const BbxOptions& options, const std::vector<Record>& records, TreeReport* report = nullptr);
void write_bbx(const std::string& path, const BbxOptions& options, const std::vector<Record>& records);

}  // namespace foreign_writer
