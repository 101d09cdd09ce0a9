// Program commands: the current program's name and NEW, which clears the
// workspace to an empty program named "SCRATCH".
#pragma once

// Current and previous program names (without directories).
const char* uUprognam();
const char* uLASTprog();
void uSETpnam(const char* name);
void uSETlpnam();

// NEW: an empty level, cleared, then back to the loop with code 5.
[[noreturn]] void uNEW();
// The clearing part of NEW (also after a failed load).
void uNEWdo();

// BBEXTN and BBCASE, read at start-up.
void uSETextn();
void uSETcase();
const char* program_extension();
int upper_case_names();
