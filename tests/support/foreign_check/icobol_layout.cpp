// ICOBOL V6 files. Choices where the layout leaves bytes open:
// - records follow the 512-byte data header in row order;
// - index block 0 is the header; then each key's blocks from its leaves up,
//   the root last;
// - a key is padded to even length with an open byte;
// - the 4 further bytes of an entry of key 1 and up hold the address of the
//   entry's record (of the highest record below it, above the leaves);
// - above the leaves the bytes of the 4-byte field after the child's block
//   number are open; a deleted record sets only key 0's top bit;
// - the end marker's further bytes are 0xFF like its field and key.
#include <algorithm>

#include "foreign_check.h"
#include "qrt/byte_order.h"
#include "tree_shapes.h"

namespace foreign_check {

namespace {

constexpr int kDataHeader = 512;

struct Variant {
  int block;
  int data_reclen;
  int data_first;
  int head_reclen;
  int head_keys;
  int head_desc;
  int desc_size;
  int flags;
  int count;
  int first_entry;
  int width;
};
constexpr Variant kVariants[2] = {
    {2048, 4, 6, 6, 16, 48, 22, 6, 4, 8, 4},
    {512, 2, 4, 2, 10, 38, 18, 4, 2, 6, 2},
};
constexpr unsigned char kLeafFlag = 0x80;
constexpr uint32_t kDeletedBit = 0x80000000u;

}  // namespace

TwoFiles icobol_names(const std::string& base) {
  size_t slash = base.rfind('/');
  std::string name = base.substr(slash == std::string::npos ? 0 : slash + 1, 48);
  bool upper = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  return upper ? TwoFiles{base + ".XD", base + ".NX"} : TwoFiles{base + ".xd", base + ".nx"};
}

TwoFiles icobol_files(const IcobolLayout& layout, const std::vector<Row>& rows) {
  if (layout.variant != 0 && layout.variant != 1) refuse("ICOBOL variant is 0 or 1");
  const Variant& v = kVariants[layout.variant];
  const int byte0 = layout.variant == 0 ? 6 : layout.variant_byte;
  if (layout.variant == 1 && (byte0 == 6 || byte0 < 0 || byte0 > 255)) refuse("variant 1 needs a byte 0 other than 6");
  const int nkeys = static_cast<int>(layout.keys.size());
  const int L = layout.record_length;
  if (nkeys < 1 || nkeys > 5) refuse("ICOBOL files hold 1 to 5 keys");
  if (v.head_desc + nkeys * v.desc_size > v.block) refuse("key descriptions overflow block 0");
  const int n = static_cast<int>(rows.size());
  const int slot = nkeys * 4 + 2 + L;

  // Data file: header, then the records with their chains.
  TwoFiles out;
  out.data.assign(kDataHeader + static_cast<size_t>(n) * slot, layout.open_fill);
  if (out.data.size() > kDeletedBit) refuse("ICOBOL data file too large");
  auto data = reinterpret_cast<unsigned char*>(out.data.data());
  auto address = [&](int row) { return static_cast<uint32_t>(kDataHeader + row * slot); };
  data[0] = static_cast<unsigned char>(byte0);
  be_put(data + v.data_reclen, L, 2);
  std::vector<std::vector<int>> orders;
  for (int k = 0; k < nkeys; ++k) {
    orders.push_back(key_order(layout.keys, rows, k));
    const std::vector<int>& o = orders.back();
    for (int i = 0; i < n; ++i) {
      if (i > 0 && !layout.keys[k].duplicates &&
          row_key(layout.keys, rows[o[i]], k) == row_key(layout.keys, rows[o[i - 1]], k))
        refuse("equal keys in a key without duplicates");
      uint32_t next = i + 1 < n ? address(o[i + 1]) : 0;
      be_put(data + address(o[i]) + 4 * k, next, 4);
    }
  }
  be_put(data + v.data_first, n > 0 ? address(orders[0][0]) : 0, 4);
  for (int r = 0; r < n; ++r) {
    if (static_cast<int>(rows[r].data.size()) != L) refuse("an ICOBOL row differs from the record length");
    unsigned char* rec = data + address(r);
    if (rows[r].deleted) be_put(rec, be_get(rec, 4) | kDeletedBit, 4);
    std::copy(rows[r].data.begin(), rows[r].data.end(), rec + nkeys * 4 + 2);
  }

  // Index file: block 0, then every key's tree.
  struct KeyTree {
    std::vector<HighKeyLevel> levels;
    std::vector<std::vector<int>> blocks;
  };
  std::vector<KeyTree> trees(nkeys);
  int next_block = 1;
  for (int k = 0; k < nkeys; ++k) {
    const int kl = layout.keys[k].length();
    const int entry = 4 + (kl + 1) / 2 * 2 + (k > 0 ? 4 : 0);
    int most = (v.block - v.first_entry) / entry;
    if (layout.node_entries > 0) most = std::min(most, layout.node_entries);
    if (most < 2) refuse("an ICOBOL block holds fewer than two entries");
    trees[k].levels = high_key_tree(n + (layout.end_marker ? 1 : 0), most, most);
    for (const HighKeyLevel& lv : trees[k].levels) {
      std::vector<int> b;
      for (size_t i = 0; i < lv.nodes.size(); ++i) b.push_back(next_block++);
      trees[k].blocks.push_back(b);
    }
  }
  if (next_block - 1 >= (1L << (8 * v.width))) refuse("block numbers do not fit");
  out.index.assign(static_cast<size_t>(next_block) * v.block, layout.open_fill);
  auto index = reinterpret_cast<unsigned char*>(out.index.data());
  index[0] = static_cast<unsigned char>(byte0);
  be_put(index + v.head_reclen, L, 2);
  be_put(index + v.head_keys, nkeys - 1, 2);
  for (int k = 0; k < nkeys; ++k) {
    unsigned char* d = index + v.head_desc + k * v.desc_size;
    be_put(d, trees[k].blocks.back().front(), v.width);
    be_put(d + v.width, layout.keys[k].length(), 2);
  }

  for (int k = 0; k < nkeys; ++k) {
    const KeyTree& t = trees[k];
    const int kl = layout.keys[k].length();
    const int padded = (kl + 1) / 2 * 2;
    for (size_t l = 0; l < t.levels.size(); ++l) {
      for (size_t i = 0; i < t.levels[l].nodes.size(); ++i) {
        const int b = t.blocks[l][i];
        unsigned char* blk = index + static_cast<size_t>(b) * v.block;
        be_put(blk, b, v.width);
        be_put(blk + v.count, t.levels[l].nodes[i].size(), 2);
        blk[v.flags] = static_cast<unsigned char>(k | (l == 0 ? kLeafFlag : 0));
        unsigned char* e = blk + v.first_entry;
        for (int pos : t.levels[l].nodes[i]) {
          int high = l == 0 ? pos : high_entry(t.levels, static_cast<int>(l) - 1, pos);
          bool marker = high == n;
          if (l == 0)
            be_put(e, marker ? 0xFFFFFFFFu : address(orders[k][pos]), 4);
          else
            be_put(e, t.blocks[l - 1][pos], v.width);
          std::string key = marker ? std::string(kl, '\xff') : row_key(layout.keys, rows[orders[k][high]], k);
          std::copy(key.begin(), key.end(), e + 4);
          if (k > 0) be_put(e + 4 + padded, marker ? 0xFFFFFFFFu : address(orders[k][high]), 4);
          e += 4 + padded + (k > 0 ? 4 : 0);
        }
      }
    }
  }
  return out;
}

}  // namespace foreign_check
