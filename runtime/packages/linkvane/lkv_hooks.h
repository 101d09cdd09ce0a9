// The Linkvane interface and the data-sync hooks. With BBLKV "Y" the
// run-time reports to the Linkvane library, "liblkvBB.so", every record
// inserted, updated or deleted through a logical file and every block of data
// written to a file channel. The file statements call these hooks after
// their own work; each works out the kind of change and hands one message to
// the library. Nothing the library returns is examined.
//
// The record-number store remembers the records that GETREC has just made
// (a ring of 50 pairs, a free slot (-1, -1)), so that their first write
// counts as an insert.
#pragma once

#include <cstdint>

// Message kinds.
enum LKVMessageKinds : int {
  kLkvInsert = 2,
  kLkvDelete = 4,
  kLkvUpdate = 8,
  kLkvFileWrite = 4096,
};

// The data-sync switch (BBLKV exactly "Y"); the hooks do nothing while off.
void LKV_SetSync(bool on);
// On: binds the library once; failure turns the interface off and gives -1.
int LKV_Init(int on);
// Passes the user reference text to the library; 13004 while the interface
// is off.
int LKV_IDString(const char* text, int length);
void LKV_QRTInit();
void LKV_CloseAll();
void LKV_GetRec(int n, int64_t record);
void LKV_DelRecP1(int64_t record, int chan, int start, int record_length);
void LKV_DelRecP2(int n, int64_t record, int record_length);
void LKV_LWrite(int n, int64_t record, const char* data, int length);
void LKV_Write(int chan, const char* data, int length);
int LKV_Insrec(const char* name, int64_t record, const char* data, int length, int offset);
int LKV_Updrec(const char* name, int64_t record, const char* data, int length, int offset);
int LKV_Delrec(const char* name, int64_t record, const char* data, int length, int offset);
int LKV_WriteFile(const char* name, int64_t offset, const char* data, int length);
// Switches and store back to their start (the binding stays).
void lkv_hooks_reset();
