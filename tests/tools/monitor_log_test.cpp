// The monitor's log records: file name by program name, the actor line and
// the message texts with their numbers.
#include "common/monitor_log.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "scratch_files.h"
#include "test_installation.h"

namespace {

using qrt_test::ScopedSetting;
using qrt_test::TempDir;

// The name of the account that runs the test, or an empty string when the password database has no
// entry for its uid. ActorLineAndMessageTails picks its expected actor line by that.
std::string login() {
  const passwd* pw = ::getpwuid(::getuid());
  return pw ? pw->pw_name : "";
}

TEST(MonitorLog, FileAndFirstWordFollowTheProgramName) {
  struct Case {
    const char* program;
    const char* file;
    const char* first;
  };
  // The directory, an extension and the digits at the end all fall away and the rest is put in
  // capitals: "/opt/bin/qrtmon500" gives QRTMON and "./Monitor.EXE" gives MONITOR. The same word
  // names the file and opens the record.
  for (const Case c : {Case{"/opt/bin/qrtmon500", "QRTMON.LOG", "QRTMON operation at "},
                       Case{"./Monitor.EXE", "MONITOR.LOG", "MONITOR operation at "},
                       Case{"monitor", "MONITOR.LOG", "MONITOR operation at "}}) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    ScopedSetting logdir("BBMONLOGDIR", dir.path.string());  // no trailing "/"
    monitor_log_program(c.program);
    uLOG(kLogCreatedSharedMemory);
    const std::string text = qrt_test::read_file(dir.file(c.file));
    EXPECT_EQ(text.rfind(c.first, 0), 0u) << text;
    EXPECT_NE(text.find("\nCreated shared memory\n\n"), std::string::npos) << text;
  }
  // uLOG takes no program name, so the last one set stays in force for the whole process. It is
  // put back here so that "monitor" does not carry over to later tests.
  monitor_log_program("qrtmon500");
}

TEST(MonitorLog, ActorLineAndMessageTails) {
  TempDir dir;
  ScopedSetting logdir("BBMONLOGDIR", dir.path.string() + "/");
  ScopedSetting user("BBUSER", "ops");
  ScopedSetting tty("BBTTYNO", "tty07");
  ScopedSetting machine("BBMACHINE", "M2");
  monitor_log_program("qrtmon500");
  // The three records go to one file, read once after the last call. The second argument is the
  // number inside the message (9126, lock 3) and the third shows as Errno. A text argument follows
  // the message, and the record's own line end comes after the two that the text brings.
  uLOG(kLogErrorDeletingSharedMemory, 0, 1);
  uLOG(kLogFatal, 9126, 13);
  uLOG(20, 3, 0, "LOCK details are:\n\n");
  const std::string text = qrt_test::read_file(dir.file("QRTMON.LOG"));
  // With a login name BBUSER stands in brackets behind it; without one BBUSER takes its place.
  const std::string actor = login().empty() ? "Actioned by ops at terminal tty07 on M2\n"
                                            : "Actioned by " + login() + " (ops) at terminal tty07 on M2\n";
  EXPECT_NE(text.find(actor + "Error deleting the shared memory (Errno = 1)\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find(actor + "Fatal MONITOR error, code = 9126 (Errno = 13)\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find(actor + "Deleted lock number 3\nLOCK details are:\n\n\n"), std::string::npos) << text;
}

// A link in the log's place is not followed: the record is lost.
TEST(MonitorLog, ALinkInPlaceOfTheLogIsNotFollowed) {
  TempDir dir;
  ScopedSetting logdir("BBMONLOGDIR", dir.path.string());
  monitor_log_program("qrtmon500");
  const std::string target = dir.file("elsewhere");
  // The link's target does not exist, so an open that followed the link and created the file would
  // leave "elsewhere" behind. Its absence is the proof.
  ASSERT_EQ(::symlink(target.c_str(), dir.file("QRTMON.LOG").c_str()), 0);
  uLOG(kLogCreatedSharedMemory);
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

// The job line of the details: the type text without the report's markers,
// "Free" without type bits, and the statement with its physical-line mark.
TEST(MonitorLog, JobDetailLines) {
  struct Case {
    uint16_t type;
    uint16_t physical;
    const char* line;
  };
  // The statement shown depends on the type: without kJobStatementFields it is prev_line (40),
  // with it cur_line (120). Only the second case sets physical, which turns 120 into "120%".
  for (const Case c : {Case{kJobForeground | kJobGraphicalClient, 0, "  2  FG    321   7    40     2 ann        PAY        M1      pts/4      ops   \n\n"},
                       Case{kJobBackground | kJobStatementFields, 1, "  2  BG    321   7   120%     2 ann        PAY        M1      pts/4      ops   \n\n"},
                       Case{kJobStatementFields, 0, "  2 Free   321   7   120     2 ann        PAY        M1      pts/4      ops   \n\n"}}) {
    SCOPED_TRACE(c.line);
    JOBREC rec{};
    rec.pid = 321;
    rec.status = kJobWaitingForLock;
    rec.in_use = 1;
    rec.type = c.type;
    std::strcpy(rec.login, "ann");
    std::strcpy(rec.program, "PAY");
    std::strcpy(rec.device, "pts/4");
    rec.sys4 = 7;
    rec.prev_line = 40;
    std::strcpy(rec.bbuser, "ops");
    std::strcpy(rec.machine, "M1");
    rec.physical = c.physical;
    rec.cur_line = 120;
    // The record does not hold its own job number, so the caller passes it: the 2 in the first
    // column.
    const std::string details = log_job_details(2, rec);
    EXPECT_EQ(details, std::string("JOB details are:\n\n"
                                   "Job Type  PID  Sys_4 Stmt Stat User       Program    Machine Device   BBUSER\n"
                                   "--- ----  ---  ----- ---- ---- ----       -------    ------- ------   ------\n\n") +
                           c.line);
  }
}

// Without large files the low halves are signed: -1 to -1 shows as -1 twice.
TEST(MonitorLog, LockDetailLineOfAWholeFileLock) {
  LOCKREC rec{};
  rec.pid = 55;
  rec.id = 9;
  rec.first = 0xFFFFFFFFu;
  rec.last = 0xFFFFFFFFu;
  rec.in_use = 1;
  rec.job = 4;
  // Ten bytes are copied without a terminating zero, and they fill the name column to its end.
  std::memcpy(rec.name, "CUSTOMERS1", 10);
  const std::string details = log_lock_details(3, rec, LOCKHIGH{}, false);
  EXPECT_NE(details.find("\n\nCUSTOMERS1      -1        -1       9    4      55    3\n\n"), std::string::npos) << details;
  // With large files the high half counts: 1 * 4294967296 + 4294967295 = 8589934591. The number is
  // as wide as its column, so no blank parts it from the name.
  EXPECT_NE(log_lock_details(3, rec, LOCKHIGH{1, 1}, true).find("CUSTOMERS18589934591  8589934591"), std::string::npos);
}

}  // namespace
