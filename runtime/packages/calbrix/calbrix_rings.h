// Serial ports read through ring buffers: RINGBUF attaches a port (a line
// of the terminal line file) to a string variable that serves as a circular
// buffer, and every later RINGBUF, or the built-in GETRINGBUF, moves the
// bytes that have arrived into it without waiting. SETPORT sets a port's
// line settings. At most ten ports are attached at a time.
//
// The buffer lives in the variable's data, capacity C (at least 9):
//   0    219
//   1    full flag: 1 when data was lost or the buffer filled
//   2-3  in: where the next byte goes, 16 bits, low byte first
//   4-5  out: the next byte for the program to take (the program moves it)
//   6-7  size of the data area, C - 8, low byte first
//   8..  the data area
// The header is the program's to write: in, out and size are checked
// against the variable's capacity before every fill.
#pragma once

constexpr int kRingSlots = 10;
constexpr int kRingMark = 219;
constexpr int kRingHeader = 8;

// Allocates the slot table once (the module's start-up and first call).
void uCXring_init();
// Moves what waits on the port's line into its buffer: 0, or -1 when the
// port is not attached. A header whose in or out lies outside the data
// area is Calbrix error 82 (nothing read).
int uCXread_ring(int port);
// Closes every attached port and frees its slot (NEW, RUN, level end).
void uCXcleanup_all();
// The built-in GETRINGBUF port.
void calbrix_getringbuf();

void calbrix_rings_reset();
