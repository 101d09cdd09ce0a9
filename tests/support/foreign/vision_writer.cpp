/*
 * Builds a Vision file as one image: a header block, a chain of data blocks, then the nodes of
 * each key's tree. DataBlocks takes the records first, as a byte stream, because the leaves need
 * their addresses. Nodes then appends each tree level by level, and the root's address goes into
 * that key's description in the header. All pointers are byte offsets into the image. Damage is
 * applied to the finished image, ending with the cut.
 */
#include "vision_writer.h"

namespace foreign_writer {

namespace {

constexpr std::size_t kBlockSizeAt = 7;
constexpr std::size_t kLongHeaderAt = 75;
constexpr std::size_t kMaxLengthAt = 96;
constexpr std::size_t kKeyCountAt = 100;
constexpr std::size_t kCompressionAt = 101;
constexpr std::size_t kKeysAt = 160;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kRootAt = 0, kDuplicatesAt = 6, kKeyLengthAt = 7;
constexpr std::size_t kLengthAt = 2;  // in the record header
// The top bit of the stored length marks data that is not compressed, which leaves 15 bits for the
// length itself.
constexpr uint32_t kPlain = 0x8000;
// One byte left zero and a 2-byte used length, which counts these three bytes too.
constexpr std::size_t kNodeHead = 3;
constexpr std::size_t kLink = 4;
constexpr char kUnused = '\xee';

// The data stream across the data blocks.
class DataBlocks {
 public:
  DataBlocks(std::string& image, const VisionOptions& o) : f_(image), o_(o), bs_(static_cast<std::size_t>(o.block_size)) {
    open_block(bs_);
  }
  std::size_t position() const { return pos_; }
  // Room left in the current block before its link.
  std::size_t room() const { return block_ + bs_ - kLink - pos_; }
  void next_block() {
    const std::size_t next = block_ + bs_ * (1 + static_cast<std::size_t>(o_.block_gap));
    // Fills the gap before open_block grows the image; in the other order the skipped blocks would
    // hold zeros. With a gap of 1, the next block starts two block sizes on.
    if (f_.size() < next) f_.resize(next, kUnused);
    put_be(f_, block_ + bs_ - kLink, next, 4);
    open_block(next);
  }
  void put(char c) {
    // Moves on only when another byte has to be stored, so a block filled exactly does not open an
    // empty successor.
    if (room() == 0) next_block();
    f_[pos_++] = c;
  }
  std::size_t first_block() const { return bs_; }
  std::size_t end() const { return block_ + bs_; }

 private:
  void open_block(std::size_t at) {
    if (f_.size() < at + bs_) f_.resize(at + bs_, '\0');
    // Marks the end of the chain until next_block replaces it with a real address.
    put_be(f_, at + bs_ - kLink, 0xffffffffu, 4);
    block_ = at;
    pos_ = at + 1;
  }
  std::string& f_;
  const VisionOptions& o_;
  std::size_t bs_;
  std::size_t block_ = 0, pos_ = 0;
};

struct Entry {
  std::string key;
  uint32_t pointer;
  uint32_t duplicate;
};

// One key compressed against the previous key of its node (none for the
// first).
std::string key_bytes(const std::string* previous, const std::string& key, bool prefix) {
  const std::size_t kl = key.size();
  if (!previous || !prefix) {
    // The long form counts two zero bytes and the key. For a 254-byte key that would be 256, too
    // much for one byte, so the short form with a single 0x01 is used.
    if (kl + 2 <= 255) return std::string(1, static_cast<char>(kl + 2)) + std::string(2, '\0') + key;
    return std::string(1, static_cast<char>(kl + 1)) + '\x01' + key;
  }
  std::size_t p = 0;
  while (p < kl && p < 254 && (*previous)[p] == key[p]) ++p;
  // The shared length is stored plus one. "ABCD" after "ABCE" shares three bytes and becomes 2, 4,
  // "D"; a key equal to the previous one becomes just 1 and its length plus one.
  return std::string(1, static_cast<char>(kl - p + 1)) + static_cast<char>(p + 1) + key.substr(p);
}

class Nodes {
 public:
  Nodes(std::string& image, const VisionOptions& o, std::size_t key) : f_(image), o_(o) {
    dup_ = key < o.duplicates.size() && o.duplicates[key];
  }
  // Bytes of entries as one node holds them; last_keyless for a node above
  // the leaves.
  std::string body(const std::vector<Entry>& entries, bool last_keyless) const {
    std::string b;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string p;
      put_be(p, 0, entries[i].pointer, 4);
      b += p;
      // The last child covers everything above the key before it, so it is written as a bare
      // pointer.
      if (last_keyless && i + 1 == entries.size()) break;
      if (dup_) {
        std::string d;
        put_be(d, 0, entries[i].duplicate, 4);
        b += d;
      }
      b += key_bytes(i ? &entries[i - 1].key : nullptr, entries[i].key, o_.prefix_keys);
    }
    return b;
  }
  // Appends a node at the end of the image and returns its offset. Entries must already fit, as
  // tree() makes sure.
  uint32_t node(const std::vector<Entry>& entries, bool leaf) {
    const std::size_t bs = static_cast<std::size_t>(o_.block_size);
    const std::size_t at = f_.size();
    f_.resize(at + bs, '\0');
    const std::string b = body(entries, !leaf);
    put_be(f_, at + 1, kNodeHead + b.size(), 2);
    put_bytes(f_, at + kNodeHead, b);
    return static_cast<uint32_t>(at);
  }
  // The tree of the sorted leaf entries: its root and number of levels.
  uint32_t tree(std::vector<Entry> entries, int* levels, TreeReport* report) {
    const std::size_t bs = static_cast<std::size_t>(o_.block_size);
    bool leaf = true;
    for (int level = 1;; ++level) {
      std::vector<Entry> above;
      std::size_t i = 0;
      do {
        std::vector<Entry> part;
        while (i < entries.size()) {
          part.push_back(entries[i]);
          // Entry sizes depend on the prefix shared with the neighbour and on which entry is last,
          // so the whole node is encoded again for every entry tried. The one that goes over is
          // taken back and starts the next node.
          if (kNodeHead + body(part, !leaf).size() > bs) {
            part.pop_back();
            break;
          }
          ++i;
        }
        // Without this, an entry too large for an empty node would never advance i and the loop
        // would not end.
        if (part.empty() && i < entries.size()) throw WriterError("an entry does not fit a node");
        // In a node above the leaves each child but the last is followed by its highest key.
        if (report && !leaf)
          for (std::size_t j = 0; j + 1 < part.size(); ++j) report->upper_keys.push_back(part[j].key);
        const uint32_t at = node(part, leaf);
        // The highest key goes up even though a node above the leaves does not store it, since the
        // next level may need it. An empty tree takes this path once and yields one empty leaf.
        above.push_back({part.empty() ? std::string() : part.back().key, at,
                         part.empty() ? 0 : part.back().duplicate});
      } while (i < entries.size());
      if (above.size() == 1) {
        *levels = level;
        return above[0].pointer;
      }
      entries = std::move(above);
      leaf = false;
    }
  }

 private:
  std::string& f_;
  const VisionOptions& o_;
  bool dup_ = false;
};

}  // namespace

// Replaces runs by short codes, scanning once from the left. The result can be longer than the
// input, so the caller compares the sizes.
std::string vision_compress(const std::string& data) {
  std::string out;
  for (std::size_t i = 0; i < data.size();) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    // The run length is stored in one byte, so a run of 300 is split into 255 and 45.
    std::size_t run = 1;
    while (i + run < data.size() && run < 255 && data[i + run] == data[i]) ++run;
    const bool named = c == 0 || c == '0' || c == ' ';
    // Zero bytes, "0" and blanks have their own codes and cost two bytes per run, so three already
    // save one. Other bytes cost three and need a run of four: "AAAAA" becomes 0xfe, "A", 5.
    if (named && run >= 3) {
      out += static_cast<char>(c == 0 ? 251 : c == '0' ? 252 : 253);
      out += static_cast<char>(run);
      i += run;
    } else if (run >= 4) {
      out += '\xfe';
      out += static_cast<char>(c);
      out += static_cast<char>(run);
      i += run;
    } else {
      // Bytes from 250 up would read as codes, so each is written behind 0xfa.
      if (c >= 250) out += '\xfa';
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

std::string vision_image(const VisionOptions& o, const std::vector<Record>& records, TreeReport* report) {
  const std::size_t bs = static_cast<std::size_t>(o.block_size);
  if (bs != 512 && bs != 1024) throw WriterError("block size 512 or 1024");
  const std::size_t keys = o.key_lengths.size();
  // At 32 bytes each from offset 160, a 512-byte header block holds 11 key descriptions and a
  // 1024-byte one holds 27.
  if (keys == 0 || kKeysAt + kKeySize * keys > bs) throw WriterError("the keys do not fit the header");
  const std::size_t m = static_cast<std::size_t>(o.max_length);
  if (m < 1 || m > 0x7fff) throw WriterError("record length from 1 to 32767");
  const std::size_t header = o.long_header ? 8 : 4;
  if (o.damage.run_past_max && !o.compression) throw WriterError("a long run needs compression");

  std::string f(bs, '\0');
  f[kBlockSizeAt] = bs == 512 ? 1 : 2;
  f[kLongHeaderAt] = o.long_header ? 1 : 0;
  put_be(f, kMaxLengthAt, m, 2);
  f[kKeyCountAt] = static_cast<char>(o.damage.key_count >= 0 ? o.damage.key_count : static_cast<int>(keys));
  f[kCompressionAt] = o.compression ? 1 : 0;

  // The records.
  std::vector<uint32_t> address;
  DataBlocks data(f, o);
  for (std::size_t r = 0; r < records.size(); ++r) {
    std::string stored = records[r].data;
    if (stored.size() > m) throw WriterError("a record is longer than the record length");
    uint32_t length = kPlain | static_cast<uint32_t>(stored.size());
    if (o.compression) {
      std::string packed = vision_compress(stored);
      if (r == 0 && o.damage.run_past_max) {
        packed.clear();
        // Zero runs adding up to one byte more than the maximum: m = 300 gives 255 and 46,
        // together 301.
        for (std::size_t n = 0; n <= m; n += 255) packed += std::string("\xfb") + static_cast<char>(std::min<std::size_t>(255, m + 1 - n));
        if (packed.size() > m) throw WriterError("no room for the long run");
      }
      // Packed data is used only when shorter, except for the damaged first record. Its length has
      // no kPlain bit, whereas 80 plain bytes are stored as 0x8050.
      if (packed.size() < stored.size() || (r == 0 && o.damage.run_past_max)) {
        stored = packed;
        length = static_cast<uint32_t>(stored.size());
      }
    }
    const std::size_t slot = header + m;
    // Without spanning, a slot that does not fit the rest of the block starts a new one, which
    // must happen before the address is taken. A slot longer than a whole block's room crosses
    // blocks in any case.
    if (!o.spanning && data.room() < slot && slot <= bs - kLink - 1) data.next_block();
    address.push_back(static_cast<uint32_t>(data.position()));
    // Each slot is header plus maximum length, padded with zeros, however short the record is.
    std::string bytes(slot, '\0');
    put_be(bytes, kLengthAt, length, 2);
    put_bytes(bytes, header, stored);
    for (char c : bytes) data.put(c);
  }
  f.resize(data.end(), '\0');
  // The first block now links to itself.
  if (o.damage.link_loop) put_be(f, data.first_block() + bs - kLink, data.first_block(), 4);

  // The trees.
  uint32_t root0 = 0;
  int levels0 = 0;
  for (std::size_t k = 0; k < keys; ++k) {
    const std::size_t length = static_cast<std::size_t>(o.key_lengths[k]);
    if (length < 1 || length > 255) throw WriterError("key length from 1 to 255");
    const bool dup = k < o.duplicates.size() && o.duplicates[k];
    check_keys(records, k, length, dup);
    std::vector<Entry> leaves;
    uint32_t same = 0;
    for (std::size_t i : order_by_key(records, k)) {
      // Numbers equal neighbours 0, 1, 2 and starts again at 0 with each new key; Nodes stores it
      // only for keys that allow duplicates.
      same = !leaves.empty() && leaves.back().key == records[i].keys[k] ? same + 1 : 0;
      // Leaf pointers are negated addresses while child pointers are positive: 513 is stored as
      // 0xfffffdff.
      leaves.push_back({records[i].keys[k], static_cast<uint32_t>(-static_cast<int64_t>(address[i])), same});
    }
    Nodes nodes(f, o, k);
    int levels = 0;
    uint32_t root = nodes.tree(leaves, &levels, k == 0 ? report : nullptr);
    if (k == 0) {
      while (levels < o.damage.depth) {
        // The only entry is also the last one in a node above the leaves, so its empty key is
        // never written.
        root = nodes.node({{std::string(), root, 0}}, false);
        ++levels;
      }
      root0 = root;
      levels0 = levels;
      if (report) report->levels = levels;
    }
    const std::size_t d = kKeysAt + kKeySize * k;
    put_be(f, d + kRootAt, root, 4);
    f[d + kDuplicatesAt] = dup ? 1 : 0;
    f[d + kKeyLengthAt] = static_cast<char>(length);
  }
  if (o.damage.overfull_node) put_be(f, root0 + 1, bs + 1, 2);
  if (o.damage.pointer_outside) {
    const uint32_t beyond = static_cast<uint32_t>(f.size() + 16 * bs);
    // Negated when the root is a leaf, to keep the form of a record pointer.
    put_be(f, root0 + kNodeHead, levels0 > 1 ? beyond : static_cast<uint32_t>(-static_cast<int64_t>(beyond)), 4);
  }
  if (o.damage.prefix_past_key) {
    // The second key of the first leaf of key 0.
    uint32_t leaf = root0;
    // Follows the first child from the root, one step per level, down to the leftmost leaf.
    for (int l = 1; l < levels0; ++l) leaf = static_cast<uint32_t>(get_be(f, leaf + kNodeHead, 4));
    if (get_be(f, leaf + 1, 2) <= kNodeHead) throw WriterError("the leaf has no keys");
    const bool dup = !o.duplicates.empty() && o.duplicates[0];
    const std::size_t first = kNodeHead + 4 + (dup ? 4 : 0);
    const unsigned c = static_cast<unsigned char>(f[leaf + first]);
    const std::size_t kl = static_cast<std::size_t>(o.key_lengths[0]);
    // Size of the first key with its length byte, for both full forms: with a 10-byte key, c = 12
    // gives 13 bytes and c = 11 gives 12.
    const std::size_t first_size = c > kl + 1 ? 3 + kl : 2 + (c - 1);
    const std::size_t second = first + first_size + 4 + (dup ? 4 : 0);
    if (second + 1 >= get_be(f, leaf + 1, 2)) throw WriterError("the leaf has one key");
    // Being stored plus one, kl + 2 claims kl + 1 shared bytes, one more than the key has.
    f[leaf + second + 1] = static_cast<char>(kl + 2);
  }
  cut(f, o.damage.truncate_at);
  return f;
}

void write_vision(const std::string& path, const VisionOptions& options, const std::vector<Record>& records) {
  write_image(path, vision_image(options, records));
}

}  // namespace foreign_writer
