// The M47 date functions: $DATE$ writes a date value (a day number, or a
// packed or decimal form) as text in one of the dialect's edit forms, and
// $VDATE checks a date text typed in an edit form and gives its value in an
// input form. Day numbers and calendar rules are the run-time calendar's,
// with the job's flag word, base century and two-digit-year window.
//
// Input forms of a value d: 1 year*65536 + month*256 + day (the year in
// full; with flag 0x10000 a century byte on top of a two-digit year, as
// 2001 always has); 2 and 2002 year*10000 + month*100 + day; any other
// value a day number. Edit forms: 1-8 the two-digit-year texts (DD/MM/YY,
// YY/MM/DD, DD-MON-YY, MON DD/YY, DDMMYY, MMDDYY, YYMMDD, YY-MM-DD), 2000-2008
// the same with four-digit years (MM/DD/YYYY first), anything else MM/DD/YY.
#pragma once

#include <cstdint>
#include <string>

// $DATE$(d, in, out): d in the accumulator, in in B, out in ARG3 (-1 takes
// the default of DATE_IN and DATE_OUT); the text is appended to the string
// being assembled.
void uM47date();
// The same text as a string operand (SFN selector kSfnDate).
std::string m47_date_operand();
// $VDATE: the text in str2, the edit form in ARG2, the input form in ARG3;
// 0 (good) or 1 (bad) into the accumulator, the value into NRES2.
void uM47vdate();

// The cores, for the tables of cases.
std::string m47_date_text(int64_t d, int in, int out);
// 0 and the value into *value for a good text, 1 for a bad one.
int m47_vdate(const std::string& text, int edit, int in, int64_t* value);
