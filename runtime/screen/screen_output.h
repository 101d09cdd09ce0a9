// The screen manager's way to the terminal: the output function, with the
// copy of all screen output in the file named by BBSCROUT and the copy to
// standard error for tracing; and the screen-size read-outs.
#pragma once

// Writes the bytes to standard output's descriptor, repeating a write that
// a signal interrupted at most 10 more times; what was written is also
// copied to standard error (when tracing asks) and to the copy file.
// Returns the result of the last write: the count written or -1.
int output(const char* bytes, int n);

// Reads BBSCROUT: unset or empty closes the copy; otherwise the named file
// is created anew. Output still pending when a copy was open goes to that
// copy first. A file that cannot be created is forgotten and raises
// run-time error -1, except while the job starts (at_startup), when a copy
// already open under the same name is also kept.
void uScrOutInit(int at_startup = 0);
// 0, or -1 when the file cannot be created.
int uScrOutOpen(const char* name);
void uScrOutClose();
void uScrOutWrite(const char* bytes, int n);
// Screen output also goes to standard error.
void set_output_debug(int on);

// The screen manager's current rows and columns.
int uGETnrow();
int uGETncol();
// The screen manager's finish at exit.
void uVIDfinish();
