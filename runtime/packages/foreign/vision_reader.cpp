#include "packages/foreign/vision_reader.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "packages/foreign/reader_file.h"

namespace {

using foreign::load_be;

constexpr int kFiles = 20;
constexpr int kDepth = 8;
constexpr int kFixedFields = 128;
constexpr int kBlockSizeAt = 7;
constexpr int kLongHeaderAt = 75;
constexpr int kMaxLengthAt = 96;
constexpr int kKeyCountAt = 100;
constexpr int kCompressionAt = 101;
constexpr int kKeysAt = 160;
constexpr int kKeySize = 32;
constexpr int kNodeHead = 3;
constexpr int kPointer = 4;
constexpr int kDuplicateBytes = 4;
constexpr int kLink = 4;
constexpr uint32_t kNoLink = 0xffffffffu;
constexpr uint32_t kPlain = 0x8000;
constexpr uint32_t kLengthBits = 0x7fff;

constexpr int kEnd = 1, kNotFound = 2;
constexpr int kBad = -1, kTooMany = -2, kNoHandle = -4, kNotStarted = -6, kNoKey = -7, kShortRead = -10,
              kNoMemory = -11;

struct VisionKey {
  uint32_t root = 0;
  bool duplicates = false;
  int length = 0;
};

struct Level {
  uint32_t node;
  int position;  // 1-based: the pointer followed, or in the leaf the entry found
};

struct VisionFile {
  bool in_use = false;
  int fd = -1;
  int block_size = 0;
  bool compression = false;
  int record_header = 4;
  int max_length = 0;
  int keys = 0;
  int64_t size = 0;
  std::vector<VisionKey> key;
  std::vector<unsigned char> node;
  std::vector<unsigned char> slot;
  // Room kept from call to call: the pointers of the node last scanned and
  // the blocks the record being gathered has passed through.
  std::vector<uint32_t> scanned;
  std::vector<int64_t> blocks;
};

// The key last started and the place in its current leaf: the record
// addresses of the leaf and the index of the next one. A call works on a
// copy and keeps it only when it succeeds.
struct Position {
  int current_key = 0;
  bool exact = false;
  std::vector<uint32_t> pointers;
  std::size_t index = 0;
  int depth = 0;
  Level path[kDepth] = {};
};

// Empties a position, keeping the room of its pointers.
void reset(Position& at, int k) {
  at.current_key = k;
  at.exact = false;
  at.pointers.clear();
  at.index = 0;
  at.depth = 0;
}

VisionFile* acus = nullptr;
Position* positions = nullptr;
// Per handle, the position a call builds before it becomes the live one.
Position* spares = nullptr;
int nacu = 0;

int check(int h) { return h >= 0 && h < nacu && acus[h].in_use ? 0 : kNoHandle; }

int check(int h, int k) {
  if (const int r = check(h)) return r;
  return k < 0 || k >= acus[h].keys ? kNoKey : 0;
}

// A 4-byte big-endian pointer.
inline uint32_t load_be32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// What a scan of a node found; its count pointers are the first of the
// file's scanned.
struct Scan {
  bool leaf = true;
  int count = 0;
  int position = 1;
  bool exact = false;
};

// Reads the node at address a and walks its entries, rebuilding each key
// from the one before; with a search key, the 1-based position of the first
// entry not below it (in a node above the leaves the last pointer when none
// is, in a leaf one past the last entry). Keys are rebuilt only while one is
// being sought, and compared only from the first byte an entry changes: while
// the keys are below the search key, an entry that keeps more leading bytes
// than its key shares with the search key stays below it. Past the entry
// found, the rest of a leaf is walked for its pointers and its bounds.
int acu_search(VisionFile& f, const VisionKey& key, uint32_t a, const unsigned char* search, Scan* s) {
  const int bs = f.block_size;
  if (a < static_cast<uint32_t>(bs) || a % static_cast<uint32_t>(bs) != 0 || a + static_cast<int64_t>(bs) > f.size)
    return kBad;
  if (!foreign::read_exact(f.fd, a, f.node.data(), f.node.size())) return kShortRead;
  const unsigned char* b = f.node.data();
  const int used = static_cast<int>(load_be(b + 1, 2));
  if (used < kNodeHead || used > bs) return kBad;
  const int kl = key.length;
  const int skip = key.duplicates ? kDuplicateBytes : 0;
  // Each entry has a pointer inside the node, so the node holds at most
  // block size / 4 of them: the room made at open.
  uint32_t* const pointers = f.scanned.data();
  int count = 0, position = 0;
  bool leaf = true, exact = false;
  unsigned char built[256] = {};
  int same = -1;  // leading bytes the current key shares with the search key; -1: no key yet
  int p = kNodeHead;
  while (p < used) {
    if (p + kPointer > used) return kBad;
    const uint32_t pointer = load_be32(b + p);
    p += kPointer;
    const bool negative = pointer & 0x80000000u;
    if (count == 0) leaf = negative;
    else if (negative != leaf) return kBad;
    pointers[count++] = pointer;
    if (!leaf && p >= used) break;  // the last pointer of a node above the leaves
    p += skip;
    if (p + 2 > used) return kBad;
    const bool seeking = search && position == 0;
    const int c = b[p];
    int from = 0;  // the first byte of the key this entry changes
    if (c > kl + 1) {
      if (p + 3 + kl > used) return kBad;
      if (seeking) std::memcpy(built, b + p + 3, static_cast<std::size_t>(kl));
      p += 3 + kl;
    } else {
      const int fresh = c - 1, kept = b[p + 1] - 1;
      if (fresh < 0 || kept < 0 || kept + fresh > kl || p + 2 + fresh > used) return kBad;
      if (seeking) std::memcpy(built + kept, b + p + 2, static_cast<std::size_t>(fresh));
      from = kept;
      p += 2 + fresh;
    }
    if (seeking && (same < 0 || from <= same)) {
      int i = same < 0 ? 0 : from;
      while (i < kl && built[i] == search[i]) ++i;
      if (i < kl && built[i] < search[i]) {
        same = i;
      } else {
        position = count;
        exact = i == kl;
        // Above the leaves only the pointer followed is wanted.
        if (!leaf) break;
      }
    }
  }
  if (!search) position = 1;
  else if (position == 0) position = count + (leaf ? 1 : 0);
  s->leaf = leaf;
  s->count = count;
  s->position = position;
  s->exact = exact;
  return 0;
}

// Descends from node a to a leaf, at each node to the entry the search
// key finds, or to the first without one; the leaf's record addresses
// become the current ones.
int descend(VisionFile& f, Position& at, const VisionKey& key, uint32_t a, const unsigned char* search) {
  Scan s;
  for (;;) {
    if (at.depth >= kDepth) return kBad;
    if (const int r = acu_search(f, key, a, search, &s)) return r;
    at.path[at.depth++] = {a, s.position};
    if (s.leaf) {
      at.pointers.resize(static_cast<std::size_t>(s.count));
      for (std::size_t i = 0; i < at.pointers.size(); ++i)
        at.pointers[i] = static_cast<uint32_t>(-static_cast<int64_t>(static_cast<int32_t>(f.scanned[i])));
      at.index = static_cast<std::size_t>(s.position - 1);
      at.exact = s.exact;
      return 0;
    }
    a = f.scanned[static_cast<std::size_t>(s.position - 1)];
  }
}

int acu_start(VisionFile& f, Position& at, int k, const unsigned char* search) {
  reset(at, k);
  return descend(f, at, f.key[static_cast<std::size_t>(k)], f.key[static_cast<std::size_t>(k)].root, search);
}

// The next leaf of the current key in order: 0, or 1 past the last.
int acu_nxtind(VisionFile& f, Position& at) {
  const VisionKey& key = f.key[static_cast<std::size_t>(at.current_key)];
  if (at.depth == 0) return acu_start(f, at, at.current_key, nullptr);
  Scan s;
  for (;;) {
    if (at.depth <= 1) return kEnd;
    --at.depth;
    Level& up = at.path[at.depth - 1];
    if (const int r = acu_search(f, key, up.node, nullptr, &s)) return r;
    if (s.leaf) return kBad;
    if (up.position < s.count) {
      const uint32_t child = f.scanned[static_cast<std::size_t>(up.position)];
      ++up.position;
      return descend(f, at, key, child, nullptr);
    }
  }
}

// Gathers the record slot at address a across block links into f.slot; the
// bytes gathered, or an error. A link back into a block the record has
// passed through is a loop.
long get_data(VisionFile& f, uint32_t a) {
  const int64_t bs = f.block_size;
  const int64_t most_links = f.size / bs + 1;
  int64_t pos = a, links = 0;
  std::size_t got = 0;
  std::vector<int64_t>& blocks = f.blocks;
  blocks.assign(1, pos - pos % bs);
  while (got < f.slot.size()) {
    if (pos <= 0 || pos >= f.size) return kBad;
    const int64_t room = bs - kLink - pos % bs;
    if (room <= 0) {
      unsigned char l[kLink];
      if (!foreign::read_exact(f.fd, pos - pos % bs + bs - kLink, l, sizeof l)) return kShortRead;
      const uint32_t link = load_be(l, kLink);
      if (link == kNoLink) break;
      if (++links > most_links) return kBad;
      pos = static_cast<int64_t>(link) + 1;
      const int64_t block = pos - pos % bs;
      for (int64_t b : blocks)
        if (b == block) return kBad;
      blocks.push_back(block);
      continue;
    }
    const std::size_t take = static_cast<std::size_t>(std::min<int64_t>(room, static_cast<int64_t>(f.slot.size() - got)));
    if (!foreign::read_exact(f.fd, pos, f.slot.data() + got, take)) return kShortRead;
    got += take;
    pos += static_cast<int64_t>(take);
  }
  return static_cast<long>(got);
}

// Expands n bytes of compressed data into out (m bytes at most); the bytes
// written, or -1 when a code is cut short or the data expands past m.
long expand(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t m) {
  std::size_t o = 0;
  auto put = [&](unsigned char c, std::size_t count) {
    if (count > m - o) return false;
    std::memset(out + o, c, count);
    o += count;
    return true;
  };
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = in[i];
    bool ok = true;
    switch (c) {
      case 250:
        if (i + 1 >= n) return kBad;
        ok = put(in[i + 1], 1);
        i += 2;
        break;
      case 251:
      case 252:
      case 253:
        if (i + 1 >= n) return kBad;
        ok = put(c == 251 ? 0 : c == 252 ? '0' : ' ', in[i + 1]);
        i += 2;
        break;
      case 254:
        if (i + 2 >= n) return kBad;
        ok = put(in[i + 1], in[i + 2]);
        i += 3;
        break;
      default:
        ok = put(c, 1);
        ++i;
    }
    if (!ok) return kBad;
  }
  return static_cast<long>(o);
}

// The record at address a (0: the end).
int acu_readrec(VisionFile& f, uint32_t a, unsigned char* record) {
  if (a == 0) return kEnd;
  const long got = get_data(f, a);
  if (got < 0) return static_cast<int>(got);
  const std::size_t header = static_cast<std::size_t>(f.record_header);
  if (static_cast<std::size_t>(got) < header) return kBad;
  const uint32_t length = load_be(f.slot.data() + 2, 2);
  const std::size_t n = length & kLengthBits;
  if (n > static_cast<std::size_t>(got) - header) return kBad;
  const std::size_t m = static_cast<std::size_t>(f.max_length);
  const unsigned char* data = f.slot.data() + header;
  long written = static_cast<long>(n);
  if (f.compression && !(length & kPlain)) written = expand(data, n, record, m);
  else std::memcpy(record, data, n);
  if (written < 0) return kBad;
  std::memset(record + written, ' ', m - static_cast<std::size_t>(written));
  return 0;
}

int read_header(VisionFile& f) {
  unsigned char fixed[kFixedFields];
  if (!foreign::read_exact(f.fd, 0, fixed, sizeof fixed)) return kShortRead;
  f.block_size = fixed[kBlockSizeAt] == 1 ? 512 : 1024;
  f.record_header = fixed[kLongHeaderAt] ? 8 : 4;
  f.max_length = static_cast<int>(load_be(fixed + kMaxLengthAt, 2));
  f.keys = fixed[kKeyCountAt];
  f.compression = fixed[kCompressionAt] != 0;
  f.size = foreign::file_size(f.fd);
  if (f.max_length < 1 || f.keys < 1 || kKeysAt + kKeySize * f.keys > f.block_size) return kBad;
  try {
    f.node.assign(static_cast<std::size_t>(f.block_size), 0);
    f.slot.assign(static_cast<std::size_t>(f.max_length + f.record_header), 0);
    f.key.resize(static_cast<std::size_t>(f.keys));
    f.scanned.assign(static_cast<std::size_t>(f.block_size / kPointer), 0);
    f.blocks.reserve(8);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  if (!foreign::read_exact(f.fd, 0, f.node.data(), f.node.size())) return kShortRead;
  for (int k = 0; k < f.keys; ++k) {
    const unsigned char* d = f.node.data() + kKeysAt + kKeySize * k;
    VisionKey& key = f.key[static_cast<std::size_t>(k)];
    key.root = load_be(d, 4);
    key.duplicates = d[6] != 0;
    key.length = d[7];
    if (key.length < 1) return kBad;
  }
  return 0;
}

}  // namespace

int ACU_Open(const char* path, int /*mode: always read-only*/) {
  if (!acus) {
    acus = new (std::nothrow) VisionFile[kFiles];
    positions = new (std::nothrow) Position[kFiles];
    spares = new (std::nothrow) Position[kFiles];
    if (!acus || !positions || !spares) {
      delete[] acus;
      delete[] positions;
      delete[] spares;
      acus = nullptr;
      positions = nullptr;
      spares = nullptr;
      return kNoMemory;
    }
    nacu = kFiles;
  }
  int h = 0;
  while (h < nacu && acus[h].in_use) ++h;
  if (h == nacu) return kTooMany;
  VisionFile f;
  f.fd = foreign::open_reader_file(path, 0);
  if (f.fd < 0) return kBad;
  if (const int r = read_header(f)) {
    foreign::close_reader_file(f.fd);
    return r;
  }
  f.in_use = true;
  acus[h] = std::move(f);
  positions[h] = Position{};
  spares[h] = Position{};
  return h;
}

int ACU_Close(int h) {
  if (check(h)) return kNoHandle;
  foreign::close_reader_file(acus[h].fd);
  acus[h] = VisionFile{};
  positions[h] = Position{};
  spares[h] = Position{};
  return 0;
}

void ACU_CloseAll() {
  for (int h = 0; h < nacu; ++h)
    if (acus[h].in_use) ACU_Close(h);
}

int ACU_StartIndex(int h, int k, const unsigned char* key) {
  if (const int r = check(h, k)) return r;
  Position& at = spares[h];
  const int r = acu_start(acus[h], at, k, key);
  if (r == 0) std::swap(positions[h], at);
  return r;
}

namespace {
// The next record in the order of the position's key.
int next_record(VisionFile& f, Position& at, unsigned char* record) {
  // Past the current leaf: the next one with entries, going through at most
  // as many leaves as the file has blocks.
  for (int64_t leaves = 0; at.index >= at.pointers.size(); ++leaves) {
    if (leaves > f.size / f.block_size) return kBad;
    if (const int r = acu_nxtind(f, at)) return r;
  }
  const int r = acu_readrec(f, at.pointers[at.index], record);
  if (r >= 0) ++at.index;
  return r;
}
}  // namespace

int ACU_ReadNext(int h, int k, unsigned char* record) {
  if (const int r = check(h, k)) return r;
  Position& live = positions[h];
  if (k != live.current_key) return kNotStarted;
  // Inside the current leaf the position moves only when the read succeeds.
  if (live.index < live.pointers.size()) return next_record(acus[h], live, record);
  Position& at = spares[h];
  at = live;
  const int r = next_record(acus[h], at, record);
  if (r >= 0) std::swap(live, at);
  return r;
}

int ACU_ReadRecord(int h, int k, const unsigned char* key, unsigned char* record) {
  if (const int r = check(h, k)) return r;
  Position& at = spares[h];
  if (const int r = acu_start(acus[h], at, k, key)) return r;
  if (!at.exact) {
    std::swap(positions[h], at);
    return kNotFound;
  }
  const int r = next_record(acus[h], at, record);
  if (r >= 0) std::swap(positions[h], at);
  return r;
}

int ACU_ReadViaPrimary(int h, const unsigned char* key, unsigned char* record) {
  return ACU_ReadRecord(h, 0, key, record);
}

int ACU_ReadNextPrimary(int h, unsigned char* record) { return ACU_ReadNext(h, 0, record); }

int ACU_KeyLen(int h, int k) {
  if (const int r = check(h, k)) return r;
  return acus[h].key[static_cast<std::size_t>(k)].length;
}

int ACU_RecLen(int h) {
  if (const int r = check(h)) return r;
  return acus[h].max_length;
}
