/*
 * Walks a B-tree on disk one node at a time, keeping its place in a path the caller owns. search
 * and first build that path down from the root, step moves it to the next entry in key order, and
 * record takes the reference out of the entry it ends on. Node contents come from one shared
 * buffer, so entry, leftmost and right speak of whichever node read loaded last.
 */
#include "packages/foreign/keyed_btree.h"

#include <cstring>

#include "packages/foreign/reader_file.h"

namespace foreign {

namespace {
constexpr int kFirstEntry = 5;
constexpr int kBad = -1, kEnd = 1;
}  // namespace

int BtreeWalk::read(int64_t at, int* count) {
  if (at <= 0) return kBad;
  if (b_.held != at) {
    // Marked empty first, so that a read that fails halfway leaves no mixed bytes passing for a
    // node.
    b_.held = -1;
    if (!read_exact(fd_, at, b_.bytes, kBtreeNode)) return kBad;
    b_.held = at;
  }
  *count = b_.bytes[0];
  // With 9-byte keys and two 2-byte references an entry takes 13 bytes: 39 entries end at byte 512
  // and pass, 40 are refused.
  return kFirstEntry + *count * entry_size() > kBtreeNode ? kBad : 0;
}

const unsigned char* BtreeWalk::entry(int i) const { return b_.bytes + kFirstEntry + i * entry_size(); }

uint32_t BtreeWalk::leftmost() const { return load_be(b_.bytes + l_.leftmost_at, l_.reference); }

uint32_t BtreeWalk::right(int i) const { return load_be(entry(i) + l_.key_length + l_.record, l_.reference); }

int BtreeWalk::search(int64_t root, const unsigned char* key, BtreePath& path, int* comparison) {
  path.depth = 0;
  int64_t at = root;
  for (;;) {
    if (path.depth == kBtreeDepth) return kBad;
    int n = 0;
    if (read(at, &n)) return kBad;
    int i = 0, c = 1;
    for (; i < n; ++i) {
      const int e = std::memcmp(entry(i), key, static_cast<std::size_t>(l_.key_length));
      if (e >= 0) {
        c = e == 0 ? 0 : -1;
        break;
      }
    }
    path.node[path.depth] = at;
    path.index[path.depth] = i;
    ++path.depth;
    *comparison = c;
    if (c == 0) return 0;
    // The child between entries i - 1 and i: with entries 10, 20, 30 and key 25, i is 2 and the
    // way down is to the right of 20.
    const uint32_t child = i == 0 ? leftmost() : right(i - 1);
    if (child == 0) return 0;
    at = l_.node_at(child);
  }
}

int BtreeWalk::descend_leftmost(uint32_t reference, BtreePath& path) {
  while (reference != 0) {
    if (path.depth == kBtreeDepth) return kBad;
    const int64_t at = l_.node_at(reference);
    int n = 0;
    if (read(at, &n)) return kBad;
    path.node[path.depth] = at;
    path.index[path.depth] = 0;
    ++path.depth;
    reference = leftmost();
  }
  // The node reached may have no entries, in which case the path must climb to an ancestor's.
  return settle(path);
}

int BtreeWalk::first(int64_t root, BtreePath& path) {
  path.depth = 0;
  int n = 0;
  if (read(root, &n)) return kBad;
  path.node[0] = root;
  path.index[0] = 0;
  path.depth = 1;
  return descend_leftmost(leftmost(), path);
}

int BtreeWalk::up(BtreePath& path) {
  for (;;) {
    if (path.depth <= 1) return kEnd;
    --path.depth;
    int n = 0;
    if (read(path.node[path.depth - 1], &n)) return kBad;
    // The index was left on the entry due after the child just finished, so it is taken without
    // adding 1.
    if (path.index[path.depth - 1] < n) return 0;
  }
}

int BtreeWalk::settle(BtreePath& path) {
  if (path.depth == 0) return kBad;
  int n = 0;
  if (read(path.node[path.depth - 1], &n)) return kBad;
  return path.index[path.depth - 1] < n ? 0 : up(path);
}

// The path may have changed even when the result is 1 or -1, so a caller that must keep its place
// passes a copy.
int BtreeWalk::step(BtreePath& path) {
  if (path.depth == 0) return kBad;
  const int level = path.depth - 1;
  int n = 0;
  if (read(path.node[level], &n)) return kBad;
  const int i = path.index[level];
  if (i >= n) return up(path);
  if (leftmost() != 0) {
    // Past an entry of a node above the leaves: its right child's leftmost
    // entry, or the node's next entry.
    const uint32_t child = right(i);
    path.index[level] = i + 1;
    return child != 0 ? descend_leftmost(child, path) : settle(path);
  }
  if (i + 1 < n) {
    path.index[level] = i + 1;
    return 0;
  }
  return up(path);
}

int BtreeWalk::record(const BtreePath& path, uint32_t* reference) {
  if (path.depth == 0) return kBad;
  int n = 0;
  if (read(path.node[path.depth - 1], &n)) return kBad;
  const int i = path.index[path.depth - 1];
  if (i >= n) return kBad;
  *reference = load_be(entry(i) + l_.key_length, l_.record);
  return 0;
}

}  // namespace foreign
