// The clean-up daemon on an installation of the test's own: its start, its
// refusal to run twice, its end when the installation goes, and one pass
// that frees what dead jobs left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qrt/byte_order.h"
#include "qrt/lock_fronts.h"
#include "qrt/sem_ops.h"
#include "qrt/shared_area.h"
#include "scratch_files.h"
#include "installation_jobs.h"
#include "pty_session.h"
#include "test_installation.h"

namespace {

using qrt_test::AttachedSegment;
using qrt_test::TestInstallation;

// The daemon (or another program) as a child of the test, its output in a
// file.
class Daemon {
 public:
  Daemon(const TestInstallation& inst, std::vector<std::string> args, const char* program = QRTOBIT500_PATH)
      : log_(inst.logs().file(std::string(std::strrchr(program, '/') + 1) + ".out")) {
    const std::vector<std::string> settings = inst.job_settings();
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const std::string& s : settings) ::putenv(const_cast<char*>(s.c_str()));
      int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      std::vector<char*> argv{const_cast<char*>(program)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program, argv.data());
      ::_exit(127);
    }
  }
  ~Daemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  pid_t pid() const { return pid_; }
  void kill(int sig) const { ::kill(pid_, sig); }
  std::string report() const { return qrt_test::read_file(log_); }
  // Waits up to 20 s for text in the report.
  bool shows(const std::string& text) const {
    for (int i = 0; i < 400; ++i) {
      if (report().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The exit status, -1 after a signal.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string log_;
  pid_t pid_ = 0;
};

// A pid that has just ended.
pid_t dead_pid() {
  pid_t p = ::fork();
  if (p == 0) ::_exit(0);
  ::waitpid(p, nullptr, 0);
  return p;
}

// A live process that maps nothing of an installation.
// A live process that is no job. The constructor returns once the child has
// exec'd: until then it still maps the segments of the test that forked it.
struct Sleeper {
  pid_t pid = -1;
  Sleeper() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    char c;
    // The write end closes at the child's exec (or its exit).
    while (::read(ready[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
  }
  ~Sleeper() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

TEST(CleanUpDaemon, StartLines) {
  struct Case {
    std::vector<std::string> settings;
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{}, {"-S1"}, {"retry = 1 seconds\n", " Using Operating System Semaphores \n"}},
      {{"BBTESTANDSET=Y"}, {"-s0"}, {"retry = 10 seconds\n", " Using Test & Set Semaphores\n"}},
      {{"BBLARGEFILES=Y"}, {"-Sx", "-r3"},
       {"retry = 10 seconds\n", "Large File Support runtime selected for examination.\n\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TestInstallation inst(c.settings);
    ASSERT_TRUE(inst.ok()) << inst.result().output;
    AttachedSegment anchor(inst.keys().anchor);
    Daemon d(inst, c.args);
    ASSERT_TRUE(d.shows(" Semaphores")) << d.report();
    const std::string r = d.report();
    EXPECT_EQ(r.rfind("\n\nHalvorn obituary Program Rev ", 0), 0u) << r;
    EXPECT_NE(r.find(" qrtobit starting: pid = " + std::to_string(d.pid()) + " "), std::string::npos) << r;
    for (const std::string& line : c.lines) EXPECT_NE(r.find(line), std::string::npos) << line << r;
    EXPECT_EQ(be_get(anchor.at + kAnchorObitPid, 4), static_cast<uint64_t>(d.pid()));
  }
}

TEST(CleanUpDaemon, RunsOncePerInstallationAndEndsWithIt) {
  TestInstallation inst;
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  AttachedSegment anchor(inst.keys().anchor);
  Daemon first(inst, {"-S1"});
  ASSERT_TRUE(first.shows("Semaphores")) << first.report();

  const qrt_test::CommandResult second = qrt_test::run_command(QRTOBIT500_PATH, {"-S1"}, inst.job_settings());
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.output.find(" qrtobit already running\n"), std::string::npos) << second.output;
  EXPECT_EQ(be_get(anchor.at + kAnchorObitPid, 4), static_cast<uint64_t>(first.pid()));

  inst.remove();
  EXPECT_EQ(first.wait(), 0);
  const std::string r = first.report();
  EXPECT_NE(r.find(" Shared memory has been removed\n"), std::string::npos) << r;
  EXPECT_NE(r.find(" qrtobit terminating.\n"), std::string::npos) << r;
  EXPECT_EQ(be_get(anchor.at + kAnchorObitPid, 4), 0u);
}

TEST(CleanUpDaemon, StartedByTheInstallerThroughItsScript) {
  TestInstallation inst({}, true);
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  const std::string log = qrt_test::read_file(inst.logs().file("qrtobit.log"));
  EXPECT_NE(log.find(" qrtobit starting: pid = "), std::string::npos) << log;
  EXPECT_NE(log.find(" retry = 1 seconds\n"), std::string::npos) << log;
}

TEST(CleanUpDaemon, ClearsASemaphoreOfADeadProcess) {
  struct Case {
    std::vector<std::string> settings;
    std::string cleared;
  };
  // A record is looked at twice, 5 s apart, before its holder is cleared.
  const Case cases[] = {
      {{}, " Setting semaphore value to 1.\n\r"},
      {{"BBTESTANDSET=Y"}, " Clearing used-by-pid  = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cleared);
    TestInstallation inst(c.settings);
    ASSERT_TRUE(inst.ok()) << inst.result().output;
    AttachedSegment m(inst.keys().main);
    M_HDR hdr;
    std::memcpy(&hdr, m.at, sizeof hdr);
    auto* recs = reinterpret_cast<SEMREC*>(m.at + hdr.tas_off);
    const bool records = !c.settings.empty();
    const int semid = ::semget(inst.keys().sem, 0, 0);
    pid_t taker = ::fork();
    if (taker == 0) {
      ::_exit(uSEMv_xmem(kSemFile, recs, ::getpid(), records, semid, 0) == 0 ? 0 : 1);
    }
    ::waitpid(taker, nullptr, 0);
    ASSERT_EQ(uSEMctl(records, semid, kSemFile, kSemCtlValue, recs), 0);
    Daemon d(inst, {"-S1"});
    EXPECT_TRUE(d.shows("Semaphore FILE in use by non-existant pid " + std::to_string(taker) +
                        " - Semaphore cleared\n\r"))
        << d.report();
    EXPECT_TRUE(d.shows(" Clearing FILE semaphore\n")) << d.report();
    EXPECT_TRUE(d.shows(c.cleared)) << d.report();
    EXPECT_EQ(uSEMctl(records, semid, kSemFile, kSemCtlValue, recs), 1);
  }
}

TEST(CleanUpDaemon, LockRangesOfALargeFileInstallation) {
  // One extra partition: semaphore saving is on, so the active count is
  // not lowered per entry but set right at the end.
  TestInstallation inst({"BBLARGEFILES=Y", "BBNUMSEMS=1"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  AttachedSegment m(inst.keys().main);
  M_HDR hdr;
  std::memcpy(&hdr, m.at, sizeof hdr);
  const pid_t dead = dead_pid();
  auto* job = reinterpret_cast<JOBREC*>(m.at + job_record_offset(hdr, 0));
  job->pid = static_cast<uint32_t>(dead);
  job->in_use = 1;
  const int entry = hdr.nlocks + 3;  // partition 1
  auto* lock = reinterpret_cast<LOCKREC*>(m.at + lock_entry_offset(hdr, entry));
  *lock = LOCKREC{static_cast<uint32_t>(dead), 9, 100, 0xFFFFFFFFu, 1, 1, {'B', 'I', 'G'}, {}};
  auto* high = reinterpret_cast<LOCKHIGH*>(m.at + lock_high_offset(hdr, 2 * hdr.nlocks, entry));
  *high = LOCKHIGH{1, 2};
  auto* active = reinterpret_cast<uint16_t*>(m.at + hdr.lock_off + kLockTableActive);
  *active = 1;

  Daemon d(inst, {"-S1"});
  ASSERT_TRUE(d.shows(" Stop         : ")) << d.report();
  ASSERT_TRUE(d.shows(" Warning re-ajusting active lock count from 1 to  0\n")) << d.report();
  const std::string r = d.report();
  EXPECT_NE(r.find("Large File Support runtime selected for examination."), std::string::npos);
  EXPECT_NE(r.find("\nRemoving Locks for Job : 1\n Lock Name    : BIG\n"), std::string::npos) << r;
  EXPECT_NE(r.find(" Start        : 4294967396\n Stop         : 12884901887\n"), std::string::npos) << r;
  EXPECT_EQ(lock->in_use, 0);
  EXPECT_EQ(*active, 0);
}

TEST(CleanUpDaemon, RepairsTheGuardsOfAJobKilledInsideThem) {
  for (bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "BBSEMUNDO=Y" : "no undo");
    std::vector<std::string> settings{"BBNUMSEMS=1"};
    if (undo) settings.push_back("BBSEMUNDO=Y");
    TestInstallation inst(settings);
    ASSERT_TRUE(inst.ok()) << inst.result().output;
    const int semid = ::semget(inst.keys().sem, 0, 0);
    Daemon job(inst, {"2", "jobs", "files", "partition=1"}, QRT_GUARD_HOLDER_PATH);
    ASSERT_TRUE(job.shows("holding\n")) << job.report();
    const pid_t pid = job.pid();
    job.kill(SIGKILL);
    job.wait();
    const int guards[] = {kSemJob, kSemFile, 6};
    for (int n : guards) EXPECT_EQ(::semctl(semid, n, GETVAL, 0), undo ? 1 : 0) << n;

    Daemon d(inst, {"-S1"});
    ASSERT_TRUE(d.shows("\nRemoving entry for job : 2\n UNIX Pid     : " + std::to_string(pid) + "\n")) << d.report();
    // The job's entry shows before the pass frees its locks under the
    // partition's guard: the values are read once the pass has ended.
    const std::string stars = " " + std::string(76, '*');
    ASSERT_TRUE(d.shows(stars + "\n" + stars + "\n")) << d.report();
    const std::string r = d.report();
    for (const char* name : {"JOB", "FILE", "LOCK01"}) {
      const bool cleared = r.find(std::string("Semaphore ") + name + " in use by non-existant pid " +
                                  std::to_string(pid) + " - Semaphore cleared") != std::string::npos;
      EXPECT_EQ(cleared, !undo) << name << r;
    }
    for (int n = 0; n < kFixedSems + 1; ++n) EXPECT_EQ(::semctl(semid, n, GETVAL, 0), 1) << n;
  }
}

// A qrt500 job stopped inside the message guard (the send's hold keeps it
// there long enough to be stopped) holds it past the daemon's timed wait:
// the daemon reports it hung and leaves it held, and once the job goes on
// and gives it back the value is 1, never 2. A job killed inside it leaves
// it to the daemon, which frees it.
TEST(CleanUpDaemon, LeavesTheGuardOfALiveJobHeldAndFreesADeadOnes) {
  TestInstallation inst;
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  const int semid = ::semget(inst.keys().sem, 0, 0);
  ASSERT_GE(semid, 0);
  auto job = qrt_test::start_installation_job(inst, {{"BBMSGLK", "Y"}, {"QRTTEST_MSGLKHOLD", "1"}});
  const pid_t pid = job->pid();
  const std::string holder = std::to_string(pid);
  const auto stop_inside = [&] {
    job->type_line("STMB 13,9,R,0,\"X\" \\ PRINT R");
    ASSERT_TRUE(job->wait_until([&] { return ::semctl(semid, kSemMsg, GETVAL, 0) == 0; })) << job->folded();
    job->signal(SIGSTOP);
    ASSERT_TRUE(job->wait_until([&] { return job->stopped(); }));
    ASSERT_EQ(::semctl(semid, kSemMsg, GETVAL, 0), 0);
    ASSERT_EQ(::semctl(semid, kSemMsg, GETPID, 0), pid);
  };
  stop_inside();
  {
    Daemon d(inst, {"-S1", "-R1"});
    ASSERT_TRUE(d.shows(" MESSAGE semaphore hung: held by live pid " + holder + " - left held\n")) << d.report();
    EXPECT_EQ(d.report().find("Clearing MESSAGE semaphore"), std::string::npos) << d.report();
    EXPECT_EQ(::semctl(semid, kSemMsg, GETVAL, 0), 0);
    EXPECT_EQ(::semctl(semid, kSemMsg, GETPID, 0), pid);
    job->signal(SIGCONT);
    ASSERT_TRUE(job->wait_prompt()) << job->folded();
  }
  // The daemon has gone (its own holds are undone): the value is the job's.
  EXPECT_EQ(::semctl(semid, kSemMsg, GETVAL, 0), 1);

  stop_inside();
  job->signal(SIGKILL);
  job->wait_exit();
  EXPECT_EQ(::semctl(semid, kSemMsg, GETVAL, 0), 0);
  Daemon d(inst, {"-S1", "-R1"});
  ASSERT_TRUE(d.shows("Semaphore MESSAGE in use by non-existant pid " + holder + " - Semaphore cleared\n\r"))
      << d.report();
  ASSERT_TRUE(d.shows(" Setting semaphore value to 1.\n\r")) << d.report();
  d.kill(SIGKILL);
  d.wait();
  EXPECT_EQ(::semctl(semid, kSemMsg, GETVAL, 0), 1);
}

template <class T>
T* table(unsigned char* main, uint32_t offset, std::size_t header, int n) {
  return reinterpret_cast<T*>(main + offset + header) + n;
}

void set_text(char* field, std::size_t n, const char* text) {
  std::memset(field, 0, n);
  std::memcpy(field, text, std::min(n, std::strlen(text)));
}

// Behind a lock partition's semaphore the daemon takes the partition's
// front, which keeps the jobs out: a front left by a dead process is taken
// over and the dead job's lock freed; one a live process holds through a
// whole wait is reported hung and left held, with the lock untouched.
TEST(CleanUpDaemon, TakesOverTheLockFrontOfADeadHolderAndLeavesALiveOnesHeld) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live holder" : "dead holder");
    TestInstallation inst;
    ASSERT_TRUE(inst.ok()) << inst.result().output;
    AttachedSegment m(inst.keys().main);
    ASSERT_TRUE(m.at);
    M_HDR hdr;
    std::memcpy(&hdr, m.at, sizeof hdr);
    const pid_t dead = dead_pid();
    Sleeper holder;
    JOBREC* job = table<JOBREC>(m.at, hdr.job_off, kJobTableHeader, 0);
    job->pid = static_cast<uint32_t>(dead);
    job->in_use = 1;
    LOCKREC* lock = table<LOCKREC>(m.at, hdr.lock_off, kLockTableHeader, 0);
    *lock = LOCKREC{static_cast<uint32_t>(dead), 5, 0, 9, 1, 1, {}, {}};
    set_text(lock->name, sizeof lock->name, "CUST");
    uint32_t* front = lock_front_word(m.at + hdr.lockq_off, 0);
    const auto front_holder = static_cast<uint32_t>(live ? holder.pid : dead_pid());
    *front = front_holder;

    Daemon d(inst, {"-S1"});
    if (live) {
      ASSERT_TRUE(d.shows(" LOCK semaphore hung: held by live pid " + std::to_string(holder.pid) + " - left held\n"))
          << d.report();
      EXPECT_EQ(lock->in_use, 1);
      EXPECT_EQ(*front & ~kLockFrontSleepers, front_holder);
      EXPECT_EQ(d.report().find("Removing Locks for Job"), std::string::npos) << d.report();
    } else {
      ASSERT_TRUE(d.shows("\nRemoving Locks for Job : 1\n Lock Name    : CUST\n")) << d.report();
      EXPECT_EQ(lock->in_use, 0);
      EXPECT_EQ(d.report().find("hung"), std::string::npos) << d.report();
    }
    d.kill(SIGKILL);
    d.wait();
    if (!live) {
      EXPECT_EQ(*front, 0u);
    }
    *front = 0;
  }
}

TEST(CleanUpDaemon, FreesDeadJobsWithTheirLocksAndFiles) {
  qrt_test::TempDir marks;
  const std::string ran = marks.file("ran");
  TestInstallation inst({"BBNUSERS=16", "OBITCMD=echo pass >>" + ran});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  AttachedSegment m(inst.keys().main);
  ASSERT_TRUE(m.at);
  M_HDR hdr;
  std::memcpy(&hdr, m.at, sizeof hdr);
  const pid_t dead = dead_pid();
  Sleeper stranger;

  // Job 1 is this process (it maps the segment), job 2 died, job 3's pid is
  // a live process that is no job.
  JOBREC* jobs = table<JOBREC>(m.at, hdr.job_off, kJobTableHeader, 0);
  jobs[0].pid = static_cast<uint32_t>(::getpid());
  jobs[0].in_use = 1;
  jobs[1].pid = static_cast<uint32_t>(dead);
  jobs[1].in_use = 1;
  jobs[1].status = kJobWaitingForLock;
  jobs[1].type = kJobForeground | kJobStatementFields;
  set_text(jobs[1].login, sizeof jobs[1].login, "bob");
  set_text(jobs[1].program, sizeof jobs[1].program, "PAYROLL");
  set_text(jobs[1].device, sizeof jobs[1].device, "pts/3");
  jobs[1].sys4 = 7;
  jobs[1].cur_line = 120;
  jobs[1].physical = 1;
  set_text(jobs[1].bbuser, sizeof jobs[1].bbuser, "ops");
  set_text(jobs[1].machine, sizeof jobs[1].machine, "M1");
  jobs[2].pid = static_cast<uint32_t>(stranger.pid);
  jobs[2].in_use = 1;
  jobs[2].prev_line = 30;

  LOCKREC* locks = table<LOCKREC>(m.at, hdr.lock_off, kLockTableHeader, 0);
  locks[0] = LOCKREC{static_cast<uint32_t>(dead), 5, 100, 199, 1, 2, {}, {}};
  set_text(locks[0].name, sizeof locks[0].name, "CUST");
  locks[1] = LOCKREC{static_cast<uint32_t>(::getpid()), 6, 0, 0, 1, 1, {}, {}};
  auto* active = reinterpret_cast<uint16_t*>(m.at + hdr.lock_off + kLockTableActive);
  *active = 2;

  FCREC* files = table<FCREC>(m.at, hdr.fc_off, kFcTableHeader, 0);
  unsigned char* maps = reinterpret_cast<unsigned char*>(files + hdr.nfiles);
  const std::size_t map = fc_map_size(hdr.njobs);
  // F shared by jobs 1 and 2; G held exclusively by live job 1; H
  // exclusively by job 3.
  files[0] = FCREC{11, 1, 0, 2, {}};
  set_text(files[0].name, sizeof files[0].name, "F");
  fc_set_job_bit(maps, 1);
  fc_set_job_bit(maps, 2);
  files[1] = FCREC{12, 1, 1, 1, {}};
  set_text(files[1].name, sizeof files[1].name, "G");
  fc_set_job_bit(maps + map, 1);
  files[2] = FCREC{13, 1, 1, 1, {}};
  set_text(files[2].name, sizeof files[2].name, "H");
  fc_set_job_bit(maps + 2 * map, 3);

  Daemon d(inst, {"-S1", "-v"});
  const std::string stars(76, '*');
  ASSERT_TRUE(d.shows("\n\n " + stars + "\n " + stars + "\n")) << d.report();
  ASSERT_TRUE(d.shows(" qrtobit still running\n")) << d.report();
  // The command runs after the pass that found something, and only then.
  EXPECT_EQ(qrt_test::read_file(ran), "pass\n");
  const std::string r = d.report();
  EXPECT_NE(r.find("  Obituary Cleanup Report   *******\n"), std::string::npos) << r;
  EXPECT_NE(r.find("\nRemoving entry for job : 2\n UNIX Pid     : " + std::to_string(dead) +
                   "\n Login name   : bob\n Program name : PAYROLL\n Device name  : pts/3\n SYS(4)       : 7\n"
                   " SYS(9)       : 2\n Line Number  : 120%\n BBUSER       : ops\n BBMACHINE    : M1\n"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("\nRemoving entry for job : 3\n UNIX Pid     : " + std::to_string(stranger.pid)), std::string::npos);
  EXPECT_NE(r.find(" Line Number  : 30\n"), std::string::npos);
  EXPECT_EQ(r.find("Removing entry for job : 1\n"), std::string::npos);
  EXPECT_NE(r.find("\nRemoving Locks for Job : 2\n Lock Name    : CUST\n UNIX Pid     : " + std::to_string(dead) +
                   "\n Lock id      : 5\n Start        : 100\n Stop         : 199\n"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("\nRemoving Files for job : 2\n File Name      : F\n Mode           : SHARED\n"), std::string::npos);
  EXPECT_NE(r.find("\nRemoving Files for job : 3\n File Name      : H\n Mode           : EXCLUSIVE\n"), std::string::npos);

  EXPECT_EQ(jobs[0].in_use, 1);
  EXPECT_EQ(jobs[1].in_use, 0);
  EXPECT_EQ(jobs[1].status, 0u);
  EXPECT_EQ(jobs[2].in_use, 0);
  EXPECT_EQ(locks[0].in_use, 0);
  EXPECT_EQ(locks[1].in_use, 1);
  EXPECT_EQ(*active, 1);
  EXPECT_EQ(files[0].count, 1);
  EXPECT_TRUE(fc_job_bit(maps, 1));
  EXPECT_FALSE(fc_job_bit(maps, 2));
  EXPECT_EQ(files[1].exclusive, 1) << "a live job's exclusive entry stays whole";
  EXPECT_EQ(files[1].count, 1);
  EXPECT_EQ(files[2].exclusive, 0);
  EXPECT_EQ(files[2].count, 0);
  // The daemon gives every guard back after its pass; a later pass may
  // hold one for a moment.
  const int semid = ::semget(inst.keys().sem, 0, 0);
  for (int n = 0; n < kFixedSems; ++n) {
    int value = 0;
    for (int i = 0; i < 200 && (value = ::semctl(semid, n, GETVAL, 0)) != 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(value, 1) << n;
  }
}

}  // namespace
