/*
 * Builds the index and data images in memory. Nodes are numbered from 1 and appended in the order
 * they are made, so a tree's root follows its children and is known only once the tree is done.
 * The key descriptions in node 2, which hold the roots, are therefore filled in after all trees.
 * Damage is patched into the first key's root afterwards, and both images are cut last.
 */
#include "cisam_writer.h"

#include <numeric>

namespace foreign_writer {

namespace {

constexpr int kKeyDescriptionNode = 2;
constexpr char kLiveFlag = '\n';

struct Entry {
  std::string key;
  uint32_t pointer;
};

// Appends nodes to the shared index image and hands out their numbers, starting after the two
// fixed nodes. One builder must serve all keys, or their trees would overwrite each other.
class IndexBuilder {
 public:
  IndexBuilder(std::string& image, int node_size) : image_(image), s_(node_size) {}

  // A node at level holding entries; its number.
  uint32_t node(const std::vector<Entry>& entries, int level, std::size_t key_length) {
    const uint32_t n = next_++;
    const std::size_t at = static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(s_);
    image_.resize(std::max(image_.size(), at + static_cast<std::size_t>(s_)), '\0');
    std::size_t p = at + 2;
    for (const Entry& e : entries) {
      put_bytes(image_, p, e.key);
      put_be(image_, p + key_length, e.pointer, 4);
      p += key_length + 4;
    }
    // The length counts its own two bytes, so an empty node holds 2. The level, 0 for a leaf, goes
    // in the second byte from the end.
    put_be(image_, at, p - at, 2);
    put_be(image_, at + static_cast<std::size_t>(s_) - 2, static_cast<uint64_t>(level), 1);
    return n;
  }
  // The tree of sorted leaf entries: its root and its number of levels.
  uint32_t tree(std::vector<Entry> entries, std::size_t key_length, int* levels, TreeReport* report) {
    const std::size_t room = static_cast<std::size_t>(s_) - 4;  // bytes 0-1 and S-2, S-1 are not entries
    const std::size_t per_node = room / (key_length + 4);
    // With one entry a node, a level would be as long as the one below it and the loop would never
    // reach a single root.
    if (per_node < 2) throw WriterError("the node size holds fewer than two entries");
    int level = 0;
    for (;;) {
      std::vector<Entry> above;
      // The test for i == 0 lets an empty key still get one leaf, which becomes its root. With
      // 1024-byte nodes and 10-byte keys, per_node is 1020 / 14 = 72, so 100 entries make leaves
      // of 72 and 28 and a root of two entries.
      for (std::size_t i = 0; i < entries.size() || i == 0; i += per_node) {
        const std::size_t end = std::min(entries.size(), i + per_node);
        std::vector<Entry> part(entries.begin() + static_cast<long>(i), entries.begin() + static_cast<long>(end));
        const uint32_t n = node(part, level, key_length);
        // The highest key of the node just written becomes its entry one level up; an empty node
        // is given a key of zero bytes.
        above.push_back({part.empty() ? std::string(key_length, '\0') : part.back().key, n});
        if (entries.empty()) break;
      }
      // The single node of this level is the root. Its entry in above is dropped, not written or
      // reported.
      if (above.size() == 1) {
        *levels = level + 1;
        return above[0].pointer;
      }
      entries = std::move(above);
      ++level;
      if (report)
        for (const Entry& e : entries) report->upper_keys.push_back(e.key);
    }
  }
  uint32_t next() const { return next_; }

 private:
  std::string& image_;
  int s_;
  uint32_t next_ = kKeyDescriptionNode + 1;
};

std::size_t node_at(uint32_t n, int s) { return static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(s); }

}  // namespace

CisamFiles cisam_image(const CisamOptions& o, const std::vector<Record>& records) {
  const int s = o.node_size;
  if (s < 16 || s > 65536) throw WriterError("node size out of range");
  if (o.key_parts.empty()) throw WriterError("no keys");
  CisamFiles f;
  std::string& ix = f.index;
  // Nodes 1 and 2 are reserved here, which is why the builder starts numbering at 3.
  ix.assign(static_cast<std::size_t>(2 * s), '\0');
  // The dictionary, node 1.
  ix[0] = static_cast<char>(0xFE);
  ix[1] = 'S';
  put_be(ix, 6, static_cast<uint64_t>(s - 1), 2);
  // A damaged count changes only this field; the trees and descriptions still follow key_parts.
  put_be(ix, 8, o.damage.key_count >= 0 ? static_cast<uint64_t>(o.damage.key_count) : o.key_parts.size(), 2);
  put_be(ix, 13, static_cast<uint64_t>(o.record_length), 2);
  put_be(ix, 15, kKeyDescriptionNode, 4);

  IndexBuilder b(ix, s);
  std::vector<uint32_t> roots;
  uint32_t first_root = 0;
  int first_levels = 0;
  for (std::size_t k = 0; k < o.key_parts.size(); ++k) {
    const auto& parts = o.key_parts[k];
    const std::size_t length = static_cast<std::size_t>(std::accumulate(parts.begin(), parts.end(), 0));
    check_keys(records, k, length, k < o.duplicates.size() && o.duplicates[k]);
    std::vector<Entry> leaves;
    // Record numbers come from the order given, not the key order, and start at 1, matching the
    // slots of the data file.
    for (std::size_t i : order_by_key(records, k)) leaves.push_back({records[i].keys[k], static_cast<uint32_t>(i + 1)});
    int levels = 0;
    uint32_t root = b.tree(leaves, length, &levels, k == 0 ? &f.tree : nullptr);
    if (k == 0) {
      // Puts roots with a single entry on top until the first tree is deep enough. Levels count
      // from 1 but node levels from 0, so the present count is the new root's level.
      while (levels < o.damage.depth) {
        // The new entry needs the highest key below it, which is the last entry of the old root.
        // With 10-byte keys and two entries the used length is 30, so that key starts at 30 - 14 =
        // 16.
        const std::size_t at = node_at(root, s);
        const std::string top = get_be(ix, at, 2) > 2
                                    ? ix.substr(at + get_be(ix, at, 2) - length - 4, length)
                                    : std::string(length, '\0');
        root = b.node({{top, root}}, levels, length);
        ++levels;
        f.tree.upper_keys.push_back(top);
      }
      first_root = root;
      first_levels = levels;
      f.tree.levels = levels;
    }
    roots.push_back(root);
  }
  // The key descriptions.
  std::size_t p = node_at(kKeyDescriptionNode, s) + 6;
  for (std::size_t k = 0; k < o.key_parts.size(); ++k) {
    const auto& parts = o.key_parts[k];
    // A description takes 7 bytes and 5 more for each part: two parts make 17. Its own length
    // comes first, then the root's node number.
    const std::size_t d = 7 + 5 * parts.size();
    if (p + d > node_at(kKeyDescriptionNode, s) + static_cast<std::size_t>(s))
      throw WriterError("the key descriptions do not fit their node");
    put_be(ix, p, d, 2);
    put_be(ix, p + 2, roots[k], 4);
    for (std::size_t i = 0; i < parts.size(); ++i) put_be(ix, p + 7 + 5 * i, static_cast<uint64_t>(parts[i]), 2);
    p += d;
  }

  // The data file.
  const std::size_t slot = static_cast<std::size_t>(o.record_length) + 1;
  // A deleted record keeps its slot and differs only in the flag byte, so later record numbers do
  // not shift.
  f.data.assign(records.size() * slot, '\0');
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].data.size() != static_cast<std::size_t>(o.record_length))
      throw WriterError("a record is not of the record length");
    put_bytes(f.data, i * slot, records[i].data);
    f.data[i * slot + slot - 1] = records[i].deleted ? '\0' : kLiveFlag;
  }

  // Damage to the first key's root.
  const std::size_t root_at = node_at(first_root, s);
  const std::size_t key0 = static_cast<std::size_t>(
      std::accumulate(o.key_parts[0].begin(), o.key_parts[0].end(), 0));
  // A full node may use s - 2 bytes; this claims one more entry than that, without adding any.
  if (o.damage.overfull_node) put_be(ix, root_at, static_cast<uint64_t>(s - 2) + key0 + 4, 2);
  // This is the pointer of the root's first entry: a child node number, or a record number if the
  // root is a leaf. The loop below writes the same field and wins if both are asked for.
  if (o.damage.pointer_outside) put_be(ix, root_at + 2 + key0, 0x7ffffff0u, 4);
  if (o.damage.link_loop) {
    if (first_levels < 2) throw WriterError("a loop needs a root above the leaves");
    put_be(ix, root_at + 2 + key0, first_root, 4);
  }
  // Cutting comes last because the patches above write at offsets of the whole image.
  cut(ix, o.damage.truncate_at);
  cut(f.data, o.damage.truncate_data_at);
  return f;
}

void write_cisam(const std::string& index_path, const std::string& data_path, const CisamOptions& options,
                 const std::vector<Record>& records) {
  const CisamFiles f = cisam_image(options, records);
  write_image(index_path, f.index);
  write_image(data_path, f.data);
}

}  // namespace foreign_writer
