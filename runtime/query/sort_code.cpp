#include "query/sort_code.h"

#include <algorithm>

#include "query/clause_splitter.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/generated_values.h"
#include "query/line_entry.h"
#include "query/query_tables.h"
#include "query/report_totals.h"
#include "query/where_conditions.h"

namespace {

constexpr int kAppendLine = 54960, kFlushLine = 54970, kBlockLine = 54980;
constexpr int kInitLine = 52600, kVariablesLine = 52750;
constexpr int kBufferBytes = 2200, kSmallBufferBytes = 700;
constexpr int kPairBytes = 512;    // bytes one RFORM and PACK pair covers at most
constexpr int kPairText = 120;     // characters of its format or its list
constexpr int kContinuation = 100; // characters of a descriptor line
constexpr int kForLevels = 10;
constexpr int kRecordTypeBytes = 2;
constexpr int kVariableDepth = 20;  // variables made of variables, followed this deep

std::string num(long v) { return std::to_string(v); }

// One item of the sort record: its RFORM letters, its variables in a PACK
// list and its bytes.
struct PackItem {
  std::string name;
  std::string letters, list;
  int length = 0;
  int kind = 0;
};

bool signed_letter(int type, char sign) {
  return ((type >= 1 && type <= 8) || type == 13 || type == 14) && sign != 'N';
}

PackItem make_item(const std::string& var, int type, int length, char sign) {
  PackItem p;
  p.name = var;
  int position = 0;
  qSQLrf(type, length, sign, &p.letters, &position);
  p.length = position;
  p.list = qSQLpac(type, var, "");
  p.kind = signed_letter(type, sign) ? 2 : 0;
  return p;
}

bool companion(int t) { return t == 29 || t == 30 || t == 32 || t == 33 || t == 35; }

// The item of a field or variable in its sortable form.
PackItem field_item(int rec, int item, int occ) {
  qSQLfld(rec, item, occ, true);
  const QCurrent c = query_state().cur;
  int type = c.type;
  int length = c.storage > 0 ? c.storage : (qSQLstrtype(type) ? c.length : 8);
  std::string var = c.gen;
  if (companion(type)) {
    var += "R";
    type = 4;
    length = 4;
  } else if (type == 9) {
    type = 6;
    length = 6;
  } else if (type == 10 || type == 11 || type == 12 || type == 15) {
    type = 14;
    length = 8;
  } else if (type == 16) {
    type = 17;
    length = c.length;
  } else if (type == 21 || type == 26 || type == 28 || type == 31 || type == 34) {
    type = 4;
    length = 4;
  }
  return make_item(var, type, length, c.sign);
}

class Layout {
 public:
  std::vector<PackItem> items;
  std::vector<QSortKey> keys;
  int length = 0;

  void add(const PackItem& p, bool key = false, bool descending = false) {
    for (const PackItem& have : items)
      if (have.name == p.name) return;
    if (key) keys.push_back({length + 1, length + p.length, p.kind + (descending ? 1 : 0)});
    items.push_back(p);
    length += p.length;
  }
};

// Whether computed variable number is worked out after the sort.
bool after_sort(int number) {
  const int kind = qSQLvar_of(number).kind;
  return kind >= 3 && kind <= 5;
}

// An item with what its value needs after the sort: the field that holds
// a field's decimal count; for a variable worked out after the sort, the
// items of its expression in its place.
void add_item(Layout* l, int rec, int item, int occ, int depth = 0) {
  if (rec <= 0) return;
  if (rec == kVariableRecord && after_sort(item)) {
    if (depth > kVariableDepth) return;
    for (const QItemRef& u : qSQLvaruses(item)) {
      add_item(l, u.rec, u.item, u.occ, depth + 1);
      // Its expression scales such a field through the copy the read made.
      qSQLfld(u.rec, u.item, u.occ, true);
      if (u.rec != kVariableRecord && query_state().cur.decimals < 0)
        l->add(make_item("KQDPF" + num(u.item), 14, 8, ' '));
    }
    return;
  }
  l->add(field_item(rec, item, occ));
  qSQLfld(rec, item, occ, true);
  const QCurrent c = query_state().cur;
  if (c.decimals >= 0 || c.scale.empty()) return;
  int r = rec, holder = 0;
  if (rec != kVariableRecord && qSQLchkitem(&r, c.scale, 0, true, kLvlSelect, &holder) && r == rec) {
    l->add(field_item(r, holder, 0));
    return;
  }
  r = kVariableRecord;
  if (qSQLchkitem(&r, c.scale, 0, true, kLvlSelect, &holder) && !qSQLargvar(r, holder) && depth <= kVariableDepth)
    add_item(l, r, holder, 0, depth + 1);
}

void add_condition_items(Layout* l, char stage) {
  const QueryState& q = query_state();
  for (const QCondition& c : q.conds) {
    if (c.stage != stage) continue;
    add_item(l, c.lrec, c.litem, c.locc);
    if (c.rkind == 1) add_item(l, c.rrec, c.ritem, c.rocc);
    for (const QItemRef& r : c.ritems) add_item(l, r.rec, r.item, r.occ);
  }
}

// The sort record: the keys, the group items, the select items with the
// values their totals take, the record type, and the fields of the
// conditions tested after the sort and at the totals.
Layout layout() {
  const QueryState& q = query_state();
  Layout l;
  for (const QOrder& o : q.sortby) {
    if (o.item < 0) {
      // A FOR level key: the ten levels as one byte each.
      l.add(make_item("KQLSQ2", 17, kForLevels, 'N'), true, o.dir == 'D');
    } else if (o.dir == 'S') {
      qSQLfld(o.rec, o.item, o.occ, true);
      l.add(make_item(query_state().cur.gen + "Q", 4, 4, 'N'), true);
    } else {
      l.add(field_item(o.rec, o.item, o.occ), true, o.dir == 'D');
    }
  }
  // The levels of a FOR report go through the sort whether they are a key
  // or not: its breaks follow them.
  if (!q.for_text.empty()) l.add(make_item("KQLSQ2", 17, kForLevels, 'N'));
  for (const QOrder& o : q.groupby)
    if (o.item >= 0) add_item(&l, o.rec, o.item, o.occ);
  // A percentage is followed by the item it is a share of.
  std::size_t pct = 0;
  for (const QSelected& s : q.selected) {
    add_item(&l, s.rec, s.item, s.occ);
    if (s.sum > 0 && s.sum % 5 == 0 && pct < q.percents.size()) {
      const QPercent& p = q.percents[pct++];
      add_item(&l, p.rec, p.item, p.occ);
    }
  }
  for (const QSumItem& s : qSQLsumitems()) {
    l.add(make_item(s.name + "X", 14, 8, ' '));
    if (!s.base.empty()) l.add(make_item(s.base + "X", 14, 8, ' '));
  }
  if (q.equiv_first) l.add(make_item("KQRECTYP", 2, kRecordTypeBytes, 'N'));
  add_condition_items(&l, 'Y');
  add_condition_items(&l, 'Z');
  return l;
}

// RFORM and PACK (or UNPACK) pairs over KQL$, a new pair whenever the next
// item would make one cover more than 512 bytes or make its texts long.
void pack_lines(const Layout& l, bool pack) {
  int start = 0, covered = 0;
  std::string format, list;
  auto flush = [&] {
    if (format.empty()) return;
    qSQLrfent(list, format, covered, start, pack, "KQL");
    start += covered;
    covered = 0;
    format.clear();
    list.clear();
  };
  for (const PackItem& p : l.items) {
    if (covered + p.length > kPairBytes || format.size() + p.letters.size() > kPairText ||
        list.size() + p.list.size() > kPairText)
      flush();
    format += p.letters;
    list += p.list;
    covered += p.length;
  }
  flush();
}

// The $SORT descriptor in KQL$, and the sort.
void sort_step(const Layout& l) {
  qSQLenterlinestr("LET KQL$=CHR$(KQSC,1),CHR$(KQL1,4),CHR$(" + num(l.length) + ",2),CHR$(0,4),CHR$(0,1),CHR$(" +
                   num(static_cast<long>(l.keys.size())) + ",1)");
  std::string line;
  for (const QSortKey& k : l.keys) {
    const std::string item = "CHR$(" + num(k.first) + ",2),CHR$(" + num(k.last) + ",2),CHR$(" + num(k.kind) + ",1)";
    if (line.size() > kContinuation) {
      qSQLenterlinestr("LET KQL$(0)=" + line);
      line.clear();
    }
    line += (line.empty() ? "" : ",") + item;
  }
  if (!line.empty()) qSQLenterlinestr("LET KQL$(0)=" + line);
  qSQLenterlinestr("$SORT KQL$");
}

// After unpacking: the dates kept in year-month-day order give back their
// own form.
void unpack_after_sort() {
  const QueryState& q = query_state();
  for (const QSelected& s : q.selected) {
    qSQLfld(s.rec, s.item, s.occ, true);
    if (companion(query_state().cur.type)) qSQLunpfld(query_state().cur.sign, false);
  }
}

// The totals' copies of the variables worked out after the sort: what the
// read loop captured before they had their value is taken again.
void capture_after_sort() {
  const QueryState& q = query_state();
  QLetChain chain;
  for (const QSumItem& s : qSQLsumitems()) {
    if (s.item.rec == kVariableRecord && after_sort(s.item.item)) chain.add(s.name + "X=" + s.name);
    if (s.kind5 != 0 || s.base.empty() || s.pct > static_cast<int>(q.percents.size())) continue;
    const QPercent& p = q.percents[static_cast<std::size_t>(s.pct - 1)];
    if (p.rec == kVariableRecord && after_sort(p.item)) chain.add(s.base + "X=" + s.base);
  }
  chain.flush();
}

}  // namespace

void qSQLsortrw() {
  QueryState& q = query_state();
  const uint16_t saved = q.line;
  q.line = kAppendLine;
  qSQLenterlinestr("IF LEN(KQLOS$)+LEN(KQL$)>(SYS(99)<=0)*" + num(kBufferBytes) + "+(SYS(99)>0)*" +
                   num(kSmallBufferBytes) + " THEN");
  qSQLenterlinestr("WRITE FILE(KQSC),KQLOS$[1,LEN(KQLOS$)]");
  qSQLenterlinestr("LET KQLOS$=\"\"");
  qSQLendif();
  qSQLenterlinestr("LET KQLOS$(0)=KQL$");
  qSQLentrtn();
  q.line = kFlushLine;
  qSQLenterlinestr("IF KQLOS$<>\"\" THEN WRITE FILE(KQSC),KQLOS$[1,LEN(KQLOS$)]");
  qSQLenterlinestr("LET KQLOS$=\"\"");
  qSQLentrtn();
  q.line = kBlockLine;
  qSQLblkread(0, 3, 0, 0);
  q.line = saved;
}

void qSQLsortopen() {
  QueryState& q = query_state();
  if (!q.to_terminal) {
    qSQLenterlinestr("IF KQLOS$<>\"\" THEN WRITE FILE(KQOC),KQLOS$[1,LEN(KQLOS$)]");
    qSQLenterlinestr("LET KQLOS$=\"\"");
  }
  // Emptied at each run: what a killed run of this job left is replaced.
  qSQLenterlinestr("LET KQLS$=\"KQLSWF.\",SYS(9) \\KQSC=SYS(34)");
  qSQLenterlinestr("OPEN FILE(KQSC,1),KQLS$");
  qSQLclose("KQSC", false);
  qSQLenterlinestr("OPEN FILE(KQSC,0),KQLS$");
  qSQLclose("KQSC", true);
}

void qSQLprmsg(int arg) {
  const QueryState& q = query_state();
  if ((!q.sort || arg == 0) && q.to_terminal) return;
  qSQLprint();
  const int message = q.sort && arg == 1 ? 331 : 332;
  qSQLenterlinestr("PRINT \"****** " + qSQLlitstr(qSQLgeterm(message, 10, false)) + " ******\"");
  if (!(arg == 0 && q.to_terminal)) qSQLstma85();
}

void qSQLsortdr(void (*read_next)(), void (*report_step)()) {
  QueryState& q = query_state();
  const Layout l = layout();
  const bool levels = !q.for_text.empty();
  // 1. The levels of the record as one string.
  if (levels) {
    qSQLenterlinestr("LET KQLSQ2$=\"\"");
    qSQLforuql(0, kForLevels - 1);
    qSQLenterlinestr("LET KQLSQ2$(0)=CHR$(KQLSQ2[KQL],1)");
    qSQLnextuql();
  }
  // 2. The record appended to the work file, then the reads go on.
  qSQLenterlinestr("LET KQL$=FILL$(0," + num(l.length) + ")");
  pack_lines(l, true);
  qSQLgosub(kAppendLine);
  qSQLenterlinestr("LET KQCC=KQCC+1");
  read_next();
  // 3. The sort, when there are two records or more.
  qSQLgosub(kFlushLine);
  qSQLenterlinestr("LET KQL1=GPOS(KQSC)/" + num(l.length));
  qSQLenterlinestr("IF KQL1>1 THEN ");
  qSQLenterlinestr("POSITION FILE(KQSC,0)");
  sort_step(l);
  qSQLendif();
  qSQLclose("KQSC", false);
  if (q.to_terminal || qSQLmsg() != 0) qSQLprmsg(0);
  qSQLenterlinestr("OPEN FILE(KQSC,3),KQLS$");
  qSQLenterlinestr("LET KQRLEN=" + num(l.length));
  qSQLblkreadinit(std::max(qSQLgetblksize(), l.length + 4));
  // 4. The report starts afresh.
  qSQLenterlinestr("LET KQCC=0");
  qSQLgosub(kInitLine);
  qSQLgosub(kVariablesLine);
  // 5. The read-back loop.
  const uint16_t loop = q.line;
  qSQLgosub(kBlockLine);
  const uint16_t end_hole = q.line;
  qSQLrem();
  pack_lines(l, false);
  if (!q.to_terminal && qSQLmsg() != 0) {
    qSQLenterlinestr("IF KQCC AND MOD(KQCC,1000)=0 THEN PRINT @(-27);@(-32);KQCC;\" records read from sort file\";");
    qSQLstma85();
  }
  unpack_after_sort();
  qSQL_GenVarsAfter(3);
  qSQL_AdjustSumVar(0, kVariableRecord);
  qSQLevalwhr('Y');
  const bool sort_part = qSQLgenwhr('Y', 0, 0);
  qSQL_GenVarsAfter(4);
  capture_after_sort();
  if (levels) {
    qSQLforuql(0, kForLevels - 1);
    qSQLenterlinestr("LET KQLSQ2[KQL]=ASC(KQLSQ2$[KQL+1,KQL+1])");
    qSQLnextuql();
  }
  qSQLsetpctz();
  report_step();
  if (sort_part) qSQLendif();
  qSQLSetBVar();
  qSQLgoto(loop);
  qSQLenterline(end_hole, "IF KQERR=2 THEN GOTO " + num(q.line), false);
}

void qSQLsortsequence(int number) {
  QueryState& q = query_state();
  QOrder* item = nullptr;
  for (QOrder& o : q.sortby)
    if (o.rec == kVariableRecord && o.item == number) item = &o;
  const QVariable& v = qSQLvar_of(number);
  if (!item || v.name.rfind("KQV", 0) == 0) return;
  const DictRecord r = qSQLvarirec(v.source);
  const int32_t e = r.be32(90);
  if (e < 0 || 98 + e > r.count) return;
  const int32_t n = r.be32(94 + e);
  if (n <= 0 || 98 + e + n > r.count) return;
  const std::string list = r.text(98 + e, n);
  item->dir = 'S';
  qSQLfld(kVariableRecord, number, 0, true);
  const QCurrent c = q.cur;
  const bool text = qSQLstrtype(c.type);
  const std::string sequence = c.gen + "Q";
  qSQLenterlinestr("LET " + sequence + " = 99");
  int place = 0;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = list.find_first_of(" ,", at);
    const std::string value = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? list.size() : end + 1;
    if (value.empty()) continue;
    ++place;
    // A number is copied as it stands; anything else only as a literal.
    if (!text && value.find_first_not_of("0123456789.-") != std::string::npos) continue;
    // A text is compared at the variable's width, as its values are held.
    std::string padded = value;
    if (text && static_cast<int>(padded.size()) < c.length) padded.resize(static_cast<std::size_t>(c.length), ' ');
    const std::string literal = text ? "\"" + qSQLlitstr(padded) + "\"" : value;
    qSQLenterlinestr("IF " + c.gen + (text ? "$" : "") + "=" + literal + " THEN LET " + sequence + "=" + num(place));
  }
}

std::vector<QSortKey> qSQLsortkeys() { return layout().keys; }
