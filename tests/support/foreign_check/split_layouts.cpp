// BBx and Thoroughbred files: B-trees whose every entry is a record, keyed by
// field-text records. Choices where the layouts leave bytes open:
// - BBx: the header fills block 0 (512 bytes); then each key's nodes, one
//   512-byte block each, key 0 first and each tree's root first; then the
//   records in row order, each in a slot of the raw record size with open
//   bytes after its texts, so that every record read is whole;
// - BBx key parts are described as (key number, 0, 0, 0, length, 0, 0, 0);
// - Thoroughbred: blocks 0 and 1 are open but for the 16 header bytes; the
//   nodes follow the tree's numbering (root 0) and the records are numbered
//   from 0 in row order; open bytes pad a record to the raw record size.
#include <algorithm>

#include "foreign_check.h"
#include "qrt/byte_order.h"
#include "tree_shapes.h"

namespace foreign_check {

namespace {

constexpr int kBlock = 512;
constexpr int kNodeHead = 5;  // entry count and leftmost child

int raw_size(int wanted, const std::vector<Row>& rows) {
  int longest = 0;
  for (const Row& r : rows) longest = std::max(longest, static_cast<int>(r.data.size()));
  if (wanted == 0) return std::max(longest, 1);
  if (wanted < longest) refuse("a row is longer than the raw record size");
  return wanted;
}

// Entries in one 512-byte node of entries of the given size, at most 255.
int node_capacity(int entry, int cap) {
  int most = std::min((kBlock - kNodeHead) / entry, 255);
  if (cap > 0) most = std::min(most, cap);
  if (most < 2) refuse("a node holds fewer than two entries");
  return most;
}

void check_unique(const std::vector<KeySpec>& keys, const std::vector<Row>& rows, int k,
                  const std::vector<int>& order) {
  for (size_t i = 1; i < order.size(); ++i)
    if (row_key(keys, rows[order[i]], k) == row_key(keys, rows[order[i - 1]], k))
      refuse("equal keys in a B-tree of distinct keys");
}

}  // namespace

std::string bbx_file(const BbxLayout& layout, const std::vector<Row>& rows) {
  const int nkeys = static_cast<int>(layout.keys.size());
  if (nkeys < 1 || nkeys > 8) refuse("BBx files hold 1 to 8 keys");
  const bool parts = layout.describe_parts || nkeys > 1;
  const int R = raw_size(layout.record_size, rows);
  if (R > 0xFFFF) refuse("raw record size does not fit");

  std::vector<std::vector<SplitNode>> trees;
  std::vector<std::vector<int>> orders;
  std::vector<int> first_block;
  int blocks = 1;
  for (int k = 0; k < nkeys; ++k) {
    const int kl = layout.keys[k].length();
    if (kl < 1 || (!parts && kl > 255)) refuse("bad BBx key length");
    orders.push_back(key_order(layout.keys, rows, k));
    check_unique(layout.keys, rows, k, orders.back());
    trees.push_back(split_tree(static_cast<int>(rows.size()), node_capacity(kl + 8, layout.node_entries)));
    first_block.push_back(blocks);
    blocks += static_cast<int>(trees.back().size());
  }
  const size_t data_base = static_cast<size_t>(blocks) * kBlock;
  std::string file(data_base + rows.size() * static_cast<size_t>(R), layout.open_fill);
  if (file.size() > 0xFFFFFFFFu) refuse("BBx file too large");
  auto f = reinterpret_cast<unsigned char*>(file.data());
  auto node_address = [&](int k, int node) { return static_cast<uint32_t>((first_block[k] + node) * kBlock); };

  f[8] = static_cast<unsigned char>(parts ? 0 : layout.keys[0].length());
  be_put(f + 13, R, 2);
  int at = 117;
  for (int k = 0; k < nkeys; ++k) {
    be_put(f + 47 + 4 * k, node_address(k, 0), 4);
    if (!parts) continue;
    for (const KeyPart& p : layout.keys[k].parts) {
      if (at + 8 > 255 || p.length < 1 || p.length > 255) refuse("BBx key parts do not fit the header");
      f[at] = static_cast<unsigned char>(k);
      f[at + 4] = static_cast<unsigned char>(p.length);
      at += 8;
    }
  }
  if (parts) f[at] = 255;

  for (size_t r = 0; r < rows.size(); ++r)
    std::copy(rows[r].data.begin(), rows[r].data.end(), f + data_base + r * R);
  for (int k = 0; k < nkeys; ++k) {
    const int kl = layout.keys[k].length();
    for (size_t b = 0; b < trees[k].size(); ++b) {
      const SplitNode& node = trees[k][b];
      unsigned char* n = f + node_address(k, static_cast<int>(b));
      n[0] = static_cast<unsigned char>(node.items.size());
      be_put(n + 1, node.children.empty() ? 0 : node_address(k, node.children[0]), 4);
      unsigned char* e = n + kNodeHead;
      for (size_t i = 0; i < node.items.size(); ++i) {
        const int row = orders[k][node.items[i]];
        std::string key = row_key(layout.keys, rows[row], k);
        std::copy(key.begin(), key.end(), e);
        be_put(e + kl, data_base + static_cast<size_t>(row) * R, 4);
        be_put(e + kl + 4, node.children.empty() ? 0 : node_address(k, node.children[i + 1]), 4);
        e += kl + 8;
      }
    }
  }
  return file;
}

int tb_data_block(int key_length, int index_count) {
  const int per = 256 / (key_length + 4);
  if (per == 0) refuse("a Thoroughbred key longer than 252 bytes places no data area");
  return (index_count + per - 1) / per + 2;
}

std::string tb_file(const TbLayout& layout, const std::vector<Row>& rows) {
  const int K = layout.key_length;
  if (K < 1 || K > 252) refuse("bad Thoroughbred key length");
  if (rows.size() > 0x10000) refuse("Thoroughbred record numbers have 2 bytes");
  const int R = raw_size(layout.record_size, rows);
  if (R > 0xFFFF) refuse("raw record size does not fit");
  std::vector<KeySpec> keys(1);
  keys[0].parts.push_back({0, K});
  std::vector<int> order = key_order(keys, rows, 0);
  check_unique(keys, rows, 0, order);
  std::vector<SplitNode> tree = split_tree(static_cast<int>(rows.size()), node_capacity(K + 4, layout.node_entries));
  if (tree.size() >= 0xFFFF) refuse("Thoroughbred node numbers have 2 bytes");

  int N = layout.index_count;
  if (N == 0) {
    N = static_cast<int>(rows.size());
    while (tb_data_block(K, N) - 2 < static_cast<int>(tree.size())) ++N;
  } else if (tb_data_block(K, N) - 2 < static_cast<int>(tree.size())) {
    refuse("the index area is too small for the nodes");
  }
  const size_t data_base = static_cast<size_t>(tb_data_block(K, N)) * kBlock;
  std::string file(data_base + rows.size() * static_cast<size_t>(R), layout.open_fill);
  auto f = reinterpret_cast<unsigned char*>(file.data());
  f[9] = static_cast<unsigned char>(K);
  be_put(f + 10, R, 2);
  be_put(f + 12, static_cast<uint32_t>(N), 4);
  for (size_t r = 0; r < rows.size(); ++r)
    std::copy(rows[r].data.begin(), rows[r].data.end(), f + data_base + r * R);
  for (size_t b = 0; b < tree.size(); ++b) {
    const SplitNode& node = tree[b];
    unsigned char* n = f + (2 + b) * kBlock;
    n[0] = static_cast<unsigned char>(node.items.size());
    be_put(n + 3, node.children.empty() ? 0 : node.children[0] + 1, 2);
    unsigned char* e = n + kNodeHead;
    for (size_t i = 0; i < node.items.size(); ++i) {
      const int row = order[node.items[i]];
      std::string key = row_key(keys, rows[row], 0);
      std::copy(key.begin(), key.end(), e);
      be_put(e + K, row, 2);
      be_put(e + K + 2, node.children.empty() ? 0 : node.children[i + 1] + 1, 2);
      e += K + 4;
    }
  }
  return file;
}

}  // namespace foreign_check
