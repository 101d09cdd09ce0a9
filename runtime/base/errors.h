// Run-time errors, the return to the command loop, the error position kept
// for the program, and fatal ends. The errors' numbers have their names in
// base/error_numbers.h, generated from share/messages.txt.
#pragma once

#include "base/error_numbers.h"

#include <cstdint>

// Thrown by uBEGIN: unwinds to the command loop, which acts on code
// (0 new prompt, 1 after an error message, 2 interrupt key, 3 and 10 resume
// the engine, 4 end of a timed input, 5 after NEW, 20 becomes 10).
struct LoopJump {
  int code;
  int error;  // the run-time error that caused it, 0 for none
};

[[noreturn]] void uBEGIN(int code);
// Raises run-time error n: an ON ERR handler, EVAL or a package trap takes
// it, or the message is shown and the command loop resumes.
[[noreturn]] void uRTERR(int n);
// Restores the keyboard, flushes the console, then uSPLAT.
[[noreturn]] void uFATAL(int n);
// The fatal report ("ABORT.<pid>" and standard output) and the end of the
// process with status 1, without the clean-up sequence.
[[noreturn]] void uSPLAT(int n);

// Error state (see the ON ERR statements and the SYS block).
extern int32_t last_erno;     // last error number
extern int32_t err_ln;        // line node current when it was raised
extern int32_t on_err;        // ON ERR armed
extern int32_t onerr_ln;      // its target line
extern int32_t on_ikey;       // ON IKEY armed
extern int32_t onikey_ln;     // its target line
extern int32_t ikey_or_err;   // 0 none, 1 ON ERR handler runs, 2 ON IKEY handler runs
extern int32_t onret_ln;      // where the running handler returns to
extern int32_t stopat, stopatLineNo, stopatLineLabel;  // stop position
extern int32_t err_or;        // debugger's error override
extern int32_t pkg_trap;      // the foreign-file package takes its own errors
extern int32_t pkg_trap_ln;   // and continues at this line
extern int32_t pb_errchan;    // channel of the last failed file operation
// A text that low layers may leave for the fatal report; cleared after it.
extern const char* fatal_diagnostic;

// Error position (line node, number, label) kept in the SYS block.
void uSetErrPosition(int32_t node, int32_t line_no, int32_t label);
void uZeroErrLineCurr();
// Whether an error position is recorded (a non-zero node).
bool error_position_set();
// Error position, or the stop position, from the current line.
void uSetErrLineCurr();
void uSetstopatCurr();
// Disarms ON ERR / ON IKEY when line (being erased) is their target.
void uRM_ONXXX(int32_t line);

// The handler statements, STOP and BYE (escape routines: no arguments).
void uONERR();
void uONIKEY();
void uERRINT();
void uIKEYINT();
// Leaves the running handler: on at its return line, or END without one.
void uONRET();
[[noreturn]] void uSTOP();
[[noreturn]] void uBYE();

// Level save and restore of the handler state. The line accessors store or
// load 4 bytes big-endian and return 4.
int32_t uEgonerr();
int32_t uEgonikey();
int32_t uEglasterr();
void uEponerr(int32_t v);
void uEponikey(int32_t v);
void uEplasterror(int32_t v);
int uEgerrlno(unsigned char* buffer);
int uEgikeylno(unsigned char* buffer);
int uEglerrlno(unsigned char* buffer);
void uEperrlno(const unsigned char* buffer);
void uEpikeylno(const unsigned char* buffer);
void uEplerrlno(const unsigned char* buffer);

