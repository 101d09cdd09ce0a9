// Layout of the batch report: page header, program lines, the framing of a
// program's errors and the totals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/batch_report.h"
#include "base/job_state.h"
#include "support/scratch_files.h"

namespace {

// Runs a test inside its own scratch directory, because the report is opened by a relative name.
// TearDown leaves the directory before scratch_ is destroyed. scratch_ must stay declared ahead of
// dir_, which is initialized from it.
class BatchReport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_), 0);
  }
  // The name is fetched while the report is still open, and the file is read after uBRoff, which
  // adds the last program's line if needed and the totals.
  std::string close_and_read() {
    const std::string name = batch_report_name();
    uBRoff();
    EXPECT_FALSE(batch_report_open());
    return qrt_test::read_file(dir_ + "/" + name);
  }
  qrt_test::TempDir scratch_;
  std::string dir_ = scratch_.path.string();
  char old_[4096] = {};
};

// The search resumes one character after a match, so overlapping matches count. A run of hyphens
// one longer than the text looked for would give 2.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(BatchReport, ProgramsWithoutErrorsGiveOneHeaderTheirLinesAndTotals) {
  const int job = uPROCno();
  set_job_number(7);
  uBRon("qrtrep");
  // The job number is put back while the report is open; the name keeps the 7 it was opened with.
  set_job_number(job);
  EXPECT_EQ(std::string(batch_report_name()), "qrtrep.7");  // named with the job number
  for (const char* p : {"ONE", "TWO", "THREE"}) {
    uBRenter(p);
    uBRlines(10);
    uBRend();
  }
  const std::string text = close_and_read();
  EXPECT_EQ(count_of(text, "Batch Report"), 1);
  // rfind from position 0 can match only at the start, so the report must begin with this form
  // feed and header.
  EXPECT_EQ(text.rfind("\f\n\n            Quorten Business Basic - Batch Report                 Page  1\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n                           TWO        10          0       0:0"), std::string::npos) << text;
  EXPECT_NE(text.find("\nTOTALS                       3        30          0       0:"), std::string::npos) << text;
  EXPECT_EQ(count_of(text, "---------------------------------------"), 1);
}

TEST_F(BatchReport, ErrorsAreFramedByTheProgramsRule) {
  uBRon("qrtrep");
  uBRenter("PROG");
  uBRerr("20 PRINT 1+", "ERROR 29 - Bad expression");
  uBRerr("30 X=", "ERROR 29 - Bad expression");
  uBRlines(3);
  uBRend();
  uBRenter(std::string(41, 'L').c_str());
  uBRerr("a", "b");
  // Not summed yet: closing the report sums it.
  const std::string text = close_and_read();
  // The rule is 78 columns wide: 35 hyphens, the name between two blanks and the rest in hyphens,
  // here 35 + 6 + 37. The 41-letter name uses up the 78 by itself.
  const std::string rule = "\n" + std::string(35, '-') + " PROG " + std::string(37, '-') + "\n\n";
  EXPECT_NE(text.find(rule + "20 PRINT 1+\nERROR 29 - Bad expression\n30 X=\nERROR 29 - Bad expression\n"),
            std::string::npos)
      << text;
  const size_t line = text.find("\n\n                          PROG         3          2       ");
  ASSERT_NE(line, std::string::npos) << text;
  // line + 2 steps over the two leading newlines, so the closing rule has to follow directly on
  // the end of PROG's line.
  EXPECT_EQ(text.find("\n\n" + std::string(78, '-') + "\n\n", line), text.find('\n', line + 2)) << text;
  // A long name gets no hyphens after it.
  EXPECT_NE(text.find(std::string(35, '-') + " " + std::string(41, 'L') + " \n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nTOTALS                       2         3          3       0:"), std::string::npos) << text;
}

TEST_F(BatchReport, NothingIsWrittenWhileNoReportIsOpen) {
  uBRenter("X");
  uBRerr("a", "b");
  uBRend();
  uBRoff();
  EXPECT_FALSE(batch_report_open());
  EXPECT_EQ(std::system("test -z \"$(ls -A)\""), 0);
}

TEST_F(BatchReport, ALinkInThePlaceOfTheReportIsNotFollowed) {
  std::ofstream(dir_ + "/kept") << "kept";
  const std::string name = "qrtrep." + std::to_string(uPROCno());
  ASSERT_EQ(symlink((dir_ + "/kept").c_str(), name.c_str()), 0);
  // The exit happens in a child process, so the test goes on and can look at the link's target.
  EXPECT_EXIT(uBRon("qrtrep"), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(qrt_test::read_file(dir_ + "/kept"), "kept");
}

}  // namespace
