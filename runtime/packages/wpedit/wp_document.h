// The word processor's document: the text as lines that fit a window of W
// columns, each line holding its characters and its ending: a line feed
// (10) at the end of a paragraph, a carriage return (13) where a blank stood
// when the line was wrapped, and nothing for the last line. A tab shows as
// tab-size blanks (not tab stops), every other character as one column; a
// line's characters stay narrower than W columns.
//
// Between a change and the reflow that follows it a line may hold text
// after its ending, lack an ending although it is not the last, or be too
// wide; the reflow puts the lines back in shape from a given line on. A
// position is a line and a character index from 0 up to the index of the
// line's ending (or its length for the last line).
#pragma once

#include <string>
#include <vector>

// The most lines a document holds (numbered 0 to 5120), and the buffer
// length a line must stay below.
constexpr int kWpMaxLines = 5121;
constexpr int kWpLineBuffer = 256;
// The statuses of loading and reflowing.
constexpr int kWpDone = 0;
constexpr int kWpTooLarge = 64;

struct WpPosition {
  int line = 0;
  int index = 0;
  bool operator==(const WpPosition&) const = default;
};

class WpDocument {
 public:
  // width: the window's columns (2 or more); tab_size: the columns of a tab
  // (taken as 0 when it is not below width).
  WpDocument(int width, int tab_size);

  // The text (length bytes, up to a NUL) cut into lines at its endings and
  // where a line reaches the width (after its last blank, which becomes a
  // carriage return), then reflowed to its end. kWpDone or kWpTooLarge.
  int load(const char* text, int length);
  // Puts the lines back in shape from line from on: text after an ending
  // goes to the next line, a line too wide is broken before the words that
  // do not fit (cut with a line feed when it has no blank to break at), a
  // wrapped line takes up the next line's first words while they fit, and a
  // line without an ending that is not the last is joined with the next.
  // Unless to_end, it stops after the first line that needed no change.
  // The cursor follows its character. kWpDone or kWpTooLarge.
  int reflow(int from, bool to_end = false);

  int lines() const { return static_cast<int>(lines_.size()); }
  const std::string& line(int n) const { return lines_[static_cast<std::size_t>(n)]; }
  // The index of line n's ending, or its length when it has none.
  int end_of(int n) const;
  // '\n', '\r', or 0 for a line without an ending.
  char ending(int n) const;
  // Columns of the first count characters of line n.
  int columns(int n, int count) const;
  // The index of line n whose column is the last at or before column, at
  // most the end of the line.
  int index_at(int n, int column) const;
  // The line's characters before its ending as they show: tabs as blanks,
  // other control characters as one blank each.
  std::string shown(int n) const;
  // Characters of the whole text, endings included.
  long length() const;
  // The whole text: every line with its ending.
  std::string text() const;

  // The character at p, or -1 past the end of the text.
  int at(WpPosition p) const;
  // The position after and before p; false at the end or the start.
  bool next(WpPosition& p) const;
  bool prior(WpPosition& p) const;
  // The first position of text position offset (counted from 0), the end
  // of the text when it lies beyond.
  WpPosition position_of(long offset) const;

  // Changes at the cursor, each followed by the caller's reflow: c put in
  // (or over the character there, in typeover), and the cursor after it.
  void put(char c, bool insert);
  // The characters from a to b (a before b) taken out; the cursor goes to a.
  void erase(WpPosition a, WpPosition b);
  // Everything from the cursor to the end of the text taken out.
  void erase_to_end();

  WpPosition cursor;

 private:
  // Moves text (which may end in an ending) to follow line l: a paragraph
  // line becomes a new line, other text goes in front of the next line (a
  // carriage return at its end then becomes a blank). The cursor at line l
  // from index from on goes with it. kWpDone or kWpTooLarge.
  int carry(int l, int from, std::string text);
  int break_line(int l);
  bool next_fits(int l) const;
  void join(int l);
  int width(const std::string& s, std::size_t count) const;

  int width_;
  int tab_;
  std::vector<std::string> lines_;
};
