/*
 * Builds a Thoroughbred file as one byte image and stores it. The records are sorted by their
 * single key, and btree_shape lays out the nodes in terms of positions in that order. The header
 * count then fixes where the data area starts, after which nodes and record slots are filled in.
 * Damage overwrites the finished image, and the cut comes last.
 */
#include "tb_writer.h"

#include "btree_shape.h"

namespace foreign_writer {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kFirstNodeBlock = 2;
constexpr std::size_t kNodeHead = 5;
constexpr std::size_t kKeyLengthAt = 9;
constexpr std::size_t kRawSizeAt = 10;
constexpr std::size_t kCountAt = 12;
constexpr char kFieldEnd = '\x8a';
// Record numbers are stored in two bytes, so 65535 is the highest.
constexpr std::size_t kMostRecords = 65536;

}  // namespace

std::string tb_image(const TbOptions& o, const std::vector<Record>& records, TreeReport* report) {
  const std::size_t k = static_cast<std::size_t>(o.key_length);
  // A key above 252 bytes would make 256 / (k + 4) zero, and the count is divided by that below.
  if (k < 1 || k > 252) throw WriterError("key length from 1 to 252");
  if (records.size() > kMostRecords) throw WriterError("at most 65536 records");
  check_keys(records, 0, k, o.duplicates);
  const std::vector<std::size_t> order = order_by_key(records, 0);
  // A 10-byte key gives 507 / 14 = 36 entries per node.
  const std::size_t capacity = std::min<std::size_t>(255, (kBlock - kNodeHead) / (k + 4));
  const TreeShape shape = btree_shape(order.size(), capacity, o.damage.depth);
  if (report) {
    report->levels = shape.levels;
    for (const ShapeNode& node : shape.nodes)
      if (!node.children.empty())
        for (std::size_t e : node.entries) report->upper_keys.push_back(records[order[e]].keys[0]);
  }
  const std::size_t per = 256 / (k + 4);
  const std::size_t n = o.index_count > 0 ? static_cast<std::size_t>(o.index_count) : shape.nodes.size() * per;
  // Rounded up to whole groups. With 10-byte keys, per is 18; three nodes give n = 54 and d = 3 +
  // 2 = 5, so the data follows the nodes directly.
  const std::size_t d = (n + per - 1) / per + kFirstNodeBlock;
  if (d - kFirstNodeBlock < shape.nodes.size()) throw WriterError("N leaves no room for the nodes");

  std::size_t longest = 0;
  std::vector<std::string> texts;
  for (const Record& r : records) {
    std::string t;
    for (const std::string& f : r.fields) t += f + kFieldEnd;
    longest = std::max(longest, t.size());
    texts.push_back(t);
  }
  const std::size_t raw = o.raw_size > 0 ? static_cast<std::size_t>(o.raw_size) : longest;

  std::string f(d * kBlock + records.size() * raw, '\0');
  f[kKeyLengthAt] = static_cast<char>(o.header_key_length >= 0 ? o.header_key_length : o.key_length);
  put_be(f, kRawSizeAt, raw, 2);
  put_be(f, kCountAt, n, 4);
  for (std::size_t b = 0; b < shape.nodes.size(); ++b) {
    const ShapeNode& node = shape.nodes[b];
    const std::size_t at = (kFirstNodeBlock + b) * kBlock;
    f[at] = static_cast<char>(node.entries.size());
    // Node numbers are stored plus one, so that 0 can mean no child. This is the leftmost child;
    // each entry below carries the child to its right, so a node has one more child than entries.
    put_be(f, at + 3, node.children.empty() ? 0 : node.children[0] + 1, 2);
    std::size_t p = at + kNodeHead;
    for (std::size_t e = 0; e < node.entries.size(); ++e) {
      // Entries name sorted positions; order turns them back into input positions, which are also
      // the slot numbers in the data area.
      const std::size_t r = order[node.entries[e]];
      put_bytes(f, p, records[r].keys[0]);
      put_be(f, p + k, r, 2);
      put_be(f, p + k + 2, node.children.empty() ? 0 : node.children[e + 1] + 1, 2);
      p += k + 4;
    }
  }
  for (std::size_t r = 0; r < records.size(); ++r) {
    // Can only happen when the options set the raw size, as it is otherwise the longest text.
    if (texts[r].size() > raw) throw WriterError("a record is longer than the raw record size");
    put_bytes(f, d * kBlock + r * raw, texts[r]);
  }
  const std::size_t root = kFirstNodeBlock * kBlock;
  if (o.damage.overfull_node) f[root] = static_cast<char>(capacity + 1);
  if (o.damage.pointer_outside) {
    // In a root above the leaves the leftmost child number is replaced; in a root that is a leaf,
    // the first entry's record number.
    if (shape.levels > 1) put_be(f, root + 3, 0x7ff0, 2);
    else put_be(f, root + kNodeHead + k, 0xffff, 2);
  }
  if (o.damage.link_loop) {
    if (shape.levels < 2) throw WriterError("a loop needs a root above the leaves");
    // Node number 1 is the root itself.
    put_be(f, root + 3, 1, 2);
  }
  cut(f, o.damage.truncate_at);
  return f;
}

void write_tb(const std::string& path, const TbOptions& options, const std::vector<Record>& records) {
  write_image(path, tb_image(options, records));
}

}  // namespace foreign_writer
