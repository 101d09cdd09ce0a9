// The word processor's keys and window.
#include "packages/wpedit/wp_editor.h"

#include <algorithm>

#include "base/console.h"
#include "base/terminal.h"
#include "screen/keyboard_map.h"
#include "screen/terminal_verbs.h"

namespace {

// Key codes of the keyboard layer.
constexpr int kTab = 9;
constexpr int kReturn = 10;
constexpr int kEraseLine = 11;
constexpr int kEraseRest = 12;
constexpr int kCarriageReturn = 13;
constexpr int kIgnored = 21;
constexpr int kUp = 23;
constexpr int kRight = 24;
constexpr int kLeft = 25;
constexpr int kDown = 26;
constexpr int kHome = 8;
constexpr int kRs = 30;
constexpr int kDelete = 127;
constexpr int kSpellKey = 350;
constexpr int kNoByte = 255;
constexpr char kBell = 7;
// Typing stops at these line counts; a line feed one line earlier.
constexpr int kTypingLines = 5120;
constexpr int kSplitLines = 5119;

// The end of the text (-1) is not blank, which stops the loops that skip blanks. A carriage return
// is blank even when deleting, since it stands for a blank at a wrap; a line feed then bounds the
// deletion to its paragraph.
bool blank_like(int c, bool deleting) { return c == ' ' || (c >= 0 && c < ' ' && !(deleting && c == '\n')); }
// The end of the text counts as a stop, so a scan over a word ends there.
bool word_stop(int c) { return c < 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// One flag for the whole process, handed out by reference so that the toggle key can change it for
// later edits as well.
bool& wp_insert_mode() {
  static bool insert = true;
  return insert;
}

enum class WpEditor::Action {
  kNone, kType, kSplit, kEraseLine, kEraseRest, kUp, kDown, kWindowTop, kWindowBottom, kFirstPage,
  kLastPage, kRight, kLeft, kLineEnd, kLineStart, kDeleteLeft, kDeleteRight, kDeleteWordLeft,
  kDeleteWordRight, kWordRight, kWordLeft, kDeleteWord, kToggle, kSpell, kSave, kQuit, kExit
};

// c holds the character to put in and matters for kType only.
struct WpEditor::Command {
  Action action;
  int c = 0;
};

// The rows start as NULs, which shown() does not produce, so the first drawing writes every cell
// of the window. shown_ has 25 rows, so the window may not have more.
WpEditor::WpEditor(WpDocument& document, const WpWindow& window, const WpMessageLine& message, long limit,
                   int exit_key)
    : doc_(document), window_(window), message_(message), limit_(limit), exit_key_(exit_key) {
  for (std::string& row : shown_) row.assign(static_cast<std::size_t>(window_.width()), '\0');
}

// The next key; Return comes as a carriage return from the terminal and
// counts as a line feed.
int WpEditor::key() const {
  // The code 255 is skipped only while keyboard_no_byte() confirms that no byte came; otherwise it
  // is returned like other codes, and typeable refuses it.
  for (;;) {
    const int k = uKBch();
    if (k == kNoByte && keyboard_no_byte()) continue;
    return k == kCarriageReturn ? kReturn : k;
  }
}

bool WpEditor::typeable(int c) const { return c == kTab || (c >= ' ' && c <= 254 && c != kDelete); }

// The exit key is tested first, so it wins over whatever else its code would mean.
WpEditor::Command WpEditor::plain(int k) const {
  if (exit_key_ != 0 && k == exit_key_) return {Action::kExit};
  switch (k) {
    case kReturn: return {Action::kSplit};
    case kEraseLine: return {Action::kEraseLine};
    case kEraseRest: return {Action::kEraseRest};
    case kUp: return {Action::kUp};
    case kDown: return {Action::kDown};
    case kRight: return {Action::kRight};
    case kLeft: return {Action::kLeft};
    case kDelete: return {Action::kDeleteLeft};
    case kSpellKey: return {Action::kSpell};
    case kIgnored: return {Action::kNone};
    default: return typeable(k) ? Command{Action::kType, k} : Command{Action::kNone};
  }
}

// The second key of an RS command. A character without a command here is typed as it is, and the
// exit key has no special meaning at this point.
WpEditor::Command WpEditor::after_rs(int c) const {
  switch (c) {
    case ']': case '{': return {Action::kWindowTop};
    case '_': case 'k': return {Action::kWindowBottom};
    case '\\': return {Action::kDeleteRight};
    case kRight: return {Action::kWordRight};
    case kLeft: return {Action::kWordLeft};
    case 'X': return {Action::kDeleteWord};
    case ',': return {Action::kToggle};
    case 'r': return {Action::kSpell};
    case 'w': return {Action::kSave};
    case 'q': return {Action::kQuit};
    default: return typeable(c) ? Command{Action::kType, c} : Command{Action::kNone};
  }
}

WpEditor::Command WpEditor::decode(int k) const {
  if (exit_key_ != 0 && k == exit_key_) return {Action::kExit};
  if (k == kRs) return after_rs(key());
  if (k != kHome) return plain(k);
  const int second = key();
  switch (second) {
    case kHome: {
      const int third = key();
      if (third == kUp) return {Action::kFirstPage};
      if (third == kDown) return {Action::kLastPage};
      return plain(third);
    }
    case kUp: return {Action::kWindowTop};
    case kDown: return {Action::kWindowBottom};
    case kRight: return {Action::kLineEnd};
    case kLeft: return {Action::kLineStart};
    case kDelete: return {Action::kDeleteWordLeft};
    case kRs: {
      const int third = key();
      return third == '\\' ? Command{Action::kDeleteWordRight} : after_rs(third);
    }
    default: return plain(second);
  }
}

// Over a word up to a line feed, tab, blank or the end of the line, then over
// the blanks, tabs and control characters after it (a line feed is one of
// them for moves, not for deletions).
WpPosition WpEditor::word_right(WpPosition p, bool deleting) const {
  // From index 1 of "one  two" this loop stops at 3 and the next one at 5, the start of "two".
  // Starting on a blank, only the second loop moves.
  while (!word_stop(doc_.at(p)))
    if (!doc_.next(p)) return p;
  while (blank_like(doc_.at(p), deleting))
    if (!doc_.next(p)) return p;
  return p;
}

// before looks one character ahead to the left, and p follows only when that character belongs to
// the word, so p stays put at a word's start or the start of the text.
WpPosition WpEditor::word_start(WpPosition p) const {
  for (WpPosition before = p; doc_.prior(before) && !word_stop(doc_.at(before)); before = p) p = before;
  return p;
}

// Skips the blanks to the left first, then goes to the start of the word before them.
WpPosition WpEditor::word_left(WpPosition p, bool deleting) const {
  for (WpPosition before = p; doc_.prior(before) && blank_like(doc_.at(before), deleting); before = p) p = before;
  return word_start(p);
}

void WpEditor::vertical(int line) {
  WpPosition& c = doc_.cursor;
  // Only the first of a run of vertical moves sets the goal. From column 20 through a line of 5
  // columns to a long one, the cursor goes to 20, 5 and back to 20.
  if (goal_ < 0) goal_ = doc_.columns(c.line, c.index);
  c = {line, doc_.index_at(line, goal_)};
}

void WpEditor::show_row(int r) {
  const int line = top_ + r;
  std::string want = line < doc_.lines() ? doc_.shown(line) : std::string();
  // A line not yet in shape, or any other that is too long, must not write beyond the window's
  // right edge.
  want.resize(std::min(want.size(), static_cast<std::size_t>(window_.width())));
  std::string& had = shown_[r];
  if (want == had) return;
  std::size_t same = 0;
  while (same < want.size() && same < had.size() && want[same] == had[same]) ++same;
  // Window rows and columns count from 0, hence the 1 added to each. Writing starts at the first
  // cell that differs from what the row shows.
  uCUP(window_.first_row + r + 1, window_.first_column + static_cast<int>(same) + 1);
  uCONbufn(want.data() + same, static_cast<int>(want.size() - same));
  // Blanks out the rest of a longer old row: "hello" over "hello world" writes no text and six
  // blanks.
  for (std::size_t i = std::max(same, want.size()); i < had.size(); ++i) uCONbuf(' ');
  had = want;
}

void WpEditor::show_rows() {
  WpPosition& c = doc_.cursor;
  // The clamping comes first, as the scrolling and the rows below rely on a cursor inside the
  // text.
  c.line = std::clamp(c.line, 0, doc_.lines() - 1);
  c.index = std::clamp(c.index, 0, doc_.end_of(c.line));
  // Beyond the window the window scrolls to the cursor's line.
  if (c.line < top_) top_ = c.line;
  if (c.line >= top_ + window_.rows()) top_ = c.line - window_.rows() + 1;
  for (int r = 0; r < window_.rows(); ++r) show_row(r);
}

void WpEditor::place_cursor() const {
  const WpPosition& c = doc_.cursor;
  // Lines in shape take at most width - 1 columns, which leaves the last column for a cursor
  // standing after the text.
  const int column = std::min(doc_.columns(c.line, c.index), window_.width() - 1);
  uCUP(window_.first_row + c.line - top_ + 1, window_.first_column + column + 1);
  uCONflush();
}

void WpEditor::show_mode() const {
  if (message_.present()) message_.display(wp_insert_mode() ? "Insert  " : "Typeover");
}

void WpEditor::draw() {
  top_ = doc_.cursor.line / window_.rows() * window_.rows();
  show_rows();
  place_cursor();
}

WpResult WpEditor::edit() {
  show_mode();
  place_cursor();
  // A reference to the document's own cursor, so moves made here and those made by the reflow act
  // on the same position.
  WpPosition& c = doc_.cursor;
  const int rows = window_.rows();
  for (;;) {
    const Command command = decode(key());
    const Action a = command.action;
    // Any command but these four ends the run of vertical moves, so the next run takes its goal
    // from where the cursor then stands.
    if (a != Action::kUp && a != Action::kDown && a != Action::kWindowTop && a != Action::kWindowBottom) goal_ = -1;
    bool changed = false;
    switch (a) {
      case Action::kNone: break;
      case Action::kType:
        // The limit is tested before the mode is looked at, so at the limit typing over a
        // character is refused as well.
        if (doc_.length() >= limit_ || doc_.lines() >= kTypingLines) {
          uCONbuf(kBell);
          break;
        }
        doc_.put(static_cast<char>(command.c), wp_insert_mode());
        changed = true;
        break;
      case Action::kSplit:
        // A window of one row works as an input field: Return ends the edit and the text is
        // stored.
        if (rows == 1) return {kWpDone, kReturn, true};
        if (doc_.length() >= limit_ || doc_.lines() >= kSplitLines) {
          uCONbuf(kBell);
          break;
        }
        // Inserted in typeover mode too, so that splitting a line does not overwrite the character
        // at the cursor.
        doc_.put('\n', true);
        changed = true;
        break;
      case Action::kEraseLine: {
        const WpPosition end{c.line, doc_.end_of(c.line)};
        // The erasure normally leaves the line's ending. At the start of the last line it begins
        // at the ending of the line before, so the line itself disappears and the cursor goes to
        // the end of the one above.
        if (c.line == doc_.lines() - 1 && c.index == 0 && c.line > 0)
          doc_.erase({c.line - 1, doc_.end_of(c.line - 1)}, end);
        else
          doc_.erase(c, end);
        changed = true;
        break;
      }
      case Action::kEraseRest:
        doc_.erase_to_end();
        changed = true;
        break;
      case Action::kUp:
        if (c.line > 0) vertical(c.line - 1);
        break;
      case Action::kDown:
        if (c.line + 1 < doc_.lines()) vertical(c.line + 1);
        break;
      case Action::kWindowTop:
        if (c.line == top_) top_ = std::max(0, top_ - rows);
        vertical(top_);
        break;
      case Action::kWindowBottom: {
        int last = std::min(top_ + rows, doc_.lines()) - 1;
        if (c.line == last && top_ + rows < doc_.lines()) {
          top_ += rows;
          last = std::min(top_ + rows, doc_.lines()) - 1;
        }
        vertical(last);
        break;
      }
      case Action::kFirstPage:
        top_ = 0;
        c = {};
        break;
      case Action::kLastPage:
        c = {doc_.lines() - 1, doc_.end_of(doc_.lines() - 1)};
        // Uses the same page multiples as draw, so the last page may be partly empty.
        top_ = c.line / rows * rows;
        break;
      case Action::kRight: doc_.next(c); break;
      case Action::kLeft: doc_.prior(c); break;
      case Action::kLineEnd: c.index = doc_.end_of(c.line); break;
      case Action::kLineStart: c.index = 0; break;
      case Action::kDeleteLeft: {
        WpPosition from = c;
        // At the start of a line the step back lands on the ending of the line before, so deleting
        // it brings the two lines together.
        if (doc_.prior(from)) {
          doc_.erase(from, c);
          changed = true;
        }
        break;
      }
      case Action::kDeleteRight: {
        WpPosition to = c;
        if (doc_.next(to)) {
          doc_.erase(c, to);
          changed = true;
        }
        break;
      }
      case Action::kDeleteWordLeft: {
        const WpPosition from = word_left(c, true);
        // Nothing is deleted at the start of the text or straight after a line feed, which
        // word_left does not pass when deleting.
        if (!(from == c)) {
          doc_.erase(from, c);
          changed = true;
        }
        break;
      }
      case Action::kDeleteWordRight:
        doc_.erase(c, word_right(c, true));
        changed = true;
        break;
      case Action::kDeleteWord: {
        // Inside a word the whole word goes, along with the blanks after it; on a blank only the
        // blanks from the cursor on are taken.
        const WpPosition from = word_stop(doc_.at(c)) ? c : word_start(c);
        doc_.erase(from, word_right(from, true));
        changed = true;
        break;
      }
      case Action::kWordRight: c = word_right(c, false); break;
      case Action::kWordLeft: c = word_left(c, false); break;
      case Action::kToggle:
        wp_insert_mode() = !wp_insert_mode();
        show_mode();
        break;
      case Action::kSpell:
        // Passes on this editor's key reading, so Return arrives as a line feed there too.
        if (message_.present()) wp_spell(doc_, message_, [this] { return key(); });
        break;
      case Action::kSave: return {kWpDone, kWpSaveKey, true};
      case Action::kQuit: return {kWpDone, kWpQuitKey, false};
      case Action::kExit: return {kWpDone, exit_key_, false};
    }
    // Must come before the drawing, since a changed line may be too wide or hold several endings.
    // When the text no longer fits the document, the edit ends with the result marked as not
    // saved.
    if (changed && doc_.reflow(c.line) != kWpDone) return {kWpTooLarge, exit_key_, false};
    show_rows();
    place_cursor();
  }
}
