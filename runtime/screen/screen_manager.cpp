// Screen manager: output buffer, sequences and cursor addressing.
#include "screen/screen_manager.h"

#include "base/console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {
bool g_init = false;
SmOutputFn g_out = nullptr;
std::vector<char> g_buf;
std::size_t g_cap = 128;
std::string g_seq[static_cast<int>(SmSeq::kCount)];
std::string g_cup_pre, g_cup_in, g_cup_suf;
bool g_cup_ascii = false, g_cup_col_first = false;
int g_row_off = 1, g_col_off = 1;
int g_rows[2] = {24, 24}, g_cols[2] = {80, 132};
std::string g_size_sel[2];
int g_optimise = 0;

void put(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    g_buf.push_back(p[i]);
    if (g_buf.size() >= g_cap) SM_FlushBuffer();
  }
}

void put_seq(SmSeq s) {
  const std::string& v = g_seq[static_cast<int>(s)];
  put(v.data(), v.size());
}

void put_coord(int v) {
  if (g_cup_ascii) {
    char t[16];
    int n = std::snprintf(t, sizeof t, "%d", v);
    put(t, static_cast<std::size_t>(n));
  } else {
    char c = static_cast<char>(v);
    put(&c, 1);
  }
}
}  // namespace

void SM_output(const char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, bytes, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (w == 0) return;
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

namespace {
// The operations the console writes through once the manager is set up.
void console_write_n(const char* text, int n) {
  SM_WriteString_n(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}
const ConsoleScreen kConsoleOps = {SM_Bell, SM_NewLine, SM_WriteCharacter, console_write_n,
                                   SM_FlushBuffer, SM_ClearBuffer};
}  // namespace

void SM_Initialise(std::size_t size, SmOutputFn out) {
  g_cap = size ? size : 128;
  g_out = out ? out : SM_output;
  g_buf.clear();
  g_buf.reserve(g_cap);
  g_init = true;
  console_attach(&kConsoleOps);
}

int sm_initialised() { return g_init ? 1 : 0; }

void SM_UnInitialise() {
  if (!g_init) return;
  SM_FlushBuffer();
  console_attach(nullptr);
  g_init = false;
}

void SM_WriteCharacter(int c) {
  char ch = static_cast<char>(c);
  put(&ch, 1);
}

void SM_WriteString_n(const char* text, std::size_t n) { put(text, n); }

// LF where the output side adds the carriage return itself (a file, a pipe,
// a terminal in its own modes), CR LF on a terminal in raw mode.
void SM_NewLine() {
  struct termios t {};
  bool adds_cr = tcgetattr(STDOUT_FILENO, &t) != 0 || ((t.c_oflag & OPOST) && (t.c_oflag & ONLCR));
  if (adds_cr) put("\n", 1);
  else put("\r\n", 2);
}

void SM_Bell() {
  if (g_seq[static_cast<int>(SmSeq::kBell)].empty()) put("\a", 1);
  else put_seq(SmSeq::kBell);
}

void SM_FlushBuffer() {
  if (g_buf.empty()) return;
  if (g_out) g_out(g_buf.data(), g_buf.size());
  g_buf.clear();
}

void SM_ClearBuffer() { g_buf.clear(); }

void SM_FinishFlush() { SM_FlushBuffer(); }

void SM_Begin() {
  put_seq(SmSeq::kBegin);
  SM_FlushBuffer();
}

void SM_Finish() {
  put_seq(SmSeq::kCursorOn);
  put_seq(SmSeq::kGraphOff);
  put_seq(SmSeq::kFinish);
  SM_FlushBuffer();
}

void uVIDfinish() {
  put_seq(SmSeq::kFinish);
  SM_FlushBuffer();
}

void SM_CursorOn() { put_seq(SmSeq::kCursorOn); }
void SM_CursorOff() { put_seq(SmSeq::kCursorOff); }
void sm_set_optimisation(int level) { g_optimise = level; }

void SMset_seq(SmSeq which, const char* bytes) { g_seq[static_cast<int>(which)] = bytes ? bytes : ""; }

const char* SMget_seq(SmSeq which) { return g_seq[static_cast<int>(which)].c_str(); }

void SMcup_setup(const char* prefix, const char* infix, const char* suffix, int ascii,
                 int col_first, int row_offset, int col_offset) {
  g_cup_pre = prefix ? prefix : "";
  g_cup_in = infix ? infix : "";
  g_cup_suf = suffix ? suffix : "";
  g_cup_ascii = ascii != 0;
  g_cup_col_first = col_first != 0;
  g_row_off = row_offset;
  g_col_off = col_offset;
}

void SMset_size(int which, int rows, int cols, const char* select) {
  if (which < 0 || which > 1) return;
  g_rows[which] = rows;
  g_cols[which] = cols;
  g_size_sel[which] = select ? select : "";
}

void SM_GetCurrentScreenSize(int* rows, int* cols) {
  if (rows) *rows = g_rows[0];
  if (cols) *cols = g_cols[0];
}

void uHWcup(int row, int col) {
  if (g_cup_pre.empty() && g_cup_in.empty() && g_cup_suf.empty()) return;
  // The offsets arrive as the definition's offset plus 1, so a 0-based
  // position plus the offset is the terminal's own 1-based count.
  int r = row + g_row_off, c = col + g_col_off;
  put(g_cup_pre.data(), g_cup_pre.size());
  put_coord(g_cup_col_first ? c : r);
  put(g_cup_in.data(), g_cup_in.size());
  put_coord(g_cup_col_first ? r : c);
  put(g_cup_suf.data(), g_cup_suf.size());
}
