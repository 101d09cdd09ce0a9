#include "compiler/list_command.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/program_key.h"
#include "base/program_name.h"
#include "base/run_mode.h"
#include "base/syntax_error.h"
#include "base/terminal.h"
#include "compiler/lister_core.h"
#include "files/dg_paths.h"
#include "files/printers.h"
#include "files/temp_files.h"
#include "qrt/config_access.h"
#include "screen/keyboard_map.h"
#include "screen/line_reader.h"
#include "screen/screen_manager.h"
#include "screen/terminal_def.h"
#include "screen/terminal_switches.h"
#include "store/code_dump.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/opcodes.h"

namespace {

constexpr const char* kPagePrompt = "\nPress Any Key to Continue  (q to quit) ";

void screen_size(int* rows, int* cols) { SM_GetCurrentScreenSize(rows, cols); }
void console_write(const char* text) {
  uCONstr(text);
  uCONflush();
}

bool paging_on() { return !setting_is("BBPAGE", 'N'); }

// Clears is_listing however the listing ends.
struct ListingFlag {
  ListingFlag() { is_listing = 1; }
  ~ListingFlag() { is_listing = 0; }
};

int rows_of(int length, int width) { return width > 0 ? length / width + 1 : 1; }

// The first node with code at or after node.
int with_code_from(int node) {
  if (node >= 0 && uLTgetcode(node) >= 0) return node;
  return node >= 0 ? uLTnext(node) : -1;
}

// The next node continues node's line with a statement that has code.
bool continued(int node) {
  for (int c = uLTnext_node(node); c > 0 && (line_flags(c) & ltflag::kMulti); c = uLTnext_node(c))
    if (uLTgetcode(c) >= 0) return true;
  return false;
}

// The text of one node's code; keep_let: the statement before it in the
// line ends in an assignment. *assignment: this one does.
std::string node_statement(int node, bool keep_let = false, bool* assignment = nullptr) {
  unsigned char buf[kLongRecord + 2];
  const int n = uCget(uLTgetcode(node), buf, -1);
  if (n <= 0) return {};
  std::string text;
  sm.continued = continued(node);
  sm.keep_let = keep_let;
  uSMmake(buf, text, n);
  sm.continued = sm.keep_let = false;
  if (assignment) *assignment = sm.let_mode == 1;
  return text;
}

// The host path of a source file name.
std::string source_path(const std::string& name) {
  if (name[0] == '!' || name[0] == '=') return name.substr(1);
  if (name[0] == '/') return name;
  if (name[0] == '^') return "../" + name.substr(1);
  std::string path = name;
  const char* c = uGETenv("BBCASE");
  const bool upper = c && (c[0] == 'U' || (c[0] == 'D' && c[1] == 'U'));
  const bool keep = c && c[0] == 'O';
  if (!keep) {
    for (char& ch : path) {
      if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
  }
  const char* dirs = uGETenv("BBSOURCE");
  if (dirs && *dirs) {
    std::string first(dirs);
    first = first.substr(0, first.find(':'));
    if (!first.empty()) path = first + (first.back() == '/' ? "" : "/") + path;
  }
  return path;
}

// The code listing of one node: its source text, then one line per
// instruction with its offset, mnemonic (and variable) and first bytes.
std::string code_listing(int node) {
  unsigned char record[kLongRecord + 2] = {};
  const int n = uCget(uLTgetcode(node), record + 1, -1);
  if (n <= 0) return {};
  record[0] = static_cast<unsigned char>(n <= 254 ? n : 0);
  std::string source;
  uSMmake(record + 1, source, n);
  char head[32];
  std::snprintf(head, sizeof head, "\n*** LINE %u\n", static_cast<unsigned>(uLTlno(node)));
  std::string text = std::string(head) + source + "\n";
  std::vector<DumpItem> items;
  dump_line(record, n + 1, &items);
  for (const DumpItem& item : items) {
    std::string name = item.mnemonic;
    const VarOperand v = variable_operand(record + item.offset);
    if (v.kind == VarOperand::Numeric) name += "," + num_name(v.number);
    if (v.kind == VarOperand::String) name += "," + str_name(v.number);
    char field[64];
    std::snprintf(field, sizeof field, " %04x  %-22.20s", static_cast<unsigned>(item.offset - 1), name.c_str());
    text += field;
    for (int i = 0; i < item.length && i < 10; ++i) {
      std::snprintf(field, sizeof field, " %02x ", record[item.offset + i]);
      text += field;
    }
    text += "\n";
  }
  return text;
}

// Node of the range end of a LIST: the last continuation of its line.
int range_last(int node) { return node >= 0 ? uLTfindEndLine(node) : node; }

// Set while a listing goes to a printer, whose lines are not read back.
bool listing_to_printer = false;

// Makes the compact text of the line of node fit ENTER's line. A literal
// that ENTER's cut left open runs to the end of the line, where its closing
// quote is what does not fit: the tokeniser ends an open literal at the end
// of the line, so the quote is left out (not behind a kept text, whose
// quotes are its own). A line that fits no other way is written as a "?"
// line of as much of its text as fits: entered, it keeps that text, and no
// code changes unseen.
void fit_for_enter(std::string& text, int node) {
  if (text.size() <= kSourceLineMax || listing_to_printer) return;
  const char last = text.back();
  if (text.size() == kSourceLineMax + 1 && (last == '"' || last == '\'') && sm.kept_at == std::string::npos) {
    text.pop_back();
    return;
  }
  const std::string number = line_number_text(uLTlno(node)) + " ";
  std::string rest = text.compare(0, number.size(), number) == 0 ? text.substr(number.size()) : text;
  rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' '));
  if (rest.compare(0, 2, "? ") != 0) rest = "? " + rest;
  text = number + rest;
  text.resize(kSourceLineMax);
}

}  // namespace

ListTerminal list_terminal = {screen_size, console_write, uKBchar};

void uSetLastListNode(int node) { LastListNode = node; }
int uGetLastListNode() { return LastListNode; }

void uNewListInit() {
  const char* v = uGETenv("BBNEWLIST");
  if (v) uBBNEWLIST = (v[0] == 'Y' || v[0] == 'y') ? 1 : 0;
}

void uMAPtdf_chars(std::string& text) {
  for (char& ch : text) {
    int c = static_cast<unsigned char>(ch);
    if (c >= 128) continue;
    uFILTER_ch(c);
    ch = static_cast<char>(c);
  }
}

int uLISTone_line(int* node, std::string& text, bool to_terminal) {
  int n = *node;
  sm.syntax_kept = false;
  uSetLastListNode(n);
  text = line_number_text(uLTlno(n));
  text += " ";
  if (to_terminal && uBBNEWLIST) {
    char physical[16];
    std::snprintf(physical, sizeof physical, "% 4d ", uLTget_phys_lineno(n));
    list_terminal.write(physical);
  }
  bool assignment = false;
  text += node_statement(n, false, &assignment);
  for (int c = uLTnext_node(n); c > 0 && (line_flags(c) & ltflag::kMulti); c = uLTnext_node(c)) {
    if (uLTgetcode(c) < 0) continue;
    uSetLastListNode(c);
    // Behind an assignment, a further one would be read as part of it
    // without its LET.
    std::string more = node_statement(c, assignment, &assignment);
    more.erase(0, more.find_first_not_of(' ') == std::string::npos ? more.size()
                                                                    : more.find_first_not_of(' '));
    if (sm.compact) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      text += "\\" + more;
    } else {
      text += " \\ " + more;
    }
    n = c;
  }
  *node = n;
  return static_cast<int>(text.size());
}

int uSMmake_string(int n, std::string& text) {
  text.clear();
  int node = uLTge(n);
  if (node >= 0 && uLTgetcode(node) < 0) node = uLTnext(node);
  if (node < 0 || uLTlno(node) < n) return -1;
  const int indent = sm.inlen;
  uSMstart();
  const int length = uLISTone_line(&node, text, false);
  sm.inlen = indent;
  return length;
}

int uLISTsrc(int* node, FILE* stream, int rows_left) {
  if (*node < 0 || uLTgetcode(*node) < 0) return 0;
  const int indent = sm.inlen;
  std::string text;
  int last = *node;
  uLISTone_line(&last, text, stream == nullptr);
  if (stream && text.size() > kSourceLineMax) {
    // Too long for ENTER: the compact form, which leaves the indentation as
    // the full one does for the lines that follow.
    const int after = sm.inlen;
    struct Compact {
      Compact() { sm.compact = true; }
      ~Compact() { sm.compact = false; }
    } compact;
    sm.inlen = indent;
    last = *node;
    uLISTone_line(&last, text, false);
    sm.inlen = after;
    // Blanks at its end carry nothing.
    while (text.size() > kSourceLineMax && !text.empty() && text.back() == ' ') text.pop_back();
    fit_for_enter(text, *node);
  }
  if (stream == nullptr) {
    int rows = 0, cols = 0;
    list_terminal.size(&rows, &cols);
    if (rows_left >= 0 && rows_of(static_cast<int>(text.size()), cols) > rows_left) {
      sm.inlen = indent;
      return 0;
    }
    // The line of the last run-time error, or a line kept with its syntax
    // error, in the attribute the terminal definition names for it.
    const char* attribute = err_ln > 0 && last == err_ln ? "run_err" : sm.syntax_kept ? "syn_err" : nullptr;
    std::string shown = text;
    uMAPtdf_chars(shown);
    if (attribute) uStartUserAttr(attribute);
    list_terminal.write(shown.c_str());
    if (attribute) uEndUserAttr(attribute);
    list_terminal.write("\n");
  } else {
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
  }
  // Shown with the cursor at its start: typing over it replaces it, and the
  // end of the line drops the rest.
  if (keep_line) u27setup(text.c_str(), 1);
  *node = last;
  return static_cast<int>(text.size());
}

void uSMdo_listing(int mode, FILE* stream, int first, int last, int rows_used) {
  ListingFlag listing;
  int rows = 24, cols = 80;
  list_terminal.size(&rows, &cols);
  const int page = rows - 2;
  int node = first == kNoLineLow ? uLTfirst() : with_code_from(first);
  if (node < 0) return;
  int limit = kNoLineHigh;
  int last_node = last;
  if (last >= 0) {
    if (uLTgetcode(last_node) < 0) {
      int p = last_node;
      while (p >= 0 && uLTgetcode(p) < 0) p = uLTprev(p);
      last_node = p;
    }
    if (last_node < 0) return;
    if (uLTlno(last_node) > 0) limit = uLTlno(last_node);
  }
  if (uLTlno(node) > limit) return;
  const bool paging = stream == nullptr && paging_on();
  int used = rows_used;
  while (node >= 0) {
    const int start = node;
    if (mode == 1) {
      const std::string text = code_listing(node);
      if (stream) std::fputs(text.c_str(), stream);
      else list_terminal.write(text.c_str());
      if (last_node >= 0 && node == last_node) break;
      node = uLTnext(node);
      continue;
    }
    // A line longer than a whole page is listed at the top of one.
    const int length = uLISTsrc(&node, stream, paging && used > 0 ? page - used : -1);
    bool refit = false;
    if (paging) {
      if (length > 0) used += rows_of(length, cols);
      refit = length == 0 && uLTgetcode(start) >= 0 && used > 0;
      if (used >= page || refit) {
        list_terminal.write(kPagePrompt);
        const int key = list_terminal.key();
        list_terminal.write("\n");
        used = 0;
        if (key == 'q' || key == 'Q') break;
      }
    }
    if (refit) continue;
    if (last_node >= 0 && (node == last_node || start == last_node)) break;
    node = uLTnext(node);
  }
}

void uLISTH(FILE* stream) {
  const char* user = uGETenv("BBUSER");
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char head[512];
  std::snprintf(head, sizeof head,
                ": ACCOUNT                DATE                TIME              PROGRAM\n"
                ": %.6s              %2d-%s-%2d            %2d:%02d:%02d            %.132s\n\n",
                user && *user ? user : "AAAAA6", t.tm_mday, kMonths[t.tm_mon], t.tm_year % 100,
                t.tm_hour, t.tm_min, t.tm_sec, uUprognam());
  if (stream) std::fputs(head, stream);
  else list_terminal.write(head);
}

void uLISTit(FILE* stream, int opcode, const unsigned char* pc, const unsigned char* record) {
  const bool header = pc[0] != 0;
  const int w = line_operand_width(opcode, pc, record);
  int first, last;
  if (w == 4) {
    const int a = static_cast<int32_t>(operand_value(pc + 1, 4));
    const int b = static_cast<int32_t>(operand_value(pc + 5, 4));
    first = a == 0 ? uLTfirst() : a;
    last = b == kNoLineLow ? -1 : range_last(b);
  } else {
    const int a = static_cast<int>(operand_value(pc + 1, 2));
    const int b = static_cast<int>(operand_value(pc + 3, 2));
    first = uLTge(a);
    const int e = uLTle(b);
    last = e >= 0 && uLTlno(e) <= b ? range_last(e) : -2;
    if (first < 0 || last == -2) return;
  }
  uSMstart();
  int rows = 0;
  if (header) {
    uLISTH(stream);
    rows = 3;
  }
  uSMdo_listing(0, stream, first, last, rows);
  uSMstart();
}

void list_code(FILE* stream, int first, int last) {
  uSMstart();
  uSMdo_listing(1, stream, first, last, 0);
  uSMstart();
}

void uLIST(const unsigned char* pc, const unsigned char* record) {
  if (uLTfirst() < 0) uRTERR(kErrLineExpected);
  uDBfail();
  rm_unsup = 0;
  // Every line listed is loaded into the line editor, so the last one is
  // offered for editing at the next read.
  keep_line = 1;
  uLISTit(nullptr, op::LIST, pc, record);
}

// The BBTHROW letters that ask for a form feed before (S, B, Y) or after
// (E, B) a printer listing; THROW=Y counts only when BBTHROW is unset.
bool page_throw(bool before) {
  const char* v = uGETenv("BBTHROW");
  if (!v) return before && setting_is("THROW", 'Y');
  const char c = v[0];
  return before ? (c == 'Y' || c == 'S' || c == 'B') : (c == 'E' || c == 'B');
}

void write_page_throw(ListTarget& t, bool before) {
  if (!t.printer || !page_throw(before)) return;
  if (std::fputc('\f', t.stream) == EOF || std::fflush(t.stream) != 0) {
    std::fclose(t.stream);
    t.stream = nullptr;
    uRTERR(kErrInternal);
  }
}

FILE* stream_of(int fd) {
  FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "w");
  if (fd >= 0 && !f) ::close(fd);
  return f;
}

// A printer listing: a new spool file when BBSPOOL is set, else the printer
// device by its host path.
ListTarget open_printer(const std::string& n, int cls) {
  ListTarget t;
  t.printer = true;
  if ((cls & kPrnClassMask) == kPrnSpooled) {
    char path[kDgPathBytes];
    t.stream = stream_of(uMKTEMP(nullptr, "LPT", nullptr, path, sizeof path));
    const std::size_t cut = n.find_last_of(":/\\");
    t.spool = std::string(path) + " '" + printer_log_name(n.c_str() + (cut == std::string::npos ? 0 : cut + 1)) + "'";
  } else {
    char host[kDgPathBytes];
    std::snprintf(host, sizeof host, "%s", n.c_str());
    uDpath1(host);
    t.stream = stream_of(::open(host, O_WRONLY | O_CLOEXEC));
  }
  if (!t.stream) uRTERR(kErrFileNotFound);
  return t;
}

ListTarget create_list_file(const char* name) {
  std::string n(name ? name : "");
  n.erase(0, n.find_first_not_of(' ') == std::string::npos ? n.size() : n.find_first_not_of(' '));
  while (!n.empty() && n.back() == ' ') n.pop_back();
  if (n.size() > 335) n.resize(335);
  if (n.empty()) uRTERR(kErrNotPermitted);
  const int cls = chk_prn(n.c_str());
  if ((cls & kPrnClassMask) == kPrnSpooled || (cls & kPrnClassMask) == kPrnDirect) return open_printer(n, cls);
  char host[kDgPathBytes];
  std::snprintf(host, sizeof host, "%s", n.c_str());
  uDGsrc_path(host);
  const std::string path = source_path(host);
  // One exclusive create: an existing file is never touched.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) uRTERR(kErrAccessDenied);
    if (errno == ENOENT || errno == ENOTDIR) uRTERR(kErrFileNotFound);
    uRTERR(kErrFileExists);
  }
  ListTarget t;
  t.stream = stream_of(fd);
  if (!t.stream) uRTERR(kErrFileExists);
  return t;
}

void uLIST1(const unsigned char* pc, const unsigned char* record, const char* name) {
  if (uLTfirst() < 0) uRTERR(kErrLineExpected);
  uDBfail();
  ListTarget t = create_list_file(name);
  write_page_throw(t, true);
  // A source file holds unsupported statements as their plain text; a
  // printer gets them as the terminal shows them.
  rm_unsup = t.printer ? 0 : 1;
  listing_to_printer = t.printer;
  try {
    uLISTit(t.stream, op::LIST1, pc, record);
  } catch (...) {
    rm_unsup = 0;
    listing_to_printer = false;
    std::fclose(t.stream);
    throw;
  }
  rm_unsup = 0;
  listing_to_printer = false;
  write_page_throw(t, false);
  std::fclose(t.stream);
  if (!t.spool.empty()) uSPOOL(t.spool.c_str());
}

namespace {

void erase_nodes(int first, int last, bool syntax, bool check) {
  bool invalid = first < 0;
  if (!invalid && last >= 0) {
    const int a = uLTlno(first), b = uLTlno(last);
    if (a > 0 && b > 0 && a > b) invalid = true;
    if (uLTgetcode(first) >= 0 && uLTgetcode(last) >= 0 &&
        uLTget_phys_lineno(first) > uLTget_phys_lineno(last))
      invalid = true;
  }
  if (invalid) {
    if (!check) return;
    if (syntax) uSYNerr(kErrLineExpected);
    uRTERR(kErrLineExpected);
  }
  // Mark the nodes of the range, then remove them with their code.
  for (int n = first; n > 0; n = uLTnext_node(n)) {
    uLTsetDelete(n);
    if (n == last) break;
  }
  uLTdelete();
}

}  // namespace

void uERASEit(int first, int last, bool syntax, bool check) {
  if ((uni_mode & 3) != 2) uDBfail();  // a running program needs no source access
  erase_nodes(first, last, syntax, check);
  if (const auto told = base_hooks().ide_source_changed) told();
}

void uERASE(int a, int b, bool syntax) {
  const int first = uLTge(a);
  const int e = uLTle(b);
  const int last = e >= 0 && uLTlno(e) <= b ? uLTfindEndLine(e) : -1;
  if (first < 0 || last < 0 || uLTlno(first) > b) {
    uERASEit(-1, -1, syntax, true);
    return;
  }
  uERASEit(first, last, syntax, true);
}

void uERASEitSQL(int first, int last, bool syntax, bool check) {
  const int from = uLTge(first);
  const int e = uLTle(last);
  const int to = e >= 0 && uLTlno(e) <= last ? uLTfindEndLine(e) : -1;
  // The generated range is the compiler's own: no source access is asked.
  if (from < 0 || to < 0 || uLTlno(from) > last) {
    erase_nodes(-1, -1, syntax, check);
    return;
  }
  erase_nodes(from, to, syntax, check);
}

void uERASEqrt(int a, int b, bool syntax) {
  const int first = a < 0 ? uLTfind(-a) : a;
  int last = b < 0 ? uLTfind(-b) : b;
  if (last >= 0) last = uLTfindEndLine(last);
  uERASEit(first, last, syntax, true);
}

void uERASEall() {
  uLTinit();
  uCinit();
}
