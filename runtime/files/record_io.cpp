// Record transfers.
#include "files/record_io.h"

#include <unistd.h>

#include <cerrno>

#include "files/channels.h"
#include "files/files_hooks.h"
#include "files/record_format.h"

void uW0(int chan, std::size_t n) {
  int fd = uCCB[chan].fd;
  // One shared zero buffer serves all pieces: 1200 zeros go out as 512, 512 and 176.
  while (n > 0) {
    const std::size_t k = n < kZeroFillPiece ? n : kZeroFillPiece;
    channel_write(&fd, zero_fill_bytes(), k);
    files_hooks().LKV_Write(chan, reinterpret_cast<const char*>(zero_fill_bytes()), static_cast<int>(k));
    n -= k;
  }
}

std::size_t channel_read(int fd, void* bytes, std::size_t n) {
  ssize_t r;
  // errno counts only after a negative result; end of file gives 0 and ends the loop.
  while ((r = ::read(fd, bytes, n)) < 0 && errno == EINTR) {
  }
  return r > 0 ? static_cast<std::size_t>(r) : 0;
}
