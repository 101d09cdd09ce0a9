// The window engine's data: start and stop, the handle table, displays,
// attributes, the current window, the placement rule, the error trap and
// window groups.
#include "screen/window_engine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qrt/config_access.h"
#include "screen/screen_manager.h"
#include "screen/sm_setters.h"
#include "screen/window_store.h"

// Holds the engine's one state object and the calls that create, change and destroy window
// records. A handle indexes w2.handles, whose entry names the store block of a record, and the
// record names the blocks of its two planes; w2_check walks this path and returns a code when a
// step fails, which callers hand to W2_error_trap. The table and ownership map must exist before a
// handle can resolve, so W2_CreateLogicalDisplay starts a stopped engine itself. Geometry takes
// effect through w2_validate, which derives the outer rectangle, frame, shadow and title columns
// from the viewport.
W2Engine w2;

namespace {

constexpr int kBlank = ' ';

// Text indexes and frame lines start at -1 because 0 is valid for both. The viewport is capped at
// the screen: a display of 100 rows on a 24-row screen shows 24 of them.
void fill_record(W2Window& w, int rows, int cols, int chars, int attrs) {
  std::memset(&w, 0, sizeof w);
  w.drows = rows;
  w.dcols = cols;
  w.vrow = std::min(rows, w2.snrow);
  w.vcol = std::min(cols, w2.sncol);
  for (int i = 0; i < 16; ++i) w.attr_map[i] = static_cast<uint8_t>(i);
  w.cattr = w.attr_map[0];
  w.ftop = w.fbottom = w.fleft = w.fright = -1;
  w.fchars = -1;
  w.shrow = w.shcol = w.shrow_gap = w.shcol_gap = -1;
  w.shattr = 1;
  w.shchar = kBlank;
  w.ttl_attr = w.btl_attr = 1;
  w.ttl_text = w.btl_text = -1;
  w.chars_blk = chars;
  w.attrs_blk = attrs;
  w.blank = kBlank;
  w.rgn_top = 0;
  w.rgn_bottom = rows - 1;
  w.marker = -1;
}

// An unused handle returns early, so stop_engine can call this for the whole table. w points into
// the store and is not used after the first uWSdeallocate.
void free_record(int h) {
  W2Window* w = w2_record(h);
  if (!w) return;
  w2_text_free(w->fchars);
  w2_text_free(w->ttl_text);
  w2_text_free(w->btl_text);
  // Each free moves the blocks behind it: the numbers are read first.
  const int chars = w->chars_blk, attrs = w->attrs_blk, rec = w2.handles[static_cast<size_t>(h)].block;
  uWSdeallocate(chars);
  uWSdeallocate(attrs);
  uWSdeallocate(rec);
  w2.handles[static_cast<size_t>(h)].block = -1;
  w2.handles[static_cast<size_t>(h)].next = -1;
  if (w2.curwin == h) w2.curwin = -1;
}

// The records go while maxhandle still has its old value, since w2_record rejects a handle at or
// above it.
void stop_engine() {
  for (int h = 0; h < w2.maxhandle; ++h) free_record(h);
  w2.handles.clear();
  w2.maxhandle = 0;
  if (w2.ctrl >= 0) uWSdeallocate(w2.ctrl);
  w2.ctrl = -1;
  w2.top = w2.curwin = -1;
  w2.nvisible = 0;
}

// Title columns by the placement rule: room is the frame's width less 3.
void place_title(W2Window& w, int text, int place, int32_t* first, int32_t* last) {
  const std::string* t = w2_text(text);
  if (!t) return;
  // With fleft 9, fright 30 and a 6-character title, room is 18: place 1 gives columns 11 to 16,
  // place 2 gives 16 to 21, place 3 gives 22 to 27 and place 4 gives 24 to 29. A longer text is
  // cut to room.
  const int room = w.fright - w.fleft - 3;
  const int len = std::max(0, std::min(static_cast<int>(t->size()), room));
  int f = w.fleft + 2;
  if (place == 2) f = (w.fright + w.fleft - len) / 2;
  else if (place == 3) f = w.fright - len - 2;
  else if (place == 4) f = w.fright - len;
  *first = f;
  *last = f + len - 1;
}

}  // namespace

void w2_reset() {
  w2 = W2Engine{};
}

W2Window* w2_record(int h) {
  if (h < 0 || h >= w2.maxhandle) return nullptr;
  return reinterpret_cast<W2Window*>(uWSlocation(w2.handles[static_cast<size_t>(h)].block));
}

// A -1 with no current window stays -1 and gives kW2BadHandle. The error trap is not called here,
// so callers must do it.
W2Ref w2_check(int h) {
  if (w2.handles.empty()) return {kW2NotStarted, h, nullptr};
  if (h == -1) h = w2.curwin;
  if (h < 0 || h >= w2.maxhandle) return {kW2BadHandle, h, nullptr};
  W2Window* w = w2_record(h);
  if (!w) return {kW2FreeHandle, h, nullptr};
  return {0, h, w};
}

uint8_t* w2_chars(const W2Window& w) { return uWSlocation(w.chars_blk); }
uint8_t* w2_attrs(const W2Window& w) { return uWSlocation(w.attrs_blk); }
uint8_t* w2_map() { return uWSlocation(w2.ctrl); }

int w2_text_add(const std::string& text) {
  try {
    if (!w2.free_texts.empty()) {
      int i = w2.free_texts.back();
      w2.free_texts.pop_back();
      w2.texts[static_cast<size_t>(i)] = text;
      return i;
    }
    w2.texts.push_back(text);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return static_cast<int>(w2.texts.size()) - 1;
}

// An index of -1 passes as nothing to free. The caller must forget the index afterwards, because
// the next w2_text_add may give the slot to another window.
void w2_text_free(int index) {
  if (index < 0 || index >= static_cast<int>(w2.texts.size())) return;
  w2.texts[static_cast<size_t>(index)].clear();
  w2.free_texts.push_back(index);
}

// The pointer holds only until the table grows, as push_back may move the strings.
const std::string* w2_text(int index) {
  if (index < 0 || index >= static_cast<int>(w2.texts.size())) return nullptr;
  return &w2.texts[static_cast<size_t>(index)];
}

void w2_blank_rows(W2Window& w, int r1, int r2, int ch, int attr) {
  if (r1 > r2) return;
  const size_t at = static_cast<size_t>(r1) * static_cast<size_t>(w.dcols);
  const size_t n = static_cast<size_t>(r2 - r1 + 1) * static_cast<size_t>(w.dcols);
  std::memset(w2_chars(w) + at, ch, n);
  std::memset(w2_attrs(w) + at, attr, n);
}

// Codes of 0 and up pass through untouched and do not clear werrno, which is set before the
// handler runs.
int W2_error_trap(int code) {
  if (code < 0) {
    w2.werrno = code;
    if (w2.user_error) w2.user_error(code);
  }
  return code;
}

int W2_Initialise(int n) {
  if (n == -1) n = kW2MaxHandles;
  if (n < 0 || n > kW2MaxHandles) return W2_error_trap(kW2Range);
  SM_ChangeAttribute(0);
  SM_EraseDisplay();
  SM_CursorPosition(0, 0);
  if (!w2.handles.empty()) stop_engine();
  if (n == 0) return 0;
  SM_GetCurrentScreenSize(&w2.snrow, &w2.sncol);
  w2.ncell = w2.snrow * w2.sncol;
  try {
    w2.handles.assign(static_cast<size_t>(n), W2Handle{-1, -1});
  } catch (const std::bad_alloc&) {
    return W2_error_trap(kW2NoMemory);
  }
  w2.maxhandle = n;
  w2.ctrl = uWSallocate(w2.ncell);
  // An empty table is the sign of a stopped engine, so a failed map allocation must take the table
  // down again.
  if (w2.ctrl < 0) {
    w2.handles.clear();
    w2.maxhandle = 0;
    return W2_error_trap(kW2NoMemory);
  }
  std::memset(w2_map(), 0, static_cast<size_t>(w2.ncell));
  w2.top = w2.curwin = -1;
  w2.nvisible = 0;
  std::memset(w2.def_frame, ' ', sizeof w2.def_frame);
  SMget_graph(w2.def_frame, kSmBoxChars);
  std::memset(w2.WinGroups, 0, sizeof w2.WinGroups);
  w2.WinGroups[0][0] = w2.WinGroups[0][1] = 1;
  const char* redraw = uGETenv("BBREDRAW");
  w2.bbredraw = redraw && redraw[0] == 'Y';
  return 0;
}

int W2_UnInit() {
  stop_engine();
  return 0;
}

// -1 takes the screen's size and 0 becomes 1. Starting a stopped engine here also erases the
// screen. The new window is neither shown nor made current.
int W2_CreateLogicalDisplay(int rows, int cols) {
  if (w2.handles.empty()) {
    int r = W2_Initialise(kW2MaxHandles);
    if (r < 0) return r;
  }
  if (rows == -1) rows = w2.snrow;
  if (cols == -1) cols = w2.sncol;
  if (rows == 0) rows = 1;
  if (cols == 0) cols = 1;
  if (rows < 1 || cols < 1 || static_cast<long>(rows) * cols > kW2MaxCells) return W2_error_trap(kW2Range);
  int h = -1;
  for (int i = 0; i < w2.maxhandle; ++i)
    if (w2.handles[static_cast<size_t>(i)].block < 0) {
      h = i;
      break;
    }
  if (h < 0) return W2_error_trap(kW2NoHandle);
  const int cells = rows * cols;
  const int rec = uWSallocate(sizeof(W2Window));
  const int chars = rec < 0 ? -1 : uWSallocate(cells);
  const int attrs = chars < 0 ? -1 : uWSallocate(cells);
  if (attrs < 0) {
    // Later blocks first, so that the numbers read stay valid.
    uWSdeallocate(chars);
    uWSdeallocate(rec);
    return W2_error_trap(kW2NoMemory);
  }
  // The entry is set first because w2_record looks the block up there, and the address is taken
  // only after all three allocations. w2_validate cannot fail here: an unframed window at 0,0
  // fits, with its viewport capped at display and screen.
  w2.handles[static_cast<size_t>(h)] = {-1, rec};
  W2Window& w = *w2_record(h);
  fill_record(w, rows, cols, chars, attrs);
  w2_validate(w);
  w2_blank_rows(w, 0, rows - 1, w.blank, w.attr_map[0]);
  return h;
}

int W2_DeleteLogicalDisplay(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (r.w->shown) return W2_error_trap(kW2Shown);
  free_record(r.handle);
  return 0;
}

int W2_MapLogicalAttributes(int h, int first, int n, const uint8_t* bytes) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (first < 0 || first > 15 || n < 0 || first + n > 16) return W2_error_trap(kW2Range);
  // All bytes are checked before the copy, so a bad one leaves the map as it was.
  for (int i = 0; i < n; ++i)
    if (bytes[i] > 15) return W2_error_trap(kW2Range);
  std::memcpy(r.w->attr_map + first, bytes, static_cast<size_t>(n));
  return 0;
}

namespace {
// The cursor goes to the viewport's origin, which is logical cell 0,0 only while orow and ocol are
// 0.
void blank_display(W2Window& w) {
  w2_blank_rows(w, 0, w.drows - 1, w.blank, w.attr_map[0]);
  w.cattr = w.attr_map[0];
  w.attr_idx = 0;
  w.crow = w.ccol = 0;
}
}  // namespace

int W2_ClearLogicalDisplay(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  blank_display(w);
  if (!w.shown) return 0;
  if (W2_IsFullScreenWin(r.handle) == 0) {
    SM_EraseDisplay();
    return 0;
  }
  return W2_RedrawWindow(r.handle);
}

int W2_SetSpaces(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  blank_display(*r.w);
  return 0;
}

// The low seven bits of a choose the map entry and bit 128 bypasses the map. With attr_map[3] at
// 7, a = 131 gives cattr 135, while attr_idx keeps 131.
int W2_ChangeAttribute(int h, int a) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (a == -1) return 0;
  if (a < 0 || (a & 127) > 15) return W2_error_trap(kW2Range);
  W2Window& w = *r.w;
  w.attr_idx = a;
  w.cattr = w.attr_map[a & 127] | (a & 128);
  if (w.shown) W2_curout(r.handle);
  return 0;
}

int W2_GetAttribute(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  return r.w->attr_map[(r.w->cattr & 127) & 15];
}

int W2_GetAttrMap(int h, int i) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (i < 0 || i > 15) return W2_error_trap(kW2Range);
  return r.w->attr_map[i];
}

int W2_GetAttribute_index(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  return r.w->attr_idx;
}

int W2_GetCharacterAttributes(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  const W2Window& w = *r.w;
  return w2_attrs(w)[(w.orow + w.crow) * w.dcols + w.ocol + w.ccol];
}

int W2_info(int h, int* info) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  const W2Window& w = *r.w;
  info[0] = w.otop;
  info[1] = w.oleft;
  info[2] = w.obottom - w.otop + 1;
  info[3] = w.oright - w.oleft + 1;
  info[4] = w.crow;
  info[5] = w.ccol;
  info[6] = w.drows;
  info[7] = w.dcols;
  return 0;
}

int W2_GetInfo(int* row, int* col, int* rows, int* cols) {
  W2Ref r = w2_check(-1);
  if (r.code) return W2_error_trap(r.code);
  if (row) *row = r.w->crow;
  if (col) *col = r.w->ccol;
  if (rows) *rows = r.w->drows;
  if (cols) *cols = r.w->dcols;
  return 0;
}

// The result is the window that was current before. When there was none, the new one is still set
// but the result is kW2NoWindow, so a negative code alone does not mean the choice failed.
int W2_SetCurrentDisplay(int h) {
  const int was = w2.curwin;
  if (h == -1) return was < 0 ? W2_error_trap(kW2NoWindow) : was;
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  w2.curwin = r.handle;
  return was < 0 ? W2_error_trap(kW2NoWindow) : was;
}

int W2_topcur() {
  w2.curwin = w2.top;
  return w2.top < 0 ? W2_error_trap(kW2NoWindow) : w2.top;
}

int W2_GetCurWin() { return w2.curwin; }
int W2_IsBaseTop() { return w2.curwin == 0 ? 1 : 0; }
void W2_SetErrorFunction(W2ErrorFn fn) { w2.user_error = fn; }
void W2_ClearErrorFunction() { w2.user_error = nullptr; }
void W2_NoErrInvis() { w2.ErrInvis = 0; }

int W2_NumWindows() {
  int n = 0;
  for (int h = 0; h < w2.maxhandle; ++h)
    if (w2.handles[static_cast<size_t>(h)].block >= 0) ++n;
  return n;
}

int W2_CreateGroup() {
  // A new group shows its windows, as group 0 does, until it is hidden.
  for (int g = 0; g < kW2Groups; ++g)
    if (!w2.WinGroups[g][0]) {
      w2.WinGroups[g][0] = w2.WinGroups[g][1] = 1;
      return g;
    }
  return W2_error_trap(kW2Range);
}

int W2_SetGroup(int h, int g) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (g < 0 || g >= kW2Groups) return W2_error_trap(kW2Range);
  r.w->group = g;
  return 0;
}

int W2_DeleteGroup(int g) {
  if (g < 0 || g >= kW2Groups) return W2_error_trap(kW2Range);
  for (int h = w2.top; h >= 0;) {
    // Read now, because deleting the display resets this entry's next to -1 and the walk would
    // end.
    const int next = w2.handles[static_cast<size_t>(h)].next;
    W2Window* w = w2_record(h);
    if (w && w->group == g && w->group_hidden) {
      w2_hq_delete(h);
      // W2_DeleteLogicalDisplay refuses a window that still counts as shown.
      w->shown = 0;
      w->level = 0;
      W2_DeleteLogicalDisplay(h);
    }
    h = next;
  }
  w2.WinGroups[g][0] = w2.WinGroups[g][1] = 0;
  w2_flush_output(0, w2.snrow - 1, 0, w2.sncol - 1);
  return 0;
}

// Works outwards from viewport to frame to shadow, since each encloses the one before. On
// kW2OffScreen the frame lines are already changed but the outer rectangle is not, so a caller
// that keeps the window must put its geometry back and validate again.
int w2_validate(W2Window& w) {
  if (w.vrow + w.orow > w.drows || w.vcol + w.ocol > w.dcols) return kW2Range;
  int top = w.srow, bottom = w.srow + w.vrow - 1, left = w.scol, right = w.scol + w.vcol - 1;
  if (w.framed) {
    --top, ++bottom, --left, ++right;
    w.ftop = top, w.fbottom = bottom, w.fleft = left, w.fright = right;
  } else {
    w.ftop = w.fbottom = w.fleft = w.fright = -1;
  }
  int shrow = -1, shcol = -1, gap_col = -1, gap_row = -1;
  // With srow 5, scol 10, vrow 3, vcol 20 and a frame, the rows are 4 to 8 and the columns 9 to
  // 30. Side 4 then puts the shadow on row 9 and column 31, with gaps at column 9 and row 4, the
  // cells that w2_frame_cell gives the opposite attribute.
  switch (w.shadow_side) {
    case 1: shrow = --top; shcol = --left; gap_col = right; gap_row = bottom; break;
    case 2: shrow = --top; shcol = ++right; gap_col = left; gap_row = bottom; break;
    case 3: shrow = ++bottom; shcol = --left; gap_col = right; gap_row = top; break;
    case 4: shrow = ++bottom; shcol = ++right; gap_col = left; gap_row = top; break;
    default: break;
  }
  if (top < 0 || left < 0 || bottom >= w2.snrow || right >= w2.sncol) return kW2OffScreen;
  w.shrow = shrow, w.shcol = shcol, w.shrow_gap = gap_col, w.shcol_gap = gap_row;
  w.otop = top, w.obottom = bottom, w.oleft = left, w.oright = right;
  if (w.framed) {
    place_title(w, w.ttl_text, w.ttl_place, &w.ttl_first, &w.ttl_last);
    place_title(w, w.btl_text, w.btl_place, &w.btl_first, &w.btl_last);
  }
  return 0;
}
