// Work file: private to the job (mode 0600, created exclusively or without a
// name, unlinked at once), so no other user can read or replace the stream.
#include "store/work_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "base/errors.h"
#include "qrt/config_access.h"

namespace {

int wrk_fd = -1;

std::string work_dir() {
  const char* dir = uGETenv("BBTMP");
  if (dir == nullptr || *dir == '\0') return ".";
  return dir;
}

int open_named(const std::string& dir) {
  static const char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::mt19937 gen(rd());
  // Both bounds are included, so 61 picks the last of the 62 characters and the end zero is never
  // picked.
  std::uniform_int_distribution<int> pick(0, 61);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = dir + "/BBWRK";
    for (int i = 0; i < 6; ++i) path += kChars[pick(gen)];
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      unlink(path.c_str());
      return fd;
    }
    // Only a name already taken is worth another try.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

void uWRKopen() {
  if (wrk_fd >= 0) uWRKclose();
  const std::string dir = work_dir();
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors can mean that the kernel or file system has no unnamed files; others, such as a
  // missing directory, are fatal at once.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) fd = open_named(dir);
  if (fd < 0) uFATAL(kErrSwapFile);
  wrk_fd = fd;
}

// Called before writing and again before reading, as both move the one file position.
void uWRKstart() {
  if (wrk_fd < 0 || lseek(wrk_fd, 0, SEEK_SET) != 0) uFATAL(kErrSwapFile);
}

int uWRKwrite(const void* buffer, int n) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (n > 0) {
    // A write may take only part of the buffer, so the rest is tried again from where it stopped.
    const ssize_t k = write(wrk_fd, p, static_cast<size_t>(n));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) uFATAL(kErrSwapFile);
    p += k;
    n -= static_cast<int>(k);
  }
  return 0;
}

int uWRKread(void* buffer, int n) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    const ssize_t k = read(wrk_fd, p, static_cast<size_t>(n));
    if (k < 0 && errno == EINTR) continue;
    // End of file is fatal too: the caller must not ask for more than was written.
    if (k <= 0) uFATAL(kErrSwapFile);
    p += k;
    n -= static_cast<int>(k);
  }
  return 0;
}

void uWRKclose() {
  if (wrk_fd >= 0) close(wrk_fd);
  wrk_fd = -1;
}
