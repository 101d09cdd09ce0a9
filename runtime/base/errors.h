// Run-time errors, the return to the command loop, the error position kept
// for the program, and fatal ends. The errors' numbers have their names in
// base/error_numbers.h, generated from share/messages.txt.
#pragma once

#include "base/base_state.h"
#include "base/error_numbers.h"

#include <cstdint>

// What the command loop (or a catch site on the way) does after a LoopJump.
enum LoopCode : int {
  kLoopPrompt = 0,          // a new prompt
  kLoopAfterMessage = 1,    // an error message was shown
  kLoopInterrupt = 2,       // the interrupt key
  kLoopResumeHandler = 3,   // the engine resumes where the error path positioned it
  kLoopTimedInputEnd = 4,   // the end of a timed input
  kLoopAfterNew = 5,        // after NEW
  kLoopResumeTarget = 10,   // the engine resumes at the line a hot key went to
  kLoopResumeTargetAlias = 20,  // acted on as kLoopResumeTarget
};

// Thrown by uBEGIN: unwinds to the command loop, which acts on code.
struct LoopJump {
  LoopCode code;
  int error;  // the run-time error that caused it, 0 for none
};

[[noreturn]] void uBEGIN(LoopCode code);
// Raises run-time error n: an ON ERR handler, EVAL or a package trap takes
// it, or the message is shown and the command loop resumes.
[[noreturn]] void uRTERR(int n);
// Restores the keyboard, flushes the console, then uSPLAT.
[[noreturn]] void uFATAL(int n);
// The fatal report ("ABORT.<pid>" and standard output) and the end of the
// process with status 1, without the clean-up sequence.
[[noreturn]] void uSPLAT(int n);

// A text that low layers may leave for the fatal report; cleared after it.
extern const char* fatal_diagnostic;

// Error position (line node, number, label) kept in the SYS block.
void set_error_position(int32_t node, int32_t line_no, int32_t label);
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

