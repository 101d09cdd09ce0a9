/*
 * Translates between termios modes and the numbers of SerialSettings, and finds the descriptor of
 * a channel that is a terminal. Getting reads the modes and decodes them with serial_settings_of.
 * Setting reads the current modes first, lets apply_serial_settings change what was asked for, and
 * writes the result back, so that settings left out keep their state. The two conversion functions
 * touch no device.
 */
#include "files/serial_lines.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "base/error_numbers.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"

namespace {

struct Speed {
  int32_t bits_a_second;
  speed_t code;
};

// The speeds a line takes, in the order they are tested when read.
constexpr Speed kSpeeds[] = {{110, B110},   {150, B150},   {200, B200},     {300, B300},
                             {600, B600},   {1200, B1200}, {1800, B1800},   {2400, B2400},
                             {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}};

// The speeds that COMMSET sets; 200, 600 and 1800 leave the line's speed.
bool settable(int32_t speed) {
  switch (speed) {
    case 110: case 150: case 300: case 1200: case 2400: case 4800: case 9600: case 19200: case 38400:
      return true;
    default: return false;
  }
}

constexpr int kFlowOut = 1, kFlowIn = 2, kFlowAny = 4;
constexpr int kParityChecked = 4;
constexpr int kParityOdd = 1;

int get_modes(int fd, struct termios* modes) {
  if (tcgetattr(fd, modes) == 0) return 0;
  std::perror("ioctl");
  return -1;
}

}  // namespace

int serial_line_fd(int chan, bool reading) {
  // The range test must come before uCCB is indexed.
  if (chan < 0 || chan >= MAX_CHAN) uRTERR(kErrChannelRange);
  int fd = uCCB[chan].fd;
  if (chan == kTermChan) {
    fd = reading ? STDIN_FILENO : fd;
  } else if (fd != -1) {
    // Activation may yield another descriptor than the one stored, so its result is used. A closed
    // channel, -1, skips it and fails the test below.
    fd = uCCactivate(chan);
  }
  if (fd < 0) uRTERR(kErrChannelNotOpen);
  if (!isatty(fd)) uRTERR(kErrNotATerminal);
  return fd;
}

void serial_settings_of(const struct termios& modes, SerialSettings* out) {
  // Each speed code whose bits are all set matches; the last match wins,
  // which is the exact code for every speed of the table.
  const tcflag_t field = modes.c_cflag & CBAUD;
  // Stays 0 when no code of the table matches.
  out->speed = 0;
  for (const Speed& s : kSpeeds)
    if ((field & s.code) == s.code) out->speed = s.bits_a_second;
  switch (modes.c_cflag & CSIZE) {
    case CS5: out->data_bits = 5; break;
    case CS6: out->data_bits = 6; break;
    case CS7: out->data_bits = 7; break;
    default: out->data_bits = 8; break;
  }
  out->stop_bits = (modes.c_cflag & CSTOPB) ? 2 : 1;
  // PARODD has a meaning only while PARENB is on, so PARENB is tested first.
  out->parity = !(modes.c_cflag & PARENB) ? 0 : (modes.c_cflag & PARODD) ? 1 : 2;
  // Added to the parity number: odd parity with checking reads as 5.
  if (modes.c_iflag & INPCK) out->parity += kParityChecked;
  out->flow = ((modes.c_iflag & IXON) ? kFlowOut : 0) | ((modes.c_iflag & IXOFF) ? kFlowIn : 0) |
              ((modes.c_iflag & IXANY) ? kFlowAny : 0);
  out->modem = (modes.c_cflag & CLOCAL) ? 0 : 1;
  out->min = modes.c_cc[VMIN];
  out->time = modes.c_cc[VTIME];
}

int uCOMMget_line(int fd, SerialSettings* out) {
  struct termios modes{};
  if (get_modes(fd, &modes) != 0) return -1;
  serial_settings_of(modes, out);
  return 0;
}

void apply_serial_settings(const SerialSettings& in, struct termios* modes) {
  // A speed such as 600 is in the table for reading but is not set here.
  if (settable(in.speed)) {
    for (const Speed& s : kSpeeds)
      if (s.bits_a_second == in.speed) cfsetspeed(modes, s.code);
  }
  int32_t parity = in.parity;
  if (in.data_bits >= 5 && in.data_bits <= 8) {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // CSIZE is a field of several bits, so the old size must be cleared before the new one is put
    // in.
    modes->c_cflag = (modes->c_cflag & ~CSIZE) | kSizes[in.data_bits - 5];
    // Eight data bits leave no room for a parity bit.
    if (in.data_bits == 8) parity = 0;
  }
  if (in.stop_bits == 2) modes->c_cflag |= CSTOPB;
  else if (in.stop_bits == 1) modes->c_cflag &= ~CSTOPB;
  // Works on the local copy, which eight data bits may have forced to 0 even where the caller gave
  // -1.
  if (parity == 0) {
    modes->c_cflag &= ~PARENB;
  } else if (parity != -1) {
    modes->c_cflag |= PARENB;
    if (parity == kParityOdd) modes->c_cflag |= PARODD;
    else modes->c_cflag &= ~PARODD;
  }
  if (in.flow != -1) {
    // The three bits are replaced together: flow 3 turns IXON and IXOFF on and IXANY off.
    modes->c_iflag &= ~(IXON | IXOFF | IXANY);
    if (in.flow & kFlowOut) modes->c_iflag |= IXON;
    if (in.flow & kFlowIn) modes->c_iflag |= IXOFF;
    if (in.flow & kFlowAny) modes->c_iflag |= IXANY;
  }
  // CLOCAL means that modem lines are ignored, hence the opposite sense.
  if (in.modem == 1) modes->c_cflag &= ~CLOCAL;
  else if (in.modem == 0) modes->c_cflag |= CLOCAL;
  if (in.min >= 0) modes->c_cc[VMIN] = static_cast<cc_t>(in.min);
  if (in.time >= 0) modes->c_cc[VTIME] = static_cast<cc_t>(in.time);
  // Applied whatever the caller passed. VMIN and VTIME govern reads only while ICANON is off.
  modes->c_lflag &= ~ICANON;
  modes->c_iflag &= ~(IGNBRK | PARMRK | ISTRIP | IUCLC);
  modes->c_oflag &= ~OPOST;
  modes->c_cflag |= CREAD;
}

int uCOMMset_line(int fd, const SerialSettings& in) {
  struct termios modes{};
  if (get_modes(fd, &modes) != 0) return -1;
  apply_serial_settings(in, &modes);
  // TCSANOW changes the line at once, without waiting for pending output.
  if (tcsetattr(fd, TCSANOW, &modes) == 0) return 0;
  std::perror("ioctl");
  return -1;
}
