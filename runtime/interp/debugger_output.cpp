#include "interp/debugger_output.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/terminal.h"
#include "screen/sm_record.h"

namespace {

constexpr int kRowsKept = 4;  // rows of the screen a page leaves free
constexpr const char* kMore = "\nMORE (Y/N) ? ";

struct Output {
  FILE* file = nullptr;  // the report file, nullptr the terminal
  int rows = 0;          // rows written since the statement began
  bool stopped = false;  // the user answered N
} g_out;

int g_hex_base = 16;

int screen_rows() { return sm_rec.snrow > 0 ? sm_rec.snrow : 24; }
int screen_cols() { return sm_rec.sncol > 0 ? sm_rec.sncol : 80; }

// The question at the end of a page: false when the user stops the report.
// Keys typed ahead are dropped before the question shows, so that none
// typed once it is shown can be lost.
bool next_page() {
  uKBDflush();
  clear_read_ahead();
  uCONstr(kMore);
  uCONflush();
  const int key = uKBgetc();
  uCONbuf('\n');
  uCONflush();
  if (key == 'N' || key == 'n' || key == 'Q' || key == 'q') return false;
  g_out.rows = 0;
  return true;
}

// Counts one row; false when the user stopped at the question.
bool row_done() {
  if (g_out.rows > screen_rows() - kRowsKept) return next_page();
  ++g_out.rows;
  return true;
}

int bytes_a_row(int base) { return base == 2 ? 2 : base; }

void put_byte(std::string& row, unsigned b, int base) {
  char cell[16];
  switch (base) {
    case 16: std::snprintf(cell, sizeof cell, "%02x ", b); break;
    case 10: std::snprintf(cell, sizeof cell, "%03d ", b); break;
    case 8: std::snprintf(cell, sizeof cell, "%03o ", b); break;
    default:
      for (int bit = 0; bit < 8; ++bit) cell[bit] = (b >> (7 - bit)) & 1 ? '1' : '0';
      cell[8] = ' ';
      cell[9] = '\0';
  }
  row += cell;
}

// Blanks of a position past the end, as wide as a byte's cell.
int blank_width(int base) { return base == 16 ? 3 : base == 2 ? 9 : 4; }

}  // namespace

void debugger_output_reset() { g_out = Output{}; }

void debugger_output_to(FILE* stream) { g_out.file = stream; }

int debugger_output_on_terminal() { return g_out.file == nullptr; }

FILE* debugger_output_file() { return g_out.file; }

int uDBGfilter(const char* text) {
  if (g_out.stopped) return 0;
  if (g_out.file) {
    std::fputs(text, g_out.file);
    return 1;
  }
  const int w = screen_cols();
  for (int p = 0; text[p]; ++p) {
    uCONbuf(static_cast<unsigned char>(text[p]));
    const bool row_ends = text[p] == '\n' || (p > w && (p - 1) % w == 0);
    if (row_ends && !row_done()) {
      g_out.stopped = true;
      return 0;
    }
  }
  return 1;
}

int debugger_say(const char* format, ...) {
  char small[512];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < static_cast<int>(sizeof small)) return uDBGfilter(small);
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_start(ap, format);
  std::vsnprintf(big.data(), big.size(), format, ap);
  va_end(ap);
  return uDBGfilter(big.c_str());
}

bool debugger_port_out(const char* line) { return uDBGfilter(line) != 0; }

void debugger_hex_rows(const unsigned char* data, int n, int base) {
  const int per = bytes_a_row(base);
  for (int at = 0; at < n; at += per) {
    char head[16];
    std::snprintf(head, sizeof head, "%06d   ", at + 1);
    std::string row = head;
    for (int k = 0; k < per; ++k) {
      if (at + k < n) put_byte(row, data[at + k], base);
      else row.append(static_cast<std::size_t>(blank_width(base)), ' ');
    }
    row += "   ";
    for (int k = 0; k < per; ++k) {
      if (at + k >= n) row += ' ';
      else row += data[at + k] >= 32 && data[at + k] < 127 ? static_cast<char>(data[at + k]) : '.';
    }
    row += '\n';
    if (!uDBGfilter(row.c_str())) return;
  }
}

void uDBGhexit(const unsigned char* data, int n) { debugger_hex_rows(data, n, 16); }

void uDBGhex(const unsigned char* data, int n, int base) {
  if (base == 16 || base == 10 || base == 8 || base == 2) g_hex_base = base;
  debugger_hex_rows(data, n, g_hex_base);
}
