// The PRINT statement's items and layout.
#include "interp/print_statement.h"

#include "base/arith64.h"
#include "base/base_state.h"
#include "base/console.h"
#include "base/error_numbers.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/print_buffer.h"
#include "interp/input_statements.h"
#include "interp/interp_state.h"
#include "interp/print_using.h"
#include "interp/registers.h"
#include "qrt/config_access.h"
#include "screen/char_maps.h"
#include "screen/control_codes.h"
#include "screen/screen_output.h"
#include "screen/screen_manager.h"
#include "screen/screen_state.h"
#include "screen/terminal_verbs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kDefaultLine = 132;
constexpr int kCalbrixLine = 5000;
constexpr int kMinLine = 14;
constexpr int kEsc = 27;
constexpr int kFormFeed = 12;

enum LineState { kNormal = 0, kContinue = 1, kAtCode = 2, kNewLinePending = 3, kTabbed = 4 };

// The block of a channel; outside a laid-out table (a job without
// channels) one block stands in for all.
CCB& block(int n) {
  static CCB loose{};
  return uCCB && n >= 0 && n < MAX_CHAN ? uCCB[n] : loose;
}

int current() { return uCHDEF[0]; }
CCB& current_block() { return block(current()); }
bool on_terminal() { return current() == kTerminalChannel; }

void read_settings() {
  if (!interp_state.print_settings_read) uPLNinit();
}

bool setting_is_y(const char* name) {
  const char* v = uGETenv(name);
  return v && v[0] == 'Y';
}

// A pending new line goes out before the next item.
void pending_new_line() {
  if (current_block().line_state == kNewLinePending) uPCHAR('\n');
}

// On the terminal with wrapping on, an item that does not fit the rest of
// the line starts a new one.
void wrap_before(bool too_long) {
  if (on_terminal() && !stma6_3 && too_long) {
    uPCHAR('\n');
    cur_posn = 1;
  }
}

// Runs of plain text for the terminal go to the screen code in one call
// while no line break falls inside them; every other byte takes uPCHAR.
void print_bytes(const unsigned char* p, int n) {
  int i = 0;
  while (i < n) {
    if (on_terminal() && !interp_state.null_ch && !interp_state.stop_pstr) {
      // uPCHAR breaks the line before a character when the column has
      // passed the page width inside the screen width.
      int room = n - i;
      if (cur_posn < uGETncol()) room = std::min(room, page_width - cur_posn + 1);
      if (room > 0) {
        if (const int m = uSCREEN_text(p + i, room); m > 0) {
          CCB& ch = current_block();
          ch.line_state = kNormal;
          ch.column += m;
          i += m;
          continue;
        }
      }
    }
    uPCHAR(p[i++]);
  }
}

// A line end on a file channel ends the record: the rest of the statement
// prints nothing.
void end_record(int c, bool converted_cr) {
  if (c == '\n' || c == '\r') {
    current_block().column = 0;
    if (uBBRDOS) cur_posn = 1;
    if (!on_terminal() && !is_CLBX && !(uBBRDOS && !converted_cr)) interp_state.stop_pstr = 1;
  } else if (c == kFormFeed) {
    current_block().column = 0;
    if (uBBRDOS) cur_posn = 1;
    if (!on_terminal() && !uBBRDOS) interp_state.stop_pstr = 1;
  }
}
}  // namespace

void uPLNinit() {
  interp_state.print_settings_read = 1;
  pln_maxlen = is_CLBX ? kCalbrixLine : kDefaultLine;
  if (const char* v = uGETenv("BBLINE")) {
    int n = std::atoi(v);
    pln_maxlen = n < kMinLine ? kDefaultLine : n;
  }
  tab_width = 0;
  if (const char* v = uGETenv("BBTABWIDTH")) {
    int n = std::atoi(v);
    tab_width = n < 0 || n > pln_maxlen ? 0 : n;
  }
  interp_state.uDOflush = setting_is_y("BBFLUSH");
  interp_state.uPRTcr = setting_is_y("BBPRINTCR");
  interp_state.uBBPRINTTRUNC = setting_is_y("BBPRINTTRUNC");
}

int print_line_width() {
  read_settings();
  return pln_maxlen;
}
int print_tab_width() {
  read_settings();
  return tab_width;
}
int uSETtab_width(int n) {
  read_settings();
  if (n >= 0 && n <= pln_maxlen) tab_width = n;
  return pln_maxlen;
}

int print_column(int channel) { return block(channel).column; }

void uPCHAR(int c) {
  c &= 0xFF;
  if (interp_state.null_ch || interp_state.stop_pstr) return;
  if (c == 0 && !is_CLBX) {
    interp_state.null_ch = 1;
    if (on_terminal()) return;
  }
  CCB& ch = current_block();
  ch.line_state = kNormal;
  bool converted_cr = false;
  if (on_terminal()) {
    if (cur_posn < uGETncol() && cur_posn > page_width) uSCREEN_ch('\n');
    uSCREEN_ch(c);
  } else {
    if (c == '\r' && scr_state == 0 && !interp_state.uPRTcr) {
      c = '\n';
      converted_cr = true;
    }
    uTEXT_ch(current(), map_prtch(current(), c));
    ++cur_posn;
  }
  ++ch.column;
  end_record(c, converted_cr);
}

void uNL() {
  interp_state.null_ch = 0;
  interp_state.stop_pstr = 0;
  uPCHAR('\n');
}

int uNULLch() {
  const int was = interp_state.null_ch;
  interp_state.null_ch = 0;
  return was;
}

void uPRINTit(int channel, int keep) {
  read_settings();
  if (channel != kTerminalChannel) {
    uCHKCH(channel);  // errors 27 and 44
    const int mode = uCCB[channel].kind % 10;
    if (mode == 3 || mode == 4) uRTERR(kErrCannotCreate);
    uCCactivate(channel);
  }
  using_stop();
  interp_state.null_ch = 0;
  interp_state.stop_pstr = 0;
  uCHDEF[0] = channel;
  CCB& ch = block(channel);
  if (ch.line_state != kContinue && !keep) {
    ch.column = 0;
    cur_posn = 1;
  }
  if (channel != kTerminalChannel && !is_CLBX) ch.column = 0;
  ch.line_state = kNormal;
}

void uOUTTTY() {
  uInWrite(0);
  uPRINTit(kTerminalChannel);
}
void uPRINT() { uPRINTit(uNarg1()); }

void uPEXP_it(const char* text, int length) {
  read_settings();
  pending_new_line();
  wrap_before(cur_posn > 1 && pln_maxlen - cur_posn < length);
  if (text[0] != '-') uPCHAR(' ');
  int shown = length;
  if (on_terminal() && length > pln_maxlen) shown = pln_maxlen - 1;
  print_bytes(reinterpret_cast<const unsigned char*>(text), shown);
  if (on_terminal() && cur_posn >= pln_maxlen) {
    uPCHAR('\n');
    cur_posn = 1;
  }
  if (!(on_terminal() && length >= pln_maxlen - 2)) uPCHAR(' ');
}

void uPEXP() {
  if (using_active()) {
    uPUEXP();
    return;
  }
  char text[kCellTextMax + 2];
  u64tos(&uA, text);  // error 16 when A does not fit the precision
  uPEXP_it(text, static_cast<int>(std::strlen(text)));
}

void uPstring(const unsigned char* text, int length) {
  read_settings();
  if (length > 0 && text[0] == kEsc && on_terminal()) uTMP_RAW_MODE(1);
  pending_new_line();
  if (length == 0) {
    current_block().line_state = kNormal;
    return;
  }
  wrap_before(cur_posn >= 2 && pln_maxlen - cur_posn + 1 < length);
  if (length > pln_maxlen && (on_terminal() || interp_state.uBBPRINTTRUNC)) length = pln_maxlen;
  print_bytes(text, length);
}

void uPSTR() {
  if (using_active()) {
    uPUSTR();
    return;
  }
  uPstring(str_data(strA), static_cast<int>(strA.length));
}

void uPTAB() {
  read_settings();
  pending_new_line();
  const int n = uNarg1();
  if (n == 0) {
    uPCHAR('\n');
    return;
  }
  CCB& ch = current_block();
  const int place = ch.column + 3;
  // The column in 64 bits: the largest TAB is taken round the line width
  // like any other.
  const int target = static_cast<int>((cur_addr ? int64_t{n} : int64_t{n} + 3) % pln_maxlen);
  if (!on_terminal() || uPrintPassThru) {
    for (int i = place; i < target; ++i) uPCHAR(' ');
  } else {
    if (uWYSE50) SMforce_next_cup();
    if (target > place) {
      int row = 1, col = 1;
      uGETCUP(&row, &col);
      uCUP(row, col + target - place);
      ch.column += target - place;
      cur_posn += target - place;
    }
  }
  ch.line_state = kTabbed;
}

void uPCOMMA() {
  read_settings();
  CCB& ch = current_block();
  if (tab_width > 0) {
    const int column = ch.column;
    const int blanks = (column / tab_width + 1) * tab_width - column;
    for (int i = 0; i < blanks; ++i) uPCHAR(' ');
  }
  ch.line_state = kNormal;
}

void uPSEMICO() {
  current_block().line_state = kContinue;
  input_line_held();
}

void uPEND(bool last_was_comma) {
  uTMP_RAW_MODE(2);
  CCB& ch = current_block();
  if (using_active()) {
    // A line ending with nothing keeps the terminal on it.
    if (uPUEND() && on_terminal()) ch.line_state = kContinue;
  } else {
    if (last_was_comma) ch.line_state = kContinue;
    if (ch.line_state != kContinue) uPCHAR('\n');
  }
  cur_addr = 0;
  if (on_terminal()) {
    uCONflush();
  } else {
    if (interp_state.uDOflush) uCONflush();
    if (ch.flags & (kCcbTerminal | kCcbPipe)) uCLRprtbuf();
  }
}
