// Output destinations of a report program: where the report goes (the
// screen, a printer "@LPT<n><width>", or a file, with a name of its own made
// for delimited, binary and mail-merge output that was sent to the screen or
// a printer), and the subroutines that open, write and close it (54900 to
// 54948); the binary record line (53200), keyed or not, and the mail-merge
// line (53000) built from its template.
//
// A keyed binary output is two files: the data file of fixed records behind
// a header record 0 (-2, -1 and the record count, big-endian), and the index
// "<name>X", a key file of the run-time whose block 0 the fixed set-up
// subroutine at 58300 writes. The record count is written back at the close,
// so a second run appends.
#pragma once

#include <ctime>
#include <string>

// The destination the report writes to (QReport's flags and name); for
// DIF or binary output to the terminal or a printer, and mail merge to the
// terminal, a file named after the time and the job.
void qSQLdestination();
// That name: kind ("DIF", "BN", "ML"), the day, "B" plus the hour, the two
// digits of the minute and the job number.
std::string qSQLoutname(const char* kind, const std::tm& when, int job);
std::string qSQLoutname(const char* kind);

// The open (54900), close (54930), blank-line (54935) and write-line
// (54940, 54942) subroutines; on the terminal only the two RETURNs.
void qSQLopline();
void qSQLclline();
void qSQLblankline();
void qSQLwrline();

// The bytes a binary record gives an item of type code t and byte length n.
int qSQL_Binary_Get_Bytl(int type, int length);
// The binary record line (53200, or the last level's sub-total in the
// totals-only mode).
void qSQLbinliner();
// Whether the output is binary with key items (set-line byte 116).
bool qSQLkeyedbinary();

// The download of a DIF file to the graphical client's machine (set-line
// byte 114 "Y", or "E" to open it in the spreadsheet program there), at
// the end of the report when a client is attached. The open command is
// left out when the file name or the sheet text holds a byte the client's
// command would take as its own syntax; the transfer still runs.
void qSQL_DownloadOutput();
// Whether a text may go into the spreadsheet's open command.
bool qSQLcommandsafe(const std::string& text);

// The run date into KQLD1$ (fixed in the test mode).
void qSQLrundate();

// The mail-merge template's text; query error 485 when it cannot be read.
std::string qSQLmailtemplate(const std::string& name);
// The mail-merge line (53000).
void qSQLmailline();
