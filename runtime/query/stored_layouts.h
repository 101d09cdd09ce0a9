// Stored report layouts. A layout is a page width, numbered text lines of
// one kind each (H page header, S group header, B body, G group total, T
// grand total, F page footer) and items placed at columns of those lines.
// The dictionary keeps it as one REPT record, a REPL record per line and a
// REPI record per item, each repeating its key from byte 4:
//   REPT  "REPT" name(10)                        page width at 54
//   REPL  "REPL" name(10) line(4)                kind 22, level digit 23,
//         text length 24, text 28, then condition length and text
//   REPI  "REPI" name(10) line(4) column(4)      item name 26, record 44,
//         type 54, length 55, decimals 59, summary kind 63, occurrence 67,
//         attributes 71 and 75, zero-blank 79, distinct 80, arguments 84,
//         picture length 88, picture 92 (its first letter the item kind),
//         then the occurrence variable, the percentage base and the
//         arguments, 28 bytes each where present.
//
// QSQLCHK (any mode but 1) builds the default layout of a parsed query and
// appends it; a REPORT query takes its select list back from a layout.
// Appending is shared with other jobs: the free offset (dictionary bytes 1
// to 4) is read, the records written behind it and the offset written back
// under a lock of those four bytes in the lock table, named after the
// dictionary. Records reach the disk before the offset that passes them,
// and the offset before the keys that reach them, the REPT key last: a job
// killed at any point leaves only bytes that no key reaches.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "query/query_state.h"

// A line of a stored layout as read.
struct FormLine {
  int number = 0;
  char kind = ' ';
  int level = 0;  // 1 to 10 (the digit "0" is 10), 0 none
  std::string text;
  std::string condition;  // at most 100 characters
};

// An item of a stored layout as read.
struct FormItem {
  int line = 0, column = 0;
  std::string name, record;  // a blank record names a variable
  char type = ' ';
  int length = 0, decimals = 0, sum = 0, occ = 0;
  int positive = 0, negative = 0;  // attributes
  char zero_blank = ' ';
  bool distinct = false;
  std::string picture;              // its length is the item's width
  std::string occ_name, base_name, base_record;
  // The arguments of a variable that takes them: name and record (blank
  // for a variable).
  std::vector<std::pair<std::string, std::string>> args;
  char kind() const { return picture.empty() ? ' ' : picture[0]; }
  int width() const { return static_cast<int>(picture.size()); }
};

// Most lines a stored report may have.
constexpr int kMaxFormLines = 100;

// QSQLCHK's layout mode: the default layout of the parsed query, stored
// under the name and page width of argument 4 (10 characters and 4 bytes
// big-endian). A name already stored, or a failed write or key add, ends
// the call with status 795 and no error block.
void qSQLCreateReport();
// The REPORT query: the stored layout's field and variable items become the
// select list (652 no layout or more than 100 lines; 362, 832, 833, 834).
void qSQLParsReport();
// The display picture of a selected item in a layout's text, and its
// length; widen gives a SUM two more places.
std::string qSQLGetLinePict(const QSelected& item, bool widen, int* length);
// The REPORT query's lines in line order, and the items of one line in
// column order, read from the dictionary.
std::vector<FormLine> qSQLformlines();
std::vector<FormItem> qSQLformitems(int line);
