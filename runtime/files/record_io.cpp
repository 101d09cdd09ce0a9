// Record transfers.
#include "files/record_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/errors.h"
#include "files/channels.h"
#include "files/large_file.h"

void channel_write(int fd, const void* bytes, std::size_t n) {
  const char* p = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < n) {
    errno = 0;
    ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0 && (errno == EINTR || errno == ENOTTY)) continue;
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    int e = w == 0 ? 0 : errno;
    if (e == EBADF) uRTERR(kErrCannotCreate);
    if (e == 0 || e == EFBIG || e == ENOSPC) uRTERR(kErrShortWrite);
    errno = e;
    std::perror("write");
    uRTERR(kErrPrinterWrite);
  }
}

void channel_zero_fill(int fd, std::size_t n) {
  static const char zeros[512] = {};
  while (n > 0) {
    std::size_t k = n < sizeof zeros ? n : sizeof zeros;
    channel_write(fd, zeros, k);
    n -= k;
  }
}

std::size_t channel_read(int fd, void* bytes, std::size_t n) {
  ssize_t r;
  while ((r = ::read(fd, bytes, n)) < 0 && errno == EINTR) {
  }
  return r > 0 ? static_cast<std::size_t>(r) : 0;
}

int64_t uLseek(int channel, int64_t position, int whence) {
  return LFS_lseek(uCCB[channel].fd, position, whence);
}
