/*
 * Checks two ways of reporting trouble: a warning written to the console device and passed to a
 * log command, and an error report file named after the process. BBCONSOLE points at a scratch
 * file, so the console text can be read back. Tests of the report file enter the scratch directory
 * first, because the report is written to the current one.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>

#include "base/error_reports.h"
#include "support/scratch_files.h"

namespace {

using qrt_test::read_file;

class ErrorReports : public ::testing::Test {
 protected:
  void SetUp() override {
    // The console device is opened, never created.
    std::ofstream(dir_ + "/console");
    setenv("BBCONSOLE", (dir_ + "/console").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("BBCONSOLE");
    unsetenv("BBERRLOGCMD");
  }
  qrt_test::TempDir scratch_;
  std::string dir_ = scratch_.path.string();
};

TEST_F(ErrorReports, ConsoleWarningAndItsLogCommand) {
  std::string log = dir_ + "/log";
  // printf repeats its format for each argument, so a text split into words would show up as
  // several bracketed lines.
  setenv("BBERRLOGCMD", ("printf '[%s]\\n' >> '" + log + "'").c_str(), 1);
  // The text reaches the command as one argument, never as shell text.
  const char* text = "it's $HOME; `x`";
  uQRBerr_msg(text);
  uQRBerr_msg(text);  // the same text again at once: no second run
  uQRBerr_msg("other");
  std::string head = "\n\rQ/RT Warning : From UNIX Pid " + std::to_string(getpid()) + " Device ";
  std::string console = read_file(dir_ + "/console");
  // A result of 0 from rfind at position 0 means the text starts with head, which stops before the
  // device name.
  EXPECT_EQ(console.rfind(head, 0), 0u) << console;
  EXPECT_NE(console.find("\n\r it's $HOME; `x`\n\r\n\r"), std::string::npos);
  EXPECT_EQ(read_file(log), "[it's $HOME; `x`]\n[other]\n");
}

TEST_F(ErrorReports, ErrorReportFile) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // Set right before the call, since the report quotes errno; ENOENT is the 2 expected below.
  errno = ENOENT;
  uQRBlog_err_msg("seek failed", 3, 4);
  std::string report = read_file("QRTERROR." + std::to_string(getpid()));
  ASSERT_EQ(chdir(cwd), 0);
  std::string expected_head = "\n\rQ/RT Error : From Pid " + std::to_string(getpid()) +
                              " - seek failed errno=2 (v1=3 v2=4)\n\r\n\r DG Error message is No such file or directory";
  EXPECT_EQ(report.rfind(expected_head, 0), 0u) << report;
  EXPECT_NE(report.find("\n\rProgram: "), std::string::npos);
}

TEST_F(ErrorReports, UncreatableReportBecomesAConsoleWarning) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::string name = "QRTERROR." + std::to_string(getpid());
  // A link already holds the report's name, so the report cannot be created and nothing may reach
  // its target.
  ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), name.c_str()), 0);
  uQRBlog_err_msg(nullptr, 1, 2);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(read_file(dir_ + "/elsewhere"), "");
  EXPECT_NE(read_file(dir_ + "/console").find("\n\r Write failed\n\r"), std::string::npos);
}

}  // namespace
