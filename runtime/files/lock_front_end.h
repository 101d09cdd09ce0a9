// The lock front end: one interface over the lock methods for programs other
// than the run-time and for the keyed file manager's foreign lock types. A
// program connects with a lock type, locks groups of ranges (a block of
// consecutive lock ids a group), unlocks them, registers files shared or
// exclusive and reads the text of its last error. Nothing is raised: every
// failure is a code, -1000 for a failed call with the specific code kept as
// the last error.
//
// Types 0, 2 and 5 use the lock table of the installation, as a "C API" job
// of its own: a process that has not attached the shared area yet (a program
// other than the run-time) is attached at connect from its settings
// (BBSHMKEY, BBSHARE ...) and detached again at disconnect. Type 1 (the M47
// lock server) has no client here and answers -1003; type 3 grants
// everything.
#pragma once

#include <sys/stat.h>

#include <cstdint>

enum LOCKTYPE {
  DS_LOCK_QRB = 0,
  DS_LOCK_M47 = 1,
  DS_LOCK_QRT = 2,
  DS_LOCK_NONE = 3,
  DS_LOCK_NOTSET = 4,
  DS_LOCK_QRT_LFS = 5,
};

constexpr int kDsGeneralFailure = -1000;
constexpr int kDsUnknownManager = -1002;
constexpr int kDsConnectFailed = -1003;
constexpr int kDsDisconnectFailed = -1004;
constexpr int kDsUnlockAfterFailure = -1005;
constexpr int kDsLocksRefused = -1006;
constexpr int kDsIdInUse = -1007;
constexpr int kDsSharedFacility = -1008;
constexpr int kDsUnlockFailed = -1009;
constexpr int kDsMapDeviceFailed = -1010;
constexpr int kDsFileOpen = -1011;
constexpr int kDsFileLockFailed = -1012;
constexpr int kDsFileUnlockFailed = -1013;
constexpr int kDsNoJobSlot = -1014;

// The job record of a connected program.
constexpr const char* kDsProgramName = "C API";
constexpr uint16_t kDsJobType = 132;

struct DS_LOCK_RQST {
  const char* name;
  int64_t start;
  int32_t length;
};

int DS_LOCK_Connect(int type, int abort_value);
int DS_LOCK_Disconnect(int type);
// Applies the n requests with a block of n new ids, none waiting: the first
// id, or -1000 with every request already granted removed again.
int DS_LOCK_Lock(int type, int n, const DS_LOCK_RQST* requests);
// One request under id, with wait tries a second apart (0: one try).
int DS_LOCK_LockFullIF(int type, int id, int wait, const DS_LOCK_RQST* request);
int DS_LOCK_Unlock(int type, int n, int first_id);
int DS_LOCK_UnlockAll(int type);
// Registers the file of status (its inode and device) in the file control
// table under name, shared or exclusive; FileUnlock releases it again.
int DS_LOCK_FileLock(int type, const char* name, const struct stat& status, int exclusive);
int DS_LOCK_FileUnlock(int type, const struct stat& status, int exclusive);
// The lock server's key of the file of status. The lock-table types know no
// device map: they warn on the standard output and give the inode.
long InodeDevM47(int type, const struct stat& status, int* error);
int DS_LOCK_GetLockError();
// The text of the last error code into buffer (at most n - 1 characters);
// returns the code.
int DS_LOCK_Error(char* buffer, int n);
const char* StrLockType(int type);
// The job slot of the connection, 0 when not connected.
int DS_LOCK_JobNo();
// Traces ApplyLock and RemoveLock on the standard error stream.
void DS_LOCK_SetTrace(bool on);
// Sets the next lock id (a test reaches the wrap of the ids through it).
void DS_LOCK_SetNextId(int id);
