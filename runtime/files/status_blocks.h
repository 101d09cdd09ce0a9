// Data General status blocks of host files: the RDOS layout (36 bytes) and
// the AOS layout (46 bytes), for a file open on a channel or a named file.
// Every number in a block is big-endian and unsigned; a block is zero-filled
// before it is filled, and the caller's buffer must hold the whole layout.
//
// RDOS block: 0-9 name (the last component without its extension; "!" first
// when the component followed a "/"; the quoted text of a name ending in an
// apostrophe-quoted part), 10-11 extension, 12 and 14 the value 64, 16 size
// in 512-byte blocks (low 16 bits), 18 bytes in the last block, 22 day
// number of the last access, 24 of the last modification, 26 its time as
// hour x 256 + minute, 30 the value 512, 32-35 blocks >> 16 (large files
// only).
//
// AOS block: 0 type (10 directory, 20 device, 64 other), 2-5 all bits set,
// 16/18 status change day and seconds / 2, 20/22 access, 24/26 modification,
// 34 size low 32 bits, 38 inode, 42 size high 32 bits (large files only).
//
// Dates are local times; BBYROFFSET is added to the year before the day
// number is formed.
#pragma once

#include <sys/stat.h>

#include <cstdint>

constexpr int kRdosBlockBytes = 36;
constexpr int kAosBlockBytes = 46;

// RDOS block of the file open on a channel: 0, or -1 for a bad or closed
// channel or a failed status query.
int uSTchan(int chan, unsigned char* block);
// RDOS block of a file named by a canonical DG name: 0, or -1 when its
// status cannot be had.
int uSTrdos(const char* name, unsigned char* block);
// AOS block of a channel's file: 0, or -1 as uSTchan.
int uSTaoschan(int chan, unsigned char* block);
// AOS block of a named host file: 0, or -1.
int uSTfname(const char* host_path, unsigned char* block);

// The name part of the RDOS block (bytes 0 to 11).
void uRDstat(const char* name, unsigned char* block);
// The size and date part of the RDOS block.
void uSTdet(const struct stat& st, unsigned char* block);
// The whole AOS block.
void uSTsbuf(const struct stat& st, unsigned char* block);
// Day number of a year counted from 1900, a month and a day, by the job's
// date flags without the two-digit-year window.
int32_t uJDi(int year, int month, int day);
