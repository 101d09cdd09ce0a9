// Placement: moving and resizing viewports, scrolling them over the logical
// display, zoom, dragging, the scroll marker, screen-size changes and the
// saved window content around them.
#include <algorithm>
#include <cstring>

#include "screen/keyboard_map.h"
#include "screen/screen_manager.h"
#include "screen/window_engine.h"
#include "screen/window_store.h"

namespace {

// Changes where a window's viewport lies on the screen and over its logical display. The placement
// calls build a new Place from the current one and hand it to replace(), which validates it and
// exchanges the screen cells through the ownership map; shifts over the logical display need just
// a redraw. Zoom swaps two stored places, and dragging tries positions out before it commits one.
// Changes of screen size rebuild the map in w2.ctrl, and saved content waits in the single buffer
// w2.TmpSave until it is restored.
constexpr int kKeyUp = 1000, kKeyDown = 1001, kKeyLeft = 1002, kKeyRight = 1003;
constexpr int kKeyAccept = 1012, kKeyCancel = 1013, kKeyAccept2 = 1014;
constexpr int kCornerAttr = 132;  // graphics and blink

// The six numbers that a placement call may change, kept together so that a refused change can be
// undone as a whole.
struct Place {
  int32_t srow, scol, vrow, vcol, orow, ocol;
};
Place place_of(const W2Window& w) { return {w.srow, w.scol, w.vrow, w.vcol, w.orow, w.ocol}; }
void set_place(W2Window& w, const Place& p) {
  w.srow = p.srow, w.scol = p.scol, w.vrow = p.vrow, w.vcol = p.vcol, w.orow = p.orow, w.ocol = p.ocol;
}

// Applies a new place: validated (the old one back on failure) and, for a
// shown window, the old cells given back and the new ones claimed.
int replace(int h, W2Window& w, const Place& p, int mode_new) {
  const Place old = place_of(w);
  // The old edges are copied first because w2_validate renews them for the new place, and the old
  // cells must still be given back.
  const int otop = w.otop, obottom = w.obottom, oleft = w.oleft, oright = w.oright;
  set_place(w, p);
  if (int rc = w2_validate(w)) {
    set_place(w, old);
    // Validated again so that the edges match the restored place, not the refused one.
    w2_validate(w);
    return W2_error_trap(rc);
  }
  // A hidden window owns no cells, so its new place is simply kept.
  if (!w.shown) return 0;
  // Old cells are released before new ones are claimed, and the clean-up covers the rectangle
  // around both. A move from rows 2..6 to 4..9 cleans rows 2..9.
  int n = w2_make_dirty(otop, obottom, oleft, oright, w.level, 0);
  n += w2_make_dirty(w.otop, w.obottom, w.oleft, w.oright, w.level, mode_new);
  w2_clean_up(n, std::min(otop, w.otop), std::max(obottom, w.obottom), std::min(oleft, w.oleft),
              std::max(oright, w.oright));
  (void)h;
  return 0;
}

}  // namespace

int W2_PositionWindowOnScreen(int h, int row, int col) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  Place p = place_of(*r.w);
  p.srow = row, p.scol = col;
  return replace(r.handle, *r.w, p, 2);
}

int W2_SetPhysicalWindow(int h, int rows, int cols) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (rows < 0 || cols < 0) return W2_error_trap(kW2Range);
  Place p = place_of(*r.w);
  p.vrow = rows, p.vcol = cols;
  return replace(r.handle, *r.w, p, 2);
}

int W2_ResizePhysical(int h, int rows, int cols, int row, int col) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (rows < 0 || cols < 0) return W2_error_trap(kW2Range);
  Place p = place_of(*r.w);
  p.vrow = rows, p.vcol = cols, p.srow = row, p.scol = col;
  return replace(r.handle, *r.w, p, 2);
}

int W2_LocateWindowInLogicalDisplay(int h, int row, int col) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (row < 0 || col < 0) return W2_error_trap(kW2Range);
  W2Window& w = *r.w;
  const Place old = place_of(w);
  w.orow = row, w.ocol = col;
  if (int rc = w2_validate(w)) {
    set_place(w, old);
    w2_validate(w);
    return W2_error_trap(rc);
  }
  // The window keeps its place on the screen and shows another part of its planes, so no cells
  // change hands and a redraw is enough.
  return w.shown ? W2_RedrawWindow(r.handle) : 0;
}

int W2_move(int h, int drow, int dcol) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  // The origin moves against the content: with orow 10, drow 3 gives orow 7 and the text appears
  // three rows lower. An origin that would fall below 0 is refused by the call.
  return W2_LocateWindowInLogicalDisplay(r.handle, r.w->orow - drow, r.w->ocol - dcol);
}

int W2_ZoomSet(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  // Stores the present place as the alternate one. W2_ZoomToggle swaps the two, so toggling twice
  // leads back to where it began.
  w.z_vrow = w.vrow, w.z_vcol = w.vcol, w.z_orow = w.orow, w.z_ocol = w.ocol, w.z_srow = w.srow, w.z_scol = w.scol;
  return 0;
}

int W2_ZoomToggle(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  const bool shown = r.w->shown;
  // Hidden while the old place is still in force, since the cells to give back are those of that
  // place.
  if (shown) W2_HideWindow(r.handle);
  W2Window& w = *w2_record(r.handle);
  std::swap(w.vrow, w.z_vrow);
  std::swap(w.vcol, w.z_vcol);
  std::swap(w.orow, w.z_orow);
  std::swap(w.ocol, w.z_ocol);
  std::swap(w.srow, w.z_srow);
  std::swap(w.scol, w.z_scol);
  if (int rc = w2_auto_fit(w)) return W2_error_trap(rc);
  return shown ? W2_ShowWindow(r.handle) : 0;
}

int W2_ZoomWindow(int h) { return W2_ZoomToggle(h); }

// Only the four corner marks move while keys are read; the window's cells stay with it at home
// until the move is accepted. row and col hold the last position that validated, and each pass
// starts from them.
int W2_DragWindow(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (!r.w->shown) return W2_error_trap(kW2NotShown);
  const int home_row = r.w->srow, home_col = r.w->scol;
  int row = home_row, col = home_col;
  for (;;) {
    W2Window& w = *w2_record(r.handle);
    w.srow = row, w.scol = col;
    w2_validate(w);
    const int corners[4][2] = {{w.otop, w.oleft}, {w.otop, w.oright}, {w.obottom, w.oleft}, {w.obottom, w.oright}};
    int keep[4][2];
    for (int i = 0; i < 4; ++i) {
      // What lies under the corners is read before the marks are drawn, and put back once a key
      // has come.
      keep[i][0] = SM_GetChar(corners[i][0], corners[i][1]);
      keep[i][1] = SM_GetAttr(corners[i][0], corners[i][1]);
      SMchange(corners[i][0], corners[i][1], i, kCornerAttr);
    }
    SM_FlushBuffer();
    // A drag_key hook, when set, supplies the keys in place of the keyboard.
    const int key = w2.drag_key ? w2.drag_key() : uKBch();
    for (int i = 0; i < 4; ++i) SMchange(corners[i][0], corners[i][1], keep[i][0], keep[i][1]);
    int nr = row, nc = col;
    switch (key) {
      case kKeyUp: --nr; break;
      case kKeyDown: ++nr; break;
      case kKeyLeft: --nc; break;
      case kKeyRight: ++nc; break;
      case kKeyAccept:
      case kKeyAccept2:
        // Home is put back first so that replace() sees the old edges and releases the cells the
        // window really holds.
        w.srow = home_row, w.scol = home_col;
        w2_validate(w);
        return W2_PositionWindowOnScreen(r.handle, row, col);
      case kKeyCancel:
        w.srow = home_row, w.scol = home_col;
        w2_validate(w);
        SM_FlushBuffer();
        return 0;
      // continue goes to the enclosing for loop, so an unknown key rings the bell and the marks
      // are drawn again at the same position.
      default: SM_Bell(); continue;
    }
    w.srow = nr, w.scol = nc;
    if (w2_validate(w) == 0) {
      row = nr, col = nc;
    } else {
      SM_Bell();
    }
  }
}

int W2_scroll_marker(int h, int n) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  // n counts from the window's top edge, so otop 4 and n 3 put the marker on screen row 7; a
  // negative n removes it. Only the right edge column is repainted.
  r.w->marker = n >= 0 ? r.w->otop + n : -1;
  if (r.w->shown) w2_repaint(r.w->level, 0, r.w->otop, r.w->obottom, r.w->oright, r.w->oright);
  return 0;
}

namespace {
// Empties the list of shown windows. The records and their planes remain, so the windows can be
// shown again later.
void forget_shown() {
  for (int h = 0; h < w2.maxhandle; ++h) {
    w2.handles[static_cast<size_t>(h)].next = -1;
    if (W2Window* w = w2_record(h)) w->shown = w->level = 0;
  }
  w2.top = -1;
  w2.nvisible = 0;
}
}  // namespace

int W2_SetScreenSize(int size) {
  if (int rc = SM_ChangeScreenSize(size, 0)) return rc;
  forget_shown();
  SM_GetCurrentScreenSize(&w2.snrow, &w2.sncol);
  w2.ncell = w2.snrow * w2.sncol;
  uWSdeallocate(w2.ctrl);
  w2.ctrl = uWSallocate(w2.ncell);
  if (w2.ctrl < 0) return W2_error_trap(kW2NoMemory);
  // Level 0 marks a cell no window owns, which fits the list just emptied by forget_shown.
  std::memset(w2_map(), 0, static_cast<size_t>(w2.ncell));
  return 0;
}

int W2_SetScreenSizeSave(int size) {
  const int old_rows = w2.snrow, old_cols = w2.sncol;
  // The map is copied aside before the size changes, because w2.ctrl is freed below. Each exit
  // from here on frees tmp.
  const int tmp = uWSallocate(w2.ncell);
  if (tmp < 0) return W2_error_trap(kW2NoMemory);
  std::memcpy(uWSlocation(tmp), w2_map(), static_cast<size_t>(w2.ncell));
  if (int rc = SM_ChangeScreenSize(size, 1)) {
    uWSdeallocate(tmp);
    return rc;
  }
  SM_GetCurrentScreenSize(&w2.snrow, &w2.sncol);
  w2.ncell = w2.snrow * w2.sncol;
  uWSdeallocate(w2.ctrl);
  w2.ctrl = uWSallocate(w2.ncell);
  if (w2.ctrl < 0) {
    uWSdeallocate(tmp);
    return W2_error_trap(kW2NoMemory);
  }
  uint8_t* map = w2_map();
  std::memset(map, 0, static_cast<size_t>(w2.ncell));
  const uint8_t* from = uWSlocation(tmp);
  // Copied row by row because the row length differs. From 24 by 80 to 27 by 132, 24 rows of 80
  // cells are kept: row 1 is read at offset 80 and written at 132, and the rest stays 0.
  for (int r = 0; r < std::min(old_rows, w2.snrow); ++r)
    std::memcpy(map + r * w2.sncol, from + r * old_cols, static_cast<size_t>(std::min(old_cols, w2.sncol)));
  uWSdeallocate(tmp);
  return 0;
}

int W2_SaveScreenContents(int h, int rows, int cols) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  const W2Window& w = *r.w;
  rows = std::min(rows, w.drows), cols = std::min(cols, w.dcols);
  // There is one buffer for all windows, so a second save discards the first.
  if (w2.TmpSave >= 0) uWSdeallocate(w2.TmpSave);
  // Characters take the first rows * cols bytes and attributes the second half. The sizes were
  // capped above, and W2_RestoreScreenContents must be given these capped sizes.
  w2.TmpSave = uWSallocate(2 * rows * cols);
  if (w2.TmpSave < 0) return W2_error_trap(kW2NoMemory);
  uint8_t* to = uWSlocation(w2.TmpSave);
  const W2Window& again = *w2_record(r.handle);
  for (int y = 0; y < rows; ++y) {
    std::memcpy(to + y * cols, w2_chars(again) + y * again.dcols, static_cast<size_t>(cols));
    std::memcpy(to + rows * cols + y * cols, w2_attrs(again) + y * again.dcols, static_cast<size_t>(cols));
  }
  return 0;
}

int W2_RestoreScreenContents(int h, int oldrows, int oldcols, int rows, int cols) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  rows = std::min(rows, w.drows), cols = std::min(cols, w.dcols);
  // Cleared first, so that an area larger than the saved one has spaces and attribute 0 around the
  // old content.
  for (int y = 0; y < rows; ++y) {
    std::memset(w2_chars(w) + y * w.dcols, ' ', static_cast<size_t>(cols));
    std::memset(w2_attrs(w) + y * w.dcols, 0, static_cast<size_t>(cols));
  }
  const uint8_t* from = uWSlocation(w2.TmpSave);
  if (!from) return 0;
  // oldcols is the stride of the buffer and oldrows * oldcols the start of its attributes. For 10
  // by 40 saved and 12 by 50 now, row 2 is read at 80 and its attributes at 480; 10 rows of 40 are
  // copied.
  const int keep_rows = std::min(oldrows, rows), keep_cols = std::min(oldcols, cols);
  for (int y = 0; y < keep_rows; ++y) {
    std::memcpy(w2_chars(w) + y * w.dcols, from + y * oldcols, static_cast<size_t>(keep_cols));
    std::memcpy(w2_attrs(w) + y * w.dcols, from + oldrows * oldcols + y * oldcols, static_cast<size_t>(keep_cols));
  }
  uWSdeallocate(w2.TmpSave);
  // The buffer serves one restore; -1 marks it empty for the next save.
  w2.TmpSave = -1;
  return 0;
}
