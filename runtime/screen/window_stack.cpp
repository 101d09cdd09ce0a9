// Stacking and refresh: the screen is repainted by cells. An operation marks
// the cells it may have changed dirty in the ownership map, the clean-up lets
// the shown windows from the top down claim the dirty cells of their outer
// rectangles and composes each one into screen memory, and the flush sends
// only the cells that changed, or erases a line whose rest is blank.
#include <algorithm>
#include <cstring>

#include "screen/screen_manager.h"
#include "screen/sm_setters.h"
#include "screen/window_engine.h"

namespace {

// Keeps the shown windows as a linked list from w2.top down through each handle's next, and gives
// each a level that falls along the list. The ownership map holds one byte per screen cell: the
// owner's level, 0 for no window, or kMapDirty, with kMapChanged added until the cell has been
// sent. A stack operation first corrects the list and the level, then calls w2_repaint, because
// the clean-up finds the new owners by walking that list. Group switches leave the list alone and
// only make the clean-up pass windows over.
constexpr int kBlank = ' ';
// w2_make_dirty's mode that marks every cell.
constexpr int kMarkAll = 6;

W2Handle& slot(int h) { return w2.handles[static_cast<size_t>(h)]; }

// The handle must not be in the list already, or its old links would be overwritten; W2_ShowWindow
// unlinks a shown window first.
void hq_head(int h) {
  slot(h).next = w2.top;
  w2.top = h;
}

int hq_last() {
  int h = w2.top;
  while (h >= 0 && slot(h).next >= 0) h = slot(h).next;
  return h;
}

// The handle must be unlinked before this call, otherwise it could be found as the last one and be
// linked to itself.
void hq_tail(int h) {
  const int last = hq_last();
  slot(h).next = -1;
  if (last < 0) w2.top = h;
  else slot(last).next = h;
}

bool passes(int v, int level, int mode) {
  switch (mode) {
    case 0: return v == level;
    case 1: return v != level;
    case 2: return v <= level;
    case 3: return v < level;
    case 4: return v > level;
    case 5: return v >= level;
    default: return true;
  }
}

// The frame characters of a framed window become the screen manager's
// graphics set, so that its line characters go out as its own.
void use_frame_set(const W2Window& w) {
  const std::string* set = w.framed ? w2_text(w.fchars) : nullptr;
  if (!set) return;
  char now[kSmBoxChars];
  // The set is compared first, so the screen manager is given a new one only when the characters
  // differ.
  SMget_graph(now, kSmBoxChars);
  if (std::memcmp(now, set->data(), kSmBoxChars) != 0) SMset_graph(set->data(), kSmBoxChars);
}

// Composes and stores the dirty cells of the rectangle inside the window's
// outer rectangle; the number of cells it claimed.
int poke_thru(const W2Window& w, int r1, int r2, int c1, int c2) {
  r1 = std::max(r1, w.otop), r2 = std::min(r2, w.obottom);
  c1 = std::max(c1, w.oleft), c2 = std::min(c2, w.oright);
  if (r1 > r2 || c1 > c2) return 0;
  use_frame_set(w);
  uint8_t* map = w2_map();
  const uint8_t* chars = w2_chars(w);
  const uint8_t* attrs = w2_attrs(w);
  const bool memory = sm_has_memory();
  int n = 0;
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) {
      uint8_t& cell = map[r * w2.sncol + c];
      // Windows higher up came first and replaced kMapDirty with their own level, so what is still
      // dirty here is not covered by them.
      if (cell != kMapDirty) continue;
      int ch = kBlank, at = 0;
      if (!w2_frame_cell(w, r, c, &ch, &at)) {
        // The screen cell becomes an index into the logical display. With srow 5, scol 10, no
        // offset and 40 columns, cell 6,12 is 1 * 40 + 2 = 42.
        const int i = (r - w.srow + w.orow) * w.dcols + (c - w.scol + w.ocol);
        ch = chars[i];
        at = attrs[i];
      }
      if (w2.m47_record) at |= kAttrRecorded;
      uint8_t mark = static_cast<uint8_t>(w.level);
      if (memory) {
        const int m = sm_cell(r, c);
        // A cell that already looks right is claimed but not marked changed, so it is not sent
        // again.
        if (sm_rec.scr_ch[m] != ch || sm_rec.scr_at[m] != at) {
          sm_rec.scr_ch[m] = static_cast<uint8_t>(ch);
          sm_rec.scr_at[m] = static_cast<uint8_t>(at);
          mark |= kMapChanged;
        }
      }
      cell = mark;
      ++n;
    }
  return n;
}

}  // namespace

// A handle that is not in the list changes nothing.
void w2_hq_delete(int h) {
  if (w2.top == h) {
    w2.top = slot(h).next;
    slot(h).next = -1;
    return;
  }
  for (int p = w2.top; p >= 0; p = slot(p).next)
    if (slot(p).next == h) {
      slot(p).next = slot(h).next;
      slot(h).next = -1;
      return;
    }
}

// The count returned tells w2_clean_up when each dirty cell has found an owner.
int w2_make_dirty(int r1, int r2, int c1, int c2, int level, int mode) {
  r1 = std::max(r1, 0), c1 = std::max(c1, 0);
  r2 = std::min(r2, w2.snrow - 1), c2 = std::min(c2, w2.sncol - 1);
  uint8_t* map = w2_map();
  if (!map) return 0;
  int n = 0;
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) {
      uint8_t& v = map[r * w2.sncol + c];
      if (passes(v, level, mode)) {
        v = kMapDirty;
        ++n;
      }
    }
  return n;
}

// count must be the number of dirty cells in this same rectangle: the walk down the stack stops
// when it reaches 0.
void w2_clean_up(int count, int r1, int r2, int c1, int c2) {
  r1 = std::max(r1, 0), c1 = std::max(c1, 0);
  r2 = std::min(r2, w2.snrow - 1), c2 = std::min(c2, w2.sncol - 1);
  if (r1 > r2 || c1 > c2) return;
  const int roll = SM_GetRoll();
  // Rolling is held off while cells are painted and turned on again only if it was on before.
  if (roll) SM_RollOff();
  for (int h = w2.top; count > 0 && h >= 0; h = slot(h).next) {
    const W2Window* w = w2_record(h);
    if (!w) break;
    // A window hidden by its group, or of a group not shown, stays in the
    // list but leaves its cells to the windows below.
    if (!w->shown || !w2.WinGroups[w->group][1]) continue;
    count -= poke_thru(*w, r1, r2, c1, c2);
  }
  // Cells that no shown window covers go back to level 0 and are blanked in screen memory.
  if (count > 0) {
    uint8_t* map = w2_map();
    const int at = w2.m47_record ? kAttrRecorded : 0;
    const bool memory = sm_has_memory();
    for (int r = r1; r <= r2; ++r)
      for (int c = c1; c <= c2; ++c) {
        uint8_t& v = map[r * w2.sncol + c];
        if (v != kMapDirty) continue;
        v = 0;
        if (!memory) continue;
        const int m = sm_cell(r, c);
        if (sm_rec.scr_ch[m] != kBlank || sm_rec.scr_at[m] != at) {
          sm_rec.scr_ch[m] = kBlank;
          sm_rec.scr_at[m] = static_cast<uint8_t>(at);
          v = kMapChanged;
        }
      }
  }
  w2_flush_output(r1, r2, c1, c2);
  if (roll) SM_RollOn();
}

void w2_flush_output(int r1, int r2, int c1, int c2) {
  if (w2.no_flush || !sm_has_memory()) return;
  uint8_t* map = w2_map();
  if (!map) return;
  r1 = std::max(r1, 0), c1 = std::max(c1, 0);
  r2 = std::min(r2, w2.snrow - 1), c2 = std::min(c2, w2.sncol - 1);
  for (int r = r1; r <= r2; ++r) {
    bool blank_rest = true;
    // The test runs to the end of the screen line and not to c2, because the erase below clears
    // everything up to there.
    for (int c = c1; c < w2.sncol && blank_rest; ++c) {
      const int m = sm_cell(r, c);
      blank_rest = sm_rec.scr_ch[m] == kBlank && (sm_rec.scr_at[m] & ~kAttrRecorded) == 0;
    }
    uint8_t* row = map + r * w2.sncol;
    if (blank_rest) {
      bool changed = false;
      for (int c = c1; c <= c2; ++c)
        if (row[c] & kMapChanged && row[c] != kMapDirty) {
          row[c] &= static_cast<uint8_t>(~kMapChanged);
          changed = true;
        }
      if (changed) {
        // The attribute is set before the erase, so the line is cleared with the blank cells'
        // attribute and not the last one used.
        SM_ChangeAttribute(sm_rec.scr_at[sm_cell(r, c1)] & ~kAttrRecorded);
        SM_CursorPosition(r, c1);
        SM_EraseToEndOfLine();
      }
      continue;
    }
    for (int c = c1; c <= c2; ++c)
      if (row[c] & kMapChanged && row[c] != kMapDirty) {
        SMshow(r, c);
        // Only the changed bit goes; the owner's level stays in the map.
        row[c] &= static_cast<uint8_t>(~kMapChanged);
      }
  }
  SM_FlushBuffer();
}

// The rectangle is not clipped and must lie on the screen. A cell that still carries the changed
// bit does not match.
bool w2_all_same(int r1, int r2, int c1, int c2, int level) {
  const uint8_t* map = w2_map();
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c)
      if (map[r * w2.sncol + c] != level) return false;
  return true;
}

void w2_reset_levels(int spare) {
  uint8_t* map = w2_map();
  std::memset(map, 0, static_cast<size_t>(w2.ncell));
  // Three windows get levels 4, 3 and 2 with no spare, or 5, 4 and 3 with a spare of 1. That
  // leaves numbers free below the bottom window.
  int level = w2.nvisible + spare + 1;
  for (int h = w2.top; h >= 0; h = slot(h).next, --level) {
    W2Window* w = w2_record(h);
    if (!w) break;
    w->level = level;
    for (int r = std::max(0, w->otop); r <= std::min(w->obottom, w2.snrow - 1); ++r)
      for (int c = std::max(0, w->oleft); c <= std::min(w->oright, w2.sncol - 1); ++c) {
        // The gap cells of the shadow's row and column are not the window's own, so a lower window
        // may take them.
        if ((r == w->shrow && c == w->shrow_gap) || (c == w->shcol && r == w->shcol_gap)) continue;
        uint8_t& v = map[r * w2.sncol + c];
        // The walk starts at the top, so the first window to take a cell is the one that is seen
        // there.
        if (v == 0) v = static_cast<uint8_t>(level);
      }
  }
}

void w2_repaint(int level, int mode, int r1, int r2, int c1, int c2) {
  // The marking is an argument of the clean-up and so is complete before the clean-up starts.
  w2_clean_up(w2_make_dirty(r1, r2, c1, c2, level, mode), r1, r2, c1, c2);
}

int W2_ShowWindow(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (r.handle == w2.top) return 0;
  int level = 1;
  if (w2.top >= 0) {
    level = w2_record(w2.top)->level + 1;
    // Repeated shows push the top level up until it passes kW2MaxLevel; then the stack is
    // renumbered from the bottom and the level is taken again.
    if (level > kW2MaxLevel) {
      w2_reset_levels(0);
      level = w2_record(w2.top)->level + 1;
    }
  }
  W2Window& w = *r.w;
  // A window that is already shown is unlinked first, so that it is not in the list twice, and it
  // is not counted again.
  if (w.shown) w2_hq_delete(r.handle);
  else ++w2.nvisible;
  hq_head(r.handle);
  w.shown = 1;
  w.level = level;
  // Mode 6 marks the whole outer rectangle, whoever owns it, since the window now lies on top.
  w2_repaint(level, 6, w.otop, w.obottom, w.oleft, w.oright);
  return 0;
}

int W2_HideWindow(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  if (!w.shown) return W2_error_trap(kW2NotShown);
  w2_hq_delete(r.handle);
  w.shown = 0;
  --w2.nvisible;
  // The level is saved before it is cleared, because mode 0 then marks just the cells this window
  // owned. Cells covered by higher windows are not touched.
  const int level = w.level;
  w.level = 0;
  w2_repaint(level, 0, w.otop, w.obottom, w.oleft, w.oright);
  return 0;
}

// Differs from W2_ShowWindow only in refusing a window that is not shown.
int W2_RaiseWindow(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (!r.w->shown) return W2_error_trap(kW2NotShown);
  return W2_ShowWindow(r.handle);
}

int W2_DropWindow(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  if (!r.w->shown) return W2_error_trap(kW2NotShown);
  int bottom = hq_last();
  if (bottom == r.handle) return 0;
  // The dropped window takes the bottom level minus 1, and 0 would mean no owner. After
  // renumbering with a spare, the bottom window has 3 and the dropped one gets 2.
  if (w2_record(bottom)->level == 1) w2_reset_levels(1);
  W2Window& w = *r.w;
  // Read after the renumbering, which may have changed this window's level.
  const int old = w.level;
  w.level = w2_record(bottom)->level - 1;
  w2_hq_delete(r.handle);
  hq_tail(r.handle);
  w2_repaint(old, 5, w.otop, w.obottom, w.oleft, w.oright);
  return 0;
}

int W2_RedrawWindow(int h) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  const W2Window& w = *r.w;
  if (!w.shown) return W2_error_trap(kW2NotShown);
  int r1 = w.otop, r2 = w.obottom, c1 = w.oleft, c2 = w.oright;
  // Unless bbredraw is set, the frame and shadow are left out: outer rows 5 to 15 with both become
  // 6 to 13.
  if (!w2.bbredraw) {
    if (w.framed) ++r1, --r2, ++c1, --c2;
    if (w.shadow_side) --r2, --c2;
  }
  w2_repaint(w.level, 0, r1, r2, c1, c2);
  return 0;
}

int W2_RefreshScreen() {
  if (w2.handles.empty()) return W2_error_trap(kW2NotStarted);
  SM_EraseDisplay();
  int code = 0;
  for (int h = w2.top; h >= 0; h = slot(h).next) {
    W2Window* w = w2_record(h);
    if (!w) {
      code = kW2FreeHandle;
      break;
    }
    // Windows hidden by their group come back here if the group is on, so a caller must set
    // WinGroups before it refreshes.
    if (w2.WinGroups[w->group][1] && w->group_hidden) w->group_hidden = 0, w->shown = 1;
  }
  // The terminal was erased: every cell, frames and shadows too, goes out
  // again from the topmost window of a shown group that covers it, so that
  // what a hidden group covered shows the windows below.
  w2_clean_up(w2_make_dirty(0, w2.snrow - 1, 0, w2.sncol - 1, 0, kMarkAll), 0, w2.snrow - 1, 0, w2.sncol - 1);
  return code ? W2_error_trap(code) : 0;
}

int W2_restore() {
  SM_EraseDisplay();
  SM_CursorPosition(0, 0);
  SM_FlushBuffer();
  return 0;
}

// The displays stay allocated and can be shown again; only the stack, the levels and the map are
// emptied.
int W2_EraseAllWindows() {
  if (w2.handles.empty()) return W2_error_trap(kW2NotStarted);
  SM_EraseDisplay();
  for (int h = 0; h < w2.maxhandle; ++h) {
    slot(h).next = -1;
    if (W2Window* w = w2_record(h)) w->shown = w->level = 0;
  }
  w2.top = -1;
  w2.nvisible = 0;
  std::memset(w2_map(), 0, static_cast<size_t>(w2.ncell));
  return 0;
}

int W2_HideGroup(int g) {
  if (g < 0 || g >= kW2Groups) return W2_error_trap(kW2Range);
  w2.no_flush = 1;
  // The windows keep their place in the list, and group_hidden tells them from windows the program
  // hid itself, so W2_ShowGroup brings back the right ones.
  for (int h = w2.top; h >= 0; h = slot(h).next)
    if (W2Window* w = w2_record(h); w && w->group == g && w->shown) w->group_hidden = 1, w->shown = 0;
  w2.no_flush = 0;
  w2_flush_output(0, w2.snrow - 1, 0, w2.sncol - 1);
  // Must be cleared before the refresh, which would otherwise show the group's windows again.
  w2.WinGroups[g][1] = 0;
  return W2_RefreshScreen();
}

int W2_ShowGroup(int g, int exclusive) {
  if (g < 0 || g >= kW2Groups) return W2_error_trap(kW2Range);
  for (int h = w2.top; h >= 0; h = slot(h).next)
    if (W2Window* w = w2_record(h); w && w->group == g && w->group_hidden) w->group_hidden = 0, w->shown = 1;
  if (exclusive)
    for (int i = 0; i < kW2Groups; ++i) w2.WinGroups[i][1] = i == g ? 1 : 0;
  else
    w2.WinGroups[g][1] = 1;
  W2_topcur();
  return W2_RefreshScreen();
}
