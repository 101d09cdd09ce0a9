// Vision files. Choices where the layout leaves bytes open:
// - block 0 is the header (byte 7 is 1 for 512-byte blocks, 2 for 1024);
//   then each key's nodes from its leaves up, the root last, one block each;
//   then the data blocks;
// - the first key of every node is written whole as (c = key length + 2,
//   two open bytes, key); the others keep their common prefix with the key before them,
//   or are written whole when prefix_keys is off;
// - the 4 further bytes of a duplicates key hold the entry's place in the
//   key's order; the last pointer of a node above the leaves has none;
// - record header bytes other than the data length are open; without file
//   compression the data length's bit 15 is left clear, with it bit 15 marks
//   each record stored plainly;
// - records follow each other in row order through the data blocks, every
//   block keeping its last 4 bytes for the link (the address the record goes
//   on at, minus 1, or -1 when no record goes on into another block).
#include <algorithm>

#include "foreign_check.h"
#include "qrt/byte_order.h"
#include "tree_shapes.h"

namespace foreign_check {

namespace {

constexpr int kNodeHead = 3;
constexpr int kLink = 4;
constexpr uint32_t kEndLink = 0xFFFFFFFFu;

// Entry bytes of a key compressed against the key before it in the node.
std::string node_key(const std::string& key, const std::string* before, bool prefix, char fill) {
  const int kl = static_cast<int>(key.size());
  std::string out;
  if (before == nullptr || !prefix) {
    out += static_cast<char>(kl + 2);
    out += fill;
    out += fill;
    return out + key;
  }
  int keep = 0;
  while (keep < kl && key[keep] == (*before)[keep]) ++keep;
  out += static_cast<char>(kl - keep + 1);
  out += static_cast<char>(keep + 1);
  return out + key.substr(keep);
}

}  // namespace

std::string vision_compress(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size();) {
    const unsigned char b = static_cast<unsigned char>(data[i]);
    size_t run = 1;
    while (i + run < data.size() && run < 255 && data[i + run] == data[i]) ++run;
    const int code = b == 0 ? 251 : b == '0' ? 252 : b == ' ' ? 253 : 0;
    if (code != 0 && run >= 3) {
      out += static_cast<char>(code);
      out += static_cast<char>(run);
    } else if (run >= 4) {
      out += static_cast<char>(254);
      out += static_cast<char>(b);
      out += static_cast<char>(run);
    } else {
      run = 1;
      if (b >= 250) out += static_cast<char>(250);
      out += static_cast<char>(b);
    }
    i += run;
  }
  return out;
}

std::string vision_file(const VisionLayout& layout, const std::vector<Row>& rows) {
  const int B = layout.block_size;
  if (B != 512 && B != 1024) refuse("Vision blocks are 512 or 1024 bytes");
  const int nkeys = static_cast<int>(layout.keys.size());
  if (nkeys < 1 || nkeys > 11) refuse("Vision files hold 1 to 11 keys here");
  const int M = layout.max_record;
  if (M < 1 || M > 0x7FFF) refuse("bad Vision record length");
  const int head = layout.long_header ? 8 : 4;
  const int slot = M + head;
  const int n = static_cast<int>(rows.size());

  // Stored form of each record.
  std::vector<std::string> stored(n);
  std::vector<bool> plain(n, true);
  for (int r = 0; r < n; ++r) {
    const Row& row = rows[r];
    if (static_cast<int>(row.data.size()) > M) refuse("a Vision row is longer than the record length");
    stored[r] = row.data;
    if (!row.stored.empty()) {
      stored[r] = row.stored;
      plain[r] = false;
    } else if (layout.compress) {
      std::string packed = vision_compress(row.data);
      if (packed.size() < row.data.size()) {
        stored[r] = packed;
        plain[r] = false;
      }
    }
    if (static_cast<int>(stored[r].size()) > M) refuse("a stored record is longer than the record length");
  }

  // Node shapes and addresses.
  struct KeyTree {
    std::vector<int> order;
    std::vector<HighKeyLevel> levels;
    std::vector<std::vector<int>> blocks;
  };
  std::vector<KeyTree> trees(nkeys);
  int next_block = 1;
  for (int k = 0; k < nkeys; ++k) {
    const KeySpec& spec = layout.keys[k];
    const int kl = spec.length();
    if (kl < 1 || kl > 253) refuse("bad Vision key length");
    const int extra = spec.duplicates ? 4 : 0;
    const int whole = 4 + extra + 3 + kl;
    int leaf_most = (B - kNodeHead) / whole;
    int upper_most = (B - kNodeHead - 4) / whole + 1;
    if (layout.node_entries > 0) {
      leaf_most = std::min(leaf_most, layout.node_entries);
      upper_most = std::min(upper_most, layout.node_entries);
    }
    if (leaf_most < 1 || upper_most < 2) refuse("a Vision node holds too few entries");
    KeyTree& t = trees[k];
    t.order = key_order(layout.keys, rows, k);
    if (!spec.duplicates)
      for (int i = 1; i < n; ++i)
        if (row_key(layout.keys, rows[t.order[i]], k) == row_key(layout.keys, rows[t.order[i - 1]], k))
          refuse("equal keys in a key without duplicates");
    t.levels = high_key_tree(n, leaf_most, upper_most);
    for (const HighKeyLevel& lv : t.levels) {
      std::vector<int> b;
      for (size_t i = 0; i < lv.nodes.size(); ++i) b.push_back(next_block++);
      t.blocks.push_back(b);
    }
  }

  // Record places: a stream of usable block bytes.
  const int usable = B - kLink;
  std::vector<long long> start(n);  // offset in the stream
  long long at = 0;
  for (int r = 0; r < n; ++r) {
    long long room = usable - at % usable;
    if (!layout.spanning && slot <= usable && room < slot) at += room;
    start[r] = at;
    at += slot;
  }
  const long long data_blocks = (at + usable - 1) / usable;
  const long long total = (next_block + data_blocks) * B;
  if (total > 0x7FFFFFFFLL) refuse("Vision file too large");
  std::string file(static_cast<size_t>(total), layout.open_fill);
  auto f = reinterpret_cast<unsigned char*>(file.data());
  auto block_of = [&](long long j) {  // physical block of data block j
    return next_block + (layout.reverse_data ? data_blocks - 1 - j : j);
  };
  auto address = [&](long long s) { return block_of(s / usable) * B + s % usable; };

  // Record bytes and links.
  std::vector<bool> goes_on(static_cast<size_t>(data_blocks), false);
  for (int r = 0; r < n; ++r) {
    std::string bytes(static_cast<size_t>(head), layout.open_fill);
    unsigned len = static_cast<unsigned>(stored[r].size());
    if (layout.compress && plain[r]) len |= 0x8000u;
    bytes[2] = static_cast<char>(len >> 8);
    bytes[3] = static_cast<char>(len);
    bytes += stored[r];
    for (size_t i = 0; i < bytes.size(); ++i) f[address(start[r] + static_cast<long long>(i))] = bytes[i];
    for (long long j = start[r] / usable; j < (start[r] + slot - 1) / usable; ++j) goes_on[j] = true;
  }
  for (long long j = 0; j < data_blocks; ++j) {
    uint32_t link = goes_on[j] ? static_cast<uint32_t>(block_of(j + 1) * B - 1) : kEndLink;
    be_put(f + block_of(j) * B + usable, link, 4);
  }

  // Header.
  f[7] = B == 512 ? 1 : 2;
  f[75] = layout.long_header ? 1 : 0;
  be_put(f + 96, M, 2);
  f[100] = static_cast<unsigned char>(nkeys);
  f[101] = layout.compress ? 1 : 0;
  for (int k = 0; k < nkeys; ++k) {
    unsigned char* d = f + 160 + 32 * k;
    be_put(d, static_cast<uint32_t>(trees[k].blocks.back().front()) * B, 4);
    d[6] = layout.keys[k].duplicates ? 1 : 0;
    d[7] = static_cast<unsigned char>(layout.keys[k].length());
  }

  // Nodes.
  for (int k = 0; k < nkeys; ++k) {
    const KeyTree& t = trees[k];
    const bool dup = layout.keys[k].duplicates;
    for (size_t l = 0; l < t.levels.size(); ++l) {
      for (size_t i = 0; i < t.levels[l].nodes.size(); ++i) {
        const std::vector<int>& entries = t.levels[l].nodes[i];
        unsigned char* node = f + static_cast<size_t>(t.blocks[l][i]) * B;
        int pos = kNodeHead;
        std::string before;
        for (size_t e = 0; e < entries.size(); ++e) {
          const bool last_upper = l > 0 && e + 1 == entries.size();
          const int place = l == 0 ? entries[e] : high_entry(t.levels, static_cast<int>(l) - 1, entries[e]);
          if (l == 0) {
            const int row = t.order[place];
            be_put(node + pos, static_cast<uint32_t>(-address(start[row])), 4);
          } else {
            be_put(node + pos, static_cast<uint32_t>(t.blocks[l - 1][entries[e]]) * B, 4);
          }
          pos += 4;
          if (last_upper) break;
          if (dup) {
            be_put(node + pos, static_cast<uint32_t>(place), 4);
            pos += 4;
          }
          std::string key = row_key(layout.keys, rows[t.order[place]], k);
          if (l > 0 && layout.keys_between && place + 1 < n)
            key = key_between(key, row_key(layout.keys, rows[t.order[place + 1]], k));
          std::string bytes = node_key(key, e == 0 ? nullptr : &before, layout.prefix_keys, layout.open_fill);
          std::copy(bytes.begin(), bytes.end(), node + pos);
          pos += static_cast<int>(bytes.size());
          before = key;
        }
        be_put(node + 1, pos, 2);
        if (l > 0 && pos < B) node[pos] = 0;  // the keyless last pointer ends the node
      }
    }
  }
  return file;
}

}  // namespace foreign_check
