// The run side of INPUT and TINPUT: the start of a statement, its prompt,
// the numeric, string, field and terminator items read from the keyboard
// line or from a file channel's lines, the retry after bad input, timed
// input and the BBTIMEOUT guard.
#pragma once

#include <cstdint>

// Opcode entries: a terminal INPUT starts; the " ? " prompt.
void uINTTY();
void uPROMPT();
// 1 from a terminal INPUT until its line ends.
extern int is_intty;
// At the end of the statement line of a terminal INPUT: a newline when the
// typed line's end was not shown (echo off) and no ";" holds the line; the
// remote IDE sees the program run on.
void uINPend();
// A ";" while a terminal INPUT is pending (INPUT A;) keeps its line open.
void input_line_held();
// The common start of an INPUT statement on a channel.
void uINPUTit(int channel);
// Drops the current input line and the read-ahead.
void uINPflush();
// Drops the bytes read ahead from the last input channel, moving its file
// position back to the first byte not taken.
void uReseek_buf();
// Suppresses the next prompt.
void uNoPrompt();
// Timed input: tenths of a second (negative: none); its end sets SYS(22).
void uTINPUT(int32_t tenths);
void uTIend();
// Seconds a TINPUT of t tenths waits (0: a zero-second input; -1: none).
int tinput_seconds(int32_t tenths);
// The terminator of the last keyboard line.
int input_term_ch();
// A hot key's program starts from a keyboard wait: the time-out of a timed
// input stops and its seconds left are the result (at least 1); the
// BBTIMEOUT guard stops too, and a new wait arms it afresh (result 0).
int suspend_timed_input();
// The terminal INPUT whose item a hot key's program interrupted goes on:
// the item reads a new keyboard line, with its prompt shown first.
void reenter_terminal_input();

// Puts the INPUT escape routines into the engine's table and the input
// reset into the error hooks.
void install_input_escapes();

// A run-time error ends a timed input and its guard (the error path's
// reset_input hook).
void reset_input_on_error();
