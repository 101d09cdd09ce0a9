// The logical file table: numbered views of records inside physical files,
// kept in the program's string variable LFTABL$, 26 bytes an entry (entry n
// from 1 at byte 26 x (n - 1)), all numbers big-endian:
//   0 u16 physical channel      2 u32 start offset of record 0
//   6 u16 flags (2: exclusive)  8 10 bytes name, also the record lock name
//  18 u16 record length        20 u32 highest record (16777215: no limit)
//  24 type letter ("L" linked, "D" direct, "I" index, "Q" queue; 0 free)
//  25 not written here.
// LOPEN fills an entry from a volume file (32-byte entries in a file whose
// name ends in "VL", the data in the sibling "...DB" file) or from operands
// the program gives. The volume file stays open between LOPENs of the same
// volume; CLOSE of all channels closes it.
#pragma once

#include <cstdint>

constexpr int kLfEntryLen = 26;
constexpr int kLfNameLen = 10;
constexpr int64_t kLfNoLimit = 16777215;

struct LogicalFile {
  int chan = 0;
  int64_t start = 0;
  int flags = 0;
  char name[kLfNameLen + 1] = {};  // up to the first blank or NUL
  int reclen = 0;
  int64_t highest = 0;
  char type = 0;  // upper case
};

// Address of entry n: 9068 below 1, 86 without LFTABL$ or past its size.
unsigned char* uLFpos(int n);
// Entry n decoded (its channel not checked).
LogicalFile uLFentry(int n);
// What the lock and index calls take of logical file n: its physical
// channel, its number (the entry's start: for an index file the index's
// start offset, or its index number 1 to 511 as in a key descriptor) and
// its name as the lock name (NUL-padded to kLfNameLen). The channel is not
// checked.
struct LogicalKeyArgs {
  int chan = 0;
  int64_t number = 0;
  char lock_name[kLfNameLen] = {};
};
LogicalKeyArgs uLFkargs(int n);
// Entry n decoded and its channel checked (27, 44) and activated.
LogicalFile uLFvars(int n);
void uLFsetup(int n, int chan, int64_t start, int flags, const char* name, int reclen, int64_t highest,
              char type);
// 1 after reporting 42 when entry n is in use and may not be overwritten
// (BBLFTABOVR off, the Calbrix mode off); else 0.
int uLFcheck(int n, int returning);

// LOPEN from a volume: 0, or the reported error in the returning form.
int uLFopen1(const char* name, int n, int flags, int returning);
// The preamble's record length, last record, offset and type for uLFop2.
void uLOPRE(int reclen, int64_t last, int64_t offset, char type);
// LOPEN of a defined area on channel chan.
int uLFop2(const char* name, int n, int chan, int flags, int returning);
// The channel of a data file, opened on the first closed channel when no
// channel holds it: -1 when it cannot be opened, -2 when the file control
// table refuses it (BBEXCL on: registered exclusively when asked, else
// shared). With BBCASE set the name follows the case rule.
int uGETchan(const char* path, int exclusive);
// With BBTRACE bit 1: "label <text>" and a new line on the console, at the
// steps of a logical open.
void lftrace(const char* label, const char* text);
// The check of a queue file (type "Q") under the record lock of the logical
// file's name over its first record: 0, or the check's error.
int uQcheck(int chan, const char* name, int64_t start, int reclen);

// Closes the volume file and forgets it; forgets only its name; forgets
// LFTABL$'s variable number (a new program); forgets the remembered data
// file channel when it is chan.
void uVLclose();
void uCLRlfile();
void uCLRlfsno();
void uCLSlfchan(int chan);
