// Output into a window: characters with wrap, page and scroll, new lines,
// cursor moves, erasing, scroll regions, lines, at-say, painting and reading
// back. The planes change first; a shown window then brings the screen up to
// date cell by cell, with the terminal's own scroll and erase where the
// window owns the whole area, or by a redraw.
#include <algorithm>
#include <cstring>

#include "screen/screen_manager.h"
#include "screen/sm_setters.h"
#include "screen/window_engine.h"

namespace {

// Keeps a window's text in two planes, characters and attributes, laid out by logical row and
// column, and carries changes to the terminal while the window is shown. A typical entry point
// resolves the handle with w2_check, changes the planes or the cursor, then draws single cells,
// uses the terminal's scroll or erase, or falls back on W2_RedrawWindow. The cursor (crow, ccol)
// counts from the viewport's origin (orow, ocol), so its plane row is orow + crow and its screen
// row srow + crow. The shared map from w2_map() holds the owning level per screen cell and decides
// which cells a window may draw.
constexpr int kMaxGetstr = 30000;

// With dcols 80, orow 2, crow 3, ocol 0 and ccol 7 the index is 5 * 80 + 7 = 407, and it serves
// both planes.
int cell_index(const W2Window& w) { return (w.orow + w.crow) * w.dcols + w.ocol + w.ccol; }

// The screen cell of the cursor, when it is on the screen and the window's.
bool own_cursor_cell(const W2Window& w, int* row, int* col) {
  *row = w.srow + w.crow;
  *col = w.scol + w.ccol;
  // row and col are filled in before this test, since transparent output in W2_WriteCharacter uses
  // them even when the answer is false.
  if (!w.shown || *row < 0 || *col < 0 || *row >= w2.snrow || *col >= w2.sncol) return false;
  if (w.crow >= w.vrow || w.ccol >= w.vcol) return false;
  // The low seven bits carry the owner's level; the top bit is masked off so that it cannot upset
  // the comparison.
  return (w2_map()[*row * w2.sncol + *col] & 127) == w.level;
}

// The logical display scrolled up n lines: both planes, the last n rows blank.
void scroll_planes_up(W2Window& w, int top, int bottom, int n) {
  uint8_t* ch = w2_chars(w);
  uint8_t* at = w2_attrs(w);
  const size_t width = static_cast<size_t>(w.dcols);
  // Rows that survive. For rows 2..9 and n = 3 it is 5: rows 5..9 move to 2..6 and 7..9 are
  // blanked. With n equal to the height nothing moves and the whole region is blanked.
  const int moved = bottom - top + 1 - n;
  if (moved > 0) {
    std::memmove(ch + top * width, ch + (top + n) * width, static_cast<size_t>(moved) * width);
    std::memmove(at + top * width, at + (top + n) * width, static_cast<size_t>(moved) * width);
  }
  w2_blank_rows(w, bottom - n + 1, bottom, w.blank, w.attr_map[0]);
}

// Mirror of scroll_planes_up: the n rows freed at the top are blanked. n must not exceed the
// region's height, or the blanking would run past bottom.
void scroll_planes_down(W2Window& w, int top, int bottom, int n) {
  uint8_t* ch = w2_chars(w);
  uint8_t* at = w2_attrs(w);
  const size_t width = static_cast<size_t>(w.dcols);
  const int moved = bottom - top + 1 - n;
  if (moved > 0) {
    std::memmove(ch + (top + n) * width, ch + top * width, static_cast<size_t>(moved) * width);
    std::memmove(at + (top + n) * width, at + top * width, static_cast<size_t>(moved) * width);
  }
  w2_blank_rows(w, top, top + n - 1, w.blank, w.attr_map[0]);
}

// Whether the window owns every cell of screen rows r1..r2 across the screen.
bool owns_full_rows(const W2Window& w, int r1, int r2) {
  return w.scol == 0 && w.vcol == w2.sncol && w2_all_same(r1, r2, 0, w2.sncol - 1, w.level);
}

// The screen after an output scroll of a shown window by one line. wrote is
// the screen manager's result for the character that caused it (wrap mode 2
// has then already moved the terminal's cursor).
void screen_after_scroll(int h, W2Window& w, bool terminal_wrapped) {
  const int row = w.srow + w.crow;
  // A whole-screen scroll moves all cells, so the window must start at the top left, reach the
  // last screen row and own everything between.
  if (w.srow == 0 && w.scol == 0 && row == w2.snrow - 1 && owns_full_rows(w, 0, row)) {
    if (terminal_wrapped && SMget_wrap_mode() == 2) {
      SM_reset_col();
      SM_ScrollUp(0);
    } else {
      SM_ScrollUp(1);
    }
    return;
  }
  // Otherwise just the window's rectangle is scrolled. A non-zero result leads to a redraw from
  // the planes, which have already moved.
  if (SM_ScrollAreaUp(w.srow, w.scol, row, w.scol + w.vcol - 1, w.cattr & 127) != 0) W2_RedrawWindow(h);
}

// The target is checked in logical coordinates, and a move past an edge is refused with the cursor
// unchanged. With orow 5 and crow 0, three rows up gives logical row 2 and crow -3: above the
// viewport, yet valid.
int move_by(int h, int dr, int dc, int n) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (n < 0) return W2_error_trap(kW2Range);
  W2Window& w = *r.w;
  const int row = w.orow + w.crow + dr * n, col = w.ocol + w.ccol + dc * n;
  if (row < 0 || row >= w.drows || col < 0 || col >= w.dcols) return W2_error_trap(kW2Range);
  w.crow += dr * n;
  w.ccol += dc * n;
  if (w.follow) W2_curout(r.handle);
  return 0;
}

// Clears span [c1, c2] of screen row r where the window owns it.
void erase_span(const W2Window& w, int r, int c1, int c2) {
  if (r < 0 || r >= w2.snrow) return;
  c1 = std::max(c1, 0);
  c2 = std::min(c2, w2.sncol - 1);
  if (c1 > c2) return;
  // The terminal's erase runs to the last column whatever lies there, so the span must reach that
  // column and belong wholly to this window. The attribute is set first so that the blanks get the
  // window's base attribute.
  if (c2 == w2.sncol - 1 && w2_all_same(r, r, c1, c2, w.level)) {
    SM_CursorPosition(r, c1);
    SM_ChangeAttribute(w.attr_map[0]);
    SM_EraseToEndOfLine();
    return;
  }
  const uint8_t* map = w2_map() + r * w2.sncol;
  for (int c = c1; c <= c2; ++c)
    if ((map[c] & 127) == w.level) SMchange(r, c, w.blank, w.attr_map[0]);
}

int scroll_region(int h, int n, bool up) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (n < 1) return W2_error_trap(kW2Range);
  W2Window& w = *r.w;
  // The cap keeps the plane moves inside the region: rows 3..10 with n = 50 give n = 8, which
  // blanks them all.
  n = std::min(n, w.rgn_bottom - w.rgn_top + 1);
  if (up) scroll_planes_up(w, w.rgn_top, w.rgn_bottom, n);
  else scroll_planes_down(w, w.rgn_top, w.rgn_bottom, n);
  if (!w.shown) return 0;
  // The part of the region inside the viewport, then its screen rows. Region 3..10 with orow 2,
  // srow 5 and vrow 20 gives s1 = 6 and s2 = 13.
  const int first = std::max(w.rgn_top, w.orow), last = std::min(w.rgn_bottom, w.orow + w.vrow - 1);
  if (first > last) return 0;
  const int s1 = first - w.orow + w.srow, s2 = last - w.orow + w.srow;
  if (owns_full_rows(w, s1, s2) && SM_SetScrollRegion(s1, s2) == 0) {
    for (int i = 0; i < n; ++i) {
      if (up) SM_ScrollUp(1);
      else SM_ScrollDown();
    }
    // Set back to the whole screen, or later terminal scrolls would stay confined to these rows.
    SM_SetScrollRegion(0, w2.snrow - 1);
    SM_FlushBuffer();
    return 0;
  }
  return W2_RedrawWindow(r.handle);
}

int paint(int h, int r1, int c1, int r2, int c2, int attr, bool clear) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  // -1 asks for a default: the base attribute, or the first or last logical row or column. The
  // range test follows, so the defaults pass through it too.
  if (attr == -1) attr = w.attr_map[0];
  if (r1 == -1) r1 = 0;
  if (c1 == -1) c1 = 0;
  if (r2 == -1) r2 = w.drows - 1;
  if (c2 == -1) c2 = w.dcols - 1;
  if (r1 < 0 || r1 > r2 || r2 >= w.drows || c1 < 0 || c1 > c2 || c2 >= w.dcols || attr < 0 || attr > 15)
    return W2_error_trap(kW2Range);
  for (int row = r1; row <= r2; ++row) {
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(w.dcols) + static_cast<size_t>(c1);
    std::memset(w2_attrs(w) + at, attr, static_cast<size_t>(c2 - c1 + 1));
    if (clear) std::memset(w2_chars(w) + at, ' ', static_cast<size_t>(c2 - c1 + 1));
  }
  if (!w.shown) return 0;
  const int s1 = r1 + w.srow, s2 = std::min(r2 + w.srow, w2.snrow - 1);
  const int t1 = c1 + w.scol, t2 = std::min(c2 + w.scol, w2.sncol - 1);
  w2_repaint(w.level, 0, s1, s2, t1, t2);
  return 0;
}

}  // namespace

int W2_WriteCharacter(int h, int c) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  const int i = cell_index(w);
  // The planes take the character even when the window is hidden or covered, so that a later
  // redraw can show it.
  w2_chars(w)[i] = static_cast<uint8_t>(c);
  w2_attrs(w)[i] = static_cast<uint8_t>(w.cattr);
  int row = 0, col = 0;
  const bool own = own_cursor_cell(w, &row, &col);
  // Transparent output skips the ownership test and leaves the window's cursor where it is.
  if (w2.w_transparent) {
    SMchange(row, col, c, w.cattr);
    return 0;
  }
  bool wrapped = false;
  if (own) {
    // The bottom-right cell of the screen: the terminal must not scroll.
    const bool guard = col == w2.sncol - 1 && row == w2.snrow - 1 && w.scroll == 0;
    const int roll = SM_GetRoll();
    if (guard) SM_RollOff();
    // If the screen manager's row changes during the write, the terminal wrapped by itself;
    // screen_after_scroll needs this to choose its way of scrolling.
    const int before = sm_rec.row;
    SMchange(row, col, c, w.cattr);
    wrapped = sm_rec.row != before;
    if (guard && roll) SM_RollOn();
  }
  if (w.ccol + 1 < w.dcols) {
    ++w.ccol;
    return 0;
  }
  // With wrap off the cursor stays in the last column and the next character overwrites this one.
  if (!w.wrap) return 0;
  // Page mode outranks the scroll mode. After row 23, column 79 of a 24 by 80 display at origin 0
  // the cursor goes to (0, 0) in page mode, and otherwise to (23, 0), with the content moved up
  // one row first if scroll is 1.
  if (w.crow + 1 < w.drows) {
    ++w.crow;
    w.ccol = 0;
  } else if (w.page) {
    w.crow = w.ccol = 0;
  } else if (w.scroll == 0) {
    w.ccol = 0;
  } else if (w.scroll == 1) {
    scroll_planes_up(w, 0, w.drows - 1, 1);
    w.ccol = 0;
    if (w.shown) screen_after_scroll(r.handle, w, wrapped);
  }
  return 0;
}

// Stops at the first negative code; the characters before it stay written. The cast keeps bytes of
// 128 and above from arriving as negative numbers.
int W2_WriteString(int h, const char* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    int rc = W2_WriteCharacter(h, static_cast<unsigned char>(bytes[i]));
    if (rc < 0) return rc;
  }
  return 0;
}

int W2_gputc(int h, int i) {
  if (i < 0 || i > 15) return W2_error_trap(kW2Range);
  return W2_WriteCharacter(h, static_cast<unsigned char>(w2.def_frame[i]));
}

// Independent of the wrap mode. On the last row without page mode or scroll mode 1, the cursor
// just returns to column 0. No character was written, so the terminal cannot have wrapped and
// false is passed on.
int W2_newline(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  if (w.crow + 1 < w.drows) {
    ++w.crow;
  } else if (w.page) {
    w.crow = 0;
  } else if (w.scroll == 1) {
    scroll_planes_up(w, 0, w.drows - 1, 1);
    if (w.shown) screen_after_scroll(r.handle, w, false);
  }
  w.ccol = 0;
  return 0;
}

// Absolute positions are clamped where the relative moves refuse: row 30 of a 24-row display
// becomes 23.
int W2_CursorPosition(int h, int row, int col) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  w.crow = std::clamp(row, 0, w.drows - 1);
  w.ccol = std::clamp(col, 0, w.dcols - 1);
  if (w.follow) W2_curout(r.handle);
  return 0;
}

int W2_cud(int h, int n) { return move_by(h, 1, 0, n); }
int W2_cuu(int h, int n) { return move_by(h, -1, 0, n); }
int W2_cuf(int h, int n) { return move_by(h, 0, 1, n); }
int W2_cub(int h, int n) { return move_by(h, 0, -1, n); }

int W2_bol(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  r.w->ccol = 0;
  return 0;
}

int W2_curout(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (w2.w_transparent) {
    SM_FlushBuffer();
    return 0;
  }
  const W2Window& w = *r.w;
  int row = 0, col = 0;
  // A cursor without a visible cell of its own is an error only when ErrInvis is set; otherwise
  // the call succeeds and the terminal's cursor stays put.
  if (!own_cursor_cell(w, &row, &col)) {
    if (w2.ErrInvis) return W2_error_trap(kW2NotShown);
    return 0;
  }
  SM_CursorPosition(row, col);
  SM_FlushBuffer();
  SM_ChangeAttribute(w.cattr & 127);
  SM_FlushBuffer();
  return 0;
}

int W2_EraseToEndOfLine(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  // The planes are cleared to the logical right edge, the screen to the viewport's. With dcols 80,
  // ocol 10, ccol 5 and vcol 40, plane columns 15..79 are blanked but at most 35 screen cells.
  const int row = w.orow + w.crow, from = w.ocol + w.ccol;
  std::memset(w2_chars(w) + row * w.dcols + from, w.blank, static_cast<size_t>(w.dcols - from));
  std::memset(w2_attrs(w) + row * w.dcols + from, w.attr_map[0], static_cast<size_t>(w.dcols - from));
  if (w.shown) {
    erase_span(w, w.srow + w.crow, w.scol + w.ccol, w.scol + w.vcol - 1);
    SM_FlushBuffer();
  }
  return 0;
}

int W2_EraseToEndOfScreen(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  const int row = w.orow + w.crow, from = w.ocol + w.ccol;
  // The rows lie one after another, so a single memset reaches the end. At row 2, column 5 of 24
  // by 80, start is 165 and n is 1920 - 165 = 1755.
  const size_t start = static_cast<size_t>(row * w.dcols + from);
  const size_t n = static_cast<size_t>(w.drows * w.dcols) - start;
  std::memset(w2_chars(w) + start, w.blank, n);
  std::memset(w2_attrs(w) + start, w.attr_map[0], n);
  if (w.shown) {
    erase_span(w, w.srow + w.crow, w.scol + w.ccol, w.scol + w.vcol - 1);
    for (int sr = w.srow + w.crow + 1; sr < w.srow + w.vrow; ++sr) erase_span(w, sr, w.scol, w.scol + w.vcol - 1);
    SM_FlushBuffer();
  }
  return 0;
}

// Inclusive logical rows counted from 0. A refused pair leaves the old region in force.
int W2_ScrollRegion(int h, int top, int bottom) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (top < 0 || top > bottom || bottom >= r.w->drows) return W2_error_trap(kW2Range);
  r.w->rgn_top = top;
  r.w->rgn_bottom = bottom;
  return 0;
}

int W2_ScrollUp(int h, int n) { return scroll_region(h, n, true); }
int W2_ScrollDown(int h, int n) { return scroll_region(h, n, false); }

int W2_InsertLine(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  const int row = w.orow + w.crow;
  if (row > w.rgn_bottom || row < w.rgn_top) return 0;
  scroll_planes_down(w, row, w.rgn_bottom, 1);
  // The scroll filled this row with the window's blank and base attribute; this replaces them with
  // a space and attribute 0.
  w2_blank_rows(w, row, row, ' ', 0);
  return 0;
}

int W2_DeleteLine(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  const int row = w.orow + w.crow;
  if (row > w.rgn_bottom || row < w.rgn_top) return 0;
  // Rows below the cursor close up within the region only. With region 2..9 and the cursor on row
  // 4, rows 5..9 move to 4..8 and row 9 is cleared.
  scroll_planes_up(w, row, w.rgn_bottom, 1);
  w2_blank_rows(w, w.rgn_bottom, w.rgn_bottom, ' ', 0);
  return 0;
}

namespace {
// The member pointer lets one setter serve several int32_t modes; the value is stored as given,
// with no range test.
int set_field(int h, int32_t W2Window::*field, int v) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  r.w->*field = v;
  return 0;
}
}  // namespace

int W2_SetWrapMode(int h, int v) { return set_field(h, &W2Window::wrap, v); }
int W2_SetScrollMode(int h, int v) { return set_field(h, &W2Window::scroll, v); }
int W2_curdrag(int h, int v) { return set_field(h, &W2Window::follow, v); }

int W2_GetScrollMode(int h, int* v) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  *v = r.w->scroll;
  return 0;
}

int W2_SetPageMode(int h, int v) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  // page is a uint8_t, which set_field's int32_t member pointer cannot address. The cast keeps the
  // low eight bits, so 256 would store 0.
  r.w->page = static_cast<uint8_t>(v);
  return 0;
}

// Answers 0 for yes and -1 for no. Size and position alone do not settle it, as another window may
// cover part of the screen, so the map is consulted too.
int W2_IsFullScreenWin(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  const W2Window& w = *r.w;
  const bool full = w.shown && w.srow == 0 && w.scol == 0 && w.vrow == w2.snrow && w.vcol == w2.sncol &&
                    w2_all_same(0, w2.snrow - 1, 0, w2.sncol - 1, w.level);
  return full ? 0 : -1;
}

int W2_AtSay(int h, int row, int col, const char* text, int attr) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  int rc = W2_CursorPosition(r.handle, row, col);
  if (rc < 0) return rc;
  // Saved before W2_ChangeAttribute and put back after the text, so the window's attribute
  // survives the call. The cursor is not restored.
  const int saved = r.w->cattr;
  rc = W2_ChangeAttribute(r.handle, attr);
  if (rc < 0) return rc;
  for (const char* p = text; p && *p; ++p) W2_WriteCharacter(r.handle, static_cast<unsigned char>(*p));
  w2_record(r.handle)->cattr = saved;
  return 0;
}

int W2_paint(int h, int r1, int c1, int r2, int c2, int attr) { return paint(h, r1, c1, r2, c2, attr, false); }
int W2_paint_clear(int h, int r1, int c1, int r2, int c2, int attr) {
  return paint(h, r1, c1, r2, c2, attr, true);
}

// Reads the character plane, so hidden or covered text is returned as well. out needs n + 1 bytes
// for the closing null. A span may touch the right edge but not run into the next row: with 80
// columns, col 70 allows n up to 10.
int W2_getstr(int h, int row, int col, int n, char* out) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  const W2Window& w = *r.w;
  if (row < 0 || row >= w.drows || col < 0 || n < 0 || n > kMaxGetstr || col + n > w.dcols)
    return W2_error_trap(kW2Range);
  std::memcpy(out, w2_chars(w) + row * w.dcols + col, static_cast<size_t>(n));
  out[n] = '\0';
  return 0;
}

int W2_all_visible(int h, int r1, int c1, int r2, int c2) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  const W2Window& w = *r.w;
  if (!w.shown) return W2_error_trap(kW2NotShown);
  // The rectangle counts from the window's corner on the screen. Testing the screen's limits first
  // keeps the map index in range.
  const int s1 = r1 + w.srow, s2 = r2 + w.srow, t1 = c1 + w.scol, t2 = c2 + w.scol;
  if (s1 < 0 || t1 < 0 || s2 >= w2.snrow || t2 >= w2.sncol) return W2_error_trap(kW2Beyond);
  const uint8_t* map = w2_map();
  for (int sr = s1; sr <= s2; ++sr)
    for (int sc = t1; sc <= t2; ++sc)
      if ((map[sr * w2.sncol + sc] & 127) != w.level) return W2_error_trap(kW2Covered);
  return 0;
}

int W2_transparent(int flag) {
  w2.w_transparent = flag;
  SM_transparent(flag);
  return 0;
}

// The walk goes on after a hit, so covered windows in the list take the character too; the screen
// itself is not drawn. For srow 3, scol 10 and dcols 40, cell (5, 12) is local (2, 2), index 82.
int uWupdate(int row, int col, int c, int attr) {
  int took = 0;
  for (int h = w2.top; h >= 0; h = w2.handles[static_cast<size_t>(h)].next) {
    W2Window* w = w2_record(h);
    if (!w) break;
    const int lr = row - w->srow, lc = col - w->scol;
    if (lr < 0 || lr >= w->drows || lc < 0 || lc >= w->dcols) continue;
    w2_chars(*w)[lr * w->dcols + lc] = static_cast<uint8_t>(c);
    w2_attrs(*w)[lr * w->dcols + lc] = static_cast<uint8_t>(attr);
    ++took;
  }
  return took ? 0 : W2_error_trap(kW2FreeHandle);
}
