// The terminal line file (BBTTYS, written by the site) and STMA 17, which
// moves the job onto one of its lines. Each line of the file: the device (or
// a printer's name), up to five line numbers separated by commas, then the
// setting words applied to the device. Lines starting with "#" and empty
// lines are skipped; a line holds at most 255 characters.
#pragma once

#include <cstddef>
#include <string>

// The line whose first word is name: its settings (the rest of the line).
// 0 found, -1 not found, BBTTYS unset or the file not readable.
int uGprn(const char* name, std::string* settings);
// The line whose first line number is n: its device and settings.
int uGttydefs(int n, std::string* device, std::string* settings);
// The device of the first line whose first word is followed by n (a number
// read after the word); 0 found, -1 not.
int uGETdevice(std::string* device, int n);

// Setting words: tty_lookup gives a word's code, -1 for a word not in the
// table; get_ttydef copies the next word of line from position (blanks
// skipped, a leading "-" noted in uREMOVE and not copied) and returns the
// position after it.
int tty_lookup(const char* word);
std::size_t get_ttydef(const std::string& line, std::size_t position, std::string* word);
extern int uREMOVE;

// Applies the setting words to the terminal on fd at once: -1 when its
// modes cannot be read or set, 0 when NOINIT was among them, else 1.
int uTTY_setup(int fd, const std::string& settings);

// STMA 17: the job's standard streams move to line n's device, which gets
// the line's settings; the job's record shows a foreground job on terminal
// n. 0, or -1 when the line is not in the file. A device that cannot be
// opened ends the process (uReopenError).
int uSTMA17(int n);
