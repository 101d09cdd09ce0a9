// The B-tree of the BBx and Thoroughbred files: 512-byte nodes holding an
// entry count at byte 0, the reference of the leftmost child (0 in a leaf)
// and from byte 5 entries of key, record reference and the reference of the
// child to the right (0 for none). Every entry stands once in the tree; in
// key order a node's leftmost child comes first, then each entry followed by
// its right child. The two formats differ only in the widths of the
// references and in how a child reference names a node.
//
// A path holds the nodes from the root down with an entry index each; in a
// node above the deepest one the index is the entry in front of whose child
// the path went on (the entry that comes next once that child is done); the
// deepest level's entry is the current one. Paths are at most 8 deep.
// Every node read is checked: a short read, entries past the node, or a path
// that would go deeper give -1.
#pragma once

#include <cstdint>

namespace foreign {

constexpr int kBtreeNode = 512;
constexpr int kBtreeDepth = 8;

struct BtreeLayout {
  int key_length;
  int leftmost_at;     // offset of the leftmost child's reference
  int reference;       // width of the child references
  int record;          // width of an entry's record reference
  // The byte offset of the node a non-zero child reference names.
  int64_t (*node_at)(uint32_t reference);
};

struct BtreePath {
  int depth = 0;  // levels in use; 0: never positioned
  int64_t node[kBtreeDepth] = {};
  int index[kBtreeDepth] = {};
};

// The node buffer of one walk and the node it holds (-1: none).
struct BtreeBuffer {
  unsigned char bytes[kBtreeNode];
  int64_t held = -1;
};

class BtreeWalk {
 public:
  BtreeWalk(int fd, const BtreeLayout& layout, BtreeBuffer& buffer) : fd_(fd), l_(layout), b_(buffer) {}

  // The path to the first entry not below key: 0 with *comparison the last
  // comparison made (0 equal, negative when key is below the path's entry,
  // positive when it is above every entry of the deepest node), or -1.
  int search(int64_t root, const unsigned char* key, BtreePath& path, int* comparison);
  // The path to the first entry in key order: 0, 1 for an empty tree, -1.
  int first(int64_t root, BtreePath& path);
  // The entry after the path's: 0, 1 at the end, -1.
  int step(BtreePath& path);
  // Moves a path whose deepest index is past its node's entries up to the
  // first ancestor entry not yet passed: 0, 1 when there is none, -1.
  int settle(BtreePath& path);
  // The record reference of the path's current entry: 0 or -1.
  int record(const BtreePath& path, uint32_t* reference);

 private:
  int read(int64_t at, int* count);
  int entry_size() const { return l_.key_length + l_.record + l_.reference; }
  const unsigned char* entry(int i) const;
  uint32_t leftmost() const;
  uint32_t right(int i) const;
  int up(BtreePath& path);
  int descend_leftmost(uint32_t reference, BtreePath& path);

  int fd_;
  const BtreeLayout& l_;
  BtreeBuffer& b_;
};

}  // namespace foreign
