// Scratch key files and a thin handle over kroutine for the keyed tests.
#pragma once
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

struct KeyResult {
  int64_t value;
  int code;
  std::string key;
};

// One open index with its position block.
class KeyIndex {
 public:
  KeyIndex(int fd, int64_t start, int keylen, bool resident = false)
      : fd_(fd), start_(start), keylen_(keylen), resident_(resident),
        pb_(kPosBlockResident, 0), work_(2048, 0) {}
  KeyResult op(int op, const std::string& key, int64_t recno = 0) {
    unsigned char k[260] = {};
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
    r.keylen = static_cast<int>(key.size());
    r.keyvarlen = keylen_;
    r.resident = resident_;
    r.lastkey = lastkey != 0;
    r.highkey = highkey != 0;
    r.calbrix = calbrix != 0;
    int64_t v = kroutine(r, &code);
    return {v, code, std::string(reinterpret_cast<char*>(k), static_cast<size_t>(keylen_))};
  }
  KeyResult add(const std::string& k, int64_t r) { return op(kKeyAdd, k, r); }
  KeyResult del(const std::string& k, int64_t r = 0) { return op(kKeyDelete, k, r); }
  KeyResult find(const std::string& k) { return op(kKeyFind, k); }
  KeyResult next() { return op(kKeyNext, std::string(static_cast<size_t>(keylen_), '\0')); }
  KeyResult prev() { return op(kKeyPrevious, std::string(static_cast<size_t>(keylen_), '\0')); }
  unsigned char* posblock() { return pb_.data(); }
  int lastkey = 0, highkey = 0, calbrix = 0;

 private:
  int fd_;
  int64_t start_;
  int keylen_;
  bool resident_;
  std::vector<unsigned char> pb_, work_;
};

inline std::string end_key(int n) { return std::string(static_cast<size_t>(n), '\xFF'); }

// Key n as 8 decimal digits.
inline std::string k8(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%08d", n);
  return b;
}

// Creates a key file through QRTI_Init; count sets the initial blocks.
inline int make_key_file(const std::string& path, char type, int keylen, int64_t count,
                         int64_t extra = 0) {
  return QRTI_Init(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, type, keylen, count,
                   nullptr, extra, nullptr, 0);
}
