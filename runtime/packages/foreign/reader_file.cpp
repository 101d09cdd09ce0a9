#include "packages/foreign/reader_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foreign {

namespace {
constexpr int64_t kLargestOffset = int64_t{1} << 62;
}

int open_reader_file(const char* path, int mode) {
  if (!path || !*path) return -1;
  return ::open(path, (mode == 0 ? O_RDONLY : O_RDWR) | O_CLOEXEC);
}

void close_reader_file(int fd) {
  if (fd >= 0) ::close(fd);
}

long read_some(int fd, int64_t offset, void* buffer, std::size_t n) {
  if (fd < 0 || offset < 0 || offset > kLargestOffset) return -1;
  std::size_t got = 0;
  auto* b = static_cast<unsigned char*>(buffer);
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

bool read_exact(int fd, int64_t offset, void* buffer, std::size_t n) {
  return read_some(fd, offset, buffer, n) == static_cast<long>(n);
}

int64_t file_size(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace foreign
