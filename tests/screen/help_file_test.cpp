// The help-file preprocessor: long lines in pieces, inclusion to its depth
// limit, redirection of a section, and a work file that leaves nothing
// behind.
#include "screen/help_file.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class HelpFileTest : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    std::filesystem::create_directory(tmp_);
    setenv("BBTMP", tmp_.c_str(), 1);
  }
  void TearDown() override {
    HP_End();
    FreshJob::TearDown();
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string p = scratch_.file(name);
    std::ofstream(p) << text;
    return p;
  }
  std::vector<std::string> all_lines() {
    std::vector<std::string> out;
    char buf[kHelpLineMax + 1];
    while (HP_Getline(buf) == 0) out.emplace_back(buf);
    return out;
  }
  qrt_test::TempDir scratch_;
  std::string tmp_ = scratch_.file("tmp");
};

TEST_F(HelpFileTest, ALongLineComesBackIn180CharacterPieces) {
  const std::string line = std::string(175, 'a') + " word" + std::string(20, 'b');
  ASSERT_EQ(HP_Start(write("h.txt", line + "\nnext\n").c_str()), 0);
  const auto lines = all_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], line.substr(0, 180));
  EXPECT_EQ(lines[1], line.substr(180));
  EXPECT_EQ(lines[2], "next");
}

TEST_F(HelpFileTest, IncludesNestAtMost16FilesDeep) {
  // f1 includes f2 ... f16 includes f17; the help file is the first of 16.
  for (int i = 1; i <= 17; ++i)
    write("f" + std::to_string(i), "in " + std::to_string(i) + "\n:INCLUDE f" + std::to_string(i + 1) + "\nout " +
                                        std::to_string(i) + "\n");
  ASSERT_EQ(HP_Start(scratch_.file("f1").c_str()), 0);
  const auto lines = all_lines();
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[15], "in 16");
  EXPECT_EQ(lines[16], "out 16");
  EXPECT_EQ(lines[31], "out 1");
}

TEST_F(HelpFileTest, ARedirectedSectionReadsItsTextFromTheNamedFile) {
  write("payroll.hlp", "payroll text\n");
  ASSERT_EQ(HP_Start(write("h.txt", ". PAYROLL < payroll.hlp\n. OTHER\na < b\n").c_str()), 0);
  char buf[kHelpLineMax + 1];
  ASSERT_EQ(HP_Getline(buf), 0);
  EXPECT_STREQ(buf, ". PAYROLL < payroll.hlp");
  HP_Status(kHelpRecording);
  ASSERT_EQ(HP_Getline(buf), 0);
  EXPECT_STREQ(buf, "payroll text");
  ASSERT_EQ(HP_Getline(buf), 0);
  EXPECT_STREQ(buf, ". OTHER");
  // No file "b": the line stays whole.
  ASSERT_EQ(HP_Getline(buf), 0);
  EXPECT_STREQ(buf, "a < b");
}

TEST_F(HelpFileTest, RecordedLinesAreReadBackByPositionAndNoWorkFileIsLeft) {
  ASSERT_EQ(HP_Start(write("h.txt", ". *\n! topic\ntopic text\n").c_str()), 0);
  char buf[kHelpLineMax + 1];
  HP_Getline(buf);
  HP_Status(kHelpRecording);
  HP_Getline(buf);
  const long at = HP_Tell();
  HP_Getline(buf);
  HP_Status(kHelpReadingBack);
  HP_Seek(at);
  ASSERT_EQ(HP_Getline(buf), 0);
  EXPECT_STREQ(buf, "topic text");
  EXPECT_EQ(HP_Getline(buf), -1);
  HP_End();
  // The work file had no name once made: nothing in BBTMP, nothing beside
  // the help file.
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));
  for (const auto& e : std::filesystem::directory_iterator(scratch_.path))
    EXPECT_NE(e.path().filename().string()[0], 'H') << e.path();
}

}  // namespace
