// The Thoroughbred reader: one file of 512-byte blocks: a header (key
// length K at byte 9, raw record size R at 10, a count N at 12), from block
// 2 a B-tree of one key (node b at block 2 + b, node 0 the root; child
// references are node + 1, record references 2-byte record numbers), and
// from block D = ceil(N / floor(256 / (K + 4))) + 2 records of R bytes whose
// fields are texts ended by 0x8A, turned into fixed-width records by the
// format named at open (field_format.h; strings padded with NUL bytes). A
// bad format is not refused: the records then come back raw, R bytes.
//
// Up to 8 files are open at once (handles 0 to 7). NEXT returns the entry
// after the current one, or after a START the entry it found; a START past
// the last entry of the node it reaches goes on at the first ancestor entry
// not yet passed, or leaves nothing (NEXT gives 1). A GET leaves the file
// positioned after the record found. A call that fails leaves the position
// as it was. The reader never writes.
//
// Results: 0; 1 end of the index; -1 no such handle, the file does not open
// or breaks the layout (K above 252), or NEXT on a file never positioned;
// -2 k is not 0, or 8 files open; -3 the record does not fit the format;
// -4 no record with that key.
#pragma once

int TB_Open(const char* path, int mode, const char* format);
int TB_Close(int h);
void TB_CloseAll();
int TB_ReadViaPrimary(int h, const unsigned char* key, unsigned char* record);
int TB_StartIndex(int h, int k, const unsigned char* key);
int TB_ReadNext(int h, int k, unsigned char* record);
int TB_KeyLen(int h, int k);
int TB_RecLen(int h);
// The path of file h on standard output: "nlevel=%d ", then "(b=%d p=%d) "
// for each level from the root (node and entry index), then a new line.
void dump_lev(int h);
