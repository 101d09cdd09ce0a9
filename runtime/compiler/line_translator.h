// The line translator: turns a line into byte code piece by piece, storing
// a numbered piece in the program and handing an immediate one to the run
// function of its caller before the next piece is translated, with one
// retry pass that splits the line at every "\" when the first pass meets a
// syntax error inside a recogniser.
#pragma once

#include "compiler/compiler_state.h"

#include <cstdint>

// Runs the code of an immediate piece: code is the code buffer, byte 0 its
// length slot, the code from byte 1 on, length bytes. The engine's
// engine_run is the one the run-time passes.
using ImmediateRun = int (*)(uint8_t* code, int length);

// What translating a line gave.
struct LineTranslation {
  // The syntax error that stopped the line; 0 when it was translated.
  int syntax_error = 0;
  // A typed line's error, already reported: the message shown, the line in
  // the edit buffer, the pieces it stored taken back.
  bool reported = false;
  // The line editor offers the reported line again at the next prompt.
  bool offer_again = false;
  // An entered line's bad piece is in the program as a "?" text statement
  // (the line's split block IF is closed behind it): syntax_error is to be
  // reported, the line not kept again.
  bool kept = false;
};

// Translates line (NUL-ended). mode 0: a typed line at the prompt, whose
// numbered pieces are stored and whose other pieces are run; mode 1: a line
// of an entered file or a generated line (every piece without an error is
// stored). nostore: nothing is stored or run. Run-time errors of a run piece
// unwind as LoopJump.
LineTranslation translate_line(const char* line, int mode, int nostore, ImmediateRun run);
// Translates line as one piece, with no retry pass, storing and running
// nothing: its code is left in the code buffer and its statements in the
// syntax tree. The syntax error (0 when translated); *whole is false when
// the line holds more than one piece. The state of a translation under way
// (an immediate line running this) is kept.
int translate_single_piece(const char* line, bool* whole);
// The line being translated ("" between translations).
const char* translator_line();
// Analyses and compiles the current piece: 0 done, 1 retry wanted, 2 the
// piece was kept as text.
int uANALYSE();
void uGENcode();
void uSAVEline(int multi, int first);
// Removes the last n nodes that this line added, newest first.
void DeleteLastLines(int n);
// Reports a syntax error of a typed line: its message, the line into the
// edit buffer and offered again by the line editor, its stored pieces taken
// back.
void report_typed_syntax_error(int n);
// Shows the line being translated and the text of message n as a warning; the line goes on.
void uSYNwarning(int n);
// The dialect revision in the numeric variables "#REV1" to "#REV3": -1
// leaves a variable alone when setting and stands for a missing one when
// reading.
void uSetAtRev(int a, int b, int c);
void uGetAtRev(int* a, int* b, int* c);
// Installs the translator's links to the name tables, labels and line
// table (done by the first translation; tests call it directly).
void install_translator_links();

