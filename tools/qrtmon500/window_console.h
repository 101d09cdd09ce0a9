// The window-mode console: raw mode on the terminal, the byte source of the
// keyboard reader and the screen manager's output function, and the start
// and end of window mode around the terminal definition.
#pragma once

// Starts the screen manager, reads the terminal definition at path, selects
// screen size 0, sends the start sequence, puts the console in raw mode and
// gives the keyboard reader its bytes; 0, or -1 when the definition cannot
// be read (TDF_errno tells why).
int PIO_init(const char* tdf_path);
// Restores the console, ends the screen manager and flushes its buffer.
void PIO_fini();

void con_init();
void con_restore();
// Reads return after tenths / 10 seconds without input.
void KB_Min_Time(int tenths);
// Reads wait for one character.
void KB_One_Char();

// (Named apart from the run-time's own input and output.)
// The next byte of standard input, or -1 at its end or after a timed read.
int pio_input();
// Writes to standard output, and to standard error as well when standard
// error is not a terminal.
int pio_output(const char* bytes, int n);
