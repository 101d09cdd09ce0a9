// The single-line editor: every typed line (the prompt, INPUT) is edited
// here. It echoes the keys, keeps a cursor inside the line, has overwrite
// and insert mode, moves by character and by word, deletes and erases, and
// returns the line with the key that ended it. Without cursor control
// (BBTTYPE 6) or with BBSEDIT=N it is a plain reader with rub-out and line
// delete.
#pragma once

#include "screen/screen_state.h"

#include <cstdint>

// Edits one line in buffer (room for field_len characters). preloaded
// characters already stand in it; start -1 means they are not shown, a start
// p > 0 shows them with the cursor at min(p, preloaded + 1, field_len) - 1.
// fkey_mode 1 makes the byte 30 announce a function code. Returns the length
// of the line.
int uSEbuf(char* buffer, int preloaded, int field_len, int start, int fkey_mode);
// The key that ended the last line, its function code (-1 none) and which
// terminator it was (1 primary, 2 secondary, 0 another key).
int uSEterm_ch();
int uSEfunc();
int uSEunpend_key();
// 1 when the end of the last line was shown as a newline (echo on).
int uSEnewline_shown();

// For a hot key during a line: uSEhotkey pre-loads the next line with the
// text and cursor of the line being edited, so the input resumes unchanged;
// uSEbos moves its cursor to the start and uSEdeol erases to its end.
void uSEhotkey();
void uSEbos();
void uSEdeol();

// 1 when byte ends input as a delimiter: its bit in uDELIMtable, or the
// function-key lead byte 30 with BBCHAR's "FKT".
int uISdelim(int byte);

// Reads BBCHAR (start-up): words separated by "/", leading ones skipped;
// "FKT" sets kBbcharFkt, "8BT" clears uSTRIP (and keeps it clear when the
// output switches are read again); other words are ignored.
void uSETbbchar();
