// Scratch key files and a thin handle over kroutine for the keyed tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/index_blocks.h"
#include "files/key_operations.h"
#include "files/keyed_create.h"
#include "support/scratch_files.h"

// What one kroutine call gave: its return value, the code it set, and the key buffer as the call
// left it, cut to the index's key length.
struct KeyResult {
  int64_t value;
  int code;
  std::string key;
};

// One open index with its position block.
class KeyIndex {
 public:
  // The descriptor is only borrowed: no destructor closes it, so the caller keeps it open as long
  // as the handle is used.
  KeyIndex(int fd, int64_t start, int keylen, bool resident = false)
      : fd_(fd), start_(start), keylen_(keylen), resident_(resident),
        pb_(kPosBlockResident, 0), work_(2048, 0) {}
  // Each operation goes through here with a fresh request, while the position block and work area
  // belong to the object and carry over from call to call. That is what lets next() and prev()
  // continue from an earlier operation, so one walk has to stay on one KeyIndex.
  KeyResult op(int op, const std::string& key, int64_t recno = 0) {
    unsigned char k[260] = {};
    // At most 256 bytes are copied and the rest of the buffer stays zero, so a short key is
    // followed by zeros.
    std::memcpy(k, key.data(), key.size() < 256 ? key.size() : 256);
    int code = 0;
    KeyRequest r;
    r.op = op;
    r.fd = fd_;
    r.start = start_;
    r.key = k;
    r.posblk = pb_.data();
    r.work = work_.data();
    r.recno = recno;
    // The length of the key as passed, which may be shorter than the index's own key length in
    // keyvarlen.
    r.keylen = static_cast<int>(key.size());
    r.keyvarlen = keylen_;
    r.resident = resident_;
    r.lastkey = lastkey != 0;
    r.highkey = highkey != 0;
    r.calbrix = calbrix != 0;
    int64_t v = kroutine(r, &code);
    // The key is read back from the buffer the request pointed to, not from the argument, so a key
    // stored there by the call reaches the test.
    return {v, code, std::string(reinterpret_cast<char*>(k), static_cast<size_t>(keylen_))};
  }
  KeyResult add(const std::string& k, int64_t r) { return op(kKeyAdd, k, r); }
  KeyResult del(const std::string& k, int64_t r = 0) { return op(kKeyDelete, k, r); }
  KeyResult find(const std::string& k) { return op(kKeyFind, k); }
  KeyResult next() { return op(kKeyNext, std::string(static_cast<size_t>(keylen_), '\0')); }
  KeyResult prev() { return op(kKeyPrevious, std::string(static_cast<size_t>(keylen_), '\0')); }
  unsigned char* posblock() { return pb_.data(); }
  // Set by a test before a call; they stay in force for all later calls until the test clears
  // them.
  int lastkey = 0, highkey = 0, calbrix = 0;

 private:
  int fd_;
  int64_t start_;
  int keylen_;
  bool resident_;
  std::vector<unsigned char> pb_, work_;
};

// As unsigned bytes, no key of n bytes sorts above this one.
inline std::string end_key(int n) { return std::string(static_cast<size_t>(n), '\xFF'); }

// Key n as 8 decimal digits.
inline std::string k8(int n) {
  // Leading zeros make byte order agree with numeric order for 0 to 99999999: 9 gives 00000009,
  // which sorts before 00000010.
  char b[16];
  std::snprintf(b, sizeof b, "%08d", n);
  return b;
}

// Creates a key file through QRTI_Init; count sets the initial blocks.
inline int make_key_file(const std::string& path, char type, int keylen, int64_t count,
                         int64_t extra = 0) {
  // O_TRUNC empties a file already at path, so each call starts afresh.
  return QRTI_Init(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, type, keylen, count,
                   nullptr, extra, nullptr, 0);
}

// An index's blocks as the file holds them, read past the index layers
// (start offset 0, 16-bit block numbers): for tests that build a shape on
// purpose, and for dumps when a structure check fails.
struct RawShape {
  int bs = 512, koff = 4, elen = 0, epb = 0;
  uint32_t root = 0;
};
struct RawBlock {
  bool read = false;
  uint32_t next = 0;  // 0 in interior blocks
  std::vector<std::string> keys;
  std::vector<uint32_t> tails;  // record numbers in leaves, children in interior blocks
  // Also false for a block that could not be read, so check read first.
  bool leaf() const { return next != 0; }
};
inline uint16_t raw_be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline RawShape raw_shape(int fd) {
  unsigned char h[16] = {};
  RawShape s;
  // A short read returns the defaults; their elen of 0 makes raw_block refuse the shape.
  if (::pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return s;
  s.bs = (raw_be16(h + 12) & 2) ? 2048 : 512;
  s.koff = s.bs == 2048 ? 8 : 4;
  s.elen = raw_be16(h);
  s.epb = raw_be16(h + 2);
  s.root = raw_be16(h + 8);
  return s;
}
inline RawBlock raw_block(int fd, const RawShape& s, uint32_t block) {
  std::vector<unsigned char> b(static_cast<size_t>(s.bs));
  RawBlock r;
  if (s.elen < 5 || ::pread(fd, b.data(), b.size(), int64_t{block} * s.bs) != static_cast<ssize_t>(b.size()))
    return r;
  r.read = true;
  r.next = raw_be16(b.data() + 2);
  const int count = raw_be16(b.data());
  // The second condition keeps a damaged count inside the block: with 512-byte blocks, a 4-byte
  // head and 12-byte entries, at most 42 entries are taken.
  for (int i = 0; i < count && s.koff + (i + 1) * s.elen <= s.bs; ++i) {
    const unsigned char* e = b.data() + s.koff + i * s.elen;
    r.keys.emplace_back(reinterpret_cast<const char*>(e), static_cast<size_t>(s.elen - 4));
    // The tail is the entry's last four bytes, high byte first; the casts keep a top byte of 0x80
    // or more from overflowing int.
    r.tails.push_back(static_cast<uint32_t>(e[s.elen - 4]) << 24 | static_cast<uint32_t>(e[s.elen - 3]) << 16 |
                      static_cast<uint32_t>(e[s.elen - 2]) << 8 | e[s.elen - 1]);
  }
  return r;
}
// "block B (leaf, next N | interior): KEY>TAIL ...", key bytes outside
// printable ASCII as \xHH.
inline std::string describe_block(int fd, uint32_t block) {
  const RawShape s = raw_shape(fd);
  const RawBlock b = raw_block(fd, s, block);
  std::string out = "block " + std::to_string(block);
  if (!b.read) return out + ": cannot be read";
  out += b.leaf() ? " (leaf, next " + std::to_string(b.next) + "):" : " (interior):";
  for (std::size_t i = 0; i < b.keys.size(); ++i) {
    out += ' ';
    // Taken as unsigned so that a byte such as 0xFF prints as two hex digits rather than a
    // sign-extended value.
    for (unsigned char ch : b.keys[i]) {
      if (ch >= 0x20 && ch < 0x7F) {
        out += static_cast<char>(ch);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", ch);
        out += hex;
      }
    }
    out += '>' + std::to_string(b.tails[i]);
  }
  return out;
}
// Writes the entries of b over block's own, keeping its links.
inline bool raw_put_block(int fd, const RawShape& s, uint32_t block, const RawBlock& b) {
  // The block is read first so that the head bytes after the count, the next link among them,
  // survive; b.next is ignored.
  std::vector<unsigned char> bytes(static_cast<size_t>(s.bs));
  const int64_t at = int64_t{block} * s.bs;
  if (::pread(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) return false;
  // Entries that don't fit are refused before anything is written, leaving the file as it was.
  if (s.koff + static_cast<int>(b.keys.size()) * s.elen > s.bs) return false;
  // Clears the old entries, so none linger behind a smaller count and short keys end in zeros.
  std::memset(bytes.data() + s.koff, 0, bytes.size() - static_cast<size_t>(s.koff));
  bytes[0] = static_cast<unsigned char>(b.keys.size() >> 8);
  bytes[1] = static_cast<unsigned char>(b.keys.size());
  for (std::size_t i = 0; i < b.keys.size(); ++i) {
    unsigned char* e = bytes.data() + s.koff + static_cast<int>(i) * s.elen;
    // A key longer than elen - 4 is cut, so it can't run into its tail.
    std::memcpy(e, b.keys[i].data(), std::min<std::size_t>(b.keys[i].size(), static_cast<size_t>(s.elen - 4)));
    for (int k = 0; k < 4; ++k) e[s.elen - 4 + k] = static_cast<unsigned char>(b.tails[i] >> (24 - 8 * k));
  }
  return ::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
}
