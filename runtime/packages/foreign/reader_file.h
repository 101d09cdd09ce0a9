// The file access the foreign-file readers share: they take their files
// from outside, so every read says whether it got every byte it asked for,
// and every offset is checked against the file's size before it is used. A
// reader never writes: a file opened read-write (mode not 0) is only read.
//
// The files the readers open share a cache of 4 KB pieces read from them
// (32 MB in all, the least recently used piece giving way) that serves reads
// without asking the system again until the file is closed; a piece holds
// only what a read of the file gave, so that a piece cut short by the file's
// end never stands for bytes past it. A file that another program changes
// while it is open may therefore be read as it was when its pieces were
// read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace foreign {

// Opens path read-only when mode is 0, else read-write; -1 on failure.
int open_reader_file(const char* path, int mode);
// Closes a descriptor the readers opened (nothing for -1).
void close_reader_file(int fd);
// True when n bytes at offset were read into buffer; a short read, an error
// or an offset out of range (negative, or past 2^62) gives false, and the
// buffer's bytes are not to be used.
bool read_exact(int fd, int64_t offset, void* buffer, std::size_t n);
// Up to n bytes at offset; the count read, -1 on an error.
long read_some(int fd, int64_t offset, void* buffer, std::size_t n);
// The file's size in bytes, -1 when it cannot be had.
int64_t file_size(int fd);

// Big-endian loads from a buffer.
inline uint32_t load_be(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace foreign
