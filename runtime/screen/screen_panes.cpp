// Screen panes for the graphical client (see screen_panes.h).
#include "screen/screen_panes.h"

#include <algorithm>
#include <utility>

#include "base/base_state.h"
#include "screen/gui_mirror.h"
#include "screen/screen_manager.h"
#include "screen/screen_state.h"
#include "screen/sm_setters.h"

namespace {

constexpr uint8_t kBlank = ' ';

// The table is created at its full size on first use and not resized here again, so references to
// its records stay valid across calls. The index is not checked; callers test valid() first.
ScreenPane& pane(int p) {
  if (sm_rec.panes.empty()) sm_rec.panes.resize(kSmPanes);
  return sm_rec.panes[static_cast<std::size_t>(p)];
}
bool valid(int p) { return p >= 0 && p < kSmPanes; }

// The live fields of the manager into pane p's record, and back.
void save_live(int p) {
  ScreenPane& r = pane(p);
  r.ch = std::move(sm_rec.scr_ch);
  r.at = std::move(sm_rec.scr_at);
  // A moved-from vector has no specified contents, so the clear makes it surely empty. Emptiness
  // matters: SMQGXChangePane takes a pane with an empty plane as one that still needs its planes.
  sm_rec.scr_ch.clear();
  sm_rec.scr_at.clear();
  r.scrolled = sm_rec.scrolled;
  r.rows = sm_rec.snrow;
  r.cols = sm_rec.sncol;
  r.sr_top = sm_rec.sr_top;
  r.sr_bottom = sm_rec.sr_bottom;
  r.cur_row = sm_rec.r_want;
  r.cur_col = sm_rec.c_want;
}

void load_live(int p) {
  ScreenPane& r = pane(p);
  sm_rec.scr_ch = std::move(r.ch);
  sm_rec.scr_at = std::move(r.at);
  // While a pane is live its record holds no planes and its size may be out of date; the live
  // fields count until save_live.
  r.ch.clear();
  r.at.clear();
  sm_rec.scrolled = r.scrolled;
  sm_rec.snrow = r.rows;
  sm_rec.sncol = r.cols;
  // The cell count is not stored per pane, so it must be derived again whenever the size changes.
  sm_rec.ncell = r.rows * r.cols;
  sm_rec.sr_top = r.sr_top;
  sm_rec.sr_bottom = r.sr_bottom;
  sm_rec.r_want = r.cur_row;
  sm_rec.c_want = r.cur_col;
  // The terminal's cursor is the client's now: the next move addresses.
  sm_rec.row = sm_rec.col = -1;
}

// Takes p out of the chain: panes above it rest on its previous pane.
void unlink(int p) {
  // With 3 resting on 2 and 2 on 0, unlinking 2 makes 3 rest on 0 and leaves 2 with no previous
  // pane.
  for (ScreenPane& r : sm_rec.panes)
    if (r.prev == p) r.prev = pane(p).prev;
  pane(p).prev = -1;
}

// A size the planes can hold, else the base pane's.
void fit_size(int* rows, int* cols) {
  const ScreenPane& base = pane(0);
  const int base_rows = sm_rec.CurrPane == 0 ? sm_rec.snrow : base.rows;
  const int base_cols = sm_rec.CurrPane == 0 ? sm_rec.sncol : base.cols;
  // The product is formed as long so that large client sizes cannot overflow an int. A size is
  // refused as a whole: if either number is bad, both come from the base pane.
  if (*rows < 1 || *cols < 1 || static_cast<long>(*rows) * *cols > sm_rec.max_cell) {
    *rows = base_rows;
    *cols = base_cols;
  }
}

// Lays p's planes out again for rows x cols, keeping the top-left part of
// what they showed in screen order.
void relayout(ScreenPane& r, int rows, int cols) {
  // A pane without planes only takes the new size. Otherwise the new planes keep the old length,
  // max_cell, and callers pass sizes through fit_size first, so every target index fits.
  if (!r.ch.empty()) {
    std::vector<uint8_t> ch(r.ch.size(), kBlank), at(r.at.size(), 0);
    const int old_cells = r.rows * r.cols;
    for (int row = 0; row < std::min(r.rows, rows); ++row)
      for (int c = 0; c < std::min(r.cols, cols); ++c) {
        // The old plane is a ring starting at scrolled. For 24 x 80 with scrolled 80, row 0 column
        // 0 is read from cell 80, and row 23 column 0 from (1840 + 80) % 1920 = 0. The new layout
        // starts at 0.
        const std::size_t from = static_cast<std::size_t>((r.cols * row + c + r.scrolled) % old_cells);
        const std::size_t to = static_cast<std::size_t>(cols * row + c);
        ch[to] = r.ch[from];
        at[to] = r.at[from];
      }
    r.ch = std::move(ch);
    r.at = std::move(at);
  }
  r.scrolled = 0;
  r.rows = rows;
  r.cols = cols;
  r.sr_top = 0;
  r.sr_bottom = rows - 1;
  r.cur_row = std::min(r.cur_row, rows - 1);
  r.cur_col = std::min(r.cur_col, cols - 1);
}

// The base pane's planes, wherever they are at the moment.
std::vector<uint8_t>& base_plane(bool characters) {
  if (sm_rec.CurrPane == 0) return characters ? sm_rec.scr_ch : sm_rec.scr_at;
  return characters ? pane(0).ch : pane(0).at;
}

}  // namespace

void SMQGXInitScreenPanes() {
  for (ScreenPane& r : sm_rec.panes) r = ScreenPane{};
  // Set directly and not through SMQGXChangePane, so whatever planes are live now become the base
  // pane's.
  sm_rec.CurrPane = 0;
  sm_rec.woff_pane = -1;
  ScreenPane& base = pane(0);
  base.rows = sm_rec.snrow;
  base.cols = sm_rec.sncol;
  base.scrolled = sm_rec.scrolled;
  base.sr_top = 0;
  base.sr_bottom = sm_rec.snrow - 1;
}

void SMQGXFreeScreenPanes() {
  // The switch comes first so that the base planes are the live ones and the loop frees only
  // records of client panes. Clearing alone would keep the capacity, hence the shrink requests.
  SMQGXChangePane(0, 0);
  for (int p = 1; p < kSmPanes; ++p) {
    pane(p).ch.clear();
    pane(p).ch.shrink_to_fit();
    pane(p).at.clear();
    pane(p).at.shrink_to_fit();
    pane(p).prev = -1;
  }
  pane(0).prev = -1;
}

void SMQGXAdjustSMSettings(int to_pane) {
  // Compares the pane being left with the one being entered, so it must run before CurrPane
  // changes. A move between two client panes matches neither branch; otherwise the saved base
  // values would be overwritten with 2 and 0.
  if (sm_rec.CurrPane == 0 && to_pane != 0) {
    sm_rec.base_roll = sm_rec.roll_is_on;
    sm_rec.base_wrap = SMget_wrap_mode();
    sm_rec.roll_is_on = 2;
    SMset_wrap_mode(0);
  } else if (sm_rec.CurrPane != 0 && to_pane == 0) {
    sm_rec.roll_is_on = sm_rec.base_roll;
    SMset_wrap_mode(sm_rec.base_wrap);
  }
}

void SMQGXChangePane(int p, int push) {
  // Asking for the pane that is already current changes nothing, not even its link when push is
  // set.
  if (!valid(p) || p == sm_rec.CurrPane) return;
  const int was = sm_rec.CurrPane;
  SMQGXAdjustSMSettings(p);
  save_live(was);
  ScreenPane& r = pane(p);
  // Planes are allocated for max_cell, not for the window, so a later resize fits in them. Pane p
  // belongs to client window p - 1; when its size cannot be had, 0 x 0 makes fit_size choose the
  // base pane's size. CurrPane still names the old pane here, which fit_size relies on.
  if (p != 0 && r.ch.empty() && sm_rec.max_cell > 0) {
    int rows = 0, cols = 0;
    if (GetWindowSize(p - 1, &rows, &cols) != 0) rows = cols = 0;
    fit_size(&rows, &cols);
    r.ch.assign(static_cast<std::size_t>(sm_rec.max_cell), kBlank);
    r.at.assign(static_cast<std::size_t>(sm_rec.max_cell), 0);
    r.scrolled = 0;
    r.rows = rows;
    r.cols = cols;
    r.sr_top = 0;
    r.sr_bottom = rows - 1;
    r.cur_row = r.cur_col = 0;
  }
  load_live(p);
  if (push) {
    // Without the unlink a ring could form: with 2 current and resting on 1, pushing 1 first makes
    // 2 rest on what was under 1, and only then 1 on 2.
    unlink(p);
    pane(p).prev = was;
  }
  sm_rec.CurrPane = p;
}

void SMQGXResizePane(int p, int rows, int cols) {
  if (!valid(p)) return;
  fit_size(&rows, &cols);
  const bool live = p == sm_rec.CurrPane;
  // A live pane is moved into its record and back, so relayout has a single case to handle and
  // ncell is derived anew.
  if (live) save_live(p);
  relayout(pane(p), rows, cols);
  if (live) load_live(p);
}

void SMQGXFreePane(int p) {
  if (!valid(p)) return;
  if (p == sm_rec.CurrPane) {
    const int next = GetSMQGXPane();
    SMQGXChangePane(next < 0 ? 0 : next, 0);
  }
  // The base pane's planes are kept, and so are p's if the switch left it current. An emptied pane
  // gets new planes and a new size at its next use.
  if (p != 0 && p != sm_rec.CurrPane) {
    pane(p).ch.clear();
    pane(p).at.clear();
  }
  unlink(p);
}

void SMQGXClearPane(int p) {
  if (!valid(p)) return;
  const bool live = p == sm_rec.CurrPane;
  std::vector<uint8_t>& ch = live ? sm_rec.scr_ch : pane(p).ch;
  std::vector<uint8_t>& at = live ? sm_rec.scr_at : pane(p).at;
  std::fill(ch.begin(), ch.end(), 0);
  std::fill(at.begin(), at.end(), 0);
  pane(p).cur_row = pane(p).cur_col = 0;
  if (live) {
    sm_rec.r_want = sm_rec.c_want = 0;
    sm_rec.row = sm_rec.col = -1;
  }
}

void SMQGXHidePane(int p) {
  if (!valid(p)) return;
  if (p == sm_rec.CurrPane) {
    // The previous pane is read and used before unlink, which resets it to -1.
    const int prev = pane(p).prev;
    SMQGXChangePane(prev < 0 ? 0 : prev, 0);
  }
  unlink(p);
}

void SMQGXHideAll() {
  SMQGXChangePane(0, 0);
  for (ScreenPane& r : sm_rec.panes) r.prev = -1;
}

void SMQGXAddToBot(int p) {
  if (!valid(p)) return;
  unlink(p);
  int q = sm_rec.CurrPane;
  // The step limit ends the walk even if the links should form a ring.
  for (int steps = 0; pane(q).prev >= 0 && steps < kSmPanes; ++steps) q = pane(q).prev;
  // The walk ends at p itself when p is the current pane, which unlink has just left without a
  // previous one; it must not be linked to itself.
  if (q != p) pane(q).prev = p;
}

void SMQGXRelinkPane(int p, int prev) {
  if (!valid(p) || p == prev || (prev != -1 && !valid(prev))) return;
  // After this no pane rests on p, so linking p over prev cannot close a ring.
  unlink(p);
  pane(p).prev = prev;
}

void SMQGXWoff() {
  // A second call must not replace the remembered pane with the base pane, which is current by
  // then.
  if (sm_rec.woff_pane >= 0) return;
  sm_rec.woff_pane = sm_rec.CurrPane;
  SMQGXChangePane(0, 0);
}

void SMQGXWon() {
  if (sm_rec.woff_pane < 0) return;
  const int p = sm_rec.woff_pane;
  sm_rec.woff_pane = -1;
  SMQGXChangePane(p, 0);
}

void SMQGXGetScreenSize(int p, int* rows, int* cols) {
  if (!valid(p)) p = 0;
  const bool live = p == sm_rec.CurrPane;
  if (rows) *rows = live ? sm_rec.snrow : pane(p).rows;
  if (cols) *cols = live ? sm_rec.sncol : pane(p).cols;
}

void SMQGXSetSize(int p, int rows, int cols) { SMQGXResizePane(p, rows, cols); }

int SMQGXGetCurrPane() { return sm_rec.CurrPane; }

void SMQGXSetQgxWinRoll(int on) { sm_rec.qgx_win_roll = on ? 1 : 0; }
int SMQGXGetQgxWinRoll() { return sm_rec.qgx_win_roll; }

void SMQGXWindowChanged(int restore, int store) {
  // These references stay good because no pane switch happens before they are used.
  if (!bKeepBasepanelRecord) return;
  std::vector<uint8_t>& ch = base_plane(true);
  std::vector<uint8_t>& at = base_plane(false);
  if (store) {
    sm_rec.stored_ch = ch;
    sm_rec.stored_at = at;
    SMQGXGetScreenSize(0, &sm_rec.stored_rows, &sm_rec.stored_cols);
    sm_rec.stored_scrolled = sm_rec.CurrPane == 0 ? sm_rec.scrolled : pane(0).scrolled;
  }
  // A copy whose length differs from the plane is left stored. After a restore the copy is
  // emptied, so it is used once and pane_stored_cell then answers -1.
  if (restore && !sm_rec.stored_ch.empty() && sm_rec.stored_ch.size() == ch.size()) {
    ch = sm_rec.stored_ch;
    at = sm_rec.stored_at;
    sm_rec.stored_ch.clear();
    sm_rec.stored_at.clear();
  }
}

int pane_stored_cell(int row, int col, bool characters) {
  const int rows = sm_rec.stored_rows, cols = sm_rec.stored_cols;
  const std::vector<uint8_t>& plane = characters ? sm_rec.stored_ch : sm_rec.stored_at;
  if (rows < 1 || cols < 1 || plane.empty()) return -1;
  const int scrolled = sm_rec.stored_scrolled;
  const long cells = static_cast<long>(rows) * cols;
  // Positions outside the stored size are clamped to its edge, then mapped through the stored ring
  // origin. For 24 x 80 with origin 160, row 23 column 5 is (1840 + 5 + 160) % 1920 = 85.
  const long at = (static_cast<long>(cols) * std::clamp(row, 0, rows - 1) + std::clamp(col, 0, cols - 1) + scrolled) %
                  cells;
  return static_cast<std::size_t>(at) < plane.size() ? plane[static_cast<std::size_t>(at)] : -1;
}
