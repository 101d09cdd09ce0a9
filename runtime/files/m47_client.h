// The client of the M47 lock server: record locks and file uses kept in the
// server's System V areas instead of the run-time's own tables.
//
// The server announces itself by holding a lockf lock on 4 bytes at offset
// 4 of its check file: "/m47/rev3check.m" for revision 3.00 (tried first),
// "/m47/check.m" for 2.10. The client works directly on the server's areas
// under the server's semaphores, waits for contended locks on message queue
// 123 and wakes waiters when it unlocks. Each client takes a process slot,
// locks 4 bytes of the check file at slot x 4 and writes its pid there, so
// that the server notices when it dies.
//
// Keys, revision 3.00 / 2.10: control area 32001 / 1, locks area 32002 / 2,
// process area 32003 / 4, semaphore set (2) 32011 / 3, semaphore-holder
// area - / 5, message queue 123 / 123. The areas' layouts are given in
// m47_client.cpp beside their offsets. Everything read from the server's
// areas is outside input: counts, capacities and slots are checked against
// the areas' sizes before use.
#pragma once

#include <sys/types.h>

#include <cstdint>

// The check files and the message queue key, fixed by the server.
constexpr const char* kM47Directory = "/m47";
constexpr const char* kM47Rev3Check = "/m47/rev3check.m";
constexpr const char* kM47Rev2Check = "/m47/check.m";
constexpr key_t kM47QueueKey = 123;

// Lock results.
constexpr int kM47Granted = 0, kM47IdZero = 34, kM47HeldId = 56, kM47TimedOut = 57, kM47NotAttached = 91,
              kM47TableFull = 93;
// Use-count results.
constexpr int kM47UseExclusiveHeld = -131, kM47UseSharedRefused = -132, kM47UseTableFull = 1;

// The abort routine given at attach: called with the abort value after the
// failure's text; what it returns is the attach's result.
using M47Abort = int (*)(int value);

// For tests only: the check files in directory and every key of the server
// (its queue's too) moved up by key_offset, so that a test's own stand-in
// server and its clients share nothing with another run. A job keeps
// kM47Directory and the server's own keys.
void m47_place_for_tests(const char* directory, key_t key_offset);

// Attaches: 0, or what the abort routine returns.
int m47_Init_Locks(M47Abort abort, int value);
// Leaves the server: this process's slot, waiting entries and semaphores.
void m47_Finish_Locks();
bool m47_attached();
// 300 or 210 while attached, 0 otherwise.
int m47ServerVersion();
// This process's slot while attached.
int m47_process_slot();

// Locks length bytes from first under id and name (at most name_length and
// 10 characters). *error carries the wait in tenths of a second in (0 none,
// -1 unlimited) and the result out (kM47...).
void m47_Lock(int id, const char* name, int64_t first, int64_t length, int* error, int name_length);
// Id 0 releases all this process's locks, another the one with that id: 1,
// or 0 when none was held.
int m47_Unlock(int id);

// File uses under a file key ((device index << 24) | inode): 0 or kM47Use...
int m47_add_use_count(uint32_t key, bool exclusive);
// 0, or 1 when this process holds no such use.
int m47_sub_use_count(uint32_t key, bool exclusive);
// The device's index in the server's device table, entered when new; a full
// table sets *error to 1.
int map_dev(uint32_t device, int* error);

// The server semaphore of the area with that key, taken and given; nested
// takes by this process are ignored.
void m47_sdenter(key_t key);
void m47_sdleave(key_t key);
