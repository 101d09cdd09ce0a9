// SYS values.
#include "interp/sys_values.h"

#include "interp/interp_hooks.h"

#include "base/arith64.h"
#include "base/calendar.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "base/host_services.h"
#include "base/job_state.h"
#include "base/memory_size.h"
#include "base/run_mode.h"
#include "files/channels.h"
#include "files/job_table.h"
#include "files/large_file.h"
#include "files/semaphores.h"
#include "files/shared_area.h"
#include "qrt/config_access.h"
#include "screen/line_editor.h"
#include "screen/screen_panes.h"
#include "screen/terminal_verbs.h"
#include "screen/window_engine.h"
#include "screen/window_routines.h"
#include "store/line_table.h"
#include "store/program_levels.h"
#include "store/workspace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {
std::time_t host_clock() { return std::time(nullptr); }
// Never null: sys_set_clock puts host_clock back when it is given null.
SysClock g_clock = host_clock;

constexpr int kTerminalChannel = 16;

// Pairs (run-time error, host-convention code).
constexpr int16_t aos_er_map[24][2] = {
    {-20, -1},   {-1, -2},    {-21, -10},  {-22, -9},  {-23, -42},  {-24, -6},
    {-25, -46},  {-26, -8},   {-27, -7},   {-63, 47},  {-76, -38},  {-131, -48},
    {-212, -11}, {-223, -60}, {-238, -46}, {-159, -44}, {-70, -2},  {-55, -18},
    {-2, -13},   {-19, -43},  {-103, 0},   {-64, -169}, {-17, -147}, {-75, 42},
};

int32_t goto_lines[4];  // last origin, last target, the previous pair

// A setting as a number; fallback when unset or not a number.
long setting_number(const char* name, long fallback) {
  const char* s = uGETenv(name);
  if (!s || !*s) return fallback;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  // Trailing text is ignored, so "12abc" gives 12; only text with no leading number gives the
  // fallback.
  return end == s ? fallback : v;
}

int32_t current_node() { return (uni_mode & 3) ? uLTcur() : 0; }

// Line number of a line-table node, 0 for none.
int32_t node_line(int32_t node) { return node > 0 ? uLTlno(node) : 0; }
}  // namespace

void sys_set_clock(SysClock clock) { g_clock = clock ? clock : host_clock; }

// The clock is read once per call, so the parts of one value belong to the same moment. Two calls
// may still fall on either side of a second or of midnight.
int64_t uSYStod(int32_t n) {
  const std::time_t now = g_clock();
  std::tm tm{};
  localtime_r(&now, &tm);
  // y counts from 1900, as tm_year does, with the offset added; the cases that return a full year
  // add 1900 back.
  const int64_t y = tm.tm_year + year_offset();
  const int64_t mon = tm.tm_mon + 1;
  switch (n) {
    case 0: return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    case 1: return tm.tm_mday;
    case 2: return mon;
    case 3: return y + 1900;
    case 12: return tm.tm_sec;
    case 13: return tm.tm_min;
    case 14: return tm.tm_hour;
    // The parts are packed as decimal digits, so 14:05:09 gives 140509 and 00:05:09 gives just
    // 509.
    case 27: return tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec;
    // With no year offset, 7 March 2024 gives 30724 here, 240307 for 999 and 3072024 for 2028.
    case 28: return mon * 10000 + tm.tm_mday * 100 + y % 100;
    // The day number is worked out with kJdWindow masked out of the flags, whatever the program
    // has set; uJulianFlags itself is not changed.
    case 152: {
      int32_t day = 0;
      DATE_ToJulian(&day, static_cast<int32_t>(y), static_cast<int32_t>(mon), tm.tm_mday, uBASEDATE,
                    kJulianOffset, uJulianFlags & ~kJdWindow, uJDWINDOW);
      return day;
    }
    case 999: return (y % 100) * 10000 + mon * 100 + tm.tm_mday;
    case 2028: return mon * 1000000 + tm.tm_mday * 10000 + y + 1900;
    default: return 0;
  }
}

// Looks e up in the second column and returns the first. Codes there may repeat and the earliest
// pair wins: -46 gives -25, not -238. A positive code not in the table passes through, and a
// negative one becomes -60.
int32_t uMAPsys31(int32_t e) {
  for (const auto& pair : aos_er_map)
    if (pair[1] == e) return pair[0];
  return e > 0 ? e : -60;
}

// The reverse lookup, by the first column, where no code repeats. An unlisted positive code passes
// through; zero or an unlisted negative one becomes -223.
int32_t uMAPsys7(int32_t e) {
  for (const auto& pair : aos_er_map)
    if (pair[0] == e) return pair[1];
  return e > 0 ? e : -223;
}

int32_t uGETprec() {
  switch (uPRECISION) {
    case 4: return 1;
    case 6: return 2;
    default: return 4;
  }
}

int32_t uNXTchan() {
  // Without a channel table there is no channel to offer.
  if (!uCCB) return -1;
  for (int c = 0; c < MAX_CHAN; ++c) {
    if (c == kTerminalChannel) continue;
    if (uCCB[c].fd == -1) return c;
  }
  return -1;
}

int32_t uCURS_pos(int32_t n) {
  int row = 0, col = 0;
  uGETCUP(&row, &col);
  if (n == 164) return col;
  return row == 0 ? -1 : row;
}

// The previous pair must be moved before the new one overwrites it. After jumps 10 to 50 and 60 to
// 20, the slots hold 60, 20, 10, 50, which SYS(154) to SYS(157) read in that order.
void sys_note_goto(int32_t origin, int32_t target) {
  goto_lines[2] = goto_lines[0];
  goto_lines[3] = goto_lines[1];
  goto_lines[0] = origin;
  goto_lines[1] = target;
}

void sys_clear_gotos() {
  for (auto& g : goto_lines) g = 0;
}

int64_t uSYSdo(int32_t n) {
  switch (n) {
    case 0: case 1: case 2: case 3: case 12: case 13: case 14:
    case 27: case 28: case 152: case 2028:
      return uSYStod(n);
    case 4: {
      const int32_t port = uPORTno();
      const long inc = setting_number("BBSYS4INC", -1);
      // An unset or negative increment leaves the port as it is, and so does a negative port; port
      // 3 with an increment of 100 gives 103.
      return (port >= 0 && inc >= 0) ? port + inc : port;
    }
    case 5: return uCPUtime(0);
    case 7: return glob_get(kGlobLastError);
    case 8: return uGetLastChan();
    case 9: return uPROCno();
    case 10: return glob_get(kGlobIntrKind);
    case 16: return 6656;
    case 17:
      return uQRBGetTotMem() ? uTabFixedSize() + uTabSwapStackSize() + uTabProgSize() : 0;
    case 18: return uQRBGetTotMem() ? uTabVariableSize() : 0;
    case 19: return static_cast<int64_t>(uQRBGetTotMem());
    case 20: return glob_get(kGlobErrLine);
    case 22: return glob_get(kGlobTimeLeft);
    case 24: return uSWPlev();  // the program level the user sees
    case 26: return glob_get(kGlobSys26);
    case 29: {
      // Reading this value changes it: the job's own serial goes up on every call, even when the
      // shared counter supplies the answer.
      const int32_t serial = glob_get(kGlobSerial) + 1;
      glob_set(kGlobSerial, serial);
      const char* rdos = uGETenv("BBRDOS");
      if (rdos && rdos[0] == 'Y') {
        // The installation's counter, counted across its jobs; word 51
        // when there is none.
        const long shared = uRDOS_serno();
        return shared == -1 ? serial : shared;
      }
      // Serial 12 on port 7 gives 12007; the port stays readable in the last three digits while it
      // is below 1000.
      return static_cast<int64_t>(serial) * 1000 + glob_get(kGlobPort);
    }
    case 30: {
      long extra = setting_number("BBSYS30", 0);
      // A negative number would set the high bits of the result in the OR below, so it counts as
      // no extra flags.
      if (extra < 0) extra = 0;
      int64_t flags = uGETprec() | 0x10800 | extra | 0x400000;
      if (uGUI) flags |= 0x100000;
      if (LFS_LargeFilesAllowed()) flags |= 0x1000;
      return flags;
    }
    case 31: {
      const int32_t last = glob_get(kGlobLastError);
      // For this error the value kept in usr_sys31_value is returned unmapped.
      if (!is_CLBX && last == kErrForeignFile) return usr_sys31_value;
      return uMAPsys31(last);
    }
    case 34:
      if (!is_CLBX) return uNXTchan();
      // Precisions 4, 6 and 8 give 1, 3 and 4 here, unlike uGETprec, which gives 2 for precision
      // 6.
      return uPRECISION == 4 ? 1 : uPRECISION / 2;
    case 38: return setting_number("BBSLEVEL", 0);
    // The hook is optional; without it the value is 0.
    case 46: return interp_hooks().calbrix_common_clen ? interp_hooks().calbrix_common_clen() : 0;
    case 49: return is_CLBX ? MAX_CHAN - 1 : 0;
    case 50: return uWGetNumWindows();
    case 100: return uGUI ? 1 : (uCFWeb ? 2 : 0);
    case 109: return getpid();
    case 153: return node_line(current_node());
    // n - 154 is the slot: 154 and 155 read the latest jump, 156 and 157 the one before.
    case 154: case 155: case 156: case 157: return goto_lines[n - 154];
    case 158: return on_err ? node_line(onerr_ln) : 0;
    case 159: return on_ikey ? node_line(onikey_ln) : 0;
    case 160: return 22;
    case 163: case 164: return uCURS_pos(n);
    case 165: return errno;
    case 168: return w2.werrno;
    case 170: return uSEunpend_key();
    case 171: return 5;
    case 172: return 30;
    case 200: return uLTget_phys_lineno(glob_get(kGlobErrNode));
    case 201: return uLTget_phys_lineno(current_node());
    case 666: return SMQGXGetCurrPane();
    case 1000: return uUSERmem_used();
    case 1001: return uPROFsleep_xmem();
    case 2000: return 1;
    default: return 0;
  }
}
