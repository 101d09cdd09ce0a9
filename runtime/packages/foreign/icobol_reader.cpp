/*
 * Reads keyed files made of a data file and an index file of fixed-size blocks. An index tree is
 * searched only to find a starting record; from there reading follows next-record addresses stored
 * in the data records themselves, one chain per key. IC_Open checks both headers and fills a slot
 * of icobol_files, the table that the other calls reach by handle. IC_StartIndex and IC_ReadRecord
 * set a key's position, and IC_ReadNext returns the record there and moves on.
 */
#include "packages/foreign/icobol_reader.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "packages/foreign/reader_file.h"

namespace {

using foreign::load_be;

constexpr int kFiles = 32;
constexpr int kKeys = 5;
constexpr int kDepth = 8;
constexpr int kDataHeader = 512;
constexpr int kBaseNameLetters = 48;
constexpr uint32_t kAddressBits = 0x7fffffffu;
constexpr unsigned char kDeletedBit = 0x80;
constexpr unsigned char kLeaf = 0x80;
constexpr unsigned char kKeyBits = 0x0f;

constexpr int kEnd = 1, kNotFound = 2, kDeleted = 3;
constexpr int kBadFile = -1, kTooMany = -2, kBadHeader = -3, kNoHandle = -4, kNotOpen = -5, kNoKey = -6,
              kBadBlock = -7, kVariantsDiffer = -8, kLengthsDiffer = -9;

// The offsets of one variant of the layout.
struct Variant {
  int block_size;
  int data_record_length;
  int data_first_record;
  int index_record_length;
  int index_keys_less_one;
  int index_first_key;
  int key_description;
  int flags;
  int entry_count;
  int first_entry;
  // Not an offset but the size in bytes of a block number, which stands at the start of each
  // block, of each index entry and of each key description.
  int block_number;
};

constexpr Variant vdef[2] = {
    {2048, 4, 6, 6, 16, 48, 22, 6, 4, 8, 4},
    {512, 2, 4, 2, 10, 38, 18, 4, 2, 6, 2},
};

// Plain data without a destructor: copying it copies the descriptors, so whoever drops the last
// copy must close them first.
struct IcobolFile {
  bool in_use = false;
  int variant = 0;
  int data_fd = -1;
  int index_fd = -1;
  int record_length = 0;
  int keys = 0;
  int key_length[kKeys] = {};
  uint32_t root[kKeys] = {};
  // The address of the record to return next for each key; 0 means the end of the chain.
  uint32_t position[kKeys] = {};
  int64_t steps[kKeys] = {};   // chain steps since the position was set
  int64_t most_steps = 0;      // records the data file has room for
};

IcobolFile icobol_files[kFiles];
// Slots used so far, open or closed. IC_Close does not lower it, so a closed handle gives -5 and
// one never given out gives -4.
int nicobol = 0;
bool tracing = false;

int check(int h) {
  if (h < 0 || h >= nicobol) return kNoHandle;
  return icobol_files[h].in_use ? 0 : kNotOpen;
}

int check(int h, int k) {
  if (const int r = check(h)) return r;
  return k < 0 || k >= icobol_files[h].keys ? kNoKey : 0;
}

int padded(int length) { return length + (length & 1); }

// Keys are padded to an even length, and entries of keys above 0 are 4 bytes longer: a key of 5
// bytes takes 10 bytes as key 0 and 14 as key 1.
int entry_size(int length, int k) { return 4 + padded(length) + (k > 0 ? 4 : 0); }

// One 4-byte chain address per key, 2 more bytes, then the data: 3 keys and 100 bytes of data make
// 114.
int record_size(const IcobolFile& f) { return f.keys * 4 + 2 + f.record_length; }

// Reads the record at address a for key k: its data into record and the
// next address of key k's chain into *next.
int do_read(const IcobolFile& f, int k, uint32_t a, unsigned char* record, uint32_t* next) {
  if (a == 0) return kEnd;
  if (tracing) std::fprintf(stderr, "do_read %d %08lx\n", f.data_fd, static_cast<unsigned long>(a));
  if (a < static_cast<uint32_t>(kDataHeader)) return kBadFile;
  std::vector<unsigned char> b(static_cast<std::size_t>(record_size(f)));
  // The whole record goes into a local buffer first, so a failed read leaves both record and *next
  // untouched.
  if (!foreign::read_exact(f.data_fd, a, b.data(), b.size())) return kBadHeader;
  *next = load_be(&b[static_cast<std::size_t>(4 * k)], 4) & kAddressBits;
  std::memcpy(record, &b[static_cast<std::size_t>(4 * f.keys + 2)], static_cast<std::size_t>(f.record_length));
  // The deleted mark is the top bit of key 0's chain address, which is why addresses are masked
  // with kAddressBits.
  return b[0] & kDeletedBit ? kDeleted : 0;
}

// The leaf entry of key k's tree that is the first not below the search
// key, copied into entry (4-byte field, then the padded key). kEnd when the
// root has no such entry (a search key past the last).
int locate(const IcobolFile& f, int k, const unsigned char* key, std::vector<unsigned char>& entry) {
  const Variant& v = vdef[f.variant];
  const int length = f.key_length[k];
  const int size = entry_size(length, k);
  std::vector<unsigned char> b(static_cast<std::size_t>(v.block_size));
  uint32_t n = f.root[k];
  for (int depth = 0;; ++depth) {
    // Bounds the descent, so block pointers that form a loop end in an error.
    if (depth >= kDepth) return kBadFile;
    if (tracing) std::fprintf(stderr, "icobolV6_search %d %08lx\n", f.index_fd, static_cast<unsigned long>(n));
    if (n == 0) return kBadBlock;
    if (!foreign::read_exact(f.index_fd, static_cast<int64_t>(n) * v.block_size, b.data(), b.size()))
      return kBadHeader;
    // Each block repeats its own number and its key's number, which catches a pointer into the
    // wrong block or another key's tree.
    if (load_be(b.data(), v.block_number) != n || (b[static_cast<std::size_t>(v.flags)] & kKeyBits) != k)
      return kBadBlock;
    const int count = static_cast<int>(load_be(&b[static_cast<std::size_t>(v.entry_count)], 2));
    // Must precede the scan, which trusts count to stay inside the block buffer.
    if (v.first_entry + count * size > v.block_size) return kBadFile;
    int i = 0;
    const unsigned char* e = &b[static_cast<std::size_t>(v.first_entry)];
    for (; i < count; ++i, e += size)
      if (std::memcmp(e + 4, key, static_cast<std::size_t>(length)) >= 0) break;
    // Past the root this is damage, since the parent's entry promised a key at least as high as
    // the one sought.
    if (i == count) return depth == 0 ? kEnd : kBadBlock;
    if (b[static_cast<std::size_t>(v.flags)] & kLeaf) {
      entry.assign(e, e + size);
      return 0;
    }
    // An inner entry uses only the first block_number bytes of its 4-byte field (2 in the second
    // variant), while a leaf entry uses all four as a record address.
    n = load_be(e, v.block_number);
  }
}

// Such an entry stands for the end of the key order and leads to no record: a START there succeeds
// with position 0, a GET finds nothing.
bool end_entry(const std::vector<unsigned char>& entry) { return entry[0] == 0xff && entry[1] == 0xff; }

void trace_start(int h, int k, const unsigned char* key, int length) {
  unsigned char first[4] = {};
  std::memcpy(first, key, static_cast<std::size_t>(length < 4 ? length : 4));
  std::fprintf(stderr, "StartIndex %d %d k=%02x %02x %02x %02x\n", h, k, first[0], first[1], first[2], first[3]);
}

int open_files(IcobolFile& f, const char* path, int mode) {
  const std::string base = path ? path : "";
  const std::size_t slash = base.rfind('/');
  const std::string name = base.substr(slash == std::string::npos ? 0 : slash + 1, kBaseNameLetters);
  bool capital = false;
  for (char c : name) capital = capital || std::isupper(static_cast<unsigned char>(c));
  f.data_fd = foreign::open_reader_file((base + (capital ? ".XD" : ".xd")).c_str(), mode);
  if (f.data_fd < 0) return kBadFile;
  f.index_fd = foreign::open_reader_file((base + (capital ? ".NX" : ".nx")).c_str(), mode);
  // On failure the data file is still open in f; IC_Open closes it.
  return f.index_fd < 0 ? kBadFile : 0;
}

int read_headers(IcobolFile& f) {
  unsigned char d[kDataHeader];
  if (!foreign::read_exact(f.data_fd, 0, d, sizeof d)) return kBadHeader;
  f.variant = d[0] == 6 ? 0 : 1;
  const Variant& v = vdef[f.variant];
  f.record_length = static_cast<int>(load_be(d + v.data_record_length, 2));
  // Only key 0 gets a position at open, so reading by another key returns 1 until a START or GET
  // sets one.
  f.position[0] = load_be(d + v.data_first_record, 4) & kAddressBits;
  std::vector<unsigned char> b(static_cast<std::size_t>(v.block_size));
  if (!foreign::read_exact(f.index_fd, 0, b.data(), b.size())) return kBadHeader;
  if (b[0] != d[0]) return kVariantsDiffer;
  if (static_cast<int>(load_be(&b[static_cast<std::size_t>(v.index_record_length)], 2)) != f.record_length)
    return kLengthsDiffer;
  f.keys = static_cast<int>(load_be(&b[static_cast<std::size_t>(v.index_keys_less_one)], 2)) + 1;
  // Checked before the loop below, which fills arrays of kKeys elements.
  if (f.keys > kKeys || f.record_length < 1) return kBadHeader;
  for (int k = 0; k < f.keys; ++k) {
    const unsigned char* desc = &b[static_cast<std::size_t>(v.index_first_key + k * v.key_description)];
    f.root[k] = load_be(desc, v.block_number);
    f.key_length[k] = static_cast<int>(load_be(desc + v.block_number, 2));
    if (f.key_length[k] < 1 || v.first_entry + entry_size(f.key_length[k], k) > v.block_size) return kBadHeader;
  }
  const int64_t size = foreign::file_size(f.data_fd);
  // Bounds a chain that runs in a circle. A data file of 1652 bytes with 114-byte records has room
  // for 10, so 11 steps are allowed.
  f.most_steps = size > kDataHeader ? (size - kDataHeader) / record_size(f) + 1 : 1;
  return 0;
}

// Follows key k's chain one record from its position.
int step(IcobolFile& f, int k, unsigned char* record) {
  if (f.position[k] == 0) return kEnd;
  // Once over the limit the count stays there, so later reads fail too until a START or GET resets
  // it.
  if (++f.steps[k] > f.most_steps) return kBadFile;
  uint32_t next = 0;
  const int r = do_read(f, k, f.position[k], record, &next);
  // A deleted record also moves the position on, so the next call goes past it; a failed read
  // takes back the step and can be repeated.
  if (r >= 0) f.position[k] = next;
  else --f.steps[k];
  return r;
}

}  // namespace

int IC_Open(const char* path, int mode) {
  IcobolFile f;
  if (const int r = open_files(f, path, mode)) {
    foreign::close_reader_file(f.data_fd);
    foreign::close_reader_file(f.index_fd);
    return r;
  }
  int h = 0;
  while (h < nicobol && icobol_files[h].in_use) ++h;
  // The headers are read only if a slot is free, and the table is changed only after they pass.
  int r = h == kFiles ? kTooMany : read_headers(f);
  if (r != 0) {
    foreign::close_reader_file(f.data_fd);
    foreign::close_reader_file(f.index_fd);
    return r;
  }
  if (h == nicobol) ++nicobol;
  f.in_use = true;
  icobol_files[h] = f;
  return h;
}

int IC_Close(int h) {
  if (const int r = check(h)) return r;
  foreign::close_reader_file(icobol_files[h].data_fd);
  foreign::close_reader_file(icobol_files[h].index_fd);
  icobol_files[h] = IcobolFile{};
  return 0;
}

void IC_CloseAll() {
  for (int h = 0; h < nicobol; ++h)
    if (icobol_files[h].in_use) IC_Close(h);
  // Handles given out earlier now answer -4 until an open reuses their numbers.
  nicobol = 0;
  tracing = std::getenv("ICDEBUG") != nullptr;
}

int IC_ReadRecord(int h, int k, const unsigned char* key, unsigned char* record) {
  if (const int r = check(h, k)) return r;
  IcobolFile& f = icobol_files[h];
  std::vector<unsigned char> entry;
  // A key beyond the last (or an empty index) is -7, as for START.
  int r = locate(f, k, key, entry);
  if (r == kEnd) return kBadBlock;
  if (r < 0) return r;
  // locate stops at the first key not below the one sought, so equality has to be tested here.
  if (end_entry(entry) || std::memcmp(&entry[4], key, static_cast<std::size_t>(f.key_length[k])) != 0)
    return kNotFound;
  uint32_t next = 0;
  r = do_read(f, k, load_be(entry.data(), 4), record, &next);
  if (r >= 0) {
    // Moves to the record after this one, so IC_ReadNext continues from there; START instead stays
    // on the record it found.
    f.position[k] = next;
    f.steps[k] = 0;
  }
  return r;
}

int IC_ReadViaPrimary(int h, const unsigned char* key, unsigned char* record) {
  return IC_ReadRecord(h, 0, key, record);
}

int IC_StartIndex(int h, int k, const unsigned char* key) {
  if (const int r = check(h, k)) return r;
  IcobolFile& f = icobol_files[h];
  if (tracing) trace_start(h, k, key, f.key_length[k]);
  std::vector<unsigned char> entry;
  const int r = locate(f, k, key, entry);
  if (r == kEnd) return kBadBlock;
  if (r < 0) return r;
  // The data record is not read here, so a deleted one shows up only as status 3 from the next
  // read.
  f.position[k] = end_entry(entry) ? 0 : load_be(entry.data(), 4);
  f.steps[k] = 0;
  return 0;
}

int IC_ReadNext(int h, int k, unsigned char* record) {
  if (const int r = check(h, k)) return r;
  return step(icobol_files[h], k, record);
}

int IC_ReadNextPrimary(int h, unsigned char* record) { return IC_ReadNext(h, 0, record); }

int IC_KeyLen(int h, int k) {
  if (const int r = check(h, k)) return r;
  // At least 1 for any open file, as read_headers rejects shorter keys, so a negative result can
  // only be an error.
  return icobol_files[h].key_length[k];
}

int IC_RecLen(int h) {
  if (const int r = check(h)) return r;
  return icobol_files[h].record_length;
}
