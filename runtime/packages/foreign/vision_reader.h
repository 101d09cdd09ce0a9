// The AcuCOBOL Vision reader: one file of 512- or 1024-byte blocks. The
// header (block 0) gives the block size (byte 7: 1 for 512), the record
// header size (byte 75: not 0 for 8 bytes, else 4), the record length M (96),
// the key count (100), whether records may be compressed (101), and per key
// k its root (160 + 32k), whether its entries carry 4 further bytes (166 +
// 32k) and its length (167 + 32k). Each key has a B+-tree of one-block
// nodes (the end of the used part at bytes 1-2, entries from 3: a pointer,
// negated record addresses in a leaf, the further bytes, and the key
// compressed against the previous one; a node above the leaves ends with a
// pointer without a key). A record is a slot of the header and M bytes that
// goes on past a block's last 4 bytes at the link they hold + 1 (-1: no
// more); its header's bytes 2-3 give the data length (15 bits; bit 15 set:
// stored plainly), and compressed data expands by its run codes.
//
// Up to 20 files are open at once (handles 0 to 19), read-only whatever the
// mode. NEXT reads on in the order of the key last started (GET starts its
// key too; a file just opened has key 0 started at no position, so that its
// first NEXT on key 0 reads the first record). A START past every key of the
// leaf it reaches goes on at the next leaf. A record shorter than M is
// padded with blanks. Every count, prefix, run, link and depth is checked;
// a file that breaks the layout gives -1. The reader never writes.
//
// Results: 0; 1 end of the index; 2 no record with that key; -1 the file
// does not open or breaks the layout; -2 20 files open; -4 no such handle;
// -6 NEXT on a key other than the one last started; -7 no such key; -10 a
// read came back short; -11 no memory.
#pragma once

int ACU_Open(const char* path, int mode);
int ACU_Close(int h);
void ACU_CloseAll();
int ACU_StartIndex(int h, int k, const unsigned char* key);
int ACU_ReadNext(int h, int k, unsigned char* record);
int ACU_ReadRecord(int h, int k, const unsigned char* key, unsigned char* record);
int ACU_ReadViaPrimary(int h, const unsigned char* key, unsigned char* record);
int ACU_ReadNextPrimary(int h, unsigned char* record);
int ACU_KeyLen(int h, int k);
int ACU_RecLen(int h);
