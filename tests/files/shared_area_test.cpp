// A job's attachment to an installation of the test's own: the three modes,
// the table positions, where records land, and the guards.
#include "files/shared_area.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error_numbers.h"
#include "base/job_state.h"
#include "base/program_name.h"
#include "files/semaphores.h"
#include "fresh_job.h"
#include "qrt/sem_ops.h"
#include "raised_error.h"
#include "scratch_files.h"
#include "store/program_levels.h"
#include "test_installation.h"

namespace {

using qrt_test::AttachedSegment;
using qrt_test::TestInstallation;

// A fresh job in a scratch directory (fatal reports land there), detached
// at the end.
class SharedAreaTest : public qrt_test::FreshJob {
 protected:
  // The working directory belongs to the whole process, so the old one is kept here for TearDown
  // to return to. Relative files the job writes, such as its fatal reports, then land in dir_,
  // where reports_of looks for them.
  void SetUp() override {
    FreshJob::SetUp();
    was_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path);
  }
  // Undoes what would outlast the test in this process: the attachment, the settings in the
  // environment and the working directory. A BBSHARE left set, for instance, would still be there
  // when the next test attaches.
  void TearDown() override {
    uLrlse();
    for (const char* n : {"BBSHMKEY", "BBSHARE", "BBSEMNO", "BBSEMUNDO", "BBLARGEFILES"}) ::unsetenv(n);
    std::filesystem::current_path(was_);
    FreshJob::TearDown();
  }
  // Attaches as a job of inst.
  void attach(const TestInstallation& inst) {
    // putenv keeps the pointer it is given, not a copy, so each setting gets heap storage of its
    // own that outlives the loop and is not freed.
    for (const std::string& s : inst.job_settings()) ::putenv(strdup(s.c_str()));
    // The settings must be in the environment first, because uSHMinitkeys already checks them:
    // with BBSHMKEY=101 it ends the job before any attach.
    uSHMinitkeys();
    uLattach();
  }
  qrt_test::TempDir dir_;
  std::filesystem::path was_;
};

// The exit status of a child of this process that runs fn (0 when fn
// returns). The child is a plain fork: it shares the test's installation and
// directory, which the test alone removes.
template <class F>
int exit_status_of(F&& fn) {
  // fork copies unflushed stdio output, and a child that leaves through exit would print it a
  // second time.
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    // A fatal end inside fn leaves the child with its own status. Otherwise _exit ends it with 0
    // without running exit handlers, which belong to the parent.
    fn();
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal gives -1, which no real exit status (0 to 255) can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fatal reports in dir that name error n.
int reports_of(const std::filesystem::path& dir, int n) {
  int found = 0;
  // Counts files, not occurrences. The newline in the pattern ends the number, so a search for 98
  // does not match a report of 9826.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (qrt_test::read_file(e.path()).find(" Q/RT Code = " + std::to_string(n) + "\n") != std::string::npos) ++found;
  return found;
}

// The record starts zeroed and one byte less than the field is copied, so login ends in a NUL even
// when it is cut. The zeroed rest also lets tests compare whole records with memcmp.
JOBREC job_of(pid_t pid, const char* login) {
  JOBREC r{};
  r.pid = static_cast<uint32_t>(pid);
  r.in_use = 1;
  std::strncpy(r.login, login, sizeof r.login - 1);
  return r;
}

TEST_F(SharedAreaTest, SharedMemoryPositionsAndRecords) {
  TestInstallation inst({"BBNUSERS=4", "BBSYS4SLOT=2", "BBNUMSEMS=2"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  attach(inst);
  ASSERT_EQ(uUSEshm(), 1);
  EXPECT_EQ(Net_User(), 1);
  EXPECT_EQ(uSHMfile(), 0);
  // Reached through the installation's key rather than the layer's own pointers, so the offsets
  // and records below are checked against the segment itself.
  AttachedSegment m(inst.keys().main);
  M_HDR hdr;
  std::memcpy(&hdr, m.at, sizeof hdr);
  EXPECT_EQ(std::memcmp(&uSHMhdr(), &hdr, sizeof hdr), 0);
  EXPECT_EQ(uSHMhdr().njobs, 8);
  unsigned char* main = uSHMpos();
  // Records do not start at the table offsets themselves: the job table has 8 bytes before its
  // first record, the lock and file control tables 4.
  EXPECT_EQ(uJTpos(), main + hdr.job_off + 8);
  EXPECT_EQ(uLThdr_pos(), main + hdr.lock_off);
  EXPECT_EQ(uLTpos(), main + hdr.lock_off + 4);
  EXPECT_EQ(uLTposHigh(), nullptr);
  EXPECT_EQ(uFCpos(), main + hdr.fc_off + 4);
  EXPECT_EQ(uUMpos(), main + hdr.umem_off);
  EXPECT_EQ(uSHMLIB(), nullptr);
  EXPECT_EQ(uSHMsys4_MaxJobSlots(), 2);
  EXPECT_EQ(shm_extra_sems(), 2);
  EXPECT_EQ(shm_sem_saving(), 1);

  const JOBREC rec = job_of(4321, "carol");
  uWRITEjob(2, &rec);
  // Job numbers count from 1 and a record takes 100 bytes, so job 2 lies (2 - 1) * 100 bytes past
  // the first record.
  EXPECT_EQ(std::memcmp(m.at + hdr.job_off + 8 + 100, &rec, sizeof rec), 0);
  JOBREC back{};
  uREADjob(2, &back);
  EXPECT_EQ(std::memcmp(&back, &rec, sizeof rec), 0);
  LOCKREC lock{77, 3, 10, 20, 1, 2, {'C'}, {}};
  uPUTLK(50 + 1, &lock);  // partition 1, entry 1
  LOCKREC lock_back{};
  uGETLK(51, &lock_back, nullptr, nullptr);
  // Lock entries count from 0 straight through the partitions, 50 to each and 32 bytes apiece.
  // Index 51 therefore lies 51 * 32 = 1632 bytes past the 4 bytes that head the table.
  EXPECT_EQ(std::memcmp(m.at + hdr.lock_off + 4 + 51 * 32, &lock, sizeof lock), 0);
  EXPECT_EQ(lock_back.pid, 77u);

  EXPECT_EQ(uRDOS_serno(), 1);
  EXPECT_EQ(uRDOS_serno(), 2);
  uResetRDOS_serno();
  EXPECT_EQ(uRDOS_serno(), 1);
}

// The entries of job n's swap-stack record up to the first free one: the
// type, then the name (16 bytes, NUL-padded).
std::vector<std::string> swap_stack_of(const AttachedSegment& m, const M_HDR& hdr, int n) {
  // Job n's record starts at (n - 1) * kSwapStackRec and has at most 20 entries, the first with
  // type byte 0 ending the list. strnlen is bounded because a name that fills its field has no NUL
  // after it. Each result is the type character followed by the name, such as "1MAIN".
  std::vector<std::string> entries;
  const unsigned char* rec = m.at + hdr.swap_off + static_cast<std::size_t>(n - 1) * kSwapStackRec;
  for (std::size_t i = 0; i < 20 && rec[i * kSwapStackEntry] != 0; ++i) {
    const char* e = reinterpret_cast<const char*>(rec + i * kSwapStackEntry);
    entries.emplace_back(e, 1 + strnlen(e + 1, kSwapStackEntry - 1));
  }
  return entries;
}

TEST_F(SharedAreaTest, SwapStackRecordFollowsTheProgramLevels) {
  TestInstallation inst({"BBNUSERS=4", "BBMONSWAPSTACK=Y"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  attach(inst);
  ASSERT_EQ(uIsMonSwapStack(), 1);
  // Picks the record the updates go to. Job 2 is used so that the last check can show job 1's
  // record untouched.
  set_job_number(2);
  AttachedSegment m(inst.keys().main);
  M_HDR hdr;
  std::memcpy(&hdr, m.at, sizeof hdr);
  push_program_name("MAIN");
  uSWPout();
  push_program_name("SUB1");
  uSWPout();
  push_program_name("A_LONG_PROGRAM_NAME");
  uMonSwapStackUpd();
  // The 19 characters of A_LONG_PROGRAM_NAME are cut to the 16 the entry holds, with no NUL left.
  // The entries run from the outermost program to the current one, and each uSWPin below takes off
  // the last.
  EXPECT_EQ(swap_stack_of(m, hdr, 2), (std::vector<std::string>{"1MAIN", "1SUB1", "1A_LONG_PROGRAM_N"}));
  uSWPin();
  EXPECT_EQ(swap_stack_of(m, hdr, 2), (std::vector<std::string>{"1MAIN", "1SUB1"}));
  EXPECT_STREQ(uUprognam(), "SUB1");
  uSWPin();
  EXPECT_EQ(swap_stack_of(m, hdr, 2), (std::vector<std::string>{"1MAIN"}));
  EXPECT_TRUE(swap_stack_of(m, hdr, 1).empty());
}

TEST_F(SharedAreaTest, GuardsTakeTheirSemaphores) {
  TestInstallation inst({"BBNUMSEMS=2"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  attach(inst);
  // A count of 0 and no flags open the existing set without creating one, so the checks see the
  // same semaphores the guards use.
  const int semid = ::semget(inst.keys().sem, 0, 0);
  struct Case {
    const char* what;
    void (*take)();
    void (*give)();
    int sem;
  };
  // Lambdas without captures convert to plain function pointers, which lets guards that need
  // arguments share the table. The extra partitions' semaphores follow the fixed ones, 0 to 5, so
  // partition 2 has number 7.
  const Case cases[] = {
      {"jobs", uLKjobs, uUNLKjobs, kSemJob},
      {"locks", uLTLOCK, [] { uLTUNLK(1); }, kSemLock},
      {"partition 2", [] { uLTLOCKsem(2); }, [] { uLTUNLKsem(0, 2); }, 7},
      {"file control", uLOCKfc, [] { uUNLKfc(1); }, kSemFile},
      {"serial", uLOCKserno, uUNLKserno, kSemSign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.take();
    EXPECT_EQ(::semctl(semid, c.sem, GETVAL, 0), 0);
    // GETPID names the last process that operated on the semaphore, which shows that this process
    // took it.
    EXPECT_EQ(::semctl(semid, c.sem, GETPID, 0), ::getpid());
    // The eight are the six fixed semaphores and the two that BBNUMSEMS=2 adds. A guard that took
    // a second one could deadlock with another job, so the rest must stay at 1.
    for (int n = 0; n < 8; ++n) {
      if (n != c.sem) {
        EXPECT_EQ(::semctl(semid, n, GETVAL, 0), 1) << n;
      }
    }
    c.give();
    EXPECT_EQ(::semctl(semid, c.sem, GETVAL, 0), 1);
  }
}

TEST_F(SharedAreaTest, PartitionNumberMustNameAnExtraPartition) {
  TestInstallation inst({"BBNUMSEMS=2"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  struct Case {
    const char* semno;
    int partition;  // -1 fatal
  };
  // With two extra partitions only 1 and 2 are accepted. Zero, a number past the count and text
  // that is no number are each fatal.
  for (const Case c : {Case{"1", 1}, Case{"2", 2}, Case{"3", -1}, Case{"0", -1}, Case{"x", -1}}) {
    SCOPED_TRACE(c.semno);
    ::setenv("BBSEMNO", c.semno, 1);
    if (c.partition < 0) {
      // The attach runs in a child because a fatal error ends the process. The child shares the
      // working directory, so its report is counted after the loop.
      EXPECT_EQ(exit_status_of([&] { attach(inst); }), 1);
      continue;
    }
    attach(inst);
    EXPECT_EQ(shm_partition(), c.partition);
    uLrlse();
  }
  EXPECT_EQ(reports_of(dir_.path, kErrSemaphore), 3);
}

TEST_F(SharedAreaTest, MissingInstallationAndNumberOutOfRangeAreFatal) {
  int free_number;
  {
    // Made only to obtain a number and destroyed at the end of the block, so that no installation
    // answers to that number when the child attaches.
    TestInstallation gone;
    ASSERT_TRUE(gone.ok());
    free_number = gone.number();
  }
  ::setenv("BBSHMKEY", std::to_string(free_number).c_str(), 1);
  EXPECT_EQ(exit_status_of([] {
              uSHMinitkeys();
              uLattach();
            }),
            1);
  ::setenv("BBSHMKEY", "101", 1);
  // Here uSHMinitkeys alone is fatal, with an error of its own. The two counts that follow tell
  // this case from the failed attach.
  EXPECT_EQ(exit_status_of(uSHMinitkeys), 1);
  EXPECT_EQ(reports_of(dir_.path, kErrSharedMemoryAttach), 1);
  EXPECT_EQ(reports_of(dir_.path, kErrInstallationNumber), 1);
}

// The pid holding a write lock on byte offset of the file, 0 for none, as a
// child process sees it.
pid_t byte_lock_holder(const std::string& path, long offset) {
  // F_GETLK does not report locks of the calling process, and a child does not inherit its
  // parent's, so a child has to ask. Opening the file there matters too: closing any descriptor of
  // it in the parent would drop the parent's locks. The answer comes through a pipe because a pid
  // does not fit in an exit status.
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    pid_t holder = -1;
    if (fd >= 0 && ::fcntl(fd, F_GETLK, &fl) == 0) holder = fl.l_type == F_UNLCK ? 0 : fl.l_pid;
    (void)!::write(pipefd[1], &holder, sizeof holder);
    ::_exit(0);
  }
  pid_t holder = -1;
  (void)!::read(pipefd[0], &holder, sizeof holder);
  ::waitpid(child, nullptr, 0);
  ::close(pipefd[0]);
  ::close(pipefd[1]);
  return holder;
}

TEST_F(SharedAreaTest, SharedFileRecordsAndByteLockGuards) {
  const std::string path = dir_.file("SHARED");
  TestInstallation inst({"BBSHARE=" + path, "BBNUSERS=4"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  ::setenv("BBSHARE", path.c_str(), 1);
  uSHMinitkeys();
  uLattach();
  ASSERT_EQ(uSHMfile(), 1);
  EXPECT_EQ(uUSEshm(), 0);
  EXPECT_EQ(Net_User(), 1);
  const M_HDR& hdr = uSHMhdr();
  EXPECT_EQ(hdr.job_off, 2260u);
  EXPECT_EQ(qrt_test::descriptors_on(::getpid(), path), 1);

  const JOBREC rec = job_of(999, "dave");
  uWRITEjob(3, &rec);
  uWRITEline(3, 77);
  std::string image = qrt_test::read_file(path);
  JOBREC on_disk;
  // Job 3's record lies at 2260 + 8 + 2 * 100 = 2468. The line number from uWRITEline is part of
  // the same record, as prev_line.
  std::memcpy(&on_disk, image.data() + 2260 + 8 + 200, sizeof on_disk);
  EXPECT_EQ(on_disk.pid, 999u);
  EXPECT_STREQ(on_disk.login, "dave");
  EXPECT_EQ(on_disk.prev_line, 77);

  struct Case {
    const char* what;
    void (*take)();
    void (*give)();
    long byte;
  };
  const Case cases[] = {
      {"locks", uLTLOCK, [] { uLTUNLK(1); }, 300002},
      {"jobs", uLKjobs, uUNLKjobs, 300004},
      {"file control", uLOCKfc, [] { uUNLKfc(1); }, 300006},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.take();
    EXPECT_EQ(byte_lock_holder(path, c.byte), ::getpid());
    c.give();
    EXPECT_EQ(byte_lock_holder(path, c.byte), 0);
  }

  // An entry written through the lock area reaches the file on release.
  uLTLOCK();
  LOCKREC lock{999, 4, 1, 2, 1, 3, {'X'}, {}};
  // Entry 1 starts 32 bytes into the table. This changes memory only; the image is read after the
  // guard's release, which writes the entry out.
  std::memcpy(uLTpos() + 32, &lock, sizeof lock);
  uLTUNLK(1);
  uLOCKfc();
  FCREC fc{5, 6, 1, 1, "NAME"};
  std::memcpy(uFCpos(), &fc, sizeof fc);
  uUNLKfc(1);
  image = qrt_test::read_file(path);
  EXPECT_EQ(std::memcmp(image.data() + hdr.lock_off + 4 + 32, &lock, sizeof lock), 0);
  EXPECT_EQ(std::memcmp(image.data() + hdr.fc_off + 4, &fc, sizeof fc), 0);
  EXPECT_EQ(qrt_test::descriptors_on(::getpid(), path), 1) << "the file stays open once";

  // A descriptor closed under the layer is opened again; a file that has
  // gone is fatal 9826.
  ::close(uSHMfd());
  uWRITEjob(1, &rec);
  EXPECT_EQ(qrt_test::descriptors_on(::getpid(), path), 1);
  JOBREC first{};
  uREADjob(1, &first);
  EXPECT_EQ(first.pid, 999u);
  // A job record the file no longer holds: fatal 9187 with what was read.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(hdr.job_off)), 0);
  // The file now ends at byte 2260, before the job table, so the read of job 2 at 2260 + 8 + 100 =
  // 2368 finds no bytes.
  EXPECT_EQ(exit_status_of([] {
              JOBREC r{};
              uREADjob(2, &r);
            }),
            1);
  EXPECT_EQ(reports_of(dir_.path, kErrSharedJobRead), 1);
  bool diagnosed = false;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path))
    diagnosed |= qrt_test::read_file(e.path()).find("Only read 0 bytes from ") != std::string::npos;
  EXPECT_TRUE(diagnosed);
  ::unlink(path.c_str());
  ::close(uSHMfd());
  // Both steps above are needed: an unlinked file stays usable through an open descriptor, so only
  // the closed descriptor forces a reopen by name, which then fails.
  EXPECT_EQ(exit_status_of(uLKjobs), 1);
  EXPECT_EQ(reports_of(dir_.path, kErrSharedFileReopen), 1);
}

// A shared file that cannot be opened is not fatal: the job goes on alone, with tables of one
// entry each.
TEST_F(SharedAreaTest, SingleUserWhenTheSharedFileCannotBeOpened) {
  ::setenv("BBSHARE", dir_.file("MISSING").c_str(), 1);
  uSHMinitkeys();
  uLattach();
  EXPECT_EQ(Net_User(), 0);
  EXPECT_EQ(uUSEshm(), 0);
  EXPECT_EQ(uSHMhdr().njobs, 1);
  EXPECT_EQ(uSHMhdr().nlocks, 1);
  EXPECT_EQ(uSHMhdr().nfiles, 1);
  const JOBREC rec = job_of(1, "x");
  uWRITEjob(1, &rec);
  // Starts as a copy of the written record, so a read that left it alone would fail the check. The
  // write is accepted but not kept, and the read gives an empty record.
  JOBREC back = rec;
  uREADjob(1, &back);
  EXPECT_EQ(back.pid, 0u);
  // With nothing to share, the guards simply return; a wait or a fatal error here would stop the
  // test.
  uLKjobs();
  uUNLKjobs();
  EXPECT_EQ(uRDOS_serno(), -1);
}

TEST_F(SharedAreaTest, TestAndSetRecordsGuardWithoutASet) {
  TestInstallation inst({"BBTESTANDSET=Y"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  attach(inst);
  ASSERT_TRUE(shm_use_testandset());
  SEMREC* recs = shm_semrecs();
  uLKjobs();
  EXPECT_EQ(recs[kSemJob].holder, static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(recs[kSemJob].last, static_cast<uint32_t>(::getpid()));
  // The value follows the semaphore convention although a record is behind it: 0 while held, 1
  // when free.
  EXPECT_EQ(uSEMctl_job(kSemJob, kSemCtlValue), 0);
  uUNLKjobs();
  EXPECT_EQ(recs[kSemJob].holder, 0u);
  EXPECT_EQ(uSEMctl_job(kSemJob, kSemCtlValue), 1);

  // A record another process holds cannot be given back here; the repair
  // frees it once that process is gone.
  pid_t child = ::fork();
  // The child takes the record under its own pid and ends without giving it back. Nothing undoes
  // that at exit, so the holder stays set.
  if (child == 0) ::_exit(uSEMv_xmem(kSemFile, recs, ::getpid(), true, -1, 0) == 0 ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(qrt_test::error_of([] { uSEMp(kSemFile); }), kErrSemaphoreNotHolder);
  uCLRsems(child);
  EXPECT_EQ(recs[kSemFile].holder, 0u);
  // This take would wait if the repair had not really freed the record.
  uLOCKfc();
  uUNLKfc(0);
}

}  // namespace
