// The shapes of the trees the writers lay out, apart from any byte layout.
#pragma once

#include <string>
#include <vector>

#include "foreign_check.h"

namespace foreign_check {

// Sizes of ceil(n / most) groups that share n items as evenly as possible
// (the earlier groups one larger). n = 0 gives no group.
std::vector<int> even_groups(int n, int most);

// A node of a tree whose entries stand for their children by the highest key
// below them (C-ISAM, ICOBOL, Vision). Leaves hold positions in the key's
// order; a node above holds the numbers of its children in the level below.
struct HighKeyLevel {
  std::vector<std::vector<int>> nodes;
};
// Levels from the leaves (level 0) up to the root (one node). leaf_most and
// upper_most cap the entries of a leaf and of a node above; n = 0 gives one
// empty leaf.
std::vector<HighKeyLevel> high_key_tree(int n, int leaf_most, int upper_most);
// The position (in key order) of the highest entry below node i of level l.
int high_entry(const std::vector<HighKeyLevel>& levels, int l, int i);
// A key above low and below high, made by raising low's last byte; low
// itself when that does not stay below high.
std::string key_between(const std::string& low, const std::string& high);

// A node of a tree in which every entry is a record and sits between its left
// and right children (BBx, Thoroughbred). items are positions in key order;
// children, empty in a leaf, are node numbers, one more than items.
struct SplitNode {
  std::vector<int> items;
  std::vector<int> children;
};
// Node 0 is the root; every leaf is at the same depth; no node holds more than
// most entries.
std::vector<SplitNode> split_tree(int n, int most);
// The number of levels of a split tree.
int split_depth(const std::vector<SplitNode>& nodes);

// Fails the writer with a message (std::invalid_argument).
[[noreturn]] void refuse(const std::string& why);

}  // namespace foreign_check
