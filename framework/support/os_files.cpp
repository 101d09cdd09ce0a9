/*
 * Answers questions about files by path and copies, moves, compares and truncates them. Copying
 * and comparing share read_full, which fills whole blocks so that short reads do not matter, and
 * HVRenameOrCopy falls back on HVCopyFile. Failure is told by the result, whose form differs
 * between the functions, and nothing is logged here.
 */
#include "support/os_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/bounded_text.h"

namespace {

constexpr std::size_t kCompareBlock = 65535;

// Reads up to n bytes, going on after short reads; the count, -1 on error.
ssize_t read_full(int fd, char* buf, std::size_t n) {
  // A count below n without an error means that the end of the file was reached; HVCompareFiles
  // depends on this.
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

bool write_full(int fd, const char* buf, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, buf, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    buf += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

extern "C" long long HVfilesize(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

extern "C" int HVIsDir(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

extern "C" int HVFileExists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 ? 1 : 0;
}

extern "C" int HVReadOnlyAccess(const char* path) {
  // errno is read only after access has failed. A missing file gives ENOENT and so 0, not 1.
  return ::access(path, W_OK) != 0 && (errno == EACCES || errno == EROFS) ? 1 : 0;
}

extern "C" int HVCopyFile(const char* from, const char* to) {
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  // This empties the target before the first read, so from and to must not be the same file. A new
  // file gets 0666 less the umask, not the mode of the source.
  int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return e;
  }
  std::vector<char> buf(kCompareBlock);
  int result = 0;
  for (;;) {
    ssize_t n = read_full(in, buf.data(), buf.size());
    if (n < 0) {
      result = errno;
      break;
    }
    if (n == 0) break;
    if (!write_full(out, buf.data(), static_cast<std::size_t>(n))) {
      // A write that returns 0 need not set errno, and EIO keeps that failure from looking like
      // success.
      result = errno ? errno : EIO;
      break;
    }
  }
  ::close(in);
  // Some file systems report a failed write only at close. An earlier error is kept.
  if (::close(out) != 0 && result == 0) result = errno;
  return result;
}

extern "C" int HVRenameOrCopy(const char* from, const char* to) {
  if (::rename(from, to) == 0) return 0;
  const int rename_error = errno;
  // Only EXDEV, a target on another file system, is worth a copy.
  if (rename_error != EXDEV) return -1;
  if (HVCopyFile(from, to) != 0) return -1;
  if (::unlink(from) != 0) {
    ::unlink(to);
    errno = rename_error;
    return -1;
  }
  return 0;
}

extern "C" int HVftruncate_current(int fd, off_t length) {
  // Moves the position to the new end first, so the next write continues there and leaves no gap.
  // A negative length fails here with the file unchanged.
  if (::lseek(fd, length, SEEK_SET) < 0) return -1;
  return ::ftruncate(fd, length);
}

extern "C" int HVCompareFiles(const char* a, const char* b) {
  int fa = ::open(a, O_RDONLY | O_CLOEXEC);
  if (fa < 0) return -1;
  int fb = ::open(b, O_RDONLY | O_CLOEXEC);
  if (fb < 0) {
    ::close(fa);
    return -1;
  }
  std::vector<char> ba(kCompareBlock), bb(kCompareBlock);
  int result = 0;
  for (;;) {
    ssize_t na = read_full(fa, ba.data(), ba.size());
    ssize_t nb = read_full(fb, bb.data(), bb.size());
    // The counts are compared first, so memcmp never gets a negative length. A read error counts
    // as different.
    if (na != nb || na < 0 || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) {
      result = 1;
      break;
    }
    if (na < static_cast<ssize_t>(kCompareBlock)) break;  // a short block that matches ends it
  }
  ::close(fa);
  ::close(fb);
  return result;
}

extern "C" void HVGetFullPath(char* out, int size, const char* path) {
  if (size <= 0) return;
  std::string full;
  if (path) {
    // path[1] is read only after a letter, so an empty path is not overrun.
    const bool drive = std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    if (path[0] == '/' || drive) {
      full = path;
    } else {
      // In "/srv", "./a" gives "/srv/a" while "../a" stays "/srv/../a".
      const char* rest = std::strncmp(path, "./", 2) == 0 ? path + 2 : path;
      char cwd[4096];
      full = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + rest : std::string(rest);
    }
  }
  copy_bounded(out, size, full);
}
