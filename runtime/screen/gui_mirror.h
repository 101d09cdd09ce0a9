// The window layer's facade with the graphical client: every window and
// menu operation becomes a command of the client protocol (gui_protocol.h)
// and the client draws the window itself, while the screen manager keeps a
// pane for each window (screen_panes.h) so that screen reads still work.
// On a character terminal the window routines go to the window engine
// themselves; here each operation returns 12 without the client.
//
// The name table is the window package's (screen_state.h): with the client
// an entry's handle is a sequence number from handle_count, which starts at
// 0 with the protocol and is never reused. Window and menu names travel
// upper-cased. Results: the client's status, 9 for a full table, 12 without
// a client, 101 for a reply of the wrong shape.
#pragma once

#include <string>
#include <vector>

// Name look-ups: the in-use entry of the first 10 characters of name
// (case-blind), -1 when none.
int uGUIWfind(const char* name);
int W_Find(const char* name);
// The handle of a name: "$BASE" the base display, no name the current one.
int W_GetHandle(const char* name);
// The client's size of entry index's window (command 77): rows and columns
// from the third and fourth numbers of the info reply; the status.
int GetWindowSize(int index, int* rows, int* cols);
// The pane the screen manager falls back to when it frees the live one: 0
// when the client reports no current window, else -1.
int GetSMQGXPane();

// Window operations (row and column 0-based unless said).
int W_Make(const char* name, int row, int col, int rows, int cols, int flags);
int W_Create(const char* name, int row, int col, int rows, int cols, int flags);
int W_Delete(const char* name);
int W_Title(const char* name, const char* text, int place);
int W_AtSay(const char* name, int row, int col, const char* text, int attribute);
int W_Move(const char* name, int row, int col);
int W_Resize(const char* name, int row, int col, int rows, int cols);
int W_Top(const char* name);
int W_Bottom(const char* name);
int W_SetScroll(int top, int bottom);
int W_ScrollRegion(const char* name, int top, int bottom);
int W_ScrollDown(int n);
int W_ScrollUp(int n);
int W_Hide(const char* name);
int W_Show(const char* name);
int W_Erase();
int W_Clear(const char* name);
// Four bytes: the client's four numbers, each cut to a byte.
int W_Info(const char* name, unsigned char* four);
// Tells the client which of the flags 8, 32, 1, 4, 64 and 16 are set.
int W_Style(const char* name, int flags);
int W_Restore(const char* name);
int W_Box(int row, int col, int rows, int cols, int style);
// The client's cursor, 1-based.
int W_GetCup(int* row, int* col);
int W_GetCup2(int* row, int* col);
int W_Woff();
int W_Won();
int W_Stats(const char* name, int* a, int* b);
int W_Minimise();
int W_Frame(const char* name, int style);
int W_Shadow(const char* name, int attribute, int side);
int W_Flush();
// Straight to the client's terminal panel.
int W_WriteString(const char* name, const char* text, int n);
int W_WriteChar(const char* name, int c);
int W_WriteNewLine(const char* name);
int W_WriteTab(const char* name);
int W_Attributes(const char* name, const unsigned char* map);
int W_SetScreen(int size);
int W_SetWindow(const char* name, int rows, int cols);

// The cursor and whether the client's base terminal panel is on top after
// a show or hide; the count of windows shown over the base panel.
void UpdateCursorAndEmulatorRecord(int shown, int row, int col, int flags);
void WindowShown();
void WindowHidden();
// 1 while no client window is shown over the base panel.
int W_IsBasePanel();
// The debugger's window "DEBUG" known by name, nothing sent.
void uGUIMakeMockDebug();

// Menus: kind 1 a horizontal bar, others vertical lists (2 with
// descriptions). Items and descriptions as texts.
int M_Create(const char* window, const char* menu, int kind, const char* text,
             const std::vector<std::string>& items, const std::vector<std::string>& descriptions);
int M_Delete(const char* menu);
// Keys 25 to 39 also send what the terminal sends for key code key + 176.
int M_Mfkey(const char* menu, int key, int value);
// The client runs the menu from item: the chosen item, the result code and
// up to *length characters of the item's text (*length becomes the text's
// length when shorter).
int M_Action(const char* menu, int* item, char* text, int* length, int* result);
