// The channel print buffer.
#include "files/print_buffer.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "base/console.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "files/channels.h"

namespace {

char print_buf[kPrintBufSize];

// Writes n bytes, the rest after a partial write. Returns the count written;
// stops early when a write fails (errno set) or makes no progress (errno 0).
int write_all(int fd, const char* p, int n) {
  int done = 0;
  while (done < n) {
    errno = 0;
    ssize_t w = ::write(fd, p + done, static_cast<size_t>(n - done));
    if (w < 0) {
      if (errno == EINTR || errno == ENOTTY) continue;
      return done;
    }
    if (w == 0) {
      errno = 0;
      return done;
    }
    done += static_cast<int>(w);
  }
  return done;
}

// The write of a full buffer or a flush: the buffer is emptied first, so an
// error raised here leaves nothing behind to be written twice.
void write_step(int channel) {
  int n = print_bp;
  print_bp = 0;
  last_chan = -1;
  int fd = uGETfd(channel);
  if (fd < 0) uRTERR(kErrCannotCreate);
  int done = write_all(fd, print_buf, n);
  if (done == n) return;
  int e = errno;
  if (e == EBADF) uRTERR(kErrCannotCreate);
  if (e == EFBIG || e == 0) uRTERR(kErrShortWrite);
  errno = e;
  std::perror("write");
  uRTERR(kErrPrinterWrite);
}

}  // namespace

void uTEXT_ch(int channel, int byte) {
  if (channel == kTermChan) {
    if (static_cast<int32_t>(glob_get(kGlobPort)) < 0) {
      char b = static_cast<char>(byte);
      write_all(1, &b, 1);
    } else {
      uCONbuf(byte);
    }
    return;
  }
  if (print_bp > 0 && last_chan != channel) {
    // The held bytes of the other channel go out first; a short write only
    // marks that channel.
    int fd = uGETfd(last_chan);
    if (fd < 0 || write_all(fd, print_buf, print_bp) != print_bp) pb_errchan = last_chan;
    print_bp = 0;
  }
  print_buf[print_bp++] = static_cast<char>(byte);
  last_chan = channel;
  if (print_bp >= kPrintBufSize) write_step(channel);
}

void uPRTflush(int channel) {
  if (last_chan == channel && print_bp > 0) write_step(channel);
}

void uCLRprtbuf() {
  if (print_bp > 0 && last_chan >= 0) write_step(last_chan);
}
