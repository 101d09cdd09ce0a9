// The console's output column: what the line editor starts a line from.
#include "base/console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Console, EscapeSequenceBytesTakeNoColumn) {
  const struct {
    const char* text;
    int column;
  } cases[] = {
      {"\nabc", 3},
      {"\nab\x1b[2Kcd", 4},
      {"\nab\x1b]0;a title\x07" "c", 3},
      {"\n\x1b[1;31mred\x1b[0m", 3},
      // A carriage return inside a sequence still takes the line's start.
      {"\nabc\x1b[\r1mx", 1},
      {"\nab\bc\t", 3},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    uCONstr(c.text);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console_column(), c.column) << shown;
  }
}

}  // namespace
