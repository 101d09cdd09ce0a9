// Terminal modes of the job and the keyboard reader.
#include "base/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <initializer_list>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "base/base_hooks.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/ide_command_reader.h"
#include "base/input_def.h"
#include "base/input_timeout.h"
#include "base/job_end.h"
#include "base/job_state.h"
#include "base/signals.h"
#include "qrt/config_access.h"

// Until uKBinit has looked at the descriptors, neither counts as a terminal,
// so that a fatal end early in start-up leaves whatever it is alone.

namespace {

constexpr int kIpcSize = 512;
constexpr int kRetries = 5;
// Seconds between the looks for message input: at the end of redirected
// input (BBEOF "N"), and in a detached job.
constexpr int kEofWaitSeconds = 1;
constexpr int kDetachedWaitSeconds = 10;

// Message input, each byte with its source beside it: only bytes from the
// terminal may start a remote IDE command.
unsigned char g_ipc[kIpcSize];
TypedSource g_ipc_source[kIpcSize];
int g_ipc_count = 0;   // bytes waiting
int g_ipc_offset = 0;  // next byte
// Job messages wait in their queue that no announcement will bring.
bool g_messages_left = false;
int g_interrupted = 0;
int g_no_byte = 0;     // the last 255 of uKBgetc stands for no byte
volatile sig_atomic_t g_dead_line = 0;  // the terminal line is gone
constexpr int kTtyNameMax = 100;
char SaveTTYS[3][kTtyNameMax + 1];
bool g_tty_known[3] = {false, false, false};

// Bytes read ahead (the byte after a lead byte, the bytes of something that
// looked like an IDE command), delivered before the terminal is read again.
// kNoPendingByte stands where the byte after a lead byte did not come, so
// that it is not taken for a typed 0xFF.
constexpr int kPendSize = 2048;
constexpr int kNoPendingByte = -1;
int g_pend[kPendSize];
int g_pend_n = 0;
int g_pend_pos = 0;

// Lead bytes of the keyboard map's key sequences.
constexpr int kMaxLead = 10;
unsigned char g_lead[kMaxLead];
int g_nlead = 0;

void pend(int c) {
  if (g_pend_n < kPendSize) g_pend[g_pend_n++] = c;
}

int g_out_crlf = 0;    // the terminal of standard output adds no CR to LF
// A terminal-control call failed for good: the fatal end must not try the
// terminal again.
volatile sig_atomic_t g_tio_failed = 0;

// The job's own modes are on the terminal (from raw mode until it is left).
// The stop, continue and fatal-signal handlers act only then.
volatile sig_atomic_t g_raw_in_force = 0;
// The modes the job last applied to descriptor 0, for the continue handler:
// two slots, so that a handler never reads the one being written.
struct termios g_applied[2];
volatile sig_atomic_t g_applied_slot = 0;
volatile sig_atomic_t g_fatal_restored = 0;

void record_applied(const struct termios* modes) {
  int next = 1 - g_applied_slot;
  g_applied[next] = *modes;
  g_applied_slot = next;
}

// False while the job's process group is not the terminal's foreground
// group: the terminal then belongs to another job. Async-signal-safe.
bool in_foreground() {
  pid_t fg = tcgetpgrp(0);
  return fg <= 0 || fg == getpgrp();
}

// The terminal may be given modes from a handler.
bool handler_may_set_modes() { return g_raw_in_force && !g_dead_line && !g_tio_failed && in_foreground(); }

int do_request(int fd, TioRequest request, void* argument) {
  switch (request) {
    case TioRequest::kGet:
      return tcgetattr(fd, static_cast<struct termios*>(argument));
    case TioRequest::kSetNow:
      return tcsetattr(fd, TCSANOW, static_cast<const struct termios*>(argument));
    case TioRequest::kSetDrain:
      return tcsetattr(fd, TCSADRAIN, static_cast<const struct termios*>(argument));
    case TioRequest::kFlush:
      return tcflush(fd, *static_cast<int*>(argument));
  }
  errno = EINVAL;
  return -1;
}

// A key word as a terminal character: 255 names no key.
cc_t control_char(int key) {
  key &= 0xFF;
  return key == kNoKey ? static_cast<cc_t>(_POSIX_VDISABLE) : static_cast<cc_t>(key);
}

// Puts the interrupt and quit characters of the job into modes.
void apply_signal_chars(struct termios* modes) {
  int ikey = uIDEF[kIdefIkey];
  int qkey = uIDEF[kIdefQkey];
  const char* sig = uGETenv("BBSIGNAL");
  int bits = sig ? std::atoi(sig) : 0;
  if (bits & 1) ikey = kNoKey;
  if (bits & 2) qkey = kNoKey;
  if (!async_ikey) {
    ikey = 3;
    qkey = 4;
  }
  if (setting_is("BBABORT", 'Y')) {
    // The abort key takes control-C; an interrupt key on the same character
    // would shadow it (its menu's control-A interrupts instead).
    qkey = 3;
    if (ikey == 3) ikey = kNoKey;
  }
  modes->c_cc[VINTR] = control_char(ikey);
  modes->c_cc[VQUIT] = control_char(qkey);
}

void unread_typed(const std::string& bytes);

// The signals that end a wait for a key.
constexpr int kKeyWaitSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM};

sigset_t key_wait_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kKeyWaitSignals) sigaddset(&set, s);
  return set;
}

// While key_wait_signals are blocked: one of them has come that the mask
// outside (old) lets through and that is not ignored, so that it acts once
// they are unblocked.
bool key_signal_waits(const sigset_t& old) {
  sigset_t waiting;
  if (sigpending(&waiting) != 0) return false;
  for (int s : kKeyWaitSignals) {
    if (sigismember(&waiting, s) != 1 || sigismember(&old, s) == 1) continue;
    struct sigaction action {};
    if (sigaction(s, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) return true;
  }
  return false;
}

// One byte from descriptor 0, waiting at most wait_ms (-1 without limit):
// 1 a byte, 0 end of input, -1 a failed read, -2 a signal left something to
// act on, -3 no byte in time. The signals that end a wait stay blocked from
// the test of the handlers' flags until the wait, and from its end until the
// byte is read, so that none is lost in between and no byte is taken past a
// signal that came first: the interrupt key's signal comes before the bytes
// typed after the key, which belong to the key's reader
// (take_command_after_key). With the remote IDE link, a byte read just as a
// signal came goes back in front of the message input, where that reader
// looks first; otherwise it is the keystroke, as it came before the signal
// acts.
int read_key_within(unsigned char* b, int wait_ms) {
  const sigset_t wait_set = key_wait_signals();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &wait_set, &old);
  struct Unblock {
    const sigset_t& mask;
    ~Unblock() { sigprocmask(SIG_SETMASK, &mask, nullptr); }
  };
  ssize_t n = 0;
  bool late = false;  // a signal came while the byte was read
  {
    Unblock unblock{old};
    if (signal_pending() || timeout_fired()) return -2;
    // A signal that came since it was blocked needs no test of its own: the
    // wait lets it through at once and ends with EINTR after its handler,
    // unless a byte is there too, when it stays blocked for the test below.
    struct pollfd p = {0, POLLIN, 0};
    struct timespec limit = {wait_ms / 1000, (wait_ms % 1000) * 1000000L};
    const int r = ppoll(&p, 1, wait_ms < 0 ? nullptr : &limit, &old);
    if (r < 0) return errno == EINTR ? -2 : -1;
    if (r == 0) return -3;
    if (key_signal_waits(old)) return -2;
    n = ::read(0, b, 1);
    if (n < 0) return errno == EINTR || errno == EAGAIN ? -2 : -1;
    // Only the remote IDE link puts such a byte back; elsewhere no test.
    late = n == 1 && uRemDbg && key_signal_waits(old);
  }
  if (late) {
    unread_typed(std::string(1, static_cast<char>(*b)));
    return -2;
  }
  return n == 0 ? 0 : 1;
}

// One byte from descriptor 0, waiting as long as it takes.
int read_key(unsigned char* b) { return read_key_within(b, -1); }

// A terminal whose line is gone: EIO, the end of input after a hang-up, or a
// descriptor that no longer is a terminal (the other side of a
// pseudo-terminal was closed). Nothing more can be read, nor the modes given
// back.
bool line_gone(int read_result, int read_errno) {
  return (read_result < 0 && read_errno == EIO) || hangup_seen || !isatty(0);
}

// uKBgetc's 255 for a read that gave no byte.
int no_byte() {
  g_no_byte = 1;
  return 255;
}

// Tenths of a second to wait for the byte after a lead byte.
int ikey_wait() {
  const char* v = uGETenv("BBIKEYWAIT");
  return v ? std::atoi(v) : 1;
}

// One byte within BBIKEYWAIT tenths; bytes equal to skip are swallowed.
// 1 with the byte, 0 (and 255) when none came in time.
int timed_read(unsigned char* b, int skip) {
  int wait_ms = ikey_wait() * 100;
  for (;;) {
    *b = 255;
    struct pollfd p = {0, POLLIN, 0};
    int r = poll(&p, 1, wait_ms);
    if (r <= 0) return 0;
    ssize_t n = ::read(0, b, 1);
    if (n != 1) {
      *b = 255;
      return 0;
    }
    if (*b != skip) return 1;
  }
}

int ide_next_byte() {
  unsigned char c;
  return timed_read(&c, -1) ? c : -1;
}

// The bytes of an IDE command that begins in message input: terminal bytes
// waiting there first, then the terminal; a job-message byte ends it.
int ide_next_typed_byte() {
  if (g_ipc_count > 0) {
    if (g_ipc_source[g_ipc_offset] != TypedSource::kTerminal) return -1;
    return uIPCch();
  }
  return ide_next_byte();
}

// Puts bytes back in front of the message input as terminal bytes; what
// finds no room there waits with the read-ahead bytes.
void unread_typed(const std::string& bytes) {
  int n = static_cast<int>(bytes.size());
  int room = kIpcSize - g_ipc_count;
  int back = n < room ? n : room;
  if (g_ipc_offset < back) {
    std::memmove(g_ipc + back, g_ipc + g_ipc_offset, static_cast<size_t>(g_ipc_count));
    std::memmove(g_ipc_source + back, g_ipc_source + g_ipc_offset,
                 static_cast<size_t>(g_ipc_count) * sizeof(TypedSource));
    g_ipc_offset = back;
  }
  g_ipc_offset -= back;
  for (int i = 0; i < back; ++i) {
    g_ipc[g_ipc_offset + i] = static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    g_ipc_source[g_ipc_offset + i] = TypedSource::kTerminal;
  }
  g_ipc_count += back;
  for (int i = back; i < n; ++i) pend(static_cast<unsigned char>(bytes[static_cast<size_t>(i)]));
}

// An IDE command at the front of message input (remote IDE link only, and
// only in terminal bytes): taken, true; otherwise its bytes stay keystrokes.
bool typed_ide_command() {
  if (!uRemDbg || g_ipc_count == 0 || g_ipc[g_ipc_offset] != 27 ||
      g_ipc_source[g_ipc_offset] != TypedSource::kTerminal)
    return false;
  uIPCch();
  std::string consumed = "\x1b";
  int c = ide_next_typed_byte();
  if (c == '%') {
    std::string rest;
    IdeRequest request;
    if (read_ide_command(ide_next_typed_byte, rest, request)) {
      store_ide_request(request);
      return true;
    }
    consumed += '%';
    consumed += rest;
  } else if (c >= 0) {
    consumed += static_cast<char>(c);
  }
  unread_typed(consumed);
  return false;
}

// The interrupt or quit key arrived as a signal (the terminal took the
// ESC that starts an IDE command): when a "%" and a command follow on the
// terminal, the command is taken and the key was none; otherwise the bytes
// read stay keystrokes, in front of what waits, and the key acts. The
// bytes after the key may have been moved into message input by the
// graphical client's reply reader, which reads the terminal with the
// signal keys off: they are taken from there first.
bool take_command_after_key() {
  if (!uRemDbg || in_redirected) return false;
  std::string consumed;
  const int c = ide_next_typed_byte();
  if (c < 0) return false;
  if (c == '%') {
    IdeRequest request;
    if (read_ide_command(ide_next_typed_byte, consumed, request)) {
      store_ide_request(request);
      return true;
    }
  }
  unread_typed(std::string(1, static_cast<char>(c)) + consumed);
  return false;
}

// Milliseconds between two looks at the terminal for the IDE's commands
// while a program runs.
constexpr long kIdePollMs = 20;

// Takes the job messages that are there before the keyboard is waited for:
// the announced ones, and, once the message input is empty, those left in
// the queue when it was full.
void take_job_messages_before_wait() {
  if (msg_pending) poll_signals();
  if (!g_messages_left || typed_in_waiting()) return;
  g_messages_left = false;
  if (base_hooks().take_job_messages) base_hooks().take_job_messages();
}

// Waits, seconds at a time, until another job types something into this
// one; the announcement of a message ends a wait at once.
void wait_for_typed_in(int seconds) {
  while (!typed_in_waiting()) {
    take_job_messages_before_wait();
    if (typed_in_waiting()) break;
    sigset_t wait_set, old;
    sigemptyset(&wait_set);
    sigaddset(&wait_set, SIGUSR2);
    sigprocmask(SIG_BLOCK, &wait_set, &old);
    if (!signal_pending()) {
      struct timespec t = {seconds, 0};
      ppoll(nullptr, 0, &t, &old);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    poll_signals();
  }
}

// After a keystroke: the IDE's commands and the byte after a lead byte of
// the keyboard map are read ahead. True when an IDE command was taken (the
// keystroke read is then repeated).
bool lead_byte_check(unsigned char b) {
  if (uRemDbg && b == 27) {
    unsigned char c;
    if (!timed_read(&c, -1)) {
      pend(kNoPendingByte);
      return false;
    }
    if (c != '%') {
      pend(c);
      return false;
    }
    std::string consumed;
    IdeRequest request;
    if (read_ide_command(ide_next_byte, consumed, request)) {
      g_pend_n = g_pend_pos = 0;
      store_ide_request(request);
      return true;
    }
    pend('%');
    for (char x : consumed) pend(static_cast<unsigned char>(x));
    return false;
  }
  for (int i = 0; i < g_nlead; ++i) {
    if (g_lead[i] == b) {
      unsigned char c;
      pend(timed_read(&c, b) ? c : kNoPendingByte);
      return false;
    }
  }
  return false;
}

// Looks at what the terminal of standard output does with a newline now.
void refresh_out_mode() {
  struct termios t;
  g_out_crlf = !out_redirected && tcgetattr(1, &t) == 0 && !((t.c_oflag & OPOST) && (t.c_oflag & ONLCR));
}

// Clears the key-wait flag on every way out of a keyboard read.
struct KeyWait {
  KeyWait() { uKBwait = 1; }
  ~KeyWait() { uKBwait = 0; }
};

}  // namespace

int hv_ioctl(const char* op, int fd, TioRequest request, void* argument) {
  int failures = 0;
  for (;;) {
    if (do_request(fd, request, argument) == 0) {
      if (fd == 0 && (request == TioRequest::kSetNow || request == TioRequest::kSetDrain))
        record_applied(static_cast<const struct termios*>(argument));
      return 0;
    }
    if (errno == EINTR) continue;
    if (++failures > kRetries) {
      char text[96];
      std::snprintf(text, sizeof text, "ioctl error in %s, error number is %ld", op,
                    static_cast<long>(errno));
      std::perror(text);
      g_tio_failed = 1;
      uFATAL(kErrTerminalModes);
    }
  }
}

int hv_tcflush(const char* op, int fd, int queue) {
  return hv_ioctl(op, fd, TioRequest::kFlush, &queue);
}

int uGetTio(int fd, struct termios* modes) { return hv_ioctl("uGetTio", fd, TioRequest::kGet, modes); }

int uSetTio(int fd, const struct termios* modes) {
  struct termios copy = *modes;
  return hv_ioctl("uSetTio", fd, TioRequest::kSetNow, &copy);
}

void uKBinit() {
  in_redirected = isatty(0) ? 0 : 1;
  out_redirected = isatty(1) ? 0 : 1;
  refresh_out_mode();
  if (in_redirected) return;
  hv_ioctl("uKBinit", 0, TioRequest::kGet, &save_tio);
  uni_tio = save_tio;
  uKBinit_it();
}

void uKBinit_it() {
  if (in_redirected) return;
  struct termios modes;
  hv_ioctl("uKBinit_it", 0, TioRequest::kGet, &modes);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_lflag |= NOFLSH | ISIG;
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST | OCRNL | ONLCR);
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  apply_signal_chars(&modes);
  hv_ioctl("uKBinit_it", 0, TioRequest::kSetNow, &modes);
  yes = 1;
  g_raw_in_force = 1;
  refresh_out_mode();
}

void uKBrestore() {
  if (in_redirected || g_dead_line || g_tio_failed) return;
  g_raw_in_force = 0;
  hv_ioctl("uKBrestore", 0, TioRequest::kGet, &uni_tio);
  if (yes == 1) {
    hv_ioctl("uKBrestore", 0, TioRequest::kSetNow, &save_tio);
    refresh_out_mode();
  }
}

void uKBreset() {
  if (in_redirected) return;
  hv_ioctl("uKBreset", 0, TioRequest::kSetDrain, &uni_tio);
  g_raw_in_force = 1;
  refresh_out_mode();
}

void terminal_modes_for_stop() {
  if (handler_may_set_modes()) tcsetattr(0, TCSANOW, &save_tio);
}

void terminal_modes_after_stop() {
  if (handler_may_set_modes()) tcsetattr(0, TCSANOW, &g_applied[g_applied_slot]);
}

void terminal_modes_for_fatal_signal() {
  if (g_fatal_restored || !handler_may_set_modes()) return;
  g_fatal_restored = 1;
  tcsetattr(0, TCSANOW, &save_tio);
}

int raw_output() { return g_out_crlf; }

void uNoneRedirected() {
  in_redirected = 0;
  out_redirected = 0;
  null_dev = 0;
}

void uAllRedirected() {
  in_redirected = 1;
  out_redirected = 1;
  null_dev = 1;
}

void uSETikey() {
  if (!in_redirected) {
    struct termios modes;
    hv_ioctl("uSETikey", 0, TioRequest::kGet, &modes);
    apply_signal_chars(&modes);
    hv_ioctl("uSETikey", 0, TioRequest::kSetNow, &modes);
  }
  if (const auto told = base_hooks().ide_ikey_changed) told(uIDEF[kIdefIkey]);
}

void uSETasync_ikey(int flag) {
  if (flag == async_ikey) return;
  async_ikey = flag;
  uSETikey();
}

int uISIGoff() {
  if (!async_ikey) return 1;
  if (in_redirected) return 0;
  struct termios modes;
  hv_ioctl("uISIGoff", 0, TioRequest::kGet, &modes);
  if (!(modes.c_lflag & ISIG)) return 1;
  modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  hv_ioctl("uISIGoff", 0, TioRequest::kSetNow, &modes);
  return 0;
}

void uISIGon() {
  if (!async_ikey || in_redirected) return;
  struct termios modes;
  hv_ioctl("uISIGon", 0, TioRequest::kGet, &modes);
  modes.c_lflag |= ISIG;
  hv_ioctl("uISIGon", 0, TioRequest::kSetNow, &modes);
}

void uSETflow_ctrl() {
  if (in_redirected) return;
  struct termios modes;
  hv_ioctl("uSETflow_ctrl", 0, TioRequest::kGet, &modes);
  modes.c_iflag |= IXON | IXOFF;
  hv_ioctl("uSETflow_ctrl", 0, TioRequest::kSetNow, &modes);
}

void uCLRflow_ctrl() {
  if (in_redirected) return;
  struct termios modes;
  hv_ioctl("uCLRflow_ctrl", 0, TioRequest::kGet, &modes);
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  hv_ioctl("uCLRflow_ctrl", 0, TioRequest::kSetNow, &modes);
}

int uGETflow_ctrl() {
  if (in_redirected) return 0;
  struct termios modes;
  hv_ioctl("uGETflow_ctrl", 0, TioRequest::kGet, &modes);
  return (modes.c_iflag & IXON) && (modes.c_iflag & IXOFF) ? 1 : 0;
}

int uDEVinit(int fd) {
  if (!isatty(fd)) return 0;
  struct termios modes;
  hv_ioctl("uDEVinit", fd, TioRequest::kGet, &modes);
  modes.c_cflag |= CREAD | CLOCAL;
  modes.c_cc[VMIN] = 1;
  hv_ioctl("uDEVinit", fd, TioRequest::kSetNow, &modes);
  return 0;
}

void uKBDflush() {
  if (in_redirected) return;
  hv_tcflush("uKBDflush", 0, TCIFLUSH);
}

void uCLRikey() {
  if (in_redirected) return;
  hv_tcflush("uCLRikey", 0, TCIFLUSH);
}

int keyboard_interrupted() { return g_interrupted; }
int keyboard_no_byte() { return g_no_byte; }

int uKBgetc() {
  uCONflush();
  if (base_hooks().flush_print_buffer) base_hooks().flush_print_buffer();
  // In web mode the keys come with the browser's requests (those typed
  // ahead of a reply first).
  if (uCFWeb && base_hooks().web_key) return typed_in_waiting() ? uIPCch() : base_hooks().web_key();
  g_interrupted = 0;
  g_no_byte = 0;
  if (uENDstdin) {
    if (!in_redirected) {
      if (setting_is("BBTTYEOF", 'Y')) uEXIT(0);
    } else if (!setting_is("BBEOF", 'N')) {
      uEXIT(0);
    } else {
      KeyWait waiting;
      wait_for_typed_in(kEofWaitSeconds);
      uENDstdin = 0;
    }
  }
  // Messages that came before the read are typed in first.
  take_job_messages_before_wait();
  // An interrupt key that came while the graphical client's reply was read
  // has left the bytes after it in message input: the key is acted on (or
  // its IDE command taken) before those bytes are read.
  if (uRemDbg && signal_pending() && poll_signals()) {
    g_interrupted = 1;
    return no_byte();
  }
  while (typed_ide_command()) {
  }
  if (typed_in_waiting()) return uIPCch();
  // A detached job has no keyboard: only other jobs type into it.
  if (null_dev && static_cast<int32_t>(glob_get(kGlobPort)) < 0) {
    KeyWait waiting;
    wait_for_typed_in(kDetachedWaitSeconds);
    return uIPCch();
  }
  if (g_pend_pos < g_pend_n) {
    int c = g_pend[g_pend_pos++];
    if (g_pend_pos >= g_pend_n) g_pend_n = g_pend_pos = 0;
    return c == kNoPendingByte ? no_byte() : c;
  }

  KeyWait waiting;
  unsigned char b = 255;
  bool check = !in_redirected && ikey_wait() > 0 && (uRemDbg || setting_is("BBMIKEY", 'Y'));
  int r;
  for (;;) {
    r = read_key(&b);
    if (r != 1 || !check) break;
    g_pend_n = g_pend_pos = 0;
    if (!lead_byte_check(b)) break;
  }
  if (r == -2) {
    act_on_timeout();
    const int interrupted = poll_signals();
    // A job message that arrived meanwhile is the keystroke.
    if (!interrupted && typed_in_waiting()) return uIPCch();
    g_interrupted = 1;
    return no_byte();
  }
  if (r == 1) return b;
  int read_errno = errno;
  if (!in_redirected && line_gone(r, read_errno)) {
    g_dead_line = 1;
    uEXIT(kHangupExit);
  }
  // The end of input, or a read that failed (a closed or write-only standard
  // input): the next read ends the job, as the end of input does, instead of
  // reading the descriptor again and again.
  uENDstdin = 1;
  return no_byte();
}

int uKBget1c(int* buffer) {
  if (g_pend_pos < g_pend_n) {
    int c = g_pend[g_pend_pos++];
    if (g_pend_pos >= g_pend_n) g_pend_n = g_pend_pos = 0;
    *buffer = c == kNoPendingByte ? 255 : c;
    return c == kNoPendingByte ? 0 : 1;
  }
  unsigned char c;
  int got = timed_read(&c, -1);
  *buffer = got ? c : 255;
  return got;
}

void set_lead_bytes(const unsigned char* bytes, int n) {
  if (n > kMaxLead) n = kMaxLead;
  g_nlead = n < 0 ? 0 : n;
  if (g_nlead) std::memcpy(g_lead, bytes, static_cast<size_t>(g_nlead));
}

void clear_read_ahead() { g_pend_n = g_pend_pos = 0; }

int SetTTYName(int fd) {
  if (fd < 0 || fd > 2) return 0;
  const char* name = std::getenv("TTY");
  if (!name || !*name) name = ttyname(fd);
  g_tty_known[fd] = true;
  if (!name) {
    SaveTTYS[fd][0] = '\0';
    return 0;
  }
  std::snprintf(SaveTTYS[fd], sizeof SaveTTYS[fd], "%s", name);
  return 1;
}

const char* GetTTYName(int fd) {
  if (fd < 0 || fd > 2) return nullptr;
  if (!g_tty_known[fd]) SetTTYName(fd);
  return SaveTTYS[fd];
}

void uIPCinit() {
  g_ipc_count = 0;
  g_ipc_offset = 0;
}

int uIPCcpy(const void* data, int n) { return typed_in(data, n, TypedSource::kTerminal); }

int typed_in(const void* data, int n, TypedSource source) {
  if (n <= 0) return 0;
  if (g_ipc_offset > 0) {
    std::memmove(g_ipc, g_ipc + g_ipc_offset, static_cast<size_t>(g_ipc_count));
    std::memmove(g_ipc_source, g_ipc_source + g_ipc_offset, static_cast<size_t>(g_ipc_count) * sizeof(TypedSource));
    g_ipc_offset = 0;
  }
  int room = kIpcSize - g_ipc_count;
  if (n > room) n = room;
  std::memcpy(g_ipc + g_ipc_count, data, static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) g_ipc_source[g_ipc_count + i] = source;
  g_ipc_count += n;
  return n;
}

int uIPCch() {
  if (g_ipc_count <= 0) return 255;
  int c = g_ipc[g_ipc_offset++];
  if (--g_ipc_count == 0) g_ipc_offset = 0;
  return c;
}

int typed_in_waiting() { return g_ipc_count; }

int typed_in_room() { return kIpcSize - g_ipc_count; }

void job_messages_left_queued() { g_messages_left = true; }

bool ide_command_after_key() { return take_command_after_key(); }

bool ide_commands_polled() { return uRemDbg && !in_redirected; }

void take_ide_commands_while_running() {
  if (!ide_commands_polled() || signal_pending() || !in_foreground()) return;
  static long last_ms = -kIdePollMs;
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const long ms = now.tv_sec * 1000L + now.tv_nsec / 1000000L;
  if (ms - last_ms < kIdePollMs && ms >= last_ms) return;
  last_ms = ms;
  // Commands the graphical client's reply reader moved into message input.
  while (typed_ide_command()) {
  }
  struct pollfd p = {0, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
  // An ESC that is the interrupt or quit key comes as the key's signal,
  // which brings its command (take_command_after_key); yet bytes that came
  // while the graphical client's reply reader had the signal keys off are
  // plain, ESC too. Each byte is read only while no signal waits (the
  // bytes after the key stay for the key's reader).
  while (g_pend_n < kPendSize - 1) {
    unsigned char b;
    if (read_key_within(&b, 0) != 1) return;
    if (b != 27) {
      pend(b);
      continue;
    }
    const int c = ide_next_byte();
    if (c != '%') {
      pend(b);
      if (c >= 0) pend(c);
      continue;
    }
    std::string consumed;
    IdeRequest request;
    if (read_ide_command(ide_next_byte, consumed, request)) {
      store_ide_request(request);
      continue;
    }
    pend(b);
    pend('%');
    for (char x : consumed) pend(static_cast<unsigned char>(x));
  }
}
