// Program commands typed at the prompt: SAVE, LOAD in a new job, RUN with a
// name, NEW, SAVE over an existing file, REPLACE with its backup, ENTER of
// a source file.
#include "support/message_texts.h"
#include "support/prompt_job.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using qrt_test::PtySession;
using qrt_test::SessionOptions;
namespace fs = std::filesystem;

namespace {

using qrt_test::read_file;
using qrt_test::reports;
using qrt_test::TempDir;

using Job = qrt_test::PromptJob;

const std::vector<std::string> kProgram = {
    "10 FOR I = 1 TO 3", "20 PRINT I*I;", "30 NEXT I", "40 PRINT \"DONE\"",
};

TEST(ProgramCommandsSession, SavedProgramLoadsAndRunsInANewJob) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::vector<std::pair<std::string, std::string>> env = {{"BBPROGS", dir.path.string()}};
  std::string first;
  {
    Job job(env);
    ASSERT_TRUE(job.ok()) << job.raw();
    for (const std::string& l : kProgram) job.type(l);
    first = job.type("RUN");
    EXPECT_NE(first.find(" 1  4  9 DONE"), std::string::npos) << first;
    EXPECT_EQ(job.type("SAVE \"Sq\""), "");
    job.type("NEW");
    EXPECT_EQ(job.type("LIST"), "\nLine reference expected\n\n");
  }
  // The name is folded to lower case and placed in the first BBPROGS directory.
  ASSERT_TRUE(fs::exists(dir.path / "sq"));
  Job job(env);
  ASSERT_TRUE(job.ok()) << job.raw();
  EXPECT_EQ(job.type("LOAD \"SQ\""), "");
  EXPECT_EQ(job.type("RUN"), first);
  job.type("NEW");
  // RUN with a name loads the program and starts it.
  EXPECT_EQ(job.type("RUN \"sq\""), first);
  EXPECT_TRUE(reports(job.type("LOAD \"MISSING\""), -10));
}

TEST(ProgramCommandsSession, SaveOverAFileIsRefusedAndReplaceKeepsABackup) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  Job job({{"BBPROGS", dir.path.string()}, {"BBBACKUP", "bak"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  job.type("10 PRINT \"OLD\"");
  ASSERT_EQ(job.type("SAVE \"P\""), "");
  const std::string old_bytes = read_file(dir.path / "p");
  ASSERT_FALSE(old_bytes.empty());

  job.type("10 PRINT \"NEWER\"");
  EXPECT_TRUE(reports(job.type("SAVE \"P\""), -9));
  EXPECT_EQ(read_file(dir.path / "p"), old_bytes);

  EXPECT_EQ(job.type("REPLACE \"P\""), "");
  EXPECT_EQ(read_file(dir.path / "p.bak"), old_bytes);
  EXPECT_NE(read_file(dir.path / "p"), old_bytes);
  job.type("NEW");
  job.type("LOAD \"P\"");
  EXPECT_EQ(job.type("RUN"), "NEWER\n\n");
  // REPLACE without a name replaces the file of the current program.
  job.type("10 PRINT \"THIRD\"");
  EXPECT_EQ(job.type("REPLACE"), "");
  job.type("NEW");
  job.type("LOAD \"P\"");
  EXPECT_EQ(job.type("RUN"), "THIRD\n\n");
}

// BBINIT=Y at start-up checks every numeric read: a variable never given a
// value is error 17, and the saved program's header says the check was on.
TEST(ProgramCommandsSession, InitialisationCheckingFromTheStartUpSetting) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  for (const char* setting : {"Y", "N"}) {
    SCOPED_TRACE(setting);
    const bool on = setting[0] == 'Y';
    Job job({{"BBPROGS", dir.path.string()}, {"BBINIT", setting}});
    ASSERT_TRUE(job.ok()) << job.raw();
    EXPECT_EQ(reports(job.type("PRINT NEVER"), 17), on);
    EXPECT_EQ(job.type("X=1 \\ PRINT X+1"), " 2 \n");
    job.type("10 PRINT X");
    const std::string name = on ? "on" : "off";
    ASSERT_EQ(job.type("SAVE \"" + name + "\""), "");
    const std::string saved = read_file(dir.path / name);
    ASSERT_GT(saved.size(), 52u);
    // Offset 50: 1 when the check was on at the save.
    EXPECT_EQ(saved[50], 0);
    EXPECT_EQ(saved[51], on ? 1 : 0);
  }
}

// SAVE, LOAD, LIST and ENTER take names of the job's tree: ":" from the
// root, ":" between components, "^" for the parent directory.
TEST(ProgramCommandsSession, ProgramsAndSourcesByNamesOfTheTree) {
  Job job({});
  ASSERT_TRUE(job.ok()) << job.raw();
  const fs::path root = job.dir();
  fs::create_directories(root / "progs");
  fs::create_directories(root / "src");
  fs::create_directories(root / "a");
  job.type("10 PRINT \"NAMES\"");
  struct Case {
    const char* saved;     // SAVE and LOAD
    const char* program;   // where the program file lands
    const char* listed;    // LIST and ENTER
    const char* source;    // where the listing lands
  };
  const Case cases[] = {
      {":progs:P1", "progs/P1", ":src:L1", "src/L1"},
      {"a:P2", "a/p2", "a:L2", "a/l2"},
      {"=P3", "P3", "=L3", "L3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    EXPECT_EQ(job.type(std::string("SAVE \"") + c.saved + "\""), "");
    EXPECT_TRUE(fs::exists(root / c.program));
    EXPECT_EQ(job.type(std::string("LIST \"") + c.listed + "\""), "");
    EXPECT_EQ(read_file(root / c.source), "00010 PRINT \"NAMES\"\n");
    job.type("NEW");
    job.type(std::string("LOAD \"") + c.saved + "\"");
    EXPECT_EQ(job.type("RUN"), "NAMES\n\n");
    job.type("NEW");
    EXPECT_EQ(job.type(std::string("ENTER \"") + c.listed + "\""), "");
    EXPECT_EQ(job.type("LIST"), "00010 PRINT \"NAMES\"\n");
  }
  // No parent step above the root.
  EXPECT_TRUE(reports(job.type("SAVE \"^P4\""), -43));
  EXPECT_TRUE(reports(job.type("LOAD \"^P4\""), -43));
  // From a directory below it, "^" is the root.
  EXPECT_EQ(job.type("DIR \"a\""), "");
  EXPECT_EQ(job.type("SAVE \"^P4\""), "");
  EXPECT_TRUE(fs::exists(root / "P4"));
  EXPECT_EQ(job.type("LIST \"^L4\""), "");
  EXPECT_EQ(read_file(root / "L4"), "00010 PRINT \"NAMES\"\n");
  job.type("NEW");
  job.type("LOAD \"^P4\"");
  EXPECT_EQ(job.type("RUN"), "NAMES\n\n");
  job.type("NEW");
  EXPECT_EQ(job.type("ENTER \"^L4\""), "");
  EXPECT_EQ(job.type("LIST"), "00010 PRINT \"NAMES\"\n");
}

TEST(ProgramCommandsSession, EnterStoresTheLinesOfASourceFile) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const fs::path src = dir.path / "src.txt";
  std::ofstream(src) << "20 PRINT \"B\";\n10 PRINT \"A\";\n30 PRINT \"C\"\n";
  Job job({});
  ASSERT_TRUE(job.ok()) << job.raw();
  job.type("30 PRINT \"OLD\"");
  job.type("40 PRINT \"KEPT\"");
  EXPECT_EQ(job.type("ENTER \"" + src.string() + "\""), "");
  // Entered lines replace lines of the same number and keep the others.
  EXPECT_EQ(job.type("LIST"), "00010 PRINT \"A\";\n00020 PRINT \"B\";\n00030 PRINT \"C\"\n00040 PRINT \"KEPT\"\n");
  EXPECT_EQ(job.type("RUN"), "ABC\nKEPT\n\n");
  EXPECT_TRUE(reports(job.type("ENTER \"" + (dir.path / "none").string() + "\""), -10));
}

// ENTER run by a program stores lines while the program's own line is
// running: the code store may be compacted under it (many replaced lines),
// and the line itself may be replaced.
TEST(ProgramCommandsSession, ProgramGoesOnBehindAnEnterThatMovesItsCode) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const fs::path src = dir.path / "many.bas";
  {
    std::ofstream out(src);
    for (int round = 1; round <= 8; ++round)
      for (int n = 1000; n <= 3000; n += 10) out << n << " PRINT \"round " << round << " line " << n << "\"\n";
  }
  const fs::path self = dir.path / "self.bas";
  std::ofstream(self) << "10 PRINT \"replaced\"\n";
  Job job({});
  ASSERT_TRUE(job.ok()) << job.raw();
  // The lines that the file replaces lie in the store before line 10.
  for (int n = 1000; n <= 3000; n += 10) job.type(std::to_string(n) + " REM " + std::to_string(n));
  job.type("10 ENTER \"" + src.string() + "\" \\ PRINT \"same line\"");
  job.type("20 PRINT \"after\"");
  job.type("30 END");
  EXPECT_EQ(job.type("RUN"), "same line\nafter\n\n");
  // Line 10 replaced by the ENTER it runs: the program goes on with line 20.
  job.type("10 ENTER \"" + self.string() + "\" \\ PRINT \"same line\"");
  EXPECT_EQ(job.type("RUN"), "after\n\n");
  EXPECT_EQ(job.type("LIST 10"), "00010 PRINT \"replaced\"\n");
}

// The stop report with its line left out (the line's text is the engine's).
std::string stop_cut(std::string out) {
  const std::size_t at = out.find("\aSTOP at ");
  if (at != std::string::npos) out.replace(at, out.find('\n', at) - at, "STOP");
  return out;
}

TEST(ProgramCommandsSession, RunFromALineKeepsValuesAndConGoesOnBehindStop) {
  Job job({});
  ASSERT_TRUE(job.ok()) << job.raw();
  job.type("10 PRINT \"A\";");
  job.type("20 STOP \\ PRINT \"B\";");
  job.type("30 PRINT \"C\";A");
  // With no program run yet, CON runs from the first line.
  EXPECT_EQ(stop_cut(job.type("CON")), "A\nSTOP\n\n");
  EXPECT_EQ(job.type("CON"), "BC 0 \n\n");
  job.type("A = 5");
  EXPECT_EQ(job.type("RUN 30"), "C 5 \n\n");
  EXPECT_EQ(stop_cut(job.type("RUN")), "A\nSTOP\n\n");
  // The stop line typed again: CON starts the current line anew.
  job.type("20 STOP \\ PRINT \"D\";");
  EXPECT_EQ(stop_cut(job.type("CON")), "\nSTOP\n\n");
  EXPECT_EQ(job.type("RUN 25"), "\nLine reference expected\n\n");
}

}  // namespace
