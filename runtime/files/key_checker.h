// Structure check of one index of a key file: keys sorted in every block and
// along the leaf chain, block links and counts, high keys of interior blocks,
// the delete chain, the extent table, and blocks that nothing reaches.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct KeyEntry {
  std::string key;
  int count = 0;  // duplicate count (2048-byte blocks with duplicates)
  uint32_t record = 0;
};

struct KeyCheckReport {
  std::vector<std::string> errors;  // structural faults; empty when sound
  int64_t entries = 0;              // entries before the end key
  int64_t leaves = 0, interior = 0, depth = 0;
  int64_t free_blocks = 0;          // on the delete chain
  int64_t leaked_blocks = 0;        // allocated, but neither in the tree nor free
  int64_t unlinked_leaves = 0;      // on the leaf chain, not yet named by a parent
  int64_t uncut_blocks = 0;         // interior blocks whose split was not finished
  std::vector<KeyEntry> list;       // filled when asked for, in key order
  bool ok() const { return errors.empty(); }
};

// Checks the index at start offset; with want_list the entries are listed.
KeyCheckReport check_index(int fd, int64_t start, bool want_list = false);
std::string format_report(const KeyCheckReport& r);
