#include "job_control.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <vector>

#include "common/installation.h"
#include "common/job_texts.h"
#include "common/monitor_log.h"
#include "common/removal.h"
#include "monitor_reports.h"
#include "monitor_state.h"
#include "qrtmon500/window_mode.h"
#include "window_reports.h"
#include "qrt/lock_fronts.h"
#include "qrt/sem_ops.h"

namespace {

// Holds semaphore n of the installation (with undo) for one table entry.
class EntryGuard {
 public:
  explicit EntryGuard(int n) : n_(n) {
    const Installation& inst = installation();
    if (inst.shared_file()) return;
    held_ = uSEMv_xmem(n_, inst.sems(), ::getpid(), inst.use_recs, inst.semid, SEM_UNDO) == 0;
  }
  ~EntryGuard() {
    const Installation& inst = installation();
    if (held_) (void)uSEMp_xmem(n_, inst.sems(), ::getpid(), inst.use_recs, inst.semid, SEM_UNDO);
  }
  EntryGuard(const EntryGuard&) = delete;
  EntryGuard& operator=(const EntryGuard&) = delete;

 private:
  int n_;
  bool held_ = false;
};

// The number typed after "Enter job No" or "Enter lock No"; 0 without one.
int get_no(const char* what) {
  std::printf("\n\n\t\t\tEnter %s No  :-  ", what);
  std::string line;
  if (!read_answer(line)) return 0;
  return std::atoi(line.c_str());
}

bool are_you_sure() {
  std::printf("\n\n\t\t\t%s", "Are You Sure (y/n) ?");
  std::string line;
  return read_answer(line) && !line.empty() && (line[0] == 'Y' || line[0] == 'y');
}

// The guard of a lock partition: its semaphore, then its front, which
// keeps the jobs out.
class LockPartitionGuard {
 public:
  explicit LockPartitionGuard(int partition)
      : semaphore_(lock_partition_sem(partition)), front_(lock_partition_front(installation(), partition)) {
    if (front_) (void)lock_front_take(front_, static_cast<uint32_t>(::getpid()));
  }
  ~LockPartitionGuard() {
    if (front_) lock_front_give(front_);
  }
  LockPartitionGuard(const LockPartitionGuard&) = delete;
  LockPartitionGuard& operator=(const LockPartitionGuard&) = delete;

 private:
  EntryGuard semaphore_;
  uint32_t* front_;
};

// Frees entry n when it still holds the lock seen (read before the guard
// was taken): an entry its owner has freed, and perhaps another job has
// taken since, is left alone. True when it was freed here.
bool free_lock_entry(int n, const LOCKREC& seen) {
  const Installation& inst = installation();
  LockPartitionGuard guard(n / inst.hdr.nlocks);
  LOCKREC rec;
  uMonGETLK(n, rec, nullptr);
  if (!rec.in_use || std::memcmp(&rec, &seen, sizeof rec) != 0) return false;
  if (inst.main) {
    // The owner frees its own entries without a guard, by one exchange.
    auto* in_use = reinterpret_cast<uint16_t*>(inst.main + lock_entry_offset(inst.hdr, n) + offsetof(LOCKREC, in_use));
    uint16_t was = 1;
    if (!__atomic_compare_exchange_n(in_use, &was, uint16_t{0}, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) return false;
  } else {
    rec.in_use = 0;
    uMonPUTLK(n, rec);
  }
  if (inst.main && !inst.sem_saving) {
    auto* active = reinterpret_cast<uint16_t*>(inst.main + inst.hdr.lock_off + kLockTableActive);
    if (__atomic_load_n(active, __ATOMIC_ACQUIRE) > 0) __atomic_sub_fetch(active, static_cast<uint16_t>(1), __ATOMIC_ACQ_REL);
  }
  return true;
}

void clean_lktable(int job) {
  const Installation& inst = installation();
  for (int n = 0; n < inst.lock_entries(); ++n) {
    LOCKREC rec;
    uMonGETLK(n, rec, nullptr);
    if (rec.in_use && rec.job == job) free_lock_entry(n, rec);
  }
}

// Clears the job's bit where it is set; an entry without opens is cleared
// whole. A live job's exclusive entry keeps its flag.
void clean_fctable(int job) {
  const Installation& inst = installation();
  std::vector<unsigned char> map(uGETfc_mask_size());
  for (int n = 0; n < inst.hdr.nfiles; ++n) {
    EntryGuard guard(kSemFile);
    FCREC rec;
    uMonGETfc(n, rec);
    uGETfc_mask(n, map.data());
    if (rec.count != 0) {
      if (!uMonFCtest_bit(map.data(), job)) continue;
      uMonFCunset_bit(map.data(), job);
      rec.exclusive = 0;
      --rec.count;
    } else {
      rec.exclusive = 0;
      std::fill(map.begin(), map.end(), 0);
    }
    uMonPUTfc(n, rec);
    uPUTfc_mask(n, map.data());
  }
}

std::string login_name() {
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
  return "?";
}

void job_operation(int sig) {
  Installation& inst = installation();
  if (!monitor().installed) return;
  // In window mode the job browser chooses and confirms.
  const bool window = window_mode();
  const int job = window ? w2_choose(kTableJobs, true) + 1 : get_no("job");
  if (job < 1 || job > inst.hdr.njobs) return;
  JOBREC rec;
  uMonGETjob(job - 1, rec);
  if (!rec.in_use) return;
  if (!window && !are_you_sure()) return;

  int ok_msg = kLogDeletedJob, fail_msg = kLogErrorDeletingJob;
  if (sig == SIGUSR1) ok_msg = kLogInterruptedJob, fail_msg = kLogErrorInterruptingJob;
  if (sig == SIGTERM) ok_msg = kLogTerminatedJob, fail_msg = kLogErrorTerminatingJob;
  // A pid that is no process of this installation is taken as gone:
  // nothing is sent to it.
  const auto pid = static_cast<pid_t>(rec.pid);
  if (is_installation_process(inst, pid) && ::kill(pid, sig) != 0 && errno != ESRCH) {
    const int e = errno;
    uLOG(fail_msg, job, e);
    char text[160];
    std::snprintf(text, sizeof text, "%s cannot signal job No. %d (%s). Error code = %d", login_name().c_str(), job,
                  record_text(rec.login, sizeof rec.login).c_str(), e);
    if (window) {
      w2_show_error({{2, 1, text}, {3, 1, "Insufficient privileges retry as super user "}});
      return;
    }
    std::printf("\n\n\t\t%s\n", text);
    std::printf("\t\t\t%s\n", "Insufficient privileges retry as super user ");
    std::printf("\n\n\t\t\tHit <CR> to continue..");
    std::string line;
    (void)read_answer(line);
    return;
  }
  uLOG(ok_msg, job, 0, log_job_details(job, rec).c_str());
  if (sig == SIGKILL) {
    clean_lktable(job);
    clean_fctable(job);
    EntryGuard guard(kSemJob);
    uMonGETjob(job - 1, rec);
    rec.in_use = 0;
    uMonPUTjob(job - 1, rec);
  }
  if (sig == SIGTERM) ::sleep(2);
}

}  // namespace

void delete_job() { job_operation(SIGKILL); }
void inter_job() { job_operation(SIGUSR1); }
void term_job() { job_operation(SIGTERM); }

void delete_lock() {
  Installation& inst = installation();
  if (!monitor().installed) return;
  const bool window = window_mode();
  const int entry = window ? w2_choose(kTableLocks, true) + 1 : get_no("lock");
  if (entry < 1 || entry > inst.lock_entries()) return;
  LOCKREC rec;
  LOCKHIGH high;
  uMonGETLK(entry - 1, rec, &high);
  if (!rec.in_use || (!window && !are_you_sure())) return;
  const std::string details = log_lock_details(entry, rec, high, inst.large);
  if (free_lock_entry(entry - 1, rec)) uLOG(kLogDeletedLock, entry, 0, details.c_str());
}

void kill_rt() {
  Installation& inst = installation();
  if (!monitor().installed) return;
  if (any_active_jobs(inst)) {
    if (window_mode()) {
      const int k = w2_show_error({{5, 6, "Cannot remove run-time when jobs are still active"},
                                   {7, 6, "Do you want to view the Job Table (y/n) ? "}});
      if (k == 'Y' || k == 'y') report();
      return;
    }
    std::printf("\n\n\n\t\t\t%s\n", "Cannot remove run-time when jobs are still active");
    std::printf("\n\t\t\t%s", "Do you want to view the Job Table (y/n) ? ");
    std::string line;
    if (read_answer(line) && !line.empty() && (line[0] == 'Y' || line[0] == 'y')) report();
    return;
  }
  RemovalOptions options;
  if (window_mode()) options.window = &w2_error_window();
  const bool removed = inst.shared_file() ? kill_shfile(inst) : kill_shm(inst, options);
  if (removed) monitor().installed = false;
}
