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

// The normal (size 0) or compressed (size 1) screen. With windows on the
// base display is made again at the new size, keeping its contents unless
// BBCLS132 (on unless "N") asks the switch to clear the screen; a failure
// there raises run-time error 9871. Clearing, the definition's @(-80) or
// @(-132) sequence is sent, then its init sequence again, and the display
// is erased. 1 done, 0 when the clearing switch found no way to the size in
// the definition (no such sequence nor its normal or compressed keyword).
int uVIDcomp_norm(int n);
int uVIDnorm();
int uVIDcomp();

// The screen manager's current rows and columns.
int uGETnrow();
int uGETncol();
// The screen manager's finish at exit.
void uVIDfinish();
