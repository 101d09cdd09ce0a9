// The ICOBOL V6 reader: a data file (.XD, or .xd when the base name has no
// capital) whose 512-byte header gives the record length and the first
// record of key 0, and whose records carry one 4-byte next address per key
// (the top bit of the first marks a deleted record), 2 bytes and the data;
// and an index file (.NX or .nx) whose block 0 describes the keys and whose
// other blocks are B+-trees, one per key. Reading onwards follows a key's
// record chain; the index only finds where to start. Two layouts exist:
// variant 0 when the data file's byte 0 is 6 (2048-byte blocks, 4-byte block
// numbers), variant 1 otherwise (512 and 2).
//
// Up to 32 files are open at once (handles 0 to 31), each with a chain
// position per key (a data address, 0 for nothing more). A walk along a
// chain takes at most as many steps as the data file has room for records,
// so that a chain that loops ends with -1. With ICDEBUG set in the process
// environment when IC_CloseAll last ran, every record read, start and index
// block visited is traced on standard error. The reader never writes.
//
// Results: 0; 1 end of the chain; 2 no record with that key; 3 the record is
// marked deleted (its data is copied all the same); -1 a file does not open,
// or its contents break the layout; -2 32 files open; -3 a read came back
// short, or the header is bad (more than 5 keys); -4 no such handle; -5
// handle not open; -6 no such key; -7 a bad index block, or a GET or START
// past the last key; -8 the index's byte 0 differs from the data file's; -9 their
// record lengths differ.
#pragma once

int IC_Open(const char* path, int mode);
int IC_Close(int h);
void IC_CloseAll();
int IC_ReadRecord(int h, int k, const unsigned char* key, unsigned char* record);
int IC_ReadViaPrimary(int h, const unsigned char* key, unsigned char* record);
int IC_StartIndex(int h, int k, const unsigned char* key);
int IC_ReadNext(int h, int k, unsigned char* record);
int IC_ReadNextPrimary(int h, unsigned char* record);
int IC_KeyLen(int h, int k);
int IC_RecLen(int h);
