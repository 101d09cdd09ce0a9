/*
 * Locks byte ranges of files with fcntl and creates the lock files. The exported functions add a
 * waiting rule and a report path to set_lock and release. These locks are advisory and belong to
 * the process: closing any descriptor of the file drops all locks the process holds on it, so a
 * locked file must not be opened and closed elsewhere meanwhile.
 */
#include "support/os_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "support/os_calls.h"

namespace {

constexpr auto kRetryStep = std::chrono::milliseconds(50);

int set_lock(int fd, short type, off_t offset, off_t length, int cmd) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  // Length 0 reaches to the end of the file, however far it grows.
  fl.l_len = length;
  int r;
  do r = ::fcntl(fd, cmd, &fl);
  while (r != 0 && errno == EINTR && cmd == F_SETLKW);
  return r;
}

// A release, again after an interruption.
int release(int fd, off_t offset, off_t length) {
  int r;
  do r = set_lock(fd, F_UNLCK, offset, length, F_SETLK);
  while (r != 0 && errno == EINTR);
  return r;
}

// POSIX lets a system use either value for a lock that another process holds.
bool held_elsewhere(int e) { return e == EACCES || e == EAGAIN; }

// The safe creation of a lock file: no symbolic link followed, no other
// user's file or special file emptied.
bool create_lock_file(const char* path) {
  // O_TRUNC is left out on purpose of order: the checks below run on the open descriptor, and only
  // a file that passes them is emptied.
  int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  if (ok) {
    char zeros[kLockFileZeros] = {};
    ok = ::ftruncate(fd, 0) == 0 && ::write(fd, zeros, sizeof zeros) == static_cast<ssize_t>(sizeof zeros);
  } else {
    errno = EPERM;
  }
  // Both callers report errno, so it is kept across close.
  const int e = errno;
  ::close(fd);
  errno = e;
  return ok;
}

}  // namespace

extern "C" int HCAlock_create(const char* path) {
  if (create_lock_file(path)) return 0;
  hca_report("HCAlock_create", errno);
  return -1;
}

extern "C" int HVlock_create(const char* path) {
  if (create_lock_file(path)) return 0;
  hv_error("HVlock_create", errno);
  return -1;
}

extern "C" int HCAlock_fcntl_write(int fd, off_t offset, off_t length) {
  if (set_lock(fd, F_WRLCK, offset, length, F_SETLKW) == 0) return 0;
  hca_report("fcntl(fd, F_SETLKW...)", errno);
  return -1;
}

extern "C" int HCAunlock_fcntl(int fd, off_t offset, off_t length) {
  if (release(fd, offset, length) == 0) return 0;
  hca_report("fcntl(fd, F_SETLKW...)", errno);
  return -1;
}

extern "C" int HVlock_fcntl_write(int fd, off_t offset, off_t length) {
  if (set_lock(fd, F_WRLCK, offset, length, F_SETLK) == 0) return 0;
  // A lock held by another process is an expected answer and stays unreported, though the result
  // is -1 all the same.
  if (!held_elsewhere(errno)) hv_error("fcntl(fd, F_SETLK...)", errno);
  return -1;
}

extern "C" int HVlock_fcntl_write_block(int fd, off_t offset, off_t length) {
  if (set_lock(fd, F_WRLCK, offset, length, F_SETLKW) == 0) return 0;
  hv_error("fcntl(fd, F_SETLKW...)", errno);
  return -1;
}

extern "C" int HVlock_fcntl_write_wait(int fd, off_t offset, off_t length, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // The attempt comes before the look at the clock, so seconds 0 still tries once. -2 means time
    // ran out, -1 a real error.
    if (set_lock(fd, F_WRLCK, offset, length, F_SETLK) == 0) return 0;
    if (!held_elsewhere(errno) && errno != EINTR) {
      hv_error("fcntl(fd, F_SETLKW...)", errno);
      return -1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return -2;
    // With 20 ms left it sleeps 20 ms, not 50, and then tries a last time.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetryStep, deadline - now));
  }
}

extern "C" int HVunlock_fcntl(int fd, off_t offset, off_t length) {
  if (release(fd, offset, length) == 0) return 0;
  hv_warning("fcntl(fd, F_SETLK...)", errno);
  return -1;
}

extern "C" int HVLockFile(int wait, int shared, int create, int* fd, const char* path) {
  // 0 in *fd means not yet open. The descriptor stays there even when the result is 1, so a later
  // call tries again without reopening.
  if (*fd == 0) {
    const std::string name = create ? std::string(path) + ".lck" : std::string(path);
    int f = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, create ? 0666 : 0600);
    if (f < 0) {
      char text[512];
      std::snprintf(text, sizeof text, "%s of lock file '%s'", create ? "creation" : "open", name.c_str());
      hv_error(text, errno);
      return -1;
    }
    *fd = f;
  }
  const short type = shared ? F_RDLCK : F_WRLCK;
  // Both kinds of lock cover bytes 0 to 99, so they conflict as they should. 1 means not locked.
  return set_lock(*fd, type, 0, 100, wait ? F_SETLKW : F_SETLK) == 0 ? 0 : 1;
}

extern "C" int HVUnLockFile(int fd) {
  // Offset 0 and length 0 cover the whole file. The caller must set its own descriptor to 0 before
  // it calls HVLockFile again.
  const int r = set_lock(fd, F_UNLCK, 0, 0, F_SETLK);
  ::close(fd);
  return r == 0 ? 0 : -1;
}

extern "C" int HVCloseAndUnlock(const char* path, int fd) {
  ::close(fd);
  // path is the name without ".lck", as given to HVLockFile with create. The close has already
  // dropped the lock.
  const std::string name = std::string(path) + ".lck";
  ::unlink(name.c_str());
  return 0;
}
