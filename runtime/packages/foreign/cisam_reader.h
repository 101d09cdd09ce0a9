// The C-ISAM reader: a data file of fixed-length records, each followed by
// a flag byte (0: deleted), and an index file of nodes of S bytes (node n at
// (n - 1) * S): node 1 the dictionary (magic 0xFE "S", S - 1 at 6, the key
// count at 8, the record length at 13, the key-description node at 15), the
// key descriptions from byte 6 of their node (length, root, a byte, parts of
// 5 bytes led by their length), and a B+-tree per key whose nodes hold the
// bytes in use at 0, entries of key and 4-byte pointer from 2, and their
// level at S - 2 (0: a leaf, whose pointers are record numbers from 1).
//
// Up to 8 files are open at once (handles 0 to 7); each key keeps a path
// of (node, position) pairs from the root, a position being the byte offset
// of an entry, positive once that entry has been returned, negative while
// it is the next to return. One node buffer serves every open file. The
// reader never writes; a call that fails leaves the file's positions as
// they were.
//
// Results: 0; 1 end of the index; 2 no record with that key; 3 the record
// is marked deleted (its data is copied all the same); -1 the file does not
// open, or its contents break the layout (a count, pointer, level or depth
// out of range); -2 eight files open; -4 no such handle; -5 handle not
// open; -6 no such key; -7 not a C-ISAM index, or more than 8 keys; -10 a
// read came back short; -11 no memory.
#pragma once

int CI_Open(const char* path, int mode);
int CI_Close(int h);
void CI_CloseAll();
int CI_ReadViaPrimary(int h, const unsigned char* key, unsigned char* record);
int CI_StartIndex(int h, int k, const unsigned char* key);
int CI_ReadNext(int h, int k, unsigned char* record);
int CI_ReadNextPrimary(int h, unsigned char* record);
int CI_KeyLen(int h, int k);
int CI_RecLen(int h);
