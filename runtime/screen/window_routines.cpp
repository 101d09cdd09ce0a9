// The window routines of the WINDOWS package on a character terminal, and
// the window layer's start.
#include "screen/window_routines.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/base_state.h"
#include "base/console.h"
#include "qrt/config_access.h"
#include "screen/gui_mirror.h"
#include "screen/gui_protocol.h"
#include "screen/gui_windows.h"
#include "screen/gui_transfer.h"
#include "screen/package_args.h"
#include "screen/menus.h"
#include "screen/screen_manager.h"
#include "screen/screen_panes.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "screen/terminal_verbs.h"
#include "screen/window_engine.h"
#include "screen/window_store.h"
#include "store/store_state.h"

namespace {

// Carries out the CALLs of the window package by tying the names a program uses to handles of the
// window engine. window_handler picks the handler for a slot; the handler reads its arguments
// through usr, looks the name up in the window table and passes the handle to W2_ functions, whose
// code it returns. The table and base_handle are set up by uWinit, so it has to succeed first;
// uWadd runs it on demand when windows are off but not configured off. While uGUI is set, the
// shared functions pass their work to the gui_ functions instead.
constexpr int kAtSayMax = 7167;
constexpr int kTitleMax = 255;
constexpr int kSpecFixed = 6;
constexpr int kMaxMapBytes = 16;

// Slots of the routines whose handlers live here.
enum Slot : int {
  kWcreate = 1, kWdelete = 2, kWhide = 3, kWshow = 4, kWmove = 5, kWtop = 6, kWbottom = 7, kWstat = 8,
  kWerase = 12, kWmake = 14, kWon = 15, kWoff = 16, kWtitle = 17, kWclear = 18, kBox = 19, kWinfo = 20,
  kWsregion = 21, kWscrollup = 22, kWscrolldown = 23, kWatsay = 25, kWresize = 26, kGon = 76, kGoff = 77
};
constexpr int kFileTransfer = 30;

// The key is upper-case and padded with zeros to its full length, which lets find_key compare it
// with memcmp. "main" becomes "MAIN" and zeros. Names that differ only after kWindowNameLen
// characters count as the same window.
void key_of(const char* name, int n, char* key) {
  std::memset(key, 0, kWindowNameLen);
  for (int i = 0; i < n && i < kWindowNameLen && name[i]; ++i)
    key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
}

// Entries with handle -1 are passed over, because deleting a window leaves its old name in the
// entry.
int find_key(const char* key) {
  for (int i = 0; i < nwin; ++i)
    if (window[i].handle != -1 && std::memcmp(window[i].name, key, kWindowNameLen) == 0) return i;
  return -1;
}


// The window named by argument 1; an unknown name stores 1 into the error
// variable at position p (or fails the CALL without one) and returns to it.
int whandle(int p) {
  const std::string name = usr::text(1, kWindowNameLen);
  const int h = namtoh(name.c_str());
  if (h >= 0) return h;
  // The handler ends at usr::rtn(): if that call came back, control would run on into
  // usr::error(). Callers can therefore use the returned handle without testing it.
  if (usr::narg() >= p) {
    usr::nput(p, kWinUnknown);
    usr::rtn();
  }
  usr::error();
}

// Each logical attribute maps to itself; with swap, 0 maps to 1 and 1 to 0, which also exchanges
// the frame and shadow attributes that uWadd takes from map[0] and map[1].
int identity_map_add(const std::string& name, int row, int col, int rows, int cols, int flags, bool swap) {
  uint8_t map[kMaxMapBytes];
  for (int i = 0; i < kMaxMapBytes; ++i) map[i] = static_cast<uint8_t>(i);
  if (swap) std::swap(map[0], map[1]);
  return uWadd(name.c_str(), row, col, rows, cols, flags, map);
}

int wcreate() {
  const std::string name = usr::text(1, kWindowNameLen);
  // The description is binary: row, column, rows, columns, flags and the map length n, one byte
  // each, then n map bytes.
  const std::string spec = usr::text(2, kSpecFixed + kMaxMapBytes + 1);
  if (spec.size() < kSpecFixed) return kWinTooShort;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(spec[i]); };
  const int n = byte(5);
  if (n > kMaxMapBytes) return kWinTooLarge;
  uint8_t map[kMaxMapBytes];
  for (int i = 0; i < kMaxMapBytes; ++i) map[i] = static_cast<uint8_t>(i);
  // The map may end early: entries that n or the text does not reach keep their identity value.
  for (int i = 0; i < n && kSpecFixed + static_cast<size_t>(i) < spec.size(); ++i) {
    const int b = byte(kSpecFixed + static_cast<size_t>(i));
    if (b == 0) return kWinTooLarge;
    // Map bytes are 1-based up to 16, so 7 gives 6 and 16 gives 15. Above 16 the low four bits
    // count, so 0x27 gives 7. Zero was refused above, as it would give -1.
    map[i] = static_cast<uint8_t>(b <= 16 ? b - 1 : b & 15);
  }
  return uWadd(name.c_str(), byte(0), byte(1), byte(2), byte(3), byte(4), map);
}

int wmake() {
  const int flags = usr::nget(6);
  return identity_map_add(usr::text(1, kWindowNameLen), usr::nget(2), usr::nget(3), usr::nget(4), usr::nget(5), flags,
                          (flags & kWinSwapNormal) != 0);
}

int wdelete() {
  const int h = whandle(2);
  const int rc = W2_DeleteLogicalDisplay(h);
  // The entry is freed only after the engine has deleted the display, so a failed delete leaves
  // the name usable. uWadd can take the freed entry again.
  if (rc == 0) window[htow(h)].handle = -1;
  return rc;
}

int wshow() {
  const int h = whandle(2);
  const int rc = W2_ShowWindow(h);
  if (rc == 0) W2_SetCurrentDisplay(h);
  return rc;
}

int whide() {
  const int rc = W2_HideWindow(whandle(2));
  // Hiding may leave no window current, so a current one is chosen again, whether or not the hide
  // worked.
  uWtop_current();
  return rc;
}

int wtop() {
  const int rc = W2_RaiseWindow(whandle(2));
  uWtop_current();
  return rc;
}

int wbottom() {
  int rc = W2_DropWindow(whandle(2));
  // The base display is dropped after the window, so that the window ends just above it instead of
  // disappearing behind it.
  if (rc == 0 && base_handle >= 0) rc = W2_DropWindow(base_handle);
  uWtop_current();
  return rc;
}

int wmove() {
  const int h = whandle(4);
  int row = usr::nget(2), col = usr::nget(3);
  // The program gives the outer corner while the engine places the text area, which starts one
  // cell further in: 5,10 becomes 6,11 for a framed window.
  if (w2_record(h)->framed) ++row, ++col;
  return W2_PositionWindowOnScreen(h, row, col);
}

int wstat() {
  int h;
  // An empty first argument asks for the top window, and its name is stored back into that
  // argument, cut to the room there. The base display has no entry in the table, so kWinUnknown
  // comes back when it is on top.
  if (usr::alen(1) == 0) {
    h = w2.top;
    if (h < 0) return kW2NoWindow;
    const int i = htow(h);
    if (i < 0) return kWinUnknown;
    const int room = usr::sout(1);
    // A name of full length has no closing zero, hence strnlen with the limit.
    const int n = std::min<int>(room, static_cast<int>(strnlen(window[i].name, kWindowNameLen)));
    std::memcpy(usr::addr(1), window[i].name, static_cast<size_t>(n));
    usr::sfix(1, n);
  } else {
    h = whandle(4);
  }
  const W2Window* w = w2_record(h);
  usr::nput(2, w->drows);
  usr::nput(3, w->dcols);
  return 0;
}

int winfo() {
  const int h = whandle(3);
  if (usr::sout(2) < 4) return kW2Range;
  int info[8];
  W2_info(h, info);
  char* out = usr::addr(2);
  // One byte goes out for each of the first four values, so only the low eight bits survive: 80 is
  // kept, 256 would become 0.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(info[i] & 0xFF);
  usr::sfix(2, 4);
  return 0;
}

int werase() {
  for (int i = 0; i < nwin; ++i) {
    if (window[i].handle < 0 || window[i].handle == base_handle) continue;
    const int rc = W2_HideWindow(window[i].handle);
    // A window that is already hidden is no failure here. Another code ends the loop at once, with
    // the later windows still shown.
    if (rc != 0 && rc != kW2NotShown) return rc;
  }
  uWtop_current();
  return 0;
}

int wtitle() {
  const int h = whandle(4);
  const std::string title = usr::text(2, kTitleMax);
  return W2_TitleWindow(h, -1, -1, usr::nget(3), title.c_str());
}

int wclear() { return W2_ClearLogicalDisplay(whandle(2)); }

int boxit() {
  const int clear = usr::narg() >= 6 ? usr::nget(6) : 0;
  return uDrawBox(usr::nget(1), usr::nget(2), usr::nget(3), usr::nget(4), clear);
}

int wsregion() { return W2_ScrollRegion(-1, usr::nget(1), usr::nget(2)); }
int wscrollup() { return W2_ScrollUp(-1, usr::nget(1)); }
int wscrolldown() { return W2_ScrollDown(-1, usr::nget(1)); }

int watsay() {
  // An empty name writes to the base display.
  int h = base_handle;
  if (usr::alen(1) > 0) {
    const std::string name = usr::text(1, kWindowNameLen);
    h = namtoh(name.c_str());
    if (h < 0) {
      if (usr::narg() >= 6) usr::nput(6, kWinUnknown);
      usr::rtn();
    }
  }
  // At most the work buffer's 7167 characters; the rest is not written.
  std::string text = usr::text(4, kAtSayMax);
  text = text.substr(0, std::strlen(text.c_str()));
  const int rc = W2_AtSay(h, usr::nget(2), usr::nget(3), text.c_str(), usr::nget(5));
  W2_curout(h);
  return rc;
}

int wresize() {
  // The error variable is argument 2 in the short form and argument 6 in the long one. With fewer
  // than four arguments the call toggles the zoom.
  const int h = whandle(usr::narg() >= 3 ? 6 : 2);
  if (usr::narg() < 4) return W2_ZoomToggle(h);
  int row = usr::nget(2), col = usr::nget(3), rows = usr::nget(4), cols = usr::nget(5);
  const int flags = uWflags(htow(h));
  // Outer size becomes text size, as in uWadd: 10 by 40 at 5,5 with frame and shadow becomes 7 by
  // 37 at 6,6.
  if (flags & kWinFrame) rows -= 2, cols -= 2, ++row, ++col;
  if (flags & kWinShadow) --rows, --cols;
  const bool shown = w2_record(h)->shown;
  // The window leaves the screen while its old rectangle is still known, so the cells it owned are
  // repainted before the geometry changes.
  int rc = W2_HideWindow(h);
  if (rc != 0 && rc != kW2NotShown) return rc;
  W2_ZoomSet(h);
  rc = W2_ResizePhysical(h, rows, cols, row, col);
  // A window that was shown comes back even when the resize failed. W2_ShowWindow puts it on top
  // of the stack, wherever it was before.
  if (shown) W2_ShowWindow(h);
  return rc;
}

int won() { return uWON(); }
int woff() { return uWOFF(); }
// To the graphical client: the window layer starts again, the engine
// stops, and the layer starts the protocol. Back: the terminal's layer.
int gon() {
  // This start still runs under the old uGUI; the second one, after the switch is set, takes the
  // client's branch.
  uWinit();
  uGUI = 1;
  W2_UnInit();
  uWinit();
  return 0;
}

int goff() {
  uWinit();
  uGUI = 0;
  uWinit();
  return 0;
}

// An unset BBSCROLL, or one that begins with a capital N, leaves scrolling off in new windows.
// uWadd ignores this for a window that fills the screen.
bool no_scroll() {
  const char* v = uGETenv("BBSCROLL");
  return !v || v[0] == 'N';
}

}  // namespace

int uWinit() {
  // A definition switch that keeps the screen keeps the windows too.
  if (uChangingTdfAndCls() == 0) return 0;
  SMQGXSetQgxWinRoll(0);
  if (uGUI) return gui_window_start();
  // Undoing WOFF must come before the next test, because WOFF also sets uNOWIN.
  if (uWIN_off) uWON();
  if (uNOWIN && save_uNOWIN) return -1;
  // A failed start sets uNOWIN, so the window count becomes 0 and the next uWadd tries the start
  // again unless windows are configured off.
  auto fail = [](int rc) {
    uNOWIN = 1;
    return rc;
  };
  // Tested here because uWSinit treats the same condition as fatal, while this path only turns
  // windows off.
  if (!uWBASE || MAX_WSTORE < kWsTables) return fail(-1);
  uWSinit();
  if (int rc = W2_Initialise(kW2MaxHandles); rc < 0) return fail(rc);
  nwin = 0;
  for (WindowEntry& e : window) e = WindowEntry{{}, -1, 0};
  uMinit();
  // The base display gets no entry in the name table; it is reached through base_handle alone,
  // which is set once the display is shown.
  const int h = W2_CreateLogicalDisplay(-1, -1);
  if (h < 0) return fail(h);
  W2_SetWrapMode(h, 1);
  W2_SetScrollMode(h, 1);
  if (int rc = W2_ShowWindow(h); rc < 0) return fail(rc);
  W2_SetCurrentDisplay(h);
  base_handle = h;
  uNOWIN = 0;
  return h;
}

int uWadd(const char* name, int row, int col, int rows, int cols, int flags, const uint8_t* map) {
  if (uGUI) return gui_window_add(name, row, col, rows, cols, flags);
  // Windows are off but allowed, so the layer is started afresh. uWinit empties the name table, so
  // windows named before WOFF are normally gone afterwards.
  if (uNOWIN && !save_uNOWIN) {
    uWIN_off = 0;
    if (int rc = uWinit(); rc < 0) return rc;
  }
  char key[kWindowNameLen];
  key_of(name, kWindowNameLen, key);
  // The label keeps the case the program typed, for the title; only the key is folded. uSTRIP
  // clears the top bit, so 0xC1 becomes 0x41.
  std::string label(name, strnlen(name, kWindowNameLen));
  if (uSTRIP)
    for (char& c : label) c = static_cast<char>(c & 0x7F);
  if (find_key(key) >= 0) return kWinNameUsed;
  // The first freed entry is reused before the table grows. nwin is raised only at the end, so a
  // failure on the way leaves the table as it was.
  int entry = -1;
  for (int i = 0; i < nwin && entry < 0; ++i)
    if (window[i].handle == -1) entry = i;
  if (entry < 0) {
    if (nwin >= kMaxWindowNames) return kWinTableFull;
    entry = nwin;
  }
  const bool framed = flags & kWinFrame, shadowed = flags & kWinShadow;
  // Outer measures become those of the text area: 10 by 40 at 0,0 becomes 8 by 38 at 1,1 with a
  // frame, and 7 by 37 with a shadow too.
  if (framed) ++row, ++col, rows -= 2, cols -= 2;
  if (shadowed) --rows, --cols;
  if (rows > w2.snrow || cols > w2.sncol) return kWinTooLarge;
  const int h = W2_CreateLogicalDisplay(rows, cols);
  if (h < 0) return h;
  // Each step runs only if the one before it gave 0. On a failure the display is deleted again, so
  // no handle is left without a name.
  int rc = W2_MapLogicalAttributes(h, 0, kMaxMapBytes, map);
  if (rc == 0) rc = W2_ClearLogicalDisplay(h);
  if (rc == 0) rc = W2_PositionWindowOnScreen(h, row, col);
  if (rc == 0 && framed) rc = W2_FrameWindow(h, map[0], nullptr);
  if (rc == 0 && shadowed) rc = W2_ShadowWindow(h, map[1], ' ', 4);
  // The title flag has no effect without a frame.
  if (rc == 0 && framed && (flags & kWinTitle)) {
    const std::string title = " " + label + " ";
    rc = W2_TitleWindow(h, shadowed ? 3 : 2, 4, shadowed ? map[1] : map[0], title.c_str());
  }
  if (rc != 0) {
    W2_DeleteLogicalDisplay(h);
    return rc;
  }
  const bool full = rows == w2.snrow && cols == w2.sncol;
  W2_SetScrollMode(h, full || !no_scroll() ? 1 : 0);
  // The window is now known by name but neither shown nor current; that takes WSHOW.
  if (entry == nwin) ++nwin;
  std::memcpy(window[entry].name, key, kWindowNameLen);
  window[entry].handle = h;
  window[entry].flags = flags;
  return 0;
}

int uWON() {
  // Only a WOFF is undone. Windows configured off have uWIN_off clear, so uNOWIN stays set for
  // them.
  if (uWIN_off) {
    uNOWIN = 0;
    uWIN_off = 0;
  }
  if (uGUI) W_Won();
  return 0;
}

int uWOFF() {
  if (!uNOWIN) {
    // Pending console output is flushed before the flags change. The windows and their names are
    // kept, so WON can go on with them.
    uCONflush();
    uWIN_off = 1;
    uNOWIN = 1;
    SM_ChangeAttribute(0);
    if (uGUI) W_Woff();
  }
  return 0;
}

int uWfind(const char* name) {
  char key[kWindowNameLen];
  key_of(name, kWindowNameLen, key);
  return find_key(key);
}

int htow(int handle) {
  for (int i = 0; i < nwin; ++i)
    if (window[i].handle == handle) return i;
  return -1;
}

int namtoh(const char* name) {
  const int i = uWfind(name);
  return i < 0 ? -1 : window[i].handle;
}

// An index out of range gives 0, so the -1 of htow can be passed straight in.
int uWflags(int i) { return i >= 0 && i < nwin ? window[i].flags : 0; }

int uWshowit(const char* name) {
  if (uGUI) return gui_window_show(name);
  const int h = namtoh(name);
  if (h < 0) return kWinUnknown;
  const int rc = W2_ShowWindow(h);
  if (rc == 0) W2_SetCurrentDisplay(h);
  return rc;
}

int uWhideit(const char* name) {
  if (uGUI) return gui_window_hide(name);
  const int h = namtoh(name);
  if (h < 0) return kWinUnknown;
  const int rc = W2_HideWindow(h);
  uWtop_current();
  return rc;
}

int uWremove(const char* name) {
  if (uGUI) return gui_window_remove(name);
  const int i = uWfind(name);
  if (i < 0) return kWinUnknown;
  const int rc = W2_DeleteLogicalDisplay(window[i].handle);
  if (rc == 0) window[i].handle = -1;
  return rc;
}

void uWclear(int i) {
  if (uGUI) return gui_window_clear(i);
  if (i >= 0 && i < nwin && window[i].handle >= 0) W2_ClearLogicalDisplay(window[i].handle);
}

void uWstats(int i, int* rows, int* cols) {
  if (uGUI) return gui_window_stats(i, rows, cols);
  const W2Window* w = i >= 0 && i < nwin ? w2_record(window[i].handle) : nullptr;
  *rows = w ? w->drows : 0;
  *cols = w ? w->dcols : 0;
}

// buf needs room for kWindowNameLen characters and a closing zero.
void uWGetCurWinName(char* buf) {
  if (uGUI) {
    char name[kGuiSlot];
    gui_window_name(name);
    const size_t n = strnlen(name, kWindowNameLen);
    std::memcpy(buf, name, n);
    buf[n] = '\0';
    return;
  }
  const int i = htow(W2_GetCurWin());
  buf[0] = '\0';
  if (i < 0) return;
  std::memcpy(buf, window[i].name, kWindowNameLen);
  buf[kWindowNameLen] = '\0';
}

int uDrawBox(int r1, int c1, int r2, int c2, int clear) {
  if (SMhasWyseBox()) W2_ChangeAttribute(-1, 0);
  const int rc = W2_DrawBox(-1, r1 - 1, c1 - 1, r2 - 1, c2 - 1, W2_GetAttribute(-1), nullptr);
  // The inside of the box in 0-based coordinates: a box from 1,1 to 5,10 has its border on rows 0
  // and 4 and columns 0 and 9, and rows 1 to 3, columns 1 to 8 are cleared.
  if (rc == 0 && clear) W2_SetSpacesByCoord(r1, c1, r2 - 2, c2 - 2);
  return rc;
}

void uWtop_current() {
  if (W2_topcur() < 0 && base_handle >= 0) W2_SetCurrentDisplay(base_handle);
}

void uWprompt_window() {
  if (!uNOWIN && base_handle >= 0 && w2_record(base_handle)) W2_SetCurrentDisplay(base_handle);
}

int uWGetNumWindows() {
  // The client's windows are the named entries in use.
  if (uGUI)
    return static_cast<int>(
        std::count_if(window, window + nwin, [](const WindowEntry& e) { return e.handle != -1; }));
  return uNOWIN ? 0 : W2_NumWindows();
}

void uWTranslateOutward(std::string& text) {
  if (!process_tdf_out) return;
  for (char& ch : text) {
    // Going through unsigned char keeps characters from 128 up from turning negative. uFILTER_ch
    // changes c in place, so the text keeps its length.
    int c = static_cast<unsigned char>(ch);
    uFILTER_ch(c);
    ch = static_cast<char>(c);
  }
}

void uWTranslateInward(std::string& text) {
  if (!process_tdf_in) return;
  for (char& ch : text) ch = static_cast<char>(vdu_invert(static_cast<unsigned char>(ch)));
}

void read_gui_map() {
  const char* v = uGETenv("BBGUIMAP");
  process_tdf_out = v && v[0] == '1';
  // v[0] is tested first because in an empty value v[1] would lie past the end. "01" turns on
  // inward translation alone.
  process_tdf_in = v && v[0] && v[1] == '1';
}

WindowHandler window_handler(int slot) {
  // A slot for which the client has no handler falls through to the terminal's switch.
  if (uGUI)
    if (WindowHandler h = gui_window_handler(slot)) return h;
  switch (slot) {
    case kWcreate: return wcreate;
    case kWdelete: return wdelete;
    case kWhide: return whide;
    case kWshow: return wshow;
    case kWmove: return wmove;
    case kWtop: return wtop;
    case kWbottom: return wbottom;
    case kWstat: return wstat;
    case kWerase: return werase;
    case kWmake: return wmake;
    case kWon: return won;
    case kWoff: return woff;
    case kWtitle: return wtitle;
    case kWclear: return wclear;
    case kBox: return boxit;
    case kWinfo: return winfo;
    case kWsregion: return wsregion;
    case kWscrollup: return wscrollup;
    case kWscrolldown: return wscrolldown;
    case kWatsay: return watsay;
    case kWresize: return wresize;
    case kGon: return gon;
    case kGoff: return goff;
    case kFileTransfer: return uFileTransferRoutine;
    default: return menu_handler(slot);
  }
}
