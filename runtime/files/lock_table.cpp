#include "files/lock_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/errors.h"
#include "files/m47_client.h"

namespace {

struct LockLayer {
  LockArea area;
  bool attached = false;
  uint32_t pid = 0;
  int job = 0;
  int partition = 0;  // BBSEMNO, 0 none
  char prefix[5] = {};
  std::vector<std::string> global;
  FILE* log = nullptr;
  // The last try found no free entry: announced once the guard is back.
  bool table_full = false;
};

LockLayer g;

constexpr int kMaxPrefix = 4;
constexpr std::size_t kGlobalLineMax = 127;
constexpr const char* kFullText = "The Lock table has become full - Waiting for free slot!";
constexpr const char* kLockLogPath = "/tmp/LockLog";
std::string g_log_path = kLockLogPath;

uint16_t* active_count() { return reinterpret_cast<uint16_t*>(g.area.area + 2); }

LOCKREC* entry(int partition, int k) {
  return reinterpret_cast<LOCKREC*>(g.area.area + kLockTableHeader) +
         static_cast<std::size_t>(partition) * static_cast<std::size_t>(g.area.entries) + k;
}

int partitions() { return g.area.extra_partitions + 1; }

uint32_t* high(int partition, int k) {
  std::size_t all = static_cast<std::size_t>(partitions()) * static_cast<std::size_t>(g.area.entries);
  std::size_t index = static_cast<std::size_t>(partition) * static_cast<std::size_t>(g.area.entries) + k;
  return reinterpret_cast<uint32_t*>(g.area.area + kLockTableHeader + all * sizeof(LOCKREC) +
                                     index * sizeof(LOCKHIGH));
}

// The count is shared by jobs holding different partition guards: every
// change is one atomic add, made before an entry goes into use and after
// one is freed, so it never falls below the entries in use.
void count_up() {
  if (!g.area.semaphore_saving) __atomic_fetch_add(active_count(), uint16_t{1}, __ATOMIC_SEQ_CST);
}
void count_down() {
  if (!g.area.semaphore_saving) __atomic_fetch_sub(active_count(), uint16_t{1}, __ATOMIC_SEQ_CST);
}

int64_t entry_first(int partition, int k) {
  int64_t lo = entry(partition, k)->first;
  return g.area.large ? lo | static_cast<int64_t>(high(partition, k)[0]) << 32 : lo;
}
int64_t entry_last(int partition, int k) {
  int64_t lo = entry(partition, k)->last;
  return g.area.large ? lo | static_cast<int64_t>(high(partition, k)[1]) << 32 : lo;
}

__attribute__((format(printf, 1, 2))) void log_line(const char* format, ...) {
  if (!g.log) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g.log, format, args);
  va_end(args);
  std::fflush(g.log);
}

int take(int semaphore) { return g.area.take ? g.area.take(semaphore) : 0; }
int give(bool changed, int semaphore) { return g.area.give ? g.area.give(changed, semaphore) : 0; }

// The stored name: the first 10 bytes upper-cased, behind the prefix unless
// the name is a global one; sets the partition it lives in.
void stored_name(const char* name, char out[kLockNameLen], int& partition) {
  char plain[kLockNameLen] = {};
  for (int i = 0; i < kLockNameLen && name[i]; ++i)
    plain[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  partition = g.partition;
  const std::size_t k = std::strlen(g.prefix);
  std::memset(out, 0, kLockNameLen);
  if ((k || g.area.extra_partitions) && uGlobalLock(plain)) {
    partition = 0;
    std::memcpy(out, plain, kLockNameLen);
    return;
  }
  std::memcpy(out, g.prefix, k);
  std::memcpy(out + k, plain, kLockNameLen - k);
}

int add_in(int partition, int32_t id, const char name[kLockNameLen], int64_t first, int32_t length) {
  const int64_t last = first + length - 1;
  log_line("Locking id = %d, %.10s Start = %lld Len = %d ", id, name, static_cast<long long>(first), length);
  int free_at = -1;
  for (int k = 0; k < g.area.entries; ++k) {
    LOCKREC* e = entry(partition, k);
    if (!e->in_use) {
      if (free_at < 0) free_at = k;
      continue;
    }
    const bool mine = e->job == g.job;
    if (mine && id >= -2 && e->id == id) {
      log_line(" Failed. Error code = %d\n", -2);
      return -2;
    }
    if (!mine && std::memcmp(e->name, name, kLockNameLen) == 0 && first <= entry_last(partition, k) &&
        last >= entry_first(partition, k)) {
      log_line(" Failed. Error code = %d\n", -1);
      return -1;
    }
  }
  if (free_at < 0) {
    g.table_full = true;
    log_line(" Failed. Error code = %d\n", -2);
    return -1;
  }
  count_up();
  LOCKREC* e = entry(partition, free_at);
  e->pid = g.pid;
  e->job = static_cast<uint16_t>(g.job);
  e->id = id;
  std::memcpy(e->name, name, kLockNameLen);
  e->first = static_cast<uint32_t>(first);
  e->last = static_cast<uint32_t>(last);
  if (g.area.large) {
    high(partition, free_at)[0] = static_cast<uint32_t>(static_cast<uint64_t>(first) >> 32);
    high(partition, free_at)[1] = static_cast<uint32_t>(static_cast<uint64_t>(last) >> 32);
  }
  e->in_use = 1;
  log_line(" OK\n");
  return free_at;
}

int one_try(int32_t id, const char* name, int64_t first, int32_t length) {
  if (!g.attached) return 0;
  char stored[kLockNameLen];
  int partition = 0;
  stored_name(name, stored, partition);
  const int semaphore = lock_partition_sem(partition);
  if (take(semaphore) != 0) return -1;
  g.table_full = false;
  int r = add_in(partition, id, stored, first, length);
  if (give(r >= 0, semaphore) != 0) return -1;
  if (g.table_full && g.area.message) g.area.message(kFullText);
  return r;
}

// Frees the in-use entries that match (only the first when only_first);
// the number freed.
int remove_where(auto matches, bool only_first) {
  int freed = 0;
  for (int p = 0; p < partitions(); ++p) {
    for (int k = 0; k < g.area.entries; ++k) {
      LOCKREC* e = entry(p, k);
      if (!e->in_use || !matches(*e)) continue;
      e->in_use = 0;
      count_down();
      ++freed;
      if (only_first) return freed;
    }
  }
  return freed;
}

int guarded_remove(auto matches, bool only_first, int* freed_out) {
  if (!g.attached) {
    if (freed_out) *freed_out = 0;
    return 0;
  }
  const bool guard = !g.area.semaphore_saving;
  if (guard && take(0) != 0) return -1;
  int freed = remove_where(matches, only_first);
  if (freed_out) *freed_out = freed;
  if (guard && give(freed > 0, 0) != 0) return -1;
  return 0;
}

}  // namespace

void qrb_lock_flags(const LockArea& area, uint32_t pid) {
  g.area = area;
  g.pid = pid;
  g.partition = 0;
  g.attached = area.area != nullptr && area.entries > 0;
}

void qrt_lock_uninit() {
  g.area = LockArea{};
  g.attached = false;
  g.partition = 0;
}

bool qrb_lock_attached() { return g.attached; }
void qrb_lock_SetJobNo(int job) { g.job = job; }
void qrb_lock_SetPid(uint32_t pid) { g.pid = pid; }

void qrb_lock_SetPrefix(const char* prefix) {
  std::memset(g.prefix, 0, sizeof g.prefix);
  if (!prefix) return;
  for (int i = 0; i < kMaxPrefix && prefix[i]; ++i) g.prefix[i] = prefix[i];
}

int qrb_lock_uInitGlobalLocks(const char* file) {
  g.global.clear();
  FILE* f = std::fopen(file, "r");
  if (!f) return -1;
  char line[kGlobalLineMax + 2];
  while (std::fgets(line, static_cast<int>(kGlobalLineMax + 1), f)) {
    std::size_t n = std::strlen(line);
    if (n == 0 || line[0] == '\n' || line[0] == '#' || line[0] == ':') continue;
    // The last character, the line end, is not part of the name.
    line[n - 1] = '\0';
    if (line[0]) g.global.emplace_back(line, std::min<std::size_t>(std::strlen(line), kLockNameLen));
  }
  std::fclose(f);
  return g.global.empty() ? -1 : 0;
}

bool uGlobalLock(const char* name) {
  for (const std::string& n : g.global) {
    char want[kLockNameLen] = {};
    std::memcpy(want, n.data(), n.size());
    if (std::memcmp(want, name, kLockNameLen) == 0) return true;
  }
  return false;
}

int qrb_semno_init(int partition) {
  if (partition < 1 || partition > g.area.extra_partitions) return -1;
  g.partition = partition;
  return 0;
}

int qrb_lock_timed(int32_t id, const char* name, int64_t first, int32_t length, int tries) {
  if (tries < 1) return one_try(id, name, first, length);
  for (int n = 0; n < tries; ++n) {
    int r = one_try(id, name, first, length);
    if (r >= 0) return r;
    // No guard is held across the wait.
    if (n + 1 < tries) sleep(1);
  }
  return -2;
}

int qrb_lock_t(int32_t id, const char* name, int64_t first, int32_t length, int tries) {
  if (id < -2 || id > 32767) return -1;
  int r = qrb_lock_timed(id, name, first, length, tries);
  if (r >= 0) return 0;
  return r == -2 ? 1 : -1;
}

int qrb_lock(int32_t id, const char* name, int64_t first, int32_t length) {
  return qrb_lock_t(id, name, first, length, 0);
}

int add_lock(int32_t id, const char* name, int64_t first, int32_t length) {
  if (!g.attached) return 0;
  char stored[kLockNameLen];
  int partition = 0;
  stored_name(name, stored, partition);
  return add_in(partition, id, stored, first, length);
}

int qrb_unlock(int32_t id) {
  log_line("Unlock %d\n", id);
  const int job = g.job;
  return guarded_remove([&](const LOCKREC& e) { return e.job == job && e.id == id; }, true, nullptr);
}

int qrb_unlock_fast(int32_t id) { return qrb_unlock(id); }

int qrb_unlock_all() {
  const int job = g.job;
  int freed = 0;
  if (guarded_remove([&](const LOCKREC& e) { return e.job == job; }, false, &freed) != 0) return 0;
  return freed == 0 ? 1 : 0;
}

void uUNLKALL() {
  if (uM47LOCKS()) (void)m47_Unlock(0);
  else (void)qrb_unlock_all();
}

void uLKclean(const int* jobs, int n) {
  (void)guarded_remove(
      [&](const LOCKREC& e) {
        for (int i = 0; i < n; ++i)
          if (e.job == jobs[i]) return true;
        return false;
      },
      false, nullptr);
}

void uLKnewpid(uint32_t old_pid, uint32_t new_pid) {
  if (!g.attached) return;
  if (take(0) != 0) return;
  bool changed = false;
  for (int p = 0; p < partitions(); ++p)
    for (int k = 0; k < g.area.entries; ++k)
      if (LOCKREC* e = entry(p, k); e->in_use && e->pid == old_pid) {
        e->pid = new_pid;
        changed = true;
      }
  (void)give(changed, 0);
  if (g.pid == old_pid) g.pid = new_pid;
}

uint8_t* qrb_locksem_LTpos(int partition) {
  return g.attached ? reinterpret_cast<uint8_t*>(entry(partition, 0)) : nullptr;
}

uint8_t* qrb_locksem_LTposHigh(int partition) {
  return g.attached && g.area.large ? reinterpret_cast<uint8_t*>(high(partition, 0)) : nullptr;
}

void set_lock_log_path(const char* path) { g_log_path = path ? path : kLockLogPath; }

void LogInit() {
  LogEnd();
  // Never through a link, never blocking on a FIFO, and never truncated
  // before it is known to be this user's own file with no other name: a
  // file planted in /tmp keeps its bytes and the log stays closed. The
  // user's own old log is emptied and made the user's alone.
  int fd = open(g_log_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
      ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0) {
    close(fd);
    return;
  }
  g.log = fdopen(fd, "w");
  if (!g.log) close(fd);
}

void LogEnd() {
  if (g.log) std::fclose(g.log);
  g.log = nullptr;
}

void uSETbbprefix() { qrb_lock_SetPrefix(uGETenv("BBPREFIX")); }

void uLTshm() {
  uSETbbprefix();
  if (const char* file = uGETenv("BBGLOBLOCK"); file && qrb_lock_uInitGlobalLocks(file) != 0)
    uFATAL(kErrGlobalLocks);
  uLKserver_attach();
}

int uM47LOCKS() { return m47_attached() ? 1 : 0; }

void uLKserver_attach() {
  const char* server = uGETenv("RADUROSERVER");
  if (!server || std::strcmp(server, "Y") != 0) return;
  m47_Init_Locks([](int value) -> int { uFATAL(value); }, kErrLockServer);
  const int rev = m47ServerVersion();
  std::printf("\nAttached to lock server Rev %d.%02d\n\r", rev / 100, rev % 100);
  std::fflush(stdout);
  const timespec pause{2, 0};
  nanosleep(&pause, nullptr);
}
