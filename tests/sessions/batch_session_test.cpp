// A job started with "@" and a batch command file runs the file's lines as
// if typed, and writes a batch report whose name it tells the console.
#include "support/pty_session.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

TEST(BatchSession, CommandLineBatchFileRunsAndReports) {
  SessionOptions o;
  PtySession s(o);
  // The batch file is written into the scratch directory before the start.
  ASSERT_TRUE(s.start()) << s.error();
  s.signal(SIGTERM);
  s.wait_exit();
  const std::string cmds = (s.dir() / "cmds").string();
  std::ofstream(cmds) << "10 PRINT 1\n20 PRINT 1+\n";

  SessionOptions b;
  b.args = {"@" + cmds};
  PtySession job(b);
  ASSERT_TRUE(job.start()) << job.error();
  ASSERT_TRUE(job.wait_for("10 PRINT 1\n")) << job.raw();
  ASSERT_TRUE(job.wait_for("20 PRINT 1+\n")) << job.raw();
  ASSERT_TRUE(job.wait_for("ERROR 29")) << job.raw();
  job.signal(SIGTERM);
  job.wait_exit();
  const std::string out = job.folded();
  const std::string tag = "Batch report file created is '";
  const size_t at = out.find(tag);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string name = out.substr(at + tag.size(), out.find('\'', at + tag.size()) - at - tag.size());
  EXPECT_EQ(name.rfind("qrtrep.", 0), 0u) << name;
  std::ifstream in(job.dir() / name);
  std::stringstream report;
  report << in.rdbuf();
  const std::string text = report.str();
  // No program was entered: only the totals.
  EXPECT_EQ(text.rfind("\nTOTALS                       0         0          0       0:", 0), 0u) << text;
}

// A batch that enters and saves two programs and meets a bad typed line on
// the way: the bad line is reported and the file goes on without reading the
// keyboard; every saved program has its summary line, and the totals add up.
TEST(BatchSession, EveryProgramSavedHasItsLineAndTheFileGoesOnPastErrors) {
  qrt_test::TempDir src;
  ASSERT_FALSE(src.path.empty());
  std::ofstream(src.path / "one.src") << "10 PRINT 1\n20 PRINT 2\n";
  std::ofstream(src.path / "two.src") << "10 PRINT 3\n20 PRINT 3+\n30 END\n";
  const std::string cmds = (src.path / "cmds").string();
  std::ofstream(cmds) << "ENTER \"one.src\"\nSAVE \"one\"\nNEW\nPRINT 1+\n"
                         "ENTER \"two.src\"\nSAVE \"two\"\nBYE\n";
  SessionOptions o;
  o.env = {{"BBSOURCE", src.path.string()}};
  o.args = {"@" + cmds};
  PtySession job(o);
  ASSERT_TRUE(job.start()) << job.error();
  EXPECT_EQ(job.wait_exit(), 0) << job.raw();
  const std::string out = job.folded();
  EXPECT_NE(out.find("PRINT 1+\nERROR 29"), std::string::npos) << out;
  EXPECT_NE(out.find("Batch report file created is 'qrtrep.1'\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(job.dir() / "one") && fs::exists(job.dir() / "two"));
  std::ifstream in(job.dir() / "qrtrep.1");
  std::stringstream report;
  report << in.rdbuf();
  const std::string text = report.str();
  EXPECT_NE(text.find("\n                       one.src         2          0       0:"), std::string::npos) << text;
  EXPECT_NE(text.find("\n20 PRINT 3+\nERROR 29"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\n                       two.src         3          1       0:"), std::string::npos) << text;
  EXPECT_NE(text.find("\nTOTALS                       2         5          1       0:"), std::string::npos) << text;
}

}  // namespace
