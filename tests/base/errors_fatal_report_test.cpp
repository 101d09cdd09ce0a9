/*
 * Checks what a fatal error leaves behind: an exit status, a message on standard output and an
 * ABORT file named after the process. uFATAL ends its process, so run() calls it in a forked child
 * and the parent collects the results from files in the scratch directory. State changed by a
 * prepare function stays in the child and cannot reach later tests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/errors.h"
#include "base/job_state.h"
#include "store/workspace.h"
#include "support/scratch_files.h"

namespace {

using qrt_test::read_file;

struct Outcome {
  // Stays -1 when the child was ended by a signal instead of exiting.
  int status = -1;
  pid_t pid = 0;
  std::string out, report, marker;
};

class FatalReport : public ::testing::Test {
 protected:
  // Runs uFATAL(code) in a child inside the scratch directory, with
  // standard output going to a file; prepare runs in the child first.
  Outcome run(int code, const char* messages, void (*prepare)(const std::string& dir) = nullptr) {
    std::string texts = dir_ + "/qrterm";
    if (messages) std::ofstream(texts) << messages;
    pid_t pid = fork();
    if (pid == 0) {
      // Statuses 97 to 99 mark failures of the test's own set-up, so they cannot be taken for the
      // 1 of a fatal end.
      if (chdir(dir_.c_str()) != 0) _exit(99);
      int fd = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDOUT_FILENO);
      if (messages) setenv("BBQRTERM", texts.c_str(), 1);
      else unsetenv("BBQRTERM");
      unsetenv("BBERM");
      unsetenv("BBQRBERM");
      // A clean-up that must not run on a fatal end.
      atexit([] { std::ofstream("cleanup-ran") << "yes"; });
      if (prepare) prepare(dir_);
      // Comes after prepare, whose calls could change errno; the reports quote it as code 2.
      errno = ENOENT;
      uFATAL(code);
    }
    Outcome o;
    int st = 0;
    // The files are complete only once the child has ended, so the wait comes before the reads.
    waitpid(pid, &st, 0);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    o.pid = pid;
    o.out = read_file(dir_ + "/stdout.txt");
    o.report = read_file(dir_ + "/ABORT." + std::to_string(pid));
    o.marker = read_file(dir_ + "/cleanup-ran");
    return o;
  }
  qrt_test::TempDir scratch_;
  std::string dir_ = scratch_.path.string();
};

TEST_F(FatalReport, ReportFileAndStandardOutput) {
  Outcome o = run(9131, "9131 Terminal definition cannot be read\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.marker, "");  // no clean-up ran
  EXPECT_EQ(o.report,
            "Fatal termination in prog \n Q/RT Code = 9131\n O/S Code =2\n Terminal definition cannot be read ");
  EXPECT_EQ(o.out,
            "\a\a\n\nFatal Termination Condition in program .\n"
            "\t Q/RT  Error Code     = 9131\n"
            "\t UNIX Error Code     = 2\n\r"
            "Terminal definition cannot be read\n\n");
}

TEST_F(FatalReport, Sys4ValueAndMissingText) {
  Outcome o = run(9178, nullptr, [](const std::string&) { glob_set(kGlobPort, 4711); });
  EXPECT_EQ(o.status, 1);
  std::string missing = "Error 9178. QRT error msg files not set up (refer to BBQRTERM and BBERM) -  ";
  EXPECT_NE(o.out.find("Illegal SYS(4) value of 4711." + missing + "\n\n"), std::string::npos) << o.out;
  EXPECT_NE(o.report.find(" O/S Code =2\nIllegal SYS(4) value of 4711. " + missing), std::string::npos)
      << o.report;
}

TEST_F(FatalReport, DiagnosticTextIsPrinted) {
  Outcome o = run(9199, "9199 Terminal modes\n", [](const std::string&) { fatal_diagnostic = "ioctl said no"; });
  EXPECT_NE(o.out.find("Terminal modes\n\nioctl said no\n\n"), std::string::npos) << o.out;
  EXPECT_NE(o.report.find("ioctl said no\n\n"), std::string::npos);
}

TEST_F(FatalReport, SymlinkInPlaceOfTheReportIsNotFollowed) {
  // The link has to be made in the child, because the report's name holds the child's own pid.
  Outcome o = run(14, "14 Serious memory fault\n", [](const std::string& dir) {
    std::string name = dir + "/ABORT." + std::to_string(getpid());
    if (symlink((dir + "/victim").c_str(), name.c_str()) != 0) _exit(98);
  });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(read_file(dir_ + "/victim"), "");
  EXPECT_NE(o.out.find("Serious memory fault"), std::string::npos);
}

// The fatal path is taken through prepare: a pool that cannot be had.
TEST_F(FatalReport, PoolThatCannotBeAllocatedIsFatal14) {
  // Code 9999 is never raised: prepare ends the process first, with error 14. Had uTabSetEmpty
  // returned, the status would be 97.
  Outcome o = run(9999, "14 Serious memory fault\n", [](const std::string&) {
    uQRBSetTotMem(0);
    uTabSetEmpty();
    _exit(97);  // not reached
  });
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("Serious memory fault. Unable to allocate enough memory.  Decrease BBMEMPOOL."),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.report.find(" Q/RT Code = 14\n"), std::string::npos) << o.report;
}

}  // namespace
