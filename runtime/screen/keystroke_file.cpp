// The keystroke file of KBDRECORD and KBDPLAY.
#include "screen/keystroke_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/errors.h"

namespace {

// The open file and what it is used for; keys read ahead while playing.
int g_fd = -1;
int g_status = kKbdNone;
bool g_eof = false;
int g_end_key = -1;
unsigned char g_buffer[256];
int g_have = 0;
int g_next = 0;

int start(const char* path, int flags, int status) {
  if (g_status != kKbdNone || !path || !path[0]) return kErrFileNotFound;
  const int fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return kErrFileNotFound;
  g_fd = fd;
  g_status = status;
  g_eof = false;
  g_have = g_next = 0;
  return 0;
}

}  // namespace

int uOpen_kbd_record(const char* path) { return start(path, O_WRONLY | O_CREAT | O_TRUNC, kKbdRecording); }
int uOpen_kbd_play(const char* path) { return start(path, O_RDONLY, kKbdPlaying); }
int uKbd_file_status() { return g_status; }

void uPutc_kbd_file(int key) {
  if (g_status != kKbdRecording) return;
  const unsigned char b = static_cast<unsigned char>(key & 0xFF);
  // A key that cannot be written is lost; typing goes on.
  if (::write(g_fd, &b, 1) != 1) return;
}

int uGetc_kbd_file() {
  if (g_status != kKbdPlaying) return -1;
  if (g_next >= g_have) {
    ssize_t n = ::read(g_fd, g_buffer, sizeof g_buffer);
    if (n <= 0) {
      g_eof = true;
      uClose_kbd_file();
      return g_end_key;
    }
    g_have = static_cast<int>(n);
    g_next = 0;
  }
  return g_buffer[g_next++];
}

int uIs_kbd_EOF() { return g_eof ? 1 : 0; }

void set_play_end_key(int key) { g_end_key = key; }

// Keys are written as they come, unbuffered: nothing waits to be written.
void uFlush_kbd_file() {}

void uClose_kbd_file() {
  if (g_status == kKbdNone) return;
  ::close(g_fd);
  g_fd = -1;
  g_status = kKbdNone;
  g_have = g_next = 0;
}

void keystroke_file_reset() {
  uClose_kbd_file();
  g_eof = false;
  g_end_key = -1;
}
