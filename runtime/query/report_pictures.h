// Pictures and date items of the report lines: the piece of a PRINT USING
// format that prints one item (a tab to its column and a field directive
// from the dictionary's tilde picture or from the item's type), the lines
// that turn a stored date into the number the date directives print, and
// an item's column heading and width and the report title.
//
// A tilde picture is "~mask~c~e~": the mask's literal prefix, then a run of
// placeholder characters c (optionally "." and more, the decimal places,
// and a last "s" for a trailing sign); e is the fill character.
#pragma once

#include <string>

#include "query/query_state.h"

struct PictureOptions {
  bool group = false;         // a break level's group field (no kind, no width)
  char zero_blank = ' ';      // "Y": a zero prints as blanks
  std::string decimal_prefix; // in front of a decimal-count variable's name
  bool no_tab = false;        // mail merge and report forms: no leading tab
  int length = 0;             // the display length the caller prints with, 0: the item's
  std::string decimals;       // a variable the decimals print with, in place of the item's decimal field
};

// The format piece of item at column; *length receives the item's display
// length (a tilde picture sets it). Query error 407 (places 5 and 6) for a
// malformed tilde picture, 859 and 860 for a picture variable.
std::string qSQLpict(const QSelected& item, int column, const PictureOptions& options, int* length);

// The generated name of the field (of item's file, else a variable) that
// holds the decimals of an item whose decimals are held elsewhere.
std::string qSQLdecimalholder(int rec, const std::string& holder);

// The date conversion line(s) of item n into KQLDn (or KQLDn$ for type 26)
// from the variable prefix + the item's name + suffix.
void qSQLevaldate(const std::string& prefix, const QSelected& item, int n, const std::string& suffix);

// The date value KQLDn of the day number in v: six digits, or eight for a
// display length of 10 or more, in the dictionary's date order.
void qSQLdaynumberdate(const std::string& v, int n, int length);

// The date text KQLDn$ from KQL11 (day), KQL12 (month), KQL13 (year).
void qSQLaosdate(int n);

// The column heading of a selected item (quotes become blanks) and its
// width; the width is also added to the item's width code (100 x width).
std::string qSQLgetcolhdr(const QSelected& item);
int qSQLgetcolwid(QSelected& item, bool quoted, std::string* heading);

// The report title: the set line's, or message 330 and the first file's
// description.
std::string qSQLgethdr();
