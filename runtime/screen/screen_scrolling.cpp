// Scrolling, roll mode, scroll regions and erasing.
#include "screen/screen_scrolling.h"

#include "screen/screen_manager.h"
#include "screen/screen_panes.h"

#include <string>

namespace {

constexpr char kRS = 0x1e;
constexpr char kESC = 0x1b;
constexpr int kD400LastRow = 23;

SMTermCaps& caps() { return sm_rec.caps; }

// Decides how a scroll changes memory: the whole screen moves by turning the ring origin, a
// smaller region by copying rows.
bool whole_screen() { return sm_rec.sr_top == 0 && sm_rec.sr_bottom == sm_rec.snrow - 1; }

// A row count of the D400 form: two characters '0' + count / 16 and
// '0' + count % 16.
void d400_count(std::string& s, int count) {
  // 24 becomes "18" and 15 becomes "0?", since the second character runs on past '9'.
  s += static_cast<char>('0' + count / 16);
  s += static_cast<char>('0' + count % 16);
}

// Describes the screen as up to three stretches: rows above the region, the region, and rows below
// it down to row 23. Top 5 and bottom 19 give counts 5, 15 and 4, together 24; an empty stretch is
// left out. Afterwards the cursor position counts as unknown.
void d400_region(int top, int bottom) {
  std::string s{kRS, 'F', 'B'};
  const char size_digit = static_cast<char>('0' + (sm_rec.css < 0 ? 0 : sm_rec.css));
  if (top > 0) {
    d400_count(s, top);
    s += size_digit;
  }
  d400_count(s, bottom - top + 1);
  s += size_digit;
  if (bottom < kD400LastRow) {
    d400_count(s, kD400LastRow - bottom);
    s += size_digit;
  }
  s += {kRS, 'F', 'P', '0', '0'};
  d400_count(s, top);
  sm_append(s);
  sm_rec.row = sm_rec.col = -1;
}

// The template with each "%d" in order replaced by the two rows in decimal
// and "%%" by "%"; every other byte is copied (a third "%d" too).
std::string fill_region(const std::string& format, int first, int second) {
  // "%d;%d" with 5 and 20 gives "5;20". A lone "%" at the end is copied as it is.
  std::string out;
  int filled = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (format[i + 1] == 'd' && filled < 2) {
        out += std::to_string(filled++ == 0 ? first : second);
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

void blank_rows(int from, int to) {
  // Does nothing when from is beyond to, which SM_EraseToEndOfScreen relies on in the last row.
  for (int r = from; r <= to; ++r) sm_blank_cells(r, 0, sm_rec.sncol);
}

}  // namespace

void SM_ScrollUp(int send) {
  // With send 0 only the memory scrolls and the terminal gets nothing.
  if (send && !caps().sup.empty()) {
    SM_CursorPosition(sm_rec.sr_bottom, 0);
    sm_append(caps().sup);
  }
  if (!sm_has_memory()) return;
  if (whole_screen()) {
    // Moves the origin one row on without copying cells: at 24 x 80, 1840 + 80 wraps to 0. The old
    // top row thereby becomes the bottom row, so it must be blanked below.
    sm_rec.scrolled = (sm_rec.scrolled + sm_rec.sncol) % sm_rec.ncell;
  } else {
    // Going from the top down, each row is read before it is overwritten.
    for (int r = sm_rec.sr_top; r < sm_rec.sr_bottom; ++r) sm_copy_row(r + 1, r);
  }
  blank_rows(sm_rec.sr_bottom, sm_rec.sr_bottom);
}

void SM_ScrollDown() {
  SM_CursorPosition(sm_rec.sr_top, 0);
  if (!sm_has_memory()) return;
  if (caps().sdwn.empty()) {
    // Without the terminal's own scroll the region is drawn one row lower.
    const int was = sm_rec.roll_is_on;
    if (was) SM_RollOff();
    // Going from the bottom up keeps row r - 1 unchanged until it has been read. SMchange updates
    // memory as well as the terminal, so this branch returns without touching the planes itself.
    for (int r = sm_rec.sr_bottom; r > sm_rec.sr_top; --r)
      for (int c = 0; c < sm_rec.sncol; ++c) SMchange(r, c, SM_GetChar(r - 1, c), SM_GetAttr(r - 1, c));
    for (int c = 0; c < sm_rec.sncol; ++c) SMchange(sm_rec.sr_top, c, ' ', 0);
    if (was) SM_RollOn();
    return;
  }
  sm_append(caps().sdwn);
  if (whole_screen()) {
    // Adding ncell first keeps the remainder from going negative: at 24 x 80, origin 0 becomes
    // 1840.
    sm_rec.scrolled = (sm_rec.scrolled - sm_rec.sncol + sm_rec.ncell) % sm_rec.ncell;
  } else {
    for (int r = sm_rec.sr_bottom; r > sm_rec.sr_top; --r) sm_copy_row(r - 1, r);
  }
  blank_rows(sm_rec.sr_top, sm_rec.sr_top);
}

void SM_insert_line() {
  // Changes memory only. The rows from the cursor to the last screen row move down and the last
  // one is lost; with the cursor row unknown (-1) nothing is done.
  if (!sm_has_memory() || sm_rec.row < 0) return;
  for (int r = sm_rec.snrow - 1; r > sm_rec.row; --r) sm_copy_row(r - 1, r);
  blank_rows(sm_rec.row, sm_rec.row);
}

void SM_delete_line() {
  if (!sm_has_memory() || sm_rec.row < 0) return;
  for (int r = sm_rec.row; r < sm_rec.snrow - 1; ++r) sm_copy_row(r + 1, r);
  blank_rows(sm_rec.snrow - 1, sm_rec.snrow - 1);
}

void SM_RollOn() {
  sm_rec.roll_is_on = SMQGXGetCurrPane() != 0 ? 2 : 1;
  sm_append(caps().ron);
}

void SM_RollOff() {
  sm_rec.roll_is_on = 0;
  sm_append(caps().roff);
}

int SM_GetRoll() { return sm_rec.roll_is_on; }

int SM_SetScrollRegion(int top, int bottom) {
  if (caps().sregion.empty()) return -1;
  // Setting the region already in force succeeds without output, but only on a terminal that has a
  // region sequence at all.
  if (top == sm_rec.sr_top && bottom == sm_rec.sr_bottom) return 0;
  if (top < 0 || bottom >= sm_rec.snrow || top > bottom) return -1;
  if (caps().terminal_type == kTermD400) {
    d400_region(top, bottom);
  } else if (caps().terminal_type == kTermAmpex) {
    // Each row is sent as one character, 32 above its number: rows 0 and 23 become a space and
    // '7'.
    sm_append(std::string{kESC, '_', static_cast<char>(top + 32), static_cast<char>(bottom + 32)});
  } else {
    // sr_roff shifts both rows to the terminal's own numbering; with 1, rows 0 to 23 are sent as 1
    // and 24.
    sm_append(fill_region(caps().sregion, caps().sr_roff + top, caps().sr_roff + bottom));
    sm_rec.force_next_cup = true;
    sm_rec.row = sm_rec.r_want = top;
    sm_rec.col = sm_rec.c_want = 0;
  }
  sm_rec.sr_top = top;
  sm_rec.sr_bottom = bottom;
  return 0;
}

void SM_EraseDisplay() {
  // When the terminal cannot set a region, the recorded one is still reset to the whole screen, so
  // later scrolls turn the ring again.
  if (!whole_screen() && SM_SetScrollRegion(0, sm_rec.snrow - 1) != 0) {
    sm_rec.sr_top = 0;
    sm_rec.sr_bottom = sm_rec.snrow - 1;
  }
  sm_cup(0, 0);
  // Attribute 0 is set before the erase to match the attribute 0 that sm_blank_memory records for
  // every cell.
  SM_ChangeAttribute(0);
  sm_append(caps().ersc);
  SM_EraseDisplayMem();
  sm_cup(0, 0);
  SM_ChangeAttribute(0);
}

void SM_EraseDisplayMem() {
  sm_blank_memory();
  sm_rec.row = sm_rec.col = sm_rec.r_want = sm_rec.c_want = 0;
}

// Clears the terminal only. The planes keep their contents, so the screen can still be repainted
// from them.
void SM_HW_CLS() {
  sm_cup(0, 0);
  sm_append(caps().ersc);
  sm_cup(0, 0);
}

void SM_EraseToEndOfLine() {
  sm_append(caps().eeol);
  sm_blank_cells(sm_rec.row, sm_rec.col, sm_rec.sncol);
}

void SM_EraseToEndOfScreen() {
  sm_append(caps().eeos);
  // The sequence has gone out by now, but without a known row there is no telling which cells to
  // blank in memory.
  if (sm_rec.row < 0) return;
  sm_blank_cells(sm_rec.row, sm_rec.col, sm_rec.sncol);
  blank_rows(sm_rec.row + 1, sm_rec.snrow - 1);
}

int SM_EraseSquare(int, int, int, int, int) { return 1; }
int SM_ScrollAreaUp(int, int, int, int, int) { return 1; }

void SM_GetPalette(unsigned char* palette) {
  // Each of the 16 entries maps to itself, so the caller's array must hold at least 16 bytes.
  for (int i = 0; i < 16; ++i) palette[i] = static_cast<unsigned char>(i);
}
