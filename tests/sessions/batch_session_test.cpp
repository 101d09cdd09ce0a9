// A job started with "@" and a batch command file runs the file's lines as
// if typed, and writes a batch report whose name it tells the console.
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
