// The input definition block: terminator keys, editing keys, echo and case
// flags, field length and the interrupt and quit keys of terminal input.
#pragma once

#include "base/base_state.h"

#include <cstdint>


// Word numbers of uIDEF.
constexpr int kIdefTerm1 = 0;      // primary terminator key (SYS(10) 0)
constexpr int kIdefTerm2 = 1;      // secondary terminator key (SYS(10) 1)
constexpr int kIdefRubout = 2;     // rub-out key
constexpr int kIdefLineDel = 3;    // line-delete key
constexpr int kIdefLower = 4;      // 0: typed letters become capitals
constexpr int kIdefCtrl = 5;       // 1: control characters are data
constexpr int kIdefNoEcho = 6;     // 1: typed characters are not shown
constexpr int kIdefFieldLen = 7;   // maximum characters of a typed line
constexpr int kIdefAutoRet = 8;    // 1: the line ends when the field is full
constexpr int kIdefIkey = 10;      // interrupt key
constexpr int kIdefQkey = 11;      // quit key, 255 none
constexpr int kIdefDefTerm1 = 12;  // default primary terminator
constexpr int kIdefDefTerm2 = 13;  // default secondary terminator


// The input start-up, uTinit, lies with the terminal definition, which
// gives the interrupt key and the default terminators.
// Terminators, field length and auto-return back to their defaults.
void uTreset();

// A debugger break keeps the program's input and error state for CON:
// uBRKstart saves the terminator keys, the auto-return, field-length and
// no-echo words and the SYS block's interrupt-deferred, last-error,
// terminator-kind, error-position, time-left and SYS(26) words, then clears
// the no-echo flag so that typing at the break is seen, and marks the break.
// uBRKstop puts them all back and clears the mark (nothing without a
// break).
void uBRKstart();
void uBRKstop();
