// The WINDOWS package's window and menu routines with the graphical client
// (see gui_windows.h).
#include "screen/gui_windows.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/config.h"
#include "screen/gui_mirror.h"
#include "screen/gui_objects.h"
#include "screen/gui_protocol.h"
#include "screen/menus.h"
#include "screen/package_args.h"
#include "screen/screen_manager.h"
#include "screen/screen_panes.h"
#include "screen/screen_state.h"
#include "screen/terminal_verbs.h"
#include "screen/window_engine.h"

namespace {

// Longest title wtitle takes from argument 2.
constexpr int kTitleMax = 255;
// One less than a slot, which leaves a byte for the terminating 0.
constexpr int kTextMax = kGuiSlot - 1;
constexpr int kHelpTextRoom = 80;
constexpr int kInfoBytes = 4;
// Ceiling for the blank string boxit builds for one row of the inside.
constexpr int kBoxBlankMax = 199;
// Client option 9: the client's current window name.
constexpr int kOptionCurrentWindow = 9;

// The numbers are those callers pass to gui_window_handler, so a value must not change on its own.
// Numbers left out here, such as 14 to 16 or 24, find no entry there and give nullptr.
enum Slot : int {
  kWdelete = 2, kWhide = 3, kWshow = 4, kWmove = 5, kWtop = 6, kWbottom = 7, kWstat = 8, kMcreate = 9,
  kMdelete = 10, kMaction = 11, kWerase = 12, kMfkey = 13, kWtitle = 17, kWclear = 18, kBox = 19, kWinfo = 20,
  kWsregion = 21, kWscrollup = 22, kWscrolldown = 23, kWatsay = 25, kWresize = 26
};

std::string name_arg() { return usr::text(1, kWindowNameLen); }

// The length is bounded, so a name that fills all kWindowNameLen characters needs no 0 byte after
// it.
std::string entry_name(int i) { return std::string(window[i].name, strnlen(window[i].name, kWindowNameLen)); }

// Goes through gui_window_remove rather than straight to W_Delete, so that the window's pane is
// freed too.
int wdelete() { return gui_window_remove(name_arg().c_str()); }
int wshow() { return W_Show(name_arg().c_str()); }
int whide() { return W_Hide(name_arg().c_str()); }
int wtop() { return W_Top(name_arg().c_str()); }
int wbottom() { return W_Bottom(name_arg().c_str()); }
int wmove() { return W_Move(name_arg().c_str(), usr::nget(2), usr::nget(3)); }

// An empty name asks the client for its current window, whose name goes
// back into argument 1.
int wstat() {
  std::string name = name_arg();
  if (name.empty()) {
    char current[kGuiSlot] = {};
    gui_window_name(current);
    if (current[0] == '\0') return kWinUnknown;
    name = current;
    // The copy is cut to the argument's room: with room for 5, a name of 8 characters goes back as
    // its first 5. The statistics below are still asked for under the full name.
    if (const int room = usr::sout(1); room > 0) {
      const int n = std::min<int>(room, static_cast<int>(name.size()));
      std::memcpy(usr::addr(1), name.data(), static_cast<size_t>(n));
      usr::sfix(1, n);
    }
  }
  // Both are stored whatever the result is, so they start at 0 in case the call sets nothing.
  int rows = 0, cols = 0;
  const int rc = W_Stats(name.c_str(), &rows, &cols);
  usr::nput(2, rows);
  usr::nput(3, cols);
  return rc;
}

int winfo() {
  const std::string name = name_arg();
  // Checked before the client is asked, because the four bytes are copied below whether or not
  // W_Info succeeds.
  if (usr::sout(2) < kInfoBytes) return -1;
  unsigned char four[kInfoBytes] = {};
  const int rc = W_Info(name.c_str(), four);
  std::memcpy(usr::addr(2), four, kInfoBytes);
  usr::sfix(2, kInfoBytes);
  return rc;
}

int werase() { return W_Erase(); }

int wtitle() {
  const std::string name = name_arg();
  const std::string title = gui_text_out(2, kTitleMax);
  return W_Title(name.c_str(), title.c_str(), usr::nget(3));
}

// The cursor goes home only when the client reports a failure.
int wclear() {
  const int rc = W_Clear(name_arg().c_str());
  if (rc != 0) SM_CursorPosition(0, 0);
  return rc;
}

// Box characters by their index among the 12.
enum : int { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3, kTop = 4, kBottom = 5, kSide = 6 };

// A box or line drawn on the screen itself (BBNOGUIBOX), 1-based: a line
// joins the lines already there; -1 when it leaves the screen.
int uNonGuiBox(int r1, int c1, int r2, int c2, int clear) {
  int rows = 0, cols = 0;
  SM_GetCurrentScreenSize(&rows, &cols);
  // Refused before roll, attribute or cursor is touched, so a result of -1 leaves the screen as it
  // was.
  if (r1 <= 0 || c1 <= 0 || r2 > rows || c2 > cols) return -1;
  // Writing the bottom right cell can make a terminal scroll, which would shift the figure. Roll
  // is therefore turned off for a figure that reaches that cell.
  const bool corner = r2 == rows && c2 == cols;
  const int roll = SM_GetRoll();
  if (corner) SM_RollOff();
  int row = 0, col = 0;
  SM_GetCursorPosition(&row, &col);
  // A negative attribute is taken as 0; its sign bits would otherwise stay in the value joined
  // with kAttrGraphics.
  const int attr = std::max(0, SM_GetCurrentAttribute());
  const int a = attr | kAttrGraphics;
  // Takes 1-based cells and a box index instead of a character; SMchange counts from 0. The
  // graphics attribute marks the cell as a line, which is how old() recognises it when a later
  // line crosses it.
  auto put = [&](int r, int c, int index) { SMchange(r - 1, c - 1, index, a); };
  // The line character under a cell, -1 for any other character.
  auto old = [](int r, int c) { return (SM_GetAttr(r - 1, c - 1) & kAttrGraphics) ? SM_GetChar(r - 1, c - 1) : -1; };
  // Position along a line: 0 at its start, 1 between, 2 at its end. A line from column 3 to 6
  // gives 0, 1, 1, 2; a line of a single cell gives 0.
  auto place = [](int at, int first, int last) { return at == first ? 0 : at == last ? 2 : 1; };
  // Tested before the columns, so a single cell is drawn as a horizontal line. The old character
  // is read before put replaces it, since the joined character depends on both.
  if (r1 == r2) {
    for (int c = c1; c <= c2; ++c) put(r1, c, w2_join_line(old(r1, c), place(c, c1, c2), false));
  } else if (c1 == c2) {
    for (int r = r1; r <= r2; ++r) put(r, c1, w2_join_line(old(r, c1), place(r, r1, r2), true));
  } else {
    for (int c = c1; c <= c2; ++c) {
      put(r1, c, c == c1 ? kTopLeft : c == c2 ? kTopRight : kTop);
      put(r2, c, c == c1 ? kBottomLeft : c == c2 ? kBottomRight : kBottom);
    }
    // The sides run strictly between the two edges, so a box of two rows has none. The inside is
    // blanked with the plain attribute, without the graphics bit, so that old() does not take the
    // blanks for lines.
    for (int r = r1 + 1; r < r2; ++r) {
      put(r, c1, kSide);
      if (clear)
        for (int c = c1 + 1; c < c2; ++c) SMchange(r - 1, c - 1, ' ', attr);
      put(r, c2, kSide);
    }
  }
  // Attribute and cursor go back to what the program had set before the figure was drawn.
  SM_ChangeAttribute(attr);
  SM_CursorPosition(row, col);
  // Roll comes back only when it was on at the start, so a program that had turned it off keeps it
  // off.
  if (corner && roll) SM_RollOn();
  SM_FlushBuffer();
  return 0;
}

// BBNOGUIBOX draws on the screen itself; BBOLDGUIBOX leaves the clearing
// to the client; otherwise the inside is
// blanked through the screen manager, the cursor put back afterwards.
int boxit() {
  const int r1 = usr::nget(1), c1 = usr::nget(2), r2 = usr::nget(3), c2 = usr::nget(4);
  // The clear flag is read only when at least six arguments are passed; otherwise the inside is
  // left alone.
  const int clear = usr::narg() >= 6 ? usr::nget(6) : 0;
  if (setting_yes("BBNOGUIBOX")) return uNonGuiBox(r1, c1, r2, c2, clear);
  if (setting_yes("BBOLDGUIBOX")) return W_Box(r1, c1, r2, c2, clear);
  // The client is told not to clear, since the loop below does it. A failed box is not blanked.
  const int rc = W_Box(r1, c1, r2, c2, 0);
  if (rc != 0 || !clear) return rc;
  int row = 0, col = 0;
  SM_GetCursorPosition(&row, &col);
  // The width without the two sides: columns 5 to 10 give 4 blanks, for columns 6 to 9. Sides that
  // touch or coincide give an empty string instead of a negative size.
  const std::string blanks(static_cast<size_t>(std::clamp(c2 - c1 - 1, 0, kBoxBlankMax)), ' ');
  for (int r = r1 + 1; r <= r2 - 1; ++r) {
    // Positions count from 0, so the 1-based column c1 + 1, the first one inside, is c1 here.
    SM_CursorPosition(r - 1, c1);
    SM_WriteString(blanks.c_str());
  }
  SM_CursorPosition(row, col);
  SM_FlushBuffer();
  return 0;
}

int wsregion() { return W_SetScroll(usr::nget(1), usr::nget(2)); }
int wscrollup() { return W_ScrollUp(usr::nget(1)); }
int wscrolldown() { return W_ScrollDown(usr::nget(1)); }

int watsay() {
  const std::string name = name_arg();
  std::string text = usr::text(4, kTextMax);
  // The text ends at its first 0 byte. The cut comes before the translation, and a text left empty
  // returns 0 without a call to the client.
  text = text.substr(0, std::strlen(text.c_str()));
  if (text.empty()) return 0;
  uWTranslateOutward(text);
  return W_AtSay(name.c_str(), usr::nget(2), usr::nget(3), text.c_str(), usr::nget(5));
}

// The client is given the fifth argument, then the fourth, as its rows and
// columns; the window then comes to the top.
int wresize() {
  const std::string name = name_arg();
  // With fewer than four arguments there is no new size, and the window is restored instead.
  if (usr::narg() < 4) return W_Restore(name.c_str());
  const int rc = W_Resize(name.c_str(), usr::nget(2), usr::nget(3), usr::nget(5), usr::nget(4));
  if (rc != 0) return rc;
  return W_Top(name.c_str());
}

// --- menus: the client shows them, the table keeps their names ---

void add_names(const std::string& menu_name, const std::string& window_name) {
  // Callers check nmenu against kMaxMenus before they ask the client for the menu; nothing here
  // guards the table's end.
  MenuRecord& m = menu[nmenu++];
  m = MenuRecord{};
  std::memcpy(m.name, menu_name.data(), std::min<size_t>(menu_name.size(), kWindowNameLen));
  std::memcpy(m.window, window_name.data(), std::min<size_t>(window_name.size(), kWindowNameLen));
  // The keys are set one by one to kNoKeyValue, the table's mark for a key without a value.
  for (int32_t& k : m.fkey) k = kNoKeyValue;
}

// Closes the gap, so every later menu moves down by one and indexes found earlier no longer hold.
// Removing 1 of 4 moves 2 to 1 and 3 to 2, resets entry 3 and leaves nmenu at 3. The index must be
// a valid one.
void remove_names(int i) {
  for (int j = i; j + 1 < nmenu; ++j) menu[j] = menu[j + 1];
  menu[--nmenu] = MenuRecord{};
}

// A list of counted strings: its texts are translated outward (a disabled
// item's "!" as it is) when the counted strings end exactly at the end of
// the text or at its 0 byte.
std::vector<std::string> list_arg(int n) {
  const std::string bytes = usr::text(n, 1 << 20);
  int used = 0;
  std::vector<std::string> list =
      menu_list(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), &used);
  // With 11 bytes, the strings must use all 11, or 10 with a 0 as the last byte. Anything else
  // leaves the texts untranslated.
  const bool whole = used == static_cast<int>(bytes.size()) ||
                     (used + 1 == static_cast<int>(bytes.size()) && bytes[static_cast<size_t>(used)] == '\0');
  if (whole)
    for (std::string& t : list) {
      // The mark is taken off before the translation and put back after it, so only the item's own
      // text changes.
      const bool off = !t.empty() && t[0] == '!';
      std::string rest = t.substr(off ? 1 : 0);
      uWTranslateOutward(rest);
      t = (off ? "!" : "") + rest;
    }
  return list;
}

int mcreate() {
  const std::string name = name_arg(), win = usr::text(2, kWindowNameLen);
  const std::string heading = gui_text_out(3, kTextMax);
  const std::vector<std::string> items = list_arg(4), descs = list_arg(5);
  int kind = usr::nget(6);
  // A menu of kind 0 that comes with descriptions is made as kind 2; any other kind is passed on
  // as given.
  if (kind == 0 && !descs.empty()) kind = 2;
  // Checked before the client is asked, as it would otherwise show a menu that has no entry and
  // that mdelete and maction could not find.
  if (nmenu >= kMaxMenus) return kWinTableFull;
  const int rc = M_Create(win.c_str(), name.c_str(), kind, heading.c_str(), items, descs);
  if (rc == 0) add_names(name, win);
  return rc;
}

int mdelete() {
  const std::string name = name_arg();
  const int i = uMfind(name.c_str());
  if (i < 0) return kWinUnknown;
  const int rc = M_Delete(name.c_str());
  // The entry goes even when the client reports a failure, and the program still gets that status.
  // gui_window_remove differs: it frees the pane only on success.
  remove_names(i);
  return rc;
}

int mfkey() {
  const int key = usr::nget(2);
  // Keys count from 1 to kMenuKeys; others are refused without asking the client.
  if (key < 1 || key > kMenuKeys) return kWinTooLarge;
  return M_Mfkey(name_arg().c_str(), key, usr::nget(3));
}

// The client's choice reaches the program as a terminal user's would: the
// result into argument 2, the item's text and the current item when asked.
int maction() {
  const std::string name = name_arg();
  if (uMfind(name.c_str()) < 0) return kWinUnknown;
  int item = usr::nget(2), result = 0;
  const bool want_text = usr::narg() >= 4, want_cur = usr::narg() >= 5;
  char text[kGuiSlot] = {};
  // Goes in as the room for the text, at most what fits the local buffer with its 0 byte, and is
  // afterwards the number of bytes copied to argument 4.
  int length = want_text ? std::min(usr::sout(4), kGuiSlot - 1) : 0;
  const int rc = M_Action(name.c_str(), &item, want_text ? text : nullptr, &length, &result);
  // On a failure no argument is changed. Argument 2 matters here, since it holds the item on entry
  // and the result on return.
  if (rc != 0) return rc;
  if (want_text) {
    std::memcpy(usr::addr(4), text, static_cast<size_t>(length));
    usr::sfix(4, length);
  }
  usr::nput(2, result);
  if (want_cur) usr::nput(5, item);
  return 0;
}

}  // namespace

WindowHandler gui_window_handler(int slot) {
  static constexpr struct {
    int slot;
    WindowHandler handler;
  } kClient[] = {
      {kWdelete, wdelete}, {kWhide, whide},       {kWshow, wshow},           {kWmove, wmove},     {kWtop, wtop},
      {kWbottom, wbottom}, {kWstat, wstat},       {kMcreate, mcreate},       {kMdelete, mdelete}, {kMaction, maction},
      {kWerase, werase},   {kMfkey, mfkey},       {kWtitle, wtitle},         {kWclear, wclear},   {kBox, boxit},
      {kWinfo, winfo},     {kWsregion, wsregion}, {kWscrollup, wscrollup},   {kWscrolldown, wscrolldown},
      {kWatsay, watsay},   {kWresize, wresize},
  };
  // The search compares slot numbers, so the table's order does not matter, and a new handler
  // needs only its own pair.
  for (const auto& c : kClient)
    if (c.slot == slot) return c.handler;
  return nullptr;
}

int gui_window_start() {
  const int rc = W_Initialise();
  // The screen is cleared only after a successful start.
  if (rc == 0) uED();
  return rc;
}

// The window is known by its upper-case key, while the title keeps the spelling given: "Main" is
// made as MAIN and titled "Main". Both are cut at kWindowNameLen characters.
int gui_window_add(const char* name, int row, int col, int rows, int cols, int flags) {
  char key[kWindowNameLen + 1] = {};
  for (int i = 0; i < kWindowNameLen && name[i]; ++i)
    key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  std::string label(name, strnlen(name, kWindowNameLen));
  // Drops the top bit of each title character, so 0xC1 becomes 0x41. The key is not changed by
  // this.
  if (uSTRIP)
    for (char& c : label) c = static_cast<char>(c & 0x7F);
  int rc = W_Create(key, row, col, rows, cols, flags);
  if (rc != 0) return rc;
  rc = W_Style(key, flags);
  if (flags & kWinTitle) rc = W_Title(key, label.c_str(), 0);
  // The flags are kept only when the name table has an entry under the key after the client made
  // the window.
  if (const int i = uGUIWfind(key); i >= 0) window[i].flags = flags;
  return rc;
}

int gui_window_show(const char* name) { return W_Show(name); }
int gui_window_hide(const char* name) { return W_Hide(name); }

// A deleted window's pane goes with its entry.
int gui_window_remove(const char* name) {
  // The index is taken before the deletion, as the name may not be found afterwards. Panes are
  // numbered from 1, hence i + 1 below.
  const int i = uGUIWfind(name);
  const int rc = W_Delete(name);
  if (rc == 0 && i >= 0) SMQGXFreePane(i + 1);
  return rc;
}

void gui_window_clear(int i) {
  // An index outside the table, or an entry with a negative handle, is passed over without a call
  // to the client.
  if (i >= 0 && i < nwin && window[i].handle >= 0) W_Clear(entry_name(i).c_str());
}

void gui_window_stats(int i, int* rows, int* cols) {
  *rows = *cols = 0;
  if (i >= 0 && i < nwin && window[i].handle >= 0) W_Stats(entry_name(i).c_str(), rows, cols);
}

// The buffer must hold kGuiSlot bytes: up to kGuiSlot - 1 characters and the 0. A failed request
// gives an empty name, which wstat turns into kWinUnknown.
void gui_window_name(char* buf) {
  std::string name;
  if (W_GetGUIOpt(kOptionCurrentWindow, name, kGuiSlot - 1) != 0) name.clear();
  std::memcpy(buf, name.c_str(), name.size() + 1);
}

// The menu's name also serves as its window name, with no heading and no descriptions. Every
// failure, a full table included, comes back as -1.
int gui_help_menu_add(const char* name, const std::vector<std::string>& items) {
  if (nmenu >= kMaxMenus) return -1;
  const std::string n(name, strnlen(name, kWindowNameLen));
  const int rc = M_Create(n.c_str(), n.c_str(), 0, "", items, {});
  if (rc == 0) add_names(n, n);
  return rc == 0 ? 0 : -1;
}

// An unknown menu and a failed action both give 0. The item and its text are received only because
// M_Action needs somewhere to put them.
int gui_help_menu_action(const char* name) {
  if (uMfind(name) < 0) return 0;
  char text[kHelpTextRoom];
  int item = 0, length = kHelpTextRoom, result = 0;
  return M_Action(name, &item, text, &length, &result) == 0 ? result : 0;
}

int gui_help_menu_delete(const char* name) {
  const int i = uMfind(name);
  if (i < 0) return -1;
  const int rc = M_Delete(name);
  // As in mdelete, the entry goes whatever the client answers.
  remove_names(i);
  return rc;
}
