// Ring buffers on serial ports, and the ports' line settings.
#include "packages/calbrix/calbrix_rings.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/config.h"
#include "base/terminal.h"
#include "interp/terminal_lines.h"
#include "packages/calbrix/calbrix_mode.h"
#include "qrt/usr_interface.h"

namespace {

// Keeps ring buffers inside a program's own string variables, fills them from serial ports, and
// sets the line parameters of such ports. The first RINGBUF for a port opens the device and binds
// it to the variable in a slot of cxring; later calls, and uCXread_ring, top the buffer up with
// the bytes waiting. A header in the string holds a mark, a full flag, the in and out positions
// and the size; this code advances in and leaves out to the program. Descriptors stay open until
// uCXcleanup_all, which RUN and the reset call.
struct RingSlot {
  int fd = 0;    // 0 none
  int port = 0;  // 0 a free slot
  int var = -1;  // the string variable that holds the buffer
};

RingSlot cxring[kRingSlots];
bool rings_made = false;

// Low byte first. The unsigned casts keep bytes above 127 from turning negative: 0x2C, 0x01 gives
// 300.
int load16(const char* at) { return static_cast<unsigned char>(at[0]) | (static_cast<unsigned char>(at[1]) << 8); }
void store16(char* at, int value) {
  at[0] = static_cast<char>(value & 0xff);
  at[1] = static_cast<char>((value >> 8) & 0xff);
}

// Port 0 marks a free slot, so asking for port 0 must find nothing.
RingSlot* find_port(int port) {
  for (RingSlot& s : cxring)
    if (s.port == port && s.port != 0) return &s;
  return nullptr;
}

RingSlot* free_slot() {
  for (RingSlot& s : cxring)
    if (s.port == 0) return &s;
  return nullptr;
}

int open_port(int port) {
  std::string device, settings;
  if (port < 1 || uGttydefs(port, &device, &settings) != 0) return -1;
  // O_NONBLOCK is what lets read_now return at once when no byte waits; O_NOCTTY keeps the port
  // from becoming the job's controlling terminal.
  const int fd = open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::perror("open");
    return -1;
  }
  (void)uDEVinit(fd);
  (void)uTTY_setup(fd, settings);
  return fd;
}

// A read that never waits: the count read, 0 when nothing waits.
int read_now(int fd, char* to, int n) {
  if (n <= 0) return 0;
  for (;;) {
    const ssize_t got = read(fd, to, static_cast<size_t>(n));
    if (got >= 0) return static_cast<int>(got);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    std::perror("read_ring");
    // Does not return, so callers see only counts from 0 up.
    uCXerror(cx::kReadFailed);
  }
}

// The fill of one buffer: data has size bytes, in and out lie inside it.
int fill(int fd, char* data, int size, int in, int out, char* full) {
  if (setting_yes("BBOLDRINGBUF")) {
    for (;;) {
      char c;
      if (read_now(fd, &c, 1) != 1) return in;
      const int next = in + 1 == size ? 0 : in + 1;
      if (next == out) {
        *full = 1;
        return in;
      }
      data[in] = c;
      in = next;
    }
  }
  // One place stays unused, because in equal to out means empty. With in 2 and out 6, 4 bytes are
  // asked for: 3 give in = 5, while 4 set the full flag and also leave in at 5.
  if (in < out) {
    const char kept = data[out - 1];
    const int want = out - in;
    const int got = read_now(fd, data + in, want);
    if (got < want) return in + got;
    *full = 1;
    data[out - 1] = kept;
    return out - 1;
  }
  // The byte where in goes back to when the gap fills is put back as it
  // stood before the reads.
  const int back = out == 0 ? size - 1 : out - 1;
  const char kept = data[back];
  const int want = size - in;
  const int got = read_now(fd, data + in, want);
  if (got < want) return in + got;
  // The tail is full, so reading goes on at the start. Size 10, in 8, out 3: after 2 bytes in the
  // tail, 1 more gives in = 1, and 3 more set the full flag with in = 2. With out 0 nothing can
  // wrap, and in stops at size - 1.
  const int wrapped = read_now(fd, data, out);
  if (wrapped < out) return wrapped;
  *full = 1;
  data[back] = kept;
  return back;
}

int fill_slot(const RingSlot& s) {
  UsrStringVar v{};
  if (!usr_string_var(s.var, &v) || v.capacity < kRingHeader + 1) return -1;
  char* b = v.data;
  // The header lies in a string the program can change, so the size is capped by the real capacity
  // and both positions are checked before a byte is stored.
  const int size = std::min(load16(b + 6), v.capacity - kRingHeader);
  const int in = load16(b + 2), out = load16(b + 4);
  if (size < 1 || in >= size || out >= size) uCXerror(cx::kShortString);
  const int now = fill(s.fd, b + kRingHeader, size, in, out, b + 1);
  store16(b + 2, now);
  return 0;
}

// RINGBUF port, buf$.
void ringbuf() {
  uUSRachk("ees");
  const int port = USRnget(1);
  const int room = USRsout(2);
  if (room < kRingHeader + 1) uCXerror(cx::kShortString);
  const int var = USRsno(2);
  char* b = USRaddr(2);
  if (RingSlot* s = find_port(port)) {
    if (s->var == var) {
      (void)fill_slot(*s);
      return;
    }
    (void)fill_slot(*s);
    // The old buffer has just received the waiting bytes; the new one gets its first on the next
    // call.
    s->var = var;
    b[0] = static_cast<char>(kRingMark);
    store16(b + 6, room - kRingHeader);
    USRsfix(2, room);
    return;
  }
  std::memset(b, 0, kRingHeader);
  b[0] = static_cast<char>(kRingMark);
  store16(b + 6, room - kRingHeader);
  USRsfix(2, room);
  // Looked for before the port is opened, so a full table leaves no descriptor behind.
  RingSlot* s = free_slot();
  if (!s) {
    std::fputs("NO slot\n\r", stdout);
    std::fflush(stdout);
    uCXerror(cx::kNoPort);
  }
  const int fd = open_port(port);
  if (fd < 0) {
    std::fputs("Cant open port\n\r", stdout);
    std::fflush(stdout);
    uCXerror(cx::kNoPort);
  }
  *s = RingSlot{fd, port, var};
  (void)fill_slot(*s);
}

// 0 means no change to setport, which must not pass it on: as B0 it would hang up the line.
speed_t speed_of(int baud) {
  switch (baud) {
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    default: return 0;
  }
}

// SETPORT port, baud, bits, stop, parity$, local.
void setport() {
  uUSRachk("eeeeexe");
  const int port = USRnget(1);
  std::string device, settings;
  // Failures in this routine print a message or return quietly and leave #ERR at 0, unlike
  // RINGBUF, which reports kNoPort.
  if (uGttydefs(port, &device, &settings) != 0) return;
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::perror("open");
    return;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (!isatty(fd)) {
    std::printf("File on port %d is not a TTY\n\r", port);
    std::fflush(stdout);
    return;
  }
  struct termios t {};
  if (tcgetattr(fd, &t) != 0) {
    std::perror("ioctl");
    return;
  }
  if (const speed_t s = speed_of(USRnget(2)); s != 0) {
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
  }
  const int bits = USRnget(3);
  // CS7 and CS8 share the CSIZE bits, so these are cleared first. Other values leave the setting
  // as it was.
  if (bits == 7 || bits == 8) t.c_cflag = (t.c_cflag & ~CSIZE) | (bits == 7 ? CS7 : CS8);
  const int stop = USRnget(4);
  if (stop == 2) t.c_cflag |= CSTOPB;
  else if (stop == 1) t.c_cflag &= ~CSTOPB;
  char parity[2] = {};
  USRstr(5, parity, sizeof parity);
  switch (std::toupper(static_cast<unsigned char>(parity[0]))) {
    // PARODD left from an earlier setting would make the parity odd, so it is cleared here.
    case 'E': t.c_cflag = (t.c_cflag | PARENB) & ~PARODD; break;
    case 'N': t.c_cflag &= ~PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    default: break;
  }
  const int local = USRnget(6);
  if (local == 1) t.c_cflag &= ~CLOCAL;
  else if (local == 0) t.c_cflag |= CLOCAL;
  // Set whatever the arguments: bytes arrive one by one rather than by line, go out unprocessed,
  // and keep their eighth bit.
  t.c_lflag &= ~ICANON;
  t.c_oflag &= ~OPOST;
  t.c_cflag |= CREAD;
  t.c_iflag &= ~(IGNBRK | PARMRK | ISTRIP | IUCLC);
  if (tcsetattr(fd, TCSANOW, &t) != 0) std::perror("ioctl");
}

void nothing() {}

}  // namespace

void uCXring_init() { rings_made = true; }

// -1 when the port has no ring or its variable is no longer usable. A bad header or failed read
// leaves through uCXerror, so call this from a running routine.
int uCXread_ring(int port) {
  RingSlot* s = find_port(port);
  if (!s || s->fd <= 0) return -1;
  return fill_slot(*s);
}

void uCXcleanup_all() {
  for (RingSlot& s : cxring) {
    if (s.fd > 0) close(s.fd);
    s = RingSlot{};
  }
}

void calbrix_getringbuf() {
  uUSRachk("ee");
  (void)uCXread_ring(USRnget(1));
}

void calbrix_rings_reset() {
  uCXcleanup_all();
  rings_made = false;
}

void calbrix_ring_routines(CalbrixRoutine* t) {
  // A null entry would end in a run-time error; this one lets the call pass without effect.
  t[24] = nothing;  // PORTSTAT
  t[31] = ringbuf;
  t[43] = setport;
}
