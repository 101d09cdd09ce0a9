/*
 * Keeps one image of the screen for the job and moves it between the screen manager, a string and
 * the display. A capture merges the marked cells into the image. Init and store capture first
 * while recording is on, and paint does too unless is_CLBX is set, so they work on the screen as
 * it stands. Blanking and loading also drop the screen manager's marks, or the next capture would
 * put the old text back. Statements read the mode from the accumulator at the start, because their
 * status overwrites it at the end.
 */
#include "packages/m47/m47_screen.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/base_state.h"
#include "base/errors.h"
#include "interp/registers.h"
#include "interp/string_target.h"
#include "screen/gui_protocol.h"
#include "screen/screen_manager.h"
#include "screen/screen_memory.h"
#include "screen/screen_state.h"
#include "screen/sm_record.h"
#include "screen/terminal_def.h"
#include "screen/terminal_switches.h"
#include "screen/terminal_verbs.h"
#include "screen/window_engine.h"

namespace {

constexpr int kRows = 24, kCols = 80;
constexpr int kRowBytes = 160;
constexpr int kCursorRow = 150, kCursorCol = 151;
constexpr int kSelectBit = 0x08;
constexpr int kKeepZeroBit = 0x80;
constexpr int kGuiStore = 141, kGuiLoad = 140;

// Empty until the first use and again after a reset; record() then refills it with zeros.
std::vector<uint8_t> m47_screen;

uint8_t* record() {
  if (m47_screen.empty()) {
    try {
      m47_screen.assign(kScreenRecordLen, 0);
    } catch (const std::bad_alloc&) {
      uRTERR(kErrMemoryFault);
    }
  }
  return m47_screen.data();
}

// Row 1, column 1 gives 160 and row 24, column 80 gives 3998, whose character is byte 3999, the
// last one. Coordinates must already be in range.
int cell_at(int r, int c) { return r * kRowBytes + (c - 1) * 2; }

struct Area {
  int r1, c1, r2, c2;
};

// Rows clamped to 1..24 and columns to 1..80, each pair in order.
Area range_of(int64_t r1, int64_t c1, int64_t r2, int64_t c2) {
  // The clamp works on 64 bits before the cast, so 4294967301 becomes 24 and is not cut down to
  // row 5.
  Area a{static_cast<int>(std::clamp<int64_t>(r1, 1, kRows)), static_cast<int>(std::clamp<int64_t>(c1, 1, kCols)),
         static_cast<int>(std::clamp<int64_t>(r2, 1, kRows)), static_cast<int>(std::clamp<int64_t>(c2, 1, kCols))};
  // Rows 10 and 3 become 3 to 10, so an area holds at least one cell.
  if (a.r1 > a.r2) std::swap(a.r1, a.r2);
  if (a.c1 > a.c2) std::swap(a.c1, a.c2);
  return a;
}

Area area_operands() { return range_of(var_get(ARG[2]), var_get(ARG[3]), var_get(ARG[4]), var_get(ARG[5])); }

// Any other mode selects nothing, and the statement still ends with status 0.
bool selected(int mode, int attribute) {
  switch (mode) {
    case 0: return true;
    case 1: return (attribute & kSelectBit) != 0;
    case 2: return (attribute & kSelectBit) == 0;
    default: return false;
  }
}

void gui_notice(int command) {
  if (uGUI30) (void)TUI_extention(command, ";", 1);
}

void status(int v) { uA = var_make(v); }

}  // namespace

bool m47_srecord() { return w2.m47_record != 0; }
void set_m47_srecord(bool on) { w2.m47_record = on ? 1 : 0; }

void uM47scapture() {
  uint8_t* rec = record();
  int rows = 0, cols = 0;
  SM_GetCurrentScreenSize(&rows, &cols);
  rows = std::min(rows, kRows);
  cols = std::min(cols, kCols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const int a = SM_GetAttr_SS(i, j);
      // Unmarked cells keep what the record held, so captures add up.
      if (!(a & kAttrRecorded)) continue;
      uint8_t* cell = rec + cell_at(i + 1, j + 1);
      // The mark belongs to the screen manager and is not stored with the attribute.
      cell[0] = static_cast<uint8_t>(a & ~kAttrRecorded);
      cell[1] = static_cast<uint8_t>(SM_GetChar_SS(i, j));
    }
  int row = 0, col = 0;
  SM_GetCursorPosition(&row, &col);
  rec[kCursorRow] = static_cast<uint8_t>(row + 1);
  rec[kCursorCol] = static_cast<uint8_t>(col + 1);
  gui_notice(kGuiStore);
}

void uM47sinit() {
  const int mode = static_cast<int>(var_get(uA));
  const Area a = area_operands();
  if (m47_srecord()) uM47scapture();
  uint8_t* rec = record();
  for (int r = a.r1; r <= a.r2; ++r)
    for (int c = a.c1; c <= a.c2; ++c) {
      uint8_t* cell = rec + cell_at(r, c);
      if (!selected(mode, cell[0])) continue;
      // The attribute stays, so the cell still answers to the same select mode later.
      cell[1] = ' ';
      SM_Unrecord(r - 1, c - 1);
    }
  status(0);
}

void uM47spaint() {
  const int mode = static_cast<int>(var_get(uA));
  const Area a = area_operands();
  int row = 0, col = 0;
  SM_GetCursorPosition(&row, &col);
  int rows = 0, cols = 0;
  SM_GetCurrentScreenSize(&rows, &cols);
  const bool roll_off = a.r2 >= rows && uWgetscroll();
  if (roll_off) uROLLoff();
  if (m47_srecord() && !is_CLBX) uM47scapture();
  const uint8_t* rec = record();
  for (int r = a.r1; r <= a.r2; ++r) {
    SMforce_next_cup();
    uCUP(r, a.c1);
    for (int c = a.c1; c <= a.c2; ++c) {
      const uint8_t* cell = rec + cell_at(r, c);
      if (!selected(mode, cell[0])) continue;
      // A character 0 with attribute 0x07 is painted as a blank, with 0x87 as 0.
      const int ch = cell[1] == 0 && cell[0] < kKeepZeroBit ? ' ' : cell[1];
      SMchange(r - 1, c - 1, ch, cell[0]);
    }
  }
  if (roll_off) uROLLon();
  // A record never captured holds 0 for the cursor, hence the minimum of 1. Otherwise the cursor
  // returns to its place before the paint.
  if (is_CLBX) uCUP(std::max<int>(rec[kCursorRow], 1), std::max<int>(rec[kCursorCol], 1));
  else uCUP(row + 1, col + 1);
  status(0);
}

void uM47sload() {
  if (strA.length < kScreenRecordLen) return status(1);
  std::memcpy(record(), str_data(strA), kScreenRecordLen);
  // Marks left from before the load would let the next capture write over the loaded cells.
  SM_UnrecordAll();
  gui_notice(kGuiLoad);
  status(0);
}

void uM47sstore() {
  // The target must already be 4000 bytes long; a shorter one is refused before any capture.
  if (strA.length < kScreenRecordLen) return status(1);
  if (m47_srecord()) uM47scapture();
  (void)store_into(strA, record(), kScreenRecordLen);
  status(0);
}

const uint8_t* m47_screen_record() { return record(); }

void m47_screen_reset() { m47_screen.clear(); }
