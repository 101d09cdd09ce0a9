// Record transfers.
#include "files/record_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/errors.h"
#include "files/channels.h"
#include "files/large_file.h"

void channel_write(int fd, const void* bytes, std::size_t n) {
  // The channel write procedure with its repeats and recovery.
  channel_write(&fd, bytes, n);
}

void channel_zero_fill(int fd, std::size_t n) {
  static const char zeros[512] = {};
  while (n > 0) {
    std::size_t k = n < sizeof zeros ? n : sizeof zeros;
    channel_write(&fd, zeros, k);
    n -= k;
  }
}

std::size_t channel_read(int fd, void* bytes, std::size_t n) {
  ssize_t r;
  while ((r = ::read(fd, bytes, n)) < 0 && errno == EINTR) {
  }
  return r > 0 ? static_cast<std::size_t>(r) : 0;
}

