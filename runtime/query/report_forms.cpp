#include "query/report_forms.h"

#include <algorithm>
#include <vector>

#include "qrt/config_access.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/first_page.h"
#include "query/line_entry.h"
#include "query/query_tables.h"
#include "query/report_lines.h"
#include "query/report_pictures.h"
#include "query/report_totals.h"
#include "query/stored_layouts.h"
#include "query/where_conditions.h"

namespace {

constexpr int kCopyLine = 52800, kFooterLine = 52900, kHeaderLine = 53000, kBodyLine = 53200;
constexpr int kEndTotalsLine = 53400, kSubHeaderLine = 53500, kSubTotalLine = 53900;
constexpr int kPagerLine = 58000, kBlankLine = 54935;
constexpr int kRunMin = 5;          // equal characters written as one repeat
constexpr int kLineFormatMax = 145; // text of one printed part
constexpr int kFormatFlush = 99;    // a part is printed once its format passes this
constexpr int kWrappedMax = 150;    // an item wrapped in attribute codes
constexpr int kPrinterTableAt = 4152, kPrinterTableStep = 856;
constexpr int kPrinterEntries = 16, kPrinterEntryBytes = 50;

std::string num(long v) { return std::to_string(v); }
QReport& report() { return query_state().report; }
bool terminal() { return query_state().to_terminal; }
bool printer() { return query_state().to_printer; }
int levels() { return static_cast<int>(query_state().groupby.size()); }
bool page_tests() { return query_state().setline[131] != 'N'; }
bool date_type(int t) { return t >= 21 && t <= 35; }
bool percent_kind(int k) { return k > 0 && k % 5 == 0; }

// The line types of the form's kinds: H 1, S 2, B 3, G 4, T 5, F 6.
int line_type(char kind) {
  switch (kind) {
    case 'H': return 1;
    case 'S': return 2;
    case 'B': return 3;
    case 'G': return 4;
    case 'T': return 5;
    case 'F': return 6;
    default: return 0;
  }
}

// A printed line of the form as its format is built: the literal is open
// while the format ends inside quotes.
class FormPrint {
 public:
  FormPrint(const FormLine& line, int width) : line_(line), width_(width) {}

  // Text of the line from the current position up to column (1-based).
  void text_to(int column) {
    const int end = std::min(column, width_ + 1);
    if (end > pos_) add_text(line_.text.substr(static_cast<std::size_t>(pos_ - 1),
                                                static_cast<std::size_t>(std::min<int>(end - pos_, static_cast<int>(line_.text.size()) - pos_ + 1))));
    if (column > pos_) pos_ = column;
  }
  // Text as literal characters of the open literal: quotes print as blanks,
  // runs of five or more equal characters as a repeat.
  void add_text(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
      std::size_t j = i;
      while (j < text.size() && text[j] == text[i]) ++j;
      const std::string one = printable(text[i]);
      const std::size_t n = j - i;
      if (n >= kRunMin) {
        format_ += "'" + num(static_cast<long>(n)) + "('" + one + "')'";
      } else {
        for (std::size_t k = 0; k < n; ++k) format_ += one;
      }
      printed_ += static_cast<int>(n);
      i = j;
    }
  }
  void close() { format_ += "'"; }
  void open() { format_ += "'"; }
  void field(const std::string& piece, const std::string& value, int display) {
    format_ += piece;
    values_ += value;
    printed_ += display;
  }
  void move_to(int pos) { pos_ = pos; }
  void count(int n) { printed_ += n; }
  int printed() const { return printed_; }
  const std::string& format() const { return format_; }
  // The line so far as a partial line; a new literal begins.
  void partial() {
    close();
    if (!terminal()) format_ += "'~'";
    // A part starts a line of its own: its length is what it printed.
    qSQLentrepline(format_, printed_ - part_start_ + 1, values_);
    part_start_ = printed_;
    format_ = "'";
    values_.clear();
  }
  // The rest of the text up to the page width, then the full line, counted.
  void finish() {
    std::string rest;
    if (pos_ <= static_cast<int>(line_.text.size()))
      rest = line_.text.substr(static_cast<std::size_t>(pos_ - 1),
                               static_cast<std::size_t>(std::max(0, width_ - pos_ + 1)));
    rest = qSQLtruncate(rest);
    while (static_cast<int>(format_.size() + rest.size()) > kLineFormatMax) {
      const std::size_t n = std::max<std::size_t>(1, kLineFormatMax - std::min<std::size_t>(format_.size(), kLineFormatMax));
      add_text(rest.substr(0, std::min(n, rest.size())));
      rest.erase(0, std::min(n, rest.size()));
      partial();
    }
    add_text(rest);
    close();
    qSQLentrepline(format_, 0, values_);
    qSQLenterlinestr("LET KQPRINTED=KQPRINTED+1");
    format_ = "'";
    values_.clear();
  }
  // After an item: the part is printed once the format grows long.
  void maybe_partial() {
    if (static_cast<int>(format_.size()) > kFormatFlush) partial();
  }

 private:
  static std::string printable(char c) {
    if (c == '\'' || c == '"') return " ";
    return qSQLlitstr(std::string(1, c));
  }
  const FormLine& line_;
  int width_;
  int pos_ = 1;
  int printed_ = 0;
  int part_start_ = 0;
  std::string format_ = "'";
  std::string values_;
};

// The selected item that the layout item at line and column became.
int linked_item(int line, int column) {
  const QueryState& q = query_state();
  for (std::size_t i = 0; i < q.form.items.size() && i < q.selected.size(); ++i)
    if (q.form.items[i].line == line && q.form.items[i].column == column) return static_cast<int>(i);
  return -1;
}

// The PCT number of selected item i (from 0): its place among the PCT
// items. An item that gave its percentage to an earlier equal one prints
// that one's.
int pct_number(int i) {
  const QueryState& q = query_state();
  const QSelected& s = q.selected[static_cast<std::size_t>(i)];
  if (!percent_kind(s.sum)) {
    for (int k = 0; k < i; ++k) {
      const QSelected& e = q.selected[static_cast<std::size_t>(k)];
      if (percent_kind(e.sum) && e.rec == s.rec && e.item == s.item && e.occ == s.occ) return pct_number(k);
    }
  }
  int n = 0;
  for (int k = 0; k <= i; ++k)
    if (percent_kind(q.selected[static_cast<std::size_t>(k)].sum)) ++n;
  return std::max(1, n);
}

void run_date() {
  qSQLenterlinestr(report().qa ? "LET KQL11=1 \\ KQL12=1 \\ KQL13=70"
                               : "LET KQL11=SYS(1) \\ KQL12=SYS(2) \\ KQL13=SYS(3)");
  qSQLaosdate(1);
}

void run_time() {
  qSQLenterlinestr(report().qa ? "LET KQL11=99 \\ KQL12=99" : "LET KQL11=SYS(13) \\ KQL12=SYS(14)");
  qSQLenterlinestr("LET KQLT$=FILL$(48,KQL12<10),KQL12,\":\",FILL$(48,KQL11<10),KQL11");
}

// The value and picture of a field or variable item on a line of kind
// letter and level: prefix "X" for the copies, "B" for totals-only groups,
// a summary item's total variable on total lines.
struct ItemValue {
  std::string piece, value, name, suffix;
  int display = 0;
  bool numeric = false;
};

ItemValue field_value(const FormItem& fi, int selected, char kind) {
  QueryState& q = query_state();
  QSelected s = q.selected[static_cast<std::size_t>(selected)];
  s.sum = q.form.items[static_cast<std::size_t>(selected)].sum;
  const bool total_line = kind == 'G' || kind == 'T';
  const bool summary = s.sum > 0 && total_line;
  std::string prefix;
  if (!summary && (kind == 'H' || kind == 'T' || kind == 'F' || (kind == 'G' && !qSQLtotalsonly()))) prefix = "X";
  if (!summary && kind == 'G' && qSQLtotalsonly()) prefix = "B";
  std::string suffix;
  if (summary) suffix = percent_kind(s.sum) ? "P" + qSQLpctletters(pct_number(selected))
                                            : std::string(1, "SALHP"[(s.sum - 1) % 5]);
  else if (percent_kind(s.sum)) suffix = "P" + qSQLpctletters(pct_number(selected));
  qSQLfld(s.rec, s.item, s.occ, true);
  if (prefix == "X") {
    const QCurrent item = q.cur;
    qSQL_Set_X_Values();
    // The copy prints with the decimals of the record it was taken from.
    if (item.decimals < 0 && !qSQLstrtype(item.type) && !date_type(item.type)) {
      qSQLdecimalholder(s.rec, item.scale);
      qSQL_Set_X_Values();
    }
  }
  qSQLfld(s.rec, s.item, s.occ, true);
  const QCurrent c = q.cur;
  ItemValue v;
  v.name = prefix + c.gen;
  v.suffix = suffix;
  v.numeric = !qSQLstrtype(c.type) && !date_type(c.type);
  int display = c.length + (summary && (s.sum == 1 || s.sum == 6) ? 2 : 0);
  if (qSQLstrtype(c.type) && fi.width() > 0) display = std::min(display, fi.width());
  if (date_type(c.type)) {
    qSQLevaldate(prefix, s, selected + 1, suffix);
    v.value = ",KQLD" + num(selected + 1) + (c.type == 26 ? "$" : "");
  } else {
    v.value = "," + prefix + c.gen + suffix + (qSQLstrtype(c.type) ? "$" : "");
  }
  PictureOptions o;
  o.length = display;
  o.zero_blank = fi.zero_blank == 'Y' ? 'O' : ' ';
  o.decimal_prefix = prefix;
  o.no_tab = true;
  // A percentage keeps its picture on every line.
  if (!summary && !percent_kind(s.sum)) s.sum = 0;
  int length = 0;
  v.piece = qSQLpict(s, 0, o, &length);
  v.display = length;
  return v;
}

// The piece wrapped in the item's attributes on the terminal or a printer.
std::string wrapped(const std::string& piece, int attribute, int place) {
  return printer() ? qSQL_PrinterAttributes(piece, attribute, place)
                   : qSQL_SimpleTerminalAttributes(piece, attribute);
}

// Places one item of the line (qSQLadjustrline).
void place_item(FormPrint& p, const FormItem& fi, const FormLine& line) {
  QueryState& q = query_state();
  const char k = fi.kind();
  const int selected = k == 'F' || k == 'V' ? linked_item(fi.line, fi.column) : -1;
  const bool known = std::string("PQODTUCc").find(k) != std::string::npos || selected >= 0;
  // An item of no kind this generator knows leaves the line's text as it is.
  if (!known) return;
  p.text_to(fi.column);
  const std::string name = qSQLpad(q.report_name, 10);
  if (k == 'Q' || k == 'O') {
    p.add_text(k == 'Q' ? name : qSQLpad(report().destination, 10));
    p.move_to(fi.column + fi.width());
    return;
  }
  p.close();
  switch (k) {
    case 'P': p.field("F4.0", ",KQPGE", 4); break;
    case 'D':
      run_date();
      p.field("A11", ",KQLD1$", 11);
      break;
    case 'T':
      run_time();
      p.field("A5", ",KQLT$", 5);
      break;
    case 'U': p.field("A5", ",KQLUS$", 5); break;
    case 'C': p.field("A30", ",KQCPY$", 30); break;
    case 'c': p.field("D6.0", line.kind == 'T' ? ",KQCC" : ",KQCCT", 6); break;
    default: {
      const ItemValue v = field_value(fi, selected, line.kind);
      const QSelected& s = q.selected[static_cast<std::size_t>(selected)];
      const bool attributes = (fi.positive != 0 || fi.negative != 0) && (terminal() || printer());
      const bool repeats = s.distinct && (line.kind == 'B' || line.kind == 'G');
      if (repeats) {
        // The value prints only when it changed, or after a group total.
        p.open();
        p.partial();
        qSQLfld(s.rec, s.item, s.occ, true);
        const QCurrent c = q.cur;
        const std::string previous = qSQLgenname(s.rec, "P", s.item, s.occ, c.decimals > 0 ? c.decimals : 0);
        const char sx = qSQLstrtype(c.type) ? '$' : ' ';
        const std::string prefix = qSQLtotalsonly() ? "B" : "";
        qSQLenterlinestr("IF KQDISTINCT=0 AND " + previous + sx + "=" + prefix + c.gen + sx + " THEN");
        FormPrint blank = p;
        blank.close();
        blank.field(num(v.display) + "(' ')", "", v.display);
        blank.open();
        blank.partial();
        qSQLelse();
        p.close();
      }
      if (attributes && v.numeric && fi.positive != fi.negative) {
        p.open();
        p.partial();
        qSQLenterlinestr("IF " + v.name + v.suffix + ">=0 THEN");
        FormPrint plus = p;
        plus.close();
        plus.field(wrapped(v.piece, fi.positive, 8), v.value, v.display);
        plus.open();
        plus.partial();
        qSQLelse();
        p.close();
        p.field(wrapped(v.piece, fi.negative, 9), v.value, v.display);
        p.open();
        p.partial();
        qSQLendif();
        p.close();
      } else {
        p.field(attributes ? wrapped(v.piece, fi.positive != 0 ? fi.positive : fi.negative, 7) : v.piece, v.value,
                v.display);
      }
      if (repeats) {
        p.open();
        p.partial();
        qSQLendif();
        p.close();
      }
      break;
    }
  }
  p.open();
  p.move_to(fi.column + fi.width());
  p.maybe_partial();
}

// Prints one line of the form (qSQLgetrepline, qSQLgetitems) under its
// condition.
void print_line(const FormLine& line, bool no_single_groups) {
  QueryState& q = query_state();
  const std::string condition =
      line.condition.empty() ? std::string() : qSQL_Condition(line.condition, 2, 0, line_type(line.kind));
  if (!condition.empty()) qSQLenterlinestr("IF (" + condition + ") THEN");
  if (no_single_groups) qSQLenterlinestr("IF NOT(KQCCT<2) THEN");
  const int width = q.form.width > 0 ? q.form.width : static_cast<int>(qSQLsetnum(62, 2));
  FormPrint p(line, width);
  for (const FormItem& fi : qSQLformitems(line.number)) place_item(p, fi, line);
  p.finish();
  if (no_single_groups) qSQLendif();
  if (!condition.empty()) qSQLendif();
}

std::vector<FormLine> of_kind(const std::vector<FormLine>& lines, char kind, int level = -1) {
  std::vector<FormLine> out;
  for (const FormLine& l : lines)
    if (l.kind == kind && (level < 0 || l.level == level)) out.push_back(l);
  return out;
}

std::string page_test(int lines) {
  return "IF KQLINE-" + num(lines) + "<0 THEN GOSUB " + num(kHeaderLine);
}

void header(const std::vector<FormLine>& lines) {
  QueryState& q = query_state();
  q.line = kHeaderLine;
  const int footer = static_cast<int>(of_kind(lines, 'F').size()) + (terminal() ? 2 : 0);
  if (qSQLhasfirstpage()) qSQLenterlinestr("IF KQPGE=0 THEN GOSUB " + num(kFirstPageLine));
  qSQLenterlinestr("IF KQPGE>0 THEN GOSUB " + num(kFooterLine));
  qSQLenterlinestr("IF KQSETX>0 THEN GOSUB " + num(kCopyLine));
  qSQLenterlinestr("LET KQPGE=KQPGE+1 \\ KQLINE=" + num(qSQLsetnum(60, 2) - footer));
  qSQLenterlinestr("LET KQPRINTED=0");
  if (terminal()) qSQLenterlinestr("IF KQPGE>1 THEN GOSUB " + num(kPagerLine));
  else qSQLenterlinestr("IF KQPGE>1 THEN LET KQLOS$(0)=\"<12>\"");
  for (const FormLine& l : of_kind(lines, 'H')) print_line(l, false);
  qSQLenterlinestr("LET KQLINE=KQLINE-KQPRINTED");
  qSQLentrtn();
}

void sub_headers(const std::vector<FormLine>& lines) {
  QueryState& q = query_state();
  q.line = kSubHeaderLine;
  for (int k = 1; k <= levels(); ++k) {
    const std::vector<FormLine> own = of_kind(lines, 'S', k);
    if (own.empty()) continue;
    report().levels[k] = q.line;
    const uint16_t hole = q.line;
    qSQLrem();
    qSQLenterlinestr("LET KQPRINTED=0");
    for (const FormLine& l : own) print_line(l, false);
    qSQLenterlinestr("LET KQLINE=KQLINE-KQPRINTED");
    qSQLentrtn();
    if (q.groupby[static_cast<std::size_t>(k - 1)].newpage)
      qSQLenterline(hole, "GOSUB " + num(kHeaderLine), false);
    else if (page_tests())
      qSQLenterline(hole, page_test(static_cast<int>(own.size())), false);
  }
}

void body(const std::vector<FormLine>& lines) {
  QueryState& q = query_state();
  q.line = kBodyLine;
  const std::vector<FormLine> own = of_kind(lines, 'B');
  if (own.empty()) {
    qSQLgosub(kCopyLine);
    qSQLentrtn();
    return;
  }
  const uint16_t hole = q.line;
  qSQLrem();
  qSQLenterlinestr("LET KQPRINTED=0");
  qSQLcalcper();
  for (const FormLine& l : own) print_line(l, false);
  qSQLgosub(kCopyLine);
  qSQLResetDistinct();
  qSQLenterlinestr("LET KQLINE=KQLINE-KQPRINTED");
  qSQLentrtn();
  if (page_tests()) qSQLenterline(hole, page_test(static_cast<int>(own.size())), false);
}

// The page test of a total, with the item copies held: the header the test
// may print shows the group just ended.
void total_page_test(int lines) {
  QueryState& q = query_state();
  qSQLenterlinestr("LET KQSETX=0");
  if (page_tests()) qSQLenterlinestr(page_test(lines));
  else qSQLrem();
  qSQLenterlinestr("LET KQSETX=1");
  (void)q;
}

void sub_totals(const std::vector<FormLine>& lines) {
  QueryState& q = query_state();
  q.line = kSubTotalLine;
  const int g = levels();
  const bool totals_only = qSQLtotalsonly();
  const char* supp = uGETenv("QSQLSUPPTOT");
  const bool no_single = supp && (*supp == 'Y' || *supp == 'y') && !totals_only;
  for (int k = 1; k <= g; ++k) {
    const std::vector<FormLine> own = of_kind(lines, 'G', k);
    if (own.empty()) continue;
    report().levels[10 + k] = q.line;
    qSQLcalcsum(k);
    if (no_single) qSQLenterlinestr("IF NOT(KQCCT<2) THEN");
    total_page_test(static_cast<int>(own.size()));
    if (no_single) qSQLendif();
    qSQLenterlinestr("LET KQPRINTED=0");
    for (const FormLine& l : own) print_line(l, no_single);
    qSQLenterlinestr("LET KQLINE=KQLINE-KQPRINTED");
    if (totals_only && k == g) qSQLResetDistinct();
    if ((!totals_only && k == g) || (totals_only && k == g - 1)) qSQLenterlinestr("LET KQDISTINCT = 1");
    qSQLentrtn();
  }
}

void end_totals(const std::vector<FormLine>& lines) {
  QueryState& q = query_state();
  q.line = kEndTotalsLine;
  const std::vector<FormLine> own = of_kind(lines, 'T');
  if (own.empty()) {
    qSQLentrtn();
    return;
  }
  qSQLcalctot();
  total_page_test(static_cast<int>(own.size()));
  qSQLenterlinestr("LET KQPRINTED=0");
  for (const FormLine& l : own) print_line(l, false);
  qSQLenterlinestr("LET KQLINE=KQLINE-KQPRINTED");
  qSQLentrtn();
}

void footer(const std::vector<FormLine>& lines) {
  QueryState& q = query_state();
  q.line = kFooterLine;
  qSQLenterlinestr("LET KQPRINTED=0");
  const std::vector<FormLine> own = of_kind(lines, 'F');
  if (!own.empty()) {
    if (terminal()) {
      qSQLrem();
    } else {
      // The page is filled with blank lines, so the footer ends it.
      const uint16_t test = q.line;
      qSQLenterlinestr("IF KQLINE > 0 THEN");
      qSQLenterlinestr("LET KQLINE=KQLINE-1");
      qSQLgosub(kBlankLine);
      qSQLgoto(test);
      qSQLendif();
    }
    for (const FormLine& l : own) print_line(l, false);
  }
  qSQLentrtn();
  if (terminal() && !own.empty())
    qSQLenterline(kFooterLine,
                  "PRINT @(0," + num(qSQLsetnum(60, 2) - static_cast<long>(own.size()) - 1) + ");", false);
}

// Printable bytes of a printer sequence as themselves, the others (and
// the quotes and "<" a literal cannot hold) as "<n>".
std::string escaped_sequence(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32 || c >= 127 || ch == '\'' || ch == '"' || ch == '<') out += "<" + num(c) + ">";
    else out += ch;
  }
  return out;
}

}  // namespace

std::string qSQL_SimpleTerminalAttributes(const std::string& piece, int attribute) {
  static const char* const kOn[] = {"<22>", "<20>", "<14>", "<28>"};
  static const char* const kOff[] = {"<2>", "<21>", "<15>", "<29>"};
  std::string on, off;
  for (int b = 0; b < 4; ++b) {
    if (!(attribute & (1 << b))) continue;
    on += kOn[b];
    off += kOff[b];
  }
  if (on.empty()) return piece;
  return "'" + on + "'" + piece + "'" + off + "'";
}

std::string qSQL_PrinterAttributes(const std::string& piece, int attribute, int place) {
  const QueryState& q = query_state();
  const int number = q.setline[7] >= '0' && q.setline[7] <= '9' ? q.setline[7] - '0' : 0;
  DictRecord table;
  qSQLread(kPrinterEntries * kPrinterEntryBytes, kPrinterTableAt + kPrinterTableStep * number, &table);
  auto entry = [&](int n) {
    std::string s = table.text(std::clamp(n, 0, kPrinterEntries - 1) * kPrinterEntryBytes, kPrinterEntryBytes);
    s = s.substr(0, s.find('\0'));
    return escaped_sequence(qSQLtruncate(s));
  };
  const std::string on = entry(attribute), off = entry(0);
  const std::string out = (on.empty() ? "" : "'" + on + "'") + piece + (off.empty() ? "" : "'" + off + "'");
  if (static_cast<int>(out.size()) > kWrappedMax) qSQLerr(751, kKindGenerator, place, q.report_name);
  return out;
}

void qSQLrepform() {
  QueryState& q = query_state();
  const std::vector<FormLine> lines = qSQLformlines();
  header(lines);
  sub_headers(lines);
  body(lines);
  sub_totals(lines);
  end_totals(lines);
  footer(lines);
  // The copies the lines asked for are taken by 52800, which ends here.
  qSQLenterline(q.copy_line, "RETURN", false);
}
