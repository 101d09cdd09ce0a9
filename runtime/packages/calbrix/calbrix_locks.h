// Calbrix record locks: byte ranges of the data file itself, through the
// host's record locks (fcntl with BBSLOCK=Y, else lockf), never the shared
// lock table. Every lock taken is entered in the held-lock list, so that the
// descriptor pool does not close a file on which the job holds locks (the
// host would drop them). SLOCK holds a record as a read lock: another job's
// read test, which asks for a write lock, finds it taken.
#pragma once

#include <cstdint>

// The lock primitive at the channel's current position over count x size
// bytes (0: to the end of the file): op 0 unlock, 2 lock, 14 test (BBSLOCK
// only: 3 nothing in the way, 1 or 2 another job's read or write lock). -1
// on failure.
int qrblockf(int chan, int op, int count, int size);
// Byte position of record rec of a channel's data file.
int64_t calbrix_record_at(int chan, int64_t rec, int size);
// The automatic lock of a record about to be read, and the test of one
// about to be written: Calbrix error 30 when refused.
void uCXautolk(int chan, int size, int64_t rec);
void uCXwritelk(int chan, int size, int64_t rec);
// Reads BBSLOCK and BBDEACTIVATE, once when the package starts.
void calbrix_locks_init();
// Both as they are before the package starts.
void calbrix_locks_reset();
// The descriptor pool's question before it closes a channel's descriptor.
int CanDeactivateChan(int chan);
