// PRINT to the terminal and to channels: the statement start, its items
// (numbers, strings, TAB, "," and ";") and its end with the final new line,
// and the one character path uPCHAR through which every printed character
// passes. Terminal characters go to the control-code interpreter, others
// through the printer map into the channel's print buffer.
//
// The print column and line state of a channel live in its control block
// (column: characters since its last line end; line_state: 0 normal, 1 the
// statement ended with ";" or ",", 2 an @ code was printed, 3 a new line is
// pending before the next item, 4 a TAB was printed), so a PRINT ending
// with ";" continues the line in the next statement on that channel.
#pragma once

constexpr int kTerminalChannel = 16;

// Reads BBLINE, BBTABWIDTH, BBFLUSH, BBPRINTCR and BBPRINTTRUNC (the first
// PRINT reads them too).
void uPLNinit();
// Line width and comma-zone width in use.
int print_line_width();
int print_tab_width();
// Sets the zone width when n does not exceed the line width; returns the line width.
int uSETtab_width(int n);

// Statement start on channel n (the terminal is 16): a closed or bad channel
// raises its error, a channel opened for input (mode 3 or 4) raises 47.
// With keep the line goes on whatever the channel's state.
void uPRINTit(int channel, int keep = 0);
void uOUTTTY();
void uPRINT();
// Items: the number in A, the string in string register A, TAB(A).
void uPEXP();
void uPSTR();
void uPTAB();
void uPCOMMA();
void uPSEMICO();
// Statement end; last_was_comma tells whether the final item was a comma.
void uPEND(bool last_was_comma);
// An item with the wrapping rules: a number's decimal text, a string.
void uPEXP_it(const char* text, int length);
void uPstring(const unsigned char* text, int length);
// Print column of a channel (characters since its last line end).
int print_column(int channel);
// One character on the current channel.
void uPCHAR(int c);
// Clears the NUL and record-end flags and prints a line feed.
void uNL();
// The NUL flag, cleared.
int uNULLch();
