#include "files/lock_table.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/fresh_job.h"
#include "support/scratch_files.h"
#include "support/table_area.h"

namespace {

using qrt_test::TableArea;
using qrt_test::TableSizes;

class LockTable : public qrt_test::FreshJob {
 protected:
  void TearDown() override {
    TableArea::detach();
    qrb_lock_SetPrefix(nullptr);
    TableArea::lock_messages().clear();
    qrt_test::FreshJob::TearDown();
  }
  static void as_job(int job) { qrb_lock_SetJobNo(job); }
  static std::string stored_name(const LOCKREC& r) { return std::string(r.name, strnlen(r.name, kLockNameLen)); }
};

struct Request {
  int job;
  int32_t id;
  const char* name;
  int64_t first;
  int32_t length;
};

struct ConflictCase {
  const char* what;
  Request held;
  Request asked;
  int result;  // qrb_lock_timed with one try: >= 0 granted is given as 0
};

TEST_F(LockTable, RangesOfOneNameConflictOnlyBetweenJobs) {
  const ConflictCase cases[] = {
      {"overlap, other job", {1, 1, "cust", 100, 100}, {2, 2, "CUST", 150, 1}, -1},
      {"last byte of the held range", {1, 1, "CUST", 100, 100}, {2, 2, "CUST", 199, 1}, -1},
      {"first byte after it", {1, 1, "CUST", 100, 100}, {2, 2, "CUST", 200, 5}, 0},
      {"range ending before it", {1, 1, "CUST", 100, 100}, {2, 2, "CUST", 90, 10}, 0},
      {"other name", {1, 1, "CUST", 100, 100}, {2, 2, "ORDERS", 150, 1}, 0},
      {"names compared over 10 bytes", {1, 1, "CUSTOMERS01", 0, 1}, {2, 2, "CUSTOMERS02", 0, 1}, -1},
      {"same job, other id", {1, 1, "CUST", 100, 100}, {1, 2, "CUST", 150, 1}, 0},
      {"same job, same id", {1, 5, "X", 0, 1}, {1, 5, "Y", 0, 1}, -2},
      {"other job, same id", {1, 5, "X", 0, 1}, {2, 5, "Y", 0, 1}, 0},
      {"same job, per-channel ids twice", {1, -4, "X", 0, 1}, {1, -4, "Y", 0, 1}, 0},
  };
  for (const ConflictCase& c : cases) {
    TableArea area(TableSizes{});
    ASSERT_TRUE(area.ready());
    area.attach(static_cast<uint32_t>(getpid()));
    as_job(c.held.job);
    ASSERT_GE(qrb_lock_timed(c.held.id, c.held.name, c.held.first, c.held.length, 0), 0) << c.what;
    as_job(c.asked.job);
    int r = qrb_lock_timed(c.asked.id, c.asked.name, c.asked.first, c.asked.length, 0);
    EXPECT_EQ(r >= 0 ? 0 : r, c.result) << c.what;
    EXPECT_EQ(area.active_locks(), area.locks_of(0)) << c.what;
    TableArea::detach();
  }
}

// The scan finds the held range and the held id at every place of the
// partition, behind free entries and in the table's last entries, and takes
// the first free entry, wherever that is.
TEST_F(LockTable, AHeldLockIsFoundAtEveryEntryOfThePartition) {
  TableSizes s;
  s.locks = 10;
  for (int at = 0; at < s.locks; ++at) {
    SCOPED_TRACE("held at entry " + std::to_string(at));
    TableArea area(s);
    ASSERT_TRUE(area.ready());
    area.attach(1);
    // Job 1 fills entries 0 .. at, then frees all but the last.
    as_job(1);
    for (int k = 0; k < at; ++k) ASSERT_EQ(qrb_lock_timed(100 + k, "FILL", k, 1, 0), k);
    ASSERT_EQ(qrb_lock_timed(1, "CUST", 0, 10, 0), at);
    for (int k = 0; k < at; ++k) ASSERT_EQ(qrb_unlock(100 + k), 0);
    EXPECT_EQ(qrb_lock_timed(1, "OTHER", 0, 1, 0), -2);
    as_job(2);
    EXPECT_EQ(qrb_lock_timed(1, "CUST", 9, 1, 0), -1);
    EXPECT_EQ(qrb_lock_timed(1, "CUST", 10, 1, 0), at == 0 ? 1 : 0);
    TableArea::detach();
  }
}

TEST_F(LockTable, EntryHoldsOwnerRangeAndUpperCasedName) {
  TableArea area(TableSizes{});
  ASSERT_TRUE(area.ready());
  area.attach(4242);
  as_job(3);
  ASSERT_EQ(qrb_lock_timed(7, "cust", 100, 100, 0), 0);
  LOCKREC r = area.lock(0, 0);
  EXPECT_EQ(r.pid, 4242u);
  EXPECT_EQ(r.job, 3);
  EXPECT_EQ(r.id, 7);
  EXPECT_EQ(r.first, 100u);
  EXPECT_EQ(r.last, 199u);
  EXPECT_EQ(r.in_use, 1);
  EXPECT_EQ(stored_name(r), "CUST");
  EXPECT_EQ(area.active_locks(), 1);
}

TEST_F(LockTable, PrefixGoesBeforeTheNameAndGlobalNamesLockInPartitionZero) {
  TableSizes s;
  s.extra_partitions = 2;
  TableArea area(s);
  ASSERT_TRUE(area.ready());
  area.attach(1);
  qrt_test::TempDir dir;
  const std::string globals = dir.file("globals");
  std::ofstream(globals) << "# shared names\n:also a comment\n\nCUSTOMERS\n";
  ASSERT_EQ(qrb_lock_uInitGlobalLocks(globals.c_str()), 0);
  ASSERT_EQ(qrb_semno_init(2), 0);
  EXPECT_EQ(qrb_semno_init(3), -1);
  qrb_lock_SetPrefix("AB");
  as_job(1);
  ASSERT_GE(qrb_lock_timed(1, "customers", 0, 1, 0), 0);
  ASSERT_GE(qrb_lock_timed(2, "orders", 0, 1, 0), 0);
  EXPECT_EQ(stored_name(area.lock(0, 0)), "CUSTOMERS");
  EXPECT_EQ(stored_name(area.lock(2, 0)), "ABORDERS");
  // A job of partition 1 meets the global name and not the other one.
  ASSERT_EQ(qrb_semno_init(1), 0);
  as_job(2);
  EXPECT_EQ(qrb_lock_timed(3, "CUSTOMERS", 0, 1, 0), -1);
  EXPECT_GE(qrb_lock_timed(4, "ORDERS", 0, 1, 0), 0);
  // Without the global list the prefix applies to every name.
  EXPECT_EQ(qrb_lock_uInitGlobalLocks(dir.file("missing").c_str()), -1);
  TableArea::detach();
  TableArea plain(TableSizes{});
  plain.attach(1);
  ASSERT_GE(qrb_lock_timed(1, "customers", 0, 1, 0), 0);
  EXPECT_EQ(stored_name(plain.lock(0, 0)), "ABCUSTOMER");
}

TEST_F(LockTable, GlobalLocksFileThatNamesNothingFails) {
  qrt_test::TempDir dir;
  const std::string empty = dir.file("none");
  std::ofstream(empty) << "# nothing\n\n";
  EXPECT_EQ(qrb_lock_uInitGlobalLocks(empty.c_str()), -1);
  EXPECT_EQ(qrb_lock_uInitGlobalLocks(dir.file("missing").c_str()), -1);
}

TEST_F(LockTable, HighHalvesDecideBeyondFourGigabytes) {
  TableSizes s;
  s.large = true;
  TableArea area(s);
  ASSERT_TRUE(area.ready());
  area.attach(1);
  const int64_t far = (int64_t{1} << 32) + 100;
  as_job(1);
  ASSERT_GE(qrb_lock_timed(1, "BIG", far, 10, 0), 0);
  as_job(2);
  EXPECT_GE(qrb_lock_timed(2, "BIG", 100, 10, 0), 0);
  EXPECT_EQ(qrb_lock_timed(3, "BIG", far + 5, 1, 0), -1);
}

TEST_F(LockTable, RemovalsByIdByJobAndOfDeadJobs) {
  TableArea area(TableSizes{});
  ASSERT_TRUE(area.ready());
  area.attach(1);
  as_job(1);
  ASSERT_GE(qrb_lock_timed(1, "A", 0, 1, 0), 0);
  ASSERT_GE(qrb_lock_timed(2, "B", 0, 1, 0), 0);
  as_job(2);
  ASSERT_GE(qrb_lock_timed(1, "C", 0, 1, 0), 0);
  ASSERT_GE(qrb_lock_timed(2, "D", 0, 1, 0), 0);
  EXPECT_EQ(area.active_locks(), 4);
  // An id only another job holds frees nothing, wherever it was put.
  as_job(1);
  ASSERT_GE(qrb_lock_timed(3, "E", 0, 1, 0), 0);
  as_job(2);
  EXPECT_EQ(qrb_unlock(3), 0);
  EXPECT_EQ(area.locks_of(1), 3);
  as_job(1);
  ASSERT_EQ(qrb_unlock(3), 0);
  as_job(2);
  // Job 2 frees its own id 1 only.
  EXPECT_EQ(qrb_unlock(1), 0);
  EXPECT_EQ(area.locks_of(2), 1);
  EXPECT_EQ(area.locks_of(1), 2);
  EXPECT_EQ(qrb_unlock_all(), 0);
  EXPECT_EQ(qrb_unlock_all(), 1);
  const int dead[] = {1};
  uLKclean(dead, 1);
  EXPECT_EQ(area.locks_of(0), 0);
  EXPECT_EQ(area.active_locks(), 0);
}

TEST_F(LockTable, FullTableRefusesWithItsMessageUntilAnEntryFrees) {
  TableSizes s;
  s.locks = 2;
  TableArea area(s);
  ASSERT_TRUE(area.ready());
  area.attach(1);
  as_job(1);
  ASSERT_GE(qrb_lock_timed(1, "A", 0, 1, 0), 0);
  ASSERT_GE(qrb_lock_timed(2, "B", 0, 1, 0), 0);
  as_job(2);
  EXPECT_EQ(qrb_lock_timed(1, "C", 0, 1, 0), -1);
  ASSERT_EQ(TableArea::lock_messages().size(), 1u);
  EXPECT_EQ(TableArea::lock_messages()[0], "The Lock table has become full - Waiting for free slot!");
  as_job(1);
  ASSERT_EQ(qrb_unlock(2), 0);
  as_job(2);
  EXPECT_EQ(qrb_lock_timed(1, "C", 0, 1, 0), 1);
}

TEST_F(LockTable, SemaphoreSavingRemovesWithoutAGuardAndKeepsNoCount) {
  TableSizes s;
  s.extra_partitions = 1;
  s.semaphore_saving = true;
  TableArea area(s);
  ASSERT_TRUE(area.ready());
  area.attach(1);
  as_job(1);
  ASSERT_GE(qrb_lock_timed(1, "A", 0, 1, 0), 0);
  EXPECT_EQ(area.active_locks(), 0);
  // A removal finds its entry while the lock guard is taken elsewhere.
  ASSERT_EQ(area.take_program_guard(0), 0);
  EXPECT_EQ(qrb_unlock(1), 0);
  ASSERT_EQ(area.give_program_guard(0), 0);
  EXPECT_EQ(area.locks_of(0), 0);
}

TEST_F(LockTable, WithoutTheAreaEveryLockIsGrantedAndNothingKept) {
  as_job(1);
  EXPECT_EQ(qrb_lock_timed(5, "X", 0, 1, 0), 0);
  EXPECT_EQ(qrb_lock_timed(5, "X", 0, 1, 0), 0);
  EXPECT_EQ(qrb_unlock(5), 0);
  EXPECT_EQ(qrb_unlock_all(), 1);
}

// What a lock and an unlock write into an open lock log.
constexpr const char* kLoggedLines = "Locking id = 6, CUST Start = 20 Len = 2  OK\nUnlock 6\n";

// Opens the lock log at path (set_lock_log_path) around one lock and one
// unlock of job 1.
void log_one_lock(const std::string& path) {
  TableArea area(TableSizes{});
  ASSERT_TRUE(area.ready());
  area.attach(1);
  qrb_lock_SetJobNo(1);
  set_lock_log_path(path.c_str());
  LogInit();
  ASSERT_GE(qrb_lock_timed(6, "CUST", 20, 2, 0), 0);
  ASSERT_EQ(qrb_unlock(6), 0);
  LogEnd();
  set_lock_log_path(nullptr);
}

// The lock log is emptied and written only when it is the user's own plain
// file with one name; whatever else lies at its path keeps its bytes.
TEST_F(LockTable, LockLogIsWrittenOnlyIntoTheUsersOwnFile) {
  struct Case {
    const char* what;
    // Lays out the path; the file whose bytes must stay, empty when the log
    // is written.
    std::string (*plant)(const qrt_test::TempDir& dir, const std::string& log);
  } cases[] = {
      {"nothing there", [](const qrt_test::TempDir&, const std::string&) { return std::string(); }},
      {"the user's old log",
       [](const qrt_test::TempDir&, const std::string& log) {
         std::ofstream(log) << "OLD LINES\n";
         return std::string();
       }},
      {"a symbolic link",
       [](const qrt_test::TempDir& dir, const std::string& log) {
         const std::string target = dir.file("target");
         std::ofstream(target) << "KEEP\n";
         return symlink(target.c_str(), log.c_str()) == 0 ? target : std::string("symlink failed");
       }},
      {"a second name of another file",
       [](const qrt_test::TempDir& dir, const std::string& log) {
         const std::string target = dir.file("target");
         std::ofstream(target) << "KEEP\n";
         return link(target.c_str(), log.c_str()) == 0 ? target : std::string("link failed");
       }},
      {"a FIFO",
       [](const qrt_test::TempDir&, const std::string& log) {
         return mkfifo(log.c_str(), 0600) == 0 ? log : std::string("mkfifo failed");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qrt_test::TempDir dir;
    const std::string log = dir.file("LockLog");
    const std::string kept = c.plant(dir, log);
    struct stat planted {};
    const bool something = lstat(log.c_str(), &planted) == 0;
    const std::string bytes = kept.empty() || kept == log ? std::string() : qrt_test::read_file(kept);
    log_one_lock(log);
    struct stat st {};
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    if (kept.empty()) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(qrt_test::read_file(log), kLoggedLines);
      continue;
    }
    ASSERT_TRUE(something) << kept;
    EXPECT_EQ(st.st_mode, planted.st_mode) << "the thing at the path stays what it was";
    EXPECT_EQ(st.st_size, planted.st_size);
    if (kept != log) {
      EXPECT_EQ(qrt_test::read_file(kept), bytes);
    }
  }
}

// A file another user left at the log's path keeps its bytes. Needs root,
// to give the file to another user.
TEST_F(LockTable, LockLogOfAnotherUserKeepsItsBytes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  constexpr uid_t kNobody = 65534;
  qrt_test::TempDir dir;
  const std::string log = dir.file("LockLog");
  std::ofstream(log) << "THEIRS\n";
  ASSERT_EQ(chown(log.c_str(), kNobody, kNobody), 0);
  log_one_lock(log);
  EXPECT_EQ(qrt_test::read_file(log), "THEIRS\n");
}

// Eight jobs add one to a counter in shared memory n times each, every
// read-change-write under one lock: no update is lost, whether the jobs
// retry at once or wait for releases, with the lock queue area and without.
TEST_F(LockTable, EightJobsUnderOneLockLoseNoUpdate) {
  constexpr int kJobs = 8, kTimes = 300;
  const struct {
    const char* what;
    bool queue;
    bool wait;  // LockWait between tries, else a bare retry
  } kinds[] = {{"retry, queue", true, false}, {"retry, no queue", false, false}, {"wait, queue", true, true}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    TableSizes sizes;
    sizes.queue = kind.queue;
    TableArea area(sizes);
    ASSERT_TRUE(area.ready());
    auto* counter = static_cast<volatile int64_t*>(
        mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(counter, MAP_FAILED);
    *counter = 0;
    pid_t children[kJobs];
    for (int j = 0; j < kJobs; ++j) {
      children[j] = fork();
      ASSERT_GE(children[j], 0);
      if (children[j] == 0) {
        area.attach(static_cast<uint32_t>(getpid()));
        qrb_lock_SetJobNo(j + 1);
        for (int i = 0; i < kTimes; ++i) {
          if (kind.wait) {
            LockWait w;
            while (w.try_lock(1, "COUNTER", 0, 8) < 0) w.wait();
          } else {
            while (qrb_lock_timed(1, "COUNTER", 0, 8, 0) < 0) sched_yield();
          }
          int64_t v = *counter;
          sched_yield();
          *counter = v + 1;
          if (qrb_unlock(1) != 0) _exit(2);
        }
        _exit(0);
      }
    }
    for (pid_t c : children) {
      int status = 0;
      ASSERT_EQ(waitpid(c, &status, 0), c);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(*counter, int64_t{kJobs} * kTimes);
    EXPECT_EQ(area.locks_of(0), 0);
    EXPECT_EQ(area.active_locks(), 0);
    munmap(const_cast<int64_t*>(counter), sizeof(int64_t));
  }
}

// A job of the test in a child process: killed and reaped however the test
// ends. Its body's result is its exit status.
class ForkedJob {
 public:
  template <class Body>
  explicit ForkedJob(Body body) {
    pid_ = fork();
    if (pid_ == 0) _exit(body());
  }
  ~ForkedJob() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ForkedJob(const ForkedJob&) = delete;
  ForkedJob& operator=(const ForkedJob&) = delete;
  bool started() const { return pid_ > 0; }
  // The exit status once it ends; -1 when it has not ended in 30 s (a job
  // that hangs), -2 when a signal ended it.
  int exit_status() {
    for (int i = 0; i < 3000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      usleep(10000);
    }
    return -1;
  }
  // Whether it sleeps in the kernel: waits up to 30 s for that.
  bool sleeping() {
    for (int i = 0; i < 3000; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const std::size_t paren = text.rfind(')');
      if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S') return true;
      usleep(10000);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// One-way pipes between the test and a forked job, closed with the test.
class Talk {
 public:
  Talk() { ok_ = pipe(to_test_) == 0 && pipe(to_job_) == 0; }
  ~Talk() {
    for (int fd : {to_test_[0], to_test_[1], to_job_[0], to_job_[1]})
      if (fd >= 0) close(fd);
  }
  Talk(const Talk&) = delete;
  Talk& operator=(const Talk&) = delete;
  bool ok() const { return ok_; }
  bool tell_test() { return put(to_test_[1]); }
  bool hear_job() { return get(to_test_[0]); }
  bool tell_job() { return put(to_job_[1]); }
  bool hear_test() { return get(to_job_[0]); }

 private:
  static bool put(int fd) {
    const char b = 0;
    return write(fd, &b, 1) == 1;
  }
  static bool get(int fd) {
    char b = 0;
    return read(fd, &b, 1) == 1;
  }
  int to_test_[2] = {-1, -1}, to_job_[2] = {-1, -1};
  bool ok_ = false;
};

// A waiter whose sleeps never end by themselves goes on when the holder's
// lock of the name goes, however it goes: while the waiter sleeps, or
// between its refused try and its wait.
TEST_F(LockTable, WaiterGoesOnAtTheReleaseOfItsName) {
  const struct {
    const char* what;
    void (*release)();
    bool before_the_wait;
  } releases[] = {
      {"UNLOCK of the id", [] { ASSERT_EQ(qrb_unlock(1), 0); }, false},
      {"UNLOCK ALL", [] { ASSERT_EQ(qrb_unlock_all(), 0); }, false},
      {"clean-up of the dead holder by another job",
       [] {
         as_job(3);
         const int dead[] = {1};
         uLKclean(dead, 1);
       },
       false},
      {"UNLOCK between the refused try and the wait", [] { ASSERT_EQ(qrb_unlock(1), 0); }, true},
  };
  for (const auto& c : releases) {
    SCOPED_TRACE(c.what);
    TableArea area(TableSizes{});
    ASSERT_TRUE(area.ready());
    area.attach(1);
    as_job(1);
    ASSERT_GE(qrb_lock_timed(1, "cust", 0, 10, 0), 0);
    Talk talk;
    ASSERT_TRUE(talk.ok());
    ForkedJob waiter([&] {
      area.attach(2);
      as_job(2);
      lock_wait_set_longest_sleep_ms(int64_t{24} * 3600 * 1000);
      LockWait w;
      for (bool first = true;; first = false) {
        const int r = w.try_lock(1, "CUST", 5, 1);
        if (r >= 0) return 0;
        if (r == -2) return 3;
        if (first && c.before_the_wait && !(talk.tell_test() && talk.hear_test())) return 4;
        w.wait();
      }
    });
    ASSERT_TRUE(waiter.started());
    if (c.before_the_wait) ASSERT_TRUE(talk.hear_job());
    else ASSERT_TRUE(waiter.sleeping());
    EXPECT_EQ(area.locks_of(2), 0);
    c.release();
    ASSERT_TRUE(talk.tell_job());
    EXPECT_EQ(waiter.exit_status(), 0);
    EXPECT_EQ(area.locks_of(2), 1);
    TableArea::detach();
  }
}

// Another program's guard (the monitor's, the daemon's) keeps the jobs out
// of every addition and of the removal of other jobs' entries. In shared
// memory a job's removals of its own entries, and a waiter's retry that the
// table already shows refused, do not wait for it; where the table is a
// copy read under the guard (no lock queue area) everything does.
TEST_F(LockTable, WhatWaitsForTheGuardWhileAnotherProgramHoldsIt) {
  const struct {
    const char* what;
    int (*operation)(LockWait&);  // as job 2: 0 when it did what it should
    bool waits_with_queue;
    bool refused_before;  // the job has tried once before the guard is taken
  } operations[] = {
      {"UNLOCK of its own lock", [](LockWait&) { return qrb_unlock(7) == 0 ? 0 : 1; }, false, false},
      {"UNLOCK ALL", [](LockWait&) { return qrb_unlock_all() == 0 ? 0 : 1; }, false, false},
      {"retry of a lock refused by a held range", [](LockWait& w) { return w.try_lock(1, "CUST", 5, 1) == -1 ? 0 : 1; },
       false, true},
      {"first try of a lock refused by a held range",
       [](LockWait&) { return qrb_lock_timed(1, "CUST", 5, 1, 0) == -1 ? 0 : 1; }, true, false},
      {"lock the table grants", [](LockWait&) { return qrb_lock_timed(2, "FREE", 0, 1, 0) >= 0 ? 0 : 1; }, true, false},
      {"clean-up of a dead job",
       [](LockWait&) {
         const int dead[] = {1};
         uLKclean(dead, 1);
         return 0;
       },
       true, false},
  };
  for (bool queue : {true, false}) {
    for (const auto& op : operations) {
      SCOPED_TRACE(std::string(op.what) + (queue ? ", lock queue area" : ", no lock queue area"));
      TableSizes sizes;
      sizes.queue = queue;
      TableArea area(sizes);
      ASSERT_TRUE(area.ready());
      area.attach(1);
      as_job(1);
      ASSERT_GE(qrb_lock_timed(1, "CUST", 0, 10, 0), 0);
      as_job(2);
      ASSERT_GE(qrb_lock_timed(7, "MINE", 0, 10, 0), 0);
      const int before = area.locks_of(0);
      // The job tells when it is ready, and when it goes into the
      // operation: a sleep seen after that is the operation's.
      Talk talk;
      ASSERT_TRUE(talk.ok());
      ForkedJob job([&] {
        area.attach(2);
        as_job(2);
        LockWait w;
        if (op.refused_before && w.try_lock(1, "CUST", 5, 1) != -1) return 5;
        if (!(talk.tell_test() && talk.hear_test() && talk.tell_test())) return 4;
        return op.operation(w);
      });
      ASSERT_TRUE(job.started());
      ASSERT_TRUE(talk.hear_job());
      ASSERT_EQ(area.take_program_guard(0), 0);
      ASSERT_TRUE(talk.tell_job());
      ASSERT_TRUE(talk.hear_job());
      if (queue && !op.waits_with_queue) {
        EXPECT_EQ(job.exit_status(), 0);
        ASSERT_EQ(area.give_program_guard(0), 0);
      } else {
        ASSERT_TRUE(job.sleeping());
        EXPECT_EQ(area.locks_of(0), before);
        ASSERT_EQ(area.give_program_guard(0), 0);
        EXPECT_EQ(job.exit_status(), 0);
      }
      TableArea::detach();
    }
  }
}

// A job killed inside the guard, before its semaphore, leaves a front that
// names a dead process: the next job takes it over.
TEST_F(LockTable, JobKilledInsideTheGuardStopsNoOtherJob) {
  TableArea area(TableSizes{});
  ASSERT_TRUE(area.ready());
  ForkedJob victim([&] {
    area.attach(2);
    as_job(2);
    qrt_test::before_lock_take = [](int) { raise(SIGKILL); };
    (void)qrb_lock_timed(1, "CUST", 0, 10, 0);
    return 0;
  });
  ASSERT_TRUE(victim.started());
  EXPECT_EQ(victim.exit_status(), -2);
  ForkedJob next([&] {
    area.attach(3);
    as_job(3);
    return qrb_lock_timed(1, "CUST", 0, 10, 0) >= 0 ? 0 : 1;
  });
  ASSERT_TRUE(next.started());
  EXPECT_EQ(next.exit_status(), 0);
  EXPECT_EQ(area.locks_of(3), 1);
  EXPECT_EQ(qrt_test::table_semop(0, -1), 0);
  EXPECT_EQ(qrt_test::table_semop(0, 1), 0);
}

}  // namespace
