/*
 * Shows the monitor's lock, job and file tables, its notices and its yes/no question in windows.
 * w2_report_windows must run first, since the other calls use the handles it stores in rw. A table
 * is a pair of windows, a heading and a list laid over it: w2_report shows three pairs side by
 * side, while w2_choose enlarges one and lets w2_get_item browse it. Table lines come from
 * GetDetails, which fetches the record anew, so entries may come and go between two redraws.
 */
#include "window_reports.h"

#include "common/installation.h"
#include "monitor_reports.h"
#include "qrtmon500/data_entry.h"
#include "qrtmon500/key_reader.h"
#include "qrtmon500/monitor_menus.h"
#include "qrtmon500/window_console.h"
#include "qrtmon500/window_mode.h"
#include "screen/screen_manager.h"
#include "screen/window_engine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kListRows = 18;
constexpr int kLineWidth = 80;
constexpr const char* kKeyLine = "CR - Select | u - Up Item | d - Dwn Item | U - Pg Up | D - Pg Dn | Q - quit";

struct TableWindows {
  int heading = -1, list = -1;
};

struct ReportWindows {
  // Indexed by table kind; choices 1 to 3 of the bar menu reach w2_choose as this same index.
  TableWindows table[4];
  int bar = -1;
  int confirm = -1;
  int error = -1;
  int semaphores = -1;
  int library = -1;
  std::string search;  // kept between browser runs
};

ReportWindows rw;

const char* heading_of(int kind) {
  switch (kind) {
    case kTableLocks: return "File-Name     Start-Pos      Last-Byte Ident. SYS(9)  PID  No.";
    case kTableFiles: return "File name     Count  Mode            Used by Process Id - sys(9)";
    // Jobs have no fixed heading here; show_heading takes nullptr as the sign to ask FormatJobHdr.
    default: return nullptr;
  }
}

// Counts the table's slots, free ones included, so callers test a slot with GetDetails. A kind
// other than locks or jobs is taken as files.
int entries_of(int kind) {
  const Installation& inst = installation();
  return kind == kTableLocks ? inst.lock_entries() : kind == kTableJobs ? inst.hdr.njobs : inst.hdr.nfiles;
}

// Entry n's line when it is in use; a job's program field as shown asks.
bool GetDetails(int kind, int n, ProgramShown shown, std::string& line) {
  const Installation& inst = installation();
  if (kind == kTableLocks) {
    LOCKREC rec;
    LOCKHIGH high;
    uMonGETLK(n, rec, &high);
    // A free slot gives false and leaves line as it was.
    if (!rec.in_use) return false;
    char no[16];
    // n counts from 0 but the number shown counts from 1: entry 0 ends in 1.
    std::snprintf(no, sizeof no, " %3d", n + 1);
    line = lock_line(rec, high, inst.large) + no;
    return true;
  }
  if (kind == kTableJobs) {
    JOBREC rec;
    uMonGETjob(n, rec);
    if (!rec.in_use) return false;
    line = FormatJobText(n + 1, rec, shown);
    return true;
  }
  FCREC rec;
  uMonGETfc(n, rec);
  if (!rec.count) return false;
  line = file_line(n, rec);
  return true;
}

void show_heading(int h, int kind) {
  W2_ClearLogicalDisplay(h);
  const std::string heading = heading_of(kind) ? heading_of(kind) : FormatJobHdr(2);
  W2_AtSay(h, 0, 0, heading.c_str(), 8);
}

void blank_line(int h, int row) { W2_AtSay(h, row, 0, std::string(kLineWidth, ' ').c_str(), 8); }

void DisplayLine(int h, int row, const std::string& line, int attr) {
  std::string text = line;
  // Padding covers what a longer line left on the row before; text beyond 80 columns is cut.
  text.resize(kLineWidth, ' ');
  W2_AtSay(h, row, 0, text.c_str(), attr);
}

// Browser state of one run.
struct Browser {
  int kind;
  int list;
  int entries;
  int current = 0;  // entry
  int row = 0;      // screen row of the current entry
  // 1 lists a job's procedure in place of its program; the other tables ignore it.
  int toggle = 0;
  // Where 'n' and 'N' go on from; -1 until a search has run.
  int last_hit = -1;
  bool any = false;  // an entry is current

  std::vector<int> in_use() const {
    std::vector<int> v;
    std::string line;
    for (int n = 0; n < entries; ++n)
      if (GetDetails(kind, n, ProgramShown::kProgram, line)) v.push_back(n);
    return v;
  }

  // Moves by step over the in-use entries and draws the 18 rows around the
  // current one.
  void RefreshTable(int step) {
    // Positions below (p, to) count in-use entries, while current is a slot number; the list is
    // rebuilt because slots may have changed since the last call.
    const std::vector<int> used = in_use();
    const int n = static_cast<int>(used.size());
    if (n == 0) {
      any = false;
      for (int r = 0; r < kListRows; ++r) blank_line(list, r);
      W2_AtSay(list, row, 35, "empty", 1);
      return;
    }
    any = true;
    // If current is no longer in use, the next used entry takes its place, or the last one when
    // none follows: with 2, 5 and 9 in use, 4 gives 5 and 12 gives 9.
    int p = static_cast<int>(std::lower_bound(used.begin(), used.end(), current) - used.begin());
    if (p >= n) p = n - 1;
    const int to = p + step;
    // A step past either end stops at the first or last entry; the row is then settled by the two
    // corrections below.
    if (to < 0) p = 0;
    else if (to >= n) p = n - 1;
    else {
      p = to;
      row = std::clamp(row + step, 0, kListRows - 1);
    }
    current = used[static_cast<size_t>(p)];
    row = std::min(row, p);                       // fewer entries above than rows
    const int below = n - 1 - p;
    // Near the end of the list the current row moves down so that the window stays filled. With n
    // = 30, p = 29 and row = 5, below is 0 and row becomes min(29, 17) = 17, which shows positions
    // 12 to 29.
    if (below < kListRows - 1 - row) row = std::max(row, std::min(p, kListRows - 1 - below));
    std::string line;
    for (int r = 0; r < kListRows; ++r) {
      const int i = p - row + r;
      if (i < 0 || i >= n) {
        blank_line(list, r);
        continue;
      }
      GetDetails(kind, used[static_cast<size_t>(i)], toggle ? ProgramShown::kProcedure : ProgramShown::kProgram, line);
      DisplayLine(list, r, line, r == row ? 1 : 0);
    }
  }

  // Searches from position from (exclusive) in direction dir; the hit
  // becomes current on row 8. Without a hit the next search starts at the
  // first entry when this one ran off the start, else where it started.
  void DoFind(int from, int dir) {
    if (rw.search.empty()) return;
    std::string line;
    // The start itself is skipped, so from = -1 with dir = 1 begins at entry 0.
    for (int n = from + dir; n >= 0 && n < entries; n += dir) {
      if (!GetDetails(kind, n, ProgramShown::kSearch, line)) continue;
      std::string text = line;
      // PromptFind has already put rw.search in lower case, so lowering the line makes the match
      // case blind.
      std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
      if (text.find(rw.search) == std::string::npos) continue;
      current = last_hit = n;
      // RefreshTable corrects this row when fewer than eight entries lie above the hit or the end
      // of the list is near.
      row = 8;
      return;
    }
    last_hit = dir < 0 ? 0 : std::max(from, 0);
  }
};

// Field 1's value, cut at its first blank, is the search input.
std::string g_search_input;

// Called at the end of a field in the find prompt; passes the value to PromptFind through
// g_search_input.
void ban_end(int t, int field) {
  if (field != 1) {
    g_search_input.clear();
    return;
  }
  char buf[64];
  DE_GetFieldValue(t, field, buf);
  g_search_input = buf;
  // Without a blank, find gives npos, and erase from there would throw; the min turns it into the
  // length, which erases nothing. "abc def" becomes "abc".
  g_search_input.erase(std::min(g_search_input.find(' '), g_search_input.size()));
}

// Sets rw.search from a prompt. A result other than 0 keeps the former text, which the DoFind
// after '/' then looks for again from the top. An input of 16 characters or more clears it, and
// DoFind does nothing with an empty text.
void PromptFind() {
  const int t = DE_CreateTransaction();
  if (t < 0) return;
  DE_AddField(t, 1, 5, -1, "Find : ", 10, 15);
  DE_AddText(t, 1, 1, "Enter Text to search for (case blind)", -1);
  DE_AddText(t, 2, 1, "Press 'n' to find next occurance", -1);
  DE_AddText(t, 3, 1, "Press 'N' to find prev occurance", -1);
  DE_FrameTransactionWindow(t);
  DE_ShadowTransactionWindow(t);
  DE_PositionTransactionWindow(t, 15, 22);
  DE_TitleTransactionWindow(t, -1, -1, 8, "Find");
  DE_SetFieldEndFunction(t, ban_end);
  g_search_input.clear();
  if (DE_TransactionAction(t) == 0) {
    std::string s = g_search_input;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    rw.search = s.size() < 16 ? s : "";
  }
  DE_DeleteTransaction(t);
}

// Lists the swap stack of a job, numbered from 1, one entry to a row. Programs are counted from 0;
// shared procedures are indented and take no number.
void ShowSwapStack(int job) {
  const Installation& inst = installation();
  const int t = DE_CreateTransaction();
  if (t < 0) return;
  DE_FrameTransactionWindow(t);
  DE_ShadowTransactionWindow(t);
  DE_PositionTransactionWindow(t, 2, 10);
  DE_TitleTransactionWindow(t, -1, -1, 8, "Show Swap Stack");
  int n = 0;
  if (!(inst.hdr.flags & kMhdrSwapStacks) || !inst.main || job < 1 || job > inst.hdr.njobs) {
    DE_AddText(t, 1, 1, "BBMONSWAPSTACK is not in use!", -1);
    n = 3;
  } else {
    const unsigned char* rec = inst.main + inst.hdr.swap_off + static_cast<size_t>(job - 1) * kSwapStackRec;
    int programs = 0;
    for (int i = 0; i < 20; ++i) {
      const unsigned char* e = rec + static_cast<size_t>(i) * kSwapStackEntry;
      ++n;
      // A type byte of '0' or zero ends the stack, and n has already counted it.
      if (e[0] == '0' || e[0] == 0) break;
      // A name may fill its 16 bytes without a closing zero, hence strnlen.
      const std::string name(reinterpret_cast<const char*>(e + 1), strnlen(reinterpret_cast<const char*>(e + 1), 16));
      char text[64];
      if (e[0] == '1') std::snprintf(text, sizeof text, "%2d) Program          : %s", programs++, name.c_str());
      else std::snprintf(text, sizeof text, "    Shared Procedure : %s", name.c_str());
      DE_AddText(t, i, 1, text, -1);
    }
  }
  // Three entries on rows 0 to 2 and the end mark give n = 4, so the field goes to row 2, beside
  // the last entry. An empty stack has n = 1, which max lifts to row 0.
  DE_AddField(t, 50, std::max(0, n - 2), 50, nullptr, 50, 1);
  DE_SetFieldAutoSkip(t, 50, 1);  // any key ends it
  DE_SetFieldEndFunction(t, [](int, int) { g_search_input.clear(); });
  DE_TransactionAction(t);
  DE_DeleteTransaction(t);
}

// Browses the list until a choice or a quit; returns the slot number from 0, or -1. A key merely
// sets step, and the next RefreshTable carries it out on the table as it is by then.
int w2_get_item(int list, int kind, int entries, bool confirm) {
  Browser b{kind, list, entries};
  int step = 0;
  for (;;) {
    b.RefreshTable(step);
    step = 0;
    // 20 tenths limit the read to two seconds, so the list can be redrawn without a key. Waiting
    // reads are put back straight after, because the prompts below read keys too.
    KB_Min_Time(20);
    const int k = KB_GetCharacter();
    KB_One_Char();
    switch (k) {
      case 'd': case ' ': case key::DOWN: step = 1; break;
      case 'u': case key::UP: step = -1; break;
      // Lands on the last row one page on. With the top row at position 10 and the current row 4
      // (position 14), step 31 leads to position 45 on row 17, so the top becomes 28, which is 10
      // + 18.
      case 'D': case key::PGDN: step = 35 - b.row; break;
      // The reverse: from position 45 on row 17, step -35 leads to position 10 on row 0, one page
      // above the old top of 28.
      case 'U': case key::PGUP: step = -(b.row + kListRows); break;
      case '/':
        PromptFind();
        b.DoFind(-1, 1);
        break;
      // Goes on from the last hit, even if the current entry has been moved since; before a first
      // search it starts at the current entry.
      case 'n': b.DoFind(b.last_hit < 0 ? b.current : b.last_hit, 1); break;
      case 'N': b.DoFind(b.last_hit < 0 ? b.current : b.last_hit, -1); break;
      case 's': case 'S': ShowSwapStack(b.current + 1); break;
      case 'q': case 'Q': return -1;
      case key::ACCEPT: case key::ACCEPT2: {
        if (!b.any) return -1;
        if (!confirm) return b.current;
        const int sure = w2_are_you_sure();
        if (sure == 1) return b.current;
        if (sure == 2) return -1;
        // Neither yes nor abandon: browsing goes on with the same entry.
        break;
      }
      default: b.toggle ^= 1; break;
    }
  }
}

TableWindows make_table(int kind, const char* title, int list_rows) {
  TableWindows t;
  t.heading = W2_CreateLogicalDisplay(24, 80);
  W2_FrameWindow(t.heading, -1, nullptr);
  W2_TitleWindow(t.heading, -1, -1, -1, title);
  show_heading(t.heading, kind);
  // A box whose top and bottom rows are equal is a single rule: one under the heading, one above
  // the key line. show_heading clears the window, so it must come before them.
  W2_DrawBox(t.heading, 1, 0, 1, 79, -1, nullptr);
  W2_DrawBox(t.heading, 20, 0, 20, 79, -1, nullptr);
  W2_AtSay(t.heading, 21, 1, kKeyLine, 0);
  t.list = W2_CreateLogicalDisplay(list_rows, 80);
  return t;
}

// Size and place at once: either alone could leave the window off the
// screen between the two.
void place(int h, int rows, int cols, int row, int col) {
  W2_LocateWindowInLogicalDisplay(h, 0, 0);
  W2_ResizePhysical(h, rows, cols, row, col);
}

}  // namespace

// Builds the windows and the bar menu once, after the window engine has been started; later calls
// fill, place and show them through rw.
void w2_report_windows() {
  rw.table[kTableLocks] = make_table(kTableLocks, "Locks", std::max(24, entries_of(kTableLocks)) + 4);
  rw.table[kTableJobs] = make_table(kTableJobs, "Jobs", 24);
  rw.table[kTableFiles] = make_table(kTableFiles, "Files", 24);
  rw.bar = MN_CreateMenu(kMnBar);
  MN_AddItem(rw.bar, 1, "Lock", "More lock details");
  MN_AddItem(rw.bar, 2, "Job", "More job details");
  MN_AddItem(rw.bar, 3, "Files", "More file details");
  MN_AddItem(rw.bar, 4, "Procedures", "Show shared procedures");
  MN_AddItem(rw.bar, 5, "Quit", "Return to main menu");
  MN_FrameMenuWindow(rw.bar, -1);
  MN_PositionMenuWindow(rw.bar, 21, 22);
  rw.confirm = W2_CreateLogicalDisplay(7, 30);
  W2_FrameWindow(rw.confirm, -1, nullptr);
  const uint8_t swapped[2] = {1, 0};
  // Exchanges attributes 0 and 1, so the texts said with 0 below appear in attribute 1.
  W2_MapLogicalAttributes(rw.confirm, 0, 2, swapped);
  W2_AtSay(rw.confirm, 2, 5, "Are You Sure (y/n) ?", 0);
  W2_AtSay(rw.confirm, 4, 5, "Type 'q' to abandon", 0);
  place(rw.confirm, 5, 30, 10, 23);
  rw.error = W2_CreateLogicalDisplay(24, 80);
  W2_FrameWindow(rw.error, -1, nullptr);
  W2_TitleWindow(rw.error, -1, -1, -1, "Errors");
  W2_ShadowWindow(rw.error, -1, -1, -1);
  place(rw.error, 16, 60, 4, 8);
  rw.semaphores = W2_CreateLogicalDisplay(24, 80);
  W2_FrameWindow(rw.semaphores, -1, nullptr);
  W2_ShadowWindow(rw.semaphores, -1, -1, -1);
  W2_TitleWindow(rw.semaphores, -1, -1, -1, "Semaphores");
  place(rw.semaphores, 16, 65, 5, 8);
  rw.library = W2_CreateLogicalDisplay(24, 80);
  W2_FrameWindow(rw.library, -1, nullptr);
  W2_TitleWindow(rw.library, -1, -1, -1, "Shared Procedures");
  // Written once: w2_library blanks from row 1 down and leaves this heading in place.
  W2_AtSay(rw.library, 0, 6, "Module              Entry           Line No.     Arguments", 0);
  place(rw.library, 22, 77, 1, 1);
}

// Shows the lines in pages of 20, on rows 1 to 20, with the prompt on row 21. 25 lines give a page
// of 20 and one of 5. After exactly 20 the key has already been taken, so acknowledged prevents a
// second prompt; with no lines the prompt still appears.
void w2_library(const std::vector<std::string>& lines) {
  constexpr int kLastRow = 21;
  constexpr const char* kPrompt = "Hit any key to continue ..";
  const std::string blank(kLineWidth - 1, ' ');
  for (int r = 1; r <= kLastRow; ++r) W2_AtSay(rw.library, r, 1, blank.c_str(), 0);
  W2_ShowWindow(rw.library);
  int row = 1;
  bool acknowledged = false;
  for (const std::string& line : lines) {
    W2_AtSay(rw.library, row++, 2, line.c_str(), 0);
    acknowledged = false;
    if (row < kLastRow) continue;
    W2_AtSay(rw.library, kLastRow, 1, kPrompt, 8);
    (void)KB_GetCharacter();
    for (int r = 1; r <= kLastRow; ++r) W2_AtSay(rw.library, r, 1, blank.c_str(), 0);
    row = 1;
    acknowledged = true;
  }
  if (!acknowledged) {
    W2_AtSay(rw.library, kLastRow, 1, kPrompt, 8);
    (void)KB_GetCharacter();
  }
  W2_HideWindow(rw.library);
}

void w2_semaphores(const std::vector<std::string>& lines) {
  W2_ClearLogicalDisplay(rw.semaphores);
  for (size_t i = 0; i < lines.size(); ++i)
    W2_AtSay(rw.semaphores, static_cast<int>(i) + 1, 0, lines[i].c_str(), 0);  // mode, heading, then semaphore i on i + 3
  // Eleven lines, on rows 1 to 11, fit above this prompt.
  W2_AtSay(rw.semaphores, 12, 15, "Hit <CR> to continue ...", 0);
  W2_ShowWindow(rw.semaphores);
  (void)KB_GetCharacter();
  W2_HideWindow(rw.semaphores);
}

// Shows the three tables small with the bar menu until Quit or an escape. The lists are read once
// per round, so they do not change while the menu waits.
void w2_report() {
  struct Small {
    int kind, hrows, cols, col;
  };
  // Columns 1 to 29, 32 to 57 and 60 to 78, with two columns between neighbours for their frames.
  // At 18 rows the heading window ends above its key line on row 21.
  static constexpr Small kSmall[] = {{kTableLocks, 18, 29, 1}, {kTableJobs, 18, 26, 32}, {kTableFiles, 18, 19, 60}};
  for (;;) {
    for (const Small& s : kSmall) {
      const TableWindows& t = rw.table[s.kind];
      place(t.heading, s.hrows, s.cols, 1, s.col);
      W2_ClearLogicalDisplay(t.list);
      place(t.list, 15, s.cols, 3, s.col);
      const int entries = entries_of(s.kind);
      int r = 0;
      std::string line;
      for (int n = 0; n < entries && r < kListRows; ++n)
        if (GetDetails(s.kind, n, ProgramShown::kProgram, line)) DisplayLine(t.list, r++, line, 0);
      for (; r < std::min(entries, kListRows); ++r) blank_line(t.list, r);
      W2_ShowWindow(t.heading);
      W2_ShowWindow(t.list);
    }
    const int choice = MN_ActionMenu(rw.bar);
    // Hidden before the choice is acted on, because w2_choose resizes these same windows; the next
    // round makes them small again.
    for (const Small& s : kSmall) {
      W2_HideWindow(rw.table[s.kind].list);
      W2_HideWindow(rw.table[s.kind].heading);
    }
    if (choice >= 1 && choice <= 3) (void)w2_choose(choice, false);
    else if (choice == 4) w2_procedures();
    else return;
  }
}

// Enlarges one table, browses it and hides it again; returns what w2_get_item chose, a slot number
// or -1. The number of slots is taken once, at the start.
int w2_choose(int kind, bool confirm) {
  const TableWindows& t = rw.table[kind];
  place(t.heading, 22, 78, 1, 1);
  W2_ClearLogicalDisplay(t.list);
  // The heading starts on screen row 1, so its rules fall on rows 2 and 21; the 18 list rows fill
  // 3 to 20 between them.
  place(t.list, kListRows, 78, 3, 1);
  W2_ShowWindow(t.heading);
  W2_ShowWindow(t.list);
  const int chosen = w2_get_item(t.list, kind, entries_of(kind), confirm);
  W2_HideWindow(t.list);
  W2_HideWindow(t.heading);
  return chosen;
}

// One key decides: 1 for yes, 2 to abandon, and 0 for another key, which w2_get_item takes as a no
// and stays in the list.
int w2_are_you_sure() {
  W2_ShowWindow(rw.confirm);
  const int k = KB_GetCharacter();
  W2_HideWindow(rw.confirm);
  if (k == 'Y' || k == 'y') return 1;
  if (k == 'Q' || k == 'q') return 2;
  return 0;
}

namespace {

// Shows the error window until a key comes; the key.
int error_key() {
  W2_ShowWindow(rw.error);
  const int k = KB_GetCharacter();
  W2_HideWindow(rw.error);
  return k;
}

// Lets code that knows just the RemovalWindow interface use the error window. clear and say
// prepare the text; wait_key shows it, waits for a key and hides it.
struct ErrorWindow final : RemovalWindow {
  void clear() override { W2_ClearLogicalDisplay(rw.error); }
  void say(int row, int col, const std::string& text) override { W2_AtSay(rw.error, row, col, text.c_str(), 0); }
  void wait_key() override { (void)error_key(); }
};

}  // namespace

// Replaces the window's former text and returns the key pressed, so a caller can treat it as an
// answer.
int w2_show_error(const std::vector<WindowText>& texts) {
  W2_ClearLogicalDisplay(rw.error);
  for (const WindowText& t : texts) W2_AtSay(rw.error, t.row, t.col, t.text.c_str(), 0);
  return error_key();
}

// The object is made on the first call and lasts to the end of the program; callers must not
// delete it.
RemovalWindow& w2_error_window() {
  static ErrorWindow window;
  return window;
}

// Shows the lines, waits for a key and then ends window mode. The last line is set apart on row 13
// and the others run from row 2, so up to eleven fit before it. An empty list returns at once and
// leaves window mode on.
void w2_fatal(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  W2_ClearLogicalDisplay(rw.error);
  for (size_t i = 0; i + 1 < lines.size(); ++i) W2_AtSay(rw.error, 2 + static_cast<int>(i), 2, lines[i].c_str(), 0);
  W2_AtSay(rw.error, 13, 15, lines.back().c_str(), 0);
  (void)error_key();
  w2_fini();
}
