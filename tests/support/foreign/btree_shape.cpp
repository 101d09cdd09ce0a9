/*
 * Computes which sorted positions go into which node, without knowing keys or file layouts. Levels
 * are built from the leaves up: entries left out between two nodes become the entries of the level
 * above, until the rest fits one root. Nodes are then renumbered breadth-first, since they were
 * made in the opposite order.
 */
#include "btree_shape.h"

#include <deque>

#include "file_image.h"

namespace foreign_writer {

TreeShape btree_shape(std::size_t n, std::size_t capacity, int min_levels) {
  // With capacity 1, two entries would split into a node of one and a node of none.
  if (capacity < 2) throw WriterError("a node holds fewer than two entries");
  std::vector<ShapeNode> made;
  std::vector<std::size_t> items(n);
  for (std::size_t i = 0; i < n; ++i) items[i] = i;
  std::vector<std::size_t> children;
  int levels = 1;
  std::size_t root = 0;
  for (;;) {
    const std::size_t count = items.size();
    if (count <= capacity) {
      made.push_back({items, children});
      root = made.size() - 1;
      break;
    }
    // This is (count + 1) / (capacity + 1) rounded up, as m nodes need m - 1 separators between
    // them. Ten entries at capacity 4 give m = 3 and held = 8: nodes of 3, 3 and 2, with positions
    // 3 and 7 moving up.
    const std::size_t m = (count + 1 + capacity) / (capacity + 1);  // nodes on this level
    const std::size_t held = count - (m - 1);
    std::vector<std::size_t> separators, level_nodes;
    std::size_t at = 0, child = 0;
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t take = held / m + (j < held % m ? 1 : 0);
      ShapeNode node;
      node.entries.assign(items.begin() + static_cast<long>(at), items.begin() + static_cast<long>(at + take));
      at += take;
      if (!children.empty()) {
        node.children.assign(children.begin() + static_cast<long>(child),
                             children.begin() + static_cast<long>(child + take + 1));
        child += take + 1;
      }
      made.push_back(node);
      level_nodes.push_back(made.size() - 1);
      if (j + 1 < m) separators.push_back(items[at++]);
    }
    items = separators;
    children = level_nodes;
    ++levels;
  }
  while (levels < min_levels) {
    made.push_back({{}, {root}});
    root = made.size() - 1;
    ++levels;
  }
  // Breadth-first numbering from the root.
  TreeShape shape;
  shape.levels = levels;
  std::vector<std::size_t> number(made.size());
  std::deque<std::size_t> queue{root};
  std::vector<std::size_t> order;
  while (!queue.empty()) {
    const std::size_t x = queue.front();
    queue.pop_front();
    number[x] = order.size();
    order.push_back(x);
    for (std::size_t c : made[x].children) queue.push_back(c);
  }
  for (std::size_t x : order) {
    ShapeNode node = made[x];
    // Children still hold indexes into made, so they are translated to the new numbers.
    for (std::size_t& c : node.children) c = number[c];
    shape.nodes.push_back(node);
  }
  return shape;
}

}  // namespace foreign_writer
