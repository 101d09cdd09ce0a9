// The Calbrix file table: for every channel opened in the mode, what the
// dialect needs to know about its file (type letter, where record 1 starts,
// record size and count, the last records read and written, the lock
// switches, its 12-character base name), filled from the file's header at
// every open and reopen. Also the hook of the channel and program layers
// (uCXintface), the command text split off a program name (GETCMD), the
// search text (GETSEA, SETSEA) and the text codings of the dialect.
//
// The header of a data file or key file is outside input: it is read for
// its signature and sizes, never trusted further.
#pragma once

#include <cstdint>
#include <string>

// Bits of the lock switches (Part of the record locks).
constexpr int kAutoLock = 1, kFileLock = 2, kReadLock = 4;
constexpr int kBaseNameLen = 12;

struct CxFile {
  int32_t type = 0;        // 'D', 'U', 'I', 'J', 'T'; 0 before the first open
  int32_t new_block = 0;   // 1: the data file starts with a 512-byte control block
  int32_t last_rec = 0;    // the file's maximum record count (data files)
  int32_t rec_size = 0;    // record size; for key files the key length
  int32_t last_read = 0;
  int32_t last_written = 0;
  int32_t locks = 0;       // kAutoLock, kFileLock, kReadLock
  char base_name[kBaseNameLen] = {};
};

// The hook (base_hooks().calbrix_intface): 1 open, 2 base name into b, 3 the
// record size and last record into b (two 32-bit words), 4 split a program
// name (a = length, b = text, in and out of the mode), 5 seek to the 64-bit
// offset at b counted from record 1, 6 reopen. Only 4 acts with the mode off.
void calbrix_intface(int operation, int a, char* b);

void uCXopen(int chan);
void uCXreopen(int chan);
// The channel's record (after the channel check): its I/O error for a bad
// or closed channel.
CxFile& cx_file(int chan);
// For a data channel ('D'): the base name, record size and last record;
// Calbrix error 13 for any other type.
void uCXfinfo(int chan, char* name, int* recsize, int* lastrec);
int uCXftype(int chan);
int uCXlastrec(int chan);
int uCXrecsize(int chan);
int uCXlrread(int chan);
void uCXputlrread(int chan, int n);
int uCXlrwritten(int chan);
void uCXputlrwritten(int chan, int n);
// The new-block flag; 0 before the table exists.
int uCXnew_fcb(int chan);
// Byte offset of record 1 of a D or U file; 0 for other types.
int uCXfcb_off(int chan);
int uCXWriteCheck();
int isapipe(int fd);
// The program-name scanner: from *pos over the name's characters; the end in
// *pos, the separator in *sep.
void uCXvalidatepath(int* pos, const char* text, int len, char* sep);
// "0x" and two hexadecimal digits become the byte they give; the count.
int uAtoB(const char* text, char* out, int len);
// Bytes 32 to 126 as they are, every other one as "0x%02x".
std::string uBtoA(const unsigned char* bytes, int len);
// Whether the table exists (the first open in the mode made it).
bool calbrix_table_exists();
// The command text of the last program load.
std::string calbrix_command_text();

void calbrix_files_reset();
