#include "packages/foreign/reader_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <memory>

namespace foreign {

namespace {

constexpr int64_t kLargestOffset = int64_t{1} << 62;
constexpr std::size_t kPiece = 4096;
constexpr std::size_t kPieces = 8192;  // 32 MB for all the files open
constexpr std::size_t kLargestCached = 8 * kPiece;  // larger reads go to the file

// Up to n bytes at offset straight from the file; the count, -1 on an error.
long pread_all(int fd, int64_t offset, unsigned char* b, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, b + got, n - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

// The pieces held, most recently used first, and where each is by file
// and piece number.
struct Piece {
  int fd;
  int64_t number;  // offset / kPiece
  std::size_t length;
  std::unique_ptr<unsigned char[]> bytes;
};

std::list<Piece> pieces;
std::unordered_map<uint64_t, std::list<Piece>::iterator> where;
std::unordered_set<int> cached_files;

uint64_t place(int fd, int64_t n) { return (static_cast<uint64_t>(fd) << 44) ^ static_cast<uint64_t>(n); }

// Piece n of fd, read from the file unless held; null on an error.
Piece* piece(int fd, int64_t n) {
  const auto w = where.find(place(fd, n));
  if (w != where.end()) {
    pieces.splice(pieces.begin(), pieces, w->second);
    return &*w->second;
  }
  std::unique_ptr<unsigned char[]> bytes;
  if (pieces.size() >= kPieces) {
    // The least recently used piece makes room.
    where.erase(place(pieces.back().fd, pieces.back().number));
    bytes = std::move(pieces.back().bytes);
    pieces.pop_back();
  } else {
    bytes = std::make_unique<unsigned char[]>(kPiece);
  }
  const long got = pread_all(fd, n * static_cast<int64_t>(kPiece), bytes.get(), kPiece);
  if (got < 0) return nullptr;
  pieces.push_front({fd, n, static_cast<std::size_t>(got), std::move(bytes)});
  where[place(fd, n)] = pieces.begin();
  return &pieces.front();
}

void forget(int fd) {
  for (auto it = pieces.begin(); it != pieces.end();) {
    if (it->fd == fd) {
      where.erase(place(fd, it->number));
      it = pieces.erase(it);
    } else {
      ++it;
    }
  }
  cached_files.erase(fd);
}

}  // namespace

int open_reader_file(const char* path, int mode) {
  if (!path || !*path) return -1;
  const int fd = ::open(path, (mode == 0 ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd >= 0) {
    forget(fd);
    cached_files.insert(fd);
  }
  return fd;
}

void close_reader_file(int fd) {
  if (fd < 0) return;
  forget(fd);
  ::close(fd);
}

long read_some(int fd, int64_t offset, void* buffer, std::size_t n) {
  if (fd < 0 || offset < 0 || offset > kLargestOffset) return -1;
  auto* b = static_cast<unsigned char*>(buffer);
  if (!cached_files.count(fd) || n > kLargestCached) return pread_all(fd, offset, b, n);
  std::size_t got = 0;
  while (got < n) {
    const int64_t at = offset + static_cast<int64_t>(got);
    Piece* p = piece(fd, at / static_cast<int64_t>(kPiece));
    if (!p) return -1;
    const std::size_t in = static_cast<std::size_t>(at % static_cast<int64_t>(kPiece));
    if (p->length <= in) break;  // the file ends there
    const std::size_t take = std::min(p->length - in, n - got);
    std::memcpy(b + got, p->bytes.get() + in, take);
    got += take;
    if (p->length < kPiece && got < n) break;
  }
  return static_cast<long>(got);
}

bool read_exact(int fd, int64_t offset, void* buffer, std::size_t n) {
  return read_some(fd, offset, buffer, n) == static_cast<long>(n);
}

int64_t file_size(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace foreign
