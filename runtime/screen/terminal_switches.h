// The terminal verbs' switches, beside the verbs themselves: cursor
// visibility, the current window's page mode and redraw, the attributes a
// terminal definition names for the listing's error lines, and the base
// display's contents kept across a switch of definition or screen size.
// Like the verbs, each acts on the current window while windows are on
// (terminal_verbs.h windows_on), else on the screen manager or not at all.
#pragma once

// Cursor visibility, on the screen manager whatever the windows.
void uVcursor_on();
void uVcursor_off();
int uVcursor_mode();
void uVcursor_set(int mode);
// Rows of the window layer's largest window: none is kept (0).
int uWmaxr();

// The attribute an attribute name gives, without regard to case: "REVERSE"
// 1, "BLINK" 4, "DIM" 8, "UNDERSCORE" 2, "NORMAL" 0; any other text 1.
int TdfAttrToNum(const char* word);
// The value of the terminal definition's keyword (at most 20 characters of
// it) names an attribute: start sets it (NORMAL sets attribute 0), end
// clears it (NORMAL does nothing).
void uStartUserAttr(const char* keyword);
void uEndUserAttr(const char* keyword);

// The base display's contents of rows x cols cells kept, and put back into
// it at rows x cols from a copy of oldrows x oldcols (the part both cover):
// 0, or the engine's code; 0 and nothing done without windows.
int uWStoreScreenContents(int rows, int cols);
int uWRestoreScreenContents(int oldrows, int oldcols, int rows, int cols);

// Page mode of the current window on (uWSCROLLoff: lines wrap to the top)
// or off (uWSCROLLon: the window scrolls); nothing without windows.
void uWSCROLLoff();
void uWSCROLLon();
// The current window's scroll mode, else the screen manager's roll state.
int uWgetscroll();
// The current window drawn again, or blanked without being drawn; the
// engine's result, 0 without windows.
int uWredraw();
int uWSetSpaces();
