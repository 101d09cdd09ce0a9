// PRINT USING statements run as immediate lines: the line and its ending on
// the terminal and on a file channel, string, string-function and real
// items, the capture into a variable, the settings read at the start, and
// the errors that end the statement with its format.
#include "interp/print_using.h"

#include "base/error_numbers.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/print_buffer.h"
#include "interp/rtl_escapes.h"
#include "support/console_capture.h"
#include "support/immediate_run_level.h"
#include "support/scratch_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class PrintUsing : public gen_test::RunLines {
 protected:
  void SetUp() override {
    RunLines::SetUp();
    rtl_escapes_install();
    ASSERT_FALSE(dir.path.empty());
    size_channel_table();
    uCCinit();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    uCCB[1].fd = uCClog(1, fd);
  }
  void TearDown() override {
    uCCcleanup();
    for (const char* name : {"BBGROUP", "BBFSIGN"}) unsetenv(name);
    RunLines::TearDown();
  }
  // What the lines print on the terminal; every line must run without error.
  std::string shown(const std::vector<std::string>& lines) {
    qrt_test::ConsoleCapture screen;
    for (const std::string& l : lines) EXPECT_EQ(run_line(l), 0) << l;
    return qrt_test::ConsoleCapture::text();
  }
  qrt_test::TempDir dir;
  std::string path = dir.file("report");
};

struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::string shown;
  std::vector<std::pair<const char*, const char*>> env = {};
};

class PrintUsingLines : public PrintUsing, public ::testing::WithParamInterface<Case> {};

TEST_P(PrintUsingLines, ShowOnTheTerminal) {
  const Case& c = GetParam();
  for (const auto& [name, value] : c.env) setenv(name, value, 1);
  EXPECT_EQ(shown(c.lines), c.shown);
}

const Case kCases[] = {
    {"NumbersLineUpInTheirFields", {"PRINT USING \"D7.2\",12345,-12345,-123456"}, " 123.45-123.45*234.56\n"},
    {"ItemsPastTheLastFieldReuseTheFormat", {"PRINT USING \"'<'D2.0'>'\",1,2,3"}, "< 1>< 2>< 3>\n"},
    {"LiteralsWithoutItems", {"PRINT USING \"3'*'\""}, "***\n"},
    {"StringItemsAndAStringFunction",
     {"DIM A$(9)", "A$ = \"ABCDE\"", "PRINT USING \"A3,R3,S10'|'\",A$,A$,CHR$(65)"}, "ABCCDEA|\n"},
    {"SubstringItem", {"DIM A$(9)", "A$ = \"ABCDE\"", "PRINT USING \"S2\",A$(4)"}, "DE\n"},
    {"FormInAVariable", {"DIM F$(20)", "F$ = \"L7#'##-##'TD5.0\"", "PRINT USING F$,1234"}, "12-34\n"},
    // The form feed erases the screen.
    {"FormFeedEnding", {"PRINT USING \"P'A'\""}, "A"},
    {"NothingEndingKeepsTheTerminalOnTheLine", {"PRINT USING \"'A'Z\"", "PRINT \"B\""}, "AB\n"},
    {"AFollowingPrintIsPlain", {"PRINT USING \"D3.0\",1", "PRINT 1"}, "  1\n 1 \n"},
    // A real variable comes scaled by its decimals, a real expression as the
    // nearest integer.
    {"RealsScaledByTheirDecimals", {"$NUMERIC ON X(5.2)", "X = 1.25", "PRINT USING \"D7.2,D7.2\",X,-X"},
     "   1.25-  0.01\n"},
    {"RealExpressionsRoundToIntegers", {"$NUMERIC ON X(5.2)", "X = 1.25", "PRINT USING \"D3.0\",X*2"}, "  3\n"},
    {"GroupFromTheSetting", {"PRINT USING \"2G\",1,2"}, "  1|  2|\n", {{"BBGROUP", "D3.0'|'"}}},
    {"FloatingSignFromTheSetting", {"PRINT USING \"L7#'#X#'T0F3.0\",-5"}, "#-5\n", {{"BBFSIGN", "Y"}}},
    {"FloatingSignOnlyForY", {"PRINT USING \"L7#'#X#'T0F3.0\",-5"}, "-X5\n", {{"BBFSIGN", "YES"}}},
};

INSTANTIATE_TEST_SUITE_P(Statements, PrintUsingLines, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintUsing, CaptureWritesTheLineIntoTheItemAndPrintsNothing) {
  ASSERT_EQ(run_line("DIM L$(10)"), 0);
  ASSERT_EQ(run_line("L$ = \"\""), 0);
  EXPECT_EQ(shown({"PRINT USING \"'AB'D3.0L10T1Z\",7,L$"}), "");
  EXPECT_EQ(text("L$"), "AB  7     ");
  // From a start position on, the room left behind it.
  ASSERT_EQ(run_line("L$ = \"XYZ\""), 0);
  EXPECT_EQ(shown({"PRINT USING \"'AB'L10T1Z\",L$(3)"}), "");
  EXPECT_EQ(text("L$"), "XYAB      ");
  // A literal cannot receive the line.
  EXPECT_EQ(run_line("PRINT USING \"L10\",\"AB\""), kErrBadFormat);
}

TEST_F(PrintUsing, ToAFileChannel) {
  ASSERT_EQ(run_line("PRINT FILE(1),USING \"D5.2,'|'\",5,-5"), 0);
  ASSERT_EQ(run_line("PRINT FILE(1),USING \"'X'Z\""), 0);
  ASSERT_EQ(run_line("PRINT FILE(1),USING \"P'Y'\""), 0);
  uCLRprtbuf();
  EXPECT_EQ(qrt_test::read_file(path), " 0.05|-0.05|\nXY\f");
}

TEST_F(PrintUsing, AnErrorEndsTheStatementAndItsFormat) {
  const struct {
    const char* line;
    int error;
  } cases[] = {
      {"PRINT USING \"D5\",1", kErrBadFormat},
      {"PRINT USING \"'abc\"", kErrBadFormat},
      {"PRINT USING \"D3.0\",\"A\"", kErrBadFormat},
      {"PRINT USING \"A3\",1", kErrBadFormat},
      {"PRINT USING \"257X\"", kErrFormatTooLong},
      {"PRINT USING F$", kErrFormatTooLong},
  };
  ASSERT_EQ(run_line("DIM F$(1024)"), 0);
  ASSERT_EQ(run_line("F$ = FILL$(32,1024)"), 0);
  for (const auto& c : cases) {
    qrt_test::ConsoleCapture screen;
    EXPECT_EQ(run_line(c.line), c.error) << c.line;
    EXPECT_FALSE(using_active()) << c.line;
    // Nothing of the line came out before the error's report.
    EXPECT_EQ(qrt_test::ConsoleCapture::text().rfind("\nError ", 0), 0u) << c.line;
  }
  EXPECT_EQ(shown({"PRINT 7"}), " 7 \n");
}

}  // namespace
