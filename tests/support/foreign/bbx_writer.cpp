/*
 * Builds the image of a keyed file in one string, whose offsets serve directly as the addresses
 * stored inside it. Records are appended first so that their offsets are known, then the key
 * layout goes into the header, then each key's tree is laid out from btree_shape and its root
 * address is stored in the header. Deliberate damage to the first tree and the truncation come
 * last, over a finished image.
 */
#include "bbx_writer.h"

#include <numeric>

#include "btree_shape.h"

namespace foreign_writer {

namespace {

constexpr std::size_t kHeader = 256;
constexpr std::size_t kNode = 512;
constexpr std::size_t kNodeHead = 5;
constexpr std::size_t kSingleKeyLengthAt = 8;
constexpr std::size_t kRawSizeAt = 13;
constexpr std::size_t kRootsAt = 47;
constexpr std::size_t kPartsAt = 117;
constexpr std::size_t kPartSize = 8;
constexpr char kEndOfParts = '\xff';
// Eight root addresses of 4 bytes from byte 47 end at byte 78, below the part list at byte 117.
constexpr std::size_t kMostKeys = 8;

std::string record_text(const Record& r) {
  std::string t;
  for (const std::string& f : r.fields) t += f + '\n';
  return t;
}

}  // namespace

std::string bbx_image(const BbxOptions& o, const std::vector<Record>& records, TreeReport* report) {
  const std::size_t keys = o.key_parts.size();
  if (keys == 0 || keys > kMostKeys) throw WriterError("one to eight keys");
  std::string f(kHeader, '\0');
  // The records.
  std::vector<uint32_t> address;
  std::size_t longest = 0;
  for (const Record& r : records) {
    const std::string t = record_text(r);
    address.push_back(static_cast<uint32_t>(f.size()));
    f += t;
    longest = std::max(longest, t.size());
  }
  // The longest text includes its line feeds; the minimum of 1 keeps the size nonzero when there
  // are no records.
  const std::size_t raw = o.raw_size > 0 ? static_cast<std::size_t>(o.raw_size) : std::max<std::size_t>(longest, 1);
  put_be(f, kRawSizeAt, raw, 2);
  // The key lengths.
  const bool single = keys == 1 && o.key_parts[0].size() == 1 && !o.part_list && o.damage.key_count < 0;
  // The short form has no room for a second part or key, so a damaged key count forces the list
  // form even for one simple key.
  if (single) {
    f[kSingleKeyLengthAt] = static_cast<char>(o.key_parts[0][0]);
  } else {
    std::size_t p = kPartsAt;
    auto part = [&](std::size_t key, int length) {
      // The strict bound keeps a byte free for the end marker: 17 parts end at byte 252 and the
      // marker lands on 253, while an 18th part throws.
      if (p + kPartSize >= kHeader) throw WriterError("the key parts do not fit the header");
      f[p] = static_cast<char>(key);
      f[p + 4] = static_cast<char>(length);
      p += kPartSize;
    };
    for (std::size_t k = 0; k < keys; ++k)
      for (int length : o.key_parts[k]) part(k, length);
    if (o.damage.key_count > 0) part(static_cast<std::size_t>(o.damage.key_count - 1), 1);
    f[p] = kEndOfParts;
  }
  // The trees.
  std::size_t root0 = 0;
  int levels0 = 0;
  for (std::size_t k = 0; k < keys; ++k) {
    const std::size_t length =
        static_cast<std::size_t>(std::accumulate(o.key_parts[k].begin(), o.key_parts[k].end(), 0));
    check_keys(records, k, length, k < o.duplicates.size() && o.duplicates[k]);
    const std::vector<std::size_t> order = order_by_key(records, k);
    // An entry is the key, a 4-byte record address and a 4-byte child address. With a 10-byte key
    // that is 507 / 18 = 28 entries a node.
    const std::size_t capacity = std::min<std::size_t>(255, (kNode - kNodeHead) / (length + 8));
    const TreeShape shape = btree_shape(order.size(), capacity, k == 0 ? o.damage.depth : 0);
    const std::size_t base = f.size();
    auto node_address = [&](std::size_t n) { return static_cast<uint32_t>(base + n * kNode); };
    f.resize(base + shape.nodes.size() * kNode, '\0');
    for (std::size_t n = 0; n < shape.nodes.size(); ++n) {
      const ShapeNode& node = shape.nodes[n];
      const std::size_t at = node_address(n);
      f[at] = static_cast<char>(node.entries.size());
      // The child left of all entries sits in the node head; each entry then carries the child to
      // its right, so entry e pairs with children[e + 1]. Leaves store 0 in both places.
      put_be(f, at + 1, node.children.empty() ? 0 : node_address(node.children[0]), 4);
      std::size_t p = at + kNodeHead;
      for (std::size_t e = 0; e < node.entries.size(); ++e) {
        const std::size_t r = order[node.entries[e]];
        put_bytes(f, p, records[r].keys[k]);
        put_be(f, p + length, address[r], 4);
        put_be(f, p + length + 4, node.children.empty() ? 0 : node_address(node.children[e + 1]), 4);
        p += length + 8;
      }
    }
    put_be(f, kRootsAt + 4 * k, node_address(0), 4);
    if (k == 0) {
      root0 = node_address(0);
      levels0 = shape.levels;
      if (report) {
        report->levels = shape.levels;
        for (const ShapeNode& node : shape.nodes)
          if (!node.children.empty())
            for (std::size_t e : node.entries) report->upper_keys.push_back(records[order[e]].keys[0]);
      }
      // Only the count byte changes, to one more than fits; the entries stay as they were.
      if (o.damage.overfull_node) f[root0] = static_cast<char>(capacity + 1);
    }
  }
  // Every raw record read stays inside the file.
  if (!address.empty() && f.size() < address.back() + raw) f.resize(address.back() + raw, '\0');
  // With several levels the leftmost child is hit, which exists even in a root without entries
  // that the depth damage added. In a lone leaf the first entry's record address is hit instead.
  if (o.damage.pointer_outside) {
    if (levels0 > 1) put_be(f, root0 + 1, 0x7ffffff0u, 4);
    else
      put_be(f, root0 + kNodeHead +
                    static_cast<std::size_t>(std::accumulate(o.key_parts[0].begin(), o.key_parts[0].end(), 0)),
             0x7ffffff0u, 4);
  }
  if (o.damage.link_loop) {
    if (levels0 < 2) throw WriterError("a loop needs a root above the leaves");
    put_be(f, root0 + 1, root0, 4);
  }
  cut(f, o.damage.truncate_at);
  return f;
}

void write_bbx(const std::string& path, const BbxOptions& options, const std::vector<Record>& records) {
  write_image(path, bbx_image(options, records));
}

}  // namespace foreign_writer
