#include "files/semaphores.h"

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

// The semaphores this process holds now, by number.
std::vector<bool> held;

void mark_held(int n, bool on) {
  if (n < 0) return;
  if (static_cast<std::size_t>(n) >= held.size()) held.resize(static_cast<std::size_t>(n) + 1, false);
  held[static_cast<std::size_t>(n)] = on;
}

}  // namespace

void uSEMv(int n) {
  if (!uUSEshm()) return;
  if (uSEMv_xmem(n, shm_semrecs(), shm_pid(), shm_use_testandset(), shm_semid(), shm_sem_flags()) != 0)
    uFATAL(kErrSemaphore);
  mark_held(n, true);
}

void uSEMp(int n) {
  if (!uUSEshm()) return;
  int r = uSEMp_xmem(n, shm_semrecs(), shm_pid(), shm_use_testandset(), shm_semid(), shm_sem_flags());
  if (r == -2) uRTERR(kErrSemaphoreNotHolder);
  if (r != 0) uFATAL(kErrSemaphore);
  mark_held(n, false);
}

void release_held_semaphores() {
  for (std::size_t n = 0; n < held.size(); ++n) {
    if (!held[n]) continue;
    held[n] = false;
    if (uUSEshm())
      (void)uSEMp_xmem(static_cast<int>(n), shm_semrecs(), shm_pid(), shm_use_testandset(), shm_semid(),
                       shm_sem_flags());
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
    SEMREC* recs = shm_semrecs();
    for (int n = 0; n < kSemRecCount; ++n) {
      if (__atomic_load_n(&recs[n].magic, __ATOMIC_ACQUIRE) != kSemRecMagic) continue;
      uint32_t expected = static_cast<uint32_t>(pid);
      if (__atomic_compare_exchange_n(&recs[n].holder, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        __atomic_store_n(&recs[n].spin, 0u, __ATOMIC_RELEASE);
    }
    return;
  }
  const int semid = shm_semid();
  const int last = kFixedSems - 1 + shm_extra_sems();
  for (int n = 0; n <= last; ++n) {
    int value = ::semctl(semid, n, GETVAL, 0);
    if (value == 0) {
      if (::semctl(semid, n, GETPID, 0) != pid) continue;
      sembuf op{static_cast<unsigned short>(n), 1, IPC_NOWAIT};
      while (::semop(semid, &op, 1) != 0 && errno == EINTR) {
      }
    } else if (value > 1) {
      semun arg{};
      arg.val = 1;
      while (::semctl(semid, n, SETVAL, arg) != 0 && errno == EINTR) {
      }
    }
  }
}
