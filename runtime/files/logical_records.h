// The record bodies of GETREC, DELREC, LREAD and LWRITE on a logical file's
// channel, for the statements and the packages: the record lock around the
// changes of the free chain, the record layer's codes turned into run-time
// errors. Records of a plain file lie at start + record length x record.
#pragma once

#include <cstdint>

// The number of a new record; the lock named name covers bytes 0 to 13 (at
// most the record length) of the data while the free chain changes.
int64_t uGRbody(int chan, const char* name, int64_t start, int reclen, int64_t highest, int package);
// Returns record to the free chain: 9064 for a record below 1.
void uDRbody(int chan, const char* name, int64_t start, int reclen, int64_t record, int package);
// Reads record into buffer (reclen bytes): the count read. With
// BBNEWRECZERO (on unless "N") what lies beyond the file's end reads as
// zeros and counts.
int64_t uLRbody(int chan, int64_t start, int reclen, int64_t record, unsigned char* buffer, int package);
// Writes length bytes to record, the rest of the record zeros.
void uLWbody(int chan, int64_t start, int reclen, int64_t record, const unsigned char* buffer, int length,
             int package);
