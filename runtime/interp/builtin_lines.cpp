// COMMGET, COMMSET, COMMREAD and COMMWRITE: a terminal or serial line opened
// on a channel, its settings and raw bytes.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/error_numbers.h"
#include "base/errors.h"
#include "files/serial_lines.h"
#include "interp/builtin_routines.h"
#include "qrt/usr_interface.h"

namespace {

enum : int { kCommGet = 15, kCommSet = 16, kCommRead = 19, kCommWrite = 20 };

constexpr int kShortForm = 8, kLongForm = 10;
constexpr int32_t kMostRawCount = 255;

// The argument count of COMMGET and COMMSET, checked with the template of
// its form; true for the form with the minimum and the timer.
bool long_form(const char* short_template, const char* long_template) {
  const int n = USRnarg();
  if (n != kShortForm && n != kLongForm) uRTERR(kErrBadArguments);
  uUSRachk(n == kLongForm ? long_template : short_template);
  return n == kLongForm;
}

int channel_arg() { return static_cast<int>(USRnget(1)); }

// COMMGET chan, speed, parity, data, stop, flow, modem, unused[, min, time].
void comm_get() {
  const bool with_timing = long_form("eennnnnn", "eennnnnnnn");
  const int fd = serial_line_fd(channel_arg(), false);
  SerialSettings s;
  if (uCOMMget_line(fd, &s) != 0) return;
  USRnput(2, s.speed);
  USRnput(3, s.parity);
  USRnput(4, s.data_bits);
  USRnput(5, s.stop_bits);
  USRnput(6, s.flow);
  USRnput(7, s.modem);
  if (!with_timing) return;
  USRnput(9, s.min);
  USRnput(10, s.time);
}

// COMMSET with the same arguments, as values.
void comm_set() {
  const bool with_timing = long_form("eeeeeeee", "eeeeeeeeee");
  SerialSettings s;
  s.speed = USRnget(2);
  s.parity = USRnget(3);
  s.data_bits = USRnget(4);
  s.stop_bits = USRnget(5);
  s.flow = USRnget(6);
  s.modem = USRnget(7);
  if (with_timing) {
    s.min = std::min(USRnget(9), kMostRawCount);
    s.time = std::min(USRnget(10), kMostRawCount);
  } else {
    s.min = 1;
    s.time = 0;
  }
  const int fd = serial_line_fd(channel_arg(), false);
  uCOMMset_line(fd, s);
}

// COMMREAD chan, buf$, count: one read of at most the string's room.
void comm_read() {
  uUSRachk("eesn");
  const int fd = serial_line_fd(channel_arg(), true);
  // Read into a buffer of the string's room first: a failed read leaves
  // the string as it was.
  std::vector<char> buffer(static_cast<std::size_t>(std::max(USRsout(2), 0)));
  const ssize_t got = ::read(fd, buffer.data(), buffer.size());
  if (got < 0) {
    std::perror("commread");
    return;
  }
  builtin_put_string(2, buffer.data(), static_cast<int>(got));
  USRnput(3, static_cast<int32_t>(got));
}

// COMMWRITE chan, text$, count: one write; the count is its result.
void comm_write() {
  uUSRachk("eexn");
  const int fd = serial_line_fd(channel_arg(), false);
  const ssize_t put = ::write(fd, USRaddr(2), static_cast<std::size_t>(std::max(USRalen(2), 0)));
  if (put < 0) std::perror("commwrite");
  USRnput(3, static_cast<int32_t>(put));
}

}  // namespace

void builtin_line_routines(BuiltinRoutine* t) {
  t[kCommGet] = comm_get;
  t[kCommSet] = comm_set;
  t[kCommRead] = comm_read;
  t[kCommWrite] = comm_write;
}
