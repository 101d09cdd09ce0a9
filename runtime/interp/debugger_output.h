// Where the debugger's reports go and how they are paged: the terminal, a
// row count and the "MORE (Y/N) ? " question once a screenful is shown; or
// the report file of $D, written unchanged. Also the hex dump of a string's
// bytes that $HEX, $C and the debug report use.
//
// Every "$" statement starts with the terminal as the stream and no rows
// counted (debugger_output_reset). A report stops at the first refused
// text: once the user has answered "N", every later text of the same
// statement is refused too, so a report need only test where it must stop
// early.
#pragma once

#include <cstdio>

// The terminal, no rows counted, no stop asked for.
void debugger_output_reset();
// Report text goes into stream from now on (nullptr: the terminal again).
void debugger_output_to(FILE* stream);
// 1 while report text goes to the terminal.
int debugger_output_on_terminal();
// The report file while text goes there, else nullptr.
FILE* debugger_output_file();

// Writes a report text; 0 when the user asked to stop (nothing written
// then), 1 otherwise. On the terminal a row is counted after every new line
// and after the characters at positions w + 1, 2w + 1, ... of the text (w
// the screen width); when the count before a new row exceeds the screen
// height - 4, the question is asked and one key read: N or Q (either case)
// stops, any other key starts the count again.
int uDBGfilter(const char* text);
// printf into the filter.
int debugger_say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The filter as the message-port listings take it.
bool debugger_port_out(const char* line);

// Rows of the 1-based offset "%06d   ", the bytes, "   " and the bytes as
// characters ("." for one that is not printable, a blank past the end).
// Base 16 (16 bytes a row, "%02x "), 10 (10, "%03d "), 8 (8, "%03o ") or 2
// (2 bytes a row, each as 8 bits and a blank). Stops when the filter does.
void debugger_hex_rows(const unsigned char* data, int n, int base);
// The base-16 dump of $C and the string contents.
void uDBGhexit(const unsigned char* data, int n);
// $HEX: base 16, 10, 8 or 2 becomes the dump base and stays it; any other
// keeps the last one (16 at the start).
void uDBGhex(const unsigned char* data, int n, int base);
