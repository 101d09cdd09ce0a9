// Sorting through a work file: a query whose order the read order does not
// give runs in two passes. The read loop packs each accepted record into one
// fixed-length sort record (the sort keys first, then everything the report
// needs after the sort) and appends it to the work file "KQLSWF." + the
// job's number through the output buffer KQLOS$; $SORT sorts the file in
// place when it holds two records or more; a second loop reads the records
// back through the block reader, unpacks them and runs the report step.
//
// Every item is packed in a form that sorts byte by byte or as a signed
// big-endian number: numbers held in other forms (packed, display, float,
// dates of other orders) are packed as binary integers, character-converted
// strings as plain strings. A key sorts as a signed number only when it is
// packed with a signed integer letter; strings and unsigned forms sort by
// their bytes.
#pragma once

#include <string>
#include <vector>

// One key of the $SORT descriptor: bytes first to last (from 1) and kind
// (0 bytes, 2 signed number, plus 1 descending).
struct QSortKey {
  int first = 0, last = 0, kind = 0;
};

// The buffer subroutines at 54960 (append KQL$), 54970 (flush) and 54980
// (the work file's block reader).
void qSQLsortrw();
// The work file's creation at the start of the driver, its close line in
// the end range.
void qSQLsortopen();
// The banner of the sorting messages: arg 1 at the start of the run, 0
// after the sort.
void qSQLprmsg(int arg);
// The sort pass where the report step would be: the pack and append, the
// read-next blocks (read_next, written by the driver), the sort, and the
// read-back loop with the report step (report_step).
void qSQLsortdr(void (*read_next)(), void (*report_step)());
// The special sort sequence of computed variable number: when a SORT BY
// item is the variable and its dictionary record holds a list of values,
// the sequence variable (its name with "Q" behind) gets each value's place
// in the list, 99 for a value not in it, and the item sorts by it.
void qSQLsortsequence(int number);
// The keys of the sort record as the layout gives them (for the tests).
std::vector<QSortKey> qSQLsortkeys();
