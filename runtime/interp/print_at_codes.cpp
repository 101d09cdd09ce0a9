// PRINT @ codes.
#include "interp/print_at_codes.h"

#include <climits>

#include "base/base_state.h"
#include "base/input_def.h"
#include "base/terminal.h"
#include "files/channels.h"
#include "files/print_buffer.h"
#include "interp/interp_state.h"
#include "interp/print_statement.h"
#include "interp/registers.h"
#include "interp/stma.h"
#include "screen/control_codes.h"
#include "screen/printer_def.h"
#include "screen/screen_panes.h"
#include "screen/screen_manager.h"
#include "screen/screen_output.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "screen/terminal_switches.h"
#include "screen/terminal_verbs.h"

namespace {

constexpr int kAtCode = 2;
constexpr int kOptFullAddress = 8;
constexpr int kGraphicsRow = -100;
constexpr int kFirstTerminalStatement = -18;
constexpr int kFieldLengthRow = -10;
// @(x,-16) sets STMA 4's selector 18, the default primary terminator.
constexpr int kSelectorSixteen = 16, kSelectorEighteen = 18;
constexpr int kFirstPrinterCode = -119;
constexpr int kLastPrinterCode = -100;
constexpr int kFormFeed = 12;
constexpr int kSequenceMax = 256;

void mark_at_code() {
  if (uCCB) uCCB[kTerminalChannel].line_state = kAtCode;
}

// A definition sequence in temporary raw mode; false when there is none.
bool special_raw(int k) {
  if (!uPRTspec_at_exist(k)) return false;
  uTMP_RAW_MODE(1);
  uPRTspec_at(k);
  return true;
}

void insert_or_delete(int k) {
  if (web_screen_op(k == 36 ? 49 : 50)) return;
  if (windows_on()) {
    if (k == 36) uWinsert_line();
    else uWdelete_line();
    return;
  }
  uTMP_RAW_MODE(1);
  uPRTspec_at(k);
  if (k == 36) SM_insert_line();
  else SM_delete_line();
}

void terminal_code(int k) {
  switch (k) {
    case 19: uRSVDU(); return;
    case 20:
      uSCRstate();
      uCUP(1, 1);
      cur_posn = 1;
      return;
    case 21:
      uCUF();
      ++cur_posn;
      return;
    case 22: uCUD(); return;
    case 23:
      uCUB();
      --cur_posn;
      return;
    case 24: uCUU(); return;
    case 25: uBEL(); return;
    case 27:
      uBOL();
      cur_posn = 1;
      return;
    case 28:
      uNL();
      cur_posn = 1;
      return;
    case 30:
      uED();
      cur_posn = 1;
      return;
    case 32: uEL(); return;
    case 33: uEReos(); return;
    case 36: case 37: insert_or_delete(k); return;
    case 38: uST_DIM(); return;
    case 39: uEND_DIM(); return;
    case 40: uST_BL(); return;
    case 41: uEND_BL(); return;
    case 42: uROLLoff(); return;
    case 43: uROLLon(); return;
    case 52: uST_US(); return;
    case 53: uEND_US(); return;
    case 54:
      uEND_DIM();
      uST_US();
      return;
    case 55:
      uEND_US();
      uST_DIM();
      return;
    case 56:
      if (is_CLBX) {
        special_raw(58);
        return;
      }
      uEND_DIM();
      uEND_US();
      uEND_REV();
      uEND_BL();
      return;
    case 57: uST_REV(); return;
    case 58: uEND_REV(); return;
    case 65: case 66:
      // The graphical client's window roll, unless the terminal has its own
      // sequence for the code.
      if (!uPRTspec_at_exist(k)) SMQGXSetQgxWinRoll(k == 65 ? 1 : 0);
      return;
    case 80: uVIDnorm(); return;
    case 132: uVIDcomp(); return;
    case 101: case 102:
      if (special_raw(k)) {
        uTMP_RAW_MODE(2);
      } else if (k == 101) {
        uVcursor_on();
      } else {
        uVcursor_off();
      }
      return;
    default:
      if ((k >= 60 && k <= 62) || k == 34 || k == 35) uPRTspec_at(k);
      else special_raw(k);
      return;
  }
}

// Files and printers without a sequence of their own: a form feed for
// @(-30), else the terminal definition's special sequence.
void channel_code(int channel, int n) {
  if (n >= 1) return;
  const int k = -n;
  if (k == 30) {
    uTEXT_ch(channel, kFormFeed);
    uCCB[channel].column = 0;
    return;
  }
  unsigned char bytes[kSequenceMax];
  const int len = uPRTget_at(k, bytes);
  for (int i = 0; i < len; ++i) uTEXT_ch(channel, bytes[i]);
}

// A printer code of a channel with a printer type: its sequence byte by
// byte; false when the channel has no printer type.
bool printer_code(int channel, int n) {
  const int type = uGetPrtType(channel);
  if (type <= 0) return false;
  unsigned char bytes[kSequenceMax];
  const int len = uPRTget_at_pdf(type, -n, bytes, 0);
  for (int i = 0; i < len; ++i) {
    if (channel == kTerminalChannel) uSCREEN_ch(bytes[i]);
    else uTEXT_ch(channel, bytes[i]);
  }
  return true;
}

void at_code(int n);

}  // namespace

void uPAT2() {
  int x = uNarg1();
  const int y = uNarg2();
  if (uCHDEF[0] != kTerminalChannel) return;
  mark_at_code();
  uTMP_RAW_MODE(2);
  if (y == 0) return;
  // Column 0 is column 1; the field length of selector 10 keeps its 0.
  if (x == 0 && y != kFieldLengthRow) x = 1;
  if (y > 0) {
    uSCRstate();
    if (uWYSE50 || (SMget_Optimisation() & kOptFullAddress)) SMforce_next_cup();
    uCUP(y, x);
    cur_addr = 1;
    cur_posn = x;
    return;
  }
  // A row from -18 to -1 is a terminal statement, x its value or flag.
  if (y == kFirstTerminalStatement) {
    if (x >= 1) uSTMA6(x);
    else uSTMA7(-x);
    return;
  }
  if (y > kFirstTerminalStatement) {
    uSTMA4(y == -kSelectorSixteen ? kSelectorEighteen : -y, x);
    return;
  }
  if (y == kGraphicsRow && x < 17) {
    uWgraph(x);
    return;
  }
  at_code(y);
}

void uPAT1() { at_code(uNarg1()); }

namespace {
// @(n) on the current channel.
void at_code(int n) {
  const int channel = uCHDEF[0];
  uTMP_RAW_MODE(2);
  // The lowest number names no code (its negation does not fit one).
  if (n == INT_MIN) return;
  const bool plain_terminal = channel == kTerminalChannel && !uPrintPassThru;
  if (n >= kFirstPrinterCode && n <= kLastPrinterCode && !plain_terminal && printer_code(channel, n)) return;
  if (channel != kTerminalChannel) {
    channel_code(channel, n);
    return;
  }
  mark_at_code();
  if (n >= 1) {
    uSCRstate();
    if (uWYSE50) SMforce_next_cup();
    uCUP(n, 1);
    cur_posn = 1;
    return;
  }
  terminal_code(calbrix_print_code(-n));
}
}  // namespace

void uRSVDU() {
  if (uIDEF[kIdefDefTerm1] == 255 && uIDEF[kIdefDefTerm2] == 255) {
    uIDEF[kIdefTerm1] = uPunpend;
    uIDEF[kIdefTerm2] = uSunpend;
  } else {
    uIDEF[kIdefTerm1] = uIDEF[kIdefDefTerm1];
    uIDEF[kIdefTerm2] = uIDEF[kIdefDefTerm2];
  }
  uIDEF[kIdefQkey] = 255;
  uIDEF[kIdefRubout] = 127;
  uIDEF[kIdefLineDel] = 24;
  uIDEF[kIdefFieldLen] = 132;
  uIDEF[kIdefAutoRet] = 0;
  uIDEF[kIdefIkey] = uSETpikey();
  uSETikey();
  ldel_c1 = 92;
  ldel_c2 = 10;
}
