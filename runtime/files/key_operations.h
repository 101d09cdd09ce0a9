// One operation on one B+ tree index of a key file: add, delete, find, next
// and previous. Nothing of the index stays in memory between calls except
// what is written into the caller's key position block.
#pragma once
#include <cstdint>

constexpr int kKeyAdd = 1, kKeyDelete = 2, kKeyFind = 3, kKeyNext = 4, kKeyPrevious = 5;
// Result codes.
constexpr int kKeyBadIndex = 2, kKeyEndOfIndex = 3, kKeyNoBlock = 4, kKeyBadRecord = 15;

constexpr int kPosBlockSize = 544;           // smallest key position block
constexpr int kPosBlockResident = 544 + 2048;  // with a resident copy of a 2048-byte leaf

// One call of kroutine: what to do, on which index, with which buffers.
struct KeyRequest {
  int op = 0;                     // kKeyAdd .. kKeyPrevious
  int fd = -1;                    // the key file
  int64_t start = 0;              // offset of the index's block 0 in the file
  unsigned char* key = nullptr;   // at least the index's key length bytes
  unsigned char* posblk = nullptr;  // kPosBlockSize bytes, kPosBlockResident with resident
  unsigned char* work = nullptr;  // one block of the index's size
  int64_t recno = 0;              // the record number an add stores
  int keylen = 0;                 // bytes of the key given
  int keyvarlen = 0;              // length of the key variable
  bool resident = false;          // the position block keeps a copy of the leaf
  bool lastkey = false;           // BBLASTKEY: a find of duplicates stops at the last
  bool highkey = false;           // BBHIGHKEY
  bool calbrix = false;           // the Calbrix dialect's key rules
  bool m47 = false;               // the M47 dialect's key lengths
};

// Returns: add, the record number (0 when the key exists without
// duplicates, or is the end key); delete, the deleted entry's record number
// (0 when absent); find, the record number of an equal key, minus that of
// the next greater key (not negated for a next without a prior find), 0 at
// the end; next and previous, the record number reached, 0 at the end key or
// the beginning. *code is 0 on success. On success block 0 has been written
// back when it changed; on failure nothing more is written.
int64_t kroutine(const KeyRequest& request, int* code);

// The depth check (on unless BBPATCH has the value 8 among its bits), read
// from the setting.
int QRTI_CheckLevel();
// The job's key settings: the depth check, BBLASTKEY and BBHIGHKEY, read at
// its first key operation and kept for the rest of the job (the files
// layer's reset reads them again).
struct KeySettings {
  int check = 1;
  bool lastkey = false;
  bool highkey = false;
};
const KeySettings& key_settings();
// Longest entry an index may have.
int GetMaxKeyLen(int m47, int blksize);
