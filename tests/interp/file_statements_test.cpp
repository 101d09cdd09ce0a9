// The record statements and INPUT on a file channel, typed at the prompt and
// run as a program: a read that meets the end of the file gives up the rest
// of its line, continuation statements included, and the next read of the
// channel reports the end.
#include "support/print_channel_lines.h"

#include "base/error_numbers.h"
#include "interp/interp_state.h"
#include "support/prompt_driver.h"

#include <stdlib.h>

#include <string>
#include <vector>

using qrt_test::kLineEnded;
using qrt_test::type_at_prompt;

namespace {

// Lines typed at the prompt, with source access, and channel 1 open for
// reading and writing on an empty scratch file.
class FileReads : public gen_test::PrintChannelLines {
 protected:
  void SetUp() override {
    PrintChannelLines::SetUp();
    setenv("BBDEBUG", "Y", 1);
    uni_mode = 0;
    uCCB[1].kind = 0;
  }
};

struct ShortRead {
  const char* name;
  // Lines 10 and up; line 20 holds the read that meets the end, with X set
  // behind it, and line 30 sets Y. Line 40 reads the channel again.
  std::vector<const char*> lines;
  int next_read_error;
  int64_t y;
};

class ShortReads : public FileReads, public ::testing::WithParamInterface<ShortRead> {};

TEST_P(ShortReads, GiveUpTheRestOfTheLine) {
  const ShortRead& c = GetParam();
  for (const char* line : c.lines) ASSERT_EQ(type_at_prompt(line), kLineEnded) << line;
  ASSERT_EQ(type_at_prompt("30 Y=A+1"), kLineEnded);
  EXPECT_EQ(type_at_prompt("RUN"), c.next_read_error);
  // Nothing behind the read ran, not even a statement of its own line; the
  // program went on at the next line.
  EXPECT_EQ(number("X"), 0);
  EXPECT_EQ(number("Y"), c.y);
  EXPECT_EQ(uCCB[1].at_eof, 1);
}

const ShortRead kShortReads[] = {
    {"ReadFileOfANumber",
     {"10 A=7 \\ WRITE FILE(1),A \\ POSITION FILE(1,0)", "20 READ FILE(1),A,B \\ X=1 \\ X=2",
      "40 READ FILE(1),A"},
     kErrEndOfFile, 8},
    {"ReadFileOfAString", {"10 DIM S$(4)", "20 READ FILE(1),S$ \\ X=1", "40 READ FILE(1),S$"}, kErrEndOfFile, 1},
    {"InputOfANumberWithNoDigits",
     {"10 PRINT FILE(1),\"7\" \\ POSITION FILE(1,0)", "20 INPUT FILE(1),A,B \\ X=1 \\ X=2", "40 INPUT FILE(1),A"},
     kErrEndOfData, 8},
};

INSTANTIATE_TEST_SUITE_P(AtTheEnd, ShortReads, ::testing::ValuesIn(kShortReads),
                         [](const auto& info) { return std::string(info.param.name); });

// Typed, the rest of the line is given up too; the next line runs whole.
TEST_F(FileReads, AShortReadEndsTheTypedLine) {
  EXPECT_EQ(type_at_prompt("READ FILE(1),A \\ X=1 \\ X=2"), kLineEnded);
  EXPECT_EQ(number("X"), 0);
  EXPECT_EQ(type_at_prompt("X=3 \\ Y=4"), kLineEnded);
  EXPECT_EQ(number("X"), 3);
  EXPECT_EQ(number("Y"), 4);
  EXPECT_EQ(type_at_prompt("READ FILE(1),A \\ X=5"), kErrEndOfFile);
  EXPECT_EQ(number("X"), 3);
}

// A read that fills its variable goes on with the line.
TEST_F(FileReads, AWholeReadGoesOnWithTheLine) {
  for (const char* line : {"10 A=7 \\ WRITE FILE(1),A \\ POSITION FILE(1,0)", "20 READ FILE(1),B \\ X=B",
                           "30 Y=1"})
    ASSERT_EQ(type_at_prompt(line), kLineEnded) << line;
  EXPECT_EQ(type_at_prompt("RUN"), 0);
  EXPECT_EQ(number("X"), 7);
  EXPECT_EQ(number("Y"), 1);
  EXPECT_EQ(uCCB[1].at_eof, 0);
}

}  // namespace
