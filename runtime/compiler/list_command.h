// Listing of the program: the text of one line (its number, its statements
// and their continuation statements), the listing loop over a range with
// terminal paging, LIST to the terminal and to a new source file, and ERASE.
#pragma once

#include "compiler/compiler_state.h"
#include <cstdio>
#include <string>

void uSetLastListNode(int node);
int uGetLastListNode();
// BBNEWLIST: "Y" on, any other value off, unset leaves it.
void uNewListInit();

// Each byte below 128 through the terminal definition's output character
// map; bytes from 128 up stay.
void uMAPtdf_chars(std::string& text);

// Terminal services of a listing; tests replace them.
struct ListTerminal {
  void (*size)(int* rows, int* cols);
  void (*write)(const char* text);   // the text as it is
  int (*key)();                      // one keystroke
};
extern ListTerminal list_terminal;

// The text of one listed line into text; its length. On return *node is
// the last node the line used (the last of its continuation statements).
int uLISTone_line(int* node, std::string& text, bool to_terminal);
// The text of the first line numbered n or more into text; its length, or
// -1 (text empty) when there is none.
int uSMmake_string(int n, std::string& text);
// The longest line ENTER reads: a line listed to a file that would be
// longer is written in the lister's compact form.
inline constexpr size_t kSourceLineMax = 256;
// Lists one line to stream (nullptr: the terminal); 0 when the node has no
// code or the line needs more rows than rows_left.
int uLISTsrc(int* node, FILE* stream, int rows_left);
// Lists the nodes first..last (first -65535: the first line; last below 0:
// to the end) to stream, or to the terminal with paging when stream is
// nullptr. rows_used: rows of the first page already taken.
void uSMdo_listing(int mode, FILE* stream, int first, int last, int rows_used);

// The range of a LIST statement: pc points at the flag byte, followed by two
// line operands in the form op (LIST or LIST1) has in that line; record is
// the line's length byte (nullptr when not known), which decides that form.
void uLISTit(FILE* stream, int opcode, const unsigned char* pc, const unsigned char* record);
// The code listing of the nodes first..last (as uSMdo_listing mode 1).
void list_code(FILE* stream, int first, int last);
// LIST to the terminal; LIST to the source file or printer named name.
void uLIST(const unsigned char* pc, const unsigned char* record);
void uLIST1(const unsigned char* pc, const unsigned char* record, const char* name);
// Where a listing to a name goes: a new source file, or for a printer name
// a spool file (spooled after the listing, spool holding the spool channel
// name) or the printer device. Run-time error -1 (empty name), -9 (exists
// or other failure), -8 (permission), -10 (missing directory, or a printer
// that cannot be opened).
struct ListTarget {
  FILE* stream = nullptr;
  bool printer = false;
  std::string spool;
};
ListTarget create_list_file(const char* name);
// The header of LISTH.
void uLISTH(FILE* stream);

// ERASE of the nodes first..last: syntax error 13 (syntax set) or run-time
// error 13 for an invalid range when check is set.
void uERASEit(int first, int last, bool syntax, bool check);
// ERASE a,b of two line numbers; of two 4-byte values (-n: the line n).
void uERASE(int a, int b, bool syntax);
void uERASEqrt(int a, int b, bool syntax);
// ERASE of every line numbered first to last (the query compiler's generated
// range); with check an empty range is error 13 as uERASEit gives it.
void uERASEitSQL(int first, int last, bool syntax, bool check);
// The whole program.
void uERASEall();
