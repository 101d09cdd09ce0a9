// Screen manager: everything drawn on the terminal passes through it. It
// gathers output in a small buffer written through one output function,
// keeps a model of the terminal's cursor and moves it as cheaply as the
// optimisation bits allow, and (with its sibling modules, included here)
// keeps screen memory, scrolls, erases and changes attributes with the
// sequences of the terminal capability record.
#pragma once

#include "screen/screen_attributes.h"
#include "screen/screen_memory.h"
#include "screen/screen_scrolling.h"
#include "screen/sm_record.h"

// Starts the manager: frees any screen memory and buffer, takes a buffer of
// size bytes and the output function, and clears the attribute sequences
// and box characters; the definition's setters follow.
void SM_Initialise(int size, SmOutputFn out);
// 1 once SM_Initialise has run and until SM_UnInitialise.
int sm_initialised();
// Frees the buffer, the screen memory and every sequence (at job end).
void SM_UnInitialise();

// Begin sequence appended; finish: cursor on, graphics off, the finish
// sequence, flushed (before a host command and at exit).
void SM_Begin();
void SM_Finish();

// Moves the cursor to the wanted position and writes the buffer; a write
// that stays short is retried ten times, then logged and dropped.
void SM_FlushBuffer();
void SM_FinishFlush();
// Drops the buffer; the wanted position becomes the actual one.
void SM_ClearBuffer();

// The wanted position becomes (row, col) (-1 keeps a coordinate) and the
// terminal's cursor is moved there now.
void SM_CursorPosition(int row, int col);
// Tells the manager where the terminal's cursor already is; nothing is sent.
void SM_SetCursorPosition(int row, int col);
// Flushes and gives the terminal's cursor; with the screen size.
void SM_GetCursorPosition(int* row, int* col);
void SM_GetInfo(int* row, int* col, int* rows, int* cols);
void SM_reset_col();
// One-cell moves and the beginning of the line; a full address of the
// neighbouring cell when the terminal has no sequence for it.
void SMcuf();
void SMcub();
void SMcuu();
void SMcud();
void SMbol();
// Start of the next line: scrolls at the region's bottom with roll on.
void SM_NewLine();
void SM_Bell();
void SM_CursorOn();
void SM_CursorOff();
void SM_SetCursorMode(int mode);
int SM_GetCursorMode();
int SM_CanSwitchOnCursor();
int SM_CanSwitchOffCursor();

// Writes c at the wanted position with the current attribute. Backspace and
// carriage return move the cursor model with the terminal; other control
// bytes, and every byte of an escape sequence, go out without taking a cell.
void SM_WriteCharacter(int c);
// An escape sequence written through SM_WriteCharacter is still open: the
// next byte may be one of its own.
int SM_InEscapeSequence();
void SM_WriteCharacters(const char* text, int n);
void SM_WriteString(const char* text);
// At most n characters; stops at a NUL.
void SM_WriteString_n(const char* text, int n);

// The write-every-cell flag (SMforce_on returns its previous value).
int SMforce_on();
void SMforce_off();
int SMforce_get();
// The next move is a full address.
void SMforce_next_cup();
// Transparent: bytes go out unmodelled (no moves, attributes or memory).
void SM_transparent(int flag);
int SM_getTransparent();
// The job's output is not a terminal: from now on only the text goes out,
// without addresses, attributes or the terminal's sequences, and a new line
// is a line feed. What the buffer holds is dropped.
void SM_PlainText();
void SMset_Optimisation(int level);
int SMget_Optimisation();
void SMset_cup_fn(SmCupFn fn);
// The cursor-address description: the three pieces (a missing one empty),
// coordinates as bytes or decimal text, column first, and the offsets added
// to the 0-based coordinates.
void SMcup_setup(const char* prefix, const char* infix, const char* suffix, int ascii,
                 int col_first, int row_offset, int col_offset);

// Cursor to a 0-based position on the screen manager.
void uHWcup(int row, int col);

// Module-internal services of the manager's modules.
// Appends n bytes (a sequence) to the buffer.
void sm_append(const char* bytes, int n);
inline void sm_append(const std::string& s) { sm_append(s.data(), static_cast<int>(s.size())); }
// Appends one byte.
void SMputc(int c);
// A full address of (r, c).
void sm_cup(int r, int c);
