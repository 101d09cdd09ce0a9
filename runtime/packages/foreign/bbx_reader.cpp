/*
 * Reads records of a foreign indexed file by key or in key order. Opening turns the header into a
 * layout, root and node buffer for each key; the shared B-tree walk then finds an entry, whose
 * address leads to a raw record that is unpacked into the caller's fixed-width one. Calls on a
 * handle share its raw buffer and the position kept in each key. Reads work on a copy of the path
 * and store it only once the record has been delivered.
 */
#include "packages/foreign/bbx_reader.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "packages/foreign/field_format.h"
#include "packages/foreign/keyed_btree.h"
#include "packages/foreign/reader_file.h"

namespace {

using foreign::BtreeBuffer;
using foreign::BtreeLayout;
using foreign::BtreePath;
using foreign::BtreeWalk;
using foreign::load_be;

constexpr int kFiles = 16;
constexpr int kKeys = 8;
constexpr int kHeader = 256;
constexpr int kSingleKeyLength = 8;
constexpr int kRawSize = 13;
constexpr int kRoots = 47;
constexpr int kParts = 117;
constexpr int kPartSize = 8;
constexpr unsigned char kEndOfParts = 255;
constexpr int kAddress = 4;
constexpr unsigned char kLineFeed = '\n';

constexpr int kEnd = 1;
// kNoKey and kTooMany share -2 without a clash: only BBX_Open returns the latter, and it takes no
// key number.
constexpr int kBad = -1, kNoKey = -2, kTooMany = -2, kNotFound = -4, kBadFormat = -5;

// Key states.
constexpr int kStepNext = 0, kStarted = 1, kStartedPastEnd = -1;

// References in this format are byte offsets already, so nothing is scaled.
int64_t address(uint32_t reference) { return reference; }

// The buffer exists only for keys the header describes; walk dereferences it, so the key number
// must pass check first.
struct BbxKey {
  int state = kStepNext;
  BtreeLayout layout{};
  int64_t root = 0;
  BtreePath path;
  std::unique_ptr<BtreeBuffer> buffer;
};

struct BbxFile {
  bool in_use = false;
  int fd = -1;
  int raw_size = 0;
  std::vector<unsigned char> raw;
  foreign::FieldFormat format;
  int keys = 0;
  BbxKey key[kKeys];
};

// The open files, made at the first open: a job that reads no such file
// neither touches the table nor destroys it at its end.
BbxFile* open_files() {
  static BbxFile files[kFiles];
  return files;
}
int nbbx = 0;

// h < nbbx is tested before the table is touched, so a call made before the first open does not
// create it.
int check(int h) { return h >= 0 && h < kFiles && h < nbbx && open_files()[h].in_use ? 0 : kBad; }

int check(int h, int k) {
  if (check(h)) return kBad;
  return k < 0 || k >= open_files()[h].keys ? kNoKey : 0;
}

BtreeWalk walk(BbxFile& f, BbxKey& key) { return BtreeWalk(f.fd, key.layout, *key.buffer); }

// The record of the path's current entry, converted into record.
int bbx_read(BbxFile& f, BbxKey& key, const BtreePath& path, unsigned char* record) {
  uint32_t at = 0;
  // Address 0 would be the header, so it cannot belong to a record.
  if (walk(f, key).record(path, &at) || at == 0) return kBad;
  if (!foreign::read_exact(f.fd, at, f.raw.data(), f.raw.size())) return kBad;
  foreign::unpack_fields(f.format, f.raw.data(), f.raw.size(), kLineFeed, ' ', record);
  return 0;
}

int read_header(BbxFile& f) {
  unsigned char b[kHeader];
  if (!foreign::read_exact(f.fd, 0, b, sizeof b)) return kBad;
  int length[kKeys] = {};
  if (b[kSingleKeyLength] != 0) {
    f.keys = 1;
    length[0] = b[kSingleKeyLength];
  } else {
    // Parts of the same key add up: key 0 with 3 and 5 bytes and key 1 with 4 give lengths 8 and 4
    // and two keys. At most 17 parts fit before the header ends.
    for (int p = kParts; p + kPartSize <= kHeader && b[p] != kEndOfParts; p += kPartSize) {
      if (b[p] >= kKeys) return kBad;
      length[b[p]] += b[p + 4];
      if (b[p] + 1 > f.keys) f.keys = b[p] + 1;
    }
    if (f.keys == 0) return kBad;
  }
  f.raw_size = static_cast<int>(load_be(b + kRawSize, 2));
  if (f.raw_size < 1) return kBad;
  for (int k = 0; k < f.keys; ++k) {
    // A key number the parts skip still has length 0 and fails the open here, as when only keys 0
    // and 2 are described.
    if (length[k] < 1 || 5 + length[k] + 2 * kAddress > foreign::kBtreeNode) return kBad;
    BbxKey& key = f.key[k];
    key.layout = {length[k], 1, kAddress, kAddress, address};
    key.root = load_be(b + kRoots + kAddress * k, kAddress);
    key.buffer = std::make_unique<BtreeBuffer>();
  }
  f.raw.assign(static_cast<std::size_t>(f.raw_size), 0);
  return 0;
}

// A START's position: its entry, or the first ancestor entry not passed.
void start_at(BbxFile& f, BbxKey& key, const unsigned char* search) {
  BtreePath path;
  int comparison = 0;
  BtreeWalk w = walk(f, key);
  if (key.root == 0 || w.search(key.root, search, path, &comparison)) {
    key.path = BtreePath{};
    key.state = kStartedPastEnd;
    return;
  }
  // A comparison of 0 or below leaves the path where the search ended; above 0, settle has to move
  // it to the next entry, and a nonzero result means there is none to return.
  const int r = comparison > 0 ? w.settle(path) : 0;
  key.path = path;
  key.state = r == 0 ? kStarted : kStartedPastEnd;
}

}  // namespace

int BBX_Open(const char* path, int mode, const char* format) {
  foreign::FieldFormat fields;
  if (!foreign::parse_format(format, &fields)) return kBadFormat;
  int h = 0;
  while (h < nbbx && open_files()[h].in_use) ++h;
  if (h == kFiles) return kTooMany;
  // Built apart from the table, so a failed open leaves the slot and nbbx as they were.
  BbxFile f;
  f.format = fields;
  f.fd = foreign::open_reader_file(path, mode);
  if (f.fd < 0) return kBad;
  if (read_header(f)) {
    // BbxFile has no destructor that closes fd, so each way out must close it.
    foreign::close_reader_file(f.fd);
    return kBad;
  }
  f.in_use = true;
  open_files()[h] = std::move(f);
  // nbbx is the number of slots ever used since the last BBX_CloseAll, not of open files: reusing
  // a closed slot leaves it alone, and BBX_Close does not lower it.
  if (h == nbbx) ++nbbx;
  return h;
}

int BBX_Close(int h) {
  if (check(h)) return kBad;
  BbxFile& f = open_files()[h];
  foreign::close_reader_file(f.fd);
  f = BbxFile{};
  return 0;
}

void BBX_CloseAll() {
  for (int h = 0; h < nbbx; ++h)
    if (open_files()[h].in_use) BBX_Close(h);
  nbbx = 0;
}

int BBX_ReadViaPrimary(int h, const unsigned char* key, unsigned char* record) {
  if (check(h)) return kBad;
  BbxFile& f = open_files()[h];
  BbxKey& k0 = f.key[0];
  if (k0.root == 0) return kNotFound;
  BtreePath path;
  int comparison = 0;
  if (walk(f, k0).search(k0.root, key, path, &comparison)) return kBad;
  if (comparison != 0) return kNotFound;
  if (const int r = bbx_read(f, k0, path, record)) return r;
  k0.path = path;
  k0.state = kStepNext;
  return 0;
}

// Returns 0 even when no entry is at or after the key; the next BBX_ReadNext reports that.
int BBX_StartIndex(int h, int k, const unsigned char* key) {
  if (const int r = check(h, k)) return r;
  BbxFile& f = open_files()[h];
  start_at(f, f.key[k], key);
  return 0;
}

int BBX_ReadNext(int h, int k, unsigned char* record) {
  if (const int r = check(h, k)) return r;
  BbxFile& f = open_files()[h];
  BbxKey& key = f.key[k];
  if (key.state == kStartedPastEnd) {
    // Reported as kBad once; after that the depth of -1 gives kEnd until a START or a successful
    // GET sets a new path.
    key.state = kStepNext;
    key.path = BtreePath{};
    key.path.depth = -1;  // past the end: every further NEXT is the end
    return kBad;
  }
  // A copy, so at the end of the index the stored path stays on the last entry and a repeated call
  // gives kEnd again.
  BtreePath path = key.path;
  if (path.depth < 0) return kEnd;
  int r = 0;
  // The START already stands on the entry to deliver, so stepping here would skip it.
  if (key.state == kStarted) r = 0;
  else if (path.depth == 0) r = key.root == 0 ? kEnd : walk(f, key).first(key.root, path);
  else r = walk(f, key).step(path);
  if (r == 0) r = bbx_read(f, key, path, record);
  if (r == 0) {
    key.path = path;
    key.state = kStepNext;
  }
  return r;
}

int BBX_KeyLen(int h, int k) {
  if (const int r = check(h, k)) return r;
  return open_files()[h].key[k].layout.key_length;
}

int BBX_RecLen(int h) {
  if (check(h)) return kBad;
  // The width after conversion, taken from the format; raw_size from the header is a different
  // length.
  return open_files()[h].format.width;
}
