// Source lines from files: ENTER of a source text file (its lines are
// translated as if typed, numbered ones stored), and "@" batch command
// files whose lines replace keyboard input.
#pragma once

#include "shell/shell_state.h"
#include <cstdio>
#include <string>

// Reads one source line into buffer (size characters at most, plus the
// newline and the NUL): 0 a line, 1 end of file with nothing read, 2 the
// line was longer than size.
int uFgets(char* buffer, int size, FILE* stream);
// Opens a source file by the search rules (BBSOURCE, "!", "=", "/", "^").
FILE* uSRCopen(const char* name);
// Opens name into ent_f: 1, or 0 when it cannot be opened or is a saved
// program; with raise set those are run-time errors -10 and 89.
int uOpenEnterFile(const char* name, int raise);
// Translates the line read into input_line; status 2: it was too long.
void uProcessLine(int status);
// Enters the file: 1, or 0 when it cannot be opened (raise 0).
int uEnterByName2(const char* name, int raise);
int uEnterByName(const char* name);
// The ENTER statement: source access unless a program runs.
void uENTER(const char* name);
void uENclose();

// The include stack, pushed by the include procedure while a file is
// entered or a line typed. uENsave keeps the current stream and line count for the level
// (0 when three levels are in use); the procedure then opens the include
// file into ent_f and names it with uSaveIncName. uEndInclude, at the
// include file's end, closes it and goes on with the outer file.
int uENsave();
void uSaveIncName(const char* name);
void uEndInclude();
// The Calbrix include procedure for an entered line that calls it (line,
// its line number or 0, skip set when nothing is stored): pushes the include
// stack, opens the file named after the first word that begins with "I"
// (trailing ':' dropped) to be entered next, and gives back the line to
// translate in its place: "<number> rem INCLUDE <name>", or empty with skip
// set. Three levels nested: run-time error 95; no such file: -150.
std::string uCXinclude(const char* line, int number, int skip);
// After a typed line: the file that its include opened is entered as ENTER
// enters a file, its lines behind the typed line's remark.
void enter_typed_include();

// Generated lines: the text translated as a typed line of a file, every
// piece stored, no message; the result is the syntax error number (0 none).
// uDENTERit translates input_line; uDENTER1 (query compiler, EVAL) and
// uDENTERqrt (the run-time's own lines) copy their text there first;
// uDENTER is the DENTER statement.
int uDENTERit();
int uDENTER1(const char* text);
int uDENTERqrt(const char* text);
int uDENTER(const char* text);
// The query compiler's entry: uDENTER1 of the whole text; a text longer than
// the input line holds is refused (syntax error 1547), never cut.
int enter_generated_line(const char* text);

// Batch files: a line "@name" opens name as a batch file (1); 0 for any
// other line, a missing file or 10 open files.
int uBATCH(const char* line);
// The next batch line into buffer (echoed to the console); 0 when no batch
// file is open. The end of the last file goes back to the prompt.
int uBAget(char* buffer);
void uBAclose();
