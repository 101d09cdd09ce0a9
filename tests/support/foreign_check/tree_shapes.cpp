/*
 * Turns rows into key values and a sorted order, and entry counts into tree shapes, without
 * knowing any byte layout. Tree nodes refer to positions in the order key_order returns, not to
 * rows, so a writer must go through that order to reach a record. Two shapes are built:
 * high_key_tree groups entries level by level from the leaves up, while split_tree divides them
 * recursively from the root down.
 */
#include "tree_shapes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>
#include <stdexcept>

namespace foreign_check {

int KeySpec::length() const {
  int n = 0;
  for (const KeyPart& p : parts) n += p.length;
  return n;
}

// Keys given with the row win over its data and must have exactly the described length; otherwise
// the parts are cut from the data and joined in order.
std::string row_key(const std::vector<KeySpec>& keys, const Row& row, int k) {
  if (!row.keys.empty()) {
    if (static_cast<int>(row.keys.size()) <= k || static_cast<int>(row.keys[k].size()) != keys[k].length())
      refuse("a row's key " + std::to_string(k) + " does not have the key's length");
    return row.keys[k];
  }
  std::string key;
  for (const KeyPart& p : keys[k].parts) {
    // Checked first because substr would quietly shorten a part that runs past the end.
    if (p.offset < 0 || p.offset + p.length > static_cast<int>(row.data.size()))
      refuse("a key part lies outside a row");
    key += row.data.substr(p.offset, p.length);
  }
  return key;
}

std::vector<int> key_order(const std::vector<KeySpec>& keys, const std::vector<Row>& rows, int k) {
  std::vector<std::string> values;
  values.reserve(rows.size());
  for (const Row& r : rows) values.push_back(row_key(keys, r, k));
  std::vector<int> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so rows with equal keys stay in row order. Comparing x.size() bytes suffices because
  // row_key gives values of one length for a key; memcmp orders them as unsigned bytes.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const std::string& x = values[a];
    const std::string& y = values[b];
    return std::memcmp(x.data(), y.data(), x.size()) < 0;
  });
  return order;
}

// The end character follows the last field too: "A" and "B" with '|' give "A|B|".
std::string field_texts(const std::vector<std::string>& fields, char end) {
  std::string s;
  for (const std::string& f : fields) {
    s += f;
    s += end;
  }
  return s;
}

bool save_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

void refuse(const std::string& why) { throw std::invalid_argument(why); }

// For example, n = 10 and most = 4 give 3 groups of 4, 3 and 3.
std::vector<int> even_groups(int n, int most) {
  if (most < 1) refuse("a node must hold one entry at least");
  std::vector<int> sizes;
  if (n <= 0) return sizes;
  int groups = (n + most - 1) / most;
  for (int g = 0; g < groups; ++g) sizes.push_back(n / groups + (g < n % groups ? 1 : 0));
  return sizes;
}

std::vector<HighKeyLevel> high_key_tree(int n, int leaf_most, int upper_most) {
  // With one entry per node a level would never shrink and the loop below would not end.
  if (upper_most < 2) refuse("a node above the leaves must hold two entries at least");
  std::vector<HighKeyLevel> levels(1);
  int pos = 0;
  for (int size : even_groups(n, leaf_most)) {
    std::vector<int> leaf(size);
    std::iota(leaf.begin(), leaf.end(), pos);
    pos += size;
    levels[0].nodes.push_back(leaf);
  }
  if (levels[0].nodes.empty()) levels[0].nodes.emplace_back();
  while (levels.back().nodes.size() > 1) {
    HighKeyLevel up;
    int child = 0;
    for (int size : even_groups(static_cast<int>(levels.back().nodes.size()), upper_most)) {
      std::vector<int> node(size);
      std::iota(node.begin(), node.end(), child);
      child += size;
      up.nodes.push_back(node);
    }
    levels.push_back(up);
  }
  return levels;
}

// Children are numbered in key order, so the last one at each step leads to the highest entry. The
// leaf reached must not be empty.
int high_entry(const std::vector<HighKeyLevel>& levels, int l, int i) {
  while (l > 0) {
    i = levels[l].nodes[i].back();
    --l;
  }
  return levels[0].nodes[i].back();
}

// Between "AB" and "AD" this gives "AC"; between "AB" and "AC" it gives "AB" back. high must be at
// least as long as low.
std::string key_between(const std::string& low, const std::string& high) {
  if (low.empty() || static_cast<unsigned char>(low.back()) == 0xFF) return low;
  std::string up = low;
  up.back() = static_cast<char>(up.back() + 1);
  return std::memcmp(up.data(), high.data(), up.size()) < 0 ? up : low;
}

namespace {

// Builds the subtree of count entries from position lo with h levels; its
// root is numbered before its children.
int build_split(std::vector<SplitNode>& nodes, int lo, int count, int h, int most) {
  // Nodes are reached by index throughout, since the recursive calls grow the vector and may move
  // its elements.
  int me = static_cast<int>(nodes.size());
  nodes.emplace_back();
  if (h == 1) {
    if (count > most) refuse("a leaf overflows");
    for (int i = 0; i < count; ++i) nodes[me].items.push_back(lo + i);
    return me;
  }
  long long below = 1;  // entries a subtree of h - 1 levels holds, plus one
  for (int i = 1; i < h; ++i) below = std::min<long long>(below * (most + 1), 1LL << 40);
  // c children with c - 1 entries between them hold at most c * below - 1 entries, hence count + 1
  // rounded up. With most = 2, h = 3 and count = 10, below is 9 and children 2; the remaining 9
  // entries split into 5 and 4, with position 5 between them.
  int children = static_cast<int>((count + 1 + below - 1) / below);
  if (children < 2 || children - 1 > most) refuse("a node cannot be shaped");
  int rest = count - (children - 1);
  int pos = lo;
  for (int c = 0; c < children; ++c) {
    int size = rest / children + (c < rest % children ? 1 : 0);
    int child = build_split(nodes, pos, size, h - 1, most);
    nodes[me].children.push_back(child);
    pos += size;
    if (c + 1 < children) nodes[me].items.push_back(pos++);
  }
  return me;
}

}  // namespace

// Picks the fewest levels that can hold n entries: with most = 2 they hold 2, 8, then 26. n = 0
// gives a single empty leaf as root.
std::vector<SplitNode> split_tree(int n, int most) {
  if (most < 2) refuse("a node must hold two entries at least");
  int h = 1;
  long long held = most;  // entries a tree of h levels holds
  while (held < n) {
    ++h;
    held = held * (most + 1) + most;
  }
  std::vector<SplitNode> nodes;
  build_split(nodes, 0, n, h, most);
  return nodes;
}

int split_depth(const std::vector<SplitNode>& nodes) {
  int depth = 1;
  for (int n = 0; !nodes[n].children.empty(); n = nodes[n].children.front()) ++depth;
  return depth;
}

}  // namespace foreign_check
