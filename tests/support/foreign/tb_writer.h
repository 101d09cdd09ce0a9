// Writes Thoroughbred keyed files: blocks 0 and 1 the header, then from
// block 2 a B-tree of 512-byte nodes with one key (node 0, the root, first,
// numbered breadth-first), and the data area of fixed slots of the raw
// record size from block D = ceil(N / floor(256 / (K + 4))) + 2; record r
// (from 0) is the r-th record given, each field's text followed by 0x8A.
#pragma once

#include <string>
#include <vector>

#include "file_image.h"

namespace foreign_writer {

struct TbOptions {
  int key_length = 0;
  bool duplicates = false;
  // The raw record size R; 0: the longest record's text.
  int raw_size = 0;
  // The count N of the header; 0: the least that places the data area after
  // the nodes.
  long index_count = 0;
  // The key length written in the header in place of the true one (-1: true).
  int header_key_length = -1;
  // Known damage: truncate_at, depth, overfull_node, pointer_outside,
  // link_loop (the root's leftmost child is the root).
  Damage damage;
};

std::string tb_image(const TbOptions& options, const std::vector<Record>& records, TreeReport* report = nullptr);
void write_tb(const std::string& path, const TbOptions& options, const std::vector<Record>& records);

}  // namespace foreign_writer
