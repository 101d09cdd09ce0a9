// The debugger's function-key screens.
#include "interp/debugger_keys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/console.h"
#include "base/messages.h"
#include "base/program_key.h"
#include "compiler/list_command.h"
#include "compiler/lister_core.h"
#include "interp/break_points.h"
#include "interp/interp_state.h"
#include "interp/trace_hooks.h"
#include "screen/control_codes.h"
#include "screen/line_reader.h"
#include "screen/screen_manager.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "screen/terminal_verbs.h"
#include "store/line_table.h"
#include "store/numeric_names.h"

namespace {

constexpr int kBell = 7;
constexpr int kKeys = 10;
constexpr int kWatchSlots = 5;
// Screen rows of a view, of each half of a view around a line, and the
// lines shown on each side of a found line.
constexpr int kViewRows = 16;
constexpr int kAroundRows = 7;
constexpr int kContextLines = 5;

enum Screen { kMain = 1, kFind, kView, kBreak, kWatch };

// The five labels of each screen: keys 1 to 4 and key 10.
const char* const kLabels[5][5] = {
    {"F1 FIND     ", "F2 VIEW     ", "F3 BREAK    ", "F4 WATCH    ", "F10 DBG OFF "},
    {"F1 FIND     ", "F2 NEXT     ", "F3 PREVIOUS ", "F4 CONTEXT  ", "F10 RETURN  "},
    {"F1 PG UP    ", "F2 PG DOWN  ", "F3 AROUND   ", "F4 TOP      ", "F10 RETURN  "},
    {"F1 LIST BRK ", "F2 ADD BRK  ", "F3 DEL BRK  ", "F4 CLEAR ALL", "F10 RETURN  "},
    {"F1 LIST WTCH", "F2 ADD WTCH ", "F3 DEL WTCH ", "F4 CLEAR ALL", "F10 RETURN  "},
};

int screen_rows() {
  int rows = 24, cols = 80;
  SM_GetCurrentScreenSize(&rows, &cols);
  return rows > 0 ? rows : 24;
}

int screen_cols() {
  int rows = 24, cols = 80;
  SM_GetCurrentScreenSize(&rows, &cols);
  return cols > 0 ? cols : 80;
}

void bell() {
  uCONbuf(kBell);
  uCONflush();
}

void what() {
  uCONbuf(kBell);
  uCONstr("what?\n");
  uCONflush();
}

// The text typed before the key, else the answer to question, read on the
// last row; a trailing new line is dropped.
std::string ask(const char* question, const char* typed) {
  std::string answer = typed ? typed : "";
  if (answer.empty()) {
    uCONflush();
    uCUP(screen_rows(), 1);
    uCONstr(question);
    uCONflush();
    uKBbuf();
    answer = keyboard_line();
  }
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

// One line of the program as a listing shows it: its first node, the last
// node of its continuation statements, and its text.
struct ProgramLine {
  int32_t first;
  int32_t last;
  std::string text;
};
using Program = std::vector<ProgramLine>;

// Every line's listing text, built from the first line on so that the
// indentation is a listing's; nothing is written and the last listed node
// stays.
Program program_lines() {
  Program lines;
  const int listed = uGetLastListNode();
  uSMstart();
  for (int node = uLTfirst(); node > 0;) {
    ProgramLine line{node, node, {}};
    int last = node;
    uLISTone_line(&last, line.text, false);
    line.last = last;
    lines.push_back(std::move(line));
    node = uLTnext(last);
  }
  uSMstart();
  uSetLastListNode(listed);
  return lines;
}

// Index of the line that holds node, -1 when none does.
int line_of(const Program& lines, int32_t node) {
  for (size_t i = 0; i < lines.size(); ++i) {
    for (int n = lines[i].first; n > 0; n = uLTnext(n)) {
      if (n == node) return static_cast<int>(i);
      if (n == lines[i].last) break;
    }
  }
  return -1;
}

// Lists the lines from..to on the terminal, indented as a whole listing
// would indent them.
void show_lines(const Program& lines, int from, int to) {
  uSMstart();
  for (int i = 0; i < from; ++i) {
    int node = lines[i].first;
    std::string text;
    uLISTone_line(&node, text, false);
  }
  for (int i = from; i <= to; ++i) {
    int node = lines[i].first;
    uLISTsrc(&node, nullptr, -1);
  }
  uSMstart();
  uCONflush();
}

// Screen rows a line's text takes.
int rows_of(const ProgramLine& line) {
  const int cols = screen_cols();
  const int n = static_cast<int>(line.text.size());
  return n == 0 ? 1 : (n + cols - 1) / cols;
}

// The last line of a run from start on that fills rows screen rows (the
// line that reaches or passes them included).
int run_forward(const Program& lines, int start, int rows) {
  int used = 0, i = start;
  for (; i < static_cast<int>(lines.size()); ++i) {
    used += rows_of(lines[i]);
    if (used >= rows) return i;
  }
  return static_cast<int>(lines.size()) - 1;
}

// The first line of a run ending at end that fills rows screen rows.
int run_backward(const Program& lines, int end, int rows) {
  int used = 0, i = end;
  for (; i >= 0; --i) {
    used += rows_of(lines[i]);
    if (used >= rows) return i;
  }
  return 0;
}

void show_view(const Program& lines, int from, int to) {
  v_start = lines[from].first;
  v_end = lines[to].first;
  show_lines(lines, from, to);
}

// --- find ---

// The line at index i is the found one: listed, offered for editing at the
// next prompt, and remembered.
void found(const Program& lines, int i) {
  keep_line = 1;
  show_lines(lines, i, i);
  dbg_level = kFind;
  flno = lines[i].first;
}

void find(const char* typed) {
  const std::string what_text = ask("Find what ? : ", typed);
  if (what_text.empty()) {
    flno = -1;
    return;
  }
  std::snprintf(fword, sizeof fword, "%s", what_text.c_str());
  const Program lines = program_lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text.find(fword) != std::string::npos) {
      found(lines, static_cast<int>(i));
      return;
    }
  }
  uCONbuf(kBell);
  uST_REV();
  uCONstr("Pattern not found");
  uEND_REV();
  uCONbuf('\n');
  uCONflush();
  flno = -1;
}

// NEXT (+1) and PREVIOUS (-1) from the remembered line.
void find_on(int direction) {
  const Program lines = program_lines();
  const int at = flno > 0 ? line_of(lines, flno) : -1;
  if (at < 0) {
    bell();
    return;
  }
  for (int i = at + direction; i >= 0 && i < static_cast<int>(lines.size()); i += direction) {
    if (lines[i].text.find(fword) != std::string::npos) {
      found(lines, i);
      return;
    }
  }
  uCONbuf(kBell);
  uCONstr("No further match!");
  uCONbuf('\n');
  uCONflush();
}

void context() {
  const Program lines = program_lines();
  const int at = flno > 0 ? line_of(lines, flno) : -1;
  if (at < 0) {
    bell();
    return;
  }
  show_lines(lines, std::max(0, at - kContextLines),
             std::min(static_cast<int>(lines.size()) - 1, at + kContextLines));
}

// --- view ---

void top(const char* typed) {
  const int from = typed && *typed ? std::atoi(typed) : 0;
  const Program lines = program_lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (uLTlno(lines[i].first) >= from) {
      show_view(lines, static_cast<int>(i), run_forward(lines, static_cast<int>(i), kViewRows));
      return;
    }
  }
  bell();
}

// PG UP (+1) takes the rows after the view, PG DOWN (-1) those before it.
void page(int direction) {
  const Program lines = program_lines();
  const int first = v_start > 0 ? line_of(lines, v_start) : -1;
  const int last = v_end > 0 ? line_of(lines, v_end) : -1;
  if (first < 0 || last < 0) {
    bell();
    return;
  }
  if (direction > 0) {
    if (last + 1 >= static_cast<int>(lines.size())) {
      bell();
      return;
    }
    show_view(lines, last + 1, run_forward(lines, last + 1, kViewRows));
  } else {
    if (first == 0) {
      bell();
      return;
    }
    show_view(lines, run_backward(lines, first - 1, kViewRows), first - 1);
  }
}

void around(const char* typed) {
  const std::string where = ask("\n around where ? :", typed);
  const int node = uDBGFindLnode(where.c_str(), 1);
  const Program lines = program_lines();
  const int at = node > 0 ? line_of(lines, node) : -1;
  if (at < 0) {
    bell();
    return;
  }
  const int from = at > 0 ? run_backward(lines, at - 1, kAroundRows) : at;
  const int to = at + 1 < static_cast<int>(lines.size()) ? run_forward(lines, at + 1, kAroundRows) : at;
  show_view(lines, from, to);
}

// --- break points ---

void list_breaks() {
  uCUP(screen_rows(), 1);
  uCONstr("\n\n");
  char letter = 'A';
  for (int node = uLTnext_break(0); node > 0; node = uLTnext_break(node)) {
    char number[40];
    uReportLineStrf(node, number);
    char row[64];
    std::snprintf(row, sizeof row, "%c = %s\n", letter++, number);
    uCONstr(row);
  }
  uCONbuf('\n');
  uCONflush();
}

void add_break(const char* typed) {
  const std::string where = ask("\n\nBreak where ? ", typed);
  if (const auto told = base_hooks().ide_breakpoint) told(1, std::atoi(where.c_str()));
  const int node = uDBGFindLnode(where.c_str(), 1);
  if (node > 0) uLTset_breakpoint(node);
  uTRset();
}

void delete_break(const char* typed) {
  const std::string which = ask("\n\nDelete which ? ", typed);
  const int k = which.empty() ? -1 : std::toupper(static_cast<unsigned char>(which[0])) - 'A';
  if (k >= 0 && k < 26) {
    int node = uLTnext_break(0);
    for (int i = 0; i < k && node > 0; ++i) node = uLTnext_break(node);
    if (node > 0) {
      if (const auto told = base_hooks().ide_breakpoint) told(0, uLTlno(node));
      uLTunset_breakpoint(node);
    }
  }
  uTRset();
}

// --- watch points ---

void list_watches() {
  std::string row;
  for (int k = 0; k < kWatchSlots; ++k) {
    int mode = 0;
    int32_t value = 0;
    const int variable = watch_variable(k, &mode, &value);
    char name[64] = "";
    if (variable >= 0) uNSTname(variable, name);
    char slot[96];
    const char letter = static_cast<char>('A' + k);
    if (variable < 0)
      std::snprintf(slot, sizeof slot, "%c: - ", letter);
    else if (mode == 1)
      std::snprintf(slot, sizeof slot, "%c: %s=%ld ", letter, name, static_cast<long>(value));
    else
      std::snprintf(slot, sizeof slot, "%c: %s ", letter, name);
    row += slot;
  }
  uCONstr(row.c_str());
  uCONbuf('\n');
  uCONflush();
}

void add_watch(const char* typed) {
  const std::string condition = ask("\n\nEnter Watch condition : ", typed);
  int slot = 0;
  switch (uDBG_add_watch(condition.c_str(), &slot)) {
    case 1:
      uCONbuf(kBell);
      uCONstr("illegal variable name\n");
      uCONflush();
      break;
    case 2: bell(); break;
    default: break;
  }
}

void delete_watch(const char* typed) {
  const std::string which = ask("\n\nDelete which ? ", typed);
  const int k = which.empty() ? -1 : std::toupper(static_cast<unsigned char>(which[0])) - 'A';
  if (k >= 0 && k < kWatchSlots) free_watch_slot(k);
  else bell();
}

// --- the screens ---

void main_screen(int key, const char* text) {
  switch (key) {
    case 1:
      uDBfail();
      find(text);
      break;
    case 2:
      uDBfail();
      dbg_level = kView;
      top(text);
      break;
    case 3: dbg_level = kBreak; break;
    case 4: dbg_level = kWatch; break;
    case kKeys: debugger_off(); break;
    default: what();
  }
}

void find_screen(int key, const char* text) {
  switch (key) {
    case 1: find(text); break;
    case 2: find_on(1); break;
    case 3: find_on(-1); break;
    case 4: context(); break;
    default: what();
  }
}

void view_screen(int key, const char* text) {
  switch (key) {
    case 1: page(1); break;
    case 2: page(-1); break;
    case 3: around(text); break;
    case 4: top(text); break;
    default: what();
  }
}

void break_screen(int key, const char* text) {
  switch (key) {
    case 1: list_breaks(); break;
    case 2: add_break(text); break;
    case 3: delete_break(text); break;
    case 4: uDBno_brk(); break;
    default: what();
  }
}

void watch_screen(int key, const char* text) {
  switch (key) {
    case 1: list_watches(); break;
    case 2: add_watch(text); break;
    case 3: delete_watch(text); break;
    case 4: (void)uDBnew_watch(nullptr); break;
    default: what();
  }
}

}  // namespace

void uDBGhead() {
  const int level = dbg_level >= kMain && dbg_level <= kWatch ? dbg_level : kMain;
  const int rows = screen_rows();
  uCONflush();
  // The new line on the last row comes first: drawn before it, the row
  // would scroll away.
  uROLLon();
  uCUP(rows, 1);
  uCONbuf('\n');
  uCONflush();
  uCUP(1, 1);
  uEL();
  for (const char* label : kLabels[level - 1]) {
    uST_REV();
    uCONstr(label);
    uEND_REV();
    uCONstr("    ");
  }
  uCONflush();
  uCUP(rows, 1);
  uCONflush();
}

void uDBGdo(const char* text, int key) {
  if (dbg_level < kMain || dbg_level > kWatch) dbg_level = kMain;
  const int level = dbg_level;
  if (level != kMain && key == kKeys) dbg_level = kMain;
  else if (level == kMain) main_screen(key, text);
  else if (level == kFind) find_screen(key, text);
  else if (level == kView) view_screen(key, text);
  else if (level == kBreak) break_screen(key, text);
  else watch_screen(key, text);
  if (level == kWatch) uDBset_won();
}

void debugger_off() {
  uDBon = 0;
  dbg_level = kMain;
}
