// Program commands: the current program's name, and the verbs that move
// whole programs between program files and the workspace (SAVE, REPLACE,
// LOAD, RUN with a name, NEW).
#pragma once

#include <string>

#include "base/program_name.h"
#include "store/program_search.h"

// Verbs (escape routines: no arguments, a word the engine ignores; the
// name, where there is one, is the engine's program_name_operand).
int uSAVE();
int uSAVE1();
int uSAVEV();
int uSAVEV1();
int uREPLACE();
int uREPLACE1();
int uREPLCV();
int uREPLCV1();
int uLOAD();
int uRUNF();
// NEW: an empty level, cleared, then back to the loop with code 5.
[[noreturn]] void uNEW();
// NEW up to its return to the command loop, which the caller makes.
void clear_for_new();
// The clearing part of NEW (also after a failed load).
// laid_out: uTabSetEmpty has just laid the tables out, their cells 0.
void uNEWdo(bool laid_out = false);
// An empty level laid out, then uNEWdo: what a failed load leaves.
void clear_to_empty_level();

// Plain entry points behind the verbs.
void uDOsaveit(int with_values, const std::string& name);
int uREPLACEit_Internal(const std::string& name, int with_values);
void uREPLACEit(const std::string& name, int with_values);
// REPLACE without values of name (the extension added), or of the current
// program (nullptr, no extension added).
void replace_program_without_values(const char* name);
void load_program(const std::string& name);
// The path SAVE and REPLACE write for a name (the current program name
// becomes the name with its extension).
std::string save_path(const std::string& name);

// Puts the verbs into the engine's escape table (once, at start-up).
void install_program_command_escapes();
