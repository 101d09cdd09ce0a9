/*
 * Serves keyed and sequential reads from up to eight open files, each with its own descriptor,
 * node buffer and current path. Opening a file works out from its header where the records start
 * and how the tree is laid out. A GET or START searches the tree, a NEXT steps along it, and
 * tb_read turns the entry reached into a record. Each call works on a path of its own and stores
 * it in the file only on success, together with the state that tells NEXT whether to step first.
 */
#include "packages/foreign/tb_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "packages/foreign/field_format.h"
#include "packages/foreign/keyed_btree.h"
#include "packages/foreign/reader_file.h"

namespace {

using foreign::BtreeBuffer;
using foreign::BtreeLayout;
using foreign::BtreePath;
using foreign::BtreeWalk;
using foreign::kBtreeNode;
using foreign::load_be;

constexpr int kFiles = 8;
constexpr int kHeaderBytes = 16;
constexpr int kKeyLength = 9;
constexpr int kRawSize = 10;
constexpr int kCount = 12;
constexpr int kIndexBlock = 2;
constexpr int kMostKeyLength = 252;
constexpr int kReference = 2;
constexpr unsigned char kFieldEnd = 0x8a;

constexpr int kEnd = 1;
constexpr int kBad = -1, kNoKey = -2, kTooMany = -2, kNoFit = -3, kNotFound = -4;

// States: NEXT steps from the current entry, returns it (after a START), or
// has nothing left (a START past every entry).
constexpr int kStep = 0, kStarted = 1, kStartedPastEnd = 2;

// Reference 1 is the root at byte 1024; reference 3 gives (3 - 1 + 2) * 512 = 2048.
int64_t node_block(uint32_t reference) { return (static_cast<int64_t>(reference) - 1 + kIndexBlock) * kBtreeNode; }

constexpr int64_t kRoot = int64_t{kIndexBlock} * kBtreeNode;

struct TbFile {
  bool in_use = false;
  int state = kStep;
  int fd = -1;
  int key_length = 0;
  int raw_size = 0;
  int64_t data_block = 0;
  BtreeLayout layout{};
  BtreeBuffer node;
  std::vector<unsigned char> raw;
  bool converted = false;  // a good format was named
  foreign::FieldFormat format;
  BtreePath path;
};

// The files' records, made at the first open: a job that opens none never
// touches them.
TbFile& tbasic(int h) {
  static TbFile files[kFiles];
  return files[h];
}
// One more than the highest handle given out since the last TB_CloseAll. Closing a file does not
// lower it; TB_Open fills the gap.
int ntbasic = 0;

// The range tests come first, so that a bad handle neither indexes outside the table nor causes it
// to be made.
int check(int h) { return h >= 0 && h < ntbasic && tbasic(h).in_use ? 0 : kBad; }

// The walk refers to the file's own layout and buffer, so it must not outlive a reset of f; the
// node last read stays held between calls.
BtreeWalk walk(TbFile& f) { return BtreeWalk(f.fd, f.layout, f.node); }

int record_length(const TbFile& f) { return f.converted ? f.format.width : f.raw_size; }

// The record of the path's current entry, converted into record.
int tb_read(TbFile& f, const BtreePath& path, unsigned char* record) {
  uint32_t r = 0;
  if (walk(f).record(path, &r)) return kBad;
  // Record numbers count from 0: with the data at block 8 and 50-byte records, number 3 is at 4096
  // + 150 = 4246.
  const int64_t at = f.data_block * kBtreeNode + static_cast<int64_t>(r) * f.raw_size;
  if (!foreign::read_exact(f.fd, at, f.raw.data(), f.raw.size())) return kBad;
  if (!f.converted) {
    if (!f.raw.empty()) std::memcpy(record, f.raw.data(), f.raw.size());
    return 0;
  }
  return foreign::unpack_fields(f.format, f.raw.data(), f.raw.size(), kFieldEnd, 0, record) ? kNoFit : 0;
}

int read_header(TbFile& f) {
  unsigned char b[kHeaderBytes];
  if (!foreign::read_exact(f.fd, 0, b, sizeof b)) return kBad;
  f.key_length = b[kKeyLength];
  // At 252 the quotient 256 / (K + 4) below is still 1; a longer key would make it 0, and it is
  // then divided by.
  if (f.key_length < 1 || f.key_length > kMostKeyLength) return kBad;
  f.raw_size = static_cast<int>(load_be(b + kRawSize, 2));
  const int64_t n = load_be(b + kCount, 4);
  const int64_t per_block = 256 / (f.key_length + 4);
  // Rounds up: with K = 9 and N = 100 the divisor is 19, 100 / 19 becomes 6, and the records start
  // at block 8.
  f.data_block = (n + per_block - 1) / per_block + kIndexBlock;
  f.layout = {f.key_length, 3, kReference, kReference, node_block};
  f.raw.assign(static_cast<std::size_t>(f.raw_size), 0);
  return 0;
}

}  // namespace

int TB_Open(const char* path, int mode, const char* format) {
  int h = 0;
  while (h < ntbasic && tbasic(h).in_use) ++h;
  if (h == kFiles) return kTooMany;
  TbFile& f = tbasic(h);
  f = TbFile{};
  f.fd = foreign::open_reader_file(path, mode);
  if (f.fd < 0) return kBad;
  if (read_header(f)) {
    // Closed before the reset, which would lose the descriptor.
    foreign::close_reader_file(f.fd);
    f = TbFile{};
    return kBad;
  }
  f.converted = foreign::parse_format(format, &f.format);
  f.in_use = true;
  if (h == ntbasic) ++ntbasic;
  return h;
}

int TB_Close(int h) {
  if (check(h)) return kBad;
  foreign::close_reader_file(tbasic(h).fd);
  tbasic(h) = TbFile{};
  return 0;
}

void TB_CloseAll() {
  for (int h = 0; h < ntbasic; ++h)
    if (tbasic(h).in_use) TB_Close(h);
  ntbasic = 0;
}

int TB_ReadViaPrimary(int h, const unsigned char* key, unsigned char* record) {
  if (check(h)) return kBad;
  TbFile& f = tbasic(h);
  BtreePath path;
  int comparison = 0;
  if (walk(f).search(kRoot, key, path, &comparison)) return kBad;
  if (comparison != 0) return kNotFound;
  const int r = tb_read(f, path, record);
  // A record that does not fit the format still moves the position; a failed read does not.
  if (r == 0 || r == kNoFit) {
    f.path = path;
    f.state = kStep;
  }
  return r;
}

int TB_StartIndex(int h, int k, const unsigned char* key) {
  if (check(h)) return kBad;
  if (k != 0) return kNoKey;
  TbFile& f = tbasic(h);
  BtreePath path;
  int comparison = 0;
  BtreeWalk w = walk(f);
  if (w.search(kRoot, key, path, &comparison)) return kBad;
  // Past the last entry of the node reached: the first ancestor entry not
  // yet passed comes next, or nothing does.
  const int r = comparison > 0 ? w.settle(path) : 0;
  if (r < 0) return r;
  f.path = path;
  // A START with nothing after it still gives 0, so the state has to tell NEXT that the path names
  // no entry to read.
  f.state = r == kEnd ? kStartedPastEnd : kStarted;
  return 0;
}

int TB_ReadNext(int h, int k, unsigned char* record) {
  if (check(h)) return kBad;
  if (k != 0) return kNoKey;
  TbFile& f = tbasic(h);
  if (f.state == kStartedPastEnd) return kEnd;
  if (f.path.depth == 0) return kBad;
  // A copy, because step can alter the path and still return 1; the stored path stays on the last
  // entry, and a repeated NEXT gives 1 again.
  BtreePath path = f.path;
  // After a START the entry found is read without a step. If that read fails the state stays
  // kStarted, and the next call tries the same entry.
  if (f.state == kStep)
    if (const int r = walk(f).step(path)) return r;
  // A record that does not fit the format is passed all the same, so that
  // the next NEXT goes on after it.
  const int r = tb_read(f, path, record);
  if (r == 0 || r == kNoFit) {
    f.path = path;
    f.state = kStep;
  }
  return r;
}

int TB_KeyLen(int h, int k) {
  if (check(h)) return kBad;
  return k == 0 ? tbasic(h).key_length : kNoKey;
}

// When the records come back raw, this is the number of bytes the caller's buffer must hold.
int TB_RecLen(int h) {
  if (check(h)) return kBad;
  return record_length(tbasic(h));
}

void dump_lev(int h) {
  if (check(h)) return;
  const BtreePath& p = tbasic(h).path;
  // Node numbers count from the root as 0, so byte offset 2048 prints as b=2.
  std::printf("nlevel=%d ", p.depth);
  for (int i = 0; i < p.depth; ++i)
    std::printf("(b=%d p=%d) ", static_cast<int>(p.node[i] / kBtreeNode - kIndexBlock), p.index[i]);
  std::printf("\n");
}
