/*
 * Takes and gives the installation's semaphores for this process and frees those that dead
 * processes left taken. Takes go through take_with, which records the flags used in held; uSEMp
 * and release_held_semaphores read them back so that a give matches its take. The repair functions
 * work instead from the holder or last process noted in the semaphore or record itself. Each
 * operation goes to the System V set or to the records, as shm_use_testandset says.
 */
#include "files/semaphores.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/error_numbers.h"
#include "base/errors.h"
#include "files/shared_area.h"
#include "qrt/sem_ops.h"

namespace {

constexpr int kNotHeld = -1;

// The semaphores this process holds now, by number: the flags their take
// used, or kNotHeld.
std::vector<int> held;

// Grows the table on demand, filling the gap with kNotHeld, since 0 is a valid flags value.
void mark_held(int n, int flags) {
  if (n < 0) return;
  if (static_cast<std::size_t>(n) >= held.size()) held.resize(static_cast<std::size_t>(n) + 1, kNotHeld);
  held[static_cast<std::size_t>(n)] = flags;
}

// A semaphore not marked as held falls back to the flags a plain take would use.
int flags_of_take(int n) {
  if (n >= 0 && static_cast<std::size_t>(n) < held.size() && held[static_cast<std::size_t>(n)] != kNotHeld)
    return held[static_cast<std::size_t>(n)];
  return shm_sem_flags();
}

void take_with(int n, int flags) {
  if (!uUSEshm()) return;
  if (uSEMv_xmem(n, shm_semrecs(), shm_pid(), shm_use_testandset(), shm_semid(), flags) != 0)
    uFATAL(kErrSemaphore);
  mark_held(n, flags);
}

// Signal 0 only tests for existence. EPERM means that the process lives under another user, so
// ESRCH alone counts as gone; pids of 0 and below would address process groups.
bool process_gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// Record n freed when its holder has died.
void free_record_of_dead_holder(int n) {
  SEMREC* recs = shm_semrecs();
  if (!recs) return;
  const uint32_t holder = __atomic_load_n(&recs[n].holder, __ATOMIC_ACQUIRE);
  // The holder that was read is passed on, so the record is freed for that process and not for
  // whoever holds it by then.
  if (holder != 0 && process_gone(static_cast<pid_t>(holder))) (void)semrec_free_holder(recs, n, holder);
}

int last_guard() { return kFixedSems - 1 + shm_extra_sems(); }

}  // namespace

void uSEMv(int n) { take_with(n, shm_sem_flags()); }

void uSEMp(int n) {
  if (!uUSEshm()) return;
  int r = uSEMp_xmem(n, shm_semrecs(), shm_pid(), shm_use_testandset(), shm_semid(), flags_of_take(n));
  if (r == -2) uRTERR(kErrSemaphoreNotHolder);
  if (r != 0) uFATAL(kErrSemaphore);
  // The mark is cleared after the give, because flags_of_take needs it before.
  mark_held(n, kNotHeld);
}

void take_start_job_guard() {
  if (!uUSEshm()) return;
  if (shm_use_testandset()) free_record_of_dead_holder(kSemJob);
  take_with(kSemJob, SEM_UNDO);
}

void release_held_semaphores() {
  for (std::size_t n = 0; n < held.size(); ++n) {
    const int flags = held[n];
    if (flags == kNotHeld) continue;
    // Cleared before the give, so that a repeated or nested call does not give the same semaphore
    // twice.
    held[n] = kNotHeld;
    if (uUSEshm())
      (void)uSEMp_xmem(static_cast<int>(n), shm_semrecs(), shm_pid(), shm_use_testandset(), shm_semid(), flags);
  }
}

int uSEMctl_job(int n, int cmd) {
  if (cmd != kSemCtlWaiting && cmd != kSemCtlLastPid && cmd != kSemCtlValue && cmd != kSemCtlZeroWait &&
      cmd != kSemCtlSetFree) {
    std::printf("Unknown semctl value %d\n\r", cmd);
    return -1;
  }
  if (!uUSEshm()) return -1;
  return uSEMctl(shm_use_testandset(), shm_semid(), n, cmd, shm_semrecs(), shm_pid());
}

long uPROFsleep_xmem() { return xmem_sleeps; }

void uCLRsems(pid_t pid) {
  if (!uUSEshm() || pid <= 0) return;
  if (shm_use_testandset()) {
    // A record is held by its holder's pid alone: a dead holder frees it.
    for (int n = 0; n < kSemRecCount; ++n) (void)semrec_free_holder(shm_semrecs(), n, static_cast<uint32_t>(pid));
    return;
  }
  const int semid = shm_semid();
  for (int n = 0; n <= last_guard(); ++n) {
    int value = ::semctl(semid, n, GETVAL, 0);
    if (value == 0) {
      // A taken semaphore last operated on by another process is not this job's to give back.
      if (::semctl(semid, n, GETPID, 0) == pid) (void)sem_give_if_taken(semid, n);
    } else if (value > 1) {
      // A value above 1 would let two processes in at once.
      semun arg{};
      arg.val = 1;
      while (::semctl(semid, n, SETVAL, arg) != 0 && errno == EINTR) {
      }
    }
  }
}

void free_guards_of_dead_holders(int except) {
  if (!uUSEshm()) return;
  if (shm_use_testandset()) {
    for (int n = 0; n < kSemRecCount; ++n)
      if (n != except) free_record_of_dead_holder(n);
    return;
  }
  const int semid = shm_semid();
  for (int n = 0; n <= last_guard(); ++n) {
    // The value test also skips numbers for which semctl fails with -1.
    if (n == except || ::semctl(semid, n, GETVAL, 0) != 0) continue;
    // The last operation on a taken binary semaphore is its holder's take.
    if (process_gone(static_cast<pid_t>(::semctl(semid, n, GETPID, 0)))) (void)sem_give_if_taken(semid, n);
  }
}
