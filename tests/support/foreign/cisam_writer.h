// Writes C-ISAM files: a data file of fixed-length records, each followed by
// a flag byte (0 for a deleted record, a line feed otherwise), and an index
// file of nodes of node_size bytes: node 1 the dictionary, node 2 the key
// descriptions, then a B+-tree per key, built bottom-up with full nodes. In
// a node above the leaves each entry holds the highest key below it.
// Record r (from 1) is the r-th record given.
#pragma once

#include <string>
#include <vector>

#include "file_image.h"

namespace foreign_writer {

struct CisamOptions {
  int node_size = 1024;
  int record_length = 0;
  // Per key, the lengths of its parts; the key's length is their sum.
  std::vector<std::vector<int>> key_parts;
  // Per key, whether equal keys are allowed (missing: no).
  std::vector<bool> duplicates;
  // Known damage: truncate_at, truncate_data_at, depth, key_count,
  // overfull_node, pointer_outside, link_loop (a child pointer to the root).
  Damage damage;
};

struct CisamFiles {
  std::string index;
  std::string data;
  TreeReport tree;
};

CisamFiles cisam_image(const CisamOptions& options, const std::vector<Record>& records);
// Writes base + ".idx" and base + ".dat" (or the names given).
void write_cisam(const std::string& index_path, const std::string& data_path, const CisamOptions& options,
                 const std::vector<Record>& records);

}  // namespace foreign_writer
