// Terminal and serial lines opened on channels: their line settings as the
// numbers COMMGET gives and COMMSET takes, and the descriptor a call may use.
// The settings go through termios; a failed get or set prints the host's
// error text after "ioctl" and is not raised.
#pragma once

#include <termios.h>

#include <cstdint>

// Line settings in the calls' numbers: speed in bits a second; parity 0
// none, 1 odd, 2 even (+4 with input parity checking, as read); data bits 5
// to 8; stop bits 1 or 2; flow bits 1 output XON/XOFF, 2 input XON/XOFF,
// 4 any character restarts output; modem 1 modem lines honoured, 0 local;
// min and time the raw read's minimum count and timer (tenths of a second).
// To set, -1 in speed, parity, flow, modem, min or time (and a value
// outside the table in speed, data or stop bits) leaves that setting.
struct SerialSettings {
  int32_t speed = -1, parity = -1, data_bits = -1, stop_bits = -1, flow = -1, modem = -1;
  int32_t min = -1, time = -1;
};

// The descriptor of a line channel: raises 27 for a channel out of range,
// 44 for a closed one, 9404 when it is not a terminal. Channel 16 is
// standard input when reading, its own descriptor otherwise; any other
// channel is activated first.
int serial_line_fd(int chan, bool reading);

// The settings in a line's modes, and applied to them (the line left raw:
// no canonical input, no output processing, receiver on).
void serial_settings_of(const struct termios& modes, SerialSettings* out);
void apply_serial_settings(const SerialSettings& in, struct termios* modes);

// Reads the settings: 0, or -1 after the "ioctl" text.
int uCOMMget_line(int fd, SerialSettings* out);
// Applies the settings: 0, or -1 after the "ioctl" text.
int uCOMMset_line(int fd, const SerialSettings& in);
