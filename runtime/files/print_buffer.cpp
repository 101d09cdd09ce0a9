// The channel print buffer.
#include "files/print_buffer.h"

#include <unistd.h>

#include "base/console.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"

namespace {

char print_buf[kPrintBufSize];

// The descriptor to write a channel's bytes to: channel 16's own, any other
// channel's through the pool; -1 when the channel is not open.
int descriptor_of(int channel) {
  if (channel == kTermChan) return uCCB[kTermChan].fd;
  return uCCactivate(channel);
}

// The write of a full buffer or a flush, through the channel write
// procedure: the buffer is emptied first, so an error raised here leaves
// nothing behind to be written twice.
void write_step(int channel) {
  int n = print_bp;
  print_bp = 0;
  last_chan = -1;
  int fd = descriptor_of(channel);
  if (fd < 0) uRTERR(kErrCannotCreate);
  channel_write(&fd, print_buf, static_cast<std::size_t>(n));
}

}  // namespace

void uTEXT_ch(int channel, int byte) {
  if (channel == kTermChan) {
    if (static_cast<int32_t>(glob_get(kGlobPort)) < 0) {
      char b = static_cast<char>(byte);
      channel_write_some(STDOUT_FILENO, &b, 1);
    } else {
      uCONbuf(byte);
    }
    return;
  }
  if (print_bp > 0 && last_chan != channel) {
    // The held bytes of the other channel go out first; a short write only
    // marks that channel.
    int n = print_bp;
    int other = last_chan;
    print_bp = 0;
    last_chan = -1;
    int fd = descriptor_of(other);
    if (fd < 0 || channel_write_some(fd, print_buf, static_cast<std::size_t>(n)) != static_cast<std::size_t>(n))
      pb_errchan = other;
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
