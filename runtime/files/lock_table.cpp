#include "files/lock_table.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/errors.h"
#include "files/m47_client.h"
#include "qrt/lock_fronts.h"

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

// Where this job's lock of an id was put; checked before any scan for it.
struct Placed {
  int32_t id = 0;
  int partition = -1;
  int k = 0;
};
constexpr std::size_t kPlacedSlots = 64;

struct LockLayer {
  LockArea area;
  LockWordPlan words;  // no groups without the lock queue area
  Placed placed[kPlacedSlots];    // by id, ids from -2 up (one entry an id)
  bool attached = false;
  uint32_t pid = 0;
  int job = 0;
  int partition = 0;  // BBSEMNO, 0 none
  char prefix[5] = {};
  std::vector<std::string> global;
  FILE* log = nullptr;
  // The last try found no free entry: announced once the guard is back.
  bool table_full = false;
  uint32_t self = 0;  // this process's id in the guard fronts, 0 until known
  int64_t longest_sleep_ns = kSecondNs;  // of one wait
};

LockLayer g;

// What a try leaves for its wait.
struct Noted {
  uint32_t* word = nullptr;
  bool full = false;
};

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

static_assert(kLockQueueEntries <= 64, "the release counts of one removal are kept in a 64-bit set");
constexpr uint32_t kReleaseSleepers = 1u;
constexpr uint32_t kReleaseStep = 2u;

uint32_t* queue_word(int i) { return lock_queue_word(g.area.queue, i); }

int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * kSecondNs + t.tv_nsec;
}

uint32_t self_pid() {
  static const bool once = [] {
    // A forked child is another holder.
    pthread_atfork(nullptr, nullptr, [] { g.self = 0; });
    return true;
  }();
  (void)once;
  if (!g.self) g.self = static_cast<uint32_t>(::getpid());
  return g.self;
}

bool have_words() { return g.words.groups > 0; }

uint32_t* front_of(int partition) {
  return have_words() ? queue_word(lock_word_group(g.words, partition).first) : nullptr;
}

// A front for the life of a scope.
struct FrontHold {
  uint32_t* w;
  explicit FrontHold(uint32_t* word) : w(word) {
    if (w) (void)lock_front_take(w, self_pid());
  }
  ~FrontHold() {
    if (w) lock_front_give(w);
  }
  FrontHold(const FrontHold&) = delete;
  FrontHold& operator=(const FrontHold&) = delete;
};

// The entry of the release count of a name in its partition.
int release_entry(int partition, const char name[kLockNameLen]) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < kLockNameLen; ++i) {
    h ^= static_cast<unsigned char>(name[i]);
    h *= 16777619u;
  }
  const LockWordGroup& w = lock_word_group(g.words, partition);
  return w.first + 1 + static_cast<int>(h % static_cast<uint32_t>(w.count - 1));
}

uint32_t* release_word(int partition, const char name[kLockNameLen]) {
  return have_words() ? queue_word(release_entry(partition, name)) : nullptr;
}

// After entries were freed: when a waiter has marked the word, the count
// moves and the sleepers wake. Unmarked, the word is only read, so
// removals without waiters never write a line other jobs read. A waiter
// marks before it tries again, a remover reads after its free: one of the
// two sees the other.
void announce_release(uint32_t* w) {
  uint32_t old = __atomic_load_n(w, __ATOMIC_SEQ_CST);
  if (!(old & kReleaseSleepers)) return;
  while (!__atomic_compare_exchange_n(w, &old, (old + kReleaseStep) & ~kReleaseSleepers, true, __ATOMIC_SEQ_CST,
                                      __ATOMIC_RELAXED)) {
  }
  (void)lock_word_futex(w, FUTEX_WAKE, INT_MAX, nullptr);
}

bool in_use(const LOCKREC* e) { return __atomic_load_n(&e->in_use, __ATOMIC_ACQUIRE) != 0; }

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
  // Upper case as toupper gives it in the "C" locale, the only one the
  // run-time uses.
  char plain[kLockNameLen] = {};
  for (int i = 0; i < kLockNameLen && name[i]; ++i) {
    const char c = name[i];
    plain[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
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

Placed& placed_slot(int32_t id) { return g.placed[static_cast<uint32_t>(id) % kPlacedSlots]; }

void note_placed(int32_t id, int partition, int k) {
  if (id >= -2) placed_slot(id) = {id, partition, k};
}

// Where this job's lock of id was last put, if anywhere: a hint only,
// the entry may have been freed and taken by another lock since.
const Placed* placed_at(int32_t id) {
  const Placed& p = placed_slot(id);
  if (id < -2 || p.partition < 0 || p.id != id || p.partition >= partitions() || p.k >= g.area.entries) return nullptr;
  return &p;
}

// The partition's entries against a request, in table order: -2 the job
// holds the id, -1 another job's range of the name overlaps, else 0 with
// the first free entry (-1 for none).
int scan(int partition, int32_t id, const char name[kLockNameLen], int64_t first, int64_t last, int* free_at) {
  constexpr int kRun = 4;
  int free = -1;
  const LOCKREC* const e = entry(partition, 0);
  const int entries = g.area.entries;
  for (int run = 0; run < entries; run += kRun) {
    const int end = std::min(run + kRun, entries);
    // Mostly the table is free: four free entries are passed in one test.
    if (end - run == kRun && (__atomic_load_n(&e[run].in_use, __ATOMIC_RELAXED) |
                              __atomic_load_n(&e[run + 1].in_use, __ATOMIC_RELAXED) |
                              __atomic_load_n(&e[run + 2].in_use, __ATOMIC_RELAXED) |
                              __atomic_load_n(&e[run + 3].in_use, __ATOMIC_RELAXED)) == 0) {
      if (free < 0) free = run;
      continue;
    }
    for (int k = run; k < end; ++k) {
      if (!in_use(&e[k])) {
        if (free < 0) free = k;
        continue;
      }
      const bool mine = e[k].job == g.job;
      if (mine && id >= -2 && e[k].id == id) return -2;
      if (!mine && std::memcmp(e[k].name, name, kLockNameLen) == 0 && first <= entry_last(partition, k) &&
          last >= entry_first(partition, k))
        return -1;
    }
  }
  *free_at = free;
  return 0;
}

int add_in(int partition, int32_t id, const char name[kLockNameLen], int64_t first, int32_t length) {
  const int64_t last = first + length - 1;
  log_line("Locking id = %d, %.10s Start = %lld Len = %d ", id, name, static_cast<long long>(first), length);
  int free_at = -1;  // stays so after a refusal
  if (const int r = scan(partition, id, name, first, last, &free_at); r != 0) {
    log_line(" Failed. Error code = %d\n", r);
    return r;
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
  // In use only once every field is there: unguarded readers rely on it.
  __atomic_store_n(&e->in_use, uint16_t{1}, __ATOMIC_RELEASE);
  log_line(" OK\n");
  return free_at;
}

// again: a waiter's try after a refusal.
int one_try(int32_t id, const char* name, int64_t first, int32_t length, Noted* noted, bool again) {
  if (!g.attached) return 0;
  char stored[kLockNameLen];
  int partition = 0;
  stored_name(name, stored, partition);
  // A refused try tells its wait the release count of the name.
  const auto refused = [&](int r) {
    if (noted && have_words()) noted->word = release_word(partition, stored);
    return r;
  };
  // Retries are mostly refused: a refusal the live table already shows
  // needs no guard.
  if (again && have_words()) {
    int free_at = -1;
    if (const int r = scan(partition, id, stored, first, first + length - 1, &free_at); r != 0) {
      log_line("Locking id = %d, %.10s Start = %lld Len = %d ", id, stored, static_cast<long long>(first), length);
      log_line(" Failed. Error code = %d\n", r);
      return refused(r);
    }
  }
  // In shared memory the front is the whole guard (the other programs
  // take it behind the semaphore); elsewhere the semaphore is.
  const int semaphore = lock_partition_sem(partition);
  uint32_t* const front = front_of(partition);
  int r = -1;
  g.table_full = false;
  {
    FrontHold hold(front);
    if (!front && take(semaphore) != 0) return -1;
    if (g.area.held) g.area.held(semaphore);
    r = add_in(partition, id, stored, first, length);
    if (!front && give(r >= 0, semaphore) != 0) return -1;
  }
  if (r >= 0) note_placed(id, partition, r);
  if (g.table_full) {
    if (noted) noted->full = true;
    if (g.area.message) g.area.message(kFullText);
  }
  return r < 0 ? refused(r) : r;
}

// Frees the in-use entries that match (only the first when only_first),
// each by one exchange that only one remover can win; the number freed.
// Then the release counts of the names freed move. at: where the one
// entry to free may lie, looked at first. fronts: each partition is
// scanned under its front.
int remove_where(auto matches, bool only_first, const Placed* at, bool fronts) {
  int freed = 0;
  uint64_t released = 0;  // release counts to announce, by entry
  auto free_entry = [&](int p, int k) {
    LOCKREC* e = entry(p, k);
    const int word = have_words() ? release_entry(p, e->name) : 0;
    uint16_t was = 1;
    if (!__atomic_compare_exchange_n(&e->in_use, &was, uint16_t{0}, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
      return;
    count_down();
    ++freed;
    released |= uint64_t{1} << word;
  };
  if (at && in_use(entry(at->partition, at->k)) && matches(*entry(at->partition, at->k)))
    free_entry(at->partition, at->k);
  const int entries = g.area.entries;
  for (int p = 0; p < partitions() && !(only_first && freed); ++p) {
    FrontHold hold(fronts ? front_of(p) : nullptr);
    for (int k = 0; k < entries; ++k) {
      if (!in_use(entry(p, k)) || !matches(*entry(p, k))) continue;
      free_entry(p, k);
      if (only_first && freed) break;
    }
  }
  if (have_words())
    for (; released; released &= released - 1) announce_release(queue_word(__builtin_ctzll(released)));
  return freed;
}

// own: the entries are this job's. Those need no guard in shared memory;
// other jobs' entries are freed there under the partitions' fronts.
// id: the one id to free, else below -2.
int guarded_remove(auto matches, bool only_first, int* freed_out, bool own, int32_t id = -3) {
  if (!g.attached) {
    if (freed_out) *freed_out = 0;
    return 0;
  }
  int freed = 0;
  if (g.area.semaphore_saving || (own && g.area.queue)) {
    freed = remove_where(matches, only_first, placed_at(id), false);
  } else if (have_words()) {
    freed = remove_where(matches, only_first, placed_at(id), true);
  } else {
    if (take(0) != 0) return -1;
    freed = remove_where(matches, only_first, placed_at(id), false);
    if (give(freed > 0, 0) != 0) return -1;
  }
  if (freed_out) *freed_out = freed;
  return 0;
}

}  // namespace

void qrb_lock_flags(const LockArea& area, uint32_t pid) {
  g.area = area;
  g.pid = pid;
  g.partition = 0;
  g.attached = area.area != nullptr && area.entries > 0;
  std::fill(std::begin(g.placed), std::end(g.placed), Placed{});
  g.words = plan_lock_words(area.queue);
}

void qrt_lock_uninit() {
  g.area = LockArea{};
  g.words = LockWordPlan{};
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

LockWait::LockWait(int64_t limit_ms) : deadline_ns_(limit_ms < 0 ? kNoLimit : now_ns() + limit_ms * 1'000'000) {}

int LockWait::try_lock(int32_t id, const char* name, int64_t first, int32_t length) {
  Noted n;
  const int r = one_try(id, name, first, length, &n, word_ != nullptr);
  if (n.word != word_) armed_ = false;
  word_ = n.word;
  full_ = n.full;
  return r;
}

bool LockWait::expired() const { return deadline_ns_ != kNoLimit && now_ns() >= deadline_ns_; }

// No guard is held across the wait. The first wait after a refusal, and
// the first after every release, only marks the word and returns: the
// caller's next try is the one the sleep then trusts.
void LockWait::wait() {
  int64_t left = g.longest_sleep_ns;
  if (deadline_ns_ != kNoLimit) left = std::min(left, deadline_ns_ - now_ns());
  if (left <= 0) return;
  const timespec limit{static_cast<time_t>(left / kSecondNs), static_cast<long>(left % kSecondNs)};
  if (!word_ || full_) {
    (void)nanosleep(&limit, nullptr);
    return;
  }
  uint32_t now = __atomic_load_n(word_, __ATOMIC_SEQ_CST);
  if (armed_ && now == seen_) {
    (void)lock_word_futex(word_, FUTEX_WAIT, now, &limit);
    return;
  }
  while (!(now & kReleaseSleepers) &&
         !__atomic_compare_exchange_n(word_, &now, now | kReleaseSleepers, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
  }
  seen_ = now | kReleaseSleepers;
  armed_ = true;
}

void lock_wait_set_longest_sleep_ms(int64_t ms) { g.longest_sleep_ns = ms * 1'000'000; }

int qrb_lock_timed(int32_t id, const char* name, int64_t first, int32_t length, int tries) {
  if (tries < 1) return one_try(id, name, first, length, nullptr, false);
  LockWait w(int64_t{tries - 1} * 1000);
  for (;;) {
    const int r = w.try_lock(id, name, first, length);
    if (r >= 0) return r;
    if (w.expired()) return -2;
    w.wait();
  }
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
  const int r = add_in(partition, id, stored, first, length);
  if (r >= 0) note_placed(id, partition, r);
  return r;
}

int qrb_unlock(int32_t id) {
  log_line("Unlock %d\n", id);
  const int job = g.job;
  return guarded_remove([&](const LOCKREC& e) { return e.job == job && e.id == id; }, true, nullptr, true, id);
}

int qrb_unlock_fast(int32_t id) { return qrb_unlock(id); }

int qrb_unlock_all() {
  const int job = g.job;
  int freed = 0;
  if (guarded_remove([&](const LOCKREC& e) { return e.job == job; }, false, &freed, true) != 0) return 0;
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
      false, nullptr, false);
}

void uLKnewpid(uint32_t old_pid, uint32_t new_pid) {
  if (!g.attached) return;
  const bool fronts = have_words();
  if (!fronts && take(0) != 0) return;
  bool changed = false;
  for (int p = 0; p < partitions(); ++p) {
    FrontHold hold(fronts ? front_of(p) : nullptr);
    for (int k = 0; k < g.area.entries; ++k)
      if (LOCKREC* e = entry(p, k); e->in_use && e->pid == old_pid) {
        e->pid = new_pid;
        changed = true;
      }
  }
  if (!fronts) (void)give(changed, 0);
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
