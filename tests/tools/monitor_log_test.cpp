// The monitor's log records: file name by program name, the actor line and
// the message texts with their numbers.
#include "common/monitor_log.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "scratch_files.h"
#include "test_installation.h"

namespace {

using qrt_test::ScopedSetting;
using qrt_test::TempDir;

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
  monitor_log_program("qrtmon500");
}

TEST(MonitorLog, ActorLineAndMessageTails) {
  TempDir dir;
  ScopedSetting logdir("BBMONLOGDIR", dir.path.string() + "/");
  ScopedSetting user("BBUSER", "ops");
  ScopedSetting tty("BBTTYNO", "tty07");
  ScopedSetting machine("BBMACHINE", "M2");
  monitor_log_program("qrtmon500");
  uLOG(kLogErrorDeletingSharedMemory, 0, 1);
  uLOG(kLogFatal, 9126, 13);
  uLOG(20, 3, 0, "LOCK details are:\n\n");
  const std::string text = qrt_test::read_file(dir.file("QRTMON.LOG"));
  const std::string actor = login().empty() ? "Actioned by ops at terminal tty07 on M2\n"
                                            : "Actioned by " + login() + " (ops) at terminal tty07 on M2\n";
  EXPECT_NE(text.find(actor + "Error deleting the shared memory (Errno = 1)\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find(actor + "Fatal MONITOR error, code = 9126 (Errno = 13)\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find(actor + "Deleted lock number 3\nLOCK details are:\n\n\n"), std::string::npos) << text;
}

}  // namespace
