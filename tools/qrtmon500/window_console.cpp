/*
 * Puts the terminal into character-at-a-time mode for window mode and carries bytes between it and
 * the screen and keyboard code. PIO_init registers pio_output with the screen manager and
 * pio_input with the keyboard reader. In between, con_init reads the terminal settings twice into
 * con: con_restore puts saved back, while work is edited and reused by the read-timing calls.
 * Those calls do nothing unless con.raw is set.
 */
#include "qrtmon500/window_console.h"

#include "qrtmon500/key_reader.h"
#include "qrtmon500/tdf_reader.h"
#include "screen/screen_manager.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

struct Console {
  bool is_tty = false;
  bool raw = false;
  bool mirror = false;
  termios saved{};
  termios work{};
};

Console con;

// A terminal call repeated while interrupted and up to five times after
// other failures.
template <class F>
bool retried(F call) {
  for (int tries = 0; tries < 5;) {
    if (call() == 0) return true;
    // An interrupted call does not use up one of the five tries.
    if (errno != EINTR) ++tries;
  }
  return false;
}

void set_read_mode(int vmin, int vtime) {
  if (!con.raw) return;
  con.work.c_cc[VMIN] = static_cast<cc_t>(vmin);
  con.work.c_cc[VTIME] = static_cast<cc_t>(vtime);
  retried([] { return tcsetattr(0, TCSANOW, &con.work); });
}

// write may take part of the bytes, so the loop goes on with the rest; an error other than EINTR
// ends it early.
void write_all(int fd, const char* bytes, int n) {
  while (n > 0) {
    ssize_t w = write(fd, bytes, static_cast<size_t>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<int>(w);
  }
}

}  // namespace

void con_init() {
  con.is_tty = isatty(1) != 0;
  if (!con.is_tty) return;
  if (!retried([] { return tcgetattr(1, &con.work); }) ||
      !retried([] { return tcgetattr(1, &con.saved); }))
    return;
  con.work.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR | OCRNL);
  con.work.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  con.work.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR);
  con.work.c_cc[VMIN] = 1;
  con.work.c_cc[VTIME] = 0;
  con.raw = retried([] { return tcsetattr(1, TCSANOW, &con.work); });
}

void con_restore() {
  if (!con.raw) return;
  retried([] { return tcsetattr(1, TCSANOW, &con.saved); });
  con.raw = false;
}

void KB_Min_Time(int tenths) { set_read_mode(0, tenths); }

void KB_One_Char() { set_read_mode(1, 0); }

int pio_input() {
  // Unsigned, so that bytes from 0x80 up cannot be mistaken for the -1 returned below.
  unsigned char c;
  for (;;) {
    ssize_t n = read(0, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

int pio_output(const char* bytes, int n) {
  write_all(1, bytes, n);
  if (con.mirror) write_all(2, bytes, n);
  return n;
}

int PIO_init(const char* tdf_path) {
  SM_Initialise(256, pio_output);
  // A failure here returns before con_init has touched the terminal settings.
  if (TDF_setup(tdf_path) != 0) return -1;
  SM_ChangeScreenSize(0, 0);
  SM_Begin();
  con_init();
  KB_Initialise(pio_input);
  con.mirror = isatty(2) == 0;
  return 0;
}

void PIO_fini() {
  con_restore();
  if (!sm_initialised()) return;
  SM_Finish();
  SM_FlushBuffer();
}
