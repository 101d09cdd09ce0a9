// Printer definitions: for each printer type of the file named by BBPDF, an
// init sequence, a term sequence and up to 20 sequences for the printer
// codes @(-100) to @(-119).
//
// The file is text: "type n" starts the definition of printer type n and
// every following line belongs to it; "init" and "term" with a byte list
// set its sequences, "@(-n)" with a byte list the sequence of code n; "rem"
// lines are ignored. Lines are read lower-cased, tabs as blanks, at most 500
// characters. The sequences are counted values in one store of 500 bytes a
// type.
#pragma once

constexpr int kPdfMaxLine = 500;
constexpr int kPdfStorePerType = 500;
constexpr int kPdfMaxCodes = 20;
constexpr int kPdfFirstCode = 100;
constexpr int kPdfLastCode = 119;

// Reads the printer definition file: 0, or -1 after printing
// "\nBBPDF failed %d\n" with the failing line's number (-1 when the file
// cannot be opened or holds no "type" line). A failed read leaves no
// definitions. A value that does not fit the store ends the job with fatal
// 9087.
int uPDF_INIT(const char* path);
// Forgets every printer definition.
void uPdfMemFree();
// For the first definition of printer type: what 0 copies code's sequence
// into buffer, 1 the init sequence, 2 the term sequence; returns its length
// (0 when the type has none). -1 for a type without a definition (buffer
// emptied) and for any other what.
int uPRTget_at_pdf(int type, int code, unsigned char* buffer, int what);
