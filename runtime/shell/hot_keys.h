// Hot keys 1 to 15: a host command typed by one key, or a line of the
// running program reached with GOSUB.
#pragma once

#include "shell/shell_state.h"
#include "store/program_levels.h"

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
// A new level starts without the lines of the keys, which its record keeps
// for the return; the return gives them back.
void hot_keys_level_save(LevelStateRec* record);
void hot_keys_level_restore(const LevelStateRec* record);
// A hot key from the keyboard layer (codes 201 to 215 are keys 1 to 15).
// Returns 1 when it was handled.
int uDOhot(int key, int from_line_editor);
// Starts the program a "!" hot key names (its name, then text for COMMON)
// by SWAP from the input statement the job waits in; nothing happens when
// a hot key's program already runs, the job is at no input statement or
// the program is not found. Does not return when it starts.
void uQRBhot(const char* text, int from_line_editor);
// A level ended while a hot key's program runs: when the level it started
// from is current again, uQRBhot_end_x.
void uQRBhot_end();
// Back from a hot key's program: the interrupted line runs its input again
// with the time-out that was left, on the restored screen (does not return).
[[noreturn]] void uQRBhot_end_x();
// Forgets a running hot key's program (at every return to the prompt).
void uQRBhot_clear();
