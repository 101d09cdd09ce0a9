// The key of the current program (BBKEY) and the source access it gives: a
// program saved with a key lists, edits and debugs only while the same key
// is set, or while BBDEBUG is on for a program without one.
#pragma once

// BBDEBUG is on.
int uDBenv();
// 2 when the program has no key, 1 when BBKEY matches it, 0 otherwise.
int uKEYcheck();
// Sets the program's key to text unless the current key refuses access.
void uCHANGEkey(const char* text);
// The current program's key (empty for none), as program files carry it.
const char* current_program_key();
void set_program_key(const char* text);
// True when the current program's source may be inspected.
bool uDBallowed();
// 0 when access is allowed; otherwise a bell, "what?", and back to the prompt.
int uDBfail();
