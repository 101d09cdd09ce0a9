// General log files: stamps, dated names, the size limit with its ".prev",
// a log deleted underneath its handle, the flags, and "#p" names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "support/log_files.h"
#include "support/scratch_files.h"

using qrt_test::read_file;
using qrt_test::TempDir;

namespace {

// Checks the general log functions by what they leave behind: the text in a caller's buffer, the
// bytes and mode of a file, and the fields of the handle. A test that opens a log does so in a
// TempDir of its own, writes through HVLogLine and reads the file back by path, so the order of
// the writes decides the sizes it expects. Where kLogNoStamp is passed, a line takes up its text
// plus one newline, which keeps the byte counts exact. Stamped output is matched by pattern, since
// the clock differs on each run.
const std::string kDate = R"(\d\d/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/\d{4})";

TEST(TimeStamps, Forms) {
  char out[128];
  HVTimeStampLog("text", out, sizeof out);
  EXPECT_TRUE(std::regex_match(out, std::regex(kDate + R"( \d\d:\d\d:\d\d text)"))) << out;
  const int n = HVTimeStampLogEx("t", out, sizeof out, '-', '|', kLogMillis);
  EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(\d\d-[A-Z][a-z]{2}-\d{4}\|\d\d:\d\d:\d\d\.\d{3}\|t)"))) << out;
  std::strcpy(out, "kept");
  TimeStampLogEx("", out, sizeof out, '/', ' ');
  EXPECT_STREQ(out, "kept") << "an empty text writes nothing";
  // Eight bytes cannot hold even the date, so the result is cut to 7 characters and the
  // terminating zero.
  char tiny[8];
  TimeStampLog("text", tiny, sizeof tiny);
  EXPECT_EQ(std::strlen(tiny), 7u);
}

TEST(TimeStamps, DatedName) {
  char out[64];
  LogFileNameDate("appserver.log", out, sizeof out);
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(appserver\.log\.\d\d(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\d{4})")))
      << out;
}

TEST(LogFile, LimitMovesTheFileToPrevBeforeTheLine) {
  TempDir dir;
  const std::string path = dir.file("gen.log");
  HVLog* log = HVOpenLogFile(path.c_str(), 1000, kLogNoStamp, "", 0);
  ASSERT_NE(log, nullptr);
  const std::string line(99, 'a');  // 100 bytes with its newline
  // Ten lines of 100 bytes bring the file to exactly 1000. The size is compared before a line is
  // written, so "b" still goes into the full file and makes it 1002; the line after that is the
  // one that moves it.
  for (int i = 0; i < 10; ++i) HVLogLine(log, line.c_str(), 0);
  EXPECT_EQ(read_file(path).size(), 1000u) << "at the limit, not above it";
  HVLogLine(log, "b", 0);
  EXPECT_EQ(read_file(path).size(), 1002u);
  HVLogLine(log, "c", 0);  // finds the file above 1000 bytes
  EXPECT_EQ(read_file(path), "c\n");
  EXPECT_EQ(read_file(path + ".prev").size(), 1002u);
  HVCloseLogFile(log);
}

TEST(LogFile, DeletedFileIsMadeAgain) {
  TempDir dir;
  const std::string path = dir.file("gen.log");
  HVLog* log = HVOpenLogFile(path.c_str(), 1 << 20, kLogNoStamp, "", 0);
  ASSERT_NE(log, nullptr);
  HVLogLine(log, "first", 0);
  // The handle stays open on a file that no longer has a name. A plain write would succeed and be
  // lost, so HVLogLine has to notice the missing path and create the file again.
  ASSERT_EQ(unlink(path.c_str()), 0);
  HVLogLine(log, "second", 0);
  EXPECT_EQ(read_file(path), "second\n");
  HVCloseLogFile(log);
}

TEST(LogFile, TruncateFlagEmptiesOnlyTheFirstOpen) {
  TempDir dir;
  const std::string path = dir.file("gen.log");
  std::ofstream(path) << "old contents\n";
  HVLog* log = HVOpenLogFile(path.c_str(), 20, kLogNoStamp | kLogTruncate, "", 0);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(read_file(path), "");
  // 19 characters and the newline make exactly 20 bytes, the limit; "x" then takes the file to 22,
  // and "y" finds it too large.
  HVLogLine(log, "0123456789012345678", 0);
  HVLogLine(log, "x", 0);  // 20 bytes: not above the limit
  HVLogLine(log, "y", 0);  // above: the reopen after ".prev" appends
  EXPECT_EQ(read_file(path), "y\n");
  HVLogLine(log, "z", 0);
  EXPECT_EQ(read_file(path), "y\nz\n");
  HVCloseLogFile(log);
}

TEST(LogFile, PerLineOpensAndStampsWithMilliseconds) {
  TempDir dir;
  const std::string path = dir.file("gen.log");
  HVLog* log = HVOpenLogFile(path.c_str(), 0, kLogPerLine | kLogMillis, "second", 7);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->file, nullptr) << "closed again at once";
  EXPECT_EQ(log->lines, 100);
  EXPECT_STREQ(log->second, "second");
  HVLogLine(log, "one", 0);
  EXPECT_EQ(log->file, nullptr);
  EXPECT_TRUE(std::regex_match(read_file(path), std::regex(kDate + R"( \d\d:\d\d:\d\d\.\d{3} one\n)"))) << read_file(path);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  std::free(log);  // a closed log's handle is not freed by HVCloseLogFile
}

TEST(LogFile, NullHandleWritesToStandardError) {
  testing::internal::CaptureStderr();
  HVLogLine(nullptr, "nowhere", 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "nowhere\n");
}

// One path before and after HVSubPidNo, with the number of replacements it returns.
struct PidCase {
  const char* path;
  const char* expected;  // "%d" stands for the pid
  int replaced;
};

class SubPid : public ::testing::TestWithParam<PidCase> {};

TEST_P(SubPid, ReplacesTheFirstMarker) {
  const PidCase& c = GetParam();
  char path[256];
  std::strcpy(path, c.path);
  EXPECT_EQ(HVSubPidNo(path, sizeof path), c.replaced);
  char want[256];
  // The expected text serves as the format itself; for "plain.log", which has no conversion, the
  // pid argument is ignored.
  std::snprintf(want, sizeof want, c.expected, static_cast<int>(getpid()));
  EXPECT_STREQ(path, want);
}

// "#p" wins over an earlier "#P": in "#P/#p" the second marker is replaced and the first stays.
// With two equal markers the left one is taken, and the other is kept.
INSTANTIATE_TEST_SUITE_P(Table, SubPid,
                         ::testing::Values(PidCase{"log.#p.txt", "log.%d.txt", 1}, PidCase{"#P/#p", "#P/%d", 1},
                                           PidCase{"a#P#P", "a%d#P", 1}, PidCase{"plain.log", "plain.log", 0}));

TEST(LogFile, SizeAndErrorText) {
  TempDir dir;
  std::ofstream(dir.file("f")) << "12345";
  EXPECT_EQ(LogFileSize(dir.file("f").c_str()), 5);
  // A missing file counts as 0 bytes, not as an error.
  EXPECT_EQ(LogFileSize(dir.file("none").c_str()), 0);
  char text[64];
  HVLogStrError(ENOENT, text, sizeof text);
  EXPECT_STREQ(text, "No such file or directory");
}

}  // namespace
