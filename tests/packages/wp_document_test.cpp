// The word processor's lines without a screen: how a text loads and
// reflows into a width, and where the cursor goes with its character.
#include <gtest/gtest.h>

#include <string>

#include "packages/wpedit/wp_document.h"

namespace {

TEST(WpDocument, TextsLoadIntoLinesOfTheWidth) {
  const struct {
    const char* what;
    int width, tab;
    std::string text, lines;
  } cases[] = {
      {"wrapped at the last blank", 10, 0, "aaaa bbbb cccc", "aaaa bbbb\rcccc"},
      {"a second blank stays", 5, 0, "aaa  bbb", "aaa \rbbb"},
      {"paragraphs keep their line feeds", 10, 0, "one\n\ntwo three four", "one\n\ntwo three\rfour"},
      {"a word wider than the line is cut with a line feed", 10, 0, "abcdefghijklmnop", "abcdefghi\njklmnop"},
      {"a leading blank is no place to wrap", 10, 0, " abcdefghij", " abcdefgh\nij"},
      {"a tab takes its columns", 10, 8, "\tabc def", "\ta\nbc def"},
      {"a tab as wide as the window takes none", 10, 10, "\t\tabc def", "\t\tabc def"},
      {"the text ends at a NUL", 10, 0, std::string("abc\0def", 7), "abc"},
  };
  for (const auto& c : cases) {
    WpDocument doc(c.width, c.tab);
    ASSERT_EQ(doc.load(c.text.data(), static_cast<int>(c.text.size())), kWpDone) << c.what;
    EXPECT_EQ(doc.text(), c.lines) << c.what;
    for (int l = 0; l < doc.lines(); ++l) EXPECT_LT(doc.columns(l, doc.end_of(l)), c.width) << c.what << " " << l;
  }
}

// Lines that would grow to 256 characters (tabs of no width never wrap)
// and more than 5121 lines are refused.
TEST(WpDocument, OverlongLinesAndTooManyLinesAreRefused) {
  WpDocument tabs(10, 0);
  const std::string many_tabs(300, '\t');
  EXPECT_EQ(tabs.load(many_tabs.data(), static_cast<int>(many_tabs.size())), kWpTooLarge);
  WpDocument fits(10, 0), over(10, 0);
  const std::string lines(5120, '\n'), more(5121, '\n');
  EXPECT_EQ(fits.load(lines.data(), static_cast<int>(lines.size())), kWpDone);
  EXPECT_EQ(fits.lines(), kWpMaxLines);
  EXPECT_EQ(over.load(more.data(), static_cast<int>(more.size())), kWpTooLarge);
}

// A change, then the reflow from the cursor's line: the text that results
// and the cursor, which stays with the character after it.
TEST(WpDocument, CursorFollowsItsCharacterThroughTheReflow) {
  const struct {
    const char* what;
    std::string text;
    WpPosition at;
    char typed;
    bool insert;
    std::string lines;
    WpPosition cursor;
  } cases[] = {
      {"the word being typed goes down", "aaaa bbbb", {0, 9}, 'c', true, "aaaa\rbbbbc", {1, 5}},
      {"a word before it pushes the rest", "aaaa bbbb\rcc", {0, 0}, 'x', true, "xaaaa\rbbbb cc", {0, 1}},
      {"over the line's ending the lines join", "aaa\nbbb", {0, 3}, 'x', false, "aaaxbbb", {0, 4}},
      {"over the last character", "aaa", {0, 2}, 'x', false, "aax", {0, 3}},
  };
  for (const auto& c : cases) {
    WpDocument doc(10, 0);
    ASSERT_EQ(doc.load(c.text.data(), static_cast<int>(c.text.size())), kWpDone) << c.what;
    doc.cursor = c.at;
    doc.put(c.typed, c.insert);
    ASSERT_EQ(doc.reflow(doc.cursor.line), kWpDone) << c.what;
    EXPECT_EQ(doc.text(), c.lines) << c.what;
    EXPECT_EQ(doc.cursor, c.cursor) << c.what << ": " << doc.cursor.line << "," << doc.cursor.index;
  }
}

// Taking out a word pulls the words of the following wrapped lines up, and
// the reflow stops at the first line it leaves as it was.
TEST(WpDocument, ErasingPullsWordsUpAndStops) {
  const std::string text = "aa bb cc\rdd ee ff\rgg hh\nii jj kk\rll";
  WpDocument doc(10, 0);
  ASSERT_EQ(doc.load(text.data(), static_cast<int>(text.size())), kWpDone);
  ASSERT_EQ(doc.text(), text);
  doc.erase({0, 3}, {0, 6});
  ASSERT_EQ(doc.reflow(0), kWpDone);
  EXPECT_EQ(doc.text(), "aa cc dd\ree ff gg\rhh\nii jj kk\rll");
  EXPECT_EQ(doc.cursor, (WpPosition{0, 3}));
}

}  // namespace
