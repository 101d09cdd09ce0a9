// The window layer's facade with the graphical client (see gui_mirror.h).
#include "screen/gui_mirror.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/base_state.h"
#include "base/console.h"
#include "base/terminal.h"
#include "qrt/config_access.h"
#include "screen/gui_objects.h"
#include "screen/gui_protocol.h"
#include "screen/keyboard_map.h"
#include "screen/screen_manager.h"
#include "screen/screen_panes.h"
#include "screen/screen_state.h"
#include "screen/terminal_verbs.h"
#include "screen/window_engine.h"

namespace {

// Command numbers.
enum : int {
  kMake = 21, kDelete = 22, kTitle = 23, kAtSay = 24, kMove = 25, kResize = 26, kTop = 27, kBottom = 28,
  kScroll = 29, kScrollDown = 30, kScrollUp = 31, kHide = 32, kErase = 33, kClear = 34, kInfo = 35, kStyle = 36,
  kShow = 37, kRestore = 38, kBox = 39, kMenuBar = 41, kMenuList = 42, kMenuDelete = 44, kMenuKey = 45,
  kCursor = 46, kMenuAction = 49, kWoff = 50, kWon = 51, kSize = 77, kMenuBlock = 131,
};
// The number that ends a make command.
constexpr int kMakeTail = 9;
// Client option 9: the client's current window name.
constexpr int kOptionCurrentWindow = 9;
// With the offset, key 25 stands for key code 201 and key 39 for 215.
constexpr int kKeySequenceFirst = 25, kKeySequenceLast = 39, kKeyCodeOffset = 176;

// Builds the fixed-width form that the name table stores: upper-cased, cut at kWindowNameLen and
// padded with zeros. A name that fills the width has no NUL, so keys are compared with memcmp and
// not as C strings.
void name_key(const char* name, char* key) {
  std::memset(key, 0, kWindowNameLen);
  for (int i = 0; i < kWindowNameLen && name[i]; ++i)
    key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
}

// The pane of a name: its entry + 1, 0 (the base) for an unknown name.
int pane_of(const char* name) { return uGUIWfind(name) + 1; }

// A command of a window's name and numbers.
int name_numbers_command(int command, const char* name, std::initializer_list<int> values) {
  // The status is read straight after the command, so a caller that ignores the result still
  // leaves no unread reply for the next command.
  uGUI_hdr(command);
  uGUI_str_u(name);
  for (int v : values) uGUI_num(v);
  uGUI_end();
  return uGUI_read_status();
}

// A command of the name alone.
int status_of(const char* name, int command) { return name_numbers_command(command, name, {}); }

// A command of the name alone, after the console's pending output.
int name_command(const char* name, int command) {
  // Text still waiting in the console belongs to the state before this command, so it goes out
  // first.
  uCONflush();
  return status_of(name, command);
}

int numbers_command(int command, std::initializer_list<int> values) {
  uGUI_hdr(command);
  for (int v : values) uGUI_num(v);
  uGUI_end();
  return uGUI_read_status();
}

}  // namespace

namespace {

// Tells the client first and changes the panes, the cursor and the shown count only after a status
// of 0. Clients from 309 on answer with status, row, column and flags in one reply; older ones
// send the status alone.
int show_or_hide(const char* name, bool show) {
  uCONflush();
  uGUI_hdr(show ? kShow : kHide);
  uGUI_str_u(name);
  uGUI_end();
  if (iGUIVersion >= 309) {
    GuiSlot slots[4];
    // A reply of the wrong shape returns before any pane or count changes.
    if (uGUI_read_reply_sigoff(slots, 4) != 4) return kGuiBadReply;
    const int status = std::atoi(slots[0]);
    if (status != 0) return status;
    const int p = pane_of(name);
    // An unknown name gives pane 0, so a show then selects the base pane, while a hide leaves the
    // base pane alone.
    if (show) SMQGXChangePane(p, 1);
    else if (p != 0) SMQGXHidePane(p);
    UpdateCursorAndEmulatorRecord(show ? 1 : 0, std::atoi(slots[1]), std::atoi(slots[2]), std::atoi(slots[3]) & 255);
    return 0;
  }
  const int status = uGUI_read_status();
  if (status != 0) return status;
  // This branch runs only for clients below 309, for which UpdateCursorAndEmulatorRecord asks the
  // cursor itself. The 1, 1 and 0 passed here are therefore overwritten before use.
  if (bUpdateCursorOnShow) {
    UpdateCursorAndEmulatorRecord(show ? 1 : 0, 1, 1, 0);
  } else if (show) {
    WindowShown();
  } else {
    // The hide path without a cursor query marks the cursor to be asked later, then lowers the
    // shown count.
    uGUIUpdateCUPNextTime();
    WindowHidden();
  }
  return 0;
}

// Raising or lowering a window: the cursor is asked again afterwards; the
// window's pane goes on top (current) or to the bottom of the chain.
int restack(const char* name, bool top) {
  uGUIUpdateCUPNextTime();
  const int status = name_command(name, top ? kTop : kBottom);
  // The pane chain follows only when the client accepted the command; after a refusal both sides
  // keep their order.
  if (status == 0) {
    const int p = pane_of(name);
    SMQGXHidePane(p);
    if (top) SMQGXChangePane(p, 1);
    else SMQGXAddToBot(p);
  }
  return status;
}

// Block menus are on by default: only a value that begins with N or n turns them off, and an unset
// variable does not.
bool fast_menu_off() {
  const char* v = uGETenv("BBGUIFASTMENU");
  return v && (v[0] == 'N' || v[0] == 'n');
}

}  // namespace

// Entries with handle -1 are free but may still hold the name of a deleted window, so the handle
// is tested along with the name.
int uGUIWfind(const char* name) {
  char key[kWindowNameLen];
  name_key(name, key);
  for (int i = 0; i < nwin; ++i)
    if (window[i].handle != -1 && std::memcmp(window[i].name, key, kWindowNameLen) == 0) return i;
  return -1;
}

int W_Find(const char* name) { return uGUIWfind(name); }

int W_GetHandle(const char* name) {
  int h;
  // A null or empty name asks for the current display. "$BASE" is matched exactly, in upper case,
  // before the table is searched.
  if (!name || !name[0]) h = W2_SetCurrentDisplay(-1);
  else if (std::strcmp(name, "$BASE") == 0) h = base_handle;
  else if (const int i = uGUIWfind(name); i >= 0) h = window[i].handle;
  else h = -1;
  return h < 0 ? -1 : h;
}

int GetWindowSize(int index, int* rows, int* cols) {
  // Without a client the result is 0 and rows and cols stay untouched, so a caller that does not
  // test uGUI itself must preset them.
  if (!uGUI) return 0;
  if (index < 0 || index >= nwin) return kGuiBadReply;
  // One byte longer than the table's name, because a name that fills its field has no NUL there.
  char name[kWindowNameLen + 1] = {};
  std::memcpy(name, window[index].name, kWindowNameLen);
  uGUI_hdr(kSize);
  uGUI_str_u(name);
  uGUI_end();
  int a = 0, b = 0, c = 0, d = 0;
  const int status = uGUI_read_info(&a, &b, &c, &d);
  // Both sizes are stored for any reply of the right shape, even when its status is not 0.
  if (status != kGuiBadReply) {
    *rows = c;
    *cols = d;
  }
  return status;
}

int GetSMQGXPane() {
  if (!uGUI) return -1;
  std::string name;
  // The status has to be tested along with the empty name, since a failed query leaves the name
  // empty too.
  return W_GetGUIOpt(kOptionCurrentWindow, name, kGuiSlot - 1) == 0 && name.empty() ? 0 : -1;
}

// Picks a table entry, has the client make the window, and only then fills the entry in. A refused
// make leaves the table and the handle counter as they were.
int W_Make(const char* name, int row, int col, int rows, int cols, int flags) {
  if (!uGUI) return kGuiNoClient;
  int entry = -1;
  // The lowest freed entry is reused before the table grows. An entry's index + 1 is its pane
  // number, so entries must not be moved.
  for (int i = 0; i < nwin && entry < 0; ++i)
    if (window[i].handle == -1) entry = i;
  if (entry < 0) {
    // The full table is detected before anything is sent, so the client does not make a window
    // that has no entry here.
    if (nwin >= kMaxWindowNames) return 9;
    entry = nwin;
  }
  char key[kWindowNameLen];
  name_key(name, key);
  uCONflush();
  const int status = name_numbers_command(kMake, name, {row, col, rows, cols, flags, kMakeTail});
  if (status != 0) return status;
  if (entry == nwin) ++nwin;
  std::memcpy(window[entry].name, key, kWindowNameLen);
  // A reused entry gets a fresh number too. If windows with handles 0 and 1 exist and the first is
  // deleted, the next window takes entry 0 with handle 2.
  window[entry].handle = handle_count++;
  return 0;
}

int W_Create(const char* name, int row, int col, int rows, int cols, int flags) {
  return W_Make(name, row, col, rows, cols, flags);
}

int W_Delete(const char* name) {
  if (!uGUI) return kGuiNoClient;
  // The client is told before the name is looked up.
  const int status = name_command(name, kDelete);
  // A window the client refuses to delete keeps its entry.
  if (status != 0) return status;
  const int h = W_GetHandle(name);
  // The client accepted the name but the table does not know it; the caller gets -1.
  if (h < 0) return -1;
  // The entry is found through its handle, so an empty name frees the entry of the current
  // display. "$BASE" leaves the table as it is, even if an entry has the same handle.
  for (int i = 0; i < nwin; ++i)
    if (window[i].handle == h && std::strcmp(name, "$BASE") != 0) {
      // Only the handle is reset: the name stays behind and nwin does not shrink, so the other
      // entries keep their indexes and panes.
      window[i].handle = -1;
      break;
    }
  return 0;
}

// The name travels upper-cased, the title text as given; the place argument has no effect here.
int W_Title(const char* name, const char* text, int /*place*/) {
  if (!uGUI) return kGuiNoClient;
  uGUI_hdr(kTitle);
  uGUI_str_u(name);
  uGUI_str(text);
  uGUI_end();
  return uGUI_read_status();
}

int W_AtSay(const char* name, int row, int col, const char* text, int attribute) {
  if (!uGUI) return kGuiNoClient;
  uGUI_hdr(kAtSay);
  uGUI_str_u(name);
  // This command counts from 1, so row 0 and column 0 go out as 1 and 1.
  uGUI_num(row + 1);
  uGUI_num(col + 1);
  uGUI_str(text);
  uGUI_num(attribute);
  uGUI_end();
  return uGUI_read_status();
}

int W_Move(const char* name, int row, int col) {
  if (!uGUI) return kGuiNoClient;
  return name_numbers_command(kMove, name, {row, col});
}

int W_Resize(const char* name, int row, int col, int rows, int cols) {
  if (!uGUI) return kGuiNoClient;
  // The pane is resized only once the client has accepted the new size.
  const int status = name_numbers_command(kResize, name, {row, col, rows, cols});
  if (status != 0) return status;
  const int i = uGUIWfind(name);
  // The client has done the resize but there is no entry and so no pane to adjust; that still
  // counts as success.
  if (i < 0) return 0;
  int r = rows, c = cols;
  // The client may have settled on another size than the one asked for, so it is queried, and the
  // requested size serves only when the query fails.
  if (GetWindowSize(i, &r, &c) != 0) r = rows, c = cols;
  SMQGXResizePane(i + 1, r, c);
  // A resize also makes the window's pane the current one, unless it already is.
  if (SMQGXGetCurrPane() != i + 1) SMQGXChangePane(i + 1, 0);
  return 0;
}

int W_Top(const char* name) { return uGUI ? restack(name, true) : kGuiNoClient; }
int W_Bottom(const char* name) { return uGUI ? restack(name, false) : kGuiNoClient; }

int W_SetScroll(int top, int bottom) {
  if (!uGUI) return kGuiNoClient;
  return numbers_command(kScroll, {top, bottom});
}

int W_ScrollRegion(const char* /*name*/, int top, int bottom) { return W_SetScroll(top, bottom); }

int W_ScrollDown(int n) {
  if (!uGUI) return kGuiNoClient;
  // The call reads the client's status to clear it from the line, but the result is dropped and
  // the caller gets 0. W_ScrollUp does the same.
  numbers_command(kScrollDown, {n});
  return 0;
}

int W_ScrollUp(int n) {
  if (!uGUI) return kGuiNoClient;
  numbers_command(kScrollUp, {n});
  return 0;
}

int W_Hide(const char* name) { return uGUI ? show_or_hide(name, false) : kGuiNoClient; }
int W_Show(const char* name) { return uGUI ? show_or_hide(name, true) : kGuiNoClient; }

int W_Erase() {
  if (!uGUI) return kGuiNoClient;
  uGUI_hdr(kErase);
  uGUI_end();
  // All panes are hidden before the status is read, so this happens whatever the client answers,
  // unlike in W_Clear.
  SMQGXHideAll();
  return uGUI_read_status();
}

int W_Clear(const char* name) {
  if (!uGUI) return kGuiNoClient;
  uGUIUpdateCUPNextTime();
  const int status = status_of(name, kClear);
  // The pane is cleared only after the client's 0. An unknown name that the client accepts clears
  // the base pane, number 0.
  if (status == 0) SMQGXClearPane(pane_of(name));
  return status;
}

int W_Info(const char* name, unsigned char* four) {
  if (!uGUI) return kGuiNoClient;
  uGUI_hdr(kInfo);
  uGUI_str_u(name);
  uGUI_end();
  int v[4] = {};
  const int status = uGUI_read_info(&v[0], &v[1], &v[2], &v[3]);
  // At a reply of the wrong shape the caller's four bytes stay as they were. Otherwise each number
  // loses its high bits: 300 is stored as 44.
  if (status != kGuiBadReply)
    for (int i = 0; i < 4; ++i) four[i] = static_cast<unsigned char>(v[i] & 0xFF);
  return status;
}

int W_Style(const char* name, int flags) {
  if (!uGUI) return kGuiNoClient;
  auto set = [flags](int bit) { return (flags & bit) ? 1 : 0; };
  // The six bits go out as separate 0 or 1 fields in this fixed order. Flags of 41, which is 32 +
  // 8 + 1, are sent as 1, 1, 1, 0, 0, 0.
  return name_numbers_command(kStyle, name, {set(8), set(32), set(1), set(4), set(64), set(16)});
}

int W_Restore(const char* name) {
  if (!uGUI) return kGuiNoClient;
  const int status = status_of(name, kRestore);
  if (status != 0) return status;
  const int i = uGUIWfind(name);
  int rows = 0, cols = 0;
  // The restored size is known only to the client, so it is asked and copied to the pane. When the
  // query fails the pane keeps its old size and the result is still 0.
  if (i >= 0 && GetWindowSize(i, &rows, &cols) == 0) SMQGXResizePane(i + 1, rows, cols);
  return 0;
}

int W_Box(int row, int col, int rows, int cols, int style) {
  // This operation reports a missing client as -8, not 12. With a client it reads no status, so
  // its 0 only means that the command was sent.
  if (!uGUI) return -8;
  uCONflush();
  uGUI_hdr(kBox);
  for (int v : {row, col, rows, cols, style}) uGUI_num(v);
  uGUI_end();
  return 0;
}

int W_GetCup(int* row, int* col) {
  // Pending output can still move the client's cursor, so it has to go out before the position is
  // asked.
  uCONflush();
  uGUI_hdr(kCursor);
  uGUI_end();
  return uGUI_read_curpos(row, col);
}

int W_GetCup2(int* row, int* col) { return W_GetCup(row, col); }

// W_Woff and W_Won treat a missing client as success. With one, the screen manager's switch
// follows only after a status of 0, which keeps both sides in step.
int W_Woff() {
  if (!uGUI) return 0;
  const int status = numbers_command(kWoff, {});
  if (status == 0) SMQGXWoff();
  return status;
}

int W_Won() {
  if (!uGUI) return 0;
  const int status = numbers_command(kWon, {});
  if (status == 0) SMQGXWon();
  return status;
}

// Queries by name without a table look-up, so it also works for a window that has no entry. The
// two outputs come from the third and fourth numbers, as in GetWindowSize.
int W_Stats(const char* name, int* a, int* b) {
  if (!uGUI) return kGuiNoClient;
  uGUI_hdr(kSize);
  uGUI_str_u(name);
  uGUI_end();
  int v[4] = {};
  const int status = uGUI_read_info(&v[0], &v[1], &v[2], &v[3]);
  if (status != kGuiBadReply) {
    *a = v[2];
    *b = v[3];
  }
  return status;
}

// Not supported even when a client is there; the next three send nothing and report success.
int W_Minimise() { return kGuiNoClient; }
int W_Frame(const char*, int) { return 0; }
int W_Shadow(const char*, int, int) { return 0; }
int W_Flush() { return 0; }

// The name is ignored: the bytes go to whatever the terminal panel shows. The length is explicit,
// so text needs no NUL, and no status is read.
int W_WriteString(const char*, const char* text, int n) {
  uGUI_send_block(text, n);
  return 0;
}

int W_WriteChar(const char* name, int c) {
  const char b = static_cast<char>(c);
  return W_WriteString(name, &b, 1);
}

int W_WriteNewLine(const char* name) { return W_WriteChar(name, '\n'); }
int W_WriteTab(const char* name) { return W_WriteChar(name, '\t'); }
int W_Attributes(const char*, const unsigned char*) { return 0; }
int W_SetScreen(int) { return 0; }
int W_SetWindow(const char*, int, int) { return 0; }

// SMQGXWindowChanged takes whether the base panel is on top now and whether it was before. A count
// going from 0 to 1 passes 0 and true, from 1 to 2 passes 0 and false.
void WindowShown() {
  ++iShowCount;
  SMQGXWindowChanged(0, iShowCount == 1);
}

void WindowHidden() {
  const int old = iShowCount;
  // The count stops at 0, so a hide without a matching show cannot make it negative. Going from 1
  // to 0 passes true and false; staying at 0 passes true and true.
  iShowCount = std::max(0, iShowCount - 1);
  SMQGXWindowChanged(iShowCount == 0, old == 0);
}

int W_IsBasePanel() { return iShowCount == 0 ? 1 : 0; }

void UpdateCursorAndEmulatorRecord(int shown, int row, int col, int flags) {
  // Clients below 309 send no cursor with their show or hide reply. All three arguments are
  // replaced by the answer to a query, whose result supplies the flags.
  if (iGUIVersion < 309) flags = W_GetCup(&row, &col);
  // The client counts from 1, the screen manager from 0.
  SM_SetCursorPosition(row - 1, col - 1);
  // From 306 on the lowest flag bit says directly whether the base panel is on top, so nothing has
  // to be counted. Older clients need the count of shows and hides.
  if (iGUIVersion >= 306) {
    const int emulator = flags & 1;
    SMQGXWindowChanged(emulator, bLastWasEmulator);
    bLastWasEmulator = static_cast<unsigned char>(emulator);
    // The count is set, not stepped: however many windows are shown, it becomes 1, and one report
    // of the base panel brings it back to 0.
    iShowCount = emulator ? 0 : 1;
  } else if (shown) {
    WindowShown();
  } else {
    WindowHidden();
  }
}

void uGUIMakeMockDebug() {
  int entry = -1;
  for (int i = 0; i < nwin && entry < 0; ++i)
    if (window[i].handle == -1) entry = i;
  if (entry < 0) {
    // With a full table the name is not entered, and the caller is not told.
    if (nwin >= kMaxWindowNames) return;
    entry = nwin++;
  }
  name_key("DEBUG", window[entry].name);
  // Any handle other than -1 marks the entry as in use. Advancing the counter as well keeps the
  // first real window from also getting handle 0.
  window[entry].handle = 0;
  ++handle_count;
}

int M_Create(const char* window_name, const char* menu_name, int kind, const char* text,
             const std::vector<std::string>& items, const std::vector<std::string>& descriptions) {
  if (!uGUI) return kGuiNoClient;
  int command = kind == 1 ? kMenuBar : kMenuList;
  // Lists, but not bars, go as a separate block to a client with objects, unless the environment
  // turns that off.
  if (uGUI30 && kind != 1 && !fast_menu_off()) command = kMenuBlock;
  uCONflush();
  uGUI_hdr(command);
  // The menu name goes first and the window name second, the reverse of the parameter order.
  uGUI_str_u(menu_name);
  uGUI_str_u(window_name);
  uGUI_str(text);
  // Each entry is a tag, its text and a semicolon: the item Open becomes "IOpen;".
  auto entry = [](std::string& out, char tag, const std::string& t) {
    out += tag;
    out += t;
    out += ';';
  };
  if (command != kMenuBlock) {
    std::string inline_items;
    // Inside the command all items come before all descriptions. Items A and B with description x
    // give "IA;IB;Dx;", while the block form below gives "IA;Dx;IB;".
    for (const std::string& i : items) entry(inline_items, 'I', i);
    for (const std::string& d : descriptions) entry(inline_items, 'D', d);
    uGUIoutputn(inline_items.data(), static_cast<int>(inline_items.size()));
    uGUI_end();
    return uGUI_read_status();
  }
  uGUI_end();
  uCONflush();
  int status = uGUI_read_status_always();
  // The block may follow only when the client has accepted the command.
  if (status != 0) return status;
  // Item i and then description i while descriptions remain.
  std::string data;
  for (size_t i = 0; i < std::max(items.size(), descriptions.size()); ++i) {
    if (i < items.size()) entry(data, 'I', items[i]);
    if (i < descriptions.size()) entry(data, 'D', descriptions[i]);
  }
  // Eight hexadecimal digits and the NUL: 300 bytes of entries are announced as "0000012c".
  char head[9];
  std::snprintf(head, sizeof head, "%08lx", static_cast<unsigned long>(data.size()));
  uGUI_send_block(head, 8);
  if (!data.empty()) TUISendBlock(data.data(), static_cast<int>(data.size()));
  uCONflush();
  status = uGUI_read_status_always();
  // Two statuses follow the block. The second is awaited only after a first one of 0.
  return status == 0 ? uGUI_read_status_always() : status;
}

int M_Delete(const char* menu_name) {
  if (!uGUI) return kGuiNoClient;
  return status_of(menu_name, kMenuDelete);
}

int M_Mfkey(const char* menu_name, int key, int value) {
  if (!uGUI) return kGuiNoClient;
  uGUI_hdr(kMenuKey);
  uGUI_str_u(menu_name);
  uGUI_num(key);
  uGUI_num(value);
  if (key >= kKeySequenceFirst && key <= kKeySequenceLast) {
    const std::string seq = GetRawKeySeq(key + kKeyCodeOffset);
    std::string shown;
    char hex[8];
    for (unsigned char b : seq) {
      // Printable bytes are shown as they are, others as a backslash and upper-case hex digits
      // without padding: bytes 1B 5B 41 become "\1B[A".
      if (std::isprint(b) || b == ' ') {
        shown += static_cast<char>(b);
      } else {
        std::snprintf(hex, sizeof hex, "\\%X", b);
        shown += hex;
      }
    }
    // A key without a sequence is named by its code instead: key 25 has code 201 and is sent as
    // "\C9".
    if (seq.empty()) {
      std::snprintf(hex, sizeof hex, "\\%X", key + kKeyCodeOffset);
      shown = hex;
    }
    uGUI_str(shown.c_str());
  }
  uGUI_end();
  return uGUI_read_status();
}

int M_Action(const char* menu_name, int* item, char* text, int* length, int* result) {
  if (!uGUI) return kGuiNoClient;
  uCONflush();
  // Remembers whether the setting was on, since only then may it be turned on again. That happens
  // at the end of the function, so no return may be added in between.
  const bool isig_was_on = uISIGoff() == 0;
  uGUI_hdr(kMenuAction);
  uGUI_str_u(menu_name);
  uGUI_num(item ? *item : 0);
  uGUI_end();
  // This first status only says that the client took the command; the user's choice arrives in a
  // second reply.
  int status = uGUI_read_status_always();
  if (status == 0) {
    // The user takes as long as needed.
    GuiSlot slots[4];
    if (uGUI_read_reply_no_timeout(slots, 4) != 4) {
      status = kGuiBadReply;
    } else {
      // The reply's own status replaces the first one. Item, result and text are filled even when
      // it is not 0.
      status = std::atoi(slots[0]);
      if (item) *item = std::atoi(slots[1]);
      if (result) *result = std::atoi(slots[2]);
      if (text && length && *length > 0) {
        // No NUL is added, so the caller must go by *length. With room for 5, "Options" is stored
        // as "Optio"; with room for 10, "Open" sets *length to 4.
        const int n = std::min<int>(*length, static_cast<int>(std::strlen(slots[3])));
        std::memcpy(text, slots[3], static_cast<size_t>(n));
        *length = n;
      }
    }
  }
  if (isig_was_on) uISIGon();
  return status;
}
