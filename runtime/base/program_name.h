// The names of the current and the previous program, without directories:
// what error reports, the lister's heading and SAVE without a name use.
// "SCRATCH" is the name of a workspace that NEW emptied; it names no file.
#pragma once

#include <string>

const char* uUprognam();
const char* uLASTprog();
// The previous program name becomes "SCRATCH".
void uSETlpnam();
// name becomes the current program name; the current one becomes the
// previous one.
void push_program_name(const std::string& name);
// After NEW: the current name becomes the previous one (SCRATCH when there
// was none) and the current name is SCRATCH.
void program_name_after_new();
