#include "files/lock_table.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
  ASSERT_EQ(qrt_test::table_semop(0, -1), 0);
  EXPECT_EQ(qrb_unlock(1), 0);
  ASSERT_EQ(qrt_test::table_semop(0, 1), 0);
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
// read-change-write under one lock: no update is lost.
TEST_F(LockTable, EightJobsUnderOneLockLoseNoUpdate) {
  constexpr int kJobs = 8, kTimes = 300;
  TableArea area(TableSizes{});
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
        while (qrb_lock_timed(1, "COUNTER", 0, 8, 0) < 0) sched_yield();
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

}  // namespace
