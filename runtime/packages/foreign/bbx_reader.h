// The BBx reader: one file with a header (in its first 256 bytes: the key
// length of a single-key file at 8, the raw record size at 13, the root of
// key k at 47 + 4k, and for a file of several keys the key parts from 117,
// 8 bytes each: key number, 3 bytes, part length, 3 bytes; 255 ends the
// list), B-trees of 512-byte nodes for up to 8 keys (4-byte addresses), and
// records of field texts ended by line feeds, turned into fixed-width
// records by the format named at open (field_format.h).
//
// Up to 16 files are open at once (handles 0 to 15); each key keeps a state
// (0, or 1 after a START whose entry comes next, -1 after a START past the
// last entry) and a path (keyed_btree.h). A START between two keys whose
// greater key lies in an ancestor of the leaf reached goes on at that key.
// NEXT on a key never positioned starts at its first entry; a GET leaves key
// 0 positioned after the record found. A call that fails leaves the
// positions as they were. The reader never writes.
//
// Results: 0 (also when a record does not fit the format: the conversion
// stops and the rest of the record is blank); 1 end of the index; -1 no
// such handle, the file does not open or breaks the layout, or the end after
// a START past the last entry; -2 no such key, or 16 files open; -4 no
// record with that key; -5 a bad format.
#pragma once

int BBX_Open(const char* path, int mode, const char* format);
int BBX_Close(int h);
void BBX_CloseAll();
int BBX_ReadViaPrimary(int h, const unsigned char* key, unsigned char* record);
int BBX_StartIndex(int h, int k, const unsigned char* key);
int BBX_ReadNext(int h, int k, unsigned char* record);
int BBX_KeyLen(int h, int k);
int BBX_RecLen(int h);
