// Message texts by number: the numbered message file (BBERM, 64-byte
// records, record n at n * 64) and the message text file (BBQRTERM, else
// BBQRBERM); the full error text and its report to the user.
#pragma once

#include <cstdint>

// Longest message or error text (a buffer holds one more byte for the NUL).
constexpr int kErrTextMax = 500;
// Bytes of one record of the numbered message file.
constexpr int kMsgRecord = 64;
// Highest number read from the numbered file; above it only the text file.
constexpr int kMsgNumberedMax = 9000;
// Record of host error -1 in the numbered file (host error -k is 256 + k).
constexpr int kMsgHostBase = 256;

// Text used when a message is in neither file (it takes the number).
extern const char* const ErrMsgFilesError;

// Text of message n into buffer (size bytes, NUL-ended); returns its length.
int uBER(int n, char* buffer, int size);
// The same, returning the text's length.
int uERMES(int n, char* buffer, int size);
// Text of n from the message text file; the missing-text message when it is
// not there (returns 1 then, else 0). For 9139 the failing channel's file
// name is appended.
int uHVerr(int n, char* buffer, int size, int close);
// Reads n's text from the message text file into buffer (kErrTextMax + 1
// bytes): 0 found, -1 missing.
int uRead_Message(int n, char* buffer, int close);
// Writes message n: to the console when to_console is not 0, else to
// standard output followed by carriage return and newline.
void uPRINT_msg(int n, int to_console);
// Closes the numbered file so that the next lookup reopens it.
void uBERclose();
// Every "QRB" (any case) becomes "QRT" when its first letter is a capital,
// "qrt" otherwise. At most kErrTextMax characters are looked at.
void ConvertQRBtoQRTorSQL(char* text);
// The full error text: "ERROR n - " and the message, with " At Line ..." and
// " In <program>" when an error position is recorded and a program runs.
// buffer holds kErrTextMax + 1 bytes.
void uERmes1(int n, char* buffer);
// Optionally the debugger window, then a newline, text and a newline to the
// console, flushed.
void uReportErrorToUser(const char* text, int debug_window);
// Line reference text of a line node: its line number text and
// " (Physical line %d)". The text lives in a static buffer.
const char* uReportLineStr(int32_t node);

// The line number text of a node alone, into buffer (at least 32 bytes).
void uReportLineStrf(int32_t node, char* buffer);
// Physical line number of a node (0 when the line table cannot tell).
int32_t report_physical_line(int32_t node);
