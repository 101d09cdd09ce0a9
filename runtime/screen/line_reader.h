// The line reader: the pre-load of the next keyboard line, the keyboard
// line through the line editor, and uGETS, the line input of the command loop and the framework library.
#pragma once

#include <string>

#include "screen/line_editor.h"

// Pre-loads the next keyboard line with text (at most 255 characters);
// flags is the editor's start position.
void u27setup(const char* text, int flags);
// Drops a pending pre-load.
void u27kill();
// 1 while a pre-load waits for the next keyboard line.
int u27pending();
// The text of the pending pre-load ("" when none), and the editor's start
// position it gives (-1 when none).
std::string u27text();
int u27start();

// Reads one keyboard line through the editor (the field length of the input
// definition block, a pending pre-load) and returns its length; the text is
// keyboard_line, NUL-terminated.
int uKBbuf();
const char* keyboard_line();
// The same in function-key mode: the number of the function key that ended
// the line (1 to 60), -1 for a code that names none, 0 when no function key
// ended it.
int uKBfkbuf();

extern "C" {
// One command or input line into buffer: at most 256 characters,
// NUL-terminated, no newline. Returns its length. With flag set while the
// debugger is on, its function-key row comes first and the line may end in
// a function key, whose number goes to fkey.
int uGETS(char* buffer, int flag);
}
