/*
 * Finds what dead processes still hold in the shared area and releases it. A pass tests the
 * semaphores, then frees the records of dead jobs and hands their numbers to the lock and file
 * clean-up, which run only when there are such numbers. Job, lock and file records are changed
 * only between take_semaphore and give_semaphore; when the semaphore cannot be had, that part is
 * passed over. If the installation disappears meanwhile, InstallationRemoved carries control out
 * to obit_pass, which returns false. Semaphores are either the system's or records in shared
 * memory, as use_recs says.
 */
#include "obituary.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "common/installation.h"
#include "qrt/config_access.h"
#include "qrt/lock_fronts.h"
#include "qrt/sem_ops.h"

namespace {

const char* const kStars = " ****************************************************************************";

// The value is joined to its letter, so "-S30" gives 30. Missing digits, zero and negative numbers
// give 10; "-S" with a separate "30" after it therefore means 10 too.
int option_number(const char* text) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  return end == text || n <= 0 ? 10 : static_cast<int>(n);
}

// Signal 0 delivers nothing and only tests for the process. A failure other than ESRCH, such as
// EPERM for another user's process, counts as alive. Callers keep pids below 1 out, because kill
// takes 0 and negative numbers as groups of processes.
bool process_missing(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Does nothing when OBITCMD is unset or empty. Pending output is flushed first so that it stays
// ahead of the command's own. SIGCHLD has its default action during the call, because under an
// inherited SIG_IGN system() could not collect the child's status; the former action is put back
// afterwards.
void run_obitcmd() {
  const char* cmd = uGETenv("OBITCMD");
  if (!cmd || !*cmd) return;
  std::fflush(stdout);
  struct sigaction dfl{}, old{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGCHLD, &dfl, &old);
  (void)std::system(cmd);
  ::sigaction(SIGCHLD, &old, nullptr);
}

int sem_value(int n) {
  const Installation& inst = installation();
  return uSEMctl(inst.use_recs, inst.semid, n, kSemCtlValue, inst.sems());
}
int sem_last(int n) {
  const Installation& inst = installation();
  return uSEMctl(inst.use_recs, inst.semid, n, kSemCtlLastPid, inst.sems());
}
int sem_count() {
  const Installation& inst = installation();
  return inst.use_recs ? kSemRecCount : kFixedSems + inst.extra_sems;
}

void clear_semaphore(int n) {
  Installation& inst = installation();
  const std::string name = obit_sem_name(n);
  std::printf("\n%s Clearing %s semaphore\n", obit_time().c_str(), name.c_str());
  if (!inst.use_recs) {
    // Raised only from 0: a holder's undo or a job start's repair that came
    // first leaves it at 1.
    (void)sem_give_if_taken(inst.semid, n);
    std::printf("%s Setting semaphore value to 1.\n\r", obit_time().c_str());
    return;
  }
  SEMREC& r = inst.sems()[n];
  if (__atomic_load_n(&r.magic, __ATOMIC_ACQUIRE) != kSemRecMagic) obit_fatal("Fatal error, that semaphore is unprotected");
  // These readings are compared with new ones after five seconds. If spin is set both times and
  // ops has stayed at, say, 41, nobody is getting through and the record's guard is taken as
  // abandoned. If ops has moved on, spin is left alone.
  const uint32_t holder = __atomic_load_n(&r.holder, __ATOMIC_ACQUIRE);
  const uint32_t spin = __atomic_load_n(&r.spin, __ATOMIC_ACQUIRE);
  const uint32_t ops = __atomic_load_n(&r.ops, __ATOMIC_ACQUIRE);
  ::sleep(5);
  // The exchange clears the holder only while it is still the one read before the sleep, so a
  // process that took the semaphore in between keeps it.
  uint32_t expected = holder;
  if (spin && __atomic_load_n(&r.spin, __ATOMIC_ACQUIRE) && __atomic_load_n(&r.ops, __ATOMIC_ACQUIRE) == ops) {
    if (__atomic_compare_exchange_n(&r.holder, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
      std::printf("%s Clearing used-by-pid = %ld .\n\r", obit_time().c_str(), static_cast<long>(holder));
    __atomic_store_n(&r.spin, 0u, __ATOMIC_RELEASE);
    std::printf("%s Clearing xmem value .\n\r", obit_time().c_str());
  } else if (__atomic_compare_exchange_n(&r.holder, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    std::printf("%s Clearing used-by-pid  = %ld. \n\r", obit_time().c_str(), static_cast<long>(holder));
  }
}

// One attempt to take semaphore n within seconds: 0 taken, 1 timed out,
// -1 failed.
int take_within(int n, int seconds) {
  Installation& inst = installation();
  if (!inst.use_recs) {
    // With SEM_UNDO the kernel gives the semaphore back if this daemon dies while holding it.
    sembuf op{static_cast<unsigned short>(n), -1, SEM_UNDO};
    timespec limit{seconds, 0};
    for (;;) {
      if (::semtimedop(inst.semid, &op, 1, &limit) == 0) return 0;
      if (errno == EINTR) continue;
      return errno == EAGAIN ? 1 : -1;
    }
  }
  SEMREC& r = inst.sems()[n];
  if (__atomic_load_n(&r.magic, __ATOMIC_ACQUIRE) != kSemRecMagic) return -1;
  // One try a second: with seconds at 10 there are eleven tries and ten sleeps before the result
  // is 1. spin guards the look at holder and is dropped at once when the semaphore is taken; a
  // busy spin counts as a failed try too.
  for (int waited = 0;; ++waited) {
    if (__atomic_exchange_n(&r.spin, 1u, __ATOMIC_ACQ_REL) == 0) {
      if (__atomic_load_n(&r.holder, __ATOMIC_ACQUIRE) == 0) {
        const auto self = static_cast<uint32_t>(::getpid());
        __atomic_store_n(&r.holder, self, __ATOMIC_RELEASE);
        __atomic_store_n(&r.last, self, __ATOMIC_RELEASE);
        __atomic_store_n(&r.spin, 0u, __ATOMIC_RELEASE);
        __atomic_add_fetch(&r.ops, 1u, __ATOMIC_RELAXED);
        return 0;
      }
      __atomic_store_n(&r.spin, 0u, __ATOMIC_RELEASE);
    }
    if (waited >= seconds) return 1;
    ::sleep(1);
  }
}

// The timed wait: a holder unchanged over a whole wait is taken as hung. It
// is cleared only when that process has died; a live one is reported and
// left holding (clearing it would let a second holder in, and its give-back
// would raise the value to 2), and the semaphore is given up for this pass.
// A semaphore that changes hands is retried, then waited for once more at
// length, then given up for this pass.
struct InstallationRemoved {};

// Size 0 without a creation flag makes this a mere look-up of the key, so the test cannot bring a
// removed segment back.
bool installation_removed() { return ::shmget(installation().keys.anchor, 0, 0) < 0; }

// The installation's semaphore set is gone: its removal goes first, before
// the shared memory's.
bool semaphores_removed() {
  const Installation& inst = installation();
  return inst.semid >= 0 && ::semctl(inst.semid, 0, GETVAL) < 0 && (errno == EINVAL || errno == EIDRM);
}

bool take_semaphore(int n, const ObitOptions& o) {
  const std::string name = obit_sem_name(n);
  int retries = 0;
  bool long_wait = false;
  for (;;) {
    // The last pid before and after the wait tells a stuck holder from a busy semaphore: an
    // unchanged pid means that nobody else got through, a different one that it changed hands.
    const int before = sem_last(n);
    const int r = take_within(n, long_wait ? o.seconds * o.retries : o.seconds);
    if (r == 0) return true;
    if (r < 0) {
      // The installation was removed while this pass ran: its semaphores
      // went with the shared memory. That ends the daemon, not as a fault.
      if ((errno == EINVAL || errno == EIDRM) && (installation_removed() || semaphores_removed()))
        throw InstallationRemoved{};
      char text[96];
      std::snprintf(text, sizeof text, "Fatal error %d getting %s semaphore", errno, name.c_str());
      obit_fatal(text);
    }
    const int after = sem_last(n);
    if (after == ::getpid()) return true;
    if (after == before) {
      if (after < 1 || process_missing(after)) {
        // Clearing does not take the semaphore, and another process may get it first, so the loop
        // waits again. This round is not counted as a retry.
        clear_semaphore(n);
        continue;
      }
      std::printf("\n%s %s semaphore hung: held by live pid %d - left held\n", obit_time().c_str(), name.c_str(),
                  after);
      return false;
    }
    if (long_wait) {
      std::printf("\n%s Unable to get %s semaphore as it is in legitimate use\n", obit_time().c_str(), name.c_str());
      return false;
    }
    // With the defaults of 10 retries and 10 seconds, the tenth short wait to fail this way
    // switches to one long wait of 10 * 10 = 100 seconds. If the semaphore has changed hands again
    // after that, the result is false.
    if (++retries < o.retries) {
      std::printf("\n%s Retrying (%d/%d) for %s semaphore - in use by pid %d\n", obit_time().c_str(), retries + 1,
                  o.retries, name.c_str(), after);
    } else {
      long_wait = true;
      std::printf("\n%s Retrying (%d seconds) for %s semaphore - in use by pid %d\n", obit_time().c_str(),
                  o.seconds * o.retries, name.c_str(), after);
    }
    std::fflush(stdout);
  }
}

// Call only after take_semaphore returned true. A result of -2 is reported and the pass goes on;
// any other failure ends the daemon. SEM_UNDO is passed to match the flag used on taking.
void give_semaphore(int n) {
  Installation& inst = installation();
  const int r = uSEMp_xmem(n, inst.sems(), ::getpid(), inst.use_recs, inst.semid, SEM_UNDO);
  if (r == -2) {
    std::printf("Error unlocking the %s semaphore", obit_sem_name(n).c_str());
    std::printf("which no longer belongs to this process\n");
  } else if (r != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Fatal error %d unlocking the %s semaphore", errno, obit_sem_name(n).c_str());
    obit_fatal(text);
  }
}

// A semaphore with a value other than 0 is free and is passed over. A taken one whose last user is
// dead is cleared at once; otherwise it is taken and given straight back, a trial that lets
// take_semaphore find a dead or hung holder. OBITCMD then runs for each semaphore found at 0, even
// one that was merely busy.
void check_semaphores(const ObitOptions& o) {
  for (int n = 0; n < sem_count(); ++n) {
    if (sem_value(n) != 0) continue;
    const int last = sem_last(n);
    if (last >= 1 && process_missing(last)) {
      std::printf("Semaphore %s in use by non-existant pid %d - Semaphore cleared\n\r", obit_sem_name(n).c_str(), last);
      clear_semaphore(n);
    } else if (take_semaphore(n, o)) {
      give_semaphore(n);
    }
    std::fflush(stdout);
    run_obitcmd();
  }
}

// Bounded by the field's size, so a text that fills its field without a closing zero is not read
// past the end.
std::string field(const char* text, std::size_t n) { return std::string(text, strnlen(text, n)); }

// Job numbers are the slot index plus one, so slot 0 is job 1; lock entries and file maps are
// matched against these numbers. The list is also empty when the semaphore could not be taken, and
// obit_pass then leaves locks and files alone.
std::vector<int> free_dead_jobs(const ObitOptions& o) {
  std::vector<int> dead;
  Installation& inst = installation();
  if (!take_semaphore(kSemJob, o)) return dead;
  for (int n = 0; n < inst.hdr.njobs; ++n) {
    JOBREC rec;
    uMonGETjob(n, rec);
    if (rec.in_use != 1 || is_installation_process(inst, static_cast<pid_t>(rec.pid))) continue;
    if (dead.empty()) {
      std::printf("\n\n%s\n      ********  %s  Obituary Cleanup Report   *******\n%s\n", kStars, obit_time().c_str(), kStars);
    }
    char line[16];
    if (rec.type & kJobStatementFields)
      std::snprintf(line, sizeof line, "%u%s", rec.cur_line, rec.physical ? "%" : "");
    else
      std::snprintf(line, sizeof line, "%u", rec.prev_line);
    std::printf("\nRemoving entry for job : %d\n", n + 1);
    std::printf(" UNIX Pid     : %d\n", static_cast<int>(rec.pid));
    std::printf(" Login name   : %s\n", field(rec.login, sizeof rec.login).c_str());
    std::printf(" Program name : %s\n", field(rec.program, sizeof rec.program).c_str());
    std::printf(" Device name  : %s\n", field(rec.device, sizeof rec.device).c_str());
    std::printf(" SYS(4)       : %d\n", rec.sys4 == kJobNoTerminal ? -1 : static_cast<int>(rec.sys4));
    std::printf(" SYS(9)       : %d\n", n + 1);
    std::printf(" Line Number  : %s\n", line);
    std::printf(" BBUSER       : %s\n", field(rec.bbuser, sizeof rec.bbuser).c_str());
    std::printf(" BBMACHINE    : %s\n", field(rec.machine, sizeof rec.machine).c_str());
    rec.in_use = 0;
    rec.status = 0;
    uMonPUTjob(n, rec);
    dead.push_back(n + 1);
  }
  give_semaphore(kSemJob);
  return dead;
}

// One count serves all partitions while a semaphore covers just one of them, so it is read and
// changed with atomic operations.
uint16_t* active_count() {
  return reinterpret_cast<uint16_t*>(installation().main + installation().hdr.lock_off + kLockTableActive);
}

// With large files the two halves are joined: high 1 and low 5 give 4294967301. Otherwise the low
// half alone is read as a signed number, so 0xffffffff gives -1.
int64_t lock_byte(uint32_t low, uint32_t high, bool large) {
  if (large) return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  return static_cast<int32_t>(low);
}

void free_dead_locks(const std::vector<int>& dead, const ObitOptions& o) {
  Installation& inst = installation();
  const int per = inst.hdr.nlocks;
  // There is one partition more than extra_sems, hence the "<=". Partition p covers the entries
  // from p * per up to, but not including, (p + 1) * per: with 100 a partition, p = 2 covers 200
  // to 299.
  for (int p = 0; p <= inst.extra_sems; ++p) {
    const int sem = lock_partition_sem(p);
    if (!take_semaphore(sem, o)) continue;
    // Behind the semaphore the partition's front, which keeps the jobs out.
    // A dead holder's is taken over; a live one held through a whole wait
    // is hung, and the partition waits for the next pass.
    uint32_t* const front = lock_partition_front(inst, p);
    uint32_t holder = 0;
    // The limit is in nanoseconds. Ten seconds are 10,000,000,000, more than 32 bits hold, so the
    // product is worked out in 64 bits.
    if (front && !lock_front_take(front, static_cast<uint32_t>(::getpid()), int64_t{o.seconds} * 1'000'000'000, &holder)) {
      std::printf("\n%s %s semaphore hung: held by live pid %u - left held\n", obit_time().c_str(),
                  obit_sem_name(sem).c_str(), holder);
      give_semaphore(sem);
      continue;
    }
    // Reported once the guard is back: the jobs never wait for the output.
    std::vector<std::pair<LOCKREC, LOCKHIGH>> freed;
    for (int k = p * per; k < (p + 1) * per; ++k) {
      LOCKREC rec;
      LOCKHIGH high;
      uMonGETLK(k, rec, &high);
      if (!rec.in_use || std::find(dead.begin(), dead.end(), rec.job) == dead.end()) continue;
      freed.emplace_back(rec, high);
      rec.in_use = 0;
      uMonPUTLK(k, rec);
      if (!inst.sem_saving) __atomic_sub_fetch(active_count(), static_cast<uint16_t>(1), __ATOMIC_ACQ_REL);
    }
    // Given back in the reverse order of taking, so the front is held only under its semaphore.
    if (front) lock_front_give(front);
    give_semaphore(sem);
    for (const auto& [rec, high] : freed) {
      std::printf("\nRemoving Locks for Job : %d\n", rec.job);
      std::printf(" Lock Name    : %s\n", field(rec.name, sizeof rec.name).c_str());
      std::printf(" UNIX Pid     : %d\n", static_cast<int>(rec.pid));
      std::printf(" Lock id      : %d\n", rec.id);
      std::printf(" Start        : %lld\n", static_cast<long long>(lock_byte(rec.first, high.first_high, inst.large)));
      std::printf(" Stop         : %lld\n", static_cast<long long>(lock_byte(rec.last, high.last_high, inst.large)));
    }
  }
  int in_use = 0;
  for (int k = 0; k < inst.lock_entries(); ++k) {
    LOCKREC rec;
    uMonGETLK(k, rec, nullptr);
    if (rec.in_use) ++in_use;
  }
  // The recount above covers the whole table, including partitions that were passed over, and
  // overrules the shared count: with 7 stored and 5 entries in use, 5 is written.
  const int count = __atomic_load_n(active_count(), __ATOMIC_ACQUIRE);
  if (count != in_use) {
    std::printf("\n %s Warning re-ajusting active lock count from %d to % d\n", obit_time().c_str(), count, in_use);
    __atomic_store_n(active_count(), static_cast<uint16_t>(in_use), __ATOMIC_RELEASE);
  }
}

// All dead jobs are taken out of one copy of a file's map and record, which are written back once.
// With a count of 3 and the bits of dead jobs 2 and 5 set, both bits go and the count becomes 1.
void free_dead_files(const std::vector<int>& dead, const ObitOptions& o) {
  Installation& inst = installation();
  if (!take_semaphore(kSemFile, o)) return;
  std::vector<unsigned char> map(uGETfc_mask_size());
  for (int n = 0; n < inst.hdr.nfiles; ++n) {
    FCREC rec;
    uMonGETfc(n, rec);
    if (rec.count == 0) continue;
    uGETfc_mask(n, map.data());
    bool changed = false;
    for (int job : dead) {
      // The range test comes first, so no bit outside the job table's numbers is looked up in the
      // map.
      if (job < 1 || job > inst.hdr.njobs || !uMonFCtest_bit(map.data(), job)) continue;
      uMonFCunset_bit(map.data(), job);
      std::printf("\nRemoving Files for job : %d\n", job);
      std::printf(" File Name      : %s\n", field(rec.name, sizeof rec.name).c_str());
      std::printf(" Mode           : %s\n", rec.exclusive ? "EXCLUSIVE" : "SHARED");
      rec.exclusive = 0;
      if (rec.count > 0) --rec.count;
      changed = true;
    }
    if (!changed) continue;
    uPUTfc_mask(n, map.data());
    uMonPUTfc(n, rec);
  }
  give_semaphore(kSemFile);
}

}  // namespace

// Letters count in either case, a later value replaces an earlier one, and unknown letters are
// passed over. Large files need BBLARGEFILES to be exactly "Y", or -L; no option turns them off
// again.
ObitOptions parse_obit_options(int argc, char** argv) {
  ObitOptions o;
  if (const char* v = uGETenv("BBLARGEFILES"); v && v[0] == 'Y' && v[1] == '\0') o.large = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '-') continue;
    switch (std::toupper(static_cast<unsigned char>(a[1]))) {
      case 'L': o.large = true; break;
      case 'R': o.retries = option_number(a + 2); break;
      case 'S': o.seconds = option_number(a + 2); break;
      case 'V': o.verbose = true; break;
      default: break;
    }
  }
  return o;
}

std::string obit_time() {
  const time_t now = ::time(nullptr);
  char text[64];
  if (!::ctime_r(&now, text)) return "";
  std::string s = text;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// kNames must have an entry for each number below kFixedSems. Numbers above those are named by n -
// 5, so 12 gives LOCK07.
std::string obit_sem_name(int n) {
  static const char* const kNames[] = {"LOCK", "JOB", "SPROC", "FILE", "SIGN", "MESSAGE"};
  if (n >= 0 && n < kFixedSems) return kNames[n];
  char text[16];
  std::snprintf(text, sizeof text, "LOCK%02d", n - 5);
  return text;
}

void obit_fatal(const char* message) {
  // Saved before anything is printed, because the output calls may change errno.
  const int e = errno;
  std::printf("%s %s\n", obit_time().c_str(), message);
  std::fflush(stdout);
  if (e != 0) {
    errno = e;
    std::perror("obituary");
  }
  std::exit(1);
}

bool obit_pass(const ObitOptions& options) {
  const auto removed = [] {
    std::printf("%s Shared memory has been removed\n", obit_time().c_str());
    std::fflush(stdout);
    return false;
  };
  if (installation_removed()) return removed();
  std::vector<int> dead;
  try {
    check_semaphores(options);
    dead = free_dead_jobs(options);
    std::fflush(stdout);
    // A pass that freed no job ends here, without the closing lines of stars and the last OBITCMD
    // run.
    if (dead.empty()) return true;
    free_dead_locks(dead, options);
    free_dead_files(dead, options);
  } catch (const InstallationRemoved&) {
    return removed();
  }
  std::printf("\n\n%s\n%s\n", kStars, kStars);
  std::fflush(stdout);
  run_obitcmd();
  return true;
}
