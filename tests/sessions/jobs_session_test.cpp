// Several jobs of one installation on ptys: their slots in the job table,
// the clean-up of a dead job at the next start, record locks between jobs
// and the file control table between their opens.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sem.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "files/keyed_create.h"
#include "support/installation_tables.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/test_installation.h"

namespace {

using qrt_test::InstallationTables;
using qrt_test::PtySession;
using qrt_test::SessionOptions;
using qrt_test::TestInstallation;

// A job of the installation, in its own scratch copy of the demo; the
// demo's single-user BBSHARE is cleared so that the job attaches the
// installation's shared memory.
SessionOptions job_of(const TestInstallation& inst, std::vector<std::pair<std::string, std::string>> more = {}) {
  SessionOptions o;
  bool shared_file = false;
  for (const std::string& s : inst.job_settings()) {
    std::size_t eq = s.find('=');
    o.env.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    shared_file = shared_file || s.substr(0, eq) == "BBSHARE";
  }
  if (!shared_file) o.env.emplace_back("BBSHARE", "");
  for (auto& m : more) o.env.push_back(std::move(m));
  return o;
}

// Types a line and waits for the next prompt; what came in between.
std::string ask(PtySession& s, const std::string& line) {
  s.type_line(line);
  const std::size_t from = s.folded().size();
  EXPECT_TRUE(s.wait_prompt()) << line << "\n" << s.folded();
  return s.folded().substr(from);
}

std::unique_ptr<PtySession> start_job(const TestInstallation& inst,
                                      std::vector<std::pair<std::string, std::string>> more = {},
                                      std::vector<std::string> args = {}) {
  SessionOptions o = job_of(inst, std::move(more));
  o.args = std::move(args);
  auto s = std::make_unique<PtySession>(o);
  EXPECT_TRUE(s->start()) << s->error();
  EXPECT_TRUE(s->wait_prompt()) << s->raw();
  return s;
}

// The ways an installation shares its tables, each with the installer's
// settings and how its guards behave when their holder dies.
struct SharingMode {
  const char* name;
  bool shared_file;     // BBSHARE names the installed file
  bool test_and_set;    // BBTESTANDSET=Y: records in place of the set
  bool undo_applies;    // BBSEMUNDO gives a dead holder's guards back
  bool freed_at_exit;   // the system gives them back whatever the setting
  // The serial counter and the reserved-slot count exist: they are kept in
  // shared memory only, a shared file has neither.
  bool segment_counts;
};
constexpr SharingMode kSharingModes[] = {
    {"SharedMemory", false, false, true, false, true},
    {"SharedFile", true, false, false, true, false},
    {"TestAndSet", false, true, false, false, true},
};

// The jobs of one installation, in each of the sharing modes.
class JobsSessionModes : public ::testing::TestWithParam<SharingMode> {
 protected:
  // The installer's settings of the mode, then more; a new shared file a call.
  std::vector<std::string> installer(std::vector<std::string> more = {}) {
    std::vector<std::string> s;
    if (GetParam().shared_file) s.push_back("BBSHARE=" + area_.file("AREA" + std::to_string(++areas_)));
    if (GetParam().test_and_set) s.push_back("BBTESTANDSET=Y");
    for (std::string& m : more) s.push_back(std::move(m));
    return s;
  }
  // Whether guard n (kSemLock, kSemJob, kSemFile) of the installation is free.
  static bool guard_free(const TestInstallation& inst, int n) {
    if (!inst.share_file().empty()) {
      const long at = n == kSemLock ? kShareGuardLocks : n == kSemJob ? kShareGuardJobs : kShareGuardFiles;
      const int fd = ::open(inst.share_file().c_str(), O_RDWR | O_CLOEXEC);
      struct flock f{};
      f.l_type = F_WRLCK;
      f.l_whence = SEEK_SET;
      f.l_start = at;
      f.l_len = 1;
      const bool unlocked = fd >= 0 && ::fcntl(fd, F_GETLK, &f) == 0 && f.l_type == F_UNLCK;
      if (fd >= 0) ::close(fd);
      return unlocked;
    }
    const int semid = semget(inst.keys().sem, 0, 0);
    if (semid >= 0) return semctl(semid, n, GETVAL, 0) == 1;
    InstallationTables t(inst.keys());
    return t.ok() && t.semrec(n).magic == kSemRecMagic && t.semrec(n).holder == 0;
  }

 private:
  qrt_test::TempDir area_;
  int areas_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Modes, JobsSessionModes, ::testing::ValuesIn(kSharingModes),
                         [](const ::testing::TestParamInfo<SharingMode>& i) { return std::string(i.param.name); });

TEST_P(JobsSessionModes, TwoJobsTakeSlotsOneAndTwoAndLeaveNothingAfterBye) {
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  // The mode is the one asked for: a set only with shared memory and
  // without test-and-set records.
  EXPECT_EQ(semget(inst.keys().sem, 0, 0) >= 0, !GetParam().shared_file && !GetParam().test_and_set);
  auto a = start_job(inst, {{"BBUSER", "ann"}, {"BBMACHINE", "alpha"}});
  EXPECT_NE(ask(*a, "PRINT SYS(9)").find(" 1 "), std::string::npos);
  auto b = start_job(inst, {{"BBMACHINE", "alpha"}});
  EXPECT_NE(ask(*b, "PRINT SYS(9),SYS(4)").find(" 2  2 "), std::string::npos);
  ask(*a, "10 PRINT 1");
  ask(*a, "SAVE \"PAYROLL\"");
  ask(*a, "LOAD \"PAYROLL\"");
  InstallationTables t(inst.keys(), inst.share_file());
  ASSERT_TRUE(t.ok());
  JOBREC r = t.job(1);
  EXPECT_EQ(r.pid, static_cast<uint32_t>(a->pid()));
  EXPECT_EQ(r.type, kJobForeground | kJobStatementFields);
  // The name as the job keeps it: host file names are lower case.
  EXPECT_EQ(std::string(r.program, strnlen(r.program, 16)), "payroll");
  EXPECT_EQ(std::string(r.bbuser), "ann");
  EXPECT_EQ(std::string(r.machine), "alpha");
  EXPECT_EQ(std::string(r.device).rfind("pts/", 0), 0u) << r.device;
  EXPECT_EQ(r.sys4, 1);

  ask(*a, "LOCK 1,\"CUST\",0,10");
  ask(*a, "OPEN FILE(3,0),\"F\"");
  EXPECT_EQ(t.locks_of(1), 1);
  EXPECT_EQ(t.files_in_use(), 1);
  // The shared file stays open once for the life of the job.
  if (GetParam().shared_file) {
    EXPECT_EQ(qrt_test::descriptors_on(a->pid(), inst.share_file()), 1);
  }
  a->type_line("BYE");
  EXPECT_EQ(a->wait_exit(), 0);
  EXPECT_EQ(t.jobs_in_use(), std::vector<int>{2});
  EXPECT_EQ(t.locks_of(0), 0);
  EXPECT_EQ(t.files_in_use(), 0);
}

// BYE run by a program, inside a subroutine and a loop, frees what the job
// holds as BYE at the prompt does.
TEST_P(JobsSessionModes, ByeInsideARunningProgramLeavesNothingEither) {
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst);
  for (const char* line : {"10 LOCK 1,\"CUST\",0,10", "20 OPEN FILE(3,0),\"F\"", "30 GOSUB 100",
                           "40 PRINT \"PAST\"", "100 FOR I=1 TO 3", "110 IF I=2 THEN BYE", "120 NEXT I",
                           "130 RETURN"})
    ask(*a, line);
  InstallationTables t(inst.keys(), inst.share_file());
  ASSERT_TRUE(t.ok());
  a->type_line("RUN");
  EXPECT_EQ(a->wait_exit(), 0);
  const std::string run = a->folded().substr(a->folded().rfind("RUN"));
  EXPECT_NE(run.find("Terminating."), std::string::npos) << run;
  EXPECT_EQ(run.find("PAST"), std::string::npos) << run;
  EXPECT_TRUE(t.jobs_in_use().empty());
  EXPECT_EQ(t.locks_of(0), 0);
  EXPECT_EQ(t.files_in_use(), 0);
}

TEST_P(JobsSessionModes, NextStartClearsAKilledJobAndTakesItsSlot) {
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst);
  ask(*a, "LOCK 1,\"CUST\",0,10");
  ask(*a, "OPEN FILE(3,0),\"F\"");
  a->signal(SIGKILL);
  a->wait_exit();
  InstallationTables t(inst.keys(), inst.share_file());
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.jobs_in_use(), std::vector<int>{1});
  auto c = start_job(inst, {{"BBCONSOLIDATEDLOG", "./clog"}});
  EXPECT_NE(ask(*c, "PRINT SYS(9)").find(" 1 "), std::string::npos);
  EXPECT_EQ(t.job(1).pid, static_cast<uint32_t>(c->pid()));
  EXPECT_EQ(t.locks_of(0), 0);
  EXPECT_EQ(t.files_in_use(), 0);
  const std::string log = qrt_test::read_file(c->dir() / "clog");
  char line[64];
  std::snprintf(line, sizeof line, "%6d: Job in Slot 1 seems to be dead\n", static_cast<int>(c->pid()));
  EXPECT_NE(log.find(line), std::string::npos) << log;
  std::snprintf(line, sizeof line, "%6d: Clearing job in Slot 1\n", static_cast<int>(c->pid()));
  EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST_P(JobsSessionModes, DeadJobOfAnotherMachineStays) {
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst, {{"BBMACHINE", "beta"}});
  a->signal(SIGKILL);
  a->wait_exit();
  auto c = start_job(inst, {{"BBMACHINE", "alpha"}});
  EXPECT_NE(ask(*c, "PRINT SYS(9)").find(" 2 "), std::string::npos);
  InstallationTables t(inst.keys(), inst.share_file());
  EXPECT_EQ(t.jobs_in_use(), (std::vector<int>{1, 2}));
}

TEST_P(JobsSessionModes, ForcedSlotsAndTheirStops) {
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst, {}, {"-T5"});
  EXPECT_NE(ask(*a, "PRINT SYS(9)").find(" 5 "), std::string::npos);
  for (const auto& [arg, code] : {std::pair{"-T5", "9180"}, std::pair{"-T99", "9181"}}) {
    SessionOptions o = job_of(inst);
    o.args = {arg};
    PtySession b(o);
    ASSERT_TRUE(b.start()) << b.error();
    EXPECT_NE(b.wait_exit(), 0) << arg;
    EXPECT_NE(b.folded().find(code), std::string::npos) << arg << "\n" << b.folded();
  }
}

TEST_P(JobsSessionModes, BackgroundJobTakesTheHighestFreeSlotAboveTheReservedOnes) {
  TestInstallation inst(installer({"BBSYS4SLOT=4"}));
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  InstallationTables t(inst.keys(), inst.share_file());
  ASSERT_TRUE(t.ok());
  SessionOptions o = job_of(inst);
  o.redirect_input = true;
  o.input_bytes = "PRINT SYS(9),SYS(4)\rBYE\r";
  PtySession bg(o);
  ASSERT_TRUE(bg.start()) << bg.error();
  EXPECT_EQ(bg.wait_exit(), 0);
  // Without a reserved-slot count the first free slot.
  char want[32];
  std::snprintf(want, sizeof want, " %d -1 ", GetParam().segment_counts ? t.slots() : 1);
  EXPECT_NE(bg.folded().find(want), std::string::npos) << bg.folded();
}

TEST_P(JobsSessionModes, TerminalLineFileGivesTheTerminalNumber) {
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  // Every pty line gets terminal number 7.
  qrt_test::TempDir dir;
  const std::string ttys = dir.file("ttys");
  {
    std::ofstream f(ttys);
    for (int n = 0; n < 1024; ++n) f << "pts/" << n << " 7,8\n";
  }
  auto a = start_job(inst, {{"BBTTYS", ttys}});
  EXPECT_NE(ask(*a, "PRINT SYS(4),SYS(9)").find(" 7  1 "), std::string::npos);
  {
    PtySession b(job_of(inst, {{"BBTTYS", ttys}}));
    ASSERT_TRUE(b.start()) << b.error();
    EXPECT_NE(b.wait_exit(), 0);
    EXPECT_NE(b.folded().find("9178"), std::string::npos) << b.folded();
  }
  auto c = start_job(inst, {{"BBTTYS", ttys}, {"BBDUPSYS4", "Y"}});
  EXPECT_NE(ask(*c, "PRINT SYS(4),SYS(9)").find(" 7  2 "), std::string::npos);
}

TEST_P(JobsSessionModes, TerminalLineNotInTheFileWarnsAndMayEndTheStart) {
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  qrt_test::TempDir dir;
  const std::string ttys = dir.file("ttys");
  std::ofstream(ttys) << "tty99 5\n";
  {
    PtySession limited(job_of(inst, {{"BBTTYS", ttys}, {"BBTTYSLIMIT", "Y"}}));
    ASSERT_TRUE(limited.start()) << limited.error();
    EXPECT_EQ(limited.wait_exit(), 1);
    EXPECT_NE(limited.folded().find("WARNING : Terminal line (pts/"), std::string::npos) << limited.folded();
    EXPECT_NE(limited.folded().find(") not found in BBTTYS."), std::string::npos) << limited.folded();
  }
  InstallationTables t(inst.keys(), inst.share_file());
  EXPECT_TRUE(t.jobs_in_use().empty());
  auto a = start_job(inst, {{"BBTTYS", ttys}});
  EXPECT_NE(a->folded().find(") not found in BBTTYS."), std::string::npos) << a->folded();
  EXPECT_NE(ask(*a, "PRINT SYS(4),SYS(9)").find(" 1  1 "), std::string::npos);
}

TEST_P(JobsSessionModes, StatementTraceShowsTheLineInTheRecord) {
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst, {{"BBSTMT", "R"}});
  ask(*a, "10 A=A+1");
  ask(*a, "20 IF A<1000000000 THEN GOTO 20");
  a->type_line("RUN");
  InstallationTables t(inst.keys(), inst.share_file());
  ASSERT_TRUE(t.ok());
  EXPECT_TRUE(a->wait_until([&] { return t.job(1).cur_line == 20; })) << a->folded();
  JOBREC r = t.job(1);
  EXPECT_EQ(r.prev_line, 20);
  EXPECT_EQ(r.physical, 0);
  EXPECT_NE(r.type & kJobStatementFields, 0);
}

TEST_P(JobsSessionModes, LocksBetweenTwoJobs) {
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst);
  auto b = start_job(inst);
  InstallationTables t(inst.keys(), inst.share_file());
  ASSERT_TRUE(t.ok());
  ask(*a, "LOCK 1,\"cust\",100,100");
  b->type_line("T=25 \\ LOCK 2,\"CUST\",150,1,T \\ PRINT T");
  // Job 2 is marked as waiting for a lock while it tries.
  EXPECT_TRUE(b->wait_until([&] { return (t.job(2).status & kJobWaitingForLock) != 0; }));
  ASSERT_TRUE(b->wait_prompt());
  EXPECT_NE(b->folded().find(" 57 "), std::string::npos) << b->folded();
  EXPECT_EQ(t.job(2).status & kJobWaitingForLock, 0u);
  ask(*a, "UNLOCK 1");
  EXPECT_NE(ask(*b, "T=0 \\ LOCK 2,\"CUST\",150,1,T \\ PRINT T").find("-1 "), std::string::npos);
  ask(*b, "UNLOCK");
  EXPECT_EQ(t.locks_of(0), 0);
}

TEST_P(JobsSessionModes, TwoChannelsOnOneFileKeepTheJobsBitUntilTheSecondClose) {
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst);
  auto b = start_job(inst);
  const std::string f = (b->dir() / "F").string();
  std::ofstream(f) << "x";
  ask(*a, "OPEN FILE(3,3),\"" + f + "\"");
  ask(*a, "OPEN FILE(4,3),\"" + f + "\"");
  ask(*a, "CLOSE FILE(3)");
  EXPECT_NE(ask(*b, "OPEN S,FILE(3,0),\"F\" \\ PRINT S").find("-48 "), std::string::npos);
  ask(*a, "CLOSE FILE(4)");
  EXPECT_NE(ask(*b, "OPEN S,FILE(3,0),\"F\" \\ PRINT S").find(" 0 "), std::string::npos);
}

TEST_P(JobsSessionModes, SerialNumbersCountAcrossJobs) {
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst, {{"BBRDOS", "Y"}});
  auto b = start_job(inst, {{"BBRDOS", "Y"}});
  // Without the installation's counter each job counts its own.
  const bool shared = GetParam().segment_counts;
  EXPECT_NE(ask(*a, "PRINT SYS(29)").find(" 1 "), std::string::npos);
  EXPECT_NE(ask(*b, "PRINT SYS(29)").find(shared ? " 2 " : " 1 "), std::string::npos);
  EXPECT_NE(ask(*a, "PRINT SYS(29)").find(shared ? " 3 " : " 2 "), std::string::npos);
}

// STMA 8,6 starts SYS(29) again: the job's own count, and in RDOS column
// mode the installation's counter, which every job then counts on from.
TEST_P(JobsSessionModes, ClearingTheSerialNumberClearsTheInstallationsCounter) {
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst, {{"BBRDOS", "Y"}});
  auto b = start_job(inst, {{"BBRDOS", "Y"}});
  const bool shared = GetParam().segment_counts;
  ask(*a, "PRINT SYS(29);SYS(29)");
  ask(*b, "PRINT SYS(29)");
  ask(*b, "STMA 8,6");
  const std::string after_a = ask(*a, "PRINT SYS(29)");
  EXPECT_NE(after_a.find(shared ? " 1 " : " 3 "), std::string::npos) << after_a;
  const std::string after_b = ask(*b, "PRINT SYS(29)");
  EXPECT_NE(after_b.find(shared ? " 2 " : " 1 "), std::string::npos) << after_b;
}

TEST_P(JobsSessionModes, ExclusiveOpenKeepsTheOtherJobOutAndIsLogged) {
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst);
  auto b = start_job(inst, {{"BBLOGEXFAIL", "./exfail"}});
  // Both jobs work in one directory: b's.
  ask(*a, "OPEN FILE(3,0),\"" + (b->dir() / "F").string() + "\"");
  EXPECT_NE(ask(*b, "OPEN S,FILE(3,3),\"F\" \\ PRINT S").find("-48 "), std::string::npos);
  EXPECT_NE(ask(*b, "OPEN S,FILE(4,0),\"F\" \\ PRINT S").find("-48 "), std::string::npos);
  const std::string log = qrt_test::read_file(b->dir() / ("exfail." + std::to_string(b->pid())));
  EXPECT_NE(log.find("\nBBLOGEXFAIL Error : "), std::string::npos) << log;
  EXPECT_NE(log.find("fc_fname = F, fc_excl = 1"), std::string::npos) << log;
  char holder[32];
  std::snprintf(holder, sizeof holder, "  1  FG  %5d   1 ", static_cast<int>(a->pid()));
  EXPECT_NE(log.find(holder), std::string::npos) << log;
  EXPECT_NE(log.find("result of  ps -f  -p" + std::to_string(a->pid()) + "  :"), std::string::npos) << log;
  ask(*a, "CLOSE FILE(3)");
  const std::string after = ask(*b, "OPEN S,FILE(3,3),\"F\" \\ PRINT S");
  EXPECT_NE(after.find(" 0 "), std::string::npos) << after;
}

// An open the file control table refuses: "File is busy" (-48) outside
// the Calbrix mode, "Channel already open" (42) in it, in the returning
// form and raised.
TEST(JobsSession, ARefusedOpenIsChannelAlreadyOpenInTheCalbrixMode) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    const char* code;
    const char* text;
  };
  const Case cases[] = {
      {"native", {}, "-48 ", "File is busy"},
      {"Calbrix", {{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}}, " 42 ", "Channel already open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestInstallation inst(std::vector<std::string>{});
    ASSERT_TRUE(inst.ok()) << inst.result().output;
    auto a = start_job(inst, c.env);
    auto b = start_job(inst, c.env);
    ask(*a, "OPEN FILE(3,0),\"" + (b->dir() / "F").string() + "\"");
    const std::string returned = ask(*b, "OPEN S,FILE(3,3),\"F\" \\ PRINT S");
    EXPECT_NE(returned.find(c.code), std::string::npos) << returned;
    const std::string raised = ask(*b, "OPEN FILE(4,3),\"F\"");
    EXPECT_NE(raised.find(c.text), std::string::npos) << raised;
  }
}

// A key statement on a logical file takes an automatic lock on the index
// unless LOPEN's flag 1 leaves it out: then it runs while another job holds
// a lock there. In the Calbrix mode the flags count for nothing, and the
// statement waits for that lock: it reads the file the other job writes
// just before its UNLOCK.
TEST(JobsSession, LogicalKeyStatementsLockInTheCalbrixModeWhateverTheFlags) {
  const std::vector<std::pair<std::string, std::string>> calbrix = {{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}};
  for (const bool in_mode : {false, true}) {
    SCOPED_TRACE(in_mode ? "Calbrix" : "native");
    TestInstallation inst(std::vector<std::string>{});
    ASSERT_TRUE(inst.ok()) << inst.result().output;
    const auto env = in_mode ? calbrix : std::vector<std::pair<std::string, std::string>>{};
    auto a = start_job(inst, env);
    auto b = start_job(inst, env);
    const int fd = QRTI_Init((a->dir() / "CKEY").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'I', 8, 100, nullptr,
                             0, nullptr, 0);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string flag = (b->dir() / "FLAG").string();
    ask(*b, "LOCK 7,\"K\",0,512");
    ask(*a, "DIM LFTABL$(78),P$(544),K$(8),F$(4) \\ OPEN FILE(2,0),\"CKEY\" \\ LOPEN FILE(1,2,1),\"K\",\"I\",0,0,0");
    const std::string find = "K$=\"A\" \\ KFIND 1,P$,K$,R \\ OPEN FILE(3,3),\"" + flag +
                             "\" \\ READ FILE(3),F$";
    if (!in_mode) {
      const std::string out = ask(*a, find);
      EXPECT_NE(out.find("File or directory does not exist"), std::string::npos) << out;
      continue;
    }
    a->type_line(find);
    ask(*b, "OPEN FILE(1,0),\"FLAG\" \\ PRINT FILE(1),\"Y\" \\ CLOSE FILE(1) \\ UNLOCK 7");
    ASSERT_TRUE(a->wait_prompt()) << a->folded();
    const std::string read = ask(*a, "PRINT \"F\";F$");
    EXPECT_NE(read.find("\nFY\n"), std::string::npos) << a->folded();
  }
}

// Refusals of the file control table within one job of an installation.
// A printer opened twice with a shared mode: both opens stand outside the
// Calbrix mode; in it a printer registers exclusively, and the second open
// is refused with 10. LOPEN whose data file the job holds exclusively under
// another name: -48 ("File is busy"), 42 in the Calbrix mode.
TEST(JobsSession, FileControlRefusalsInTheCalbrixMode) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    const char* printer;  // the second printer open's code
    const char* printer_text;  // the third printer open's error raised
    const char* lopen;    // LOPEN's code
    const char* text;     // LOPEN's error raised
  };
  const Case cases[] = {
      {"native", {}, "S 0 ", nullptr, "S-48 ", "File is busy"},
      {"Calbrix", {{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}}, "S 10 ", "Printer is in use", "S 42 ",
       "Channel already open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestInstallation inst(std::vector<std::string>{});
    ASSERT_TRUE(inst.ok()) << inst.result().output;
    auto a = start_job(inst, c.env);
    const std::filesystem::path dir = a->dir();
    // "@LP" names a printer; CUSTA links to the volume CUSTVL, whose entry
    // CUSTA lies in CUSTDB, which HOLD names too.
    std::ofstream(dir / "@LP") << "";
    std::ofstream(dir / "PLAIN") << "";
    std::string entry(32, '\0');
    entry.replace(0, 5, "CUSTA");
    entry[13] = 64;
    entry[14] = 'D';
    entry[17] = 10;
    std::ofstream(dir / "CUSTVL", std::ios::binary) << entry;
    std::filesystem::create_symlink("CUSTVL", dir / "CUSTA");
    std::ofstream(dir / "CUSTDB", std::ios::binary) << std::string(640, '\0');
    std::filesystem::create_hard_link(dir / "CUSTDB", dir / "HOLD");

    const std::string plain = ask(*a, "OPEN FILE(1,3),\"PLAIN\" \\ OPEN FILE(2,3),\"PLAIN\" \\ PRINT \"SHARED\"");
    EXPECT_NE(plain.find("\nSHARED\n"), std::string::npos) << plain;
    const std::string printer = ask(*a, "OPEN FILE(5,3),\"@LP\" \\ OPEN S,FILE(6,3),\"@LP\" \\ PRINT \"S\";S");
    EXPECT_NE(printer.find(c.printer), std::string::npos) << printer;
    if (c.printer_text) {
      const std::string refused = ask(*a, "OPEN FILE(7,3),\"@LP\"");
      EXPECT_NE(refused.find(c.printer_text), std::string::npos) << refused;
    }
    ask(*a, "OPEN FILE(8,0),\"HOLD\" \\ DIM LFTABL$(130),M$(4)");
    const std::string returned = ask(*a, "LOPEN S,FILE(3,M$),\"CUSTA\" \\ PRINT \"S\";S");
    EXPECT_NE(returned.find(c.lopen), std::string::npos) << returned;
    const std::string raised = ask(*a, "LOPEN FILE(3,M$),\"CUSTA\"");
    EXPECT_NE(raised.find(c.text), std::string::npos) << raised;
  }
}

}  // namespace

namespace {

// Eight jobs add one to a counter in a shared file n times, each addition
// under LOCK: no addition is lost.
TEST_P(JobsSessionModes, EightJobsUnderLockLoseNoUpdate) {
  constexpr int kJobs = 8, kTimes = 200;
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  qrt_test::TempDir dir;
  const std::string counter = dir.file("COUNT");
  std::ofstream(counter) << std::string(16, '\0');
  const std::string program = "10 OPEN FILE(1,5),\"" + counter +
                              "\"\r"
                              "20 FOR I=1 TO " +
                              std::to_string(kTimes) +
                              "\r"
                              "30 LOCK 1,\"COUNT\",0,1\r"
                              "40 READ FILE(1,0),C\r"
                              "50 WRITE FILE(1,0),C+1\r"
                              "60 UNLOCK 1\r"
                              "70 NEXT I\r";
  std::vector<std::unique_ptr<PtySession>> jobs;
  for (int j = 0; j < kJobs; ++j) {
    SessionOptions o = job_of(inst);
    o.redirect_input = true;
    o.input_bytes = program + "RUN\rBYE\r";
    o.deadline_ms = 100000;
    jobs.push_back(std::make_unique<PtySession>(o));
    ASSERT_TRUE(jobs.back()->start()) << jobs.back()->error();
  }
  for (auto& j : jobs) EXPECT_EQ(j->wait_exit(), 0) << j->folded();
  SessionOptions o = job_of(inst);
  o.redirect_input = true;
  o.input_bytes = "OPEN FILE(1,5),\"" + counter + "\"\rREAD FILE(1,0),C\rPRINT \"COUNT\";C\rBYE\r";
  PtySession check(o);
  ASSERT_TRUE(check.start()) << check.error();
  EXPECT_EQ(check.wait_exit(), 0);
  EXPECT_NE(check.folded().find("COUNT " + std::to_string(kJobs * kTimes) + " "), std::string::npos)
      << check.folded();
  InstallationTables t(inst.keys(), inst.share_file());
  EXPECT_TRUE(t.jobs_in_use().empty());
  EXPECT_EQ(t.locks_of(0), 0);
}

}  // namespace

namespace {

uint32_t first_word(const std::string& path) {
  const std::string b = qrt_test::read_file(path);
  if (b.size() < 4) return 0;
  auto u = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[static_cast<std::size_t>(i)])); };
  return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

// Jobs killed at random moments, each followed by a replacement: every
// addition a job counted in its own tally (under the same lock) is in the
// counter, at most one more a kill, no job waits forever, and once the next
// job has started and ended no table holds an entry of a dead job. Where
// waiters wake at each release the jobs add far faster, and do more
// additions so that the kills still fall among them.
TEST_P(JobsSessionModes, KilledJobsLoseNoCountedUpdate) {
  constexpr int kJobs = 8, kKills = 6;
  const int kTimes = GetParam().shared_file ? 500 : 10000;
  const unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  qrt_test::TempDir dir;
  const std::string counter = dir.file("COUNT");
  std::ofstream(counter) << std::string(16, '\0');
  std::vector<std::unique_ptr<PtySession>> jobs;
  std::vector<std::string> tallies;
  auto start = [&] {
    const std::string tally = dir.file("T" + std::to_string(tallies.size()));
    std::ofstream(tally) << std::string(16, '\0');
    tallies.push_back(tally);
    // Guards a killed job held come back at once.
    SessionOptions o = job_of(inst, {{"BBSEMUNDO", "Y"}});
    o.redirect_input = true;
    o.deadline_ms = 100000;
    o.input_bytes = "10 OPEN FILE(1,5),\"" + counter + "\"\r15 OPEN FILE(2,5),\"" + tally +
                    "\"\r20 FOR I=1 TO " + std::to_string(kTimes) +
                    "\r30 LOCK 1,\"COUNT\",0,1\r40 READ FILE(1,0),C\r50 WRITE FILE(1,0),C+1\r"
                    "55 WRITE FILE(2,0),I\r60 UNLOCK 1\r70 NEXT I\rRUN\rBYE\r";
    jobs.push_back(std::make_unique<PtySession>(o));
    EXPECT_TRUE(jobs.back()->start()) << jobs.back()->error();
  };
  for (int j = 0; j < kJobs; ++j) start();
  // The kills begin once the jobs are adding.
  for (int wait = 0; wait < 1000 && first_word(counter) < 100; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int k = 0; k < kKills; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
    // The victim is reaped before its replacement starts: until then it
    // is a process that still exists.
    PtySession& victim = *jobs[random() % kJobs];
    victim.signal(SIGKILL);
    victim.wait_exit();
    start();
  }
  int killed = 0;
  for (auto& j : jobs) {
    int status = j->wait_exit();
    EXPECT_TRUE(status == 0 || status == 128 + SIGKILL) << "seed " << seed << "\n" << j->folded();
    killed += status == 128 + SIGKILL;
  }
  uint64_t counted = 0;
  for (const std::string& t : tallies) counted += first_word(t);
  const uint32_t total = first_word(counter);
  std::printf("counter %u, tallies %llu, kills %d\n", total, static_cast<unsigned long long>(counted), killed);
  EXPECT_GE(total, counted) << "seed " << seed;
  EXPECT_LE(total, counted + static_cast<uint64_t>(killed)) << "seed " << seed;
  // The next job's start frees what the killed jobs left.
  SessionOptions o = job_of(inst);
  o.redirect_input = true;
  o.input_bytes = "BYE\r";
  PtySession next(o);
  ASSERT_TRUE(next.start()) << next.error();
  EXPECT_EQ(next.wait_exit(), 0);
  InstallationTables t(inst.keys(), inst.share_file());
  EXPECT_TRUE(t.jobs_in_use().empty()) << "seed " << seed;
  EXPECT_EQ(t.locks_of(0), 0) << "seed " << seed;
  EXPECT_EQ(t.files_in_use(), 0) << "seed " << seed;
}

}  // namespace

namespace {

// Jobs in different lock partitions meet only on the names of the global
// list; a list that names nothing, and the lock server, stop the start.
TEST(JobsSession, PartitionsConflictOnlyOnGlobalNames) {
  TestInstallation inst({"BBNUMSEMS=2"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  qrt_test::TempDir dir;
  const std::string globals = dir.file("globals"), empty = dir.file("empty");
  std::ofstream(globals) << "CUSTOMERS\n";
  std::ofstream(empty) << "# none\n";
  auto a = start_job(inst, {{"BBSEMNO", "1"}, {"BBGLOBLOCK", globals}});
  auto b = start_job(inst, {{"BBSEMNO", "2"}, {"BBGLOBLOCK", globals}});
  ask(*a, "LOCK 1,\"ORDERS\",0,10");
  ask(*a, "LOCK 2,\"CUSTOMERS\",0,10");
  EXPECT_NE(ask(*b, "T=0 \\ LOCK 1,\"ORDERS\",0,10,T \\ PRINT T").find("-1 "), std::string::npos);
  EXPECT_NE(ask(*b, "T=0 \\ LOCK 2,\"CUSTOMERS\",0,10,T \\ PRINT T").find(" 57 "), std::string::npos);
  // RADUROSERVER=Y reaches the lock server's fixed keys: its fatal end is
  // tested beside the stand-in server (tests/m47).
  for (const auto& [name, value, code] : {std::tuple{"BBGLOBLOCK", empty, "9453"}}) {
    PtySession c(job_of(inst, {{name, value}}));
    ASSERT_TRUE(c.start()) << c.error();
    EXPECT_NE(c.wait_exit(), 0) << name;
    EXPECT_NE(c.folded().find(code), std::string::npos) << name << "\n" << c.folded();
  }
}

// Settings stored by a program reach the shared area at once: the user into
// the job's record, the lock-name prefix and the lock partition into the
// next lock.
TEST(JobsSession, PutenvOfUserPrefixAndPartitionTakesEffectAtOnce) {
  TestInstallation inst({"BBNUMSEMS=2"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst);
  auto b = start_job(inst);
  ask(*a, "LOCK 1,\"ORDERS\",0,10 \\ LOCK 2,\"CUST\",0,10");
  InstallationTables t(inst.keys(), inst.share_file());
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(std::string(t.job(2).bbuser), "");
  ask(*b, "$PUTENV \"BBUSER\",\"bob\"");
  EXPECT_EQ(std::string(t.job(2).bbuser), "bob");
  // Same names, same partition: a conflict until the setting changes.
  EXPECT_NE(ask(*b, "T=0 \\ LOCK 2,\"CUST\",0,10,T \\ PRINT T").find(" 57 "), std::string::npos);
  ask(*b, "$PUTENV \"BBPREFIX\",\"B\"");
  EXPECT_NE(ask(*b, "T=0 \\ LOCK 2,\"CUST\",0,10,T \\ PRINT T").find("-1 "), std::string::npos);
  ask(*b, "$PUTENV \"BBPREFIX\",\"\" \\ UNLOCK 2");
  EXPECT_NE(ask(*b, "T=0 \\ LOCK 1,\"ORDERS\",0,10,T \\ PRINT T").find(" 57 "), std::string::npos);
  ask(*b, "$PUTENV \"BBSEMNO\",\"2\"");
  EXPECT_NE(ask(*b, "T=0 \\ LOCK 1,\"ORDERS\",0,10,T \\ PRINT T").find("-1 "), std::string::npos);
}

// The same tables in a shared file, under its byte-range guards.
TEST(JobsSession, SharedFileInstallationServesTwoJobs) {
  qrt_test::TempDir dir;
  TestInstallation inst({"BBSHARE=" + dir.file("AREA")});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst);
  auto b = start_job(inst);
  EXPECT_NE(ask(*a, "PRINT SYS(9)").find(" 1 "), std::string::npos);
  EXPECT_NE(ask(*b, "PRINT SYS(9)").find(" 2 "), std::string::npos);
  ask(*a, "LOCK 1,\"cust\",100,100");
  EXPECT_NE(ask(*b, "T=0 \\ LOCK 2,\"CUST\",150,1,T \\ PRINT T").find(" 57 "), std::string::npos);
  ask(*a, "OPEN FILE(3,0),\"" + (b->dir() / "F").string() + "\"");
  EXPECT_NE(ask(*b, "OPEN S,FILE(3,3),\"F\" \\ PRINT S").find("-48 "), std::string::npos);
  a->signal(SIGKILL);
  a->wait_exit();
  auto c = start_job(inst);
  EXPECT_NE(ask(*c, "PRINT SYS(9)").find(" 1 "), std::string::npos);
  EXPECT_NE(ask(*b, "T=0 \\ LOCK 2,\"CUST\",150,1,T \\ PRINT T").find("-1 "), std::string::npos);
  EXPECT_NE(ask(*b, "OPEN S,FILE(3,3),\"F\" \\ PRINT S").find(" 0 "), std::string::npos);
}

}  // namespace

namespace {

// A job killed while it held the lock-table and file-control guards: the
// next job start gives them back before its clean-up takes them, and frees
// the slot; under SEM_UNDO they come back at once.
TEST_P(JobsSessionModes, NextStartRepairsTheGuardsOfAJobKilledInsideThem) {
  for (bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "BBSEMUNDO=Y" : "no undo");
    TestInstallation inst(installer());
    ASSERT_TRUE(inst.ok()) << inst.result().output;
    SessionOptions h = job_of(inst, {{"BBSEMUNDO", undo ? "Y" : "N"}});
    h.program = QRT_GUARD_HOLDER_PATH;
    h.copy_demo = false;
    h.args = {"3", "locks", "files"};
    PtySession holder(h);
    ASSERT_TRUE(holder.start()) << holder.error();
    ASSERT_TRUE(holder.wait_for("holding")) << holder.raw();
    holder.signal(SIGKILL);
    holder.wait_exit();
    const bool given_back = GetParam().freed_at_exit || (undo && GetParam().undo_applies);
    for (int n : {kSemLock, kSemFile}) EXPECT_EQ(guard_free(inst, n), given_back) << n;

    auto job = start_job(inst);
    EXPECT_NE(ask(*job, "LOCK 1,\"CUST\",0,1 \\ PRINT SYS(9)").find(" 1 "), std::string::npos);
    InstallationTables t(inst.keys(), inst.share_file());
    EXPECT_EQ(t.jobs_in_use(), std::vector<int>{1});
    for (int n : {kSemLock, kSemJob, kSemFile}) EXPECT_TRUE(guard_free(inst, n)) << n;
  }
}

}  // namespace

namespace {

// Jobs killed at random moments of their start-up, with BBSEMUNDO unset and
// no daemon to repair what they leave: the start after each kill reaches its
// prompt. That start is killed at its prompt too, so that the next victim
// has a dead job to clean up and is at times killed inside that clean-up,
// holding the lock-table or file-control guard without a slot of its own.
TEST_P(JobsSessionModes, StartsGoOnAfterJobsKilledInTheirStartUp) {
  constexpr int kKills = 300;
  constexpr int kLatestKillMicroseconds = 4000;
  const unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, kLatestKillMicroseconds);
  TestInstallation inst(installer());
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  const std::vector<std::pair<std::string, std::string>> no_undo{{"BBSEMUNDO", "N"}};
  // A session's end kills its job with SIGKILL and reaps it at once.
  for (int k = 0; k < kKills; ++k) {
    {
      PtySession victim(job_of(inst, no_undo));
      ASSERT_TRUE(victim.start()) << victim.error();
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    }
    PtySession next(job_of(inst, no_undo));
    ASSERT_TRUE(next.start()) << next.error();
    ASSERT_TRUE(next.wait_prompt()) << "start after kill " << k << ", seed " << seed << "\n" << next.raw();
  }
  // The last start cleans up, and its end takes the guards once more.
  PtySession last(job_of(inst, no_undo));
  ASSERT_TRUE(last.start()) << last.error();
  ASSERT_TRUE(last.wait_prompt()) << "seed " << seed << "\n" << last.raw();
  last.type_line("BYE");
  EXPECT_EQ(last.wait_exit(), 0) << "seed " << seed;
  for (int n : {kSemLock, kSemJob, kSemFile}) EXPECT_TRUE(guard_free(inst, n)) << n << ", seed " << seed;
  InstallationTables t(inst.keys(), inst.share_file());
  EXPECT_TRUE(t.jobs_in_use().empty()) << "seed " << seed;
  EXPECT_EQ(t.locks_of(0), 0) << "seed " << seed;
  EXPECT_EQ(t.files_in_use(), 0) << "seed " << seed;
}

}  // namespace
