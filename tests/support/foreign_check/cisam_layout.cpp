// C-ISAM files. Choices where the layout leaves bytes open:
// - node 1 is the dictionary, node 2 the key descriptions, then each key's
//   tree from its leaves up, the root last;
// - the key-description node starts with its bytes in use (2 bytes);
// - a key part is 2 bytes length, 2 bytes offset in the record, 1 byte 0;
// - the flag byte of a live record is a line feed (0x0A);
// - the index file is at least 512 bytes long, since the dictionary read is
//   512 bytes whatever the node size (open bytes fill it).
#include <algorithm>

#include "foreign_check.h"
#include "qrt/byte_order.h"
#include "tree_shapes.h"

namespace foreign_check {

namespace {

constexpr int kDictionaryRead = 512;
constexpr unsigned char kLiveFlag = 0x0A;

unsigned char* node_at(std::string& index, int node, int size) {
  return reinterpret_cast<unsigned char*>(&index[static_cast<size_t>(node - 1) * size]);
}

}  // namespace

TwoFiles cisam_files(const CisamLayout& layout, const std::vector<Row>& rows) {
  const int S = layout.node_size;
  const int L = layout.record_length;
  const int nkeys = static_cast<int>(layout.keys.size());
  if (nkeys < 1 || nkeys > 8) refuse("C-ISAM files hold 1 to 8 keys");
  if (S < 32 || S > 65536) refuse("C-ISAM node size out of range");
  TwoFiles out;
  for (const Row& r : rows) {
    if (static_cast<int>(r.data.size()) != L) refuse("a C-ISAM row differs from the record length");
    out.data += r.data;
    out.data += static_cast<char>(r.deleted ? 0 : kLiveFlag);
  }

  // Shapes and node numbers of every key's tree.
  struct KeyTree {
    std::vector<int> order;
    std::vector<HighKeyLevel> levels;
    std::vector<std::vector<int>> numbers;  // node number of each node, per level
    int root = 0;
  };
  std::vector<KeyTree> trees(nkeys);
  int next_node = 3;
  int descriptions = 6;
  for (int k = 0; k < nkeys; ++k) {
    const int kl = layout.keys[k].length();
    int most = (S - 4) / (kl + 4);
    if (layout.node_entries > 0) most = std::min(most, layout.node_entries);
    if (most < 2) refuse("a C-ISAM node holds fewer than two entries");
    KeyTree& t = trees[k];
    t.order = key_order(layout.keys, rows, k);
    if (!layout.keys[k].duplicates)
      for (size_t i = 1; i < t.order.size(); ++i)
        if (row_key(layout.keys, rows[t.order[i]], k) == row_key(layout.keys, rows[t.order[i - 1]], k))
          refuse("equal keys in a key without duplicates");
    t.levels = high_key_tree(static_cast<int>(rows.size()), most, most);
    for (const HighKeyLevel& lv : t.levels) {
      std::vector<int> nums;
      for (size_t i = 0; i < lv.nodes.size(); ++i) nums.push_back(next_node++);
      t.numbers.push_back(nums);
    }
    t.root = t.numbers.back().front();
    descriptions += 7 + 5 * static_cast<int>(layout.keys[k].parts.size());
  }
  if (descriptions > S) refuse("the key descriptions do not fit one node");

  out.index.assign(static_cast<size_t>(next_node - 1) * S, layout.open_fill);
  if (out.index.size() < kDictionaryRead) out.index.resize(kDictionaryRead, layout.open_fill);

  unsigned char* dict = node_at(out.index, 1, S);
  dict[0] = 0xFE;
  dict[1] = 'S';
  be_put(dict + 6, S - 1, 2);
  be_put(dict + 8, nkeys, 2);
  be_put(dict + 13, L, 2);
  be_put(dict + 15, 2, 4);

  unsigned char* desc = node_at(out.index, 2, S);
  be_put(desc, descriptions, 2);
  int at = 6;
  for (int k = 0; k < nkeys; ++k) {
    const KeySpec& key = layout.keys[k];
    be_put(desc + at, 7 + 5 * key.parts.size(), 2);
    be_put(desc + at + 2, trees[k].root, 4);
    at += 7;
    for (const KeyPart& p : key.parts) {
      be_put(desc + at, p.length, 2);
      be_put(desc + at + 2, p.offset, 2);
      at += 5;
    }
  }

  for (int k = 0; k < nkeys; ++k) {
    const KeyTree& t = trees[k];
    const int kl = layout.keys[k].length();
    for (size_t l = 0; l < t.levels.size(); ++l) {
      for (size_t i = 0; i < t.levels[l].nodes.size(); ++i) {
        unsigned char* node = node_at(out.index, t.numbers[l][i], S);
        int used = 2;
        for (int e : t.levels[l].nodes[i]) {
          int row, pointer, high = e;
          if (l == 0) {
            row = t.order[e];
            pointer = row + 1;
          } else {
            high = high_entry(t.levels, static_cast<int>(l) - 1, e);
            row = t.order[high];
            pointer = t.numbers[l - 1][e];
          }
          std::string key = row_key(layout.keys, rows[row], k);
          if (l > 0 && layout.keys_between && high + 1 < static_cast<int>(rows.size()))
            key = key_between(key, row_key(layout.keys, rows[t.order[high + 1]], k));
          std::copy(key.begin(), key.end(), node + used);
          be_put(node + used + kl, pointer, 4);
          used += kl + 4;
        }
        be_put(node, used, 2);
        node[S - 2] = static_cast<unsigned char>(l);
      }
    }
  }
  return out;
}

}  // namespace foreign_check
