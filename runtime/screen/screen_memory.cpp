// Screen memory: the planes, the cell update, size switches, store and
// restore, repaint.
#include "screen/screen_memory.h"

#include "base/base_state.h"
#include "screen/gui_mirror.h"
#include "screen/screen_manager.h"
#include "screen/screen_panes.h"
#include "screen/screen_state.h"
#include "screen/window_engine.h"

#include <unistd.h>

#include <algorithm>
#include <new>

namespace {

constexpr uint8_t kBlank = ' ';

SMTermCaps& caps() { return sm_rec.caps; }

// Skipping needs the optimisation bit and is off while write_every_cell is set, which is how
// SMshow and SM_RefreshScreen get unchanged cells sent again.
bool skips_same() { return !sm_rec.write_every_cell && (sm_rec.SMOptimisation & kOptSkipSame); }

// The recorded mark is left out on both sides: it exists only in memory, so a cell that differs in
// nothing else looks the same on the terminal.
bool same_cell(int i, int ch, int a) {
  return sm_rec.scr_ch[i] == static_cast<uint8_t>(ch) &&
         (sm_rec.scr_at[i] & ~kAttrRecorded) == (a & ~kAttrRecorded & 0xFF);
}

void store_cell(int r, int c, int ch, int a) {
  int i = sm_cell(r, c);
  sm_rec.scr_ch[i] = static_cast<uint8_t>(ch);
  sm_rec.scr_at[i] = static_cast<uint8_t>(a);
}

// The cursor to the start of the next row as the terminal's wrap takes it:
// at the region's bottom the terminal scrolls (roll on), wraps to the
// region's top (roll off) or stays on the row.
void wrap_to_next_row() {
  sm_rec.col = 0;
  if (sm_rec.row != sm_rec.sr_bottom) {
    sm_rec.row = std::min(sm_rec.row + 1, sm_rec.snrow - 1);
  } else if (sm_rec.roll_is_on == 1) {
    // Argument 0 moves only the model, because the terminal's own wrap does the scrolling.
    SM_ScrollUp(0);
  } else if (sm_rec.roll_is_on == 0) {
    sm_rec.row = sm_rec.sr_top;
  }
}

// Moves the cursor to (r, c), makes the attribute current and sends the
// character (a graphics cell as its box character).
void send_cell(int r, int c, int ch, int a) {
  if (sm_rec.row != r || sm_rec.col != c) SM_CursorPosition(r, c);
  if ((a & ~kAttrRecorded) != sm_rec.cur_att) SM_ChangeAttribute(a & ~kAttrRecorded);
  SMputc((a & kAttrGraphics) ? sm_box_char(ch) : ch);
}

// Method 1 lets the model follow the terminal's cursor. On 80 columns in wrap mode 1, a character
// in column 79 leaves col at 80; the next one, wanted at column 80, is first wrapped to column 0
// of the next row and stored there.
void change_v1(int r, int c, int ch, int a) {
  r = std::clamp(r, 0, sm_rec.snrow);
  // The upper limit is sncol, not sncol - 1, because a column just past the last one stands for a
  // pending wrap.
  c = std::clamp(c, 0, sm_rec.sncol);
  if (!sm_rec.sm_transparent && skips_same() && same_cell(sm_cell(r, c), ch, a)) {
    // Nothing is sent for an unchanged cell, but it must still get the recorded mark.
    if (a & kAttrRecorded) sm_rec.scr_at[sm_cell(r, c)] |= kAttrRecorded;
    // Only the wanted position advances here. The terminal's cursor stays behind until a later
    // write or flush moves it, so a run of unchanged cells costs no output.
    sm_rec.r_want = r;
    sm_rec.c_want = c + 1;
    return;
  }
  if (sm_rec.row != r || sm_rec.col != c) SM_CursorPosition(r, c);
  if ((a & ~kAttrRecorded) != sm_rec.cur_att) SM_ChangeAttribute(a & ~kAttrRecorded);
  // The terminal's pending wrap: the character lands on the next row.
  if (sm_rec.col >= sm_rec.sncol) {
    // In wrap mode 0 the terminal stays on its last column, so the character replaces the one
    // there.
    if (caps().wrap_mode == 0) sm_rec.col = sm_rec.sncol - 1;
    else wrap_to_next_row();
  }
  SMputc((a & kAttrGraphics) ? sm_box_char(ch) : ch);
  if (sm_rec.sm_transparent) return;
  // The model's position is used instead of r and c, since the wrap above may have moved it to
  // another row.
  store_cell(sm_rec.row, sm_rec.col, ch, a);
  ++sm_rec.col;
  // Wrap mode 2 goes to the next row as soon as the last column is filled, not when the next
  // character arrives.
  if (caps().wrap_mode == 2 && sm_rec.col >= sm_rec.sncol) wrap_to_next_row();
  sm_rec.r_want = sm_rec.row;
  sm_rec.c_want = sm_rec.col;
  // The graphical client's terminal panel does not wrap by itself.
  if (sm_rec.c_want >= sm_rec.sncol && uGUI && caps().wrap_mode == 1 && sm_rec.roll_is_on == 1 && sm_rec.CurrPane == 0)
    SM_NewLine();
}

// Past the last row: roll on scrolls (the sequence only while the cursor is
// still on the screen), roll state 2 stays on the last row, roll off goes to
// the top-left cell.
void wanted_past_last_row(bool sent) {
  if (sm_rec.r_want < sm_rec.snrow) return;
  if (sm_rec.roll_is_on == 1) {
    // After the last cell of 24 rows is sent in wrap mode 2, row is already 24, so only the model
    // scrolls. If that cell was skipped as unchanged, the cursor is still on an earlier row and
    // the scroll sequence has to be sent.
    SM_ScrollUp(sent && sm_rec.row < sm_rec.snrow ? 1 : 0);
    sm_rec.r_want = sm_rec.snrow - 1;
  } else if (sm_rec.roll_is_on == 2) {
    sm_rec.r_want = sm_rec.snrow - 1;
  } else {
    sm_rec.r_want = sm_rec.c_want = 0;
  }
}

// Advances the wanted position by one cell, and the terminal's cursor too if the character was
// sent. In wrap mode 1 the wanted column may stay at sncol; the next change_v2 call folds it into
// the next row.
void work_out_pos(bool sent) {
  ++sm_rec.c_want;
  if (sent) {
    ++sm_rec.col;
    if (caps().wrap_mode == 2 && sm_rec.col >= sm_rec.sncol) {
      sm_rec.col = 0;
      ++sm_rec.row;
    }
  }
  if (caps().wrap_mode == 2 && sm_rec.c_want >= sm_rec.sncol) {
    sm_rec.c_want = 0;
    ++sm_rec.r_want;
    if (sm_rec.r_want >= sm_rec.snrow) {
      wanted_past_last_row(true);
      sm_rec.row = sm_rec.r_want;
      sm_rec.col = sm_rec.c_want;
    }
  } else if (caps().wrap_mode == 0) {
    sm_rec.c_want = std::min(sm_rec.c_want, sm_rec.sncol - 1);
    if (sent) sm_rec.col = std::min(sm_rec.col, sm_rec.sncol - 1);
  }
}

// Method 2 settles pending wraps before it compares or sends anything. On 24 rows of 80, a
// character wanted at (23, 80) becomes (24, 0), which scrolls the screen and puts it at (23, 0).
void change_v2(int r, int c, int ch, int a) {
  sm_rec.r_want = r;
  sm_rec.c_want = c;
  if (sm_rec.c_want >= sm_rec.sncol) {
    sm_rec.c_want = 0;
    ++sm_rec.r_want;
  }
  if (sm_rec.col >= sm_rec.sncol) {
    sm_rec.col = 0;
    ++sm_rec.row;
  }
  bool scrolled = false;
  if (!sm_rec.sm_transparent && sm_rec.r_want >= sm_rec.snrow) {
    SM_ScrollUp(sm_rec.row < sm_rec.snrow ? 1 : 0);
    sm_rec.r_want = sm_rec.snrow - 1;
    sm_rec.c_want = 0;
    scrolled = true;
  }
  const int i = sm_cell(sm_rec.r_want, sm_rec.c_want);
  // After a scroll the comparison is passed over, so the character is sent even when the cell
  // seems to match.
  if (!scrolled && skips_same() && same_cell(i, ch, a)) {
    if (a & kAttrRecorded) sm_rec.scr_at[i] |= kAttrRecorded;
    work_out_pos(false);
    return;
  }
  // The target is copied because moving the cursor in send_cell rewrites the wanted position.
  const int wr = sm_rec.r_want, wc = sm_rec.c_want;
  send_cell(wr, wc, ch, a);
  if (sm_rec.sm_transparent) return;
  store_cell(wr, wc, ch, a);
  sm_rec.row = wr;
  sm_rec.col = wc;
  work_out_pos(true);
}

// Turns an allocation failure into false, so that SM_InitScreen can report -1 instead of letting
// the exception out.
bool allocate(std::vector<uint8_t>& plane, int n, uint8_t fill) {
  try {
    plane.assign(static_cast<std::size_t>(n), fill);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Lays the planes out again for the current size, keeping the top-left
// part of the old contents in screen order.
void jumble(int old_rows, int old_cols, int old_scrolled) {
  // The old planes are copied because the new layout is written into the same storage.
  std::vector<uint8_t> ch = sm_rec.scr_ch, at = sm_rec.scr_at;
  const int old_ncell = old_rows * old_cols;
  std::fill(sm_rec.scr_ch.begin(), sm_rec.scr_ch.end(), kBlank);
  std::fill(sm_rec.scr_at.begin(), sm_rec.scr_at.end(), 0);
  sm_rec.scrolled = 0;
  for (int r = 0; r < std::min(old_rows, sm_rec.snrow); ++r)
    for (int c = 0; c < std::min(old_cols, sm_rec.sncol); ++c) {
      // The old ring is undone with the old geometry: with 24 rows of 80 and an offset of 80, row
      // 23 is read from (1840 + 80) % 1920 = 0. An old size of zero never gets here, as the loops
      // do not run.
      int from = (old_cols * r + c + old_scrolled) % old_ncell;
      store_cell(r, c, ch[static_cast<std::size_t>(from)], at[static_cast<std::size_t>(from)]);
    }
}

// A place off the screen gives the nearest edge cell: (24, 80) on 24 rows of 80 becomes (23, 79).
int cell_of(int row, int col) {
  return sm_cell(std::clamp(row, 0, sm_rec.snrow - 1), std::clamp(col, 0, sm_rec.sncol - 1));
}

}  // namespace

void SMchange(int row, int col, int ch, int a) {
  // Without screen memory the character is dropped altogether; it does not reach the terminal
  // either.
  if (!sm_has_memory()) return;
  // While the M47 screen record is on, every cell written is marked, also
  // one that already showed the same character.
  if (w2.m47_record) a |= kAttrRecorded;
  if ((sm_rec.SMOptimisation & kOptMethod2) || sm_rec.CurrPane != 0) change_v2(row, col, ch, a);
  else change_v1(row, col, ch, a);
}

void SMshow(int row, int col) {
  if (!sm_has_memory()) return;
  // The cell is compared with itself, so without the force flag it could be skipped as unchanged.
  // The flag is cleared afterwards only if it was off before, which keeps an outer caller's
  // setting.
  int was = SMforce_on();
  int i = cell_of(row, col);
  SMchange(row, col, sm_rec.scr_ch[i], sm_rec.scr_at[i]);
  if (!was) SMforce_off();
}

// The planes are made for the largest row count and the largest column count taken separately:
// sizes 24 by 132 and 43 by 80 give 43 * 132 = 5676 cells. A switch between known sizes then needs
// no new planes.
int SM_InitScreen() {
  int rows = sm_rec.snrow, cols = sm_rec.sncol;
  for (const auto& s : caps().sizes) {
    rows = std::max(rows, s.rows);
    cols = std::max(cols, s.cols);
  }
  sm_rec.max_cell = rows * cols;
  if (!allocate(sm_rec.scr_ch, sm_rec.max_cell, kBlank) || !allocate(sm_rec.scr_at, sm_rec.max_cell, 0)) {
    // Both planes are emptied together, so that one is never left without the other.
    sm_rec.scr_ch.clear();
    sm_rec.scr_at.clear();
    return -1;
  }
  sm_rec.ncell = sm_rec.snrow * sm_rec.sncol;
  sm_rec.scrolled = 0;
  SMQGXInitScreenPanes();
  return 0;
}

int SM_ChangeScreenSize(int n, int keep) {
  if (n < 0 || n >= kSmScreenSizes || caps().sizes[n].rows == 0) return -1;
  // The size is the base pane's: a client pane steps aside while it changes.
  if (const int p = sm_rec.CurrPane; p != 0) {
    SMQGXChangePane(0, 0);
    const int rc = SM_ChangeScreenSize(n, keep);
    SMQGXChangePane(p, 0);
    return rc;
  }
  const auto& size = caps().sizes[n];
  if (!size.seq.empty()) {
    sm_append(size.seq);
    // The flush moves the cursor by the old size, so it must come before sm_take_size; it also
    // gets the sequence out before the pause below.
    SM_FlushBuffer();
    if (caps().terminal_type == kTermWyse50) sleep(1);
  }
  // sm_take_size and SM_InitScreen overwrite these values, and jumble needs them to read the old
  // layout.
  const int old_rows = sm_rec.snrow, old_cols = sm_rec.sncol, old_scrolled = sm_rec.scrolled;
  const bool had = sm_has_memory();
  sm_take_size(n);
  // A size defined after the planes were made may need larger ones.
  if (!had || size.rows * size.cols > sm_rec.max_cell) {
    // SM_InitScreen blanks the planes, so the contents are saved around it. Putting them back
    // shortens the planes to their old length, hence the resize to max_cell.
    std::vector<uint8_t> ch = sm_rec.scr_ch, at = sm_rec.scr_at;
    if (SM_InitScreen() != 0) return -1;
    if (!had) return 0;
    sm_rec.scr_ch = ch;
    sm_rec.scr_at = at;
    sm_rec.scr_ch.resize(static_cast<std::size_t>(sm_rec.max_cell), kBlank);
    sm_rec.scr_at.resize(static_cast<std::size_t>(sm_rec.max_cell), 0);
  }
  sm_rec.ncell = size.rows * size.cols;
  if (keep) {
    jumble(old_rows, old_cols, old_scrolled);
    return 0;
  }
  SM_EraseDisplay();
  return 0;
}

// Changes only the model: the scroll region becomes the whole new screen, nothing is sent, and the
// planes keep their old layout until the caller arranges them again.
bool sm_take_size(int n) {
  if (n < 0 || n >= kSmScreenSizes || caps().sizes[n].rows == 0) return false;
  const auto& size = caps().sizes[n];
  sm_rec.css = n;
  sm_rec.snrow = size.rows;
  sm_rec.sncol = size.cols;
  sm_rec.sr_top = 0;
  sm_rec.sr_bottom = size.rows - 1;
  return true;
}

int SM_GetScreenSize(int n, int* rows, int* cols) {
  if (n < 0 || n >= kSmScreenSizes || caps().sizes[n].rows == 0) return -1;
  if (rows) *rows = caps().sizes[n].rows;
  if (cols) *cols = caps().sizes[n].cols;
  return 0;
}

void SM_GetCurrentScreenSize(int* rows, int* cols) {
  if (rows) *rows = sm_rec.snrow;
  if (cols) *cols = sm_rec.sncol;
}

int SM_StoreScreen() {
  const int rows = sm_rec.snrow, cols = sm_rec.sncol;
  // Without screen memory the copy is empty and the call still succeeds.
  const std::size_t cells = sm_has_memory() ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) : 0;
  try {
    sm_rec.stored_ch.assign(cells, kBlank);
    sm_rec.stored_at.assign(cells, 0);
  } catch (const std::bad_alloc&) {
    SM_FreeStoredContents();
    return -1;
  }
  // Read through the ring, so that a scrolled screen is stored as shown.
  for (int r = 0; cells && r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const std::size_t to = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c);
      const int from = sm_cell(r, c);
      sm_rec.stored_ch[to] = sm_rec.scr_ch[static_cast<std::size_t>(from)];
      sm_rec.stored_at[to] = sm_rec.scr_at[static_cast<std::size_t>(from)];
    }
  sm_rec.stored_rows = rows;
  sm_rec.stored_cols = cols;
  // The copy is in screen order, so it has no ring offset of its own.
  sm_rec.stored_scrolled = 0;
  return 0;
}

// Refills the memory only and sends nothing. The old size must be the one the copy was stored
// with, since old_cols sets the row length in it; without a copy the memory ends up blank. The
// copy is freed, so it can be restored once.
void SM_RestoreScreen(int old_rows, int old_cols) {
  if (!sm_has_memory()) return;
  std::fill(sm_rec.scr_ch.begin(), sm_rec.scr_ch.end(), kBlank);
  std::fill(sm_rec.scr_at.begin(), sm_rec.scr_at.end(), 0);
  sm_rec.scrolled = 0;
  const std::size_t stored = sm_rec.stored_ch.size();
  for (int r = 0; r < std::min(old_rows, sm_rec.snrow); ++r)
    for (int c = 0; c < std::min(old_cols, sm_rec.sncol); ++c) {
      std::size_t from = static_cast<std::size_t>(r) * static_cast<std::size_t>(old_cols) + static_cast<std::size_t>(c);
      if (from < stored) store_cell(r, c, sm_rec.stored_ch[from], sm_rec.stored_at[from]);
    }
  SM_FreeStoredContents();
}

// The stored size is left as it was; an empty stored_ch is what tells that there is no copy.
void SM_FreeStoredContents() {
  sm_rec.stored_ch.clear();
  sm_rec.stored_at.clear();
}

int SM_GetChar(int row, int col) { return sm_has_memory() ? sm_rec.scr_ch[cell_of(row, col)] : ' '; }
// The value may still carry the recorded mark, which a caller comparing attributes has to mask
// off.
int SM_GetAttr(int row, int col) { return sm_has_memory() ? sm_rec.scr_at[cell_of(row, col)] : 0; }
namespace {

// The stored copy of the base panel stands for the screen while a client
// window covers it.
bool reads_stored() {
  return uGUI && bKeepBasepanelRecord && !sm_rec.stored_ch.empty() && !W_IsBasePanel();
}

}  // namespace

int SM_GetChar_SS(int row, int col) {
  // A negative result means the stored copy gave no cell, and the live memory answers instead.
  const int v = reads_stored() ? pane_stored_cell(row, col, true) : -1;
  return v < 0 ? SM_GetChar(row, col) : v;
}

int SM_GetAttr_SS(int row, int col) {
  const int v = reads_stored() ? pane_stored_cell(row, col, false) : -1;
  return v < 0 ? SM_GetAttr(row, col) : v;
}

void SM_Unrecord(int row, int col) {
  if (sm_has_memory()) sm_rec.scr_at[cell_of(row, col)] &= static_cast<uint8_t>(~kAttrRecorded);
}

void SM_UnrecordAll() {
  for (auto& a : sm_rec.scr_at) a &= static_cast<uint8_t>(~kAttrRecorded);
}

void SM_RefreshScreen() {
  if (!sm_has_memory()) return;
  int was = SMforce_on();
  SM_HW_CLS();
  for (int r = 0; r < sm_rec.snrow; ++r)
    for (int c = 0; c < sm_rec.sncol; ++c) {
      int i = sm_cell(r, c);
      // The terminal was just cleared, so plain blanks are left out, while a blank with an
      // attribute is still sent. Calling change_v2 directly avoids SMchange, which would mark
      // every repainted cell as recorded while the M47 record is on.
      if (sm_rec.scr_ch[i] != kBlank || sm_rec.scr_at[i] != 0) change_v2(r, c, sm_rec.scr_ch[i], sm_rec.scr_at[i]);
    }
  if (!was) SMforce_off();
}

void sm_blank_memory() {
  std::fill(sm_rec.scr_ch.begin(), sm_rec.scr_ch.end(), kBlank);
  std::fill(sm_rec.scr_at.begin(), sm_rec.scr_at.end(), 0);
  sm_rec.scrolled = 0;
}

// The end column is exclusive and the columns are cut to the screen: 70 to 200 on 80 columns
// blanks 70 to 79. A row off the screen is ignored, not moved to the edge.
void sm_blank_cells(int r, int from, int to) {
  if (!sm_has_memory() || r < 0 || r >= sm_rec.snrow) return;
  for (int c = std::max(0, from); c < std::min(to, sm_rec.sncol); ++c) store_cell(r, c, kBlank, 0);
}

// Recorded marks are copied along with the attributes. The rows are not checked, so both must be
// on the screen.
void sm_copy_row(int from, int to) {
  for (int c = 0; c < sm_rec.sncol; ++c) {
    int i = sm_cell(from, c);
    store_cell(to, c, sm_rec.scr_ch[i], sm_rec.scr_at[i]);
  }
}
