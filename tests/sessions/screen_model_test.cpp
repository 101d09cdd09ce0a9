// The screen model of the session tests.
#include <gtest/gtest.h>

#include "support/screen_model.h"

using qrt_test::ScreenModel;

// Each case feeds a fresh model, so no cursor or text carries over. Expected rows and columns
// count from 0 while the escape sequences count from 1: ESC[3;5H then x leaves the cursor at 2, 5.
// The text leaves out blank rows at the end, so an erased display is "" though the cursor stays at
// 1, 3. Column 80 after a write in the last column means that the wrap waits for the next
// character.
TEST(ScreenModel, InterpretsCursorAddressingEraseAndControls) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    int row, col;
  } cases[] = {
      {"plain text and CR LF", "ab\r\ncd", "ab\ncd", 1, 2},
      {"LF keeps the column", "ab\ncd", "ab\n  cd", 1, 4},
      {"backspace overwrites", "abc\b\bX", "aXc", 0, 2},
      {"backspace stops at column 1", "\b\bZ", "Z", 0, 1},
      {"cursor address is 1-based", "\x1b[3;5Hx", "\n\n    x", 2, 5},
      {"home without parameters", "abc\x1b[Hz", "zbc", 0, 1},
      {"erase to end of line", "abcdef\x1b[1;3H\x1b[K", "ab", 0, 2},
      {"erase whole display", "abc\r\ndef\x1b[2J", "", 1, 3},
      {"erase below the cursor", "abc\r\ndef\x1b[1;2H\x1b[J", "a", 0, 1},
      {"attributes are ignored", "\x1b[7mA\x1b[0mB", "AB", 0, 2},
      {"address is clamped to the screen", "\x1b[99;99Hq", std::string(23, '\n') + std::string(79, ' ') + "q", 23, 80},
  };
  for (const auto& c : cases) {
    ScreenModel m;
    m.feed(c.bytes);
    EXPECT_EQ(m.text(), c.text) << c.name;
    EXPECT_EQ(m.cursor_row(), c.row) << c.name;
    EXPECT_EQ(m.cursor_col(), c.col) << c.name;
  }
}

TEST(ScreenModel, WrapsAtTheLastColumnAndScrollsAtTheBottom) {
  ScreenModel m;
  m.feed(std::string(81, 'x'));
  EXPECT_EQ(m.row(0), std::string(80, 'x'));
  EXPECT_EQ(m.row(1), "x");
  ScreenModel s;
  // Line23 fills the last row and its line feed scrolls once; line24 scrolls again, so line0 and
  // line1 are gone and the bottom row is empty.
  for (int i = 0; i < 25; ++i) s.feed("line" + std::to_string(i) + "\r\n");
  EXPECT_EQ(s.row(0), "line2");
  EXPECT_EQ(s.row(22), "line24");
  EXPECT_EQ(s.row(23), "");
}
