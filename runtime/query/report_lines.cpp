/*
 * Writes the numbered BASIC lines that print a report: page header, detail line, group headings,
 * group totals and end totals. qSQLrepline runs the steps in order, and page_header must come
 * before the others because it counts the printed lines per record type that the later page checks
 * use. Printed text is collected in a PrintLine, cut into parts when the format grows long, and
 * turned into statements by qSQLentrepline. Two pieces of shared query state tie the steps
 * together: q.line, the line number where generation continues, and q.cur, the field found by the
 * latest qSQLfld call.
 */
#include "query/report_lines.h"

#include <algorithm>
#include <vector>

#include "qrt/config_access.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/first_page.h"
#include "query/line_entry.h"
#include "query/output_destinations.h"
#include "query/query_tables.h"
#include "query/report_forms.h"
#include "query/report_pictures.h"
#include "query/report_totals.h"

namespace {

// Fixed line numbers where the generated subroutines begin; GOSUB statements refer to these
// numbers, so each block must fit in front of the next one.
constexpr int kHeaderLine = 53000, kDetailLine = 53200, kEndTotalsLine = 53400;
constexpr int kSubHeaderLine = 53500, kSubTotalLine = 53900;
constexpr int kWriteLine = 54940;
// Format or value text beyond this many characters is continued in another part of the same
// printed line. It is a threshold, not a hard cap: a single long piece can exceed it.
constexpr int kFormatLimit = 100;
constexpr int kDifLineMax = 190;
constexpr int kUnderlineMax = 79;

std::string num(long v) { return std::to_string(v); }
QReport& report() { return query_state().report; }
int page_width() { return static_cast<int>(qSQLsetnum(62, 2)); }
bool terminal() { return query_state().to_terminal; }
int start_column() { return report().dif ? 1 : 3; }
int levels() { return static_cast<int>(query_state().groupby.size()); }

// The record type of selected item i (from 0): with an equivalent-record
// group, one type per BREAK segment.
int record_type(int i) {
  const QueryState& q = query_state();
  if (q.equiv_first == 0) return 1;
  int type = 1;
  // Counts the segment starts at or before item i. With breaks 3 and 5, items 0 to 2 are type 1,
  // items 3 and 4 type 2, and item 5 onwards type 3.
  for (int b = 0; b < q.nbreaks; ++b)
    if (i >= q.breaks[b]) ++type;
  return type;
}

// Multiples of 5 are percentages and print as totals even in a detail report; other summaries do
// so only when the report shows totals alone.
bool summary_shown_as_total(const QSelected& s) { return s.sum > 0 && (qSQLtotalsonly() || s.sum % 5 == 0); }
bool date_type(int t) { return t >= 21 && t <= 35; }
bool summary_item(const QSelected& s) {
  return s.sum > 0 || (s.rec == kVariableRecord && qSQLvar_of(s.item).kind == 5);
}

// The value of an item in a value list: prefix, name, total letter.
std::string value_of(const QSelected& s, int n, const std::string& prefix, const std::string& suffix) {
  qSQLfld(s.rec, s.item, s.occ, true);
  // Copied, because q.cur is overwritten by the next field lookup.
  const QCurrent c = query_state().cur;
  // Dates print from the KQLD variable that date_values filled earlier, so n must be the same
  // position counted from 1. Item 3 of type 26 gives ",KQLD3$".
  if (date_type(c.type)) return ",KQLD" + num(n) + (c.type == 26 ? "$" : "");
  if (qSQLstrtype(c.type)) {
    const std::string v = prefix + c.gen + suffix + "$";
    return report().strip ? ",TRUN$(" + v + ",1)" : "," + v;
  }
  return "," + prefix + c.gen + suffix;
}

// The total variable's letter of a summary item printed as a total.
std::string total_suffix(const QSelected& s, int pct) {
  if (!summary_shown_as_total(s)) return "";
  if (s.sum % 5 == 0) return "P" + qSQLpctletters(pct);
  // Sums 1 to 4 give S, A, L and H, and 6 to 9 repeat them: sum 7 is (7-1)%5 = 1, so A. Multiples
  // of 5 have already returned above.
  return std::string(1, "SALHP"[(s.sum - 1) % 5]);
}

// A printed line in parts: the format so far, its values, and the absolute
// column where the part begins (a part after a partial line starts again at
// column 1).
struct PrintLine {
  std::string format, values;
  int base = 1;
  bool empty() const { return format.empty(); }
  // Turns an absolute column into one relative to this part: with base 41, column 50 becomes 10.
  int at(int column) const { return column - base + 1; }
  void full() {
    // Column 0 tells qSQLentrepline that the printed line ends here.
    qSQLentrepline(format, 0, values);
    clear();
  }
  // Emits the part up to column (absolute), the next part starting there.
  void partial(int column) {
    qSQLentrepline(format, column - base + 1, values);
    clear();
    // Must follow clear(), which puts base back to 1.
    base = column;
  }
  void clear() {
    format.clear();
    values.clear();
    base = 1;
  }
};

// The underline: dashes over the page width, at most 79 in one part.
void underline() {
  const int w = page_width();
  // Above 80 columns the dashes take two parts and total one less than the page width: width 132
  // gives 79 and then 52.
  if (w > kUnderlineMax + 1) {
    qSQLentrepline("'" + std::string(kUnderlineMax, '-') + "'", kUnderlineMax + 1, "");
    qSQLentrepline("'" + std::string(static_cast<std::size_t>(w - 80), '-') + "'", 0, "");
  } else {
    qSQLentrepline("'" + std::string(static_cast<std::size_t>(std::min(w, kUnderlineMax)), '-') + "'", 0, "");
  }
}

// Lays out the column headings and measures them in the same pass. The counts left in
// lines_per_type and record_types drive the page checks of detail_line and sub_headers.
void page_header() {
  QueryState& q = query_state();
  QReport& r = report();
  q.line = kHeaderLine;
  // KQLINE starts at the full page length here; the last LET of this subroutine takes off what the
  // header itself uses.
  qSQLenterlinestr("LET KQPGE=KQPGE+1 \\ KQLINE=" + num(qSQLsetnum(60, 2)));
  if (qSQLhasfirstpage()) qSQLenterlinestr("IF KQPGE=1 THEN GOSUB " + num(kFirstPageLine));
  if (terminal()) {
    qSQLenterlinestr("IF KQPGE>1 THEN GOSUB 58000");
    underline();
  } else {
    qSQLenterlinestr("IF KQPGE>1 THEN LET KQLOS$(0)=\"<12>\"");
  }
  qSQLrundate();
  qSQLtitleline();
  const int w = page_width();
  // Widens the gaps on pages over 70 columns. Width 132 gives k = 31, so the fields start at
  // columns 45, 114 and 121. qSQLtitleline uses the same sums, which keeps the two lines aligned.
  const int k = w > 70 ? (w - 70) / 2 : 0;
  auto label = [](int message, int chars) { return qSQLformattext(qSQLgeterm(message, chars, false)); };
  qSQLentrepline("T" + num(14 + k) + "'" + label(337, 30) + "'T" + num(52 + 2 * k) + "'" + label(329, 5) + ": 'T" +
                     num(59 + 2 * k) + "F4.0",
                 0, ",KQPGE");
  // Column headings: only the first record type's items have one.
  const int start = start_column();
  int column = start, type = 1;
  PrintLine line;
  for (std::size_t i = 0; i < q.selected.size(); ++i) {
    std::string heading;
    const int width = qSQLgetcolwid(q.selected[i], r.dif, &heading);
    const int item_type = record_type(static_cast<int>(i));
    // An item needs its width plus one blank. On an 80-column page an item of width 19 still fits
    // at column 60, while width 20 starts a new line. A new record type also starts a new line.
    if (column + width + 1 > w || item_type > type) {
      if (type == 1 && !line.empty()) line.full();
      // Counts the finished line under the old type, so this has to happen before type moves on.
      // Lines of later types are counted although their headings are not printed.
      ++r.lines_per_type[type];
      if (item_type > type) type = item_type;
      column = start;
      line.clear();
    }
    const std::string piece = "T" + num(line.at(column)) + "'" + qSQLformattext(heading) + "'";
    if (static_cast<int>(line.format.size() + piece.size()) > kFormatLimit && !line.empty()) line.partial(column);
    // Built again instead of reusing piece, since partial() may just have moved the base and with
    // it the relative column.
    if (type == 1) line.format += "T" + num(line.at(column)) + "'" + qSQLformattext(heading) + "'";
    column += width + 1;
  }
  if (column > start) {
    if (type == 1 && !line.empty()) line.full();
    ++r.lines_per_type[type];
  }
  r.record_types = type;
  underline();
  // Takes off the heading lines plus 3, and 6 more on a terminal: two heading lines cost 5 on a
  // printer and 11 on a terminal.
  qSQLenterlinestr("LET KQLINE=KQLINE-" + num(r.lines_per_type[1] + 3 + (terminal() ? 6 : 0)));
  qSQLentrtn();
}

// The items of one printed group line (the detail line, or a totals-only
// group line): their columns, pictures and values; totals give the prefix
// "B" for items that are no summaries.
void item_columns(bool totals_only) {
  QueryState& q = query_state();
  const int w = page_width();
  const int start = start_column();
  int column = start, type = 1;
  int pct = 0;
  PrintLine line;
  const int n = static_cast<int>(q.selected.size());
  // DIF: the field separator between two items, its bytes as "<n>".
  std::string separator;
  int separator_length = 0;
  // Stops at the first zero byte or after ten. The length counts the bytes sent, not the
  // characters of their "<n>" spelling: bytes 34 and 44 give "<34><44>" with length 2.
  for (int b = 0; b < 10 && q.setline[72 + b] != 0; ++b, ++separator_length)
    separator += "<" + num(q.setline[72 + b]) + ">";
  for (int i = 0; i < n; ++i) {
    QSelected& s = q.selected[static_cast<std::size_t>(i)];
    // Numbers the percentage items from 1 in selection order. date_values and totals_of_level
    // count the same way, so an item gets the same letters in all three.
    if (s.sum % 5 == 0 && s.sum > 0) ++pct;
    qSQLfld(s.rec, s.item, s.occ, true);
    const QCurrent c = q.cur;
    // s.width packs two numbers: the column width in the hundreds and an optional display limit in
    // the last two digits. 1208 means a column of 12 showing at most 8.
    int width = s.width / 100;
    int display = c.length + ((s.sum == 1 || s.sum == 6) ? 2 : 0);
    if (s.width % 100 > 0 && s.width % 100 < display) display = s.width % 100;
    const int item_type = record_type(i);
    // DIF records do not wrap at the page width; the split further down only divides the
    // statement, not the record.
    if (!report().dif && (column + width + 1 > w || item_type > type)) {
      if (!line.empty()) line.full();
      if (item_type > type) {
        // Closes the IF block of the previous record type. The first block is opened by
        // detail_line, which also closes the last one, so the IF and ENDIF lines balance across
        // both functions.
        qSQLendif();
        type = item_type;
        qSQLenterlinestr("IF KQRECTYP=" + num(type) + " THEN");
      }
      column = start;
      line.clear();
    }
    PictureOptions o;
    o.length = display;
    if (totals_only && summary_shown_as_total(s)) o.decimals = qSQLtotalscale(s);
    int length = 0;
    std::string picture = qSQLpict(s, line.at(column), o, &length);
    const std::string prefix = totals_only && !summary_item(s) ? "B" : "";
    const std::string value = value_of(s, i + 1, prefix, total_suffix(s, pct));
    // Splits before the item is added, when the format, the values or a DIF line would grow too
    // long. The picture has to be made again because its column now counts from the new part.
    if (!s.distinct && !line.empty() &&
        (line.format.size() + picture.size() > kFormatLimit || line.values.size() + value.size() > kFormatLimit ||
         (report().dif && column + 1 + width > kDifLineMax))) {
      line.partial(column);
      picture = qSQLpict(s, line.at(column), o, &length);
    }
    if (s.distinct) {
      const std::string previous = qSQLgenname(s.rec, "P", s.item, s.occ, c.decimals > 0 ? c.decimals : 0);
      const char sx = qSQLstrtype(c.type) ? '$' : ' ';
      // At run time a value equal to the one in the previous row is left blank, unless KQDISTINCT
      // is set. The previous value sits in the variable with prefix "P" that reset_distinct fills.
      qSQLenterlinestr("IF KQDISTINCT=0 AND " + previous + sx + "=" + prefix + c.gen + sx + " THEN");
      // Both branches print what has been collected so far, one without this item and one with it.
      // They must end at the same column, because the items that follow are generated once for
      // both.
      PrintLine without = line;
      if (i + 1 < n) without.partial(column + width + 1);
      else without.full();
      qSQLelse();
      line.format += picture;
      line.values += value;
      if (i + 1 < n) line.partial(column + width + 1);
      else line.full();
      qSQLendif();
      column += width + 1;
      line.clear();
      // clear() has put base back to 1, but the printed line goes on at this column.
      line.base = column;
      continue;
    }
    line.format += picture;
    line.values += value;
    if (report().dif && i + 1 < n) {
      line.format += "'" + separator + "'";
      column += separator_length;
    }
    column += width + 1;
  }
  if (!line.empty()) line.full();
}

// Emits the conversion of date items into the KQLD variables. It has to come before item_columns,
// whose PRINT lines read them.
void date_values(bool totals_only) {
  QueryState& q = query_state();
  const bool equivalent = q.equiv_first != 0;
  int pct = 0;
  for (std::size_t i = 0; i < q.selected.size(); ++i) {
    const QSelected& s = q.selected[i];
    if (s.sum % 5 == 0 && s.sum > 0) ++pct;
    qSQLfld(s.rec, s.item, s.occ, true);
    if (!date_type(q.cur.type)) continue;
    // With several record types, converts just the dates that belong to the type of the current
    // row.
    if (equivalent) qSQLenterlinestr("IF KQRECTYP=" + num(record_type(static_cast<int>(i))) + " THEN");
    const std::string prefix = totals_only && !summary_item(s) ? "B" : "";
    qSQLevaldate(prefix, s, static_cast<int>(i + 1), total_suffix(s, pct));
    if (equivalent) qSQLendif();
  }
}

// Saves the current values as the previous ones for the next row's comparison and clears
// KQDISTINCT. Its lines must run after the row is printed, or every value would equal itself and
// be left blank.
void reset_distinct() {
  QueryState& q = query_state();
  std::string line = "LET KQDISTINCT=0";
  for (const QSelected& s : q.selected) {
    if (!s.distinct) continue;
    qSQLfld(s.rec, s.item, s.occ, true);
    const QCurrent c = q.cur;
    const std::string previous = qSQLgenname(s.rec, "P", s.item, s.occ, c.decimals > 0 ? c.decimals : 0);
    const char sx = qSQLstrtype(c.type) ? '$' : ' ';
    const std::string prefix = qSQLtotalsonly() && !summary_item(s) ? "B" : "";
    const std::string item = previous + sx + "=" + prefix + c.gen + sx;
    // Starts a new LET statement when the next assignment would make this one too long.
    if (line.size() + item.size() > kFormatLimit) {
      qSQLenterlinestr(line);
      line = "LET " + item;
    } else {
      line += (line.size() > 4 ? " \\ " : "") + item;
    }
  }
  qSQLenterlinestr(line);
}

void detail_line() {
  QueryState& q = query_state();
  const bool totals_only = qSQLtotalsonly();
  if (totals_only) qSQLcalcsum(levels());
  else qSQLcalcper();
  const bool equivalent = q.equiv_first != 0;
  if (report().dif) {
    // A delimited file has no pages.
    qSQLrem();
  } else {
    // One page check per record type, since the types may take different numbers of lines. The
    // counts come from page_header.
    for (int k = 1; k <= report().record_types; ++k) {
      if (equivalent) qSQLenterlinestr("IF KQRECTYP=" + num(k) + " THEN");
      qSQLgosubhdr(std::max(1, report().lines_per_type[k]), false);
      qSQLuqline(std::max(1, report().lines_per_type[k]));
      if (equivalent) qSQLendif();
    }
  }
  date_values(totals_only);
  // Opens the block for type 1; item_columns switches to the later types inside it.
  if (equivalent) qSQLenterlinestr("IF KQRECTYP=1 THEN");
  item_columns(totals_only);
  if (equivalent) qSQLendif();
  if (terminal()) qSQLstma85();
  reset_distinct();
  qSQLentrtn();
}

// The total lines of one level (the end totals: levels + 1).
int totals_of_level(int level) {
  QueryState& q = query_state();
  const bool detail = !qSQLtotalsonly();
  const int w = page_width();
  int count = 0;
  // Dashes under every summary column, then the totals.
  auto walk = [&](bool dashes) {
    const int start = start_column();
    int column = start, pct = 0;
    PrintLine line;
    for (const QSelected& s : q.selected) {
      if (s.sum % 5 == 0 && s.sum > 0) ++pct;
      const int width = s.width / 100;
      // A row of columns without any summary leaves the line empty, so it is neither printed nor
      // counted.
      if (column + width + 1 > w) {
        if (!line.empty()) {
          line.full();
          ++count;
        }
        column = start;
      }
      if (s.sum > 0) {
        qSQLfld(s.rec, s.item, s.occ, true);
        // Same display width as in item_columns, which keeps a total under its detail column.
        int display = q.cur.length + ((s.sum == 1 || s.sum == 6) ? 2 : 0);
        if (s.width % 100 > 0 && s.width % 100 < display) display = s.width % 100;
        if (dashes) {
          line.format += "T" + num(line.at(column)) + "'" + std::string(static_cast<std::size_t>(display), '-') + "'";
        } else {
          PictureOptions o;
          o.length = display;
          o.decimals = qSQLtotalscale(s);
          if (o.decimals.empty()) o.decimal_prefix = "B";
          int length = 0;
          line.format += qSQLpict(s, line.at(column), o, &length);
          const std::string letter = s.sum % 5 == 0 ? "P" + qSQLpctletters(pct) : std::string(1, "SALHP"[(s.sum - 1) % 5]);
          qSQLfld(s.rec, s.item, s.occ, true);
          // The position comes from the element's address, so s has to stay a reference into
          // q.selected; a copy would give a meaningless number.
          line.values += date_type(q.cur.type) ? ",KQLD" + num(static_cast<long>(&s - &q.selected[0]) + 1)
                                               : "," + q.cur.gen + letter + (q.cur.type == 26 ? "$" : "");
        }
        // Checked after adding, so a part may pass the limit by one piece. The next part starts at
        // the following item's column.
        if (line.format.size() > kFormatLimit) line.partial(column + width + 1);
      }
      column += width + 1;
    }
    if (!line.empty()) {
      line.full();
      ++count;
    }
  };
  // A detail report frames the totals with dashes above and below, so totals that fit one line
  // count as 3. A totals-only report prints just the totals.
  if (detail) walk(true);
  walk(false);
  if (detail) walk(true);
  if (q.setline[68]) {
    // Group counts are indented by level: level 1 at column 2, level 3 at column 6. The end totals
    // go back to column 2.
    const bool end = level > levels();
    const std::string text = qSQLformattext(qSQLgeterm(end ? 335 : 334, 15, false));
    qSQLentrepline("T" + num(end ? 2 : 2 * (level - 1) + 2) + "'" + text + "'OF6.0", 0, ",KQCCT");
  }
  return count;
}

// DIF, binary and mail-merge output hold the records alone: no group
// headings, no total lines, no count lines.
bool records_only() {
  const QReport& r = report();
  return r.dif || r.binary || r.mail;
}

void sub_headers() {
  QueryState& q = query_state();
  QReport& r = report();
  q.line = kSubHeaderLine;
  const int g = levels();
  // In a totals-only report the innermost group has no heading, as its single line is written by
  // sub_totals.
  const int last = qSQLtotalsonly() ? g - 1 : g;
  for (int i = 1; i <= last; ++i) {
    r.levels[i] = q.line;
    // The level still gets a subroutine that does nothing but return, so its entry in r.levels
    // stays a valid target.
    if (records_only()) {
      qSQLrem();
      qSQLentrtn();
      continue;
    }
    const QOrder& o = q.groupby[static_cast<std::size_t>(i - 1)];
    // Asks for two lines plus the lines of one record but takes off only two, so a heading is not
    // left alone at the foot of a page.
    qSQLgosubhdr(r.lines_per_type[1] + 2, o.newpage);
    qSQLuqline(2);
    if (terminal()) qSQLprint();
    else qSQLenterlinestr("LET KQLOS$(0)=\"<10>\"");
    if (o.item < 0) {
      qSQLentrepline("T" + num(2 * (i - 1) + 2) + "' " + qSQLformattext(qSQLgeterm(333, 10, false)) + " ',F1.0,' " +
                         qSQLformattext(qSQLgeterm(336, 15, false)) + ": 'F3.0",
                     0, ",KQBLEV,KQLSQ2[KQBLEV]");
    } else {
      QSelected s;
      s.rec = o.rec;
      s.item = o.item;
      s.occ = o.occ;
      const DictRecord field = qSQLfieldrec(o.item);
      const std::string description = field.name(36, 36);
      qSQLfld(o.rec, o.item, o.occ, true);
      const int type = q.cur.type;
      std::string format;
      if (!description.empty()) format = "T" + num(2 * (i - 1) + 2) + "'" + qSQLformattext(description) + " : '";
      // Slot 0 is free for the group's date because selected items are numbered from 1.
      if (date_type(type)) qSQLevaldate("", s, 0, "");
      PictureOptions opt;
      opt.group = true;
      int length = 0;
      // The value follows the description and its " : ". At level 1 a 6-character description
      // fills columns 2 to 7, the separator 8 to 10, and the value starts at 11, which is 6 + 5 +
      // 0.
      format += qSQLpict(s, static_cast<int>(description.size()) + 5 + 2 * (i - 1), opt, &length);
      qSQLfld(o.rec, o.item, o.occ, true);
      const std::string value = date_type(type) ? ",KQLD0" + std::string(type == 26 ? "$" : "")
                                                : "," + q.cur.gen + (qSQLstrtype(type) ? "$" : "");
      qSQLentrepline(format, 0, value);
    }
    qSQLentrtn();
  }
}

void sub_totals() {
  QueryState& q = query_state();
  QReport& r = report();
  q.line = kSubTotalLine;
  const int g = levels();
  for (int i = 1; i <= g; ++i) {
    // Totals entries are kept 10 above the heading entries: level 2 has its heading in levels[2]
    // and its totals in levels[12].
    r.levels[10 + i] = q.line;
    // The innermost group of a totals-only report is the printed row itself. detail_line does not
    // set q.line, so its subroutine lands at the entry just recorded.
    if (qSQLtotalsonly() && i == g) {
      if (r.binary) qSQLbinliner();
      else detail_line();
      continue;
    }
    if (records_only()) {
      qSQLenterlinestr("LET KQCC" + num(i) + "=KQCC");
      if (qSQLtotalsonly() && g > 1 && qSQLsetnum(126, 2) > 0) {
        if (i == g) qSQLenterlinestr("LET KQCX=KQCX+1");
        if (i == g - 1) qSQLenterlinestr("LET KQCX=0");
      }
      qSQLentrtn();
      continue;
    }
    qSQLcalcsum(i);
    if (!qSQLtotalsonly()) {
      const char* supp = uGETenv("QSQLSUPPTOT");
      // Placed after the lines from qSQLcalcsum, so those still run when a group of fewer than two
      // records skips its total lines.
      if (supp && (*supp == 'Y' || *supp == 'y')) qSQLenterlinestr("IF KQCCT<2 THEN RETURN");
    }
    // The page check must run before the totals, but the number of lines is known only after they
    // are generated. Two line numbers are kept free and filled in afterwards; qSQLgosubhdr and
    // qSQLuqline emit at most one line each, so they fit.
    const uint16_t holes = q.line;
    q.line = static_cast<uint16_t>(q.line + 2);
    const int count = totals_of_level(i);
    // After the innermost totals that were printed, the next row shows its distinct columns in
    // full even if their values have not changed.
    if ((!qSQLtotalsonly() && i == g) || (qSQLtotalsonly() && i == g - 1)) qSQLenterlinestr("LET KQDISTINCT =1 ");
    qSQLentrtn();
    const uint16_t after = q.line;
    q.line = holes;
    // The extra line makes room for the count line that totals_of_level may add but does not
    // include in its result.
    qSQLgosubhdr(count + 1, false);
    qSQLuqline(count + 1);
    q.line = after;
  }
}

void end_totals() {
  QueryState& q = query_state();
  q.line = kEndTotalsLine;
  // Without groups a totals-only report has a single row, so for DIF and binary output that row is
  // written here instead of total lines.
  if (qSQLtotalsonly() && levels() == 0 && (report().dif || report().binary)) {
    // One set of totals: the report's only record is its line.
    if (report().binary) {
      qSQLbinliner();
      return;
    }
    qSQLcalctot();
    date_values(true);
    item_columns(true);
    qSQLentrtn();
    return;
  }
  if (records_only()) {
    qSQLentrtn();
    return;
  }
  // The same two reserved line numbers as in sub_totals, filled once the count is known.
  const uint16_t holes = q.line;
  q.line = static_cast<uint16_t>(q.line + 2);
  qSQLcalctot();
  // One level above the last group selects the wording and indent of the end totals.
  const int count = totals_of_level(levels() + 1);
  qSQLentrtn();
  const uint16_t after = q.line;
  q.line = holes;
  qSQLgosubhdr(count + 1, false);
  qSQLuqline(count + 1);
  q.line = after;
}

}  // namespace

void qSQLResetDistinct() { reset_distinct(); }

std::string qSQLformattext(const std::string& text) {
  std::string t = text;
  // A single quote would end the literal inside the format. Replacing it with a blank keeps the
  // length, so columns do not shift: "Owner's" becomes "Owner s".
  std::replace(t.begin(), t.end(), '\'', ' ');
  return qSQLlitstr(t);
}

void qSQLtitleline() {
  const int w = page_width();
  const int k = w > 70 ? (w - 70) / 2 : 0;
  auto label = [](int message, int chars) { return qSQLformattext(qSQLgeterm(message, chars, false)); };
  qSQLentrepline("'" + label(327, 5) + ": 'T8A10T" + num(14 + k) + "A40T" + num(52 + 2 * k) + "'" + label(328, 5) +
                     ": 'T" + num(59 + 2 * k) + "A11",
                 0, ",KQLUS$,\"" + qSQLlitstr(qSQLgethdr()) + "\",KQLD1$");
}

// Emits one part of a printed line. Column 0 ends the line; a positive column is where the next
// part starts. A terminal prints directly, while other output is formatted into KQLOL$ and handed
// to the write subroutine.
void qSQLentrepline(const std::string& format, int column, const std::string& values) {
  const bool screen = terminal();
  const bool strip = report().strip && column > 0;
  std::string text = "LET KQL2$=\"" + format;
  if (screen) text += column > 0 ? "Z\"" : "\"";
  else text += "L10T1Z\"";
  // Gives the length of the part, so that its trailing blanks count too: next column 41 means 40
  // characters. Stripped output sets KQL from the trimmed text instead.
  if (!screen && column > 0 && !strip) text += " \\ KQL =" + num(column - 1);
  qSQLenterlinestr(text);
  std::string print = "PRINT USING KQL2$" + values;
  if (!screen) print += ",KQLOL$";
  else if (values.empty()) print += ",";
  qSQLenterlinestr(print);
  // A stripped partial line keeps what it printed, without its blanks.
  if (strip) qSQLenterlinestr("LET KQLOL$=TRUN$(KQLOL$,1) \\ KQL=LEN(KQLOL$)");
  // Partial lines enter the write subroutine two line numbers later than complete ones.
  if (!screen) qSQLgosub(column > 0 ? kWriteLine + 2 : kWriteLine);
}

// Emits the check for a new page but takes no lines off. Callers add qSQLuqline afterwards,
// because the header subroutine sets KQLINE anew and would wipe out an earlier deduction. With 4
// lines needed and 3 left, 3-4 is below 0 and the header is printed.
void qSQLgosubhdr(int lines, bool newpage) {
  if (newpage) qSQLenterlinestr("IF KQCB<>0 THEN GOSUB " + num(kHeaderLine));
  else if (query_state().setline[131] != 'N')
    qSQLenterlinestr("IF KQLINE-" + num(lines) + "<0 AND KQPGE>0 THEN GOSUB " + num(kHeaderLine));
}

void qSQLuqline(int lines) { qSQLenterlinestr("LET KQLINE=KQLINE-" + num(lines)); }

void qSQLrepline() {
  QueryState& q = query_state();
  QReport& r = report();
  // Clears the entries of an earlier run, so that levels this query does not have stay 0.
  for (uint16_t& l : r.levels) l = 0;
  qSQLopline();
  qSQLclline();
  qSQLblankline();
  qSQLwrline();
  if (qSQLhasfirstpage()) qSQLFirstPage();
  // A form report shares the line routines above but generates its own body, so none of the column
  // layout below applies.
  if (q.is_report) {
    qSQLrepform();
    return;
  }
  if (r.mail) {
    qSQLmailline();
  } else {
    page_header();
  }
  // In a totals-only report the row is generated by sub_totals or end_totals instead.
  if (!qSQLtotalsonly() && !r.mail) {
    q.line = kDetailLine;
    if (r.binary) qSQLbinliner();
    else detail_line();
  }
  sub_headers();
  sub_totals();
  end_totals();
}
