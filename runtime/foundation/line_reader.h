// The line reader: one typed line in raw mode, with echo, rub-out and line
// delete, ended by the terminator keys; the pre-load of the next line; and
// uGETS, the line input of the command loop and the framework library.
#pragma once

// Line-delete echo characters.
extern int ldel_c1;
extern int ldel_c2;

// Edits one line in buffer (room for field_len characters). preloaded
// characters already stand in it; they are shown when start is not -1, and
// typing goes on behind them. Returns the line's length; the key that ended
// it is uSEterm_ch.
int uSEbuf(char* buffer, int preloaded, int field_len, int start, int fkey_mode);
int uSEterm_ch();

// Pre-loads the next keyboard line with text (at most 255 characters);
// flags is the editor's start position.
void u27setup(const char* text, int flags);
// Drops a pending pre-load.
void u27kill();
// 1 while a pre-load waits for the next keyboard line.
int u27pending();

// Reads one keyboard line through the editor (the field length of the input
// definition block, a pending pre-load) and returns its length; the text is
// uKBline, NUL-terminated.
int uKBbuf();
const char* uKBline();

extern "C" {
// One command or input line into buffer: at most 256 characters,
// NUL-terminated, no newline. Returns its length.
int uGETS(char* buffer, int flag);
}
