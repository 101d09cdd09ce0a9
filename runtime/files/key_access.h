// Key operations on an open channel for the keyed statements, the generated
// code of the query compiler and the Calbrix module: the channel's
// descriptor, the automatic key lock and the turning of a failed operation
// into its run-time error.
//
// The automatic key lock is one lock-table entry with id -2 over bytes 0-511
// of the descriptor's lock name, held only for the length of one operation
// and always gone before an error is raised. A job holds at most one.
#pragma once

#include <cstdint>

#include "files/key_operations.h"

constexpr int kKeyLockId = -2;
constexpr int kKeyLockBytes = 512;
// Lock types of the keyed file manager's lock entry points: the run-time's.
constexpr int kKeyLockRunTime = 2;

// One keyed operation on a channel.
struct KeyCall {
  int op = 0;                      // kKeyAdd .. kKeyPrevious
  int chan = 0;
  int64_t start = 0;               // offset of the index's block 0
  unsigned char* key = nullptr;    // the 256-byte key buffer
  unsigned char* posblk = nullptr; // the caller's key position block
  unsigned char* work = nullptr;   // one block of the index's size
  int64_t recno = 0;
  int keylen = 0;                  // bytes of the key given
  int keyvarlen = 0;               // room of the key variable
  bool resident = false;           // the position block carries a 2048-byte leaf copy
};

// The channel's descriptor after activation: run-time error 27 out of range,
// 44 not open.
int key_channel_fd(int chan);
// An index number 1..511 of a multi-index key file becomes its start offset;
// any other value is already one. The channel form raises the error of a bad
// index; the descriptor form gives -1 when the file's header cannot be read.
int64_t key_index_start(int chan, int64_t index);
int64_t index_start_offset(int fd, int64_t index);

// Runs the operation with the job's BBLASTKEY, BBHIGHKEY, Calbrix and M47
// settings. A failure releases a held automatic lock and raises the run-time
// error of its code (2: 67, 3: 15, 4: 68, 15: 34).
int64_t uK_routine(const KeyCall& call);
// As uK_routine; with BBHIGHKEY a find that reached the end (result 0) steps
// back, so the key buffer then holds the last key of the index.
int64_t uKdg_routine(const KeyCall& call);
// For generated code: no resident copy, the result as a number.
int64_t uKroutine(int op, int chan, int64_t start, unsigned char* key, unsigned char* posblk,
                  unsigned char* work, int64_t recno, int keylen, int keyvarlen);
// For the Calbrix module, as uKdg_routine.
int64_t uKclbx_routine(int op, int chan, int64_t start, unsigned char* key, unsigned char* posblk,
                       unsigned char* work, int64_t recno, int keylen, int keyvarlen);

// Whether the operation must take the automatic lock: never when not wanted;
// a step after a find that stays inside the leaf copy of the position block
// (512-byte blocks, or a resident 2048-byte copy) reads no file and needs none.
bool QRTI_AutoLock(int op, bool wanted, const unsigned char* posblk, bool resident);
// The keyed file manager's lock entry points: types 0, 2 (the run-time's) and
// 5 on the lock table, other types through the lock front end. A lock waits a
// second between tries until granted (tries 1 or more: at most that many); a
// job that already holds its key lock gets run-time error 56.
int QRTI_KLock(const char* name, int64_t first, int32_t length, int type, int tries);
void QRTI_KUnlock(int type);
// The automatic lock of a keyed statement or record call, and its release
// (nothing when none is held).
void uKlock(int chan, int64_t offset, const char* name, int64_t first, int32_t length);
void uKunlk();
bool key_lock_held();
// The Calbrix module's lock around its own key calls.
void uKcxlock(int chan, const char* name, int64_t offset, int32_t length, int op, const unsigned char* posblk);
void uKcxunlk();

// Copies at most n characters of the path's last component (after the last
// ":" or "/") to out and returns their count.
int uKGetLockName(const char* path, int n, char* out);

// Called inside every key operation, after the automatic lock and before the
// index is touched (tests read the lock table there); nullptr for none.
void set_key_operation_probe(void (*probe)());
