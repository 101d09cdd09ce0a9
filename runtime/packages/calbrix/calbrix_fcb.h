// The Calbrix file control block and file creation: the 80-byte block a
// program learns its files through (CHECK by name, FCB of a channel, CREATE
// of a new file, the in-line FCB$), INIT that empties an open file, and the
// built-in SETMREC that raises a file's record count. Only the files'
// headers are read and written here; their contents are the keyed and data
// files' own.
//
// The block, numbers low byte first unless marked:
//   0-7   the name: 12 characters upper-cased, three packed into two bytes
//         with the punctuation " @._"
//   12    type letter ('D', 'U', 'I', 'J', 'R', 'T')
//   15-17 inode, low 24 bits       18-20 size / 512, low 24 bits
//   21-23 record capacity          24-25 record size (512 for key files)
//   26-27 key length (key files)   28-29 day number of the status change
//   30-32 last record in use       33-35 delete chain (0 when empty)
//   37-40 size, low 32 bits        36-37 'R' only: size, high byte first
//                                        (written after 37-40)
//   47-49 active count             50-51 day number of the modification
//   69-79 with large files: the high bytes of the sizes and counts
// Everything else, the drive and user bytes among it, is 0.
#pragma once

#include <cstdint>
#include <string>

constexpr int kFcbLen = 80;

// The block of an open descriptor with the given name and type letter.
void calbrix_build_fcb(int fd, const char* name, int type, unsigned char* fcb);
// The block of a channel's file (after its channel check).
void uCXgetfcb(int chan, unsigned char* fcb);
// A file time as the dialect's day number.
int32_t tojul(int64_t time);
// The built-in SETMREC new-maximum, channel.
void uCXset_max_rec();
