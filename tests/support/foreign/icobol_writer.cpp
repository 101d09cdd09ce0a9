/*
 * Builds an ICOBOL index image and data image in memory from records and options, then stores them
 * as two files. The variant picks a row of offsets that all later code uses. For each key in turn
 * the records are checked and sorted, linked into a chain in the data image, and turned into leaf
 * entries from which Blocks builds a tree in the index image. Deletion marks go in after the
 * chains, and requested damage comes last, because each overwrites bytes written earlier.
 */
#include "icobol_writer.h"

namespace foreign_writer {

namespace {

// The layout of one variant.
struct Layout {
  int block_size;
  int data_record_length_at;
  int data_first_record_at;
  int index_record_length_at;
  int index_keys_at;
  int index_first_key_at;
  int key_description_size;
  int flags_at;
  int count_at;
  int first_entry_at;
  int number_width;
};

// Indexed by the variant number. In a block the number comes first, then the count, the flags and
// the entries: at 0, 4, 6 and 8 for variant 0, and at 0, 2, 4 and 6 for variant 1.
constexpr Layout kLayouts[2] = {
    {2048, 4, 6, 6, 16, 48, 22, 6, 4, 8, 4},
    {512, 2, 4, 2, 10, 38, 18, 4, 2, 6, 2},
};

constexpr std::size_t kDataHeader = 512;
// Shares a byte with the key number: a leaf of key 2 has 0x82.
constexpr uint8_t kLeaf = 0x80;
// Top bit of a record's first link, the one for key 0; the address is in the bits below.
constexpr uint32_t kDeleted = 0x80000000u;

struct Entry {
  std::string key;      // padded to an even length
  uint32_t field;       // data address (leaf) or child block number
  uint32_t extra;       // the further 4 bytes of keys above 0
};

// Appends blocks to the index image, which it holds by reference. One object serves all keys, so
// block numbers run on from one tree to the next.
class Blocks {
 public:
  Blocks(std::string& image, const Layout& l) : image_(image), l_(l) {}

  // Writes one block at its number times the block size and returns that number. The caller must
  // not pass more entries than fit, since nothing is checked here.
  uint32_t block(const std::vector<Entry>& entries, int key, bool leaf) {
    const uint32_t b = next_++;
    const std::size_t at = static_cast<std::size_t>(b) * static_cast<std::size_t>(l_.block_size);
    image_.resize(std::max(image_.size(), at + static_cast<std::size_t>(l_.block_size)), '\0');
    put_be(image_, at, b, l_.number_width);
    put_be(image_, at + static_cast<std::size_t>(l_.count_at), entries.size(), 2);
    put_be(image_, at + static_cast<std::size_t>(l_.flags_at), static_cast<uint64_t>(key) | (leaf ? kLeaf : 0), 1);
    std::size_t p = at + static_cast<std::size_t>(l_.first_entry_at);
    for (const Entry& e : entries) {
      if (leaf) put_be(image_, p, e.field, 4);
      else put_be(image_, p, e.field, l_.number_width);
      // The pointer field takes 4 bytes in both variants. A 2-byte child number fills only the
      // first two and the rest stay zero, so the key is at p + 4 in each case.
      put_bytes(image_, p + 4, e.key);
      p += 4 + e.key.size();
      if (key > 0) {
        put_be(image_, p, e.extra, 4);
        p += 4;
      }
    }
    return b;
  }
  // The tree of sorted leaf entries; its root block and number of levels.
  uint32_t tree(std::vector<Entry> entries, int key, std::size_t entry_size, int* levels, TreeReport* report) {
    // Variant 1 with a 10-byte key 0 has 14-byte entries, so (512 - 6) / 14 gives 36 per block.
    const std::size_t per_block =
        (static_cast<std::size_t>(l_.block_size) - static_cast<std::size_t>(l_.first_entry_at)) / entry_size;
    // With one entry per block each level would have as many blocks as the one below, and the loop
    // would never reach a single root.
    if (per_block < 2) throw WriterError("a block holds fewer than two entries");
    bool leaf = true;
    for (int level = 1;; ++level) {
      std::vector<Entry> above;
      std::size_t i = 0;
      // The body runs once even without entries, so an empty key still gets one empty leaf as its
      // root.
      do {
        const std::size_t end = std::min(entries.size(), i + per_block);
        std::vector<Entry> part(entries.begin() + static_cast<long>(i), entries.begin() + static_cast<long>(end));
        const uint32_t b = block(part, key, leaf);
        const Entry top = part.empty() ? Entry{std::string(), 0, 0} : part.back();
        // The last entry of a block is its highest, and its key stands for the block one level up.
        // At 36 per block, 100 entries make leaves of 36, 36 and 28 and a root of three entries.
        above.push_back({top.key, b, top.extra});
        i = end;
      } while (i < entries.size());
      if (above.size() == 1) {
        *levels = level;
        return above[0].field;
      }
      entries = std::move(above);
      leaf = false;
      // Reached only when another level follows, so these are just the keys that level will hold;
      // the entry for the root itself is never reported.
      if (report)
        for (const Entry& e : entries) report->upper_keys.push_back(e.key);
    }
  }

 private:
  std::string& image_;
  const Layout& l_;
  uint32_t next_ = 1;
};

// A 5-byte key takes 6 bytes, the last one zero; even lengths are unchanged.
std::string padded(const std::string& key) { return key.size() % 2 ? key + '\0' : key; }

}  // namespace

IcobolFiles icobol_image(const IcobolOptions& o, const std::vector<Record>& records) {
  if (o.variant != 0 && o.variant != 1) throw WriterError("variant is 0 or 1");
  if (o.variant == 1 && o.variant_byte == 6) throw WriterError("byte 6 marks variant 0");
  const Layout& l = kLayouts[o.variant];
  const std::size_t keys = o.key_lengths.size();
  if (keys == 0) throw WriterError("no keys");
  const int variant_byte = o.variant == 0 ? 6 : o.variant_byte;
  // One 4-byte link per key, two bytes left zero, then the data. Two keys and 80 data bytes make
  // 90, so record 1 starts at 512 + 90 = 602.
  const std::size_t size = keys * 4 + 2 + static_cast<std::size_t>(o.record_length);
  auto address = [&](std::size_t i) { return static_cast<uint32_t>(kDataHeader + i * size); };

  IcobolFiles f;
  std::string& d = f.data;
  d.assign(kDataHeader + records.size() * size, '\0');
  d[0] = static_cast<char>(variant_byte);
  put_be(d, static_cast<std::size_t>(l.data_record_length_at), static_cast<uint64_t>(o.record_length), 2);

  std::string& ix = f.index;
  ix.assign(static_cast<std::size_t>(l.block_size), '\0');
  ix[0] = static_cast<char>(o.index_variant_byte >= 0 ? o.index_variant_byte : variant_byte);
  put_be(ix, static_cast<std::size_t>(l.index_record_length_at),
         static_cast<uint64_t>(o.index_record_length >= 0 ? o.index_record_length : o.record_length), 2);
  // The header holds the number of keys less one: three keys are written as 2. A key count asked
  // for as damage is reduced the same way.
  put_be(ix, static_cast<std::size_t>(l.index_keys_at),
         static_cast<uint64_t>((o.damage.key_count >= 0 ? o.damage.key_count : static_cast<int>(keys)) - 1), 2);

  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].data.size() != static_cast<std::size_t>(o.record_length))
      throw WriterError("a record is not of the record length");
    put_bytes(d, address(i) + keys * 4 + 2, records[i].data);
  }

  Blocks blocks(ix, l);
  uint32_t root0 = 0;
  int levels0 = 0;
  std::vector<std::size_t> chain0;
  for (std::size_t k = 0; k < keys; ++k) {
    const std::size_t length = static_cast<std::size_t>(o.key_lengths[k]);
    check_keys(records, k, length, k < o.duplicates.size() && o.duplicates[k]);
    const std::vector<std::size_t> order = order_by_key(records, k);
    // The chain of key k through the records.
    for (std::size_t j = 0; j < order.size(); ++j)
      put_be(d, address(order[j]) + 4 * k, j + 1 < order.size() ? address(order[j + 1]) : 0, 4);
    if (k == 0) {
      put_be(d, static_cast<std::size_t>(l.data_first_record_at), order.empty() ? 0 : address(order[0]), 4);
      chain0 = order;
    }
    std::vector<Entry> leaves;
    for (std::size_t i : order) leaves.push_back({padded(records[i].keys[k]), address(i), address(i)});
    // No key of this length sorts after bytes of 0xFF, so the entry can be appended without
    // disturbing the order.
    if (o.end_entry) leaves.push_back({padded(std::string(length, '\xff')), 0xffffffffu, 0xffffffffu});
    // Must match what block() writes for an entry, including the padding and the 4 further bytes
    // of keys above 0; otherwise blocks would overflow or be underfilled.
    const std::size_t entry_size = 4 + padded(std::string(length, '\0')).size() + (k > 0 ? 4 : 0);
    int levels = 0;
    uint32_t root = blocks.tree(leaves, static_cast<int>(k), entry_size, &levels, k == 0 ? &f.tree : nullptr);
    if (k == 0) {
      // Each added block holds one entry, the highest leaf key with the old root as child. A depth
      // no greater than the built one adds nothing.
      while (levels < o.damage.depth) {
        const std::string top = leaves.empty() ? padded(std::string(length, '\0')) : leaves.back().key;
        root = blocks.block({{top, root, 0}}, 0, false);
        ++levels;
        f.tree.upper_keys.push_back(top);
      }
      root0 = root;
      levels0 = levels;
      f.tree.levels = levels;
    }
    const std::size_t desc = static_cast<std::size_t>(l.index_first_key_at) + k * static_cast<std::size_t>(l.key_description_size);
    put_be(ix, desc, root, l.number_width);
    put_be(ix, desc + static_cast<std::size_t>(l.number_width), length, 2);
  }
  // Has to follow the chains, since storing a link rewrites all 4 bytes. The address is kept: 602
  // (0x25a) becomes 0x8000025a.
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].deleted) put_be(d, address(i), get_be(d, address(i), 4) | kDeleted, 4);

  // Damage.
  const std::size_t root_at = static_cast<std::size_t>(root0) * static_cast<std::size_t>(l.block_size);
  const std::size_t per_block = (static_cast<std::size_t>(l.block_size) - static_cast<std::size_t>(l.first_entry_at)) /
                                (4 + padded(std::string(static_cast<std::size_t>(o.key_lengths[0]), '\0')).size());
  if (o.damage.overfull_node) put_be(ix, root_at + static_cast<std::size_t>(l.count_at), per_block + 1, 2);
  if (o.damage.pointer_outside) {
    const std::size_t at = root_at + static_cast<std::size_t>(l.first_entry_at);
    // A root above the leaves starts with a block number of the variant's width; a root that is
    // itself a leaf starts with a 4-byte data address.
    if (levels0 > 1) put_be(ix, at, o.variant == 0 ? 0x7ffffff0u : 0x7ff0u, l.number_width);
    else put_be(ix, at, 0x7ffffff0u, 4);
  }
  if (o.damage.link_loop) {
    if (chain0.size() < 2) throw WriterError("a loop needs two records");
    // The link being replaced also carries the deletion bit, so the bit is read first and put
    // back.
    const uint32_t flags = static_cast<uint32_t>(get_be(d, address(chain0.back()), 4)) & kDeleted;
    put_be(d, address(chain0.back()), address(chain0.front()) | flags, 4);
  }
  // Cutting comes last because put_be grows an image that is too short and would undo the cut.
  cut(ix, o.damage.truncate_at);
  cut(d, o.damage.truncate_data_at);
  return f;
}

void write_icobol(const std::string& index_path, const std::string& data_path, const IcobolOptions& options,
                  const std::vector<Record>& records) {
  // Both images are complete before either file is touched, so rejected options or records leave
  // no new files.
  const IcobolFiles f = icobol_image(options, records);
  write_image(index_path, f.index);
  write_image(data_path, f.data);
}

}  // namespace foreign_writer
