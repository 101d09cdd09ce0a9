// PRINT statements run as immediate lines: the layout of numbers, strings,
// commas and TAB on the terminal and on a file channel, long items cut or
// moved to a new line, a line end that ends a file record, a line that goes
// on in the next statement, and the channels PRINT refuses.
#include "interp/print_statement.h"

#include "base/error_numbers.h"
#include "files/channels.h"
#include "interp/interp_state.h"
#include "interp/rtl_escapes.h"
#include "support/console_capture.h"
#include "support/print_channel_lines.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

class Print : public gen_test::PrintChannelLines {
 protected:
  void SetUp() override {
    PrintChannelLines::SetUp();
    rtl_escapes_install();
  }
  // What the lines print on the terminal and into the file on channel 1;
  // every line must run without error.
  std::pair<std::string, std::string> printed(const std::vector<std::string>& lines) {
    qrt_test::ConsoleCapture screen;
    for (const std::string& l : lines) EXPECT_EQ(run_line(l), 0) << l;
    return {qrt_test::ConsoleCapture::text(), file()};
  }
};

struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::string terminal;
  std::string file = "";
  std::vector<std::pair<const char*, const char*>> env = {};
  // Run before the lines, after the settings.
  std::function<void()> before = nullptr;
};

class PrintLines : public Print, public ::testing::WithParamInterface<Case> {};

TEST_P(PrintLines, Show) {
  const Case& c = GetParam();
  for (const auto& [name, value] : c.env) setenv(name, value, 1);
  uPLNinit();
  if (c.before) c.before();
  const auto [terminal, file] = printed(c.lines);
  EXPECT_EQ(terminal, c.terminal);
  EXPECT_EQ(file, c.file);
}

const std::string k99(99, 'X');
const std::string k40(40, 'Y');
const std::string k200(200, 'Z');
const std::string k132(132, 'Z');
// Lines that dimension var and fill it with n copies of c.
std::vector<std::string> filled(const char* var, int n, char c) {
  return {"DIM " + std::string(var) + "(" + std::to_string(n) + ")",
          std::string(var) + " = FILL$(" + std::to_string(c) + "," + std::to_string(n) + ")"};
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Case kCases[] = {
    {"NumbersHaveABlankBeforeAndAfter", {"PRINT 1;2", "PRINT -3;4"}, " 1  2 \n-3  4 \n"},
    {"CommaZonesOfTheTabWidth", {"PRINT \"AB\",\"C\"", "PRINT FILE(1),\"ABCDEFGHIJK\",\"L\""}, "AB        C\n",
     "ABCDEFGHIJK         L\n", {{"BBTABWIDTH", "10"}}},
    {"CommasAddNothingWithoutATabWidth", {"PRINT \"AB\",\"C\"", "PRINT \"D\","}, "ABC\nD"},
    {"ALongStringMovesToANewLineWithWrappingOn", filled("A$", 99, 'X') + filled("B$", 40, 'Y') + std::vector<std::string>{"PRINT A$;B$"},
     k99 + "\n" + k40 + "\n", "", {}, [] { stma6_3 = 0; }},
    {"WithWrappingOffItStaysOnTheLine", filled("A$", 99, 'X') + filled("B$", 40, 'Y') + std::vector<std::string>{"PRINT A$;B$"},
     k99 + k40 + "\n"},
    {"ALongStringIsCutOnTheTerminalOnly", filled("A$", 200, 'Z') + std::vector<std::string>{"PRINT A$", "PRINT FILE(1),A$"},
     k132 + "\n", k200 + "\n"},
    {"PrintTruncCutsItInFilesToo", filled("A$", 200, 'Z') + std::vector<std::string>{"PRINT FILE(1),A$"}, "",
     k132 + "\n", {{"BBPRINTTRUNC", "Y"}}},
    {"ALineFeedEndsTheFileRecord", {"PRINT FILE(1),\"A\";CHR$(10);\"B\"", "PRINT FILE(1),\"C\";CHR$(13);\"D\""}, "",
     "A\nC\n"},
    {"ASemicolonContinuesTheLineInTheNextPrint",
     {"PRINT \"X\";", "PRINT \"Y\"", "PRINT FILE(1),\"X\";", "PRINT FILE(1),\"Y\""}, "XY\n", "XY\n"},
    {"TabZeroIsALineFeed", {"PRINT TAB(0);\"X\""}, "\nX\n"},
    {"TabOnAFilePadsWithBlanks", {"PRINT FILE(1),\"AB\";TAB(5);\"C\";TAB(1);\"D\""}, "", "AB   CD\n"},
    // The largest column is taken round the line width like any other:
    // (2147483647 + 3) modulo 132 is 70. (The terminal's cursor move goes
    // to the screen, not the console.)
    {"TabOfTheLargestColumn", {"PRINT FILE(1),TAB(2147483647);\"X\"", "PRINT TAB(2147483647);\"X\""}, "X\n",
     std::string(67, ' ') + "X\n"},
    {"ANulEndsTheStatement", {"PRINT \"A\";CHR$(0);\"B\"", "PRINT \"C\""}, "AC\n"},
};

INSTANTIATE_TEST_SUITE_P(Items, PrintLines, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Print, ChannelsOpenForInputAreRefused) {
  const struct {
    int kind;
    int error;
  } cases[] = {{3, kErrCannotCreate}, {4, kErrCannotCreate}, {13, kErrCannotCreate}, {2, 0}, {0, 0}};
  for (const auto& c : cases) {
    uCCB[1].kind = c.kind;
    EXPECT_EQ(run_line("PRINT FILE(1),\"A\""), c.error) << c.kind;
  }
  EXPECT_EQ(run_line("PRINT FILE(2),\"A\""), kErrChannelNotOpen);
}

}  // namespace
