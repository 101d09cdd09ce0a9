/*
 * Moves raw bytes between memory and a channel's descriptor, past the print buffer. Each function
 * first goes through active_fd, so print output still buffered is flushed before the position
 * moves or bytes are transferred. block_channel_at sets the position from which a following
 * block_read or block_write continues.
 */
#include "files/block_transfer.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "base/error_reports.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/large_file.h"

namespace {

// The channel's descriptor after the channel checks, its print buffer
// written and a parked channel reopened.
int active_fd(int channel) {
  uCHKCH(channel);
  return uGETfd(channel);
}

}  // namespace

int block_channel_at(int channel, int64_t position) {
  const int fd = active_fd(channel);
  LFS_lseek(fd, position, SEEK_SET);
  return fd;
}

std::size_t block_read(int channel, unsigned char* bytes, std::size_t n) {
  const int fd = active_fd(channel);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::read(fd, bytes + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  // A short read leaves the flag alone: with 100 bytes left, a request for 512 returns 100, and
  // only the next call, returning 0, sets it.
  if (done == 0) uCCB[channel].at_eof = 1;
  return done;
}

void block_write(int channel, const unsigned char* bytes, std::size_t n) {
  active_fd(channel);
  channel_write(&uCCB[channel].fd, bytes, n);
}
