// The two guard operations on an installation's semaphores, shared by the
// run-time, the monitor and the clean-up daemon: either on the System V set
// or on the test-and-set records SEMREC of the main segment (semaphores 0 to
// 5 only). Taking subtracts one and waits while the value is 0; giving adds
// one. Both retry when a signal interrupts them.
#pragma once

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "qrt/shared_area.h"

union semun {
  int val;
  struct semid_ds* buf;
  unsigned short* array;
};

// One-second waits spent on test-and-set records by this process.
inline long xmem_sleeps = 0;

// Takes semaphore n: 0, or -1 when the operation fails or the record lacks
// its magic. flags is SEM_UNDO or 0.
inline int uSEMv_xmem(int n, SEMREC* recs, pid_t pid, bool use_recs, int semid, int flags) {
  if (!use_recs) {
    sembuf op{static_cast<unsigned short>(n), -1, static_cast<short>(flags)};
    while (::semop(semid, &op, 1) != 0)
      if (errno != EINTR) return -1;
    return 0;
  }
  if (!recs || n < 0 || n >= kSemRecCount) return -1;
  SEMREC& r = recs[n];
  if (__atomic_load_n(&r.magic, __ATOMIC_ACQUIRE) != kSemRecMagic) return -1;
  for (;;) {
    const uint32_t was = __atomic_exchange_n(&r.spin, 1u, __ATOMIC_ACQ_REL);
    if (was == 0) {
      if (__atomic_load_n(&r.holder, __ATOMIC_ACQUIRE) == 0) break;
      __atomic_store_n(&r.spin, 0u, __ATOMIC_RELEASE);
      __atomic_add_fetch(&r.ops, 1u, __ATOMIC_RELAXED);
    }
    ::sleep(1);
    ++xmem_sleeps;
  }
  __atomic_store_n(&r.holder, static_cast<uint32_t>(pid), __ATOMIC_RELEASE);
  __atomic_store_n(&r.last, static_cast<uint32_t>(pid), __ATOMIC_RELEASE);
  __atomic_store_n(&r.spin, 0u, __ATOMIC_RELEASE);
  __atomic_add_fetch(&r.ops, 1u, __ATOMIC_RELAXED);
  return 0;
}

// Gives semaphore n back: 0, -1 on failure, -2 when a record is held by
// another process.
inline int uSEMp_xmem(int n, SEMREC* recs, pid_t pid, bool use_recs, int semid, int flags) {
  if (!use_recs) {
    sembuf op{static_cast<unsigned short>(n), 1, static_cast<short>(flags)};
    while (::semop(semid, &op, 1) != 0)
      if (errno != EINTR) return -1;
    return 0;
  }
  if (!recs || n < 0 || n >= kSemRecCount) return -1;
  SEMREC& r = recs[n];
  if (__atomic_load_n(&r.holder, __ATOMIC_ACQUIRE) != static_cast<uint32_t>(pid)) return -2;
  __atomic_store_n(&r.holder, 0u, __ATOMIC_RELEASE);
  return 0;
}

// Gives semaphore n of the set back only while it is taken (value 0), in one
// operation: a repair that races another repair, or the kernel's undo of a
// killed holder, never raises the value to 2. 0 given back, 1 it was not
// taken, -1 failure.
inline int sem_give_if_taken(int semid, int n) {
  sembuf ops[2] = {{static_cast<unsigned short>(n), 0, IPC_NOWAIT}, {static_cast<unsigned short>(n), 1, 0}};
  while (::semop(semid, ops, 2) != 0) {
    if (errno == EAGAIN) return 1;
    if (errno != EINTR) return -1;
  }
  return 0;
}

// Frees test-and-set record n when its holder is still pid: 0 freed, 1 it
// was not. The spin word is cleared too, in case pid died holding it.
inline int semrec_free_holder(SEMREC* recs, int n, uint32_t pid) {
  if (!recs || n < 0 || n >= kSemRecCount || pid == 0) return 1;
  SEMREC& r = recs[n];
  if (__atomic_load_n(&r.magic, __ATOMIC_ACQUIRE) != kSemRecMagic) return 1;
  uint32_t expected = pid;
  if (!__atomic_compare_exchange_n(&r.holder, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return 1;
  __atomic_store_n(&r.spin, 0u, __ATOMIC_RELEASE);
  return 0;
}

// Control commands of uSEMctl.
constexpr int kSemCtlWaiting = 3;   // waiting count
constexpr int kSemCtlLastPid = 4;   // process of the last operation
constexpr int kSemCtlValue = 5;     // value; on records 1 when free
constexpr int kSemCtlZeroWait = 7;  // processes waiting for zero
constexpr int kSemCtlSetFree = 8;   // value 1

// On the set the command goes to semctl; on records it reads or resets the
// record. -1 for an unknown command or a failed call.
inline int uSEMctl(bool use_recs, int semid, int n, int cmd, SEMREC* recs, pid_t caller = 0) {
  if (!use_recs) {
    int host = 0;
    switch (cmd) {
      case kSemCtlWaiting: host = GETNCNT; break;
      case kSemCtlLastPid: host = GETPID; break;
      case kSemCtlValue: host = GETVAL; break;
      case kSemCtlZeroWait: host = GETZCNT; break;
      case kSemCtlSetFree: {
        semun arg{};
        arg.val = 1;
        return ::semctl(semid, n, SETVAL, arg);
      }
      default: return -1;
    }
    return ::semctl(semid, n, host, 0);
  }
  if (!recs || n < 0 || n >= kSemRecCount) return -1;
  SEMREC& r = recs[n];
  switch (cmd) {
    case kSemCtlWaiting: return static_cast<int>(__atomic_load_n(&r.waiting, __ATOMIC_ACQUIRE));
    case kSemCtlLastPid: return static_cast<int>(__atomic_load_n(&r.last, __ATOMIC_ACQUIRE));
    case kSemCtlValue: return __atomic_load_n(&r.holder, __ATOMIC_ACQUIRE) == 0 ? 1 : 0;
    case kSemCtlZeroWait: return 0;
    case kSemCtlSetFree:
      __atomic_store_n(&r.spin, 0u, __ATOMIC_RELEASE);
      __atomic_store_n(&r.holder, 0u, __ATOMIC_RELEASE);
      __atomic_store_n(&r.magic, kSemRecMagic, __ATOMIC_RELEASE);
      __atomic_store_n(&r.last, static_cast<uint32_t>(caller), __ATOMIC_RELEASE);
      __atomic_store_n(&r.waiting, 0u, __ATOMIC_RELEASE);
      return 0;
    default: return -1;
  }
}
