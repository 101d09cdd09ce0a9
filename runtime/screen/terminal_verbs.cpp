// The terminal verbs: into the current window while windows are on, else on
// the screen manager.
#include "screen/terminal_verbs.h"

#include "base/base_state.h"
#include "base/console.h"
#include "qrt/config_access.h"
#include "screen/control_codes.h"
#include "screen/gui_mirror.h"
#include "screen/gui_protocol.h"
#include "screen/screen_attributes.h"
#include "screen/screen_hooks.h"
#include "screen/screen_manager.h"
#include "screen/screen_output.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "screen/terminal_switches.h"
#include "screen/window_engine.h"
#include "screen/window_routines.h"

#include <cstring>

namespace {

constexpr int kOptBit16 = 16;
constexpr int kFormFeed = 12;
constexpr int kCodeEraseLine = 32;
constexpr int kCodeEraseDisplay = 30;
// The client's raw commands that save and restore its screen.
constexpr int kClientScreenLoad = 140, kClientScreenStore = 141;

struct Place {
  int row, col, rows, cols;
};

// The cursor and the size of the current window, or of the screen, 0-based.
Place here() {
  Place p{};
  // If the window query fails, the screen manager's call below fills all four fields instead.
  if (windows_on() && W2_GetInfo(&p.row, &p.col, &p.rows, &p.cols) == 0) return p;
  SM_GetInfo(&p.row, &p.col, &p.rows, &p.cols);
  // A column at or past the width is pulled back to the last cell, so moves start on the screen:
  // with 80 columns, 80 becomes 79 and uCUB goes to 78.
  if (p.col >= p.cols) p.col = p.cols - 1;
  return p;
}

// A relative move's result: into the window, else an address.
void move_to(const Place& p) {
  if (windows_on()) {
    W2_CursorPosition(-1, p.row, p.col);
    return;
  }
  SM_CursorPosition(p.row, p.col);
}

bool setting_is_y(const char* name) {
  const char* v = uGETenv(name);
  // Just the first character counts, and in upper case: "YES" is on, "y" or an unset name is off.
  return v && v[0] == 'Y';
}

// Start (on) or end of one attribute: bit is its cell bit, slot the
// screen manager's single-attribute slot.
void attribute(int bit, int slot, bool on) {
  const int a = uWget_cur_attr();
  // With uForceAttr set, a request for a state the attribute already has is still sent to the
  // terminal, after the pending output. With attribute 5, ending blink (4) is a real change, so
  // nothing is forced and 5 becomes 1.
  if (uForceAttr && ((a & bit) != 0) == on) {
    uCONflush();
    SM_PrintAttribute(slot, on ? 1 : 0);
  }
  uWset_cur_attr(on ? a | bit : a & ~bit);
}

}  // namespace

// Evaluated afresh by each verb, so a change of current window or of uNOWIN takes effect at the
// next call.
bool windows_on() { return !uNOWIN && !uGUI && !uCFWeb && W2_GetCurWin() >= 0; }

void uWchar(int c) {
  // Brings a negative char into 0 to 255, so -1 is written as 255 and not taken for a control
  // code.
  c &= 0xFF;
  if (c == '\r' || c == 0) return;
  // The bytes of an escape sequence go to the terminal as they are, never
  // into the window's cells.
  if (c >= 32 && windows_on() && !SM_InEscapeSequence()) W2_WriteCharacter(-1, c);
  else if (c == 7) SM_Bell();
  else if (c == '\n') SM_NewLine();
  else SM_WriteCharacter(c);
}

void uCUP(int row, int col) {
  if (uBBlimitNrow && row > uGETnrow()) row = uGETnrow();
  if (uCFWeb && screen_hooks().web_cursor) screen_hooks().web_cursor(row, col);
  // Makes the next cursor address go out even if the screen manager would leave it out as
  // needless.
  if (SMget_Optimisation() & kOptLessCup) SMforce_next_cup();
  // Callers count from 1 and both layers from 0: uCUP(1, 1) addresses cell 0, 0.
  if (windows_on()) W2_CursorPosition(-1, row - 1, col - 1);
  else SM_CursorPosition(row - 1, col - 1);
}

void uWnl() {
  if (windows_on()) W2_newline(-1);
  else SM_NewLine();
}

void uWflush() {
  if (windows_on()) W2_curout(-1);
}

void uNEWLINE() {
  uCONstr("\n");
  cur_posn = 1;
}

void uCUB() {
  Place p = here();
  // With this option bit and no windows, SMcub makes the whole move and the wrapping below is not
  // used.
  if (!windows_on() && (SMget_Optimisation() & kOptBit16)) {
    SMcub();
    return;
  }
  // Stepping left from column 0 goes to the end of the row above, and from the top row to the
  // bottom one: on 24 x 80, 0, 0 becomes 23, 79.
  if (--p.col < 0) {
    p.col = p.cols - 1;
    if (--p.row < 0) p.row = p.rows - 1;
  }
  move_to(p);
}

void uCUF() {
  Place p = here();
  // The mirror of uCUB: on 24 x 80, 23, 79 becomes 0, 0, without scrolling.
  if (++p.col >= p.cols) {
    p.col = 0;
    if (++p.row >= p.rows) p.row = 0;
  }
  move_to(p);
}

void uCUD() {
  Place p = here();
  if (++p.row >= p.rows) p.row = 0;
  move_to(p);
}

void uCUU() {
  Place p = here();
  if (--p.row < 0) p.row = p.rows - 1;
  move_to(p);
}

void uBOL() {
  if (windows_on()) W2_bol(-1);
  else uHWbol();
}

void uHWbol() {
  int row = 0, col = 0;
  SM_GetCursorPosition(&row, &col);
  SM_CursorPosition(row, 0);
}

void uGUIUpdateCUPNextTime() {
  bQGXUpdateCUPNextTime = 1;
  SMforce_next_cup();
}

void uGETCUP(int* row, int* col) {
  // bForceQGXCursorUpdate asks the client at each call, while the other flag is used up by one,
  // even when the reply is bad. A bad reply falls through to the screen manager's position; a good
  // one is returned without the added 1.
  if (uGUI && (bForceQGXCursorUpdate || bQGXUpdateCUPNextTime)) {
    bQGXUpdateCUPNextTime = 0;
    if (W_GetCup(row, col) != kGuiBadReply) return;
  }
  if (windows_on() && W2_GetInfo(row, col, nullptr, nullptr) == 0) {
    ++*row;
    ++*col;
    return;
  }
  SM_GetCursorPosition(row, col);
  ++*row;
  ++*col;
}

void uED() {
  if (uCFWeb && screen_hooks().web_erase) screen_hooks().web_erase(1);
  // While printing passes through, a form feed takes the place of the erase. The window and the
  // screen memory are blanked without drawing, and the cursor and attribute are not set here.
  if (uPrintPassThru && setting_is_y("BBFFONPPCLEAR")) {
    uCONout(kFormFeed);
    uWSetSpaces();
    SM_EraseDisplayMem();
    return;
  }
  if (windows_on()) {
    W2_ClearLogicalDisplay(-1);
    W2_ChangeAttribute(-1, 0);
    return;
  }
  // The definition's own sequence comes first; the screen manager erases when uPRTspec_at returns
  // 0.
  if (!uPRTspec_at(kCodeEraseDisplay)) SM_EraseDisplay();
  uWset_cur_attr(0);
  if (sm_rec.caps.terminal_type != kTermVT) uCUP(1, 1);
}

void uEL() {
  // Pending text goes out first, so the erase starts where that text leaves the cursor.
  uCONflush();
  if (uCFWeb && screen_hooks().web_erase) screen_hooks().web_erase(0);
  if (windows_on()) W2_EraseToEndOfLine(-1);
  else if (!uPRTspec_at(kCodeEraseLine)) SM_EraseToEndOfLine();
}

void uEReos() {
  if (windows_on()) W2_EraseToEndOfScreen(-1);
  else SM_EraseToEndOfScreen();
}

int uWget_cur_attr() {
  if (windows_on()) return W2_GetAttribute_index(-1);
  const int a = SM_GetCurrentAttribute();
  // A negative attribute would have nearly every bit set in the callers' masks, so it becomes 0.
  return a < 0 ? 0 : a;
}

void uWset_cur_attr(int a) {
  if (uCFWeb && screen_hooks().web_attribute) screen_hooks().web_attribute();
  if (windows_on()) W2_ChangeAttribute(-1, a);
  else SM_ChangeAttribute(a);
}

// Keeps the four attribute bits 1, 2, 4 and 8: 23 becomes 7.
void uSETattr(int a) { uWset_cur_attr(a & 15); }

void uST_DIM() { attribute(kAttrDim, 1, true); }
void uEND_DIM() { attribute(kAttrDim, 1, false); }
void uST_BL() { attribute(kAttrBlink, 0, true); }
void uEND_BL() { attribute(kAttrBlink, 0, false); }
void uST_US() { attribute(kAttrUnderscore, 3, true); }
void uEND_US() { attribute(kAttrUnderscore, 3, false); }
void uST_REV() { attribute(kAttrReverse, 2, true); }
void uEND_REV() { attribute(kAttrReverse, 2, false); }

// Writes character c - 1 under the graphics attribute, then puts the earlier attribute back, so
// text that follows is not drawn as graphics.
void uWgraph(int c) {
  // In web mode the terminal's box character goes in a text row of its
  // own, with the graphics attribute.
  if (uCFWeb && screen_hooks().web_attribute) {
    screen_hooks().web_attribute();
    const int a = uWget_cur_attr();
    SM_ChangeAttribute(a | kAttrGraphics);
    uCONout(sm_box_char(c - 1));
    screen_hooks().web_attribute();
    SM_ChangeAttribute(a);
    return;
  }
  if (windows_on()) {
    W2Ref r = w2_check(-1);
    const int keep = r.w->cattr;
    r.w->cattr = keep | kAttrGraphics;
    W2_WriteCharacter(-1, c - 1);
    // The record is looked up again by its handle, so the restore does not rely on r.w after the
    // write.
    w2_record(r.handle)->cattr = keep;
    return;
  }
  const int a = uWget_cur_attr();
  SM_ChangeAttribute(a | kAttrGraphics);
  SM_WriteCharacter(c - 1);
  SM_ChangeAttribute(a);
}

int uNOwin() { return uNOWIN; }

void uInitBBlimitNrow() { uBBlimitNrow = setting_is_y("BBLIMITNROW") ? 1 : 0; }

namespace {

// Changes the window first and returns its error before anything is sent. Then either the terminal
// shifts its lines with special sequence 36 or 37, or the window is drawn again.
int insert_or_delete(bool insert) {
  const int code = insert ? 36 : 37;
  const int rc = insert ? W2_InsertLine(-1) : W2_DeleteLine(-1);
  if (rc < 0) return rc;
  if (W2_IsFullScreenWin(-1) == 0 && uPRTspec_at_exist(code)) {
    // Pending window output must go out before the sequence shifts the lines; the screen manager's
    // call afterwards makes it follow the same shift.
    W2_curout(-1);
    uTMP_RAW_MODE(1);
    uPRTspec_at(code);
    uTMP_RAW_MODE(2);
    if (insert) SM_insert_line();
    else SM_delete_line();
  } else {
    uWredraw();
  }
  return rc;
}

int switch_size(int size, bool keep) {
  // The graphical client sizes its own windows.
  if (uGUI) return 0;
  // The old size is read before the switch changes it; the restore below needs it to lay out the
  // kept copy.
  const int rows = w2.snrow, cols = w2.sncol;
  if (keep) {
    // Saving comes first, so a failure here returns with the size and the base display untouched.
    if (int rc = uWStoreScreenContents(rows, cols); rc < 0) return rc;
  }
  // A failure once the screen has its new size leaves no ownership map or
  // no base display for it: windows go off, as at a failed start, so that
  // output reaches the screen manager.
  auto windows_off = [](int rc) {
    uNOWIN = 1;
    return rc;
  };
  if (int rc = keep ? W2_SetScreenSizeSave(size) : W2_SetScreenSize(size); rc != 0)
    return w2.ctrl < 0 ? windows_off(rc) : rc;
  W2_HideWindow(base_handle);
  // A handle that is already free is accepted, since the old base display is to go anyway.
  if (int rc = W2_DeleteLogicalDisplay(base_handle); rc < 0 && rc != kW2FreeHandle) return rc;
  const int h = W2_CreateLogicalDisplay(-1, -1);
  if (h < 0) return windows_off(h);
  W2_SetWrapMode(h, 1);
  W2_SetScrollMode(h, 1);
  // From 24 x 80 to 25 x 132, the 24 rows of 80 columns come back.
  if (keep) W2_RestoreScreenContents(h, rows, cols, w2.snrow, w2.sncol);
  W2_ShowWindow(h);
  W2_SetCurrentDisplay(h);
  W2_DropWindow(h);
  // base_handle changes once the new display is set up, and later saves and restores use it.
  base_handle = h;
  if (W2_topcur() < 0) W2_SetCurrentDisplay(h);
  return 0;
}

}  // namespace

// True tells the caller that the hook has taken the operation; false leaves it to the caller.
bool web_screen_op(int code) {
  if (!uCFWeb || !screen_hooks().web_screen_op) return false;
  screen_hooks().web_screen_op(code);
  return true;
}

int uWinsert_line() { return insert_or_delete(true); }
int uWdelete_line() { return insert_or_delete(false); }
int uWSetScreenSizeSave(int size) { return switch_size(size, true); }
int uWSetScreenSize(int size) { return switch_size(size, false); }

int uWscroll_marker(const char* name, int n) {
  constexpr int kMarkerFailed = 5;
  if (uGUI) return 0;
  const int h = namtoh(name);
  if (h < 0) return kWinUnknown;
  // Any engine failure becomes 5, apart from an unknown name, which has its own code.
  return W2_scroll_marker(h, n) != 0 ? kMarkerFailed : 0;
}

// Clears the terminal but not the windows' own contents, from which uSrestore draws the screen
// again. Without client or windows it does nothing.
void uSsave() {
  if (uGUI) {
    // The client keeps its own copy of the screen around the program.
    uGETCUP(&screen_state.save_r, &screen_state.save_c);
    if (iGUIVersion >= 300) TUI_extention(kClientScreenStore, ";", 1);
    SM_CursorPosition(0, 0);
    SM_HW_CLS();
    SM_FlushBuffer();
    return;
  }
  if (!windows_on()) return;
  W2_curout(-1);
  SM_HW_CLS();
  SM_FlushBuffer();
}

void uSrestore() {
  if (uGUI) {
    SM_RefreshScreen();
    if (iGUIVersion >= 300) TUI_extention(kClientScreenLoad, ";", 1);
    // uGETCUP saved the position counted from 1, so 1 is taken off here.
    SM_CursorPosition(screen_state.save_r - 1, screen_state.save_c - 1);
    SM_FlushBuffer();
    return;
  }
  if (!windows_on()) return;
  W2_RefreshScreen();
  W2_curout(-1);
}
