// The lock table: record locks of every job of the installation, in the
// shared area's lock table area, checked and changed under the partition's
// guard. A lock is a 10-byte name, a byte range and a lock id of the owning
// job; ranges of one job never conflict with each other, one job may hold an
// id only once (ids below -2 excepted).
//
// Area layout (machine byte order): a 4-byte header {u16 entries per
// partition, u16 active count}, then (extra partitions + 1) partitions of
// LOCKREC entries, partition 0 first; with large files then one 8-byte
// record {u32 high half of the first byte, u32 high half of the last byte}
// per entry of all partitions, in the same order.
//
// The layer does not attach the area itself: whoever attaches the shared
// area hands it in with its guards (qrb_lock_flags). Before that the job runs
// single user: every lock is granted and nothing is kept, as the tables of a
// single-user job read as zeros.
//
// In shared memory the layer also uses the second 4-byte word of each of the
// 50 entries of the lock queue area (the first word is the keyed files'
// change counter; the monitor and the daemon read neither), in the groups
// qrt/lock_fronts.h lays out; partition p uses group p mod the number of
// groups:
//   its first word  the guard front: the guard of every addition and of
//                   the removal of other jobs' entries. A job takes the
//                   front alone (no system call while it is free); the
//                   monitor, the daemon and the other programs take the
//                   partition's semaphore and then the front, so that they
//                   keep the jobs out as before. A front whose holder died is
//                   taken over;
//   the others      release counts, a name hashed to one: a waiter sets bit 0
//                   and tries once more before it sleeps on the word; a removal
//                   that frees an entry of the name and finds the bit adds 2,
//                   clears it and wakes the sleepers, so a refused lock waits
//                   for a release of its name rather than for a second.
// A count is a hint: one that moved for another name only costs a try, and
// every sleep ends after a second. A job's removals of its own entries take
// no guard there: an entry is freed by one atomic exchange, and every adder
// sets an entry in use only after its fields. A waiter's retry that an
// unguarded look at the partition already shows refused takes no guard
// either. Without the lock queue area (a shared file) the semaphore, or the
// shared file's guard, is the guard of every change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qrt/shared_area.h"

constexpr int kLockNameLen = 10;

// What the attaching code hands in. The guard take gets the semaphore number
// and gives 0 or -1; the give also hears whether the area changed (a
// shared-file user writes it back then). The message callback shows the
// full-table text.
struct LockArea {
  uint8_t* area = nullptr;        // the lock table area (its header first)
  int entries = 0;                // entries per partition
  int extra_partitions = 0;       // partitions beyond the first
  bool semaphore_saving = false;  // removals take no guard and no count is kept
  bool large = false;             // high halves follow the entries
  // The lock queue area of an installation in shared memory (its 4-byte
  // header first), nullptr where the table is a copy read under the guard
  // (a shared file): then waits sleep whole seconds and removals are guarded.
  uint8_t* queue = nullptr;
  int (*take)(int semaphore) = nullptr;
  int (*give)(bool changed, int semaphore) = nullptr;
  void (*message)(const char* text) = nullptr;
  // Called inside the guard of an addition, before the table is read, with
  // the partition's semaphore number: a test stops or kills a job there.
  void (*held)(int semaphore) = nullptr;
};

// Hands in the area and its guards; the layer is attached from here on.
void qrb_lock_flags(const LockArea& area, uint32_t pid);
// Back to single user (the area detached).
void qrt_lock_uninit();
bool qrb_lock_attached();

void qrb_lock_SetJobNo(int job);
void qrb_lock_SetPid(uint32_t pid);
// At most 4 characters put before every stored name (BBPREFIX).
void qrb_lock_SetPrefix(const char* prefix);
// Reads the global-locks file: its names lock in partition 0 without prefix
// when a prefix or extra partitions exist. 0, or -1 when the file cannot be
// read or names nothing.
int qrb_lock_uInitGlobalLocks(const char* file);
bool uGlobalLock(const char* name);
// Selects this process's partition, 1..extra partitions (BBSEMNO); -1 outside.
int qrb_semno_init(int partition);

// The lock call: the entry index (0 or more); -1 refused (conflict, table
// full, guard failure, not attached); -2 tries used up, or on a single try
// the job already holds the id. tries of 1 or more keep trying for
// tries - 1 seconds, after every release of the name and at least once a
// second (LockWait).
int qrb_lock_timed(int32_t id, const char* name, int64_t first, int32_t length, int tries);
// A wait for a lock: each try notes how often the name's locks have been
// given back; wait() then sleeps until that changes, at most a second and
// never past the limit. Waits after a full table, and all waits without the
// lock queue area, sleep the second (or what is left of the limit).
class LockWait {
 public:
  static constexpr int64_t kNoLimit = -1;
  // The limit in milliseconds from now; kNoLimit for none.
  explicit LockWait(int64_t limit_ms = kNoLimit);
  // One try, as qrb_lock_timed with tries 0.
  int try_lock(int32_t id, const char* name, int64_t first, int32_t length);
  void wait();
  bool expired() const;

 private:
  int64_t deadline_ns_;
  uint32_t* word_ = nullptr;  // the release count of the last try's name
  uint32_t seen_ = 0;         // its value when this wait marked it
  bool armed_ = false;        // marked, and tried since
  bool full_ = false;         // the last try found no free entry
};

// The longest sleep of one wait, 1000 ms unless a test that must see the
// waits end by releases alone sets it longer.
void lock_wait_set_longest_sleep_ms(int64_t ms);

// The same with the id range 0..32767 checked: 0 granted, 1 for -2, -1.
int qrb_lock_t(int32_t id, const char* name, int64_t first, int32_t length, int tries);
int qrb_lock(int32_t id, const char* name, int64_t first, int32_t length);
// Adds one entry with the guard held (the scan of qrb_lock_timed).
int add_lock(int32_t id, const char* name, int64_t first, int32_t length);

// Removes this job's entry with the id; 0, or -1 when the guard fails.
int qrb_unlock(int32_t id);
int qrb_unlock_fast(int32_t id);
// Removes every entry of this job: 1 when there was none, else 0.
int qrb_unlock_all();
// UNLOCK ALL: every lock of the job released (also CLOSE of all channels).
void uUNLKALL();
// Removes every entry of the listed jobs (dead-job clean-up).
void uLKclean(const int* jobs, int n);
// Gives every in-use entry of pid old the pid new (a re-executed job).
void uLKnewpid(uint32_t old_pid, uint32_t new_pid);

// Position of partition p's first entry and of its first high-halves record.
uint8_t* qrb_locksem_LTpos(int partition);
uint8_t* qrb_locksem_LTposHigh(int partition);

// The lock log "/tmp/LockLog", readable by its owner only; each line flushed
// at once. It is never opened through a symbolic link, and a file there that
// another user owns, that has another name too or that is no plain file is
// closed again with its bytes unchanged: the log stays closed. Otherwise it
// is emptied.
void LogInit();
void LogEnd();
// Tests point the log at a path of their own (nullptr: /tmp/LockLog again).
void set_lock_log_path(const char* path);

// The lock layer's set-up for the run-time, once the shared area is
// attached: the BBPREFIX prefix, the BBGLOBLOCK names (fatal 9453 when the
// file cannot be loaded); with RADUROSERVER=Y the M47 lock server
// (uLKserver_attach).
void uLTshm();
// Attaches to the M47 lock server when RADUROSERVER is "Y" (failures fatal
// 9450) and shows "Attached to lock server Rev 3.00" or its revision.
void uLKserver_attach();
// 1 while locks and file uses go to the M47 lock server.
int uM47LOCKS();
void uSETbbprefix();
