// Field pack and unpack code: by internal type, the RFORM letters of a
// field, its variables in PACK and UNPACK lists, its declaration, the
// conversion lines after unpacking and before packing (two-digit years and
// the year-month-day companion of day-first dates included), the
// character-handling switch around a file's conversions and the record-type
// test of files that hold several record types.
//
// A field N is held as N (numeric), N$ (its stored bytes), NR (types 29,
// 30, 32, 33, 35: the date in year-month-day order) and N% (type 9: the high
// part).
#pragma once

#include <string>

// Appends the RFORM letters of one field to format and its length to
// position.
void qSQLrf(int type, int length, char sign, std::string* format, int* position);
// The field's variables in a PACK or UNPACK list.
std::string qSQLpac(int type, const std::string& name, const std::string& tail);
// Enters "RFORM Z<number><format>" and, for a list, the PACK or UNPACK line
// over the record variable from position + 1.
void qSQLrfent(const std::string& list, const std::string& format, int number, int position, bool pack,
               const std::string& record);
// Adds the current field's declaration to the accumulators.
void qSQLmakeinit(const std::string& prefix);
// The conversion lines of the current field: after reading (unpack), or the
// companion's reverse.
void qSQLunpfld(char sign, bool unpack);
// The conversion line of the current field before packing.
void qSQLpackfld(char sign);
// Conversions of every pack/unpack entry of FROM file rec (single: the
// fields of one occurrence; otherwise the repeating ones), framed by the
// character-handling switch.
void qSQLunpread(int rec, bool single);
// The character-handling switch of FROM file rec: mode 1 before its
// conversions, 2 after; nothing when the codes agree.
void qSQLinitcrm(int rec, int mode);
// The record-type test of FROM file rec: with test_line, an IF at that line
// jumping to target; otherwise a line at the main counter, entered when
// enter is set. Returns the translated condition.
std::string qSQLrectyp(int rec, int test_line, int target, bool enter);
// A text or a big-endian number of the set-line record.
std::string qSQLsetstr(int offset, int length);
long qSQLsetnum(int offset, int width);
