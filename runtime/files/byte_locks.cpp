// Single-byte record locks.
#include "files/byte_locks.h"

#include "files/large_file.h"

#include "base/error_numbers.h"
#include "base/errors.h"

#include <unistd.h>

#include <cerrno>

namespace {

void lock_byte(int fd, int64_t offset, int command) {
  if (LFS_lseek(fd, offset, SEEK_SET) != offset) uRTERR(kErrByteLockRefused);
  int r;
  // A signal that interrupts the wait does not give the lock up.
  while ((r = LFS_lockf(fd, command, 1)) != 0 && errno == EINTR) {
  }
  if (r != 0) uRTERR(kErrByteLockRefused);
}

}  // namespace

void uANYlock(int fd, int64_t offset) { lock_byte(fd, offset, F_LOCK); }

void uANYunlock(int fd, int64_t offset) { lock_byte(fd, offset, F_ULOCK); }
