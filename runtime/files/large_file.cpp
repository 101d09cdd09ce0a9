#include "files/large_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int64_t kSmallLimit = int64_t{1} << 31;
int large_files = 0;
int log_calls = 0;
int64_t write_budget = -1;

bool refused(int64_t offset) { return !large_files && offset >= kSmallLimit; }
}  // namespace

int LFS_Init(int on) {
  large_files = on ? 1 : 0;
  return 0;
}

int LFS_LargeFilesAllowed() { return large_files; }

void LFS_Log_Calls(int on) { log_calls = on; }

void LFS_log(const char* format, int value) {
  if (log_calls) std::fprintf(stderr, format, value);
}

int LFS_open(const char* path, int flags, int mode) { return ::open(path, flags, mode); }

int64_t LFS_lseek(int fd, int64_t offset, int whence) {
  if (whence == SEEK_SET && offset >= 0 && refused(offset)) return -1;
  return ::lseek(fd, offset, whence);
}

int LFS_lockf(int fd, int command, int64_t length) { return ::lockf(fd, command, length); }

ssize_t large_file_pread(int fd, void* buf, size_t n, int64_t offset) {
  if (offset < 0 || refused(offset)) return -1;
  size_t done = 0;
  auto* p = static_cast<unsigned char*>(buf);
  while (done < n) {
    ssize_t r = ::pread(fd, p + done, n - done, offset + static_cast<int64_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

void set_write_budget(int64_t n) { write_budget = n; }

ssize_t large_file_pwrite(int fd, const void* buf, size_t n, int64_t offset) {
  if (offset < 0 || refused(offset)) return -1;
  if (write_budget == 0) {
    errno = EIO;
    return -1;
  }
  if (write_budget > 0) --write_budget;
  size_t done = 0;
  auto* p = static_cast<const unsigned char*>(buf);
  while (done < n) {
    ssize_t r = ::pwrite(fd, p + done, n - done, offset + static_cast<int64_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return done ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

int64_t large_file_size(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}
