/*
 * Turns the parsed query in query_state() back into readable text and generates the lines that
 * print it. qSQLFirstPage drives the work: it moves q.line to the subroutine's start, writes the
 * titles and hands one SummaryLine to the clauses in turn. A clause opens with start, adds its
 * pieces and closes with end; a print line is written on a wrap or at end. Literal text is fixed
 * at generation, while parameter values go in as variables read when the report runs.
 */
#include "query/first_page.h"

#include <algorithm>

#include "query/clause_splitter.h"
#include "query/computed_variables.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/line_entry.h"
#include "query/output_destinations.h"
#include "query/query_tables.h"
#include "query/report_lines.h"
#include "query/report_pictures.h"
#include "query/where_conditions.h"

namespace {

constexpr int kBlankLine = 54935;
// Serves twice: as the left margin of a summary line and as the space wrap keeps free on the
// right.
constexpr int kIndent = 10;
constexpr int kWidthMax = 132;
constexpr int kNameChars = 18;
// The operator number of LIKE in a condition; it must agree with kOps below, which starts at
// operator 3.
constexpr int kLike = 6;

std::string num(long v) { return std::to_string(v); }

// One summary line being built: the format (inside its literal), the
// values of its parameter fields, and the printed length so far.
class SummaryLine {
 public:
  explicit SummaryLine(int limit) : limit_(limit) {}
  // Overwrites the format without printing it, so the previous clause must have been closed by
  // end.
  void start(const std::string& clause) {
    format_ = "'" + std::string(kIndent, ' ');
    length_ = kIndent;
    add(clause);
  }
  // A piece of literal text, wrapped onto a new line when it would pass
  // the limit.
  void add(const std::string& text) {
    // Wrapping comes before the text is added, so a piece is never split between lines. The length
    // counts the plain text, not its form inside the format.
    wrap(static_cast<int>(text.size()));
    format_ += qSQLformattext(text);
    length_ += static_cast<int>(text.size());
  }
  // A piece of format text printing length characters, with its values;
  // the format is made for the column (from 1) where the piece begins.
  template <class Format>
  void add_field(Format format, int length, const std::string& values) {
    // The wrap may move the piece to a new line, so the column can be worked out only after it.
    wrap(length);
    format_ += format(length_ + 1);
    // A value brings its own leading comma, so the values join into one list in the order of their
    // fields.
    values_ += values;
    length_ += length;
  }
  // Prints the line when it holds more than its indent.
  void end() {
    if (length_ > kIndent) emit();
    format_.clear();
    values_.clear();
    length_ = 0;
  }

 private:
  // With a limit of 80 a line holds 70 columns: at length 65 a piece of 6 wraps, one of 5 does
  // not. A line with nothing after its indent is not broken, so an overlong piece gets a line of
  // its own and runs past the limit.
  void wrap(int n) {
    if (length_ + n <= limit_ - kIndent || length_ <= kIndent) return;
    emit();
    format_ = "'" + std::string(kIndent, ' ');
    length_ = kIndent;
  }
  void emit() {
    // Closes the literal that start or wrap opened and passes along the values collected for this
    // line only.
    qSQLentrepline(format_ + "'", 0, values_);
    values_.clear();
  }
  std::string format_, values_;
  int length_ = 0;
  int limit_;
};

// The text of a field or variable: "REC.FIELD" with its occurrence, a
// variable by its name and arguments, a query expression in brackets.
std::string item_text(int rec, int item, int occ) {
  // Each form of the result ends in one blank, which select_clause and condition overwrite with
  // their own character.
  QueryState& q = query_state();
  if (rec == kVariableRecord) {
    const QVariable& v = qSQLvar_of(item);
    if (v.name.rfind("KQV", 0) == 0) return "(" + qSQLgetvar(item) + ") ";
    std::string t = v.name.substr(0, kNameChars);
    if (v.nargs > 0) {
      t += "(";
      for (int a = 0; a < v.nargs && a < static_cast<int>(v.args.size()); ++a)
        t += (a ? "," : "") + v.args[static_cast<std::size_t>(a)].name;
      t += ")";
    }
    return t + " ";
  }
  std::string t = q.files[static_cast<std::size_t>(rec - 1)].name.substr(0, 10) + "." +
                  q.fields[static_cast<std::size_t>(item)].name.substr(0, kNameChars);
  // A positive occurrence is a number; a negative one indexes the occurrence names, -1 being the
  // first.
  if (occ > 0) t += ":" + num(occ);
  else if (occ < 0) t += ":" + q.occnames[static_cast<std::size_t>(-occ - 1)].name.substr(0, kNameChars);
  return t + " ";
}

void select_clause(SummaryLine& line) {
  QueryState& q = query_state();
  line.start("SELECT ");
  // A named report is shown by its name alone, without its columns.
  if (!q.report_name.empty()) {
    line.add("REPORT " + q.report_name.substr(0, 10));
    line.end();
    return;
  }
  static const char* const kKinds[] = {"PCT ", "SUM ", "AVE ", "MIN ", "MAX "};
  int pct = 0, b = 0;
  for (std::size_t i = 0; i < q.selected.size(); ++i) {
    const QSelected& s = q.selected[i];
    std::string t;
    // The kind repeats every five: 1 is SUM, 5 is PCT, 6 is SUM OF and 10 is PCT OF.
    if (s.sum > 0) t = std::string(kKinds[s.sum % 5]) + (s.sum > 5 ? "OF " : "");
    std::string text = item_text(s.rec, s.item, s.occ);
    // The percent bases are taken in the order of the percent columns, so pct advances only here.
    // The trailing blank becomes the percent sign, as in "A.X%B.Y ".
    if (s.sum % 5 == 0 && s.sum > 0 && pct < static_cast<int>(q.percents.size())) {
      const QPercent& base = q.percents[static_cast<std::size_t>(pct++)];
      text.back() = '%';
      text += item_text(base.rec, base.item, base.occ);
    }
    t += text;
    if (s.heading > 0) {
      // The heading packs two query positions: 12020 means 12 and 20, and the 7 characters
      // strictly between them are printed.
      const int start = s.heading / 1000, end = s.heading % 1000;
      t += "PRINT \"" + q.query.substr(static_cast<std::size_t>(start + 1), static_cast<std::size_t>(end - start - 1)) +
           "\" ";
    }
    if (s.width > 0) t += "WIDTH " + num(s.width) + " ";
    if (s.distinct) t += "DISTINCT ";
    line.add(t);
    // Breaks are column counts from 1 and must ascend, since b moves on only when its break is
    // met.
    if (b < q.nbreaks && static_cast<int>(i + 1) == q.breaks[b]) {
      line.add("BREAK ");
      ++b;
    }
  }
  line.end();
}

// The date value of a date parameter, day first or month first as the
// dictionary's dates are; a day number through its month, day and year.
void parameter_date(int p, int type, int length) {
  const std::string v = "KQP" + num(p) + "99";
  if (type == 23) {
    qSQLdaynumberdate(v, p, length);
    return;
  }
  const bool four = type == 27 || type == 28;
  const std::string first = four ? "1000000" : "10000", second = four ? "10000" : "100";
  const std::string year = four ? v + "/10000" : "MOD(" + v + "/10000,100)";
  const bool month_first = qSQLdatfm() != 0;
  // The value is taken as year, month, day. With whole-number division 19970314 gives 140397 day
  // first, 31497 month first, and 14031997 day first with a four-digit year.
  qSQLenterlinestr("LET KQLD" + num(p) + "=MOD(" + v + ",100)*" + (month_first ? second : first) + "+MOD(" + v +
                   "/100,100)*" + (month_first ? first : second) + "+" + year);
}

// One WHERE condition.
void condition(char letter, SummaryLine& line) {
  QueryState& q = query_state();
  const int n = letter - 'A';
  // Letter A is condition 0; a letter beyond the conditions adds nothing.
  if (n < 0 || n >= static_cast<int>(q.conds.size())) return;
  const QCondition& c = q.conds[static_cast<std::size_t>(n)];
  std::string t = c.summary ? "SUM OF " : "";
  std::string left = item_text(c.lrec, c.litem, c.locc);
  // Start and length are packed by hundreds: 305 turns "A.X " into "A.X(3,5) ".
  if (c.substring) left.back() = '(', left += num(c.substring / 100) + "," + num(c.substring % 100) + ") ";
  static const char* const kOps[] = {"<> ", "<= ", ">= ", "LIKE ", "> ", "< ", "= "};
  t += left + (c.op >= 3 && c.op <= 9 ? kOps[c.op - 3] : "");
  if (c.rkind == 1) {
    line.add(t + item_text(c.rrec, c.ritem, c.rocc));
    return;
  }
  // Anything that is neither a field nor a parameter is copied from the query as it was typed.
  if (c.rkind != 3) {
    line.add(t + q.query.substr(static_cast<std::size_t>(c.rpos), static_cast<std::size_t>(c.rlen)) + " ");
    return;
  }
  // Added apart from the value, so a line may wrap between the operator and the value.
  line.add(t);
  // A parameter: the value typed at the prompt.
  const QParam& p = q.params[static_cast<std::size_t>(c.ritem - 1)];
  qSQLfld(p.rec, p.item, 0, true);
  // A copy, so the attributes of the parameter's field stay fixed through the calls below.
  const QCurrent cur = q.cur;
  const std::string v = "KQP" + num(c.ritem);
  if (cur.type >= 16 && cur.type <= 20) {
    // The first quote leaves the literal for the S field and the second returns to it. The 3 extra
    // columns are the two printed quotation marks and the blank.
    line.add_field([&](int) { return "<34>'S" + num(cur.length) + "'<34> "; }, cur.length + 3,
                   "," + v + (c.op == kLike ? "97$" : "99$"));
  } else if (cur.type >= 21 && cur.type <= 35) {
    // This assignment is written at once while the print line is still being collected, so KQLD is
    // set before it is printed.
    parameter_date(c.ritem, cur.type, cur.length);
    const bool wide = cur.type == 27 || cur.type == 28 || (cur.type == 23 && cur.length >= 10);
    line.add_field(
        [&](int at) {
          // The pattern is printed first and the T then goes back to its first column, which is
          // why the format needs to know where it begins.
          return std::string(wide ? "DD/DD/DDDD" : "DD/DD/DD") + "'L8_0L7DT" + num(at) + "OD" + (wide ? "10" : "8") +
                 ".0L7 ' ";
        },
        (wide ? 10 : 8) + 1, ",KQLD" + num(c.ritem));
  } else {
    // A negative number of decimals prints with 4.
    const int decimals = cur.decimals < 0 ? 4 : cur.decimals;
    line.add_field([&](int) { return "'F" + num(cur.length) + "." + num(decimals) + "' "; }, cur.length + 1,
                   "," + v + "99");
  }
}

void where_clause(SummaryLine& line) {
  QueryState& q = query_state();
  std::string text;
  // The first stage with any text supplies the whole clause; the files are tried from last to
  // first only when these four have none.
  for (char s : {'Z', 'Y', 'V', 'X'})
    if (text.empty()) text = qSQLstagetext(s);
  for (int f = static_cast<int>(q.files.size()); f >= 1 && text.empty(); --f)
    text = qSQLstagetext(static_cast<char>('A' + f - 1));
  if (text.empty()) return;
  line.start("WHERE ");
  // Capital letters stand for conditions; other characters are connectives or brackets, and those
  // not listed are copied unchanged.
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') condition(c, line);
    else if (c == '&') line.add("AND ");
    else if (c == '|') line.add("OR ");
    else if (c == ')') line.add(") ");
    else line.add(std::string(1, c));
  }
  line.end();
}

}  // namespace

bool qSQLhasfirstpage() {
  const QueryState& q = query_state();
  const QReport& r = q.report;
  return q.setline[130] == 'Y' && !q.to_terminal && !r.dif && !r.binary && !r.mail;
}

void qSQLFirstPage() {
  QueryState& q = query_state();
  q.line = kFirstPageLine;
  qSQLrundate();
  qSQLtitleline();
  const int width = static_cast<int>(qSQLsetnum(62, 2));
  // Centres a block of 70 columns: width 132 gives 31, so the titles start at columns 36 and 71.
  // Narrower pages keep 5 and 40.
  const int k = width > 70 ? (width - 70) / 2 : 0;
  qSQLentrepline("T" + num(k + 5) + "'" + qSQLformattext(qSQLgeterm(831, 30, false)) + "'T" + num(k + 40) + "'" +
                     qSQLformattext(qSQLgeterm(337, 30, false)) + "'",
                 0, "");
  qSQLgosub(kBlankLine);
  // A report form's lines are as wide as the form.
  const int limit = q.is_report && q.form.width > 0 ? q.form.width : width;
  SummaryLine line(std::min(limit, kWidthMax));
  select_clause(line);
  line.start("FROM ");
  for (const QFile& f : q.files) line.add(f.name.substr(0, 10) + " ");
  line.end();
  int start = 0, end = 0;
  // Only end is used from the clause found; the text itself begins at q.for_start.
  if (q.for_start >= 0 && qSQLclause(kClFor, &start, &end) && end > q.for_start) {
    line.start("FOR ");
    line.add(qSQLtruncate(q.query.substr(static_cast<std::size_t>(q.for_start),
                                         static_cast<std::size_t>(end - q.for_start))));
    if (q.level_value > 0) line.add(" LEVEL " + num(q.level_value));
    line.end();
  }
  where_clause(line);
  auto order = [&](const char* clause, const std::vector<QOrder>& items, bool group) {
    bool any = false;
    // Entries with a negative item are passed over, and a clause made up only of those prints no
    // line.
    for (const QOrder& o : items) any = any || o.item >= 0;
    if (!any) return;
    line.start(clause);
    for (const QOrder& o : items) {
      if (o.item < 0) continue;
      std::string t = item_text(o.rec, o.item, o.occ);
      if (group && o.newpage) t += "NEWPAGE ";
      if (!group && o.dir == 'D') t += "DES ";
      line.add(t);
    }
    line.end();
  };
  order("GROUP BY ", q.groupby, true);
  order("SORT BY ", q.sortby, false);
  qSQLenterlinestr("LET KQLOS$(0)=\"<12>\"");
  qSQLentrtn();
}
