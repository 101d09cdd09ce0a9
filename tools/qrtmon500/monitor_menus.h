// The window-mode monitor's menus: items shown in a window as a horizontal
// bar with a description line (style 0), a drop-down list (1) or a framed
// block of buttons (2); running a menu lets the user move among the items
// with the keyboard and choose one. A menu number of -1 means the current
// menu (the one last created or named).
//
// Results: 0 success, -1 bad argument, -2 no memory, -3 no free slot,
// -4 no such menu or item, -5 item number already used; window-engine
// errors are passed on. A run gives the chosen item's number, -1000 on
// ESCAPE, and -100 / -101 for the sideways keys of a drop-down without
// selectable items.
#pragma once

constexpr int kMnBar = 0;
constexpr int kMnDropDown = 1;
constexpr int kMnButtons = 2;
constexpr int kMnEscape = -1000;
constexpr int kMnSideLeft = -100;
constexpr int kMnSideRight = -101;

using MnErrorFn = void (*)(int code);

int MN_Initialise(int n);
int MN_CreateMenu(int style);
int MN_AddItem(int m, int item, const char* name, const char* description);
int MN_AddText(int m, int row, int col, const char* text, int attr);
int MN_SetItemState(int m, int item, int state);
// Copies the item's name (with its end zero) into buffer.
int MN_GetMenuItem(int m, int item, char* buffer);
int MN_SeperateBefore(int m, int item);
int MN_SeperateAfter(int m, int item);
int MN_SeperateBetween(int m);
int MN_ChangeItemsAttribute(int m, int which, int attr);
int MN_FixMenuSize(int m, int width);
int MN_SetMenuBackground(int m, int attr, const char* text);
int MN_PositionMenuWindow(int m, int row, int col);
// value: the frame's attribute, -1 the default; 0 removes the frame.
int MN_FrameMenuWindow(int m, int value);
int MN_ShadowMenuWindow(int m, int a, int b, int c);
int MN_TitleMenuWindow(int m, int position, int alignment, int attr, const char* text);
int MN_ActionMenu(int m);
int MN_DeleteMenu(int m);
void MN_SetErrorFunction(MnErrorFn fn);
void MN_ClearErrorFunction();

// The rows and columns of the menu's window as a run would make it; 0, or
// -1 when the menu has no item to show.
int mn_window_size(int m, int* rows, int* cols);
