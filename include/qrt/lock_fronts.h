// The guard fronts of the lock table, shared by the run-time, the monitor,
// the clean-up daemon and the test tools: words of the lock queue area of a
// shared-memory installation, one a group of lock partitions, that guard
// every operation on the partitions' entries.
//
// The words are the second 4-byte word of each of the area's 50 entries
// (the first is a key file's change counter). They are taken in groups, one
// a cache line (a line with a single word joins the next one); segments are
// mapped at page boundaries, so every process finds the same groups.
// Partition p uses group p mod the number of groups: the group's first word
// is the partition's front, the others its release counts
// (files/lock_table.h).
//
// A front is 0 when free, else the holder's process id, bit 31 set while
// others sleep on it. A job takes it alone for an addition or a removal: a
// free front costs one atomic exchange and no system call. Every other
// program takes the partition's semaphore first and then the front, so that
// it keeps the jobs out and the other programs keep each other out on the
// semaphore as before. Nothing sleeps, waits for input or takes another
// guard while it holds a front.
//
// A front whose holder has died is taken over by the next taker, once the
// holder is seen gone (it looks every 20 ms while it sleeps on the front),
// so a job killed inside the guard never blocks the others.
#pragma once

#include <errno.h>
#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "qrt/shared_area.h"

constexpr std::size_t kLockQueueHeader = 4;
constexpr std::size_t kLockQueueEntryBytes = 8;
constexpr std::size_t kLockQueueWordAt = 4;  // within an entry
static_assert(kLockQueueHeader + kLockQueueEntries * kLockQueueEntryBytes == kLockQueueSize);

constexpr uint32_t kLockFrontSleepers = 1u << 31;

inline uint32_t* lock_queue_word(unsigned char* queue, int i) {
  return reinterpret_cast<uint32_t*>(queue + kLockQueueHeader + static_cast<std::size_t>(i) * kLockQueueEntryBytes +
                                     kLockQueueWordAt);
}

struct LockWordGroup {
  int first = 0;  // entry of the front
  int count = 0;  // words, the front included
};

struct LockWordPlan {
  LockWordGroup group[kLockQueueEntries];
  int groups = 0;
};

// The groups of the area at queue (nullptr: none).
inline LockWordPlan plan_lock_words(unsigned char* queue) {
  constexpr uintptr_t kCacheLine = 64;
  LockWordPlan plan;
  if (!queue) return plan;
  uintptr_t line = 0;
  for (int i = 0; i < kLockQueueEntries; ++i) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(lock_queue_word(queue, i)) / kCacheLine;
    if (plan.groups == 0 || (at != line && plan.group[plan.groups - 1].count > 1)) plan.group[plan.groups++] = {i, 0};
    line = at;
    ++plan.group[plan.groups - 1].count;
  }
  if (plan.groups > 1 && plan.group[plan.groups - 1].count < 2) {
    plan.group[plan.groups - 2].count += plan.group[plan.groups - 1].count;
    --plan.groups;
  }
  return plan;
}

inline const LockWordGroup& lock_word_group(const LockWordPlan& plan, int partition) {
  return plan.group[static_cast<unsigned>(partition) % static_cast<unsigned>(plan.groups)];
}

// The front of partition's group, nullptr without the area.
inline uint32_t* lock_front_word(unsigned char* queue, int partition) {
  if (!queue) return nullptr;
  const LockWordPlan plan = plan_lock_words(queue);
  return lock_queue_word(queue, lock_word_group(plan, partition).first);
}

inline long lock_word_futex(uint32_t* word, int op, uint32_t value, const timespec* limit) {
  return ::syscall(SYS_futex, word, op, value, limit, nullptr, 0);
}

inline bool lock_front_holder_gone(uint32_t pid) {
  return pid != 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Takes front w for process self. limit_ns below 0 waits for as long as a
// live process holds it; otherwise the take gives up after about that many
// nanoseconds and gives false, with the live holder in *holder.
inline bool lock_front_take(uint32_t* w, uint32_t self, int64_t limit_ns = -1, uint32_t* holder = nullptr) {
  // Looks at a taken front before sleeping on it: a front is held for one
  // scan of a partition. The later looks give the processor away first, to
  // the holder should it wait for one.
  constexpr int kSpins = 50, kYields = 100;
  // How long a sleeper waits before it asks whether the holder still lives.
  constexpr long kCheckNs = 20'000'000;
  uint32_t v = 0;
  if (__atomic_compare_exchange_n(w, &v, self, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return true;
  for (int i = 0; i < kSpins + kYields; ++i) {
    if (i < kSpins) __builtin_ia32_pause();
    else sched_yield();
    v = 0;
    if (__atomic_load_n(w, __ATOMIC_RELAXED) == 0 &&
        __atomic_compare_exchange_n(w, &v, self, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
      return true;
  }
  const auto now_ns = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  const int64_t deadline = limit_ns < 0 ? 0 : now_ns() + limit_ns;
  for (;;) {
    v = __atomic_load_n(w, __ATOMIC_RELAXED);
    // Free, or left by this very process: taken marked, since others may
    // sleep on it.
    if (v == 0 || (v & ~kLockFrontSleepers) == self) {
      if (__atomic_compare_exchange_n(w, &v, self | kLockFrontSleepers, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return true;
      continue;
    }
    if (limit_ns >= 0 && now_ns() >= deadline) {
      if (holder) *holder = v & ~kLockFrontSleepers;
      return false;
    }
    if (!(v & kLockFrontSleepers)) {
      if (!__atomic_compare_exchange_n(w, &v, v | kLockFrontSleepers, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
        continue;
      v |= kLockFrontSleepers;
    }
    const timespec check{0, kCheckNs};
    if (lock_word_futex(w, FUTEX_WAIT, v, &check) != 0 && errno == ETIMEDOUT &&
        lock_front_holder_gone(v & ~kLockFrontSleepers))
      (void)__atomic_compare_exchange_n(w, &v, 0u, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  }
}

inline void lock_front_give(uint32_t* w) {
  if (__atomic_exchange_n(w, 0u, __ATOMIC_RELEASE) & kLockFrontSleepers)
    (void)lock_word_futex(w, FUTEX_WAKE, 1, nullptr);
}
