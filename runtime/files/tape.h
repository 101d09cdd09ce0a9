// Tape channels (kind 7): the open of a tape device on a channel and the
// tape operations of MTDIO on it, through the host's magnetic-tape control
// requests, or with the generic driver (BBGENTAPE), for a device or file
// without them, by plain reads in 512-byte blocks.
//
// Each operation leaves the channel's status word: its result with 0x840
// added: 1 done, 0x8101 end of file on a read, 0x8400 an input/output
// error, 0x8081 rewound, 0x8100 a forward move stopped early, 0x8080 a
// backward move stopped early, 0x9000 not possible with the generic driver.
#pragma once

#include <cstdint>

// The generic driver from BBGENTAPE at start-up, or as set.
void MT_SetGenTapeType(int flag);
int MT_UseGenericDriver();

// OPEN of the tape device name on channel, after skipping files: 0, -10
// (cannot open, rewind or skip) or -48 (in exclusive use elsewhere).
int mtdio_open(int channel, const char* name, int files_to_skip);

enum TapeOperation : int {
  kTapeRead = 1, kTapeRewind = 2, kTapeForward = 4, kTapeBackward = 5, kTapeWrite = 6, kTapeEof = 7,
  kTapeNothing = 8,
};

// One operation on an open tape channel (the caller checks the channel).
// Read: at most *length bytes into data, *length the count read; write:
// *length bytes of data; moves: count records (0 means 4096), *done the
// records moved. Returns the status word; *einval is set when the host
// refused the request as invalid. Rewinding a channel written since its
// open first reopens it read-only by name: -10 when that fails.
int tape_operation(int channel, int op, unsigned char* data, int* length, int count, int* done, bool* einval);
