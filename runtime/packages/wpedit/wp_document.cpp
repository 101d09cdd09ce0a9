// The word processor's lines: loading, reflowing and the changes the keys
// make.
#include "packages/wpedit/wp_document.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kHard = '\n';
constexpr char kSoft = '\r';

bool is_ending(char c) { return c == kHard || c == kSoft; }

// Finds the first ending even when text follows it, as can happen between a change and its reflow;
// without an ending the result is the length.
std::size_t ending_index(const std::string& s) {
  const std::size_t e = s.find_first_of("\n\r");
  return e == std::string::npos ? s.size() : e;
}

}  // namespace

WpDocument::WpDocument(int width, int tab_size)
    : width_(width), tab_(tab_size >= width || tab_size < 0 ? 0 : tab_size), lines_(1) {}

// With a tab size of 4, "a\tb" is 1 + 4 + 1 = 6 columns, wherever in the line the tab stands.
int WpDocument::width(const std::string& s, std::size_t count) const {
  int w = 0;
  for (std::size_t i = 0; i < count && i < s.size(); ++i) w += s[i] == '\t' ? tab_ : 1;
  return w;
}

int WpDocument::end_of(int n) const { return static_cast<int>(ending_index(line(n))); }

char WpDocument::ending(int n) const {
  const std::string& s = line(n);
  const std::size_t e = ending_index(s);
  return e < s.size() ? s[e] : 0;
}

int WpDocument::columns(int n, int count) const {
  return width(line(n), static_cast<std::size_t>(std::min(count, end_of(n))));
}

// Steps on while the characters up to and including the next one end at or before the column. With
// a tab size of 4, column 3 of "a\tb" gives index 1, the tab itself, since passing it would reach
// column 5.
int WpDocument::index_at(int n, int column) const {
  const int end = end_of(n);
  int i = 0;
  while (i < end && columns(n, i + 1) <= column) ++i;
  return i;
}

std::string WpDocument::shown(int n) const {
  const std::string& s = line(n);
  std::string out;
  for (std::size_t i = 0, end = ending_index(s); i < end; ++i) {
    // Without the cast, bytes from 128 up could be negative where char is signed, and would show
    // as blanks in the test below.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\t')
      out.append(static_cast<std::size_t>(tab_), ' ');
    else
      out += c < ' ' || c == 127 ? ' ' : static_cast<char>(c);
  }
  return out;
}

long WpDocument::length() const {
  long n = 0;
  for (const std::string& s : lines_) n += static_cast<long>(s.size());
  return n;
}

std::string WpDocument::text() const {
  std::string t;
  for (const std::string& s : lines_) t += s;
  return t;
}

// The ending counts as a character here. Going through unsigned char keeps byte 255 apart from the
// -1 that marks the end of the text.
int WpDocument::at(WpPosition p) const {
  const std::string& s = line(p.line);
  return p.index < static_cast<int>(s.size()) ? static_cast<unsigned char>(s[static_cast<std::size_t>(p.index)]) : -1;
}

// The index of the ending is itself a position, so passing from one line to the next takes one
// step, the same as passing a character.
bool WpDocument::next(WpPosition& p) const {
  if (p.index < end_of(p.line)) {
    ++p.index;
    return true;
  }
  if (p.line + 1 < lines()) {
    p = {p.line + 1, 0};
    return true;
  }
  return false;
}

bool WpDocument::prior(WpPosition& p) const {
  if (p.index > 0) {
    --p.index;
    return true;
  }
  if (p.line > 0) {
    p = {p.line - 1, end_of(p.line - 1)};
    return true;
  }
  return false;
}

WpPosition WpDocument::position_of(long offset) const {
  for (int l = 0; l < lines(); ++l) {
    const long size = static_cast<long>(line(l).size());
    if (offset < size) return {l, std::min(static_cast<int>(offset), end_of(l))};
    offset -= size;
  }
  return {lines() - 1, end_of(lines() - 1)};
}

int WpDocument::load(const char* text, int length) {
  const int n = static_cast<int>(strnlen(text, static_cast<std::size_t>(std::max(length, 0))));
  lines_.clear();
  std::string current;
  // Reports false once the line limit is reached, because the unended last line pushed after the
  // loop still needs room.
  auto end_line = [&] {
    lines_.push_back(current);
    current.clear();
    return static_cast<int>(lines_.size()) < kWpMaxLines;
  };
  for (int i = 0; i < n;) {
    const char c = text[i++];
    current += c;
    if (is_ending(c)) {
      if (!end_line()) return kWpTooLarge;
      continue;
    }
    // This counts characters, not columns; a line that tabs make too wide is left to the reflow at
    // the end.
    if (static_cast<int>(current.size()) < width_) continue;
    // A line full to the width ends after its last blank, which becomes a
    // carriage return; what followed the blank is read again.
    const std::size_t blank = current.rfind(' ');
    // With a width of 10, "hello worl" has its blank at 5: i goes back 10 - 5 - 1 = 4 characters,
    // the line becomes "hello\r" and "worl" is read again. With no usable blank the line is stored
    // without an ending, for the reflow to settle.
    if (blank != std::string::npos && blank >= 1) {
      i -= static_cast<int>(current.size() - blank - 1);
      current.resize(blank + 1);
      current[blank] = kSoft;
    }
    if (!end_line()) return kWpTooLarge;
  }
  // Pushed even when empty, so there is at least one line, and a text that ends in a line feed
  // gets an empty last line after it.
  lines_.push_back(current);
  cursor = {};
  return reflow(0, true);
}

int WpDocument::carry(int l, int from, std::string text) {
  const std::size_t at = static_cast<std::size_t>(l) + 1;
  const char end = text.empty() ? 0 : text.back();
  WpPosition& c = cursor;
  // Text that ends a paragraph must not merge with the next line, and after the last line there is
  // nothing to merge with. In the latter case empty text is inserted too, as the new last line.
  if (end == kHard || l == lines() - 1) {
    if (lines() >= kWpMaxLines) return kWpTooLarge;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(text));
    if (c.line > l)
      ++c.line;
    else if (c.line == l && c.index >= from)
      c = {l + 1, c.index - from};
    return kWpDone;
  }
  // The return would otherwise stand in the middle of the next line as an ending: "cd\r" in front
  // of "ef\n" must become "cd ef\n".
  if (end == kSoft) text.back() = ' ';
  if (c.line == l + 1)
    c.index += static_cast<int>(text.size());
  else if (c.line == l && c.index >= from)
    c = {l + 1, c.index - from};
  lines_[at].insert(0, text);
  return kWpDone;
}

int WpDocument::break_line(int l) {
  std::string& s = lines_[static_cast<std::size_t>(l)];
  const int end = end_of(l);
  // Before the words that do not fit: at the last blank (not the first
  // character) in front of which the line fits.
  int blank = -1;
  // Searches from the right, so the line keeps as many words as fit. With a width of 10, "one two
  // three" breaks at index 7, leaving "one two\r" and carrying "three".
  for (int i = end - 1; i >= 1; --i)
    if (s[static_cast<std::size_t>(i)] == ' ' && width(s, static_cast<std::size_t>(i)) <= width_ - 1) {
      blank = i;
      break;
    }
  if (blank > 0) {
    std::string moved = s.substr(static_cast<std::size_t>(blank) + 1);
    s.resize(static_cast<std::size_t>(blank));
    s += kSoft;
    // The insertion in carry may move the lines in memory, so s must not be used after this call.
    return carry(l, blank + 1, std::move(moved));
  }
  // No blank to break at: cut at the width, with a line feed.
  int keep = 1;
  while (keep < end && width(s, static_cast<std::size_t>(keep) + 1) <= width_ - 1) ++keep;
  // At least one character stays, so each cut makes progress. Twelve letters in a width of 10 are
  // cut after 9, and the other 3 go on with whatever ending the line had.
  std::string moved = s.substr(static_cast<std::size_t>(keep));
  s.resize(static_cast<std::size_t>(keep));
  s += kHard;
  return carry(l, keep, std::move(moved));
}

// Measures the next line's leading blanks and first word only. With a width of 10, "one\r" before
// "two six" needs 3 + 3 + 1 = 7 columns and is joined; the reflow then breaks "one two six" after
// "two". Joining when the word does not fit would make the break undo the join, over and over.
bool WpDocument::next_fits(int l) const {
  const std::string& n = line(l + 1);
  const std::size_t end = ending_index(n);
  std::size_t i = 0;
  while (i < end && n[i] == ' ') ++i;
  while (i < end && n[i] != ' ' && n[i] != '\t') ++i;
  const int end_l = end_of(l);
  // A carriage return that is all the line holds goes; any other becomes a
  // blank.
  const int need = width(n, i) + (end_l == 0 ? 0 : width(line(l), static_cast<std::size_t>(end_l)) + 1);
  return need <= width_ - 1;
}

void WpDocument::join(int l) {
  std::string& s = lines_[static_cast<std::size_t>(l)];
  const std::size_t e = ending_index(s);
  if (e < s.size()) {
    if (e == 0)
      s.clear();
    else
      s[e] = ' ';
  }
  // Taken after the ending has become a blank or gone, so the cursor's new index allows for it:
  // with "one\r" and "two", index 1 of the second line becomes 4 + 1 = 5.
  const int base = static_cast<int>(s.size());
  s += lines_[static_cast<std::size_t>(l) + 1];
  lines_.erase(lines_.begin() + l + 1);
  if (cursor.line == l + 1)
    cursor = {l, base + cursor.index};
  else if (cursor.line > l + 1)
    --cursor.line;
}

// Works on one line until none of the cases applies, then moves down. What a line gives away lands
// on the line after it, which is looked at next, so one pass downwards is enough; lines above from
// are not looked at.
int WpDocument::reflow(int from, bool to_end) {
  for (int l = std::max(from, 0); l < lines(); ++l) {
    bool changed = false;
    for (;;) {
      const std::string& s = line(l);
      if (static_cast<int>(s.size()) >= kWpLineBuffer) return kWpTooLarge;
      const std::size_t e = ending_index(s);
      const bool last = l == lines() - 1;
      // An ending on the last line is handled here as well: the empty rest is carried and becomes
      // the new last line without an ending.
      if (e < s.size() && (e + 1 < s.size() || last)) {
        std::string rest = s.substr(e + 1);
        lines_[static_cast<std::size_t>(l)].resize(e + 1);
        if (carry(l, static_cast<int>(e) + 1, std::move(rest)) != kWpDone) return kWpTooLarge;
      } else if (width(s, e) >= width_) {
        if (break_line(l) != kWpDone) return kWpTooLarge;
      } else if (!last && (e == s.size() || (s[e] == kSoft && next_fits(l)))) {
        join(l);
      } else {
        break;
      }
      changed = true;
    }
    if (!changed && !to_end) break;
  }
  return kWpDone;
}

// The line may be left too wide or with text after its ending until the reflow. Typing over the
// ending itself leaves the line without one, so the reflow joins it with the next.
void WpDocument::put(char c, bool insert) {
  std::string& s = lines_[static_cast<std::size_t>(cursor.line)];
  const std::size_t i = static_cast<std::size_t>(cursor.index);
  if (insert || i >= s.size())
    s.insert(i, 1, c);
  else
    s[i] = c;
  ++cursor.index;
}

void WpDocument::erase(WpPosition a, WpPosition b) {
  if (a.line == b.line) {
    lines_[static_cast<std::size_t>(a.line)].erase(static_cast<std::size_t>(a.index),
                                                   static_cast<std::size_t>(b.index - a.index));
  } else {
    const bool to_last = b.line == lines() - 1;
    // Keeps the head of the first line and the tail of the last, whose ending comes along; the
    // endings between them go. From index 1 of "ab\n" to index 1 of "cd\n" this leaves "ad\n".
    const std::string joined = line(a.line).substr(0, static_cast<std::size_t>(a.index)) +
                               line(b.line).substr(static_cast<std::size_t>(b.index));
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : joined) {
      piece += c;
      if (is_ending(c)) {
        pieces.push_back(piece);
        piece.clear();
      }
    }
    // When the range reached the last line, the final piece is kept even if empty, so the text
    // still closes with a line that has no ending.
    if (!piece.empty() || to_last || pieces.empty()) pieces.push_back(piece);
    lines_.erase(lines_.begin() + a.line, lines_.begin() + b.line + 1);
    lines_.insert(lines_.begin() + a.line, pieces.begin(), pieces.end());
  }
  cursor = a;
}

// The cursor's line loses its ending too, as it is now the last line.
void WpDocument::erase_to_end() {
  lines_[static_cast<std::size_t>(cursor.line)].resize(static_cast<std::size_t>(cursor.index));
  lines_.erase(lines_.begin() + cursor.line + 1, lines_.end());
}
