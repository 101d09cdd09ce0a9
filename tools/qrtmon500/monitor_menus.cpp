// Each run builds the menu's window from its items and texts, lets the
// keyboard move the selection, and removes the window again; between runs
// a menu is only its records.
#include "qrtmon500/monitor_menus.h"

#include "qrtmon500/key_reader.h"
#include "screen/screen_manager.h"
#include "screen/window_engine.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kNormal = 0, kDisabled = 2, kHidden = 3;
constexpr int kMaxPlace = 30000;

// Callers know an item by its number, which is unique within the menu. row and col are results of
// lay_out and are set anew in each run.
struct Item {
  int number = 0;
  int state = kNormal;
  std::string name, description;
  bool sep_before = false, sep_after = false;
  int row = 0, col = 0;
};

struct Text {
  int row, col;
  std::string text;
  int attr;
};

// Setters only record wishes here; nothing reaches the screen before MN_ActionMenu. width and
// desc_row are left by lay_out for the drawing functions, so lay_out must run before them.
struct Menu {
  int style = kMnDropDown;
  int attr_normal = 0, attr_selected = 1, attr_disabled = 8;
  bool framed = false;
  int frame_value = -1;
  bool shadow = false;
  int shadow_a = -1, shadow_b = -1, shadow_c = -1;
  bool titled = false;
  int title_pos = -1, title_align = -1, title_attr = -1;
  std::string title;
  bool sep_between = false;
  int fixed_width = 0;
  bool background = false;
  int bg_attr = 0;
  std::string bg_text;
  int row = 0, col = 0;
  int desc_row = 0;
  std::vector<Item> items;  // in the order of adding
  std::vector<Text> texts;
  int width = 0;
};

// A menu's number is its index in slots, and an empty slot is a free number. current is the menu
// that a call with -1 means.
struct Menus {
  std::vector<std::unique_ptr<Menu>> slots;
  int current = -1;
  MnErrorFn error_fn = nullptr;
};

Menus mn;

// Public functions return their errors through here, so the error function hears of a failure
// before the caller sees the code.
int result(int code) {
  if (code < 0 && mn.error_fn) mn.error_fn(code);
  return code;
}

// The menu of number m (-1 the current one), or the error.
int find(int m, Menu** out) {
  if (m == -1) m = mn.current;
  if (m < 0 || m >= static_cast<int>(mn.slots.size())) return -1;
  if (!mn.slots[m]) return -4;
  // Naming a menu also makes it the current one, so later calls can pass -1 for it. A number out
  // of range gives -1 and an empty slot -4, and neither changes the current menu.
  mn.current = m;
  *out = mn.slots[m].get();
  return 0;
}

Item* find_item(Menu& menu, int number) {
  for (Item& i : menu.items)
    if (i.number == number) return &i;
  return nullptr;
}

// Declares var and leaves the calling function with the reported error when the menu doesn't
// exist, so it fits only functions that return int.
#define MENU_OR_RETURN(m, var)              \
  Menu* var = nullptr;                      \
  if (int rc_ = find(m, &var)) return result(rc_)

bool selectable(const Item& i) { return i.state != kDisabled && i.state != kHidden; }

struct Sizes {
  int count = 0, longest_name = 0, longest_desc = 0, separators = 0, total_name = 0;
  int text_rows = 0, text_width = 0;
};

// Hidden items count for nothing, so they take up no space.
Sizes sizes_of(const Menu& menu) {
  Sizes s;
  for (const Item& i : menu.items) {
    if (i.state == kHidden) continue;
    ++s.count;
    s.longest_name = std::max<int>(s.longest_name, static_cast<int>(i.name.size()));
    s.longest_desc = std::max<int>(s.longest_desc, static_cast<int>(i.description.size()));
    s.separators += i.sep_before + i.sep_after;
    s.total_name += static_cast<int>(i.name.size());
  }
  for (const Text& t : menu.texts) {
    // The height reaches to the lowest text and isn't the number of texts: a single text in row 3
    // gives 4.
    s.text_rows = std::max(s.text_rows, t.row + 1);
    s.text_width = std::max<int>(s.text_width, t.col + static_cast<int>(t.text.size()));
  }
  return s;
}

// The layout of a run: every visible item's row and column, the window's
// rows and columns, and where the separator lines go.
struct Layout {
  int rows = 0, cols = 0;
  int gap = 2;
  std::vector<int> lines;  // rows of horizontal separators
  int item_row = 0;
};

// Places the items for one run and fills l; -1 when no item is visible or the style's conditions
// aren't met. It also writes into the items and the menu, so the layout must be made again after a
// change to either.
int lay_out(Menu& menu, Layout& l) {
  const Sizes s = sizes_of(menu);
  if (s.count == 0) return -1;
  std::set<int> text_rows;
  for (const Text& t : menu.texts) text_rows.insert(t.row);
  // In drop-down and bar menus the texts keep their rows and items give way: with texts in rows 0
  // and 1, the first item lands in row 2.
  auto free_row = [&](int r) {
    while (text_rows.count(r)) ++r;
    return r;
  };
  if (menu.style == kMnDropDown) {
    // One column separates names from descriptions, and the line of MN_SeperateBetween is drawn
    // there: names up to 10 and descriptions up to 15 characters give 10 + 1 + 15 = 26.
    l.cols = s.longest_name + (s.longest_desc ? s.longest_desc + 1 : 0);
    l.cols = std::max(l.cols, s.text_width);
    int r = 0;
    for (Item& i : menu.items) {
      if (i.state == kHidden) continue;
      // A separator takes a row of its own. Two items with a separator after the first get rows 0
      // and 2, with the line in row 1.
      if (i.sep_before) {
        r = free_row(r);
        l.lines.push_back(r++);
      }
      i.row = free_row(r);
      i.col = 0;
      r = i.row + 1;
      if (i.sep_after) {
        r = free_row(r);
        l.lines.push_back(r++);
      }
    }
    l.rows = std::max(s.text_rows, r);
    menu.width = l.cols;
    return 0;
  }
  if (menu.style == kMnBar) {
    l.rows = s.text_rows + (s.longest_desc ? 2 : 1);
    l.cols = std::max(s.total_name + 2 * s.count - 2, s.longest_desc);
    // Wide texts stretch the gaps. Names of 4, 6 and 5 characters need 15 + 4 = 19 columns; under
    // a text 39 wide the gap becomes 20 / 2 = 10, and the names start at columns 0, 14 and 30. The
    // test of the count avoids dividing by zero for a single item.
    if (s.text_width > l.cols) {
      l.gap = s.count > 1 ? std::max(2, (s.text_width - l.cols) / (s.count - 1)) : 2;
      l.cols = s.text_width;
    }
    l.item_row = free_row(0);
    menu.desc_row = free_row(l.item_row + 1);
    l.rows = std::max(l.rows, (s.longest_desc ? menu.desc_row : l.item_row) + 1);
    int c = 0;
    for (Item& i : menu.items) {
      if (i.state == kHidden) continue;
      i.row = l.item_row;
      i.col = c;
      c += static_cast<int>(i.name.size()) + l.gap;
    }
    menu.width = l.cols;
    return 0;
  }
  // Buttons: framed, without descriptions; a title takes row 0 with a line
  // under it, the texts follow, then the items, wrapping at the width.
  if (!menu.framed || s.longest_desc) return -1;
  // The width found here stays in the menu, so later runs use it, and the title check in
  // MN_TitleMenuWindow applies to it from then on.
  if (!menu.fixed_width) {
    int w = s.total_name + 2 * (s.count - 1);
    w = std::max({w, s.text_width, menu.titled ? static_cast<int>(menu.title.size()) : 0});
    menu.fixed_width = w;
  }
  l.cols = menu.fixed_width;
  // A title takes two rows and the texts take theirs plus an empty one: a title with one row of
  // texts puts the first item in row 4.
  const int top = (menu.titled ? 2 : 0) + (s.text_rows ? s.text_rows + 1 : 0);
  int r = top, c = 0;
  for (Item& i : menu.items) {
    if (i.state == kHidden) continue;
    const int len = static_cast<int>(i.name.size());
    // In a width of 20, names of 8 characters start at columns 0 and 10, and the third moves to
    // the next row. A name wider than the window stays where it is when it already begins a row,
    // so no row is left empty.
    if (c > 0 && c + len > l.cols) {
      ++r;
      c = 0;
    }
    i.row = r;
    i.col = c;
    c += len + l.gap;
  }
  l.rows = r + 1;
  if (menu.titled) l.lines.push_back(1);
  menu.width = l.cols;
  return 0;
}

int write_text(int h, int row, int col, const std::string& text, int attr) {
  return W2_AtSay(h, row, col, text.c_str(), attr);
}

// Drawing an item again with another value of selected replaces its earlier look, which is how
// MN_ActionMenu moves the highlight in a drop-down menu.
void draw_item(const Menu& menu, int h, const Sizes& s, const Item& i, bool selected) {
  const int attr = selected ? menu.attr_selected : (i.state == kDisabled ? menu.attr_disabled : menu.attr_normal);
  std::string name = i.name;
  if (menu.style == kMnDropDown && !s.longest_desc && (selected || attr == 1))
    name.resize(static_cast<size_t>(s.longest_name), ' ');
  write_text(h, i.row, i.col, name, attr);
  if (menu.style == kMnDropDown && !i.description.empty())
    write_text(h, i.row, s.longest_name + 1, i.description, selected ? menu.attr_selected : attr);
  // In a drop-down menu the highlight covers the full row, the space between name and description
  // included, so the row is painted after its texts are written.
  if (menu.style == kMnDropDown && selected)
    W2_paint(h, i.row, 0, i.row, menu.width - 1, menu.attr_selected);
  else if (menu.style == kMnDropDown)
    W2_paint(h, i.row, 0, i.row, menu.width - 1, attr);
}

// Builds and shows the window; its handle, or an error.
int build_window(Menu& menu, const Layout& l) {
  // The display gets at least one row and one column, even when the items have empty names.
  const int h = W2_CreateLogicalDisplay(std::max(1, l.rows), std::max(1, l.cols));
  if (h < 0) return h;
  const Sizes s = sizes_of(menu);
  if (menu.style == kMnButtons && menu.background)
    for (int r = 0; r < l.rows; ++r) {
      // The background text is repeated and cut at the width: "ab-" over 10 columns gives
      // "ab-ab-ab-a". It is drawn first because the title, texts and items are written over it.
      std::string fill;
      while (static_cast<int>(fill.size()) < l.cols) fill += menu.bg_text.empty() ? " " : menu.bg_text;
      fill.resize(static_cast<size_t>(l.cols));
      write_text(h, r, 0, fill, menu.bg_attr);
    }
  if (menu.framed) W2_FrameWindow(h, menu.frame_value, nullptr);
  if (menu.shadow) W2_ShadowWindow(h, menu.shadow_a, menu.shadow_b, menu.shadow_c);
  // Drop-down and bar menus carry the title in their frame and show none without it. Button menus
  // write it into row 0 of the window instead, below.
  if (menu.titled && menu.style != kMnButtons && menu.framed)
    W2_TitleWindow(h, menu.title_pos, menu.title_align, menu.title_attr, menu.title.c_str());
  if (menu.titled && menu.style == kMnButtons) {
    const int len = static_cast<int>(menu.title.size());
    // Alignment 1 is left and 3 is right; other values centre: a title of 10 characters in 30
    // columns starts at column 10.
    const int col = menu.title_align == 1 ? 0 : menu.title_align == 3 ? l.cols - len : (l.cols - len) / 2;
    write_text(h, 0, std::max(0, col), menu.title, menu.title_attr < 0 ? 0 : menu.title_attr);
  }
  for (int r : l.lines) W2_DrawBox(h, r, 0, r, l.cols - 1, -1, nullptr);
  if (menu.style == kMnDropDown && menu.sep_between && s.longest_desc)
    W2_DrawBox(h, 0, s.longest_name, l.rows - 1, s.longest_name, -1, nullptr);
  // The texts of a titled button menu move down past the title and its line, matching the two rows
  // that lay_out set aside.
  const int text_top = menu.style == kMnButtons && menu.titled ? 2 : 0;
  // MN_AddText puts new texts at the front, so walking backwards draws the oldest first and a
  // later text covers an earlier one in the same place.
  for (auto it = menu.texts.rbegin(); it != menu.texts.rend(); ++it)
    write_text(h, it->row + text_top, it->col, it->text, it->attr);
  for (const Item& i : menu.items)
    if (i.state != kHidden) draw_item(menu, h, s, i, false);
  W2_PositionWindowOnScreen(h, menu.row, menu.col);
  return h;
}

void show_description(const Menu& menu, int h, const Layout& l, const Item& i) {
  // The row is cleared first, or the end of a longer description would remain behind a shorter
  // one.
  W2_paint_clear(h, menu.desc_row, 0, menu.desc_row, l.cols - 1, menu.attr_normal);
  write_text(h, menu.desc_row, 0, i.description, menu.attr_normal);
}

// The next (dir 1) or previous (-1) selectable item after index at, with
// wrapping; at itself when it is the only one.
int step(const Menu& menu, int at, int dir) {
  const int n = static_cast<int>(menu.items.size());
  for (int k = 1; k <= n; ++k) {
    // Adding n before the second remainder keeps the index positive: from item 0 of 5, a step of
    // -1 gives (-1 + 5) % 5 = 4. At k = n the search is back at its start.
    const int i = ((at + dir * k) % n + n) % n;
    if (selectable(menu.items[i])) return i;
  }
  return at;
}

}  // namespace

int MN_Initialise(int n) {
  if (n == -1) n = 50;
  if (n < 0 || n > kMaxPlace) return result(-1);
  // Existing menus are discarded, so numbers handed out before are no longer valid. A count of 0
  // leaves no slots, and the next MN_CreateMenu then sets up the default 50.
  mn.slots.clear();
  mn.slots.resize(static_cast<size_t>(n));
  mn.current = -1;
  return 0;
}

int MN_CreateMenu(int style) {
  if (style < kMnBar || style > kMnButtons) return result(-1);
  if (mn.slots.empty()) MN_Initialise(-1);
  // The lowest free slot is taken, so the number of a deleted menu is given out again.
  for (size_t i = 0; i < mn.slots.size(); ++i)
    if (!mn.slots[i]) {
      mn.slots[i] = std::make_unique<Menu>();
      mn.slots[i]->style = style;
      // lay_out refuses a button menu without a frame, so it has one from the start.
      if (style == kMnButtons) mn.slots[i]->framed = true;
      mn.current = static_cast<int>(i);
      return mn.current;
    }
  return result(-3);
}

int MN_AddItem(int m, int item, const char* name, const char* description) {
  MENU_OR_RETURN(m, menu);
  if (find_item(*menu, item)) return result(-5);
  Item i;
  i.number = item;
  i.name = name ? name : "";
  i.description = description ? description : "";
  menu->items.push_back(std::move(i));
  return 0;
}

int MN_AddText(int m, int row, int col, const char* text, int attr) {
  MENU_OR_RETURN(m, menu);
  const std::string t = text ? text : "";
  if (row < 0 || row > kMaxPlace || col < 0 || col > kMaxPlace) return result(-1);
  if (menu->fixed_width && col > static_cast<int>(t.size()) + menu->fixed_width) return result(-1);
  if (attr == -1) attr = 0;
  if (attr < 0 || attr > 15) return result(-1);
  menu->texts.insert(menu->texts.begin(), Text{row, col, t, attr});
  return 0;
}

int MN_SetItemState(int m, int item, int state) {
  MENU_OR_RETURN(m, menu);
  if (state != kNormal && state != kDisabled && state != kHidden) return result(-1);
  Item* i = find_item(*menu, item);
  if (!i) return result(-4);
  i->state = state;
  return 0;
}

int MN_GetMenuItem(int m, int item, char* buffer) {
  MENU_OR_RETURN(m, menu);
  Item* i = find_item(*menu, item);
  if (!i) return result(-4);
  // The buffer's size isn't passed in: the caller must provide room for the whole name and its
  // zero byte.
  std::memcpy(buffer, i->name.c_str(), i->name.size() + 1);
  return 0;
}

// Only the drop-down layout gives these lines a row; in the other styles the mark has no effect.
int MN_SeperateBefore(int m, int item) {
  MENU_OR_RETURN(m, menu);
  Item* i = find_item(*menu, item);
  if (!i) return result(-4);
  i->sep_before = true;
  return 0;
}

int MN_SeperateAfter(int m, int item) {
  MENU_OR_RETURN(m, menu);
  Item* i = find_item(*menu, item);
  if (!i) return result(-4);
  i->sep_after = true;
  return 0;
}

int MN_SeperateBetween(int m) {
  MENU_OR_RETURN(m, menu);
  menu->sep_between = true;
  return 0;
}

// which selects normal (0), selected (1) or disabled (2), and -1 means normal. An attribute of -1
// restores the default, so 2 with -1 sets the disabled attribute back to 8.
int MN_ChangeItemsAttribute(int m, int which, int attr) {
  MENU_OR_RETURN(m, menu);
  if (which < -1 || which > 2 || attr < -1 || attr > 15) return result(-1);
  static constexpr int kDefaults[] = {0, 1, 8};
  if (which == -1) which = 0;
  int& slot = which == 0 ? menu->attr_normal : which == 1 ? menu->attr_selected : menu->attr_disabled;
  slot = attr == -1 ? kDefaults[which] : attr;
  return 0;
}

int MN_FixMenuSize(int m, int width) {
  MENU_OR_RETURN(m, menu);
  if (menu->style != kMnButtons) return result(-1);
  const Sizes s = sizes_of(*menu);
  // Texts and title must fit, while the items need not, since lay_out wraps them. Without texts or
  // a title, a width of 0 is accepted and lets lay_out choose the width again.
  if (width < s.text_width || width < static_cast<int>(menu->title.size())) return result(-1);
  menu->fixed_width = width;
  return 0;
}

int MN_SetMenuBackground(int m, int attr, const char* text) {
  MENU_OR_RETURN(m, menu);
  if (menu->style != kMnButtons || attr < 0 || attr > 15) return result(-1);
  menu->background = true;
  menu->bg_attr = attr;
  menu->bg_text = text ? text : "";
  return 0;
}

int MN_PositionMenuWindow(int m, int row, int col) {
  MENU_OR_RETURN(m, menu);
  if (row < 0 || row > kMaxPlace || col < 0 || col > kMaxPlace) return result(-1);
  menu->row = row;
  menu->col = col;
  return 0;
}

int MN_FrameMenuWindow(int m, int value) {
  MENU_OR_RETURN(m, menu);
  // 0 takes the frame away; any other value is the frame's attribute (-1
  // the engine's default).
  menu->framed = value != 0;
  menu->frame_value = value;
  return 0;
}

int MN_ShadowMenuWindow(int m, int a, int b, int c) {
  MENU_OR_RETURN(m, menu);
  menu->shadow = true;
  menu->shadow_a = a;
  menu->shadow_b = b;
  menu->shadow_c = c;
  return 0;
}

int MN_TitleMenuWindow(int m, int position, int alignment, int attr, const char* text) {
  MENU_OR_RETURN(m, menu);
  const std::string t = text ? text : "";
  if (menu->fixed_width && static_cast<int>(t.size()) > menu->fixed_width) return result(-1);
  menu->titled = true;
  menu->title_pos = position;
  menu->title_align = alignment;
  menu->title_attr = attr;
  menu->title = t;
  return 0;
}

// Lays the menu out without showing it, so a caller can place the window first. The frame isn't
// included in the size. For a button menu without a width, this call already settles it.
int mn_window_size(int m, int* rows, int* cols) {
  MENU_OR_RETURN(m, menu);
  Layout l;
  if (int rc = lay_out(*menu, l)) return result(rc);
  *rows = l.rows;
  *cols = l.cols;
  return 0;
}

// Shows the menu and reads keys until one ends it. Returns the chosen item's number, kMnEscape, a
// side code from a drop-down menu without a selectable item, or an error. Layout, window and
// selection last for this call only; the records remain for the next.
int MN_ActionMenu(int m) {
  MENU_OR_RETURN(m, menu);
  Layout l;
  if (int rc = lay_out(*menu, l)) return result(rc);
  const int h = build_window(*menu, l);
  if (h < 0) return result(h);
  // A display that can't be shown is deleted here, because its handle is known only to this call.
  if (int rc = W2_ShowWindow(h); rc < 0) {
    W2_DeleteLogicalDisplay(h);
    return result(rc);
  }
  // The cursor mode is remembered before the cursor is switched off and is put back at the end.
  const int cursor = SM_GetCursorMode();
  SM_CursorOff();
  const Sizes s = sizes_of(*menu);
  // Stays -1 when the visible items are all disabled; the menu is still shown, but has no
  // selection.
  int cur = -1;
  for (size_t i = 0; i < menu->items.size(); ++i)
    if (selectable(menu->items[i])) {
      cur = static_cast<int>(i);
      break;
    }
  auto select = [&](int i, bool on) {
    const Item& it = menu->items[static_cast<size_t>(i)];
    if (menu->style == kMnDropDown) {
      draw_item(*menu, h, s, it, on);
    } else {
      const int len = static_cast<int>(it.name.size());
      // In bar and button menus only the name's own cells change colour. An empty name has no
      // cells, and without the test the last column would lie before the first.
      if (len > 0) W2_paint(h, it.row, it.col, it.row, it.col + len - 1, on ? menu->attr_selected : menu->attr_normal);
      if (on && menu->style == kMnBar && s.longest_desc) show_description(*menu, h, l, it);
    }
  };
  // cur must name an item here. The key loop ensures that by dealing with a cur of -1 before it
  // reaches the moves.
  auto move_to = [&](int i) {
    if (i == cur) return;
    select(cur, false);
    cur = i;
    select(cur, true);
  };
  if (cur >= 0) select(cur, true);
  int choice = 0;
  for (bool done = false; !done;) {
    const int k = KB_GetCharacter();
    if (k == key::ESCAPE) {
      choice = kMnEscape;
      break;
    }
    // With nothing to select, a drop-down menu can still be left to either side, and ESCAPE works
    // in all styles; other keys ring the bell.
    if (cur < 0) {
      if (menu->style == kMnDropDown && (k == 7 || k == key::LEFT)) {
        choice = kMnSideLeft;
        break;
      }
      if (menu->style == kMnDropDown && (k == 8 || k == key::RIGHT)) {
        choice = kMnSideRight;
        break;
      }
      SM_Bell();
      continue;
    }
    const bool drop = menu->style == kMnDropDown, bar = menu->style == kMnBar;
    // Up and down belong to drop-down menus, left and right to bars. In a button menu these cursor
    // keys ring the bell, while the blank moves on in each style.
    if (k == 1 || (drop && k == key::UP) || (bar && k == key::LEFT)) {
      move_to(step(*menu, cur, -1));
    } else if (k == 2 || k == 11 || k == ' ' || (drop && k == key::DOWN) || (bar && k == key::RIGHT)) {
      move_to(step(*menu, cur, 1));
    } else if (k == 10 || k == key::ACCEPT || k == key::ACCEPT2) {
      choice = menu->items[static_cast<size_t>(cur)].number;
      done = true;
    } else if (k > 32 && k < 256) {
      // The next selectable item whose name begins with the key.
      const int n = static_cast<int>(menu->items.size());
      int hit = -1;
      // The search begins behind the current item and leaves that one out, so pressing a letter
      // repeatedly goes round the items that begin with it. If the current item is the only one,
      // the bell rings.
      for (int d = 1; d < n && hit < 0; ++d) {
        const int i = (cur + d) % n;
        const Item& it = menu->items[static_cast<size_t>(i)];
        // A lower-case key finds names in either case: r finds "Report" and "report". An
        // upper-case R finds only "Report".
        if (selectable(it) && !it.name.empty() &&
            (it.name[0] == k || std::toupper(k) == static_cast<unsigned char>(it.name[0])))
          hit = i;
      }
      if (hit >= 0) move_to(hit);
      else SM_Bell();
    } else {
      SM_Bell();
    }
  }
  W2_HideWindow(h);
  W2_DeleteLogicalDisplay(h);
  SM_SetCursorMode(cursor);
  return choice;
}

int MN_DeleteMenu(int m) {
  MENU_OR_RETURN(m, menu);
  // The slot is found by its pointer because m may be -1. Afterwards no menu is current, so -1
  // fails until a menu is created or named by its number.
  for (auto& slot : mn.slots)
    if (slot.get() == menu) slot.reset();
  mn.current = -1;
  return 0;
}

// A null function has the same effect as MN_ClearErrorFunction, since result tests the pointer
// before calling.
void MN_SetErrorFunction(MnErrorFn fn) { mn.error_fn = fn; }

void MN_ClearErrorFunction() { mn.error_fn = nullptr; }
