// ENTER of source files and "@" batch files: lines translated and stored,
// physical line numbers in the reports of bad lines, long lines, CR LF
// files, program files and missing files.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/console.h"
#include "compiler/list_command.h"
#include "compiler/lister_core.h"
#include "shell/enter_input.h"
#include "support/scratch_files.h"
#include "support/translator_level.h"

using gen_test::PromptLines;
using gen_test::Translate;

namespace {

std::string& console() {
  static std::string text;
  return text;
}
const ConsoleScreen kCapture = {
    [] { console() += '\a'; },
    [] { console() += '\n'; },
    [](int c) { console() += static_cast<char>(c); },
    [](const char* t, int n) { console().append(t, static_cast<size_t>(n)); },
    [] {},
    [] {},
};

class Enter : public PromptLines {
 protected:
  void SetUp() override {
    PromptLines::SetUp();
    console().clear();
    console_attach(&kCapture);
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    console_attach(nullptr);
    uBAclose();
    PromptLines::TearDown();
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string listing() {
    const unsigned char record[] = {10, op::ESCAPE, op::LIST1 - 256, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 1, op::LEND};
    const std::string path = dir_ + "/listing" + std::to_string(++listings_);
    uLIST1(record + 3, record, ("!" + path).c_str());
    return qrt_test::read_file(path);
  }
  qrt_test::TempDir scratch_;
  std::string dir_ = scratch_.path.string();
  int listings_ = 0;
};

TEST_F(Enter, NumberedLinesAreStoredAndCRLFCountsOneLineEach) {
  const std::string path = file("prog.txt", "10 A=1\r\n20 FOR I=1 TO 2\r\n30 PRINT I\r\n40 NEXT I");
  EXPECT_EQ(uEnterByName(("!" + path).c_str()), 1);
  EXPECT_EQ(TotalLines, 4);
  EXPECT_EQ(listing(), "00010 LET A=1\n00020 FOR I=1 TO 2\n00030   PRINT I\n00040 NEXT I\n");
  EXPECT_EQ(ent_f, nullptr);
}

TEST_F(Enter, BadLinesAreReportedWithTheirPhysicalLineAndKeptOrDropped) {
  const std::string text = "10 A=1\n20 PRINT 1+\nB=\n40 C=2\n";
  const std::string path = file("bad.txt", text);
  EXPECT_EQ(uEnterByName(("!" + path).c_str()), 1);
  // The unnumbered bad line is reported by its place in the file.
  EXPECT_NE(console().find("Physical line number 3\nB=\n"), std::string::npos) << console();
  EXPECT_NE(console().find("20 PRINT 1+\n"), std::string::npos);
  // Kept by default, with a number or without: nothing of the file is lost,
  // and the listing enters again as it was.
  const std::string kept = listing();
  EXPECT_EQ(kept, "00010 LET A=1\n00020 ? PRINT 1+\n      ? B=\n00040 LET C=2\n");
  uERASEall();
  EXPECT_EQ(uEnterByName(("!" + file("kept.txt", kept)).c_str()), 1);
  EXPECT_EQ(listing(), kept);
  uERASEall();
  setenv("BBREMBAD", "N", 1);
  EXPECT_EQ(uEnterByName(("!" + path).c_str()), 1);
  EXPECT_EQ(listing(), "00010 LET A=1\n00040 LET C=2\n");
}

TEST_F(Enter, ALineOverTheLimitIsCutReportedAndStillTranslated) {
  const std::string fits = "10 REM " + std::string(256 - 7, 'x');
  const std::string over = "20 REM " + std::string(257 - 7, 'y');
  const std::string path = file("long.txt", fits + "\n" + over + "\n");
  EXPECT_EQ(uEnterByName(("!" + path).c_str()), 1);
  EXPECT_EQ(console().find(std::string("Line too long :-\n") + over.substr(0, 256) + "\n"), 0u) << console();
  EXPECT_EQ(console().find("Line too long", 1), std::string::npos);
  EXPECT_GE(uLTfind(10), 0);
  EXPECT_GE(uLTfind(20), 0);
}

TEST_F(Enter, MissingFilesAndProgramFilesAreRefused) {
  const std::string program = file("prog.bin", std::string(1, '\x1e') + "rest");
  const std::string missing = dir_ + "/none.txt";
  EXPECT_EQ(qrt_test::error_of([&] { uEnterByName(("!" + missing).c_str()); }), -10);
  EXPECT_EQ(qrt_test::error_of([&] { uEnterByName(("!" + program).c_str()); }), 89);
  EXPECT_EQ(uEnterByName2(("!" + missing).c_str(), 0), 0);
  EXPECT_EQ(uEnterByName2(("!" + program).c_str(), 0), 0);
  EXPECT_EQ(ent_f, nullptr);
}

TEST_F(Enter, TheStatementNeedsSourceAccessUnlessAProgramRuns) {
  const std::string path = file("p.txt", "10 A=1\n");
  unsetenv("BBDEBUG");
  int code = -1;
  try {
    uENTER(("!" + path).c_str());
  } catch (const LoopJump& j) {
    code = j.code;
  }
  EXPECT_EQ(code, kLoopPrompt);
  EXPECT_NE(console().find("\awhat?\n"), std::string::npos) << console();
  EXPECT_LT(uLTfind(10), 0);
  uni_mode = 2;
  uENTER(("!" + path).c_str());
  uni_mode = 0;
  EXPECT_GE(uLTfind(10), 0);
}

TEST_F(Enter, SourceFilesAreFoundThroughTheSearchSettings) {
  file("found.txt", "10 A=1\n");
  setenv("BBSOURCE", ("/nowhere:" + dir_).c_str(), 1);
  EXPECT_EQ(uEnterByName("FOUND.TXT"), 1);  // tried as given, then lower-cased
  unsetenv("BBSOURCE");
  EXPECT_EQ(listing(), "00010 LET A=1\n");
}

TEST_F(Enter, BatchFilesDeliverTheirLinesThenReturnToThePrompt) {
  const std::string path = file("cmds", "PRINT 1\nlast");
  EXPECT_EQ(uBATCH(("@!" + path).c_str()), 0 + 1);
  EXPECT_EQ(uBATCH(("  @" + dir_ + "/missing").c_str()), 0);
  EXPECT_EQ(uBATCH("PRINT 2"), 0);
  char line[300];
  ASSERT_EQ(uBAget(line), 1);
  EXPECT_STREQ(line, "PRINT 1");
  ASSERT_EQ(uBAget(line), 1);
  EXPECT_STREQ(line, "last");  // a last line without a newline comes whole
  EXPECT_EQ(console(), "PRINT 1\nlast\n");
  int code = -1;
  try {
    uBAget(line);
  } catch (const LoopJump& j) {
    code = j.code;
  }
  EXPECT_EQ(code, kLoopPrompt);
  EXPECT_EQ(nbatch, 0);
  EXPECT_EQ(uBAget(line), 0);
}

}  // namespace
