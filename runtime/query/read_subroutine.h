// The read subroutine of one of the system's own files (types 1, 2, 3, 4,
// 7, 13, 14): called with KQL0 1 for the first record at the current key
// values and 2 for the next, it leaves the record's fields in their
// variables and KQERR 0, or KQERR 2 and blank fields when there is no
// (further) matching record. Its parts: the key search, the record read and
// the connection check that stops at the first record no longer matching.
#pragma once

void qSQLfilread(int rec, int type);
// "IF KQERR1<0 THEN STMA 19,942+code" and the 900 to 999 pass-through.
void qSQLcheckerr(const char* variable, int code);
