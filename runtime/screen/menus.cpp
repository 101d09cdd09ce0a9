// Menus: the menu table, MCREATE, MDELETE, MFKEY and MACTION, and the
// session that runs a vertical list or a horizontal bar.
#include "screen/menus.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/base_state.h"
#include "base/terminal.h"
#include "screen/gui_windows.h"
#include "screen/keyboard_map.h"
#include "screen/package_args.h"
#include "screen/screen_manager.h"
#include "screen/screen_state.h"
#include "screen/terminal_verbs.h"
#include "screen/window_engine.h"
#include "screen/window_store.h"

namespace {

// Runs the text menus of the window package, from the call that makes one to the result it hands
// back. add_menu packs a menu's texts into one block of the window store and fills a record in the
// shared table; text_of unpacks the block. run_menu builds a Session, whose loop acts on the keys
// from read_key until a result is known, and the session leaves its place in the record for the
// next run. Positions inside a session count disabled items, MACTION's numbers do not; position_of
// and count_of convert. The help-menu functions use the same table unless uGUI is set.
constexpr int kHeadingMax = 80;
constexpr int kPrefixMax = 15;
constexpr int kMenuWindowGone = 10;
constexpr int kMcreate = 9, kMdelete = 10, kMaction = 11, kMfkey = 13;
// Function-key numbers with a meaning of their own.
constexpr int kKeyAboveFirst = 18, kKeyBelowLast = 19, kKeyNoMatch = 21, kKeyOther = 22;
// The keys across the menu's direction: left and right in a vertical list, up and down in a
// horizontal bar. They do nothing but end the menu, and only when MFKEY gave these numbers a
// value.
constexpr int kKeyLeftOrUp = 23, kKeyRightOrDown = 24;
constexpr int kLeadIn = 30, kHelpKey = 200, kLastHotKey = 215;

// A name that fills its field in a record has no NUL after it, so the length is bounded before a
// string is made from it.
std::string cut_name(const char* name, int len) {
  return std::string(name, strnlen(name, static_cast<size_t>(std::min(len, kWindowNameLen))));
}

// Compares without regard to case, as if both names were padded with NULs to the field length:
// "MAIN" matches "main" but not "MAINT". An empty name matches nothing.
bool same_name(const char* stored, const std::string& name) {
  if (name.empty()) return false;
  for (int i = 0; i < kWindowNameLen; ++i) {
    const char a = i < static_cast<int>(name.size()) ? name[static_cast<size_t>(i)] : '\0';
    if (std::toupper(static_cast<unsigned char>(a)) != std::toupper(static_cast<unsigned char>(stored[i]))) return false;
    if (!a) return true;
  }
  return true;
}

// The counted strings of a list (up to a 0 byte or the end).
std::vector<std::string> read_list(const uint8_t* p, int n, int* used = nullptr) {
  std::vector<std::string> out;
  int i = 0;
  // A string whose length byte reaches past n ends the list instead of being read. The count given
  // in used stops before the closing 0 byte, so a caller going on to a following list must add 1.
  while (i < n && p[i] != 0 && i + 1 + p[i] <= n) {
    out.emplace_back(reinterpret_cast<const char*>(p + i + 1), p[i]);
    i += 1 + p[i];
  }
  if (used) *used = i;
  return out;
}

// Writes the form that read_list reads. An empty string would read back as the end of the list,
// and a length byte holds no more than 255; lists that came from read_list respect both limits.
void append_list(std::string& block, const std::vector<std::string>& list) {
  for (const std::string& s : list) {
    block += static_cast<char>(s.size());
    block += s;
  }
  block += '\0';
}

bool disabled(const std::string& item) { return !item.empty() && item[0] == '!'; }
std::string shown_text(const std::string& item) { return disabled(item) ? item.substr(1) : item; }

// The unpacked copy of a menu's block. Disabled items keep their "!" here, because selectable,
// position_of and count_of test for it.
struct MenuText {
  std::string heading;
  std::vector<std::string> items, descs;
};

// Undoes the packing of add_menu: heading length and text, items and a 0 byte, descriptions and a
// 0 byte. With heading "Go" and items "Yes" and "No", the items start at offset 3 and take 7
// bytes, their 0 byte is at 10, and the descriptions start at 11. A null location gives empty
// texts.
MenuText text_of(const MenuRecord& m) {
  MenuText t;
  const uint8_t* p = uWSlocation(m.text);
  if (!p) return t;
  t.heading.assign(reinterpret_cast<const char*>(p + 1), p[0]);
  int used = 0;
  const int len = window_block_length(m.text);
  const int at = 1 + p[0];
  t.items = read_list(p + at, len - at, &used);
  const int d = at + used + 1;
  t.descs = read_list(p + d, len - d);
  return t;
}

// Makes a record: 0, 6 when the store is full, 9 at forty menus.
int add_menu(const std::string& name, const std::string& win, int kind, const MenuText& t, bool count_all) {
  if (nmenu >= kMaxMenus) return kWinTableFull;
  std::string block;
  block += static_cast<char>(std::min<size_t>(t.heading.size(), kHeadingMax));
  block += t.heading.substr(0, kHeadingMax);
  std::vector<std::string> items;
  // A horizontal bar loses its disabled items here, which lets horizontal_loop step from one
  // position to the next without testing selectable.
  for (const std::string& i : t.items)
    if (!(kind != 0 && disabled(i))) items.push_back(i);
  append_list(block, items);
  append_list(block, t.descs);
  block += '\0';
  // The store is asked before any record is written, so a refusal leaves the table and nmenu as
  // they were.
  const int b = uWSallocate(static_cast<int>(block.size()));
  if (b < 0) return kWinNoRoom;
  std::memcpy(uWSlocation(b), block.data(), block.size());
  MenuRecord& m = menu[nmenu];
  // Clearing the slot also supplies the NULs after names shorter than their field, since the
  // copies below bring none.
  m = MenuRecord{};
  std::memcpy(m.name, name.data(), std::min<size_t>(name.size(), kWindowNameLen));
  std::memcpy(m.window, win.data(), std::min<size_t>(win.size(), kWindowNameLen));
  m.kind = kind;
  m.nitem = static_cast<int>(items.size());
  // Without count_all a disabled item does not widen the item column, and show_item cuts it to the
  // width of the others. Help menus count every item.
  for (const std::string& i : items)
    if (count_all || !disabled(i)) m.item_max = std::max<int>(m.item_max, static_cast<int>(shown_text(i).size()));
  for (const std::string& d : t.descs) m.desc_max = std::max<int>(m.desc_max, static_cast<int>(d.size()));
  m.text = b;
  m.item_bytes = static_cast<int>(block.size());
  for (int32_t& k : m.fkey) k = kNoKeyValue;
  ++nmenu;
  return 0;
}

// The text block must go back to the store before the shift overwrites its record. Records above i
// move down by one, so an index obtained earlier from uMfind may then name another menu.
void delete_menu(int i) {
  const int w = uWfind(cut_name(menu[i].window, kWindowNameLen).c_str());
  if (w >= 0 && !(uWflags(w) & kWinMenuKeeps)) uWclear(w);
  uWSdeallocate(menu[i].text);
  for (int j = i; j + 1 < nmenu; ++j) menu[j] = menu[j + 1];
  --nmenu;
}

// --- the session ---

enum class Act { kNone, kUp, kDown, kLeft, kRight, kBlank, kReturn, kEscape, kTop, kBottom, kPageUp, kPageDown,
                 kValue, kChar };
struct Key {
  Act act = Act::kNone;
  int value = 0;  // kValue: the result; kChar: the character
};

// One run of one menu, asked afterwards where it stopped. Positions go from 1 to nitem; first_ to
// last_ is the stretch on screen, and cur_ is the current item, 0 for none. m_ refers to the slot
// in the menu table itself, so delete_menu must not shift the table while a session is running.
class Session {
 public:
  Session(MenuRecord& m, int win) : m_(m), win_(win), t_(text_of(m)) {
    uWstats(win, &m_nrow, &m_ncol);
    handle_ = window[win].handle;
  }
  int run(int start);
  int current() const { return cur_; }
  int inv_accel() const { return inv_accel_; }
  bool by_accel() const { return by_accel_; }
  const std::vector<std::string>& items() const { return t_.items; }

 private:
  int nitem() const { return m_.nitem; }
  bool selectable(int i) const { return i >= 1 && i <= nitem() && !disabled(t_.items[static_cast<size_t>(i - 1)]); }
  // Starts beside from, passes over disabled items and does not wrap round; 0 means that the list
  // ended first.
  int next_selectable(int from, int step) const {
    for (int i = from + step; i >= 1 && i <= nitem(); i += step)
      if (selectable(i)) return i;
    return 0;
  }
  bool has_value(int key) const { return m_.fkeys_set && m_.fkey[key - 1] != kNoKeyValue; }
  // A key's value ends the menu: true with the result set.
  bool end_with(int key, int* result) {
    if (!has_value(key)) return false;
    *result = m_.fkey[key - 1];
    return true;
  }
  Key read_key();
  void show_item(int i, bool highlight);
  void vertical_display();
  void centre_on(int v);
  void marker();
  int vertical_loop();
  void horizontal_layout(int f, int l);
  void horizontal_display();
  int horizontal_loop();
  bool prefix_match(int c, int* result);
  void make_current(int i);

  MenuRecord& m_;
  int win_, handle_ = -1;
  MenuText t_;
  int m_nrow = 0, m_ncol = 0;
  int first_ = 1, last_ = 1, cur_ = 0;
  bool descs_ = false;
  std::string prefix_;
  // The character or code that ended the menu through key 21 or 22. When by_accel_ is set,
  // run_menu reports it as the text in place of the current item.
  int inv_accel_ = 0;
  bool by_accel_ = false;
};

// The order of the tests decides what a key means: the configured cursor keys come first, then the
// control codes and the exit key, then typed characters. What is left is a function key, where a
// value from MFKEY goes before the built-in paging.
Key Session::read_key() {
  int code = uKBch();
  // Codes 200 to 215 stand for keys and must stay whole. Other codes are reduced to seven bits, so
  // 193 becomes 65, the letter A.
  if (code < kHelpKey || code > kLastHotKey) code %= 128;
  Key k;
  if (uCURSOR_up > 0 && code == uCURSOR_up) return {Act::kUp, 0};
  if (uCURSOR_down > 0 && code == uCURSOR_down) return {Act::kDown, 0};
  if (uCURSOR_left > 0 && code == uCURSOR_left) return {Act::kLeft, 0};
  if (uCURSOR_right > 0 && code == uCURSOR_right) return {Act::kRight, 0};
  if (code == 8) return {Act::kLeft, 0};
  if (code == 10 || code == 13) return {Act::kReturn, 0};
  if (code == ' ') return {Act::kBlank, 0};
  if (code == 16) return {Act::kChar, kKeyAboveFirst};
  if (code == 9) return {Act::kChar, kKeyBelowLast};
  // 127 and 27 leave the menu only while no exit key is configured. With one set, they fall
  // through the tests below and give no action.
  if ((uHELPEXIT > 0 && code == uHELPEXIT) || (uHELPEXIT <= 0 && (code == 127 || code == 27)))
    return {Act::kEscape, 0};
  // Code 30 announces a function key, whose own code follows. Without it, 32 to 126 are typed
  // characters and only 200 to 215 go on as keys.
  if (code == kLeadIn) {
    code = uKBch() % 128;
  } else if (code < kHelpKey) {
    return code >= 32 && code < 127 ? Key{Act::kChar, code} : k;
  }
  int key = 0;
  // Turns the code into an MFKEY number: 113 to 126 give 1 to 14, 200 gives 20, and 201 to 215
  // give 25 to 39. The numbers 18, 19 and 21 to 24 stand for events and are not produced by these
  // lines.
  if (code >= 113 && code <= 126) key = code - 112;
  else if (code == 112) key = 15;
  else if (code == 92 || code == 98) key = 16;
  else if (code == 94 || code == 97) key = 17;
  else if (code == kHelpKey) key = 20;
  else if (code > kHelpKey && code <= kLastHotKey) key = code - kHelpKey + 24;
  if (m_.fkeys_set) {
    if (key && has_value(key)) return {Act::kValue, m_.fkey[key - 1]};
    // A value for key 22 catches every code that reaches this point, so the paging below works
    // only without one. Code 113 is thus key 1 if that has a value, otherwise key 22, and page up
    // when neither is set.
    if (has_value(kKeyOther)) {
      inv_accel_ = code;
      by_accel_ = true;
      return {Act::kValue, m_.fkey[kKeyOther - 1]};
    }
  }
  switch (code) {
    case 92: case 98: return {Act::kTop, 0};
    case 93: case 113: return {Act::kPageUp, 0};
    case 94: case 97: return {Act::kBottom, 0};
    case 95: case 114: return {Act::kPageDown, 0};
    default: return k;
  }
}

void Session::show_item(int i, bool highlight) {
  std::string text = shown_text(t_.items[static_cast<size_t>(i - 1)]);
  if (m_.kind == 0) {
    if (i < first_ || i > last_) return;
    // Padding to item_max makes the highlight equally wide on each row.
    text.resize(static_cast<size_t>(m_.item_max), ' ');
    W2_AtSay(handle_, i - first_, 0, text.c_str(), highlight ? 1 : 0);
    // The description is written in the plain pass only. It stays in place when the highlighted
    // item is then written over the plain one.
    if (descs_ && !highlight) {
      const std::string d = static_cast<size_t>(i - 1) < t_.descs.size() ? t_.descs[static_cast<size_t>(i - 1)] : "";
      W2_AtSay(handle_, i - first_, m_.item_max + 2, d.c_str(), 0);
    }
    return;
  }
  int col = 0;
  // Each earlier item on the bar takes its text and two columns: with "File", "Edit" and "View"
  // from the left edge, "View" starts at column 12.
  for (int j = first_; j < i; ++j) col += static_cast<int>(shown_text(t_.items[static_cast<size_t>(j - 1)]).size()) + 2;
  const int row = m_nrow >= 3 || (m_nrow == 2 && !descs_) ? (t_.heading.empty() ? 0 : 1) : 0;
  W2_AtSay(handle_, row, col, text.c_str(), highlight ? 1 : 0);
}

// last_ is worked out from first_ here, so a change of first_ must be followed by this call before
// show_item can judge what is on the page.
void Session::vertical_display() {
  W2_SetSpaces(handle_);
  last_ = std::min(nitem(), first_ + m_nrow - 1);
  for (int i = first_; i <= last_; ++i) show_item(i, false);
  if (cur_) show_item(cur_, true);
  W2_RedrawWindow(handle_);
}

void Session::centre_on(int v) {
  // With 20 items on 5 rows, item 10 gives rows 8 to 12. Item 19 would start at 17, but the next
  // line holds the top at 16 so that the page stays full.
  first_ = nitem() <= m_nrow ? 1 : std::max(1, v - m_nrow / 2);
  first_ = std::min(first_, std::max(1, nitem() - m_nrow + 1));
}

void Session::marker() {
  if (nitem() <= m_nrow) {
    W2_scroll_marker(handle_, -1);
    return;
  }
  // Spreads the top position over rows 1 to m_nrow: 20 items on 5 rows with first_ at 8 give 7/15,
  // about 1.87 of 4 steps, hence row 3. The cap at 1 matters because kPageDown can put first_
  // beyond the last full page. The return above keeps the divisor from being 0.
  const float part = std::min(1.0f, static_cast<float>(first_ - 1) / static_cast<float>(nitem() - m_nrow));
  W2_scroll_marker(handle_, 1 + static_cast<int>(static_cast<float>(m_nrow - 1) * part + 0.5f));
}

void Session::make_current(int i) {
  const int was = cur_;
  cur_ = i;
  if (m_.kind == 0) {
    if (i >= first_ && i <= last_) {
      if (was) show_item(was, false);
      show_item(i, true);
    } else {
      // Beyond the page, the item becomes the top row as far as a full last page allows. With 20
      // items on 5 rows, Down from 5 shows 6 to 10, and Up from 6 shows 5 to 9.
      first_ = i;
      first_ = std::min(first_, std::max(1, nitem() - m_nrow + 1));
      vertical_display();
    }
  } else if (i >= first_ && i <= last_) {
    if (was) show_item(was, false);
    show_item(i, true);
    horizontal_display();
  } else {
    horizontal_layout(i, 0);
    horizontal_display();
  }
}

// Adds c to the typed prefix and moves to an item that begins with it, ignoring case and leading
// blanks. True means that the menu ends with *result; after a move or a bell the loop goes on.
bool Session::prefix_match(int c, int* result) {
  auto search = [&](bool from_next) {
    // A prefix of more than 15 characters counts as not found, so the retry below starts again
    // from the newest character.
    if (prefix_.size() > kPrefixMax) return 0;
    const int n = nitem();
    const int start = cur_ ? cur_ : 1;
    for (int k = 0; k < n; ++k) {
      // from_next begins after the current item and reaches that item last. With "Save", "Send",
      // "Sort" and "Save" current, "s" goes to "Send"; "so" is then sought from "Send" itself and
      // finds "Sort". Another "s" makes "sos", which fails, and the retry with "s" wraps round to
      // "Save".
      const int i = (start - 1 + k + (from_next ? 1 : 0)) % n + 1;
      if (!selectable(i)) continue;
      std::string t = shown_text(t_.items[static_cast<size_t>(i - 1)]);
      t.erase(0, t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
      if (t.size() < prefix_.size()) continue;
      bool same = true;
      for (size_t j = 0; j < prefix_.size() && same; ++j)
        same = std::toupper(static_cast<unsigned char>(t[j])) == std::toupper(static_cast<unsigned char>(prefix_[j]));
      if (same) return i;
    }
    return 0;
  };
  prefix_ += static_cast<char>(c);
  int found = search(prefix_.size() == 1);
  if (!found) {
    prefix_.assign(1, static_cast<char>(c));
    found = search(true);
  }
  if (!found) {
    if (has_value(kKeyNoMatch)) {
      inv_accel_ = c;
      by_accel_ = true;
      *result = m_.fkey[kKeyNoMatch - 1];
      return true;
    }
    SM_Bell();
    prefix_.clear();
    return false;
  }
  make_current(found);
  return false;
}

// Returns 0 for the exit key, the current position for Return, or the value of a function key.
int Session::vertical_loop() {
  prefix_.clear();
  for (;;) {
    marker();
    // The cursor stands on the current row, just after as many characters as have been typed.
    W2_CursorPosition(handle_, cur_ - first_, static_cast<int>(prefix_.size()));
    W2_curout(handle_);
    const Key k = read_key();
    int result = 0;
    // Anything but a character ends the prefix, so the next character begins a new search.
    if (k.act != Act::kChar) prefix_.clear();
    switch (k.act) {
      case Act::kUp: {
        // At the first selectable item the value of key 18 ends the menu if there is one;
        // otherwise the bell rings. Down does the same at the last one with key 19.
        const int p = next_selectable(cur_, -1);
        if (p) make_current(p);
        else if (end_with(kKeyAboveFirst, &result)) return result;
        else SM_Bell();
        break;
      }
      case Act::kDown:
      case Act::kBlank: {
        const int n = next_selectable(cur_, 1);
        if (n) make_current(n);
        else if (end_with(kKeyBelowLast, &result)) return result;
        else SM_Bell();
        break;
      }
      case Act::kPageUp:
        if (first_ > 1) {
          first_ = std::max(1, first_ - std::max(1, m_nrow));
          // The first selectable item from the new top row on becomes current; when there is none,
          // the old one stays.
          const int s = selectable(first_) ? first_ : next_selectable(first_, 1);
          cur_ = s ? s : cur_;
          vertical_display();
        } else if (end_with(kKeyAboveFirst, &result)) {
          return result;
        } else {
          SM_Bell();
        }
        break;
      case Act::kPageDown:
        // The last page may be short: 12 items on 5 rows show 1 to 5, 6 to 10, then 11 and 12.
        if (first_ + m_nrow <= nitem()) {
          first_ += m_nrow;
          const int s = selectable(first_) ? first_ : next_selectable(first_, 1);
          cur_ = s ? s : cur_;
          vertical_display();
        } else if (end_with(kKeyBelowLast, &result)) {
          return result;
        } else {
          SM_Bell();
        }
        break;
      case Act::kTop: {
        first_ = 1;
        const int s = selectable(1) ? 1 : next_selectable(1, 1);
        cur_ = s ? s : cur_;
        vertical_display();
        break;
      }
      case Act::kBottom: {
        first_ = std::max(1, nitem() - m_nrow + 1);
        const int s = selectable(nitem()) ? nitem() : next_selectable(nitem(), -1);
        cur_ = s ? s : cur_;
        vertical_display();
        break;
      }
      case Act::kLeft:
        if (end_with(kKeyLeftOrUp, &result)) return result;
        break;
      case Act::kRight:
        if (end_with(kKeyRightOrDown, &result)) return result;
        break;
      case Act::kEscape: return 0;
      case Act::kReturn: return cur_;
      case Act::kValue: return k.value;
      case Act::kChar:
        if (prefix_match(k.value, &result)) return result;
        break;
      case Act::kNone: break;
    }
  }
}

// Chooses the stretch of items on the bar, either starting at f and filling to the right, or
// ending at l and reaching as far left as fits. Callers give one of the two and 0 for the other.
void Session::horizontal_layout(int f, int l) {
  auto width = [&](int i, bool first) {
    return static_cast<int>(shown_text(t_.items[static_cast<size_t>(i - 1)]).size()) + (first ? 0 : 2);
  };
  first_ = 1;
  last_ = 0;
  int used = 0;
  for (int i = 1; i <= nitem(); ++i) {
    used += width(i, i == first_);
    last_ = i;
    // Drops items on the left until the rest fits, each with the gap that followed it. On 12
    // columns, three items of 4 characters need 16; without the first, 10 remain. An item wider
    // than the bar is kept alone.
    while (used > m_ncol && first_ < i) {
      used -= width(first_, true) + 2;
      ++first_;
    }
    if (f && first_ == f) break;
    if (l && last_ == l) break;
  }
  // With f given, the bar goes on to the right as far as it fits.
  if (f) {
    first_ = f;
    used = width(f, true);
    last_ = f;
    while (last_ < nitem() && used + width(last_ + 1, false) <= m_ncol) used += width(++last_, false);
  }
}

void Session::horizontal_display() {
  uED();
  // On two rows the heading gives way to the descriptions, leaving the items on row 0 and the
  // description on row 1. From three rows on, a heading that fits takes row 0, with items and
  // description below it.
  const bool heading_row = !t_.heading.empty() && static_cast<int>(t_.heading.size()) <= m_ncol &&
                           (m_nrow >= 3 || (m_nrow == 2 && !descs_));
  if (heading_row) W2_AtSay(handle_, 0, 0, t_.heading.c_str(), 0);
  for (int i = first_; i <= last_; ++i) show_item(i, i == cur_);
  if (descs_ && cur_) {
    const int row = heading_row ? 2 : 1;
    if (row < m_nrow) {
      W2_CursorPosition(handle_, row, 0);
      W2_EraseToEndOfLine(handle_);
      const std::string d = static_cast<size_t>(cur_ - 1) < t_.descs.size() ? t_.descs[static_cast<size_t>(cur_ - 1)] : "";
      W2_AtSay(handle_, row, 0, d.c_str(), 0);
    }
  }
  W2_RedrawWindow(handle_);
}

// Unlike the vertical list, the bar wraps round at both ends, so there is no value to look up for
// running off it.
int Session::horizontal_loop() {
  prefix_.clear();
  for (;;) {
    W2_curout(handle_);
    const Key k = read_key();
    int result = 0;
    if (k.act != Act::kChar) prefix_.clear();
    const int n = nitem();
    switch (k.act) {
      case Act::kLeft:
        cur_ = cur_ > 1 ? cur_ - 1 : n;
        // An item reached leftwards off the bar is laid out as its last item, one reached
        // rightwards as its first, so a whole new stretch appears instead of a shift by one.
        if (cur_ < first_ || cur_ > last_) horizontal_layout(0, cur_);
        horizontal_display();
        break;
      case Act::kRight:
      case Act::kBlank:
        cur_ = cur_ < n ? cur_ + 1 : 1;
        if (cur_ < first_ || cur_ > last_) horizontal_layout(cur_, 0);
        horizontal_display();
        break;
      case Act::kPageDown:
        cur_ = last_ < n ? last_ + 1 : 1;
        horizontal_layout(cur_, 0);
        horizontal_display();
        break;
      case Act::kPageUp:
        cur_ = first_ > 1 ? first_ - 1 : n;
        horizontal_layout(0, cur_);
        horizontal_display();
        break;
      case Act::kTop:
        cur_ = 1;
        horizontal_layout(1, 0);
        horizontal_display();
        break;
      case Act::kBottom:
        cur_ = n;
        horizontal_layout(0, n);
        horizontal_display();
        break;
      case Act::kUp:
        if (end_with(kKeyLeftOrUp, &result)) return result;
        break;
      case Act::kDown:
        if (end_with(kKeyRightOrDown, &result)) return result;
        break;
      case Act::kEscape: return 0;
      case Act::kReturn: return cur_;
      case Act::kValue: return k.value;
      case Act::kChar:
        if (prefix_match(k.value, &result)) return result;
        break;
      case Act::kNone: break;
    }
  }
}

int Session::run(int start) {
  // A vertical list shows descriptions once more than half of the longest fits: with items of 10
  // and descriptions of 20 characters, from 23 columns on. A bar needs a second row for them.
  descs_ = m_.kind == 0 ? m_ncol > m_.item_max + m_.desc_max / 2 + 2 : (m_.desc_max > 0 && m_nrow >= 2);
  // A saved place is taken up first and stands unless the caller gives a start.
  if (m_.saved_item) cur_ = m_.saved_item, first_ = m_.saved_first, last_ = m_.saved_last;
  uWshowit(cut_name(window[win_].name, kWindowNameLen).c_str());
  screen_state.help_active_ok = 0;
  int r = 0;
  if (m_.kind == 0) {
    if (start) {
      cur_ = start;
      centre_on(start);
    } else if (!m_.saved_item) {
      cur_ = selectable(1) ? 1 : next_selectable(1, 1);
      first_ = 1;
    }
    // Without a current item there is nothing to choose, so the loop is skipped and the result
    // stays 0.
    if (cur_) {
      vertical_display();
      r = vertical_loop();
      W2_scroll_marker(handle_, -1);
    }
  } else {
    if (start) {
      cur_ = start;
      horizontal_layout(0, start);
    } else if (!m_.saved_item) {
      cur_ = nitem() ? 1 : 0;
      horizontal_layout(1, 0);
    }
    if (cur_) {
      horizontal_display();
      r = horizontal_loop();
    }
  }
  screen_state.help_active_ok = 1;
  if (!(uWflags(win_) & kWinMenuStays)) uWhideit(cut_name(window[win_].name, kWindowNameLen).c_str());
  // Leaving with result 0 keeps the place saved by an earlier run.
  if (r != 0) m_.saved_item = cur_, m_.saved_first = first_, m_.saved_last = last_;
  return r;
}

// The position of the n-th selectable item, 0 when there is none.
int position_of(const MenuRecord& m, const MenuText& t, int n) {
  // A start of 0 never counts down to a match, so it gives 0 and the session resumes its saved
  // place.
  for (int i = 1; i <= m.nitem; ++i)
    if (!disabled(t.items[static_cast<size_t>(i - 1)]) && --n == 0) return i;
  return 0;
}

// The way back from position_of. With "!File", "Open" and "Close", position_of turns 2 into
// position 3, and count_of turns 3 into 2.
int count_of(const MenuText& t, int position) {
  int n = 0;
  for (int i = 1; i <= position && i <= static_cast<int>(t.items.size()); ++i)
    if (!disabled(t.items[static_cast<size_t>(i - 1)])) ++n;
  return n;
}

// Runs menu i from start (a position, 0 none): the result as MACTION reports
// it, with the session for the text and the current item.
int run_menu(int i, int start, std::string* text, int* curitem) {
  const int win = uWfind(cut_name(menu[i].window, kWindowNameLen).c_str());
  // Negated so that maction can tell it from an item number; uMhaction turns it into 0.
  if (win < 0) return -kMenuWindowGone;
  // The keys go back on only when this call turned them off.
  const bool turned_off = uISIGoff() == 0;
  Session s(menu[i], win);
  int r = s.run(start);
  if (turned_off) uISIGon();
  if (text && r != 0)
    *text = s.by_accel() ? std::string(1, static_cast<char>(s.inv_accel()))
                         : (s.current() ? shown_text(s.items()[static_cast<size_t>(s.current() - 1)]) : "");
  if (curitem) *curitem = count_of(text_of(menu[i]), s.current());
  if (r >= 1 && r <= menu[i].nitem) r = count_of(text_of(menu[i]), r);
  return r;
}

int mcreate() {
  const std::string name = usr::text(1, kWindowNameLen), win = usr::text(2, kWindowNameLen);
  // A menu name already in use and an unknown window give the same status.
  if (uMfind(name.c_str()) >= 0 || uWfind(win.c_str()) < 0) return kWinNameUsed;
  MenuText t;
  t.heading = usr::text(3, kHeadingMax);
  const std::string items = usr::text(4, 1 << 20), descs = usr::text(5, 1 << 20);
  t.items = read_list(reinterpret_cast<const uint8_t*>(items.data()), static_cast<int>(items.size()));
  t.descs = read_list(reinterpret_cast<const uint8_t*>(descs.data()), static_cast<int>(descs.size()));
  return add_menu(name, win, usr::nget(6), t, false);
}

int mdelete() {
  const int i = uMfind(usr::text(1, kWindowNameLen).c_str());
  if (i < 0) return kWinUnknown;
  delete_menu(i);
  return 0;
}

int mfkey() {
  const int key = usr::nget(2);
  // The key is checked before the name and must stay within the fkey array, which is indexed from
  // 0.
  if (key < 1 || key > kMenuKeys) return kWinTooLarge;
  const int i = uMfind(usr::text(1, kWindowNameLen).c_str());
  if (i < 0) return kWinUnknown;
  menu[i].fkeys_set = 1;
  // Storing kNoKeyValue takes a key's value away again, as has_value compares with it.
  menu[i].fkey[key - 1] = usr::nget(3);
  return 0;
}

int maction() {
  const int i = uMfind(usr::text(1, kWindowNameLen).c_str());
  if (i < 0) return kWinUnknown;
  const MenuText t = text_of(menu[i]);
  // Argument 2 works both ways: the wanted start on entry, the result on return.
  const int start = position_of(menu[i], t, usr::nget(2));
  std::string text;
  int cur = 0;
  const bool want_text = usr::narg() >= 4, want_cur = usr::narg() >= 5;
  const int r = run_menu(i, start, want_text ? &text : nullptr, &cur);
  if (r == -kMenuWindowGone) return kMenuWindowGone;
  if (want_text && r != 0) {
    // The text is cut to the writable area of argument 4, and sfix then records the length
    // written.
    const int room = usr::sout(4);
    const int n = std::min<int>(room, static_cast<int>(text.size()));
    std::memcpy(usr::addr(4), text.data(), static_cast<size_t>(n));
    usr::sfix(4, n);
  }
  usr::nput(2, r);
  if (want_cur) usr::nput(5, cur);
  return 0;
}

}  // namespace

void uMinit() {
  for (int i = 0; i < nmenu; ++i) menu[i] = MenuRecord{};
  nmenu = 0;
}

int uMfind(const char* name) {
  const std::string n = cut_name(name, kWindowNameLen);
  for (int i = 0; i < nmenu; ++i)
    if (same_name(menu[i].name, n)) return i;
  return -1;
}

WindowHandler menu_handler(int slot) {
  switch (slot) {
    case kMcreate: return mcreate;
    case kMdelete: return mdelete;
    case kMaction: return maction;
    case kMfkey: return mfkey;
    default: return nullptr;
  }
}

int uMhadd(const char* name, const uint8_t* items, int item_bytes) {
  // With uGUI set, the three help-menu functions bypass the menu table, so a menu must be made,
  // run and deleted under the same setting.
  if (uGUI) return gui_help_menu_add(name, read_list(items, item_bytes));
  MenuText t;
  t.items = read_list(items, item_bytes);
  const std::string n = cut_name(name, kWindowNameLen);
  return add_menu(n, n, 0, t, true) == 0 ? 0 : -1;
}

int uMhaction(const char* name) {
  if (uGUI) return gui_help_menu_action(name);
  const int i = uMfind(name);
  if (i < 0) return 0;
  const int r = run_menu(i, 0, nullptr, nullptr);
  return r < 0 ? 0 : r;
}

int uMhdelete(const char* name) {
  if (uGUI) return gui_help_menu_delete(name);
  const int i = uMfind(name);
  if (i < 0) return -1;
  delete_menu(i);
  return 0;
}

std::vector<std::string> menu_list(const uint8_t* bytes, int n, int* used) { return read_list(bytes, n, used); }

void uMENUdbg() {
  for (int i = 0; i < nmenu; ++i)
    std::fprintf(stderr, "menu %d (%2d) = %s\n", i, menu[i].text, cut_name(menu[i].name, kWindowNameLen).c_str());
}
