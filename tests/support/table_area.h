// The shared tables of an installation made by a test: the job table, the
// lock table and the file control table laid out one after another in
// memory that forked jobs share, guarded by a semaphore set of the test's
// own (IPC_PRIVATE, so that tests running side by side never meet), with
// readers of what the tables hold. The set is removed when the area goes,
// also when a test fails.
#pragma once

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_control.h"
#include "files/job_table.h"
#include "files/lock_table.h"
#include "qrt/lock_fronts.h"

namespace qrt_test {

struct TableSizes {
  int slots = 8;
  int reserved = 0;
  int locks = 10;
  int extra_partitions = 0;
  bool semaphore_saving = false;
  bool large = false;
  int files = 10;
  // The lock queue area of a shared-memory installation (lock waits and
  // the guard fronts); without it the lock table is used as in a shared file.
  bool queue = true;
};

// The semaphore set of the area in use: 0 locks, 1 jobs, 3 file control,
// 5 + p lock partition p.
inline int table_semaphores = -1;

// Called inside the lock guard of an addition, before the table is read,
// in the process that holds it: a test's way to stop or kill a job there.
inline void (*before_lock_take)(int semaphore) = nullptr;

inline int table_semop(int n, int delta) {
  sembuf op{static_cast<unsigned short>(n), static_cast<short>(delta), SEM_UNDO};
  while (semop(table_semaphores, &op, 1) != 0)
    if (errno != EINTR) return -1;
  return 0;
}

class TableArea {
 public:
  explicit TableArea(const TableSizes& s) : sizes_(s) {
    job_bytes_ = kJobTableHeader + 100u * static_cast<std::size_t>(s.slots);
    const std::size_t all_locks = static_cast<std::size_t>(s.extra_partitions + 1) * static_cast<std::size_t>(s.locks);
    lock_bytes_ = kLockTableHeader + all_locks * (sizeof(LOCKREC) + (s.large ? sizeof(LOCKHIGH) : 0));
    fc_bytes_ = (kFcTableHeader + static_cast<std::size_t>(s.files) * (static_cast<std::size_t>(s.slots) / 8 + 33) + 3) & ~std::size_t{3};
    size_ = job_bytes_ + lock_bytes_ + fc_bytes_ + (s.queue ? kLockQueueSize : 0);
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    const int count = 6 + s.extra_partitions;
    sem_id_ = semget(IPC_PRIVATE, count, IPC_CREAT | 0600);
    table_semaphores = sem_id_;
    for (int i = 0; i < count && sem_id_ >= 0; ++i) semctl(sem_id_, i, SETVAL, 1);
    if (!base_) return;
    put16(jobs(), 0, static_cast<uint16_t>(s.slots));
    put16(jobs(), 2, static_cast<uint16_t>(s.reserved));
    put16(locks(), 0, static_cast<uint16_t>(s.locks));
    put16(files(), 0, static_cast<uint16_t>(s.files));
  }
  ~TableArea() {
    detach();
    if (sem_id_ >= 0) semctl(sem_id_, 0, IPC_RMID);
    if (table_semaphores == sem_id_) table_semaphores = -1;
    if (base_) munmap(base_, size_);
  }
  TableArea(const TableArea&) = delete;
  TableArea& operator=(const TableArea&) = delete;

  bool ready() const { return base_ && sem_id_ >= 0; }
  uint8_t* jobs() { return base_; }
  uint8_t* locks() { return base_ + job_bytes_; }
  uint8_t* files() { return base_ + job_bytes_ + lock_bytes_; }
  uint8_t* queue() { return sizes_.queue ? base_ + job_bytes_ + lock_bytes_ + fc_bytes_ : nullptr; }

  // Hands the three tables to their layers, as the attachment does; the
  // guards are this area's semaphores.
  void attach(uint32_t pid) {
    table_semaphores = sem_id_;
    JobArea j;
    j.area = jobs();
    j.slots = sizes_.slots;
    j.take = [] { return table_semop(1, -1); };
    j.give = [](bool) { return table_semop(1, 1); };
    job_table_attach(j);
    LockArea l;
    l.area = locks();
    l.entries = sizes_.locks;
    l.extra_partitions = sizes_.extra_partitions;
    l.semaphore_saving = sizes_.semaphore_saving;
    l.large = sizes_.large;
    l.queue = queue();
    l.take = [](int n) { return table_semop(n, -1); };
    l.give = [](bool, int n) { return table_semop(n, 1); };
    l.message = [](const char* text) { lock_messages().push_back(text); };
    l.held = [](int n) {
      if (before_lock_take) before_lock_take(n);
    };
    qrb_lock_flags(l, pid);
    FcArea f;
    f.area = files();
    f.files = sizes_.files;
    f.slots = sizes_.slots;
    f.take = [] { return table_semop(3, -1); };
    f.give = [](bool) { return table_semop(3, 1); };
    f.message = [](const char* text) { lock_messages().push_back(text); };
    QFC_Init(f, 0);
  }
  static void detach() {
    job_table_detach();
    qrt_lock_uninit();
    QFC_Finish();
    QFC_Init_Ext(nullptr, 0, nullptr);
  }

  // Readers.
  JOBREC job(int n) {
    JOBREC r;
    std::memcpy(&r, jobs() + kJobTableHeader + 100u * static_cast<std::size_t>(n - 1), sizeof r);
    return r;
  }
  void put_job(int n, const JOBREC& r) {
    std::memcpy(jobs() + kJobTableHeader + 100u * static_cast<std::size_t>(n - 1), &r, sizeof r);
  }
  LOCKREC lock(int partition, int k) {
    LOCKREC r;
    std::memcpy(&r, locks() + kLockTableHeader + sizeof(LOCKREC) * static_cast<std::size_t>(partition * sizes_.locks + k), sizeof r);
    return r;
  }
  // In-use entries of every partition whose job is job (0: any job).
  int locks_of(int job) {
    int n = 0;
    for (int p = 0; p <= sizes_.extra_partitions; ++p)
      for (int k = 0; k < sizes_.locks; ++k)
        if (LOCKREC r = lock(p, k); r.in_use && (job == 0 || r.job == job)) ++n;
    return n;
  }
  uint16_t active_locks() { return get16(locks(), 2); }
  FCREC file(int i) {
    FCREC r;
    std::memcpy(&r, files() + kFcTableHeader + sizeof(FCREC) * static_cast<std::size_t>(i), sizeof r);
    return r;
  }
  uint8_t* file_map(int i) {
    return files() + kFcTableHeader + sizeof(FCREC) * static_cast<std::size_t>(sizes_.files) +
           static_cast<std::size_t>(i) * (static_cast<std::size_t>(sizes_.slots) / 8 + 1);
  }
  int semaphore_value(int n) { return semctl(sem_id_, n, GETVAL); }

  // The lock guard of partition p as a program other than a job takes it
  // (the monitor, the daemon): the semaphore, then the front of the lock
  // queue area when there is one. 0, or -1 when the semaphore fails.
  int take_program_guard(int p) {
    if (table_semop(lock_partition_sem(p), -1) != 0) return -1;
    if (uint32_t* front = lock_front_word(queue(), p)) (void)lock_front_take(front, static_cast<uint32_t>(getpid()));
    return 0;
  }
  int give_program_guard(int p) {
    if (uint32_t* front = lock_front_word(queue(), p)) lock_front_give(front);
    return table_semop(lock_partition_sem(p), 1);
  }

  static std::vector<std::string>& lock_messages() {
    static std::vector<std::string> m;
    return m;
  }

 private:
  static void put16(uint8_t* p, std::size_t at, uint16_t v) { std::memcpy(p + at, &v, sizeof v); }
  static uint16_t get16(uint8_t* p, std::size_t at) {
    uint16_t v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
  }
  TableSizes sizes_;
  std::size_t job_bytes_ = 0, lock_bytes_ = 0, fc_bytes_ = 0, size_ = 0;
  uint8_t* base_ = nullptr;
  int sem_id_ = -1;
};

}  // namespace qrt_test
