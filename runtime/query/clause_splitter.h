// The clause splitter and the select list: the query is one upper-cased
// line of a verb, a select list and clauses introduced by fixed keywords.
// This module cuts it into clauses, parses the select list, FROM, GROUP BY,
// SORT BY and LEVEL, and gives every other parser the item reference
// scanner (record.name:occurrence) and its resolution in the dictionary.
#pragma once

#include <string>

enum Clause : int { kClSelect = 0, kClFrom, kClWhere, kClGroupBy, kClSortBy, kClFor, kClLevel, kClauses };

// Keyword table: number n's keyword with its trailing blank.
extern const char* const LITcc[21];
// The first keyword number in first..last that the text at pos begins with,
// 0 for none.
int qSQLgetcmd(const std::string& text, int pos, int first, int last);

// Upper-cases outside double quotes, "[" and "]" become "(" and ")"; with
// strip a "," outside parentheses and a ";" outside quotes become blanks.
void qSQLupper(std::string& text, bool strip);
// Skips advance characters, then every character of set.
int qSQLskip(const std::string& text, int advance, int pos, const char* set);
// Clause boundaries, then the clauses in their parse order.
void qSQLsline();
void qSQLchkcmd();
// Whether clause c is present, its start and end (exclusive).
bool qSQLclause(int c, int* start, int* end);

// An item reference as scanned.
struct ItemRef {
  std::string record;  // empty when none was given
  std::string name;
  int rec = 0;         // the record's FROM number, 0 none
  int occ = 0;         // 0, a fixed occurrence, or minus a named occurrence
};
// Scans an item reference at pos (up to end); returns the position after it.
int qSQLitem(int pos, int end, ItemRef* out);
// Resolves a scanned name: true with *item the field index (record 1 to 20)
// or the variable's generation number (record 99); false when it is not in
// the dictionary (or is a generated "KQ" name asked as a variable).
// A variable that takes arguments is not added here: *item is 0 and the
// current item holds its name, VARI offset and type for qSQL_ParsFunction.
bool qSQLchkitem(int* rec, const std::string& name, int occ, bool make_var, int level, int* item);
// Whether a resolved item is a variable whose argument list is still to parse.
inline bool qSQLargvar(int rec, int item) { return rec == 99 && item == 0; }
// Whether a character belongs to a name.
bool qSQLnamechar(char c);
