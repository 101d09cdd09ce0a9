// The server log: the line LogInfo writes, the level filter, the time
// prefix, the message file, rotation by size and lines of several processes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "support/framework_scratch.h"
#include "support/log_writer.h"
#include "support/message_catalogue.h"

using qrt_test::child_status;
using qrt_test::FrameworkScratch;
using qrt_test::read_file;

namespace {

// Drives the server log from LogInfo down to the file and reads the result back. Each test builds
// a FrameworkScratch, which supplies the settings and the log path, so settings such as LogLevel,
// MessageFile or MaxLogSize have to be in place before the call that depends on them. A line is
// made of a 21-character stamp, an optional time prefix, the message text and a tail with pid and
// tid, and the tests cut it at those joints. Child processes are used where a call ends its
// process or where several writers must compete for one log.
const std::string kStamp = R"(\d\d/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/\d{4} \d\d:\d\d:\d\d )";
// Reads the pid at the time of the call, so it fits lines written by the calling process, not
// those of a child.
std::string pid_tail() { return " (pid = " + std::to_string(getpid()) + ", tid = 0)"; }


TEST(LogInfo, FailedSystemCallLine) {
  FrameworkScratch s;
  // Set after the scratch is built, because creating its files could change errno.
  errno = EACCES;
  LogInfo(6, 1023, "open", 2);
  EXPECT_EQ(errno, EACCES) << "the caller's errno is kept";
  auto lines = s.log_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The stamp is 21 characters long: 11 for the date, a space, 8 for the time and a space. Cutting
  // there leaves the message text for an exact comparison.
  EXPECT_TRUE(std::regex_match(lines[0].substr(0, 21), std::regex(kStamp))) << lines[0];
  EXPECT_EQ(lines[0].substr(21), "System call failed : open (2) (errno=13 : Permission denied)" + pid_tail());
}

TEST(LogInfo, NoErrnoSuffixWithoutErrnoText) {
  FrameworkScratch s;
  // The built-in text of 1023 ends in "(errno=", that of 1026 does not. The pending ENOENT must
  // therefore leave no trace in this line.
  errno = ENOENT;
  LogInfo(6, 1026, "prog", 0);
  auto lines = s.log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(21), "Starting user server : prog" + pid_tail());
}

TEST(LogInfo, CodeWithoutTextKeepsTheCallersText) {
  FrameworkScratch s;
  // 1158 is a code that a message file may fill but that has no built-in text, as the
  // NoTextBuiltIn case below shows. It ends up with the same fallback as 2000, and the caller's
  // string is still logged.
  LogInfo(6, 1158, "what", 0);
  LogInfo(6, 2000, "more", 0);
  const std::string log = s.log();
  EXPECT_NE(log.find("Could not find text for message 1158\nString = what" + pid_tail()), std::string::npos) << log;
  EXPECT_NE(log.find("Could not find text for message 2000\nString = more"), std::string::npos) << log;
}

// A mask for LogDebugInfo, the level of one message, and whether that message must reach the log.
struct LevelCase {
  int log_level;
  int level;
  bool written;
};

class LevelFilter : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelFilter, WritesWhenTheBitIsSet) {
  const LevelCase& c = GetParam();
  FrameworkScratch s;
  LogDebugInfo(c.log_level);
  LogInfo(c.level, 1115, "x", 0);
  EXPECT_EQ(!s.log().empty(), c.written);
}

// With mask 0, levels 6, 7, 11, 12 and -1 are written and the others in the table are not. Those
// others each need their own bit, which does not follow the level's number: 0 needs 1, 1 needs 4,
// 2 needs 8, 3 needs 2, 4 needs 16, 5 needs 1024, 9 needs 64 and 10 needs 128. So 1023 has ten
// bits set and still holds back level 5. Level 8 is absent because it ends the process; it has its
// own test below.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelFilter,
    ::testing::Values(LevelCase{0, 0, false}, LevelCase{0, 1, false}, LevelCase{0, 2, false}, LevelCase{0, 3, false},
                      LevelCase{0, 4, false}, LevelCase{0, 5, false}, LevelCase{0, 9, false}, LevelCase{0, 10, false},
                      LevelCase{0, 6, true}, LevelCase{0, 7, true}, LevelCase{0, 11, true}, LevelCase{0, 12, true},
                      LevelCase{0, -1, true}, LevelCase{1, 0, true}, LevelCase{4, 1, true}, LevelCase{8, 2, true},
                      LevelCase{2, 3, true}, LevelCase{2, 0, false}, LevelCase{16, 4, true}, LevelCase{1024, 5, true},
                      LevelCase{64, 9, true}, LevelCase{128, 10, true}, LevelCase{32, 0, false},
                      LevelCase{1023, 5, false}, LevelCase{0x7FF & ~2, 3, false}));

TEST(LogInfo, FatalLevelEndsTheProcessAfterItsLine) {
  FrameworkScratch s;
  // LogInfo does not return at this level, so it runs in a child, and the parent reads the log
  // once the child has ended with status 1.
  EXPECT_EQ(child_status([] { LogInfo(8, 1007, "gone", 0); }), 1);
  EXPECT_NE(s.log().find("exec failed (gone)"), std::string::npos);
}

TEST(LogInfo, TimePrefixWithBit32) {
  FrameworkScratch s;
  LogDebugInfo(32);
  LogInfo(6, 1115, "timed", 0);
  auto lines = s.log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0].substr(21), std::regex(R"(\(\d{1,2}\.\d{3} s\) timed \(pid.*)"))) << lines[0];
}

TEST(LogInfo, LogLevelSettingIsRead) {
  // The odd spelling is deliberate input: the name of a setting is matched whatever its case. The
  // value 1 is the bit that level 0 needs.
  FrameworkScratch s("logLEVEL=1\n");
  EXPECT_EQ(UpdateLogLevel(), 0);
  EXPECT_EQ(GetLogDebugFlag(), 1);
  LogInfo(0, 1115, "detail", 0);
  EXPECT_NE(s.log().find("detail"), std::string::npos);
}

TEST(LogInfo, NewServerLogIsWorldWritableWhateverTheUmask) {
  FrameworkScratch s;
  // Under this umask a plain create with 0666 would give 0600, so the log's mode must be set in
  // another way. The umask belongs to the whole process and is put back before the checks, one of
  // which can leave the test early.
  const mode_t before = umask(077);
  LogInfo(6, 1115, "x", 0);
  umask(before);
  struct stat st {};
  ASSERT_EQ(stat(s.log_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST(LogInfo, UnopenableLogGoesToStandardError) {
  FrameworkScratch s;
  // None of these directories exist, so the log cannot be created and the line must go elsewhere
  // instead of being lost.
  s.write_settings("ServerLog=" + s.dir.file("no/such/dir/log") + "\n");
  testing::internal::CaptureStderr();
  LogInfo(6, 1115, "to stderr", 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("to stderr"), std::string::npos);
}

// MessageFile texts: used only with the built-in text's conversions.
struct MessageFileCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  const char* file;
  int code;
  const char* expected;
};

class MessageFile : public ::testing::TestWithParam<MessageFileCase> {};

TEST_P(MessageFile, TextOrBuiltIn) {
  const MessageFileCase& c = GetParam();
  FrameworkScratch s("MessageFile=" + std::string("messages.txt") + "\n");
  std::ofstream(s.dir.file("messages.txt")) << c.file;
  char buf[kMessageTextMax];
  GetText(c.code, buf);
  EXPECT_STREQ(buf, c.expected);
}

// A text from the file replaces the built-in one if it has the same conversions in the same order,
// because LogInfo's arguments are fixed. "%d ... %s" for 1023 would read a string as a number, so
// it falls back. "%%" takes no argument and is not counted; it stays doubled because GetText hands
// back a format, not finished text.
INSTANTIATE_TEST_SUITE_P(
    D718, MessageFile,
    ::testing::Values(
        MessageFileCase{"SameConversions", "1023 Call failed: %s [%d] errno=\n", 1023, "Call failed: %s [%d] errno="},
        MessageFileCase{"OtherOrder", "1023 Call %d failed: %s\n", 1023, "System call failed : %s (%d) (errno="},
        MessageFileCase{"ExtraConversion", "1026 Starting %s %s\n", 1026, "Starting user server : %s"},
        MessageFileCase{"ForeignConversion", "1026 Starting %x\n", 1026, "Starting user server : %s"},
        MessageFileCase{"PercentSignsAreNoConversion", "1026 100%% sure: %s\n", 1026, "100%% sure: %s"},
        MessageFileCase{"LastLineWins", "1026 First %s\n1026 Second %s\n", 1026, "Second %s"},
        MessageFileCase{"CommentsAndBlanks", "# 1026 Not %s\n\n   # x\n1026 Kept %s\n", 1026, "Kept %s"},
        MessageFileCase{"OutOfRangeIgnored", "999 Low %s\n1198 High %s\n", 1026, "Starting user server : %s"},
        MessageFileCase{"NoTextBuiltIn", "1158 Now known %s\n", 1158, "Now known %s"},
        MessageFileCase{"NoFileLine", "garbage\n", 1026, "Starting user server : %s"}),
    [](const ::testing::TestParamInfo<MessageFileCase>& i) { return std::string(i.param.name); });

TEST(MessageFile, TextsAreCutTo255) {
  FrameworkScratch s("MessageFile=messages.txt\n");
  // The cut comes before the comparison of conversions: 255 characters of "a" no longer contain
  // "%s", so the text does not match that of 1026 and the built-in one is used.
  std::ofstream(s.dir.file("messages.txt")) << "1026 " << std::string(400, 'a') << " %s\n";
  char buf[kMessageTextMax];
  GetText(1026, buf);
  EXPECT_STREQ(buf, "Starting user server : %s") << "the cut text lost its %s";
  std::ofstream(s.dir.file("messages.txt")) << "1030 " << std::string(400, 'b') << "\n";
  // Drops what the first GetText loaded, so that the rewritten file is read.
  reset_support_state();
  GetText(1030, buf);
  EXPECT_EQ(std::string(buf), std::string(255, 'b'));
}

TEST(UserTexts, IndexesAndOutOfRange) {
  EXPECT_STREQ(UserText(0), "Shared memory exhausted.  Try increasing SharedMemSize directive. ");
  // Index 5 is a valid entry that happens to be empty, unlike 25 and -1, which lie outside the
  // table and give the fallback text.
  EXPECT_STREQ(UserText(5), "");
  EXPECT_STREQ(UserText(16), "No service named '%s' found.");
  EXPECT_STREQ(UserText(24), "Service \"%s %s\" has been timed out. pid %d, log id %d");
  EXPECT_STREQ(UserText(25), "UserText: message not found");
  EXPECT_STREQ(UserText(-1), "UserText: message not found");
}

// Fills the log past 1 MB with a marker line first.
void fill_past_a_megabyte(const std::string& path, const std::string& marker) {
  // 1048576 bytes of "x" plus the marker and two newlines put the file just over the 1 MB that
  // MaxLogSize=1 allows. The stream closes on return, so the bytes are on file before LogInfo
  // looks at the size.
  std::ofstream f(path, std::ios::app);
  f << marker << "\n" << std::string(1048576, 'x') << "\n";
}

// Gives an empty string for a file that cannot be opened, which no marker equals.
std::string first_line(const std::string& path) {
  std::ifstream f(path);
  std::string l;
  std::getline(f, l);
  return l;
}

// Each round's line goes into the full log, which is then moved to ".1" while older backups shift
// up by one. After round 3 the backups hold generations 3, 2 and 1; round 4 pushes generation 1
// out, which leaves 4, 3 and 2.
TEST(Rotation, ThreeBackupsKeepTheNewest) {
  FrameworkScratch s("MaxLogSize=1\nMaxLogBackups=3\n");
  const std::string log = s.log_path();
  for (int gen = 1; gen <= 4; ++gen) {
    fill_past_a_megabyte(log, "generation " + std::to_string(gen));
    LogInfo(6, 1115, "rotate", 0);
    EXPECT_FALSE(std::ifstream(log).good()) << "the next line starts a new log";
  }
  EXPECT_EQ(first_line(log + ".1"), "generation 4");
  EXPECT_EQ(first_line(log + ".2"), "generation 3");
  EXPECT_EQ(first_line(log + ".3"), "generation 2");
  EXPECT_FALSE(std::ifstream(log + ".4").good());
  LogInfo(6, 1115, "fresh", 0);
  EXPECT_NE(s.log().find("fresh"), std::string::npos);
}

TEST(Rotation, NoneWithoutMaxLogBackups) {
  FrameworkScratch s("MaxLogSize=1\n");
  // MaxLogSize alone does not rotate: without a number of backups the log keeps growing past its
  // limit.
  fill_past_a_megabyte(s.log_path(), "generation 1");
  LogInfo(6, 1115, "grows", 0);
  EXPECT_EQ(first_line(s.log_path()), "generation 1");
  EXPECT_FALSE(std::ifstream(s.log_path() + ".1").good());
}

TEST(Rotation, NoneBelowTheLimit) {
  FrameworkScratch s("MaxLogSize=1\nMaxLogBackups=3\n");
  LogInfo(6, 1115, "small", 0);
  EXPECT_FALSE(std::ifstream(s.log_path() + ".1").good());
}

TEST(ServerLog, FourProcessesLoseAndMixNoLine) {
  FrameworkScratch s;
  constexpr int kProcs = 4, kLines = 5000;
  std::vector<pid_t> kids;
  for (int k = 0; k < kProcs; ++k) {
    // Empties the stdio buffers before the fork, or each child would carry a copy of pending
    // output and could print it again.
    fflush(nullptr);
    pid_t c = fork();
    if (c == 0) {
      for (int n = 0; n < kLines; ++n)
        LogInfo(6, 1115, ("writer " + std::to_string(k) + " line " + std::to_string(n)).c_str(), 0);
      // Leaves without running destructors or the rest of the test program, both of which belong
      // to the parent.
      _exit(0);
    }
    kids.push_back(c);
  }
  for (pid_t c : kids) {
    int st = 0;
    waitpid(c, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  // The month in kStamp is capture group 1, so the writer is group 2 and its line number group 3.
  const std::regex line(kStamp + R"(writer (\d) line (\d+) \(pid = \d+, tid = 0\))");
  std::set<std::pair<int, int>> seen;
  auto lines = s.log_lines();
  // 4 x 5000 = 20000 lines. Together with the pattern on each line and the set of distinct pairs,
  // the count rules out lost, mixed and doubled lines.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kProcs * kLines));
  for (const std::string& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    EXPECT_TRUE(seen.insert({std::stoi(m[2]), std::stoi(m[3])}).second) << l;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcs * kLines));
}

TEST(ServerLog, EmptyLineIsNotWritten) {
  FrameworkScratch s;
  AddToMessageLog("", 0, 0);
  EXPECT_FALSE(std::ifstream(s.log_path()).good());
}

}  // namespace
