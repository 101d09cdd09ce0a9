// Screen manager: output buffer, cursor model and cursor addressing.
#include "screen/screen_manager.h"

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/console.h"
#include "base/error_reports.h"
#include "base/escape_sequences.h"
#include "base/messages.h"
#include "base/program_name.h"
#include "base/terminal.h"
#include "screen/terminal_verbs.h"
#include "screen/window_engine.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

SmRecord sm_rec;

namespace {

constexpr int kReprintMax = 8;
constexpr int kFlushRetries = 10;
constexpr int kCupPieceMax = 6;
constexpr int kCupPiecesMax = 18;

SMTermCaps& caps() { return sm_rec.caps; }

// The sequence being written: its bytes take no cell, so that the model
// stays where the terminal shows its cursor and no line is wrapped inside it.
EscapeSequence g_sequence{EscapeSequence::Forms::kOutput};

int write_out(const char* bytes, int n) { return sm_rec.fn_output ? sm_rec.fn_output(bytes, n) : n; }

// Makes room in the buffer: writes it once, and what a short write left once
// more; a failed write drops it.
void write_for_room() {
  auto& b = sm_rec.smbuf;
  if (b.empty()) return;
  int n = static_cast<int>(b.size());
  int w = write_out(b.data(), n);
  if (w > 0 && w < n) write_out(b.data() + w, n - w);
  b.clear();
}

// The number text of the current line, "Immediate" when none is current.
std::string current_line_text() {
  int32_t node = -1;
  char number[32] = "";
  if (base_hooks().current_node && base_hooks().current_node(&node) && node >= 0 && uni_mode != 0)
    uReportLineStrf(node, number);
  return number[0] ? number : "Immediate";
}

// Writes the whole buffer: a short write is continued up to ten times, then
// reported; whatever is left is dropped.
void write_buffer() {
  auto& b = sm_rec.smbuf;
  if (b.empty()) return;
  const int to_write = static_cast<int>(b.size());
  int written = write_out(b.data(), to_write);
  int wrote = 0;
  for (;;) {
    if (written > 0) wrote += written;
    if (written == -1 || wrote >= to_write) break;
    if (sm_rec.retries == kFlushRetries) {
      const char* prog = uUprognam();
      char text[256];
      std::snprintf(text, sizeof text, "SM_FinishFlush(), written=%d in program %s at line %s\n", written,
                    prog ? prog : "", current_line_text().c_str());
      uQRBlog_err_msg(text, to_write, wrote);
      break;
    }
    ++sm_rec.retries;
    written = write_out(b.data() + wrote, to_write - wrote);
  }
  sm_rec.retries = 0;
  b.clear();
}

bool cursor_known() { return sm_rec.row >= 0 && sm_rec.col >= 0; }

void settle() {
  sm_rec.r_want = sm_rec.row;
  sm_rec.c_want = sm_rec.col;
}

// Reprints the n cells right of the cursor from memory instead of moving:
// only when each has the current attribute and none is a graphics cell.
bool try_to_reprint(int n) {
  if (n == 0) return true;
  if (!sm_has_memory() || !cursor_known() || sm_rec.col + n > sm_rec.sncol) return false;
  for (int i = 0; i < n; ++i) {
    int at = sm_rec.scr_at[sm_cell(sm_rec.row, sm_rec.col + i)] & ~kAttrRecorded;
    if (at != sm_rec.cur_att || (at & kAttrGraphics)) return false;
  }
  for (int i = 0; i < n; ++i) SMputc(sm_rec.scr_ch[sm_cell(sm_rec.row, sm_rec.col + i)]);
  sm_rec.col += n;
  settle();
  return true;
}

// Beginning of line, then new lines down, then a reprint to the column;
// false when the place is above or left of what that can reach (what was
// sent stays sent).
bool less_cup(int r, int c) {
  if (c < sm_rec.col && !caps().bol.empty() && r >= sm_rec.row) SMbol();
  if (r < sm_rec.row || (r == sm_rec.row && c < sm_rec.col)) return false;
  if (sm_rec.col >= sm_rec.sncol && c != 0) return false;
  for (int k = r - sm_rec.row; k > 0; --k) SM_NewLine();
  return sm_rec.row == r && try_to_reprint(c - sm_rec.col);
}

bool relative_move(int r, int c) {
  // Past the last column the terminal's cursor waits on the last one to
  // wrap: only a move to column 0 is counted right from there.
  if (sm_rec.col >= sm_rec.sncol && c != 0) return false;
  const int dr = r - sm_rec.row, dc = c - sm_rec.col;
  if (dr == 0) {
    if (c == 0) return SMbol(), true;
    if (dc >= 1 && dc <= kReprintMax && !uGUI && try_to_reprint(dc)) return true;
    if (dc == 1) return SMcuf(), true;
    if (dc == -1) return SMcub(), true;
  } else if (dc == 0) {
    if (dr == 1) return SMcud(), true;
    if (dr == -1) return SMcuu(), true;
  }
  // The new-line move below a region's bottom would scroll the region; a
  // row outside it is addressed.
  if (dr == 1 && c == 0 && (sm_rec.row != sm_rec.sr_bottom || r >= sm_rec.snrow)) return SM_NewLine(), true;
  return false;
}

// One-cell move: its sequence and the model, or a full address.
void single_move(const std::string& seq, int dr, int dc) {
  if (!cursor_known()) {
    sm_cup(std::max(0, sm_rec.r_want + dr), std::max(0, sm_rec.c_want + dc));
    return;
  }
  if (seq.empty()) {
    sm_cup(sm_rec.row + dr, sm_rec.col + dc);
    return;
  }
  sm_append(seq);
  sm_rec.row += dr;
  sm_rec.col += dc;
  settle();
}

// The next-line sequence. Without one from the definition: carriage return
// and line feed, or the line feed alone while the terminal's own output
// processing adds the carriage return (its modes outside the job's raw mode).
const std::string& next_line() {
  static const std::string kCrLf = "\r\n", kLf = "\n";
  if (!caps().nextline.empty()) return caps().nextline;
  return raw_output() ? kCrLf : kLf;
}

std::string decimal(int v) {
  if (v <= 0) return "";
  return std::to_string(v % 1000);
}

// The session's console writes through these once the manager is set up:
// into the current window while windows are on.
void console_write_n(const char* text, int n) { SM_WriteCharacters(text, n); }
void console_new_line() { uWnl(); }
void console_character(int c) {
  if (!windows_on()) {
    SM_WriteCharacter(c);
  } else if ((c & 0xFF) == '\b') {
    // The line editor's rub-out: the window's cursor steps back with it.
    W2_cub(-1, 1);
  } else {
    uWchar(c);
  }
}
void console_flush() {
  uWflush();
  SM_FlushBuffer();
}
const ConsoleScreen kConsoleOps = {SM_Bell, console_new_line, console_character, console_write_n,
                                   console_flush, SM_ClearBuffer};

// Back to the start values; the optimisation and the terminal type, which
// are set before a definition is handed over, stay.
void reset_record() {
  int opt = sm_rec.SMOptimisation;
  int type = sm_rec.caps.terminal_type;
  bool plain = sm_rec.plain_text;
  sm_rec = SmRecord{};
  sm_rec.SMOptimisation = opt;
  sm_rec.caps.terminal_type = type;
  sm_rec.plain_text = plain;
}

}  // namespace

void sm_append(const char* bytes, int n) {
  if (n <= 0 || sm_rec.plain_text) return;
  auto& b = sm_rec.smbuf;
  if (static_cast<int>(b.size()) + n > sm_rec.buflen) write_for_room();
  if (n > sm_rec.buflen) {
    int w = write_out(bytes, n);
    if (w > 0 && w < n) write_out(bytes + w, n - w);
    return;
  }
  b.insert(b.end(), bytes, bytes + n);
}

void SMputc(int c) {
  if (static_cast<int>(sm_rec.smbuf.size()) >= sm_rec.buflen) write_for_room();
  sm_rec.smbuf.push_back(static_cast<char>(c));
}

void SM_Initialise(int size, SmOutputFn out) {
  // A new definition starts from an empty capability record: nothing of the
  // terminal definition before it stays. What the terminal itself is in
  // stays: the cursor, the screen's size, its scroll region and roll state;
  // so does a stored copy of the screen, which a definition switch that
  // keeps the screen puts back.
  SmRecord kept = std::move(sm_rec);
  reset_record();
  sm_rec.row = kept.row;
  sm_rec.col = kept.col;
  sm_rec.r_want = kept.r_want;
  sm_rec.c_want = kept.c_want;
  sm_rec.cmode = kept.cmode;
  sm_rec.snrow = kept.snrow;
  sm_rec.sncol = kept.sncol;
  sm_rec.css = kept.css;
  sm_rec.sr_top = kept.sr_top;
  sm_rec.sr_bottom = kept.sr_bottom;
  sm_rec.roll_is_on = kept.roll_is_on;
  sm_rec.stored_ch = std::move(kept.stored_ch);
  sm_rec.stored_at = std::move(kept.stored_at);
  sm_rec.stored_rows = kept.stored_rows;
  sm_rec.stored_cols = kept.stored_cols;
  sm_rec.stored_scrolled = kept.stored_scrolled;
  sm_rec.buflen = size > 0 ? size : 128;
  sm_rec.smbuf.reserve(static_cast<std::size_t>(sm_rec.buflen));
  sm_rec.fn_output = out;
  sm_rec.initialised = true;
  g_sequence.reset();
  console_attach(&kConsoleOps);
}

int sm_initialised() { return sm_rec.initialised ? 1 : 0; }

void SM_UnInitialise() {
  if (!sm_rec.initialised) return;
  console_attach(nullptr);
  reset_record();
}

void sm_record_reset() {
  if (sm_rec.initialised) console_attach(nullptr);
  sm_rec = SmRecord{};
}

void SM_Begin() { sm_append(caps().begin); }

void SM_Finish() {
  if (!sm_rec.initialised) return;
  // The cursor is placed first, so that the finish sequence is the last the
  // terminal receives.
  SM_CursorPosition(sm_rec.r_want, sm_rec.c_want);
  SM_CursorOn();
  sm_append(caps().goff);
  if (sm_rec.cur_att > 0) sm_rec.cur_att &= ~kAttrGraphics;
  sm_append(caps().finish);
  write_buffer();
}

void SM_FlushBuffer() {
  if (!sm_rec.initialised) return;
  SM_CursorPosition(sm_rec.r_want, sm_rec.c_want);
  write_buffer();
}

void SM_FinishFlush() { write_buffer(); }

void SM_ClearBuffer() {
  sm_rec.smbuf.clear();
  sm_rec.row = sm_rec.r_want;
  sm_rec.col = sm_rec.c_want;
}

void SM_CursorPosition(int row, int col) {
  if (!sm_rec.initialised || sm_rec.plain_text) return;
  if (row < 0) row = sm_rec.r_want;
  if (col < 0) col = sm_rec.c_want;
  row = std::clamp(row, 0, sm_rec.snrow);
  col = std::clamp(col, 0, sm_rec.sncol);
  sm_rec.r_want = row;
  sm_rec.c_want = col;
  if (!sm_rec.force_next_cup && cursor_known()) {
    if (row == sm_rec.row && col == sm_rec.col) return;
    if ((sm_rec.SMOptimisation & kOptLessCup) && less_cup(row, col)) return;
    if (row == sm_rec.row && col == sm_rec.col) return;
    if ((sm_rec.SMOptimisation & kOptRelative) && relative_move(row, col)) return;
  }
  sm_rec.force_next_cup = false;
  sm_cup(row, col);
}

void SM_SetCursorPosition(int row, int col) {
  sm_rec.row = sm_rec.r_want = std::clamp(row, 0, sm_rec.snrow);
  sm_rec.col = sm_rec.c_want = std::clamp(col, 0, sm_rec.sncol);
}

void SM_GetCursorPosition(int* row, int* col) {
  SM_FlushBuffer();
  if (row) *row = sm_rec.row;
  if (col) *col = sm_rec.col;
}

void SM_GetInfo(int* row, int* col, int* rows, int* cols) {
  SM_GetCursorPosition(row, col);
  if (rows) *rows = sm_rec.snrow;
  if (cols) *cols = sm_rec.sncol;
}

void SM_reset_col() { sm_rec.col = 0; }

void SMcuf() { single_move(caps().cuf, 0, 1); }
void SMcub() { single_move(caps().cub, 0, -1); }
void SMcuu() { single_move(caps().cuu, -1, 0); }
void SMcud() { single_move(caps().cud, 1, 0); }

void SMbol() {
  if (!cursor_known() || caps().bol.empty()) {
    sm_cup(cursor_known() ? sm_rec.row : sm_rec.r_want, 0);
    return;
  }
  sm_append(caps().bol);
  sm_rec.col = 0;
  settle();
}

void sm_cup(int r, int c) {
  const int addr_row = caps().terminal_type == kTermVT ? r : r - sm_rec.sr_top;
  sm_rec.row = sm_rec.r_want = r;
  sm_rec.col = sm_rec.c_want = c;
  if (caps().no_cup) return;
  if (caps().cup_fn) {
    char buf[32];
    sm_append(buf, caps().cup_fn(addr_row, c, buf));
    return;
  }
  int rv = addr_row + caps().cup_roffset;
  int cv = c + caps().cup_coffset;
  if (!caps().cup_binary) {
    const std::string first = decimal(caps().cup_col_first ? cv : rv);
    const std::string second = decimal(caps().cup_col_first ? rv : cv);
    sm_append(caps().cup_prefix + first + caps().cup_infix + second + caps().cup_suffix);
    return;
  }
  auto avoided = [](int v) { return caps().avoid.find(static_cast<char>(v)) != std::string::npos; };
  const bool row_low = avoided(rv), col_low = avoided(cv);
  if (row_low) --rv;
  if (col_low) --cv;
  if (caps().terminal_type == kTermIBM3151) cv = c % 32 + caps().cup_coffset;
  std::string t = caps().cup_prefix;
  std::size_t col_at;
  if (caps().cup_col_first) {
    col_at = t.size();
    t += static_cast<char>(cv);
    t += caps().cup_infix;
    t += static_cast<char>(rv);
  } else {
    t += static_cast<char>(rv);
    t += caps().cup_infix;
    col_at = t.size();
    t += static_cast<char>(cv);
  }
  t += caps().cup_suffix;
  if (caps().terminal_type == kTermIBM3151 && col_at > 0)
    t[col_at - 1] = static_cast<char>(t[col_at - 1] + c / 32);
  if (row_low || col_low) sm_append(caps().cook_on);
  sm_append(t);
  if (col_low) sm_append(caps().cuf);
  if (row_low) sm_append(caps().cud);
  if (row_low || col_low) sm_append(caps().cook_off);
}

void SMcup_setup(const char* prefix, const char* infix, const char* suffix, int ascii,
                 int col_first, int row_offset, int col_offset) {
  SMTermCaps& k = caps();
  k.cup_prefix = prefix ? prefix : "";
  k.cup_infix = infix ? infix : "";
  k.cup_suffix = suffix ? suffix : "";
  k.no_cup = k.cup_prefix.empty() && k.cup_infix.empty() && k.cup_suffix.empty();
  if (k.no_cup) sm_rec.SMOptimisation &= ~kOptSkipSame;
  if (k.cup_prefix.size() + k.cup_infix.size() + k.cup_suffix.size() > kCupPiecesMax)
    for (std::string* s : {&k.cup_prefix, &k.cup_infix, &k.cup_suffix})
      if (s->size() > kCupPieceMax) s->resize(kCupPieceMax);
  k.cup_binary = ascii == 0;
  k.cup_col_first = col_first != 0;
  k.cup_roffset = row_offset;
  k.cup_coffset = col_offset;
}

void SM_NewLine() {
  if (!sm_rec.initialised) return;
  if (sm_rec.plain_text) {
    SMputc('\n');
    return;
  }
  if (sm_rec.sm_transparent) {
    sm_append(next_line());
    return;
  }
  // From an unknown place the line is addressed first.
  if (!cursor_known()) sm_cup(sm_rec.r_want, sm_rec.c_want);
  if (sm_rec.row == sm_rec.sr_bottom && !caps().no_cup) {
    switch (sm_rec.roll_is_on) {
      case 1: SM_ScrollUp(1); return;
      case 2: sm_cup(sm_rec.sr_bottom, 0); return;
      default:
        if (caps().roff.empty()) {
          sm_cup(sm_rec.sr_top, 0);
        } else {
          sm_append(next_line());
          sm_rec.row = sm_rec.sr_top;
          sm_rec.col = 0;
          settle();
        }
        return;
    }
  }
  sm_append(next_line());
  sm_rec.row = std::min(sm_rec.row + 1, std::max(0, sm_rec.snrow - 1));
  sm_rec.col = 0;
  settle();
}

void SM_Bell() {
  if (sm_rec.plain_text) SMputc('\a');
  sm_append(caps().bell);
  SM_FlushBuffer();
}

void SM_CursorOn() {
  sm_append(caps().curon);
  sm_rec.cmode = 1;
}

void SM_CursorOff() {
  sm_append(caps().curoff);
  sm_rec.cmode = 0;
}

void SM_SetCursorMode(int mode) {
  if (mode && !sm_rec.cmode) SM_CursorOn();
  else if (!mode && sm_rec.cmode) SM_CursorOff();
}

int SM_GetCursorMode() { return sm_rec.cmode; }
int SM_CanSwitchOnCursor() { return caps().curon.empty() ? 0 : 1; }
int SM_CanSwitchOffCursor() { return caps().curoff.empty() ? 0 : 1; }

void SM_WriteCharacter(int c) {
  if (!sm_rec.initialised) return;
  c &= 0xFF;
  if (sm_rec.sm_transparent || sm_rec.plain_text) {
    SMputc(c);
    return;
  }
  // Until a program changes it the terminal shows its normal attribute.
  if (sm_rec.cur_att < 0) sm_rec.cur_att = 0;
  const bool opens = c == 27;
  if (g_sequence.take(c) && !opens) {
    SMputc(c);
    return;
  }
  if (c >= 32 && c != 127) {
    // A client window with its window-roll flag wraps before it writes.
    if (sm_rec.CurrPane != 0 && sm_rec.qgx_win_roll && sm_rec.c_want >= sm_rec.sncol) SM_NewLine();
    SMchange(sm_rec.r_want, sm_rec.c_want, c, sm_rec.cur_att);
    return;
  }
  // A control byte acts where the next character would go and takes no
  // cell; those that move the terminal's cursor move the model with it.
  SM_CursorPosition(sm_rec.r_want, sm_rec.c_want);
  SMputc(c);
  if (c == 8 && sm_rec.col > 0) {
    --sm_rec.col;
  } else if (c == 13) {
    sm_rec.col = 0;
  } else if (c == 10) {
    if (sm_rec.row == sm_rec.sr_bottom) SM_ScrollUp(0);
    else sm_rec.row = std::min(sm_rec.row + 1, sm_rec.snrow - 1);
  }
  settle();
}

int SM_InEscapeSequence() { return g_sequence.inside() ? 1 : 0; }

void SM_WriteCharacters(const char* text, int n) {
  for (int i = 0; i < n; ++i) SM_WriteCharacter(static_cast<unsigned char>(text[i]));
}

void SM_WriteString(const char* text) {
  for (; text && *text; ++text) SM_WriteCharacter(static_cast<unsigned char>(*text));
}

void SM_WriteString_n(const char* text, int n) {
  for (int i = 0; i < n && text[i]; ++i) SM_WriteCharacter(static_cast<unsigned char>(text[i]));
}

int SMforce_on() {
  int was = sm_rec.write_every_cell ? 1 : 0;
  sm_rec.write_every_cell = true;
  return was;
}
void SMforce_off() { sm_rec.write_every_cell = false; }
int SMforce_get() { return sm_rec.write_every_cell ? 1 : 0; }
void SMforce_next_cup() { sm_rec.force_next_cup = true; }
void SM_transparent(int flag) { sm_rec.sm_transparent = flag != 0; }
int SM_getTransparent() { return sm_rec.sm_transparent ? 1 : 0; }
void SM_PlainText() {
  sm_rec.plain_text = true;
  sm_rec.smbuf.clear();
}

void SMset_Optimisation(int level) { sm_rec.SMOptimisation = level; }
int SMget_Optimisation() { return sm_rec.SMOptimisation; }
void SMset_cup_fn(SmCupFn fn) { caps().cup_fn = fn; }

void uHWcup(int row, int col) { SM_CursorPosition(row, col); }
