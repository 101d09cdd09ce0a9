// The word processor "$WPEDIT" on the pty: its keys one by one, paging,
// saving and leaving, the display-only call, the refused calls, the limits,
// and what the screen shows, read back through the screen model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error_numbers.h"
#include "packages/wp_job.h"
#include "support/message_texts.h"

namespace {

using namespace wp_test;

std::string rs(char c) { return std::string(1, kRs) + c; }
std::string rs(const std::string& key) { return std::string(1, kRs) + key; }
std::string home() { return std::string(1, kHome); }
std::string times(const std::string& key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key;
  return s;
}

// Row r of the screen between two columns (from 0, inclusive), without its
// trailing blanks.
std::string cells(const qrt_test::ScreenModel& m, int r, int first, int last) {
  std::string row = m.row(r);
  row.resize(static_cast<std::size_t>(last) + 1, ' ');
  row = row.substr(static_cast<std::size_t>(first));
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// The text area after a save: the text, then NULs to its size.
std::string area_of(const std::string& text, int capacity) {
  return text + std::string(static_cast<std::size_t>(capacity) - text.size(), '\0');
}

const std::string kText = "one two three four five six seven eight nine ten";
// kText wrapped in 20 columns.
const std::string kWrapped = "one two three four\rfive six seven\reight nine ten";
constexpr int kCapacity = 100;

class WpSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(job_.ok()) << job_.session().raw(); }
  WpJob job_;
};

// Each key of the editor, in a window of 20 columns and 6 rows, from the
// text's start in insert mode; RS w saves what the keys left.
TEST_F(WpSession, EveryKeyChangesTheTextAsItShould) {
  struct Case {
    const char* what;
    std::string keys;
    std::string saved;
    int tab = 0;
    std::string text = kText;
  };
  const std::vector<Case> cases = {
      {"nothing", "", kWrapped},
      {"a character", "X", "Xone two three four\rfive six seven\reight nine ten"},
      {"the last word goes down", "XY", "XYone two three\rfour five six seven\reight nine ten"},
      {"11 erases to the line's end", "\x0b", "five six seven\reight nine ten"},
      {"11 at the last line's start joins it to the line above", kDown + times(kRight, 2) + home() + kLeft + "\x0b",
       "abc", 0, "abc\ndef"},
      {"12 erases to the end", times(kRight, 3) + "\x0c", "one"},
      {"23 and 26 keep the column of the first move", times(kRight, 8) + kDown + kDown + "Z" + kUp + kUp + "Y",
       "aaaaaaaaaYa\nbb\nccccccccZcc", 0, "aaaaaaaaaa\nbb\ncccccccccc"},
      {"Home 24 and Home 25", home() + kRight + "!" + home() + kLeft + "<",
       "<one two three\rfour! five six\rseven eight nine\rten"},
      {"24 and 25 cross the lines", home() + kRight + kRight + "Q" + kLeft + kLeft + "!",
       "one two three four!\rQfive six seven\reight nine ten"},
      {"127 deletes left", kRight + "\x7f", "ne two three four\rfive six seven\reight nine ten"},
      {"127 at a line's start joins the lines", kDown + "\x7f", "one two three\rfourfive six seven\reight nine ten"},
      {"RS \\ deletes at the cursor", rs('\\'), "ne two three four\rfive six seven\reight nine ten"},
      {"RS \\ at a line's end joins the lines", home() + kRight + rs('\\'),
       "one two three\rfourfive six seven\reight nine ten"},
      {"Home 127 deletes the word left", home() + kRight + home() + "\x7f",
       "one two three  five\rsix seven eight\rnine ten"},
      {"Home RS \\ deletes the word right", home() + rs('\\'), "two three four five\rsix seven eight\rnine ten"},
      {"RS 24 goes a word right", rs(kRight) + rs(kRight) + "X",
       "one two Xthree four\rfive six seven\reight nine ten"},
      {"RS 25 goes a word left", home() + kRight + rs(kLeft) + "Y",
       "one two three Yfour\rfive six seven\reight nine ten"},
      {"RS X deletes the word at the cursor", rs(kRight) + kRight + rs('X'),
       "one three four five\rsix seven eight\rnine ten"},
      {"RS , types over", rs(',') + "XYZ" + rs(','), "XYZ two three four\rfive six seven\reight nine ten"},
      {"typing over a line's ending extends the line", rs(',') + home() + kRight + "Z" + rs(','),
       "one two three\rfourZfive six seven\reight nine ten"},
      {"RS and another character types it", rs('a'), "aone two three four\rfive six seven\reight nine ten"},
      {"21 does nothing", "\x15", kWrapped},
      {"Return splits the line", times(kRight, 3) + "\r", "one\n two three four\rfive six seven\reight nine ten"},
      {"a tab takes tab-size columns", "\t", "\tone two three\rfour five six seven\reight nine ten", 2},
  };
  for (const Case& c : cases) {
    Words w = window(2, 7, 10, 29);
    w[kTab] = c.tab;
    const Edit e = job_.edit(w, c.text, kCapacity, c.keys + kSave, "Insert  ");
    EXPECT_EQ(e.status, 0) << c.what;
    EXPECT_EQ(e.area, area_of(c.saved, kCapacity)) << c.what;
    EXPECT_EQ(e.words[kExit], 247) << c.what;
    EXPECT_EQ(e.words[kSaved], 1) << c.what;
  }
}

// A document of 20 paragraphs in a window of 6 rows: the keys that move to
// the window's first and last line, page, and show the first and last page.
TEST_F(WpSession, PagingKeysMoveByWindowsAndPages) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += (i > 1 ? "\n" : "") + std::string(i < 10 ? "L0" : "L") + std::to_string(i);
  auto marked = [&](int line, const std::string& line_text) {
    std::string t = text;
    const std::string was = std::string(line < 10 ? "L0" : "L") + std::to_string(line);
    t.replace(t.find(was), was.size(), line_text);
    return t;
  };
  const std::string last_page = home() + home() + kDown;
  const struct {
    const char* what;
    std::string keys;
    std::string saved;
  } cases[] = {
      {"Home Home 26: the last page", last_page + "X", marked(20, "L20X")},
      {"Home 26: the window's last line", home() + kDown + "X", marked(6, "XL06")},
      {"Home 26 there: a page down", home() + kDown + home() + kDown + "X", marked(12, "XL12")},
      {"RS _", rs('_') + "X", marked(6, "XL06")},
      {"RS k", rs('k') + "X", marked(6, "XL06")},
      {"Home 23: the window's first line", last_page + home() + kUp + "X", marked(19, "L19X")},
      {"Home 23 there: a page up", last_page + home() + kUp + home() + kUp + "X", marked(13, "L13X")},
      {"RS ]", last_page + rs(']') + "X", marked(19, "L19X")},
      {"RS {", last_page + rs('{') + "X", marked(19, "L19X")},
      {"Home Home 23: the first page", last_page + home() + home() + kUp + "X", marked(1, "XL01")},
      {"26 below the window scrolls", times(kDown, 6) + "X", marked(7, "XL07")},
  };
  Edit e;
  for (const auto& c : cases) {
    e = job_.edit(window(2, 7, 10, 29), text, kCapacity, c.keys + kSave, "Insert  ");
    EXPECT_EQ(e.area, area_of(c.saved, kCapacity)) << c.what;
  }
  // After the scroll the window's first row shows the second line.
  const qrt_test::ScreenModel m = job_.screen(e);
  EXPECT_EQ(cells(m, 2, 10, 29), "L02") << m.text();
  EXPECT_EQ(cells(m, 7, 10, 29), "XL07") << m.text();
}

TEST_F(WpSession, SavingUnchangedTextPutsCarriageReturnsAtTheWrapPoints) {
  const std::string text =
      "The quick brown fox jumps over the lazy dog while the cat sleeps in the warm sun by the old barn door.";
  ASSERT_GE(text.size(), 100u);
  Words w = window(3, 10, 20, 59);
  w[kFlags] = 0;
  const Edit e = job_.edit(w, text, 120, kSave, "Insert  ");
  std::string expected = text;
  for (std::size_t at : {39u, 76u}) {
    ASSERT_EQ(expected[at], ' ');
    expected[at] = '\r';
  }
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.area, area_of(expected, 120));
  EXPECT_EQ(e.length, static_cast<int>(text.size()));
  Words after = w;
  after[kLength] = static_cast<int32_t>(text.size());
  after[kSaved] = 1;
  after[kExit] = 247;
  EXPECT_EQ(block(e.words), block(after));
  const qrt_test::ScreenModel m = job_.screen(e);
  EXPECT_EQ(cells(m, 3, 20, 59), "The quick brown fox jumps over the lazy") << m.text();
  EXPECT_EQ(cells(m, 4, 20, 59), "dog while the cat sleeps in the warm") << m.text();
  EXPECT_EQ(cells(m, 5, 20, 59), "sun by the old barn door.") << m.text();
}

// Leaving without saving keeps the text and its length; word 3 is the
// area's size and word 10 stays 2.
TEST_F(WpSession, LeavingWithoutSavingKeepsTheText) {
  const struct {
    std::string keys;
    int exit;
  } ways[] = {{"XYZ" + kQuit, 241}, {"XYZ" + std::string(1, kExitKey), kExitKey}};
  for (const auto& way : ways) {
    const Edit e = job_.edit(window(2, 7, 10, 29), kText, kCapacity, way.keys, "Insert  ");
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.words[kExit], way.exit);
    EXPECT_EQ(e.words[kSaved], 2);
    EXPECT_EQ(e.words[kLength], kCapacity);
    EXPECT_EQ(e.length, static_cast<int>(kText.size()));
    EXPECT_EQ(e.area.substr(0, kText.size()), kText);
  }
}

// The mode shows on the message line at the start and at each switch, and
// stays from one call to the next.
TEST_F(WpSession, TypeoverStaysForTheNextCall) {
  const Edit first = job_.edit(window(2, 7, 10, 29), kText, kCapacity, rs(',') + kSave, "Insert  ");
  EXPECT_NE(first.output.find("Typeover"), std::string::npos);
  const Edit second = job_.edit(window(2, 7, 10, 29), kText, kCapacity, "Q" + rs(',') + kSave, "Typeover");
  EXPECT_EQ(second.area, area_of("Qne two three four\rfive six seven\reight nine ten", kCapacity));
  const Edit third = job_.edit(window(2, 7, 10, 29), kText, kCapacity, "Q" + kSave, "Insert  ");
  EXPECT_EQ(third.area, area_of("Q" + kWrapped, kCapacity));
}

TEST_F(WpSession, OneLineWindowSavesAtReturn) {
  const Edit e = job_.edit(window(5, 5, 0, 39), "abc", 10, "d\r", "Insert  ");
  EXPECT_EQ(e.words[kExit], 10);
  EXPECT_EQ(e.words[kSaved], 1);
  EXPECT_EQ(e.area, area_of("dabc", 10));
}

// Display only: the text wrapped into the window, st 0, no key read (the
// call comes back with none typed).
TEST_F(WpSession, DisplayOnlyDrawsTheWrappedText) {
  const std::string text(
      "Forty columns hold this text of one hundred characters as three lines that wrap at their blanks now.");
  ASSERT_EQ(text.size(), 100u);
  Words w = window(8, 12, 30, 69, 0);
  w[kFlags] = 0x80;
  const Edit e = job_.edit(w, text, 100);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.words[kSaved], 2);
  const qrt_test::ScreenModel m = job_.screen(e);
  EXPECT_EQ(cells(m, 8, 30, 69), "Forty columns hold this text of one") << m.text();
  EXPECT_EQ(cells(m, 9, 30, 69), "hundred characters as three lines that") << m.text();
  EXPECT_EQ(cells(m, 10, 30, 69), "wrap at their blanks now.") << m.text();
  EXPECT_EQ(cells(m, 11, 30, 69), "") << m.text();
}

// Refused calls draw nothing: wrong arguments are run-time error 63, a bad
// parameter block st 66.
TEST_F(WpSession, RefusedCallsDrawNothing) {
  ASSERT_TRUE(job_.type("DIM P$(56),T$(20),U$(60) \\ P$=" + expression(block(window(2, 7, 10, 29)))));
  const std::string bad = qrt_test::message_text(kErrBadArguments);
  for (const char* line : {"$WPEDIT ST,P$", "$WPEDIT ST,P$,\"TEXT\"", "$WPEDIT 5,P$,T$", "$WPEDIT ST,P$(1,56),T$",
                           "$WPEDIT ST,P$,T$,T$"}) {
    const std::size_t from = job_.session().raw().size();
    ASSERT_TRUE(job_.type(line));
    const std::string out = job_.session().raw().substr(from);
    EXPECT_NE(out.find(bad), std::string::npos) << line << out;
    EXPECT_EQ(out.find("\x1b[3;11H"), std::string::npos) << line << out;
  }
  struct Refused {
    const char* what;
    Words words;
    int bytes;
  };
  auto with = [](int word, int32_t value) {
    Words w = window(2, 7, 10, 29);
    w[static_cast<std::size_t>(word)] = value;
    return w;
  };
  const Refused refused[] = {
      {"55 bytes", window(2, 7, 10, 29), 55},
      {"a negative word", with(0, -1), 56},
      {"first column not below the last", with(kFirstColumn, 29), 56},
      {"first row below the last", with(kFirstRow, 8), 56},
      {"last row past 24", with(kLastRow, 25), 56},
  };
  for (const Refused& r : refused) {
    const Edit e = job_.edit(r.words, kText, kCapacity, "", "", r.bytes);
    EXPECT_EQ(e.status, 66) << r.what;
    EXPECT_EQ(e.output.find("\x1b[3;"), std::string::npos) << r.what << e.output;
    EXPECT_EQ(e.output.find("Insert"), std::string::npos) << r.what;
  }
}

// All 25 rows of the screen: every row is drawn, and a row whose line gets
// shorter is blanked to the right, the last two rows too.
TEST_F(WpSession, WindowOfTwentyFiveRowsIsBlankedToTheRight) {
  std::string text;
  for (int i = 1; i <= 25; ++i) text += "row " + std::to_string(i) + " of the window\n";
  text.pop_back();
  Words w = window(0, 24, 0, 39, 0);
  // The cursor starts on the last row's line: line 25 begins at 24 lines
  // of 18 and 19 characters.
  const std::string::size_type at = text.find("row 25");
  w[kStart] = static_cast<int32_t>(at) + 1;
  const Edit e = job_.edit(w, text, 600, times(kRight, 6) + "\x0b" + kUp + "\x0b" + kSave, "row 25 of the window");
  EXPECT_EQ(e.status, 0);
  const qrt_test::ScreenModel m = job_.screen(e);
  EXPECT_EQ(cells(m, 0, 0, 39), "row 1 of the window") << m.text();
  EXPECT_EQ(cells(m, 22, 0, 39), "row 23 of the window") << m.text();
  EXPECT_EQ(cells(m, 23, 0, 39), "row 24") << m.text();
  EXPECT_EQ(cells(m, 24, 0, 39), "row 25") << m.text();
}

// The last cell of the screen is written (the window's last row and column,
// the message line's end) and nothing scrolls, with windows on and off.
TEST(WpScreen, TheLastCellScrollsNothing) {
  for (const bool windows : {false, true}) {
    WpJob job({}, windows);
    ASSERT_TRUE(job.ok()) << job.session().raw();
    const Edit e = job.edit(window(20, 24, 40, 79), kText, kCapacity, "X" + kSave, "Insert  ");
    EXPECT_EQ(e.status, 0);
    const qrt_test::ScreenModel m = job.screen(e);
    EXPECT_EQ(cells(m, 20, 40, 79), "Xone two three four five six seven") << windows << "\n" << m.text();
    EXPECT_EQ(cells(m, 21, 40, 79), "eight nine ten") << windows << "\n" << m.text();
    EXPECT_EQ(cells(m, 22, 40, 79), "") << windows;
  }
}

TEST_F(WpSession, DeletingAMiddleWordPullsTheFollowingWordsUp) {
  const std::string text = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu";
  Words w = window(2, 7, 10, 29);
  const std::string keys = rs(kRight) + rs(kRight) + rs('X');  // "gamma "
  const Edit e = job_.edit(w, text, kCapacity, keys + kQuit, "Insert  ");
  EXPECT_EQ(e.words[kExit], 241);
  const qrt_test::ScreenModel m = job_.screen(e);
  // Before: "alpha beta gamma" / "delta epsilon zeta" / "eta theta iota" / "kappa lambda mu".
  EXPECT_EQ(cells(m, 2, 10, 29), "alpha beta delta") << m.text();
  EXPECT_EQ(cells(m, 3, 10, 29), "epsilon zeta eta") << m.text();
  EXPECT_EQ(cells(m, 4, 10, 29), "theta iota kappa") << m.text();
  EXPECT_EQ(cells(m, 5, 10, 29), "lambda mu") << m.text();
}

// A text of more than 5120 lines is refused with 64 before anything shows;
// 5121 lines (5120 line feeds) still load.
TEST_F(WpSession, MoreThan5120LinesGive64) {
  Words w = window(2, 7, 10, 29, 0);
  w[kFlags] = 0x80;
  const Edit fits = job_.edit(w, std::string(5120, '\n'), 5200);
  EXPECT_EQ(fits.status, 0);
  const Edit over = job_.edit(w, std::string(5121, '\n'), 5200);
  EXPECT_EQ(over.status, 64);
  EXPECT_EQ(over.output.find("\x1b[3;11H"), std::string::npos);
}

// At the edit limit (the area's size) a character rings the bell and is not
// taken.
TEST_F(WpSession, FullAreaRingsTheBell) {
  const Edit e = job_.edit(window(2, 7, 10, 29), "abcdefghij", 10, "X" + kSave, "Insert  ");
  EXPECT_NE(e.output.find('\a'), std::string::npos);
  EXPECT_EQ(e.area, "abcdefghij");
}

}  // namespace
