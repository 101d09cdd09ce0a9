/*
 * Connects the job, lock and file control tables to the attached shared area by handing each an
 * area address, its sizes and the guard callbacks to use. Shared memory lets the job table work in
 * place, while shared-file mode gives it a private copy, loaded after the guard is taken and
 * written back before it is released. The area must be attached first, since positions, header and
 * semaphore state are all read from it here.
 */
#include "files/table_attach.h"

#include <sys/types.h>

#include <cstring>
#include <vector>

#include "base/console.h"
#include "files/file_control.h"
#include "files/job_table.h"
#include "files/lock_table.h"
#include "files/semaphores.h"
#include "files/shared_area.h"

namespace {

// kSemLock guards partition 0; for the others the number less five is the partition, so 6 means
// partition 1.
int partition_of(int semaphore) { return semaphore == kSemLock ? 0 : semaphore - 5; }

int lock_take(int semaphore) {
  uLTLOCKsem(partition_of(semaphore));
  return 0;
}
int lock_give(bool changed, int semaphore) {
  uLTUNLKsem(changed ? 1 : 0, partition_of(semaphore));
  return 0;
}
int fc_take() {
  uLOCKfc();
  return 0;
}
int fc_give(bool changed) {
  uUNLKfc(changed ? 1 : 0);
  return 0;
}

// The full-table texts go to the terminal.
void table_message(const char* text) {
  uCONstr(text);
  uCONstr("\n");
  uCONflush();
}

// Clears what each listed process left in the semaphores, then frees job guards whose holders are
// dead.
void repair(const uint32_t* pids, int n) {
  for (int i = 0; i < n; ++i) uCLRsems(static_cast<pid_t>(pids[i]));
  free_guards_of_dead_holders(kSemJob);
}

// Shared-file mode reads the job records into a copy of the table while
// the guard is held and writes them back when they changed.
std::vector<uint8_t> job_copy;

void load_jobs() {
  const int slots = uSHMhdr().njobs;
  job_copy.assign(kJobTableHeader + sizeof(JOBREC) * static_cast<std::size_t>(slots), 0);
  const auto s = static_cast<uint16_t>(slots), r = static_cast<uint16_t>(uSHMsys4_MaxJobSlots());
  // The table header is rebuilt from the slot counts, as uREADjob delivers records only.
  std::memcpy(job_copy.data(), &s, sizeof s);
  std::memcpy(job_copy.data() + kJobTableReserved, &r, sizeof r);
  for (int n = 1; n <= slots; ++n)
    uREADjob(n, reinterpret_cast<JOBREC*>(job_copy.data() + kJobTableHeader) + (n - 1));
}

int file_jobs_take() {
  uLKjobs();
  load_jobs();
  return 0;
}
int file_jobs_give(bool changed) {
  // Records go back while the guard is still held, so the next holder reads the new ones. The
  // rebuilt header is not written.
  if (changed)
    for (int n = 1; n <= uSHMhdr().njobs; ++n)
      uWRITEjob(n, reinterpret_cast<const JOBREC*>(job_copy.data() + kJobTableHeader) + (n - 1));
  uUNLKjobs();
  return 0;
}
void file_job_write(int n, const JOBREC& record) { uWRITEjob(n, &record); }

int memory_jobs_take() {
  uLKjobs();
  return 0;
}
int memory_jobs_take_at_start() {
  take_start_job_guard();
  return 0;
}
// Records are changed in place, so the changed flag has no use here.
int memory_jobs_give(bool) {
  uUNLKjobs();
  return 0;
}

}  // namespace

void shared_tables_attach() {
  // A single user has null table positions, so the address arithmetic below must not be reached.
  if (!Net_User()) return;
  const M_HDR& h = uSHMhdr();
  JobArea jobs;
  jobs.slots = h.njobs;
  jobs.repair = repair;
  if (uSHMfile()) {
    // Gives job_copy its storage before its address is taken.
    load_jobs();
    jobs.area = job_copy.data();
    jobs.take = file_jobs_take;
    jobs.give = file_jobs_give;
    jobs.write_record = file_job_write;
  } else {
    // uJTpos is job 1's record; the table wants its header, which lies just before. uFCpos is
    // stepped back likewise below.
    jobs.area = uJTpos() - kJobTableHeader;
    jobs.take = memory_jobs_take;
    jobs.take_at_start = memory_jobs_take_at_start;
    jobs.give = memory_jobs_give;
  }
  job_table_attach(jobs);

  LockArea locks;
  locks.area = uLThdr_pos();
  locks.entries = h.nlocks;
  locks.extra_partitions = shm_extra_sems();
  locks.semaphore_saving = shm_sem_saving() != 0;
  locks.large = shm_large_files();
  // Only a segment holds the lock queue area in place.
  locks.queue = lock_queue_pos();
  locks.take = lock_take;
  locks.give = lock_give;
  locks.message = table_message;
  qrb_lock_flags(locks, static_cast<uint32_t>(shm_pid()));
  if (shm_partition() > 0) (void)qrb_semno_init(shm_partition());

  FcArea files;
  files.area = uFCpos() - kFcTableHeader;
  files.files = h.nfiles;
  files.slots = h.njobs;
  files.take = fc_take;
  files.give = fc_give;
  files.message = table_message;
  QFC_Init(files, 0);
}

// Undoes the attachment in reverse order.
void shared_tables_detach() {
  QFC_Finish();
  qrt_lock_uninit();
  job_table_detach();
}
