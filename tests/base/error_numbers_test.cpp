// The numbered errors' names: the generated header against the numbers the
// system gives, the demo installation's message files against it, and the
// generator itself on small sources of its own.
#include "base/error_numbers.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/messages.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"

namespace fs = std::filesystem;
using qrt_test::read_file;
using qrt_test::TempDir;

namespace {

constexpr std::size_t kRecord = 64;

// Record n of a numbered message file ("" past its end), without the padding.
std::string record(const std::string& file, long n) {
  const std::size_t at = static_cast<std::size_t>(n < 0 ? 256 - n : n) * kRecord;
  if (at + kRecord > file.size()) return "";
  std::string r = file.substr(at, kRecord);
  return r.substr(0, r.find('\0'));
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Runs the generator; its exit status.
int mkmsgfiles(const std::string& args) {
  const std::string command = std::string(QRT_MKMSGFILES_PATH) + " " + args + " 2>/dev/null";
  const int st = std::system(command.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(ErrorNumbers, NamesGiveTheSystemsNumbers) {
  struct Case {
    int name, number;
  } cases[] = {{kErrSyntax, 2},           {kErrLineExpected, 13},      {kErrMemoryFault, 14},
               {kErrInHandler, 80},       {kErrGosubFull, 18},         {kErrLineTooLong, 1547},
               {kErrTerminalDefinition, 9131}, {kErrRefusedByOSCalls, 9873}, {kErrFileExists, -9},
               {kErrShortWrite, -152}};
  for (const Case& c : cases) EXPECT_EQ(c.name, c.number);
}

// A number with a text has its record and its line.
TEST(ErrorNumbers, DemoMessageFilesHoldTextsOnly) {
  const std::string numbered = read_file(fs::path(QRT_DEMO_DIR) / "BASIC.ER");
  const std::string text = read_file(fs::path(QRT_DEMO_DIR) / "qrterm");
  ASSERT_FALSE(numbered.empty());
  EXPECT_EQ(record(numbered, kErrLineExpected), "Line reference expected");
  EXPECT_EQ(record(numbered, kErrFileExists), "File already exists");
  EXPECT_TRUE(has_line(text, "13 Line reference expected"));
  EXPECT_TRUE(has_line(text, "9131 Terminal definition cannot be read"));
}

// Every number the run-time names is looked up as a job looks it up, in the
// demo installation's message files, and has a text there.
TEST(ErrorNumbers, EveryNamedErrorHasItsText) {
  qrt_test::clear_bb_environment();
  setenv("BBERM", (fs::path(QRT_DEMO_DIR) / "BASIC.ER").c_str(), 1);
  setenv("BBQRTERM", (fs::path(QRT_DEMO_DIR) / "qrterm").c_str(), 1);
  uBERclose();
  for (const int n : kErrorNumbers) {
    char text[kErrTextMax + 1];
    uBER(n, text, sizeof text);
    EXPECT_EQ(std::string(text).find("msg files not set up"), std::string::npos) << n;
    EXPECT_NE(text[0], '\0') << n;
  }
  uBERclose();
  qrt_test::clear_bb_environment();
}

// The texts say what the error is raised for, every use of a number that
// several statements raise: 14 for any lack of room, 15 at the end of DATA,
// of a file, an index or a PACK format, 34 for lock ids, EXTRACT positions
// and record numbers, -43 for a path above the root or through a missing
// directory, 89 for a program file that does not load and a logical file of
// the wrong type.
TEST(ErrorNumbers, TextsNameWhatRaisesThem) {
  const std::string text = read_file(fs::path(QRT_DEMO_DIR) / "qrterm");
  for (const char* line :
       {"2 Syntax error", "3 Data item of the wrong type", "14 Not enough room in memory, a table or a stack",
        "15 End of data, file, index or format", "34 Lock id, position or record number out of range",
        "-43 Directory does not exist or is above the root", "89 File of the wrong type or damaged"})
    EXPECT_TRUE(has_line(text, line)) << line;
}

TEST(ErrorNumbers, GeneratorWritesConstantsAndRecords) {
  TempDir dir;
  const fs::path src = dir.path / "messages.txt";
  std::ofstream(src) << "# comment\n"
                        "-3    kErrHostThree    Host <three>\n"
                        "5     kErrFive         Five\n"
                        "7     kErrSeven        -\n"
                        "9500  kErrHigh         Above the numbered file\n";
  const std::string header = (dir.path / "names.h").string();
  const std::string numbered = (dir.path / "N.ER").string(), text = (dir.path / "T").string();
  ASSERT_EQ(mkmsgfiles("--header " + src.string() + " " + header), 0);
  ASSERT_EQ(mkmsgfiles(src.string() + " " + numbered + " " + text), 0);

  const std::string h = read_file(header);
  for (const char* line : {"constexpr int kErrHostThree = -3;", "constexpr int kErrFive = 5;",
                           "constexpr int kErrSeven = 7;", "constexpr int kErrHigh = 9500;"})
    EXPECT_TRUE(has_line(h, line)) << line;
  const std::string n = read_file(numbered);
  EXPECT_EQ(n.size(), (256 + 3 + 1) * kRecord);
  EXPECT_EQ(record(n, 5), "Five");
  EXPECT_EQ(record(n, -3), "Host <60>three>");
  EXPECT_EQ(n.substr(7 * kRecord, kRecord), std::string(kRecord, '\0'));
  EXPECT_EQ(read_file(text), "-3 Host <three>\n5 Five\n9500 Above the numbered file\n");
}

TEST(ErrorNumbers, GeneratorRefusesABadSource) {
  const std::string long_text(65, 'x');
  struct Case {
    const char* why;
    std::string source;
  } cases[] = {
      {"no text", "5 kErrFive\n"},
      {"no name", "5 Five\n"},
      {"name not in kErr form", "5 kFive Five\n"},
      {"number given twice", "5 kErrFive Five\n5 kErrAlsoFive Five\n"},
      {"name given twice", "5 kErrFive Five\n6 kErrFive Six\n"},
      {"text beyond a record", "5 kErrFive " + long_text + "\n"},
      {"no number", "kErrFive Five\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path src = dir.path / "messages.txt";
    std::ofstream(src) << c.source;
    EXPECT_EQ(mkmsgfiles("--header " + src.string() + " " + (dir.path / "h").string()), 1) << c.why;
  }
}

}  // namespace
