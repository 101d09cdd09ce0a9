// Screen manager: buffers terminal output and sends it through one output
// function; holds the sequences the terminal definition gave it.
#pragma once

#include "screen/screen_state.h"

#include <cstddef>

using SmOutputFn = void (*)(const char* bytes, std::size_t n);

// Starts the manager with a buffer of size bytes and the output function.
void SM_Initialise(std::size_t size, SmOutputFn out);
// 1 once SM_Initialise has run and until SM_UnInitialise.
int sm_initialised();
void SM_UnInitialise();

void SM_WriteCharacter(int c);
void SM_WriteString_n(const char* text, std::size_t n);
void SM_NewLine();
void SM_Bell();
void SM_FlushBuffer();
void SM_ClearBuffer();
void SM_FinishFlush();
// Begin and finish sequences of the terminal (around host commands, at the
// start and the end of the job).
void SM_Begin();
void SM_Finish();
// Ends the video layer at the end of the job: the terminal's finish sequence.
void uVIDfinish();
void SM_CursorOn();
void SM_CursorOff();
void sm_set_optimisation(int level);

// Capability setters used by the terminal definition reader. Each takes a
// NUL-ended byte sequence.
enum class SmSeq {
  kCub, kCud, kCuf, kCuu, kEraseScreen, kEraseLine, kRollOff, kRollOn, kBol,
  kBegin, kFinish, kGraphOn, kGraphOff, kCursorOn, kCursorOff, kEraseEos,
  kScrollUp, kScrollDown, kAvoid, kCookOn, kCookOff, kWyseBox, kBell, kCount
};
void SMset_seq(SmSeq which, const char* bytes);
const char* SMget_seq(SmSeq which);
void SMcup_setup(const char* prefix, const char* infix, const char* suffix, int ascii,
                 int col_first, int row_offset, int col_offset);
void SMset_size(int which, int rows, int cols, const char* select);
void SM_GetCurrentScreenSize(int* rows, int* cols);
// Sends a cursor address for the 0-based position.
void uHWcup(int row, int col);

// The output function of the terminal: writes to standard output, repeating
// interrupted and partial writes.
void SM_output(const char* bytes, std::size_t n);
