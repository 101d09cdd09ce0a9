// How the registry and its locks are named: the lock file (the temporary
// directory, the setting Proj, default "qcf", and ".lck": /tmp/qcf.lck by
// default), the registry's shared-memory key (696969 while Proj is unset,
// else the key of the lock file's path and the letter "C"), the names of
// the registry's locks, and the one-byte lock and release on the lock file
// with their retries. Computing a name never creates anything.
#pragma once

#include <sys/types.h>

constexpr key_t kDefaultRegistryKey = 696969;
constexpr int kLockNameMax = 64;
constexpr int kStringStoreStart = 2048;  // the lock file's string store
constexpr int kApplyLockAttempts = 10;

extern "C" {
// The lock file's path into out (256 bytes).
void HCALockFile(char* out);
key_t cf_smkey(void);
// Appends "_" and the setting Proj (read once per process) to name, a
// buffer of size bytes, when Proj is set.
void HVAddProjName(char* name, int size);
// "lck_instance_%d", "lck_exit_%d_%d" and "lck_status_%d" into out
// (kLockNameMax bytes).
void HVNameInstance(int offset, char* out);
void HVNameInstanceExit(int offset, int number, char* out);
void HVNameInstanceStatus(int offset, char* out);
int HVInitInstLocks(void);
void HVFreeInstLocks(void);
// Waits for a write lock on one byte: up to ten attempts, 2 s apart while no
// record locks are free (ENOLCK); an interrupted wait is taken up again.
// 0 locked, 1 failed.
int ApplyLock(int fd, off_t offset, const char* name);
int RemoveLock(int fd, off_t offset, const char* name);
// The lock file opened for reading and writing (never through a symbolic
// link, close-on-exec) and positioned at the string store; or -1.
int HVCheckLockFile(const char* path);
// Wake-up through instance locks is the only kind here.
int GetSystemNotifyType(void);
int WaitForAppServer(void);
void SignalWakeUpSlave(void);
int Check4Service(void);
}
