// Renumbering, the undefined-line report, duplication, line stripping and
// the relist of the program through its source text.
#include "compiler/renumber.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/errors.h"
#include "base/program_key.h"
#include "base/signals.h"
#include "compiler/compiler_hooks.h"
#include "compiler/compiler_state.h"
#include "compiler/list_command.h"
#include "files/temp_files.h"
#include "qrt/byte_order.h"
#include "screen/line_reader.h"
#include "store/code_dump.h"
#include "store/code_store.h"
#include "store/labels.h"
#include "store/line_table.h"
#include "store/opcodes.h"

namespace {

// Bytes a copy of one line's code can need (the long form of the store).
constexpr int kLineCodeMax = 512;

void say(const char* text) {
  uCONstr(text);
  uCONflush();
}

// The answer as an unsigned 16-bit number (0 for none).
int answer_number(const std::string& a) {
  // Digits are read after leading blanks and reading stops at the first other character, so "
  // 120A" gives 120. The low 16 bits are kept: 65546 becomes 10, and 65536 becomes 0, which
  // callers take as no answer.
  unsigned value = 0;
  std::size_t i = a.find_first_not_of(' ');
  for (; i < a.size() && a[i] >= '0' && a[i] <= '9'; ++i) value = value * 10 + static_cast<unsigned>(a[i] - '0');
  return static_cast<int>(value & 0xFFFF);
}

std::string ask_number_text(const char* question, int shown) {
  char text[96];
  std::snprintf(text, sizeof text, question, static_cast<unsigned>(shown));
  return ask(text);
}

// The first node of the line that node continues (node itself for a line start).
int line_start(int node) {
  // Statements after the first in a line are marked multi. The walk goes back over them and stops
  // at the last valid node if the list ends first.
  while (node > 0 && uLTisMulti(node)) {
    const int p = uLTprev(node);
    if (p <= 0) break;
    node = p;
  }
  return node;
}

// The node before node in list order that has code, -1 at the start.
int previous_with_code(int node) {
  for (int p = uLTprev(node); p > 0; p = uLTprev(p))
    if (uLTgetcode(p) != -1) return p;
  return -1;
}

// The first line with code behind the line (and its continuations) of node.
int line_after(int node) { return uLTnext(uLTfindEndLine(node)); }

// Old and new numbers of the lines a renumbering moved.
struct NumberMap {
  std::vector<int> from, to;
  // Returns the new number of old line n, or -1 when that line was not moved. An empty map, as
  // used for the report alone, thus leaves every number to the undefined check.
  int lookup(int n) const {
    for (std::size_t i = 0; i < from.size(); ++i)
      if (from[i] == n) return to[i];
    return -1;
  }
};

// The code scan: walks each line's instructions by their lengths.
class ReferenceScan {
 public:
  ReferenceScan(bool patching, const NumberMap& map) : patching_(patching), map_(map) {}

  void run() {
    RenumState& s = compiler_state.renum;
    // The heading is printed with the first undefined line of a run, so a run that finds none
    // prints nothing.
    s.header_due = true;
    for (int node = uLTfirst(); node > 0; node = uLTnext(node)) scan_line(node);
  }

 private:
  void scan_line(int node) {
    const int offset = uLTgetcode(node);
    if (offset < 0) return;
    // Reports give the number of the line's first statement, because the reference may sit in a
    // continuation.
    const int referencing = line_start(node);
    // Instructions start behind the first byte of the record. The guard, the length test and the
    // limit on at each stop the walk when the code does not reach LEND.
    int at = 1;
    for (int guard = 0; guard < kLineCodeMax; ++guard) {
      // The store may not move while the line is patched: re-read its base.
      unsigned char* record = uCSEG + offset;
      unsigned char* ins = record + at;
      if (ins[0] == op::LEND) return;
      int length = 0;
      uUcode(ins, &length, record);
      if (length < 1) return;
      reference_operands(ins, record, referencing);
      at += length;
      if (at > kLineCodeMax) return;
    }
  }

  void reference_operands(unsigned char* ins, const unsigned char* record, int referencing) {
    // An escaped opcode takes two bytes and is numbered from 256: ESCAPE followed by 5 becomes
    // 261, with its operands at ins + 2.
    const int head = ins[0] == op::ESCAPE ? 2 : 1;
    const int opcode = head == 2 ? 256 + ins[1] : ins[0];
    unsigned char* p = ins + head;
    switch (opcode) {
      case op::GOTO:
      case op::GOSUB:
      case op::RFSLIT: number_reference(p, referencing, true); break;
      // Both bounds of ERASE follow a moved line, but a bound that names no line is not reported.
      case op::ERASE:
        number_reference(p, referencing, false);
        number_reference(p + 2, referencing, false);
        break;
      case op::GOTOQRT2:
      case op::GOSUBQRT2: node_reference(p, 2, referencing); break;
      case op::GOTOQRT:
      case op::GOSUBQRT:
      case op::RFSLITQRT: node_reference(p, 4, referencing); break;
      case op::RESTORE1:
        if (line_operand_width(opcode, p, record) == 4) node_reference(p, 4, referencing);
        else number_reference(p, referencing, true);
        break;
      case op::ONGOTOQRT:
      case op::ONGOSUBQRT:
        // A count byte comes first, then 4-byte nodes: with a count of 3 they are read at p + 1, p
        // + 5 and p + 9.
        for (int k = 0; k < p[0]; ++k) node_reference(p + 1 + 4 * k, 4, referencing);
        break;
      default: break;
    }
  }

  void report(int referenced_number, int referencing) {
    RenumState& s = compiler_state.renum;
    if (s.header_due) {
      uCONstr("Undefined Line Numbers:\n");
      uCONstr("Line No.    Referenced at\n");
      s.header_due = false;
    }
    char text[96];
    std::snprintf(text, sizeof text, "   %s", uLineNoStr(referenced_number));
    uCONstr(text);
    std::snprintf(text, sizeof text, "     %s\n", uLineNoStr(uLTlno(referencing)));
    uCONstr(text);
    uCONflush();
  }

  // A reference by line number (old code): reported when no line has that
  // number, rewritten when the renumbering moved that line.
  void number_reference(unsigned char* p, int referencing, bool reported) {
    const int n = static_cast<int>(be_get(p, 2));
    if (n == 0) return;
    const int moved = map_.lookup(n);
    if (moved > 0) {
      // Only two bytes are available in place, so a number from 65536 up is not written.
      if (patching_ && moved < 65536) be_put(p, static_cast<uint64_t>(moved), 2);
      return;
    }
    if (reported && uLTfind(n) < 0) report(n, referencing);
  }

  // A node operand points at a table entry, so renumbering does not disturb it. The reference
  // counts as undefined when that entry has no code; when patching, it is redirected to a line
  // that has code and now carries the same number.
  void node_reference(unsigned char* p, int width, int referencing) {
    const int target = width == 4 ? static_cast<int32_t>(be_get(p, 4)) : static_cast<int>(be_get(p, 2));
    if (target <= 0 || target > nlines || uLTgetcode(target) != -1) return;
    const int number = uLTlno(target);
    report(number, referencing);
    if (!patching_) return;
    const int with_code = uLTfindWithCode(number);
    if (with_code > 0 && with_code != target && (width == 4 || with_code < 65536))
      be_put(p, static_cast<uint64_t>(with_code), width);
  }

  bool patching_;
  const NumberMap& map_;
};

// A bell and "What?" on the terminal.
void refuse_inspection() {
  uCONbuf(7);
  say("What?\n");
}

// False means the program could not be relisted and the caller has to stop. uReList erases the
// program and enters it again, so node indexes taken before this call must not be used after it.
bool relist_old_format() {
  if (uLTQRTnode() <= 1) return true;
  say("Re-listing\n");
  if (uReList() != 0) {
    say("Re-list failed.\n");
    return false;
  }
  return true;
}

// The line a DUP answer names (-1 with the lookup's message when none).
int named_line(const std::string& answer) {
  const auto find = compiler_hooks().find_line;
  std::string a = answer;
  a.erase(0, a.find_first_not_of(' ') == std::string::npos ? a.size() : a.find_first_not_of(' '));
  return find ? find(a.c_str(), 1) : -1;
}

// The line a procedure call's stored text names: a line number or a label.
void mark_named_target(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return;
  int node = -1;
  if (text[i] >= '0' && text[i] <= '9') {
    const int n = std::atoi(text.c_str() + i);
    if (n == 0) return;
    node = uLTfind(n);
  } else {
    // A label may stand with or without @ and ends at a comma: "@FIX, 2" gives FIX.
    if (text[i] == '@') ++i;
    const std::size_t end = text.find(',', i);
    std::string name = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const int label = name.empty() ? -1 : QRT_FindLabel(name.c_str());
    // Labels share the line table with numbers as negative values, so label 7 is looked up as -7.
    if (label > 0) node = uLTfind(-label);
  }
  if (node > 0) uLTreferenced(node);
}

// Walks the instructions as ReferenceScan does and stops at the first SRC, escaped or plain. Only
// such lines have to be listed by mark_procedure_targets.
bool holds_source_text(int node) {
  const int offset = uLTgetcode(node);
  if (offset < 0) return false;
  int at = 1;
  for (int guard = 0; guard < kLineCodeMax && at <= kLineCodeMax; ++guard) {
    const unsigned char* record = uCSEG + offset;
    const unsigned char* ins = record + at;
    if (ins[0] == op::LEND) return false;
    if (ins[0] == op::ESCAPE && 256 + ins[1] == op::SRC) return true;
    if (ins[0] == op::SRC) return true;
    int length = 0;
    uUcode(ins, &length, record);
    if (length < 1) return false;
    at += length;
  }
  return false;
}

// Lines that procedure calls name in their stored text (ENTRY, @EDITSUB,
// @DISPSUB) are jump targets too.
void mark_procedure_targets() {
  for (int node = uLTfirst(); node > 0; node = uLTnext(node)) {
    if (!holds_source_text(node)) continue;
    int last = node;
    std::string text;
    uLISTone_line(&last, text, false);
    std::size_t i = text.find_first_of(' ');
    // The first word of the listed text is skipped, then the blanks behind it and one leading
    // underscore; a text without a blank leaves rest empty.
    i = i == std::string::npos ? text.size() : text.find_first_not_of(' ', i);
    if (i == std::string::npos) continue;
    if (text[i] == '_') ++i;
    const std::string rest = text.substr(i);
    if (rest.rfind("ENTRY", 0) == 0) {
      const std::size_t comma = rest.find(',');
      if (comma != std::string::npos) mark_named_target(rest.substr(comma + 1));
    } else if (rest.rfind("@EDITSUB", 0) == 0 || rest.rfind("@DISPSUB", 0) == 0) {
      const std::size_t blank = rest.find(' ');
      if (blank != std::string::npos) mark_named_target(rest.substr(blank + 1));
    }
    node = last;
  }
}

// The listing to a source file names no remarks of jump targets.
struct SourceListing {
  int saved = rm_unsup;
  SourceListing() { rm_unsup = 1; }
  ~SourceListing() { rm_unsup = saved; }
  SourceListing(const SourceListing&) = delete;
  SourceListing& operator=(const SourceListing&) = delete;
};

}  // namespace

std::string ask(const char* question) {
  say(question);
  uKBbuf();
  std::string a = keyboard_line();
  // An interrupt typed with the answer abandons the tool.
  signals_at_statement();
  return a;
}

bool inspection_allowed() {
  if (uDBallowed()) return true;
  refuse_inspection();
  return false;
}

void list_program_source(FILE* stream) {
  SourceListing source;
  if (uLTfirst() > 0) uSMdo_listing(0, stream, -65535, -1, 0);
}

// Returns 0 when the program was written out and entered again, -1 when no work file could be
// opened; in that case the program is still untouched, because uERASEall runs only after the
// listing is closed.
int uReList() {
  char path[4096];
  const int fd = uMKTEMP(nullptr, "REL", nullptr, path, sizeof path);
  if (fd < 0) return -1;
  FILE* stream = ::fdopen(fd, "w");
  if (!stream) {
    ::close(fd);
    ::unlink(path);
    return -1;
  }
  try {
    list_program_source(stream);
  } catch (...) {
    std::fclose(stream);
    ::unlink(path);
    throw;
  }
  std::fclose(stream);
  uERASEall();
  const std::string name = std::string("!") + path;
  try {
    if (const auto enter = compiler_hooks().enter_source) enter(name.c_str());
  } catch (...) {
    ::unlink(path);
    throw;
  }
  ::unlink(path);
  return 0;
}

// r holds a usable range only when true is returned: the overlap test at the end may still refuse
// after the fields are set.
bool ask_renumber_range(RenumRange* r) {
  if (uLTanyUnNumbered()) {
    say("Can't renumber code with un-numbered lines.\n");
    return false;
  }
  // Labels have negative numbers, so the default start is the first line whose number is 0 or
  // more.
  int start = uLTfirst();
  while (start > 0 && uLTlno(start) < 0) start = uLTnext(start);
  if (start <= 0) {
    say("No lines to renumber\n");
    return false;
  }
  int end = line_start(uLThighest_node());
  const int start_answer = answer_number(ask_number_text("Starting line number of range .....[%05u] : ", uLTlno(start)));
  if (start_answer != 0) start = uLTge(start_answer);
  const int end_answer = answer_number(ask_number_text("Ending line number of range .......[%05u] : ", uLTlno(end)));
  if (end_answer != 0) {
    end = uLTge(end_answer);
    if (end < 0) {
      end = uLThighest_node();
      while (end > 0 && uLTlno(end) < 1) end = uLTprev(end);
    } else if (uLTlno(end) > end_answer) {
      end = previous_with_code(end);
    }
    end = end > 0 ? line_start(end) : -1;
  }
  if (start <= 0 || end <= 0 || uLTlno(start) > uLTlno(end)) {
    const int first = start_answer != 0 ? start_answer : (start > 0 ? uLTlno(start) : 0);
    say(end_answer != 0 && end_answer < first ? "Start line no. > end line no.\n"
                                               : "No lines within the specified range\n");
    return false;
  }
  r->first_node = start;
  r->last_node = end;
  r->first = uLTlno(start);
  r->last = uLTlno(end);
  r->new_start = 10;
  r->increment = 10;
  if (const int n = answer_number(ask_number_text("New line number for start of range [%05u] : ", r->new_start)))
    r->new_start = n;
  if (const int n = answer_number(ask_number_text("Line number increment .............[%05u] : ", r->increment)))
    r->increment = n;
  // The range's new numbers must keep their place among the other lines.
  const long span = static_cast<long>(r->increment) * (uLTget_phys_lineno(end) - uLTget_phys_lineno(start));
  const long new_last = r->new_start + span;
  bool overlap = new_last >= kNoLineHigh;
  int line = uLTge(r->new_start);
  // No test is needed when the new numbers stay inside the old range. Otherwise the first line at
  // or above the new start is the obstacle, or the line behind the range if that line belongs to
  // the range itself. For range 100 to 140 with 200 next, numbers 120 to 240 are refused and 120
  // to 160 pass.
  if (!overlap && line > 0 && !(uLTlno(line) >= r->first && new_last <= r->last)) {
    if (uLTlno(line) >= r->first && uLTlno(line) <= r->last) line = line_after(end);
    overlap = line > 0 && new_last >= uLTlno(line);
  }
  if (overlap) {
    say("Line number overlap. No renumbering\n\n");
    return false;
  }
  return true;
}

void scan_line_references(bool patching, const int* old_numbers, const int* new_numbers, int count) {
  NumberMap map;
  for (int i = 0; i < count; ++i) {
    map.from.push_back(old_numbers[i]);
    map.to.push_back(new_numbers[i]);
  }
  compiler_state.renum.patching = patching;
  ReferenceScan(patching, map).run();
  compiler_state.renum.patching = false;
}

void renumber_in_place() {
  if (!inspection_allowed() || !relist_old_format()) return;
  RenumRange& r = compiler_state.renum.range;
  if (!ask_renumber_range(&r)) return;
  std::vector<int> from, to;
  int ordinal = 0;
  // The end of the last line's continuations, so that the loop covers the whole line before it
  // stops.
  const int stop = uLTfindEndLine(r.last_node);
  for (int node = r.first_node; node > 0; node = uLTnext(node)) {
    // Continuations and labels keep what they have and use up no number: start 100 with increment
    // 10 gives 100, 110, 120 to numbered lines alone.
    if (!uLTisMulti(node) && uLTlno(node) >= 0) {
      const int n = r.new_start + r.increment * ordinal++;
      from.push_back(uLTlno(node));
      to.push_back(n);
      uLTputlno(node, n);
    }
    if (node == stop) break;
  }
  // Runs after the new numbers are in the table, because references to nodes are matched by
  // current number, while the map translates the old numbers still in the code.
  scan_line_references(true, from.data(), to.data(), static_cast<int>(from.size()));
  // A line without code that now shares its number with a line that has
  // code leaves the list: every reference to it was moved to that line.
  for (int node = 1; node <= nlines; ++node) {
    const int n = uLTlno(node);
    if (uLTgetcode(node) != -1 || n <= 0 || uLTisMulti(node)) continue;
    const int with_code = uLTfindWithCode(n);
    if (with_code > 0 && with_code != node) uLTputlno(node, 0);
  }
  uLTsort();
  uLTCheckLines();
}

void report_undefined_lines() {
  if (!inspection_allowed() || !relist_old_format()) return;
  scan_line_references(false, nullptr, nullptr, 0);
}

void duplicate_lines() {
  if (!inspection_allowed()) return;
  const int start = named_line(ask("Start line of range .............. : "));
  if (start <= 0) return;
  const int end = named_line(ask("End line of range ................ : "));
  if (end <= 0) return;
  // Physical positions are compared, since the lines may have no numbers.
  if (uLTget_phys_lineno(start) > uLTget_phys_lineno(end)) {
    say("Start line no. > end line no.\n");
    return;
  }
  const std::string where = ask("Enter location to insert after ... : ");
  const auto find = compiler_hooks().find_line;
  std::string w = where;
  w.erase(0, w.find_first_not_of(' ') == std::string::npos ? w.size() : w.find_first_not_of(' '));
  int after = find ? find(w.c_str(), 0) : -1;
  if (after <= 0) {
    say("Could not find line.\n");
    return;
  }
  // Insertion starts behind the last continuation, so a multi-statement line is not split.
  after = uLTfindEndLine(after);
  // The lines to copy, gathered first: the copies may land inside the range.
  std::vector<int> nodes;
  const int stop = uLTfindEndLine(end);
  for (int node = start; node > 0; node = uLTnext(node)) {
    nodes.push_back(node);
    if (node == stop) break;
  }
  int lines = 0;
  unsigned char buffer[kLineCodeMax + 1];
  for (int node : nodes) {
    // The code is copied out through buffer and added as a record of its own, so the copy does not
    // share the original's code.
    const int length = uCget(uLTgetcode(node), buffer, -1);
    const int copy = add_unnumbered_line(after);
    if (copy < 0) uRTERR(kErrMemoryFault);
    uLTputcode(copy, uCadd(buffer, length));
    // The multi mark keeps copied continuations attached to their line; only line starts count, so
    // a line of three statements adds 1.
    if (uLTisMulti(node)) uLTmulti(copy);
    else ++lines;
    // The next copy goes behind this one, which keeps the order of the originals.
    after = copy;
  }
  char text[64];
  std::snprintf(text, sizeof text, "  %d lines duplicated\n", lines);
  say(text);
}

void strip_line_numbers() {
  if (!inspection_allowed()) return;
  if (uReList() != 0) {
    say("RELIST failed.\n");
    return;
  }
  // After the relist, because marks go on nodes of the new table, and before uLTremove_labels, so
  // that lines named only in stored text already count as referenced.
  mark_procedure_targets();
  uLTremove_labels();
}
