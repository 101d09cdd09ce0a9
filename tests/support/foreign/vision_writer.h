// Writes AcuCOBOL Vision files: block 0 the header with the key
// descriptions; from block 1 the data blocks, the records in the order
// given one after another, each a slot of the record header and max_length
// bytes, going on across a block's last 4 bytes (the link to the next data
// block, -1 in a block that nothing crosses) at the link + 1; then for each
// key a B+-tree of one-block nodes built bottom-up, each node filled as far
// as it goes, keys compressed against the previous key of their node (the
// first of a node written whole). In a node above the leaves each pointer
// but the last is followed by the highest key below it.
//
// With compression on, a record's data is stored with the run codes when
// that makes it shorter, else plainly (bit 15 of its length); so is every
// record of a file without compression. With duplicates, the 4 bytes after
// an entry's pointer count the equal keys before it.
#pragma once

#include <string>
#include <vector>

#include "file_image.h"

namespace foreign_writer {

struct VisionOptions {
  int block_size = 512;
  bool long_header = false;  // 8-byte record headers, else 4
  int max_length = 0;        // M; a record's data may be shorter
  std::vector<int> key_lengths;
  std::vector<bool> duplicates;
  bool compression = false;
  bool prefix_keys = true;   // keys after the first of a node share the previous key's lead
  bool spanning = true;      // a record that does not fit the rest of a block starts a new one when false
  int block_gap = 0;         // unused blocks (bytes 0xEE) between data blocks
  // Known damage: truncate_at, depth, key_count, overfull_node,
  // pointer_outside, link_loop (the first data block's link leads back into
  // itself), run_past_max, prefix_past_key.
  Damage damage;
};

std::string vision_image(const VisionOptions& options, const std::vector<Record>& records,
                         TreeReport* report = nullptr);
void write_vision(const std::string& path, const VisionOptions& options, const std::vector<Record>& records);

// The run codes of one record's data: literal bytes, 250 x for a byte of
// 250 and above, 251 n zeros, 252 n "0", 253 n blanks, 254 c n copies of c.
std::string vision_compress(const std::string& data);

}  // namespace foreign_writer
