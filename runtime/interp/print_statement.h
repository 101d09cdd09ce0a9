// PRINT to the terminal and to channels: the statement start, its items
// (numbers, strings, TAB, "," and ";") and its end with the final new line.
// Terminal characters go to the console, others through the print buffer.
#pragma once

constexpr int kTerminalChannel = 16;

// Reads BBLINE and BBTABWIDTH.
void uPLNinit();
// Line width and comma-zone width in use.
int print_line_width();
int print_tab_width();
// Sets the zone width when n does not exceed the line width; returns the line width.
int uSETtab_width(int n);

// Statement start on channel n (the terminal is 16).
void uPRINTit(int channel);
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
// Print column of a channel (characters since its last line end).
int print_column(int channel);
// Forgets every channel's column and state (a new job, NEW).
void print_reset();
// One character on the current channel.
void uPCHAR(int c);
