#include "files/block_transfer.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "base/error_reports.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/large_file.h"

int block_channel_at(int channel, int64_t position) {
  const int fd = uCHKCH(channel);
  LFS_lseek(fd, position, SEEK_SET);
  return fd;
}

std::size_t block_read(int channel, unsigned char* bytes, std::size_t n) {
  const int fd = uCHKCH(channel);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::read(fd, bytes + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  if (done == 0) uCCB[channel].at_eof = 1;
  return done;
}

void block_write(int channel, const unsigned char* bytes, std::size_t n) {
  const int fd = uCHKCH(channel);
  std::size_t done = 0;
  while (done < n) {
    errno = 0;
    const ssize_t w = ::write(fd, bytes + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    const int e = w < 0 ? errno : 0;
    if (e == EINTR || e == ENOTTY) continue;
    if (e == EBADF) uRTERR(kErrCannotCreate);
    if (e == 0 || e == EFBIG) uRTERR(kErrShortWrite);
    std::perror("write");
    uQRBlog_err_msg(nullptr, static_cast<int>(w), static_cast<int>(n - done));
    uRTERR(kErrPrinterWrite);
  }
}
