// The window engine: overlapping text windows on a character terminal. Each
// window is a logical display (a character plane and an attribute plane of
// its own size) shown through a viewport at a place on the screen, with an
// optional frame, shadow and titles. The engine keeps the shown windows in a
// stacking order, knows for every screen cell which window owns it, and
// writes only changed cells into the screen manager's memory, which sends
// them.
//
// Operations take a window handle, -1 for the current window, and return 0
// (or a handle) on success, a negative code on failure (the table below),
// always through the error trap. Rows and columns are 0-based.
//
// Records, planes and the ownership map are window-store blocks (their
// numbers are kept, never their addresses). The ownership map holds, per
// screen cell, the level of the window that owns it (0 none), 255 for a cell
// to recompute, and bit 128 on a level whose cell changed in screen memory
// and is still to be sent. Levels run 1..120 and renumbering can give up to
// 123, so a marked level never reads as 255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Engine codes.
constexpr int kW2Range = -1;
constexpr int kW2OffScreen = -2;
constexpr int kW2Shown = -3;
constexpr int kW2NotShown = -4;
constexpr int kW2NoMemory = -5;
constexpr int kW2NotStarted = -6;
constexpr int kW2BadHandle = -7;
constexpr int kW2FreeHandle = -8;
constexpr int kW2NoHandle = -9;
constexpr int kW2NoWindow = -10;
constexpr int kW2Beyond = -12;
constexpr int kW2Covered = -13;

constexpr int kW2MaxHandles = 121;
constexpr int kW2MaxLevel = 120;
constexpr int kW2MaxCells = 50000;
constexpr int kW2Groups = 20;
constexpr uint8_t kMapDirty = 255;
constexpr uint8_t kMapChanged = 128;

// The window record, one store block, every field a signed 32-bit word
// unless said. The frame characters and titles are indexes into the
// engine's table of texts (-1 none), so that the record keeps its size.
struct W2Window {
  int32_t group, group_hidden, level;
  int32_t drows, dcols;  // logical display
  int32_t vrow, vcol;    // viewport size
  int32_t orow, ocol;    // logical cell at the viewport's top left
  int32_t srow, scol;    // screen cell of the viewport's top left
  int32_t otop, obottom, oleft, oright;  // outer rectangle (derived)
  int32_t shown, wrap, scroll;
  uint8_t page;
  int32_t follow, framed, shadow_side;
  int32_t crow, ccol;  // cursor, relative to the viewport origin
  int32_t cattr, attr_idx;
  uint8_t attr_map[16];
  int32_t ftop, fbottom, fleft, fright;  // frame lines (derived), -1 none
  int32_t fattr;
  int32_t fchars;
  int32_t shrow, shcol, shrow_gap, shcol_gap;  // shadow (derived)
  int32_t shattr, shchar;
  int32_t ttl_first, ttl_last, ttl_attr, ttl_place, ttl_text;
  int32_t btl_first, btl_last, btl_attr, btl_place;
  uint8_t btl_on_shadow;
  int32_t btl_text;
  int32_t chars_blk, attrs_blk;
  int32_t blank;
  int32_t z_vrow, z_vcol, z_orow, z_ocol, z_srow, z_scol;
  int32_t rgn_top, rgn_bottom;
  int32_t marker;
};
static_assert(sizeof(W2Window) == 260, "a window record takes a 292-byte store block");
static_assert(offsetof(W2Window, follow) == 76 && offsetof(W2Window, attr_map) == 104);
static_assert(offsetof(W2Window, btl_text) == 208 && offsetof(W2Window, marker) == 256);

struct W2Handle {
  int32_t next;   // next shown window below, -1 at the bottom
  int32_t block;  // store block of the record, -1 free
};

using W2ErrorFn = void (*)(int code);

// The engine's state (one per process).
struct W2Engine {
  std::vector<W2Handle> handles;  // empty while stopped
  int maxhandle = 0;
  int top = -1, curwin = -1, nvisible = 0;
  int snrow = 0, sncol = 0, ncell = 0;
  int ctrl = -1;  // store block of the ownership map
  char def_frame[16] = {};
  int w_transparent = 0;
  int ErrInvis = 1;
  int no_flush = 0;
  W2ErrorFn user_error = nullptr;
  int werrno = 0;
  uint8_t WinGroups[kW2Groups][2] = {};  // in use, visible
  int CurrentWinGroup = 0;
  int TmpSave = -1;
  int bbredraw = 0;      // BBREDRAW=Y: redraw the whole outer rectangle
  int m47_record = 0;    // the M47 screen record marks cells with bit 16
  std::vector<std::string> texts;  // frame sets and titles of the records
  std::vector<int> free_texts;
  // Where the drag loop reads its keys: the keyboard map (uKBch) unless a
  // reader of the codes 1000 and up is set, as the monitor's is.
  int (*drag_key)() = nullptr;
};

extern W2Engine w2;

// Every field back to its start value (the screen layer's reset).
void w2_reset();

// --- start, displays, attributes (window_engine.cpp) ---
int W2_Initialise(int n);
int W2_UnInit();
int W2_CreateLogicalDisplay(int rows, int cols);
int W2_DeleteLogicalDisplay(int h);
int W2_MapLogicalAttributes(int h, int first, int n, const uint8_t* bytes);
int W2_ClearLogicalDisplay(int h);
int W2_SetSpaces(int h);
int W2_ChangeAttribute(int h, int a);
int W2_GetAttribute(int h);
int W2_GetAttrMap(int h, int i);
int W2_GetAttribute_index(int h);
int W2_GetCharacterAttributes(int h);
// Eight numbers: outer top, outer left, outer rows, outer columns, cursor
// row and column, drows, dcols.
int W2_info(int h, int* info);
int W2_GetInfo(int* row, int* col, int* rows, int* cols);
int W2_SetCurrentDisplay(int h);
int W2_topcur();
int W2_GetCurWin();
int W2_IsBaseTop();
void W2_SetErrorFunction(W2ErrorFn fn);
void W2_ClearErrorFunction();
void W2_NoErrInvis();
int W2_error_trap(int code);
int W2_CreateGroup();
int W2_SetGroup(int h, int g);
int W2_DeleteGroup(int g);
// Windows in use (handles taken), the last error.
int W2_NumWindows();

// --- output and scrolling (window_output.cpp) ---
int W2_WriteCharacter(int h, int c);
int W2_WriteString(int h, const char* bytes, int n);
int W2_gputc(int h, int i);
int W2_newline(int h);
int W2_CursorPosition(int h, int row, int col);
int W2_cud(int h, int n);
int W2_cuu(int h, int n);
int W2_cuf(int h, int n);
int W2_cub(int h, int n);
int W2_bol(int h);
int W2_curout(int h);
int W2_EraseToEndOfLine(int h);
int W2_EraseToEndOfScreen(int h);
int W2_ScrollRegion(int h, int top, int bottom);
int W2_ScrollUp(int h, int n);
int W2_ScrollDown(int h, int n);
int W2_InsertLine(int h);
int W2_DeleteLine(int h);
int W2_SetWrapMode(int h, int v);
int W2_SetScrollMode(int h, int v);
int W2_GetScrollMode(int h, int* v);
int W2_SetPageMode(int h, int v);
int W2_curdrag(int h, int v);
int W2_IsFullScreenWin(int h);
int W2_AtSay(int h, int row, int col, const char* text, int attr);
int W2_paint(int h, int r1, int c1, int r2, int c2, int attr);
int W2_paint_clear(int h, int r1, int c1, int r2, int c2, int attr);
int W2_getstr(int h, int row, int col, int n, char* out);
int W2_all_visible(int h, int r1, int c1, int r2, int c2);
int W2_transparent(int flag);
int uWupdate(int row, int col, int c, int attr);

// --- stacking and refresh (window_stack.cpp) ---
int W2_ShowWindow(int h);
int W2_HideWindow(int h);
int W2_RaiseWindow(int h);
int W2_DropWindow(int h);
int W2_RedrawWindow(int h);
int W2_RefreshScreen();
int W2_restore();
int W2_EraseAllWindows();
int W2_HideGroup(int g);
int W2_ShowGroup(int g, int exclusive);

// --- frames, shadows, titles and boxes (window_frames.cpp) ---
// chars: nullptr for the default set, "" (kW2NoFrame) to remove the frame.
int W2_FrameWindow(int h, int attr, const char* chars);
int W2_ShadowWindow(int h, int attr, int ch, int side);
int W2_TitleWindow(int h, int which, int place, int attr, const char* text);
int W2_DrawBox(int h, int r1, int c1, int r2, int c2, int attr, const char* chars);
int W2_SetSpacesByCoord(int r1, int c1, int r2, int c2);
extern const char* const kW2NoFrame;

// --- placement, zoom and screen size (window_place.cpp) ---
int W2_PositionWindowOnScreen(int h, int row, int col);
int W2_SetPhysicalWindow(int h, int rows, int cols);
int W2_ResizePhysical(int h, int rows, int cols, int row, int col);
int W2_LocateWindowInLogicalDisplay(int h, int row, int col);
int W2_move(int h, int drow, int dcol);
int W2_ZoomSet(int h);
int W2_ZoomToggle(int h);
int W2_ZoomWindow(int h);
int W2_DragWindow(int h);
int W2_scroll_marker(int h, int n);
int W2_SetScreenSize(int size);
int W2_SetScreenSizeSave(int size);
int W2_SaveScreenContents(int h, int rows, int cols);
int W2_RestoreScreenContents(int h, int oldrows, int oldcols, int rows, int cols);

// --- engine-internal services shared by the modules above ---
// The record of a checked handle (-1 resolved to the current window): code
// 0 with the record, else the handle-check code.
struct W2Ref {
  int code;
  int handle;
  W2Window* w;
};
W2Ref w2_check(int h);
W2Window* w2_record(int h);  // nullptr when not in use
uint8_t* w2_chars(const W2Window& w);
uint8_t* w2_attrs(const W2Window& w);
uint8_t* w2_map();
// The placement rule: derives the outer rectangle, frame, shadow and title
// columns; 0, -1 or -2.
int w2_validate(W2Window& w);
// Moves and shrinks the viewport so that frame and shadow fit the screen.
int w2_auto_fit(W2Window& w);
int w2_make_dirty(int r1, int r2, int c1, int c2, int level, int mode);
void w2_clean_up(int count, int r1, int r2, int c1, int c2);
void w2_flush_output(int r1, int r2, int c1, int c2);
bool w2_all_same(int r1, int r2, int c1, int c2, int level);
void w2_reset_levels(int spare);
void w2_hq_delete(int h);
// Marks the cells of the window's outer rectangle that pass mode and cleans
// them up (the repaint after a frame, shadow, title or place change of the
// union of old and new rectangles).
void w2_repaint(int level, int mode, int r1, int r2, int c1, int c2);
// Composes the frame or shadow cell (row, col) of a window: false when the
// cell is content.
bool w2_frame_cell(const W2Window& w, int row, int col, int* ch, int* attr);
// The engine's texts: a new index for text, -1 when heap memory fails.
int w2_text_add(const std::string& text);
void w2_text_free(int index);
const std::string* w2_text(int index);
// The joining rules of a line drawn over old line index old (-1 none): place
// 0 first end, 1 middle, 2 last end.
int w2_join_line(int old, int place, bool vertical);
// Fills rows [r1, r2] of both planes with the blank and attribute.
void w2_blank_rows(W2Window& w, int r1, int r2, int ch, int attr);
