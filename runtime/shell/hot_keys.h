// Hot keys 1 to 15: a host command typed by one key, or a line of the
// running program reached with GOSUB.
#pragma once

#include "shell/shell_state.h"

// Hot keys 1 to 15: a command text (a leading "!" names a program to start)
// or a line run with GOSUB.
constexpr int kHotTableSize = 256;
constexpr int kHotMaxText = 79;
// HOT n, text: sets key n's command (an empty text removes it) and clears the
// key's line. Other key numbers are ignored.
void uHOT(int key, const char* text);
// Sets the line of key n; returns its previous line, -1 for a key outside
// 1 to 15.
int uHOTsetlno(int key, int line);
// The command of key, nullptr for none.
const char* find_hot(int key);
// Offset of key's entry in the table, or of the terminating zero.
int hot_pos(int key);
void remove_hot(int key);
void change_hot(int key, const char* text);
// Forgets every hot key.
void hot_reset();
// A hot key from the keyboard layer (codes 201 to 215 are keys 1 to 15).
// Returns 1 when it was handled.
int uDOhot(int key, int from_line_editor);
