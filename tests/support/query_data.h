// Data files of the query reports' tests: fixed-length records built field
// by field (big-endian numbers, blank-padded texts), written as a plain
// file, and the keyed file of the run-time that indexes them (each key's
// value the record's byte offset, or its number from 1 for files addressed
// by record number).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files/key_operations.h"
#include "files/keyed_create.h"
#include "qrt/byte_order.h"

namespace qrt_test {

// One record under construction.
class RecordBytes {
 public:
  explicit RecordBytes(int length) : bytes_(static_cast<std::size_t>(length), ' ') {}
  RecordBytes& text(int at, const std::string& s, int n) {
    for (int i = 0; i < n; ++i)
      bytes_[static_cast<std::size_t>(at + i)] = i < static_cast<int>(s.size()) ? s[static_cast<std::size_t>(i)] : ' ';
    return *this;
  }
  RecordBytes& number(int at, int64_t v, int n) {
    unsigned char b[8];
    be_put(b, static_cast<uint64_t>(v), 8);
    for (int i = 0; i < n; ++i) bytes_[static_cast<std::size_t>(at + i)] = static_cast<char>(b[8 - n + i]);
    return *this;
  }
  RecordBytes& raw(int at, const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) bytes_[static_cast<std::size_t>(at) + i] = s[i];
    return *this;
  }
  const std::string& str() const { return bytes_; }

 private:
  std::string bytes_;
};

inline bool write_file(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

// A key file of keys of key_length bytes, each with its value.
inline bool write_key_file(const std::string& path, int key_length,
                           const std::vector<std::pair<std::string, int64_t>>& keys) {
  const int kfd = QRTI_Init(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'I', key_length, 5000, nullptr, 0,
                            nullptr, 0);
  if (kfd < 0) return false;
  std::vector<unsigned char> posblk(kPosBlockResident, 0), work(4096, 0);
  bool ok = true;
  for (const auto& [k, value] : keys) {
    unsigned char buffer[260] = {};
    for (std::size_t i = 0; i < k.size() && i < 256; ++i) buffer[i] = static_cast<unsigned char>(k[i]);
    KeyRequest r;
    r.op = kKeyAdd;
    r.fd = kfd;
    r.key = buffer;
    r.posblk = posblk.data();
    r.work = work.data();
    r.recno = value;
    r.keylen = key_length;
    r.keyvarlen = key_length;
    int code = 0;
    kroutine(r, &code);
    ok = ok && code == 0;
  }
  ::close(kfd);
  return ok;
}

}  // namespace qrt_test
