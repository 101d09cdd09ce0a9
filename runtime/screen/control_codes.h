// The terminal control-code interpreter: every character PRINT sends to the
// terminal passes uSCREEN_ch, which acts on the Data General control
// characters and sequences (cursor address, erase, attributes, the RS
// sequences) whatever terminal is attached, through the terminal verbs and
// the definition's sequences. Ordinary characters go through the terminal
// character map to the console. Also here: print pass-through to the
// terminal's printer port, the temporary raw mode of one PRINT statement,
// the bell and the definition's special @(-n) sequences.
//
// A sequence in progress (scr_state) survives from one PRINT to the next.
#pragma once

// BBOPTIMISE's bit that selects transparent printing.
constexpr int kTransparentBit = 16;

// Reads BBRAWOUT, BBWYSE, BBSTRIP, BBPOUND, BB30FF and BBOPTIMISE's
// transparent bit (the first use reads them too); BBCHAR's "8BT" keeps the
// 7-bit rule off whatever BBSTRIP says.
void uSEToutput();
// Interprets one character printed to the terminal.
void uSCREEN_ch(int c);
// The leading bytes of at most n that uSCREEN_ch would pass on unchanged as
// plain text (printable, no sequence open, no mapping), written as one run;
// returns how many were taken, 0 when the next byte needs uSCREEN_ch.
int uSCREEN_text(const unsigned char* bytes, int n);
// Completes a pending home (after BS): cursor to (1, 1), cur_posn 1.
void uSCRstate();
// Pass-through: 1 on, 2 on without line-feed expansion, 0 off.
void uPtrans(int mode);
// Writes RS F a, switches pass-through off, leaves a temporary raw mode and
// forgets any sequence in progress.
void uPrintPassThruOff();
// The bell: the definition's @(-25) sequence, else BEL; then a flush.
void uBEL();
// Sends the definition's sequence for @(-code) raw to the console: 1, or 0
// when it has none. Pass-through goes on before codes 60 and 61 and off
// after codes 60 and 62.
int uPRTspec_at(int code);
// 1 starts the temporary raw mode of a PRINT statement (screen manager
// transparent, raw output), 2 ends it; returns whether it is active. A
// second start while active changes nothing.
int uTMP_RAW_MODE(int mode);

// WRITE FILE to the terminal. uInWrite marks the output of a WRITE string
// (PRINT to the terminal clears the mark); uSetBBWRITENL reads BBWRITENL
// ("Y": a line feed that WRITE sends in pass-through gets no carriage
// return after it); uIsWrite and uIsBBWRITENLset read the two.
void uInWrite(int flag);
void uSetBBWRITENL();
int uIsWrite();
int uIsBBWRITENLset();
// Sends each of the n bytes through the control-code interpreter.
void uWscreen(const unsigned char* bytes, int n);
