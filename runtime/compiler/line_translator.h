// The line translator: turns the line in input_line into byte code piece by
// piece, storing a numbered line in the program and running an immediate
// one, with one retry pass that splits the line at every "\" when the first
// pass meets a syntax error inside a recogniser.
#pragma once

// mode 0: a typed line at the prompt; mode 1: a line of an entered file or
// a generated line (every piece without an error is stored).
void uTokenizeInputLine(int mode);
void uTokenizeInputLine2(int mode, int nostore);
// Analyses and compiles the current piece: 0 done, 1 retry wanted, 2 the
// piece was kept as text.
int uANALYSE();
void uGENcode();
void uSAVEline(int multi, int first);
void uDOline();
// Removes the last n nodes that this line added, newest first.
void DeleteLastLines(int n);
// Reports a syntax error of a typed line, offers the line again and
// returns to the prompt.
[[noreturn]] void report_typed_syntax_error(int n);
// Shows input_line and the text of message n as a warning; the line goes on.
void uSYNwarning(int n);
// The dialect revision in the numeric variables "#REV1" to "#REV3": -1
// leaves a variable alone when setting and stands for a missing one when
// reading.
void uSetAtRev(int a, int b, int c);
void uGetAtRev(int* a, int* b, int* c);
// Installs the translator's links to the name tables, labels and line
// table (done by the first translation; tests call it directly).
void uTRANSlinks();

// Last syntax error of the line, 0 for none.
extern int synerr;
extern unsigned char uFromAnalyse;
extern int TokLineCount;
