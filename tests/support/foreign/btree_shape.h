// The shape of a B-tree (every entry in exactly one node, children between
// the entries) holding n sorted entries with at most capacity entries a
// node, all leaves at one depth: built bottom-up, each level's entries
// spread evenly over its nodes. The BBx and Thoroughbred writers lay their
// nodes out from it.
#pragma once

#include <cstddef>
#include <vector>

namespace foreign_writer {

struct ShapeNode {
  std::vector<std::size_t> entries;   // positions in the sorted entries
  std::vector<std::size_t> children;  // node numbers; empty in a leaf, else entries + 1
};

struct TreeShape {
  // Numbered breadth-first from the root, which is node 0.
  std::vector<ShapeNode> nodes;
  int levels = 1;
};

// capacity is at least 2. Until the tree has min_levels levels, nodes
// without entries whose one child is the tree below are put above the root.
TreeShape btree_shape(std::size_t n, std::size_t capacity, int min_levels = 0);

}  // namespace foreign_writer
