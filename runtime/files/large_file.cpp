/*
 * Passes file calls on to the host, adding a position limit, an optional call log and a write
 * limit for tests. The LFS_ wrappers make the host call, log its outcome and return it unchanged,
 * while the positioned transfers are not logged. The switches are variables shared by the whole
 * process, so LFS_Init(1) has to run before any position at or beyond 2^31 is used.
 */
#include "files/large_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int64_t kSmallLimit = int64_t{1} << 31;
int large_files = 0;
int log_calls = 0;
int64_t write_budget = -1;
int log_fd = -1;
int log_line = 0;

// 2147483647 is the last position accepted while large files are off.
bool refused(int64_t offset) { return !large_files && offset >= kSmallLimit; }
}  // namespace

int LFS_Init(int on) {
  large_files = on ? 1 : 0;
  LFS_log("LFS_Init with LargeFiles = %d\n", large_files);
  return 0;
}

int LFS_LargeFilesAllowed() { return large_files; }

void LFS_Log_Calls(int on) { log_calls = on; }

void LFS_log(const char* format, ...) {
  if (!log_calls) return;
  // Callers look at errno after a wrapper returns, as QRTI_Init does after LFS_open, so the log's
  // own calls must not disturb it.
  int saved = errno;
  if (log_fd < 0) log_fd = ::open("LFSLOG", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (log_fd >= 0) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char line[1100];
    int n = std::snprintf(line, sizeof line, "%d: %s", log_line + 1, text);
    // snprintf returns the length the whole text would need, so n is cut to what the buffer really
    // holds.
    if (n > static_cast<int>(sizeof line) - 1) n = static_cast<int>(sizeof line) - 1;
    // The number moves on only after a complete write, so a dropped line leaves no gap in the
    // numbering.
    if (::write(log_fd, line, static_cast<size_t>(n)) == n) ++log_line;
  }
  errno = saved;
}

void large_file_log_close() {
  if (log_fd >= 0) ::close(log_fd);
  log_fd = -1;
  log_line = 0;
}

int LFS_open(const char* path, int flags, int mode) {
  int r = ::open(path, flags, mode);
  LFS_log("LFS_open ret = %d with filename = %s, oflag = %d pmode = %d\n", r, path, flags, mode);
  return r;
}

FILE* LFS_fopen(const char* path, const char* type) {
  FILE* f = std::fopen(path, type);
  LFS_log("LFS_fopen %s with filename = %s, type = %s\n", f ? "OK" : "FAILED", path, type);
  return f;
}

int LFS_creat(const char* path, int mode) {
  int r = ::creat(path, static_cast<mode_t>(mode));
  LFS_log("LFS_creat ret = %d with filename = %s, pmode = %d\n", r, path, mode);
  return r;
}

int LFS_stat(const char* path, struct stat* buffer) {
  int r = ::stat(path, buffer);
  LFS_log("LFS_stat ret = %d with path = %s\n", r, path);
  return r;
}

int LFS_fstat(int fd, struct stat* buffer) {
  int r = ::fstat(fd, buffer);
  LFS_log("LFS_fstat ret = %d with fildes = %d\n", r, fd);
  return r;
}

int64_t LFS_lseek(int fd, int64_t offset, int whence) {
  int64_t r = -1;
  // Only absolute seeks are checked; relative ones and those from the end go straight to the host.
  if (whence == SEEK_SET && offset >= 0 && refused(offset)) errno = EINVAL;
  else r = ::lseek(fd, offset, whence);
  LFS_log("LFS_lseek ret = %lld with fd = %d, offset = %lld whence = %d\n", static_cast<long long>(r), fd,
          static_cast<long long>(offset), whence);
  if (r < 0) LFS_log("  errno = %d\n", errno);
  return r;
}

int LFS_lockf(int fd, int command, int64_t length) {
  int r = ::lockf(fd, command, length);
  LFS_log("LFS_lockf ret = %d with filedes = %d, type = %d, len = %lld\n", r, fd, command,
          static_cast<long long>(length));
  return r;
}

// Returns fewer than n bytes only at the end of the file, so callers compare the result with n.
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

// The limit counts calls of large_file_pwrite, not bytes: after set_write_budget(2) two calls go
// through and the third fails with EIO.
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
    // A failure after part of the data went out reports the bytes written, not -1, so a result
    // other than n is also a failure.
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
