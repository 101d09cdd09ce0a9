#include "packages/foreign/cisam_reader.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "packages/foreign/reader_file.h"

namespace {

using foreign::load_be;

constexpr int kFiles = 8;
constexpr int kKeys = 8;
constexpr int kDepth = 8;
constexpr int kDictionaryBytes = 512;
constexpr int kDictionaryFields = 19;  // the fields read end at byte 18
constexpr int kSmallestNode = 16;
constexpr int kFirstEntry = 2;
constexpr int kPointer = 4;

constexpr int kEnd = 1, kNotFound = 2, kDeleted = 3;
constexpr int kBadFile = -1, kTooMany = -2, kNoHandle = -4, kNotOpen = -5, kNoKey = -6, kNotCisam = -7,
              kShortRead = -10, kNoMemory = -11;

struct PathStep {
  uint32_t node;
  int32_t position;
};

struct KeyState {
  int length = 0;
  uint32_t root = 0;
  int level = -1;       // path index of the current leaf; -1 before the first positioning
  int root_level = 0;   // the root's level byte, as the last positioning read it
  PathStep path[kDepth] = {};
};

struct CisamFile {
  bool in_use = false;
  int data_fd = -1;
  int index_fd = -1;
  int record_length = 0;
  int node_size = 0;
  int keys = 0;
  KeyState key[kKeys];
};

CisamFile cisam[kFiles];
int ncisam = 0;

// The node buffer of every open file, and the (file, node) it holds; a
// record buffer for the data reads.
std::vector<unsigned char> node_buffer;
int buffer_file = -1;
uint32_t buffer_node = 0;
std::vector<unsigned char> work;

void forget_buffer() { buffer_file = -1; }

int check(int h) {
  if (h < 0 || h >= ncisam) return kNoHandle;
  if (!cisam[h].in_use) return kNotOpen;
  return 0;
}

int check(int h, int k) {
  if (const int r = check(h)) return r;
  return k < 0 || k >= cisam[h].keys ? kNoKey : 0;
}

// A node of one key's tree in view: its bytes, its bytes in use (0 for no
// entries), its entry size and level.
struct Node {
  const unsigned char* bytes;
  int used;
  int entry;
  int level;
};

// Reads node n of file h into the buffer unless it is there, and checks it
// as a node of key k at path index depth: its entries inside the node and
// its level the one the path expects.
int ix_get(int h, const KeyState& ks, uint32_t n, int depth, Node* out) {
  const CisamFile& f = cisam[h];
  const int s = f.node_size;
  if (n < 1) return kBadFile;
  if (buffer_file != h || buffer_node != n) {
    forget_buffer();
    const int64_t at = static_cast<int64_t>(n - 1) * s;
    if (!foreign::read_exact(f.index_fd, at, node_buffer.data(), static_cast<std::size_t>(s))) return kShortRead;
    buffer_file = h;
    buffer_node = n;
  }
  const unsigned char* b = node_buffer.data();
  int used = static_cast<int>(load_be(b, 2));
  const int entry = ks.length + kPointer;
  if (used < kFirstEntry + 1) used = 0;
  else if (used > s - 2 || (used - kFirstEntry) % entry != 0) return kBadFile;
  const int level = b[s - 2];
  if (depth == 0 ? level >= kDepth : level != ks.root_level - depth) return kBadFile;
  *out = {b, used, entry, level};
  return 0;
}

int compare(const Node& node, int position, const unsigned char* key, int length) {
  return std::memcmp(node.bytes + position, key, static_cast<std::size_t>(length));
}

uint32_t pointer(const Node& node, int position, int length) {
  return load_be(node.bytes + position + length, kPointer);
}

// The entry of the search key in a node: the first equal entry (its
// offset), else the first greater one (minus its offset), else minus the
// offset of the last entry.
int find(const Node& node, const unsigned char* key, int length) {
  int p = kFirstEntry;
  for (; p < node.used; p += node.entry) {
    const int c = compare(node, p, key, length);
    if (c == 0) return p;
    if (c > 0) return -p;
  }
  return -(p - node.entry);
}

// One step of key k along its path: the next entry becomes the current
// one, descending to a leaf. 1 when the index is exhausted.
int next(int h, KeyState& ks) {
  int depth = ks.level;
  for (;;) {
    PathStep& step = ks.path[depth];
    Node node;
    if (const int r = ix_get(h, ks, step.node, depth, &node)) return r;
    if (node.used == 0 && depth > 0) return kBadFile;  // only an empty index has an empty node
    const int position = step.position < 0 ? -step.position : step.position + node.entry;
    if (position < node.used) {
      step.position = position;
      if (node.level == 0) {
        ks.level = depth;
        return 0;
      }
      if (depth + 1 >= kDepth) return kBadFile;
      ks.path[depth + 1] = {pointer(node, position, ks.length), -kFirstEntry};
      ++depth;
      continue;
    }
    if (depth == 0) {
      ks.level = 0;
      return kEnd;
    }
    --depth;
  }
}

// Positions key k at the first entry not below the search key: 0 with the
// entry equal (position positive), 2 at a greater entry (negative), 1 when
// every key is smaller or the index is empty.
int locate(int h, KeyState& ks, const unsigned char* key) {
  uint32_t n = ks.root;
  Node node;
  for (int depth = 0;; ++depth) {
    if (depth >= kDepth) return kBadFile;
    if (const int r = ix_get(h, ks, n, depth, &node)) return r;
    if (depth == 0) ks.root_level = node.level;
    if (node.used == 0) {
      if (depth > 0) return kBadFile;  // only an empty index has an empty node
      ks.path[0] = {n, -kFirstEntry};
      ks.level = 0;
      return kEnd;
    }
    const int position = find(node, key, ks.length);
    if (node.level > 0) {
      const int p = position < 0 ? -position : position;
      ks.path[depth] = {n, p};
      n = pointer(node, p, ks.length);
      continue;
    }
    ks.path[depth] = {n, position};
    ks.level = depth;
    break;
  }
  for (;;) {
    const PathStep& at = ks.path[ks.level];
    if (const int r = ix_get(h, ks, at.node, ks.level, &node)) return r;
    const int p = at.position < 0 ? -at.position : at.position;
    const int c = compare(node, p, key, ks.length);
    if (c >= 0) {
      ks.path[ks.level].position = c == 0 ? p : -p;
      return c == 0 ? 0 : kNotFound;
    }
    if (const int r = next(h, ks)) return r;
  }
}

// The record of the current leaf entry of key k.
int read_current(int h, const KeyState& ks, unsigned char* record) {
  const CisamFile& f = cisam[h];
  const PathStep& at = ks.path[ks.level];
  Node node;
  if (const int r = ix_get(h, ks, at.node, ks.level, &node)) return r;
  const int p = at.position < 0 ? -at.position : at.position;
  if (p >= node.used) return kBadFile;
  const uint32_t number = pointer(node, p, ks.length);
  if (number < 1) return kBadFile;
  const std::size_t slot = static_cast<std::size_t>(f.record_length) + 1;
  if (!foreign::read_exact(f.data_fd, static_cast<int64_t>(number - 1) * static_cast<int64_t>(slot), work.data(), slot))
    return kShortRead;
  std::memcpy(record, work.data(), static_cast<std::size_t>(f.record_length));
  return work[slot - 1] == 0 ? kDeleted : 0;
}

int open_first(const std::string& path, const char* const* extensions, int count, int mode) {
  for (int i = 0; i < count; ++i) {
    const int fd = foreign::open_reader_file((path + extensions[i]).c_str(), mode);
    if (fd >= 0) return fd;
  }
  return -1;
}

// Reads the dictionary and the key descriptions into f.
int read_dictionary(CisamFile& f) {
  unsigned char d[kDictionaryBytes];
  const long got = foreign::read_some(f.index_fd, 0, d, sizeof d);
  if (got < kDictionaryFields) return kShortRead;
  if (d[0] != 0xFE || d[1] != 'S') return kNotCisam;
  const int s = static_cast<int>(load_be(d + 6, 2)) + 1;
  const int keys = static_cast<int>(load_be(d + 8, 2));
  const int length = static_cast<int>(load_be(d + 13, 2));
  const uint32_t description_node = load_be(d + 15, 4);
  if (s < kSmallestNode || keys < 1 || keys > kKeys || length < 1 || description_node < 1) return kNotCisam;
  std::vector<unsigned char> node;
  try {
    node.resize(static_cast<std::size_t>(s));
    if (node_buffer.size() < node.size()) node_buffer.resize(node.size());
    if (work.size() < static_cast<std::size_t>(length) + 1) work.resize(static_cast<std::size_t>(length) + 1);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  if (!foreign::read_exact(f.index_fd, static_cast<int64_t>(description_node - 1) * s, node.data(), node.size()))
    return kShortRead;
  int p = 6;
  for (int k = 0; k < keys; ++k) {
    if (p + 7 > s) return kNotCisam;
    const int size = static_cast<int>(load_be(&node[static_cast<std::size_t>(p)], 2));
    if (size < 12 || (size - 7) % 5 != 0 || p + size > s) return kNotCisam;
    KeyState& ks = f.key[k];
    ks = KeyState{};
    ks.root = load_be(&node[static_cast<std::size_t>(p + 2)], 4);
    for (int part = p + 7; part < p + size; part += 5)
      ks.length += static_cast<int>(load_be(&node[static_cast<std::size_t>(part)], 2));
    if (ks.root < 1 || ks.length < 1 || kFirstEntry + ks.length + kPointer > s - 2) return kNotCisam;
    p += size;
  }
  f.node_size = s;
  f.keys = keys;
  f.record_length = length;
  return 0;
}

}  // namespace

int CI_Open(const char* path, int mode) {
  int h = 0;
  while (h < ncisam && cisam[h].in_use) ++h;
  const bool fresh = h == ncisam;
  if (fresh && ncisam == kFiles) return kTooMany;
  if (fresh) ++ncisam;
  CisamFile& f = cisam[h];
  f = CisamFile{};
  static const char* const kData[] = {"", ".dat", ".DAT"};
  static const char* const kIndex[] = {".idx", ".IDX"};
  const std::string base = path ? path : "";
  f.data_fd = open_first(base, kData, 3, mode);
  f.index_fd = f.data_fd >= 0 ? open_first(base, kIndex, 2, mode) : -1;
  int r = f.index_fd >= 0 ? read_dictionary(f) : kBadFile;
  if (r == 0) {
    f.in_use = true;
    return h;
  }
  foreign::close_reader_file(f.data_fd);
  foreign::close_reader_file(f.index_fd);
  f = CisamFile{};
  if (fresh) --ncisam;
  return r;
}

int CI_Close(int h) {
  if (const int r = check(h)) return r;
  foreign::close_reader_file(cisam[h].data_fd);
  foreign::close_reader_file(cisam[h].index_fd);
  cisam[h] = CisamFile{};
  if (buffer_file == h) forget_buffer();
  return 0;
}

void CI_CloseAll() {
  for (int h = 0; h < ncisam; ++h)
    if (cisam[h].in_use) CI_Close(h);
  ncisam = 0;
  forget_buffer();
}

int CI_ReadViaPrimary(int h, const unsigned char* key, unsigned char* record) {
  if (const int r = check(h)) return r;
  KeyState ks = cisam[h].key[0];
  int r = locate(h, ks, key);
  if (r < 0) return r;
  if (r != 0) {
    cisam[h].key[0] = ks;
    return kNotFound;
  }
  r = read_current(h, ks, record);
  if (r >= 0) cisam[h].key[0] = ks;
  return r;
}

int CI_StartIndex(int h, int k, const unsigned char* key) {
  if (const int r = check(h, k)) return r;
  KeyState ks = cisam[h].key[k];
  const int r = locate(h, ks, key);
  if (r < 0) return r;
  // An equal entry is the next to return; past every key nothing is.
  if (r == 0) ks.path[ks.level].position = -ks.path[ks.level].position;
  cisam[h].key[k] = ks;
  return r == kEnd ? kEnd : 0;
}

int CI_ReadNext(int h, int k, unsigned char* record) {
  if (const int r = check(h, k)) return r;
  KeyState ks = cisam[h].key[k];
  if (ks.level < 0) {
    // Never positioned: before the first entry.
    const std::vector<unsigned char> lowest(static_cast<std::size_t>(ks.length), 0);
    const int r = locate(h, ks, lowest.data());
    if (r < 0) return r;
    if (r == 0) ks.path[ks.level].position = -ks.path[ks.level].position;
  }
  int r = next(h, ks);
  if (r == 0) r = read_current(h, ks, record);
  if (r >= 0) cisam[h].key[k] = ks;
  return r;
}

int CI_ReadNextPrimary(int h, unsigned char* record) { return CI_ReadNext(h, 0, record); }

int CI_KeyLen(int h, int k) {
  if (const int r = check(h, k)) return r;
  return cisam[h].key[k].length;
}

int CI_RecLen(int h) {
  if (const int r = check(h)) return r;
  return cisam[h].record_length;
}
