// The screen manager's record, shared by its modules (output and cursor,
// scrolling and attributes, screen memory, the capability setters): what the
// terminal can do, the output buffer, the cursor model, the scroll region and
// attribute state, and the screen memory. One per job; SM_UnInitialise and
// the screen layer's reset give it its start values.
//
// Positions are 0-based. The cursor model keeps two: where the terminal's
// cursor is (row, col; -1 unknown, which forces a full address) and where the
// next character goes (r_want, c_want); the terminal's cursor follows only
// when a character is written or the buffer is flushed. Columns may be one
// past the last ("just past"), as the terminal's pending wrap has it.
//
// Screen memory is two planes of max_cell bytes (characters and attributes),
// a ring of rows: cell (r, c) lives at (sncol * r + c + scrolled) mod ncell,
// so that scrolling the whole screen moves the origin, not the memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The output function: writes n bytes, returns the count written or -1.
using SmOutputFn = int (*)(const char* bytes, int n);
// An installed cursor-address builder: the bytes for (row, col) into buf
// (at least 32 bytes); returns their count.
using SmCupFn = int (*)(int row, int col, char* buf);

constexpr int kSmScreenSizes = 5;
constexpr int kSmBoxChars = 12;
constexpr const char* kSmDefaultBox = "++++--|+++++";

// Attribute bits of a cell and of the current attribute.
constexpr int kAttrReverse = 1;
constexpr int kAttrUnderscore = 2;
constexpr int kAttrBlink = 4;
constexpr int kAttrDim = 8;
constexpr int kAttrRecorded = 16;  // memory only, never sent
constexpr int kAttrGraphics = 128; // the character is a box-character code

// Terminal types.
constexpr int kTermD400 = 1;
constexpr int kTermAmpex = 2;
constexpr int kTermWyse50 = 3;
constexpr int kTermDG = 4;
constexpr int kTermIBM3151 = 5;
constexpr int kTermVT = 6;

// Optimisation bits.
constexpr int kOptRelative = 1;
constexpr int kOptSkipSame = 2;
constexpr int kOptLessCup = 4;
constexpr int kOptMethod2 = 32;

// The terminal capability record: every sequence as its bytes (empty: the
// terminal has none).
struct SMTermCaps {
  std::string cuf, cub, cuu, cud, nextline, bol = "\r";
  std::string ersc, eeol, eeos, gon, goff;
  std::string sup = "\n", sdwn, ron, roff;
  std::string sregion;  // scroll-region template, "%d" for each row
  int sr_roff = 1;      // added to both rows of a region
  std::string begin, finish, curon, curoff, bell = "\a";
  std::string avoid, cook_on, cook_off, wysebox;
  int wrap_mode = 1;
  char graph_ch[kSmBoxChars + 1] = "++++--|+++++";
  int graphics_available = 0;  // kAttrGraphics once box characters were given
  std::string attr[16];        // the sequence selecting exactly combination k
  // Single attributes in the order blink, dim, reverse, underscore.
  struct Slot {
    std::string start, end;
    int bit;
  } at_seq[4] = {{"", "", kAttrBlink}, {"", "", kAttrDim}, {"", "", kAttrReverse}, {"", "", kAttrUnderscore}};
  struct Size {
    int rows = 0, cols = 0;  // 0: not defined
    std::string seq;
  } sizes[kSmScreenSizes];
  // Cursor addressing: prefix, infix, suffix around the two coordinates.
  bool no_cup = true, cup_binary = true, cup_col_first = false;
  std::string cup_prefix, cup_infix, cup_suffix;
  int cup_roffset = 1, cup_coffset = 1;
  SmCupFn cup_fn = nullptr;
  int terminal_type = 0;
};

// Screen panes for the graphical client: pane 0 is the base screen, 1 to
// 120 the client's windows (name-table entry + 1). The current pane's planes
// and settings are the live fields of the record below; every other pane
// keeps its own here. prev links the panes shown beneath a pane (-1 none).
constexpr int kSmPanes = 121;
struct ScreenPane {
  std::vector<uint8_t> ch, at;
  int scrolled = 0, rows = 0, cols = 0, sr_top = 0, sr_bottom = 0, cur_row = 0, cur_col = 0;
  int prev = -1;
};

struct SmRecord {
  SMTermCaps caps;
  // Output buffer.
  SmOutputFn fn_output = nullptr;
  std::vector<char> smbuf;
  int buflen = 0;
  int retries = 0;  // partial-write retries of the flush in progress
  // Cursor model.
  int row = -1, col = -1, r_want = 0, c_want = 0;
  bool force_next_cup = false;
  int SMOptimisation = 3;
  int cmode = 1;
  bool sm_transparent = false;
  // The job's output is not a terminal: text alone, lines ended by LF.
  bool plain_text = false;
  bool write_every_cell = false;
  bool initialised = false;
  // Scrolling and attributes.
  int sr_top = 0, sr_bottom = 0;
  int roll_is_on = 1;
  int cur_att = -1;
  // Screen memory.
  std::vector<uint8_t> scr_ch, scr_at, stored_ch, stored_at;
  int snrow = 24, sncol = 80, ncell = 0, max_cell = 0, css = -1, scrolled = 0;
  // Client panes (screen_panes.cpp): the table, the current pane, the pane
  // WOFF left (-1 none), the roll state and wrap mode the base pane had when
  // a client pane became current, the client window-roll flag, and the size
  // and ring origin of the stored copy of the base pane. The table's
  // kSmPanes records are made at its first use; until then, empty, it
  // stands for kSmPanes records as made.
  std::vector<ScreenPane> panes;
  int CurrPane = 0;
  int woff_pane = -1;
  int base_roll = 1, base_wrap = 1;
  int qgx_win_roll = 0;
  int stored_rows = 0, stored_cols = 0, stored_scrolled = 0;
};

extern SmRecord sm_rec;

// Plane index of screen cell (r, c).
inline int sm_cell(int r, int c) {
  long at = (static_cast<long>(sm_rec.sncol) * r + c + sm_rec.scrolled) % sm_rec.ncell;
  return static_cast<int>(at < 0 ? at + sm_rec.ncell : at);
}
inline bool sm_has_memory() { return sm_rec.ncell > 0 && !sm_rec.scr_ch.empty(); }

// Every field back to its start value (the screen layer's reset).
void sm_record_reset();
