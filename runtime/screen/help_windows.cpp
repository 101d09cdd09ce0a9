// Help windows: the section reader, text layout and the viewer.
#include "screen/help_windows.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/program_name.h"
#include "base/string_utils.h"
#include "base/terminal.h"
#include "qrt/config_access.h"
#include "screen/help_file.h"
#include "screen/keyboard_map.h"
#include "screen/line_reader.h"
#include "screen/menus.h"
#include "screen/screen_manager.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "screen/terminal_verbs.h"
#include "screen/window_engine.h"
#include "screen/window_routines.h"

namespace {

constexpr const char* kTextWindow = "HELP";
constexpr const char* kMenuWindow = "HELP_INDEX";
constexpr const char* kDebugWindow = "QRBHELP";
constexpr int kDefaultTopics = 100;
// Codes that show_text compares with what uKBchar delivers; after kLeadIn a second byte is read to
// tell which paging key was pressed.
constexpr int kLeadIn = 30, kEscape = 27, kDelete = 127, kHelpKeyCode = 200;

struct Geometry {
  int row, col, rows, cols, flags;
};
constexpr Geometry kTextDefault = {10, 4, 13, 55, 11};
constexpr Geometry kMenuDefault = {5, 58, 18, 20, 11};
constexpr Geometry kDebugDefault = {5, 1, 19, 77, 11};

// wrap and tab are copies of the settings in force at the topic's line, so its text can be laid
// out the same way when read_topic reads it again later. A topic without a field keeps row and col
// at -1 and len at 0.
struct Topic {
  long position;
  bool wrap;
  int tab;
  int row, col, len;
  std::string window;
  std::string text;
};

// The one state behind every help call, which is why help_do refuses to run while active is set.
// lines and topics stay filled after help ends, until the next help clears them, and the two byte
// counts at the end of the file are taken from them.
struct HelpState {
  bool allowed = true;
  bool active = false;
  std::string major, minor;
  Geometry text_geo = kTextDefault, menu_geo = kMenuDefault;
  bool remake_text = false, remake_menu = false;
  const char* text_window = kTextWindow;
  // Settings of the reading.
  bool wrap = true;
  int tab = 8, indent = 0;
  int width = 0, text_width = 0;
  std::vector<std::string> lines;  // the laid-out text
  std::vector<Topic> topics;
  std::vector<std::string> words;  // the line being filled
  std::string built_program;       // the last program the builder wrote
};
HelpState g;

// Strips blanks only; tabs stay. A string of nothing but blanks becomes empty.
std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool equal_nocase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A window of the help made when missing, flags 11 and normal and reverse
// swapped; false when it cannot be made.
bool make_window(const char* name, const Geometry& geo, bool remake) {
  // Geometry takes effect only when a window is added, so a remake has to remove the existing
  // window first. Without remake, a window that already exists is kept as it is and geo is not
  // looked at.
  if (remake && uWfind(name) >= 0) {
    uWhideit(name);
    uWremove(name);
  }
  if (uWfind(name) >= 0) return true;
  uint8_t map[16];
  for (int i = 0; i < 16; ++i) map[i] = static_cast<uint8_t>(i);
  std::swap(map[0], map[1]);
  return uWadd(name, geo.row, geo.col, geo.rows, geo.cols, geo.flags, map) == 0;
}

// Must run again whenever the window or the indent changes, because lay_out and store_line work
// from these widths. An indent that would leave fewer than 10 columns is ignored: with width 53,
// indent 4 gives 49 columns of text, while indent 45 would leave 8, so all 53 are used.
void set_width() {
  int rows = 0;
  uWstats(uWfind(g.text_window), &rows, &g.width);
  g.text_width = g.width - g.indent >= 10 ? g.width - g.indent : g.width;
  // A word cut to the width keeps at least one character.
  if (g.text_width < 1) g.text_width = 1;
}

void store_line(const std::string& text) {
  // The same test as in set_width, so that the indent and the text together do not pass the
  // window's width.
  const int indent = g.width - g.indent >= 10 ? g.indent : 0;
  g.lines.push_back(std::string(static_cast<size_t>(indent), ' ') + text);
}

// The words of the line being filled, justified when they are at least two
// and the blank columns are at most three a word.
void flush_words(bool justify) {
  if (g.words.empty()) return;
  int letters = 0;
  for (const std::string& w : g.words) letters += static_cast<int>(w.size());
  const int gaps = static_cast<int>(g.words.size()) - 1;
  const int blanks = g.text_width - letters;
  std::string out;
  // Justified only where every gap keeps at least its one blank.
  if (justify && gaps >= 1 && blanks >= gaps && blanks <= 3 * static_cast<int>(g.words.size())) {
    for (size_t i = 0; i < g.words.size(); ++i) {
      out += g.words[i];
      // The blanks left over after even sharing go one each to the first gaps. With text_width 20
      // and words of 5, 4 and 6 letters there are 5 blanks for 2 gaps, so the gaps get 3 and 2.
      if (static_cast<int>(i) < gaps) out.append(static_cast<size_t>(blanks / gaps + (static_cast<int>(i) < blanks % gaps ? 1 : 0)), ' ');
    }
  } else {
    // Single blanks are sure to fit here, since lay_out flushes before a word that would pass the
    // width.
    for (size_t i = 0; i < g.words.size(); ++i) out += (i ? " " : "") + g.words[i];
  }
  store_line(out);
  g.words.clear();
}

void literal(const std::string& line, int tab) {
  // Ends the paragraph being filled first, so that the literal line stays below the text that came
  // before it. That last line is not justified.
  flush_words(false);
  std::string out;
  for (size_t i = 0; i < line.size() && static_cast<int>(i) < g.text_width; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    // Fills up to the next multiple of tab: with tab 8, a tab after 3 characters adds 5 blanks,
    // and one after 8 adds 8. tab must not be 0 here; the settings only ever take values above 1.
    if (c == '\t') out.append(static_cast<size_t>(tab - static_cast<int>(out.size()) % tab), ' ');
    else if (c >= 32) out += static_cast<char>(c);
  }
  if (out.size() > static_cast<size_t>(kHelpLineMax)) out.resize(kHelpLineMax);
  store_line(out);
}

void lay_out(const std::string& line, bool wrap, int tab) {
  // An empty line is literal too, which ends a paragraph and leaves a blank row. A leading blank
  // counts only at the start of a physical line; a later piece of a long line may begin with one
  // and is still filled.
  const bool is_literal = !wrap || line.empty() || (HP_BeginsLine() && line[0] == ' ') ||
                          line.find('\t') != std::string::npos;
  if (is_literal) {
    literal(line, tab);
    return;
  }
  TextFields in(line);
  for (std::string w; in.word(w);) {
    // The rest of an overlong word is dropped, so that each word fits on a line by itself.
    if (static_cast<int>(w.size()) > g.text_width) w.resize(static_cast<size_t>(g.text_width));
    int used = 0;
    // Each word is counted with one blank after it, so used plus the new word is the length of the
    // joined line. With text_width 20 and words of 5 and 4 letters, used is 11: a word of 9
    // letters still fits, one of 10 starts a new line.
    for (const std::string& x : g.words) used += static_cast<int>(x.size()) + 1;
    if (!g.words.empty() && used + static_cast<int>(w.size()) > g.text_width) flush_words(true);
    g.words.push_back(w);
  }
}

// Accepts exactly n numbers: too few, or anything after them, gives false. v may be partly written
// by then.
bool numbers(const std::string& rest, int* v, int n) {
  TextFields in(rest);
  for (int i = 0; i < n; ++i)
    if (!in.number(v[i])) return false;
  std::string more;
  return !in.word(more);
}

// A ':' line: true when it was a directive.
bool directive(const std::string& line) {
  TextFields in(line);
  std::string kw;
  in.word(kw);
  const std::string rest(in.rest().substr(0, in.rest().find('\n')));
  int v[5];
  if (equal_nocase(kw, ":REM")) return true;
  if (equal_nocase(kw, ":WRAP")) return g.wrap = true, true;
  if (equal_nocase(kw, ":NOWRAP")) return g.wrap = false, true;
  if (equal_nocase(kw, ":TAB")) {
    const int n = std::atoi(rest.c_str());
    // Values of 1 or less, including text that is no number, leave the old setting, which keeps
    // the division in literal valid.
    if (n > 1) g.tab = n;
    return true;
  }
  // The words of the line being filled were filled for the width before the
  // directive: they end their line there.
  if (equal_nocase(kw, ":INDENT") || equal_nocase(kw, ":IND")) {
    flush_words(false);
    g.indent = std::max(0, std::atoi(rest.c_str()));
    set_width();
    return true;
  }
  if ((equal_nocase(kw, ":WINDOW") || equal_nocase(kw, ":MENU")) && numbers(rest, v, 5)) {
    const Geometry geo = {v[0], v[1], v[2], v[3], v[4]};
    if (equal_nocase(kw, ":WINDOW")) {
      // The pending words were gathered for the old width, so they are stored before the width
      // changes.
      flush_words(false);
      // A geometry the screen cannot hold leaves the window as it was.
      if (make_window(g.text_window, geo, true)) g.text_geo = geo;
      else make_window(g.text_window, g.text_geo, false);
      set_width();
    } else {
      // Only noted here: make_menu builds the window later, and only if the section has topics.
      // The last :MENU read therefore decides.
      g.menu_geo = geo;
      uMhdelete(kMenuWindow);
      g.remake_menu = true;
    }
    return true;
  }
  return false;
}

// The @ construct at the end of a topic line: cuts it off and fills the
// topic's field.
void field_of(std::string& text, Topic& t) {
  // Searches from the right, so an '@' that is part of the topic's own words is passed over unless
  // it starts a well-formed construct. For "Name @(5,10,8)" the topic gets row 5, col 10 and len
  // 8, and the text left is "Name ".
  for (size_t at = text.rfind('@'); at != std::string::npos; at = at ? text.rfind('@', at - 1) : std::string::npos) {
    // The shortest valid form, such as "@(1,2)", has 6 characters.
    if (text.size() - at < 6 || text.compare(at, 2, "@(") != 0) {
      if (at == 0) break;
      continue;
    }
    const size_t close = text.find(')', at);
    // The closing parenthesis must end the line or be followed by a blank.
    if (close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ' ')) {
      if (at == 0) break;
      continue;
    }
    std::string inside = text.substr(at + 2, close - at - 2);
    std::vector<std::string> parts;
    for (const std::string& p : text_pieces(inside, ',')) parts.push_back(trim(p));
    if (parts.size() < 2 || parts.size() > 4) {
      if (at == 0) break;
      continue;
    }
    t.row = std::atoi(parts[0].c_str());
    t.col = std::atoi(parts[1].c_str());
    t.len = parts.size() >= 3 ? std::max(1, std::atoi(parts[2].c_str())) : 1;
    if (parts.size() == 4) {
      t.window = parts[3].substr(0, kWindowNameLen);
      // direct_topic compares window names exactly, so the name is brought to upper case here.
      for (char& c : t.window) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Cuts everything from the '@' on, including whatever follows the parenthesis.
    text.resize(at);
    return;
  }
}

int max_topics() {
  const char* v = uGETenv("BBTOPICS");
  // Unset, zero, negative or non-numeric values give the default.
  return v && std::atoi(v) > 0 ? std::atoi(v) : kDefaultTopics;
}

// Reads the section of the program or the item: false when there is none.
bool read_section(const std::string& item) {
  const char* prog = uUprognam();
  const std::string program = prog ? prog : "";
  char buf[kHelpLineMax + 1];
  bool in_section = false, found = false;
  const int topics_max = max_topics();
  while (HP_Getline(buf) == 0) {
    const std::string line = buf;
    if (!line.empty() && line[0] == '.') {
      // The section ends at the next '.' line whatever names it carries, so only the first
      // matching section is read.
      if (in_section) break;
      TextFields names(std::string_view(line).substr(1));
      for (std::string n; names.word(n);)
        if (n == "*" || equal_nocase(n, program) || (!item.empty() && n == item)) found = true;
      if (found) {
        // Recording is switched on only now, so that the work file holds the selected section,
        // from which read_topic later takes its text.
        in_section = true;
        HP_Status(kHelpRecording);
        g.lines.clear();
        g.topics.clear();
      }
      continue;
    }
    // Directives are obeyed before the section test, so settings placed ahead of the section
    // already hold when it starts.
    if (!line.empty() && line[0] == ':' && directive(line)) continue;
    if (!in_section) continue;
    if (!line.empty() && line[0] == '!' && static_cast<int>(g.topics.size()) < topics_max) {
      flush_words(false);
      // The position is taken after the '!' line has been read. read_topic stops at the first '!'
      // it meets, so it has to start behind the topic's own line.
      Topic t{HP_Tell(), g.wrap, g.tab, -1, -1, 0, "", ""};
      std::string text = line.substr(1);
      field_of(text, t);
      t.text = trim(text);
      g.topics.push_back(t);
      continue;
    }
    lay_out(line, g.wrap, g.tab);
  }
  flush_words(false);
  return found;
}

// The text of a topic, read back from the work file.
void read_topic(const Topic& t) {
  g.lines.clear();
  // Recording has to give way to reading back before the seek; from here on HP_Getline delivers
  // recorded lines.
  HP_Status(kHelpReadingBack);
  HP_Seek(t.position);
  char buf[kHelpLineMax + 1];
  while (HP_Getline(buf) == 0) {
    // The next topic or section line ends this topic's text; so does the end of what was recorded.
    if (buf[0] == '!' || buf[0] == '.') break;
    lay_out(buf, t.wrap, t.tab);
  }
  flush_words(false);
}

void draw(int h, int top, int rows) {
  for (int r = 0; r < rows; ++r) {
    std::string row = top + r < static_cast<int>(g.lines.size()) ? g.lines[static_cast<size_t>(top + r)] : "";
    for (char& c : row) {
      int ch = static_cast<unsigned char>(c);
      uFILTER_ch(ch);
      c = static_cast<char>(ch);
    }
    // Every row is padded to the full width, so that it overwrites what the previous page left
    // there; longer lines are cut.
    row.resize(static_cast<size_t>(g.width), ' ');
    W2_AtSay(h, r, 0, row.c_str(), 0);
  }
  W2_CursorPosition(h, 0, 0);
  W2_curout(h);
}

enum class Ended { kEscape, kHelpKey };

// Shows the laid-out text until escape, or the HELP key while a topic is
// shown (to_menu).
Ended show_text(bool to_menu) {
  const int i = uWfind(g.text_window);
  if (i < 0) {
    help_error("HELP ERROR : Illegal help window\n\r");
    return Ended::kEscape;
  }
  const int h = window[i].handle;
  int rows = 0, cols = 0;
  uWstats(i, &rows, &cols);
  W2_ClearLogicalDisplay(h);
  uWshowit(g.text_window);
  const int n = static_cast<int>(g.lines.size());
  int top = 0, cur = 0;
  draw(h, top, rows);
  for (;;) {
    // uKBchar and not uKBch: uKBch would act on the HELP key itself and call uHelp again, whereas
    // here the key must reach the loop as a code.
    int k = uKBchar();
    if (k == kLeadIn) {
      const int next = uKBchar() % 128;
      // A page is one line less than the window, so that one line of the old page stays in view;
      // it is at least 1.
      const int page = std::max(1, rows - 1);
      if (next == 93 || next == 113) top = std::max(0, top - page);
      else if (next == 95 || next == 114) {
        // Moves only if the new page has at least one line. With 30 lines and 13 rows, top goes 0,
        // 12, 24, and then the bell rings. Going to the end sets top to 17 instead, a full window.
        if (top + page < n) top += page;
        else SM_Bell();
      } else if (next == 92 || next == 97) top = 0;
      else if (next == 94 || next == 98) top = std::max(0, n - rows);
      else SM_Bell();
      cur = 0;
      draw(h, top, rows);
      continue;
    }
    // A cursor key code of 0 or less means there is no such key, and it is not compared. The
    // cursor moves within the window first, and the text scrolls only once it is at the edge.
    if ((uCURSOR_up > 0 && k == uCURSOR_up) || k == 23) {
      if (cur > 0) --cur;
      else if (top > 0) --top, draw(h, top, rows);
      else SM_Bell();
    } else if ((uCURSOR_down > 0 && k == uCURSOR_down) || k == 26) {
      // The cursor goes only to rows that hold a line of text, even when the window has blank rows
      // below.
      if (cur < rows - 1 && top + cur + 1 < n) ++cur;
      else if (top + rows < n) ++top, draw(h, top, rows);
      else SM_Bell();
    } else if (k == kEscape || k == kDelete) {
      uWhideit(g.text_window);
      return Ended::kEscape;
    } else if (k == kHelpKeyCode) {
      if (to_menu) {
        uWhideit(g.text_window);
        return Ended::kHelpKey;
      }
      SM_Bell();
    } else {
      SM_Bell();
    }
    // Needed after scrolling as well, since draw leaves the cursor in the top left corner.
    W2_CursorPosition(h, cur, 0);
    W2_curout(h);
  }
}

// The topic that belongs to the sub-item or to the cursor's field, -1 none.
int direct_topic(const std::string& subitem, int row, int col, const std::string& cur_window) {
  const std::string want = trim(subitem);
  // A sub-item that names a topic wins over the field under the cursor, so all the names are tried
  // first.
  for (size_t i = 0; i < g.topics.size(); ++i)
    if (!want.empty() && equal_nocase(want, g.topics[i].text)) return static_cast<int>(i);
  for (size_t i = 0; i < g.topics.size(); ++i) {
    const Topic& t = g.topics[i];
    // A field at col 10 with len 8 covers columns 10 to 17. A topic without a field has len 0, so
    // no column falls in it.
    if (t.row != row || col < t.col || col >= t.col + t.len) continue;
    if (t.window.empty() || t.window == cur_window || t.window == "HVEMULATOR") return static_cast<int>(i);
  }
  return -1;
}

void viewer(const std::string& subitem, int row, int col, const std::string& cur_window) {
  // Without topics the whole section is shown once, and the HELP key only rings the bell as there
  // is no menu to go to.
  if (g.topics.empty()) {
    show_text(false);
    return;
  }
  int t = direct_topic(subitem, row, col, cur_window);
  if (t >= 0) {
    read_topic(g.topics[static_cast<size_t>(t)]);
    // Escape leaves help altogether; the HELP key goes on to the topic menu.
    if (show_text(true) != Ended::kHelpKey) return;
  }
  for (;;) {
    const int chosen = uMhaction(kMenuWindow);
    // Choices count from 1 in the order of g.topics; anything outside that range ends help.
    if (chosen < 1 || chosen > static_cast<int>(g.topics.size())) return;
    read_topic(g.topics[static_cast<size_t>(chosen - 1)]);
    // The result is not needed: escape and the HELP key both lead back to the menu.
    show_text(true);
  }
}

// The menu of the topics' texts in the window HELP_INDEX.
bool make_menu() {
  if (!make_window(kMenuWindow, g.menu_geo, g.remake_menu)) return false;
  std::string items;
  for (const Topic& t : g.topics) {
    const std::string s = t.text.substr(0, 255);
    // Each item is a length byte and its text, and a zero byte ends the list; "Dates" becomes 5
    // and the five letters. An empty text is sent as one blank, since a length of 0 would look
    // like the end and later choices must still match their topics.
    items += static_cast<char>(s.empty() ? 1 : s.size());
    items += s.empty() ? " " : s;
  }
  items += '\0';
  uMhdelete(kMenuWindow);
  return uMhadd(kMenuWindow, reinterpret_cast<const uint8_t*>(items.data()), static_cast<int>(items.size())) == 0;
}

// The help file: the debugger's QRBHELP.TXT here or on PATH, else BBHELP.
std::string help_path(int file) {
  if (file == 1) {
    if (access("QRBHELP.TXT", R_OK) == 0) return "QRBHELP.TXT";
    const char* path = std::getenv("PATH");
    for (const std::string& d : text_pieces(path ? path : "", ':'))
      if (!d.empty() && access((d + "/QRBHELP.TXT").c_str(), R_OK) == 0) return d + "/QRBHELP.TXT";
    help_error("HELP ERROR : Cannot access QRBHELP.TXT\n\r");
    return "";
  }
  const char* p = uGETenv("BBHELP");
  if (!p || !*p) {
    help_error("HELP ERROR : BBHELP not set\n\r");
    return "";
  }
  return p;
}

// One answer of the help builder: the prompt written, a line read, cut to
// max characters.
std::string ask(int h, int row, const char* prompt, int max) {
  W2_AtSay(h, row, 1, prompt, 0);
  W2_CursorPosition(h, row, 1 + static_cast<int>(std::strlen(prompt)));
  W2_curout(h);
  char line[300];
  uGETS(line, 0);
  return std::string(line).substr(0, static_cast<size_t>(max));
}

// The help builder (BBHBUILD "Y"): asks for the field under the cursor and
// appends its topic line to the help file; false when it does not run.
bool help_build() {
  const char* build = uGETenv("BBHBUILD");
  const char* file = uGETenv("BBHELP");
  // False lets help_do go on to the normal help. Every later return is true, failures included,
  // and no help text is shown then.
  if (!build || (build[0] != 'Y' && build[0] != 'y') || !file || !*file) return false;
  int row = 0, col = 0;
  // The position must be read before the builder's own window and prompts move the cursor.
  uGETCUP(&row, &col);
  const char* name = "$$HBUILD";
  uint8_t map[16];
  for (int i = 0; i < 16; ++i) map[i] = static_cast<uint8_t>(i);
  // Opened below a cursor in the upper rows and above one further down, so that the field being
  // described is not covered.
  if (uWfind(name) < 0 && uWadd(name, row < 13 ? 14 : 2, 20, 9, 41, kWinFrame, map) != 0) {
    help_error("HELP ERROR : Illegal help window\n\r");
    return true;
  }
  const int h = namtoh(name);
  W2_ClearLogicalDisplay(h);
  uWshowit(name);
  const char* prog = uUprognam();
  const std::string program = std::string(prog ? prog : "").substr(0, kWindowNameLen);
  char text[64];
  W2_AtSay(h, 0, 1, ("Program : " + program).c_str(), 0);
  std::snprintf(text, sizeof text, "Row %3d   Column %3d", row, col);
  W2_AtSay(h, 1, 1, text, 0);
  // An empty or non-numeric answer counts as 0 and is raised to 1.
  const int len = std::max(1, std::atoi(ask(h, 3, "Field Length : ", 3).c_str()));
  const std::string item = trim(ask(h, 4, "Item Name    : ", 16));
  std::string win = trim(ask(h, 5, "Window Name  : ", kWindowNameLen));
  uWhideit(name);
  // Removed and not just hidden, because its place depends on the cursor row of each call.
  uWremove(name);
  if (FILE* f = std::fopen(file, "a")) {
    // The section line is written only when the program differs from the last one written, so that
    // topics added one after another share a section.
    if (program != g.built_program) std::fprintf(f, ". %s\n", program.c_str());
    // Writes the form that field_of reads: item CUST at row 5, column 10, length 8 gives "! CUST
    // @(5,10,8)".
    if (win.empty()) std::fprintf(f, "! %s @(%d,%d,%d)\n", item.c_str(), row, col, len);
    else std::fprintf(f, "! %s @(%d,%d,%d,%s)\n", item.c_str(), row, col, len, win.c_str());
    std::fclose(f);
    g.built_program = program;
  } else {
    help_error("HELP ERROR : Cannot open the HELP file\n\r");
  }
  return true;
}

void help_do(int file, const std::string& item, const std::string& subitem) {
  if (!g.allowed) return;
  if (uNOWIN || save_uNOWIN) {
    help_error("HELP ERROR : BBWINDOWS not set\n\r");
    return;
  }
  if (g.active || !screen_state.help_active_ok) {
    help_error("HELP ERROR : Help already active\n\r");
    return;
  }
  g.active = true;
  // Help makes its own windows current, so the caller's is remembered. It is set again at the end
  // only if its record still exists.
  const int was_current = W2_GetCurWin();
  if (help_build()) {
    if (was_current >= 0 && w2_record(was_current)) W2_SetCurrentDisplay(was_current);
    g.active = false;
    return;
  }
  // Taken before any help window is shown, because direct_topic needs the program's cursor and
  // window.
  int row = 0, col = 0;
  uGETCUP(&row, &col);
  char cur_name[kWindowNameLen + 1];
  uWGetCurWinName(cur_name);
  // Everything the directives can change is set back, so that one help call does not inherit the
  // settings of the one before.
  g.text_window = file == 1 ? kDebugWindow : kTextWindow;
  g.text_geo = file == 1 ? kDebugDefault : kTextDefault;
  g.menu_geo = kMenuDefault;
  g.remake_menu = false;
  g.lines.clear();
  g.topics.clear();
  g.words.clear();
  g.indent = 0;
  g.wrap = !uGETenv("BBNOWRAP");
  g.tab = 8;
  if (const char* t = uGETenv("BBTAB"); t && std::atoi(t) > 1) g.tab = std::atoi(t);
  const std::string path = help_path(file);
  if (!make_window(g.text_window, g.text_geo, false)) {
    help_error("HELP ERROR : Illegal help window\n\r");
  } else if (!path.empty() && HP_Start(path.c_str()) == 0) {
    // Has to come before read_section, which lays out text to this width as it reads.
    set_width();
    W2_ClearLogicalDisplay(namtoh(g.text_window));
    // BBHITEM stands in when the caller gives no item, as uDBGHelp does.
    const std::string it = !item.empty() ? item : (uGETenv("BBHITEM") ? uGETenv("BBHITEM") : "");
    if (!read_section(it)) {
      help_error("HELP ERROR : No applicable HELP\n\r");
    } else if (!g.topics.empty() && !make_menu()) {
      help_error("HELP ERROR : Illegal HELP_INDEX\n\r");
    } else {
      viewer(subitem, row, col, cur_name);
    }
    // Reached whatever the section gave, so that each successful HP_Start is matched by HP_End.
    uMhdelete(kMenuWindow);
    HP_End();
  }
  if (was_current >= 0 && w2_record(was_current)) W2_SetCurrentDisplay(was_current);
  g.active = false;
}

void with_interrupts_off(int file, const std::string& item, const std::string& subitem) {
  // The keys go back on only when this call turned them off.
  const bool turned_off = uISIGoff() == 0;
  help_do(file, item, subitem);
  if (turned_off) uISIGon();
}

}  // namespace

void uHelp(int file) { with_interrupts_off(file, g.major, g.minor); }
void USER_Help(const char* item, const char* subitem) {
  with_interrupts_off(0, item ? item : "", subitem ? subitem : "");
}
void USER_HelpSet(const char* major, const char* minor) {
  g.major = major ? major : "";
  g.minor = minor ? minor : "";
}
void uDBGHelp(int file) { with_interrupts_off(file, "", ""); }
void uHallow(int flag) { g.allowed = flag != 0; }

namespace {
// Bytes of one topic's record in help memory.
constexpr int kTopicBytes = 26;
}  // namespace

// One topic with the text "Dates" gives 2 + 1 + 5 + 26 = 34; without topics the result is 2.
int uHMEMused() {
  int bytes = 2;
  for (const Topic& t : g.topics) bytes += 1 + static_cast<int>(t.text.size()) + kTopicBytes;
  return bytes;
}

// Two lines of 10 and 0 characters give 12 + 2 + 1 = 15. With no lines the result is 0, without
// the end byte.
int uHtextUsed() {
  int bytes = 0;
  for (const std::string& line : g.lines) bytes += static_cast<int>(line.size()) + 2;
  return g.lines.empty() ? 0 : bytes + 1;
}
