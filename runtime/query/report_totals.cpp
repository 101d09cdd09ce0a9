/*
 * Generates the lines that accumulate a report's summaries and compute them at each break and at
 * the end. With g group levels, a sum, average or percentage has its running total in slot g+1 and
 * the total at each level's last break in slots 1 to g, so a group's value is a difference. An
 * extreme has slots 0 to g, and a finished group is folded into the next outer slot. Breaks
 * therefore have to be computed from level g down to 1, and before qSQLcalctot. The methods share
 * q.cur, which belongs to the item last looked up.
 */
#include "query/report_totals.h"

#include <algorithm>

#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/line_entry.h"
#include "query/relational_sources.h"
#include "query/query_tables.h"
#include "query/report_pictures.h"
#include "query/stored_layouts.h"

namespace {

std::string num(long v) { return std::to_string(v); }

int levels() { return static_cast<int>(query_state().groupby.size()); }

// A summary item's level variable N K n.
std::string at(const QSumItem& s, int level) { return s.name + s.letter + num(level); }
std::string base_at(const QSumItem& s, int level) { return s.base + "P" + num(level); }

// Whether the item is delivered by FROM file rec (a variable by its
// placement; one the server computes comes with file 1's row).
bool delivered_by(const QSelected& item, int rec) {
  if (item.rec == kVariableRecord) {
    const QVariable& v = qSQLvar_of(item.item);
    return v.kind == -1 ? rec == 1 : v.placement == rec;
  }
  return item.rec == rec;
}

// Leaves q.cur on the item, and callers read its type and decimals straight afterwards. Decimals
// held in another field are negative and come back as 0.
std::string gen_of(const QSelected& item, int* decimals) {
  qSQLfld(item.rec, item.item, item.occ, true);
  if (decimals) *decimals = std::max(0, query_state().cur.decimals);
  return query_state().cur.gen;
}

// The subjects of the SUM_OF variables, each once: their sums are kept
// under the subject's name.
std::vector<QSelected> sum_of_subjects() {
  std::vector<QSelected> out;
  std::vector<std::string> names;
  const QueryState& q = query_state();
  for (const QVariable& v : q.vars) {
    if (v.kind != 5 || !v.has_value || v.value.rec == 0) continue;
    QSelected s;
    s.rec = v.value.rec;
    s.item = v.value.item;
    s.occ = v.value.occ;
    const std::string name = gen_of(s, nullptr);
    // The generated name is the key, so two variables over one subject do not add it twice.
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    out.push_back(s);
  }
  return out;
}

// The subjects of the PREVIOUS variables, each once.
std::vector<QSelected> previous_subjects() {
  std::vector<QSelected> out;
  std::vector<std::string> names;
  for (const QVariable& v : query_state().vars) {
    if (!v.has_value || v.value.kind != 1 || v.value.rec == 0) continue;
    QSelected s;
    s.rec = v.value.rec;
    s.item = v.value.item;
    s.occ = v.value.occ;
    const std::string name = gen_of(s, nullptr);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    out.push_back(s);
  }
  return out;
}

// For a percentage: the decimal field of an item whose decimals another
// field holds (empty for any other item), the decimals raised to those the
// item can have.
std::string held_scale(const QSelected& item, int* decimals) {
  // The current item is copied before qSQLdecimalholder moves q.cur. Decimals of -1 allow for 9
  // places and -3 for 3; calling this for value and base with the same counter leaves the larger
  // of the two.
  gen_of(item, nullptr);
  const QCurrent c = query_state().cur;
  if (c.decimals >= 0 || qSQLstrtype(c.type)) return "";
  *decimals = std::max(*decimals, c.decimals == -1 ? 9 : -c.decimals);
  return qSQLdecimalholder(item.rec, c.scale);
}

}  // namespace

bool qSQLtotalsonly() { return query_state().total_kind > 0; }

// Two to the power n, with 1 for a zero or negative n; n must stay below the number of value bits
// in a long.
long qSQLpow(int n) { return n <= 0 ? 1 : 1L << n; }

// n counts from 1: 1 gives AA, 26 gives AZ and 27 gives BA. Beyond 676 the first letter leaves the
// alphabet.
std::string qSQLpctletters(int n) {
  return std::string{static_cast<char>('A' + (n - 1) / 26), static_cast<char>('A' + (n - 1) % 26)};
}

// The list is rebuilt from the selection at each call, so callers agree on names and percentage
// numbers only while the selection and q.percents stay unchanged.
std::vector<QSumItem> qSQLsumitems() {
  const QueryState& q = query_state();
  std::vector<QSumItem> out;
  int pct = 0;
  for (std::size_t i = 0; i < q.selected.size(); ++i) {
    const QSelected& s = q.selected[i];
    if (s.sum <= 0) continue;
    QSumItem t;
    t.number = static_cast<int>(i + 1);
    t.item = s;
    // Kinds 1 to 5 and 6 to 10 fold onto the same five summaries: 2 and 7 both give kind5 2 and
    // letter A, while 5 and 10 give kind5 0 and letter P.
    t.kind5 = s.sum % 5;
    t.letter = "SALHP"[(s.sum - 1) % 5];
    t.name = gen_of(s, &t.decimals);
    // Copied before the holder lookups below, which move q.cur.
    const QCurrent c = query_state().cur;
    if (t.kind5 != 0 && c.decimals < 0 && !qSQLstrtype(c.type)) t.holder = qSQLdecimalholder(s.rec, c.scale);
    if (t.kind5 == 0) {
      t.pct = ++pct;
      t.value_scale = held_scale(s, &t.pct_decimals);
      // Percentages are matched to q.percents by their order in the selection. One without an
      // entry keeps an empty base, and the methods below then generate no ratio for it.
      if (pct <= static_cast<int>(q.percents.size())) {
        const QPercent& p = q.percents[static_cast<std::size_t>(pct - 1)];
        QSelected b;
        b.rec = p.rec;
        b.item = p.item;
        b.occ = p.occ;
        t.base = gen_of(b, nullptr);
        t.base_scale = held_scale(b, &t.pct_decimals);
      }
    }
    // A percentage is not marked as a duplicate, so each one keeps its own number and its own
    // result variable.
    t.duplicate = t.kind5 != 0 && qSQL_Check_Dup_Item(true, t.number, 1);
    out.push_back(t);
  }
  return out;
}

// An empty name means that no matching sum, average or extreme has its decimals held in another
// field.
std::string qSQLtotalscale(const QSelected& item) {
  for (const QSumItem& s : qSQLsumitems())
    if (!s.holder.empty() && s.item.rec == item.rec && s.item.item == item.item && s.item.occ == item.occ &&
        s.item.sum == item.sum)
      return s.scale();
  return "";
}

namespace {

void declare_total(const std::string& name, int decimals) {
  // Only a total with decimals gets a numeric declaration; the start value comes from the caller's
  // qSQLentinit, which has to follow.
  if (decimals > 0) qSQLnum(name, "", "", 15, decimals);
  qSQLlet(name, false, "", "", "");
}

}  // namespace

void qSQLinitsum() {
  const int g = levels();
  const bool server = query_state().server_sums;
  for (const QSumItem& s : qSQLsumitems()) {
    if (s.duplicate) continue;
    const bool extreme = s.kind5 == 3 || s.kind5 == 4;
    const int dec = s.kind5 == 0 ? s.pct_decimals : s.decimals;
    const auto declare = declare_total;
    // With two levels, sums get slots 1 to 3 and extremes slots 0 to 2.
    for (int n = extreme ? 0 : 1; n <= (extreme ? g : g + 1); ++n) declare(at(s, n), dec);
    declare(s.name + s.letter, dec);
    if (server) declare(s.name + s.letter + "X", dec);
    else if (s.decimals > 0 || s.kind5 == 0) declare(s.name + "X", dec);
    if (s.kind5 == 0) declare(s.name + "Z", dec);
    // An extreme cannot start at 0, because in a MIN that 0 would win over every positive value.
    qSQLentinit(extreme ? "=" + qSQLminmax(s.item.sum, s.decimals) : "=0");
    // The scale starts at 0 and is raised to the largest decimal count met among the records.
    if (!s.holder.empty()) {
      declare(s.scale(), 0);
      qSQLentinit("=0");
    }
    if (s.kind5 == 0 && !s.base.empty()) {
      for (int n = 1; n <= g + 1; ++n) declare(base_at(s, n), dec);
      declare(s.base + "P", dec);
      declare(s.base + (server ? "PX" : "X"), dec);
      declare(s.base + "Z", dec);
      // The ratio has 2 decimals whatever those of its value and base.
      declare(s.name + "P" + qSQLpctletters(s.pct), 2);
      qSQLentinit("=0");
    }
  }
  // SUM_OF variables: the sums of their subjects.
  for (const QSelected& subject : sum_of_subjects()) {
    int decimals = 0;
    const std::string v = gen_of(subject, &decimals);
    for (int n = g; n <= g + 1; ++n) declare_total(v + "S" + num(n), decimals);
    declare_total(v + "S", decimals);
    if (decimals > 0) declare_total(v + "X", decimals);
    qSQLentinit("=0");
  }
  if (server) {
    declare_total(kServerCount, 0);
    qSQLentinit("=0");
  }
}

// Mode 0 captures the values that file rec delivers in X variables, and mode 2 sets those
// variables to 0. Any other mode ignores rec and adds the captured values to the totals. Capture
// has to come first, since without server sums the adding lines read X and not the field.
void qSQL_AdjustSumVar(int mode, int rec) {
  const QueryState& q = query_state();
  const int g = levels();
  QLetChain chain;
  // The server's summaries come with the row: nothing to capture.
  const bool server = q.server_sums;
  if ((mode == 0 || mode == 2) && server) return;
  if (mode == 0 || mode == 2) {
    for (const QSumItem& s : qSQLsumitems()) {
      if (delivered_by(s.item, rec)) chain.add(s.name + "X=" + (mode == 0 ? s.name : "0"));
      if (s.kind5 == 0 && !s.base.empty() && s.pct <= static_cast<int>(q.percents.size())) {
        const QPercent& p = q.percents[static_cast<std::size_t>(s.pct - 1)];
        QSelected b;
        b.rec = p.rec;
        b.item = p.item;
        if (delivered_by(b, rec)) chain.add(s.base + "X=" + (mode == 0 ? s.base : "0"));
      }
    }
    for (const QSelected& subject : sum_of_subjects())
      if (delivered_by(subject, rec)) {
        const std::string v = gen_of(subject, nullptr);
        chain.add(v + "X=" + (mode == 0 ? v : "0"));
      }
    chain.flush();
    return;
  }
  // A positive limit stops the adding after that many records of the innermost group or, when only
  // totals print, after that many innermost groups within the next outer one, which needs two
  // levels. qSQLcalcsum moves KQCC of level g and resets KQCX, so the count starts again at a
  // break.
  const long most = qSQLsetnum(126, 2);
  const bool limited = most > 0 && g >= (qSQLtotalsonly() ? 2 : 1);
  if (limited) {
    if (qSQLtotalsonly()) qSQLenterlinestr("IF KQCX<" + num(most) + " THEN");
    else qSQLenterlinestr("IF (KQCC-KQCC" + num(g) + ")<" + num(most) + " THEN");
  }
  for (const QSumItem& s : qSQLsumitems()) {
    if (s.duplicate) continue;
    const std::string nk = s.name + s.letter;
    const std::string scale = s.scale(), holder = s.holder;
    if (!s.holder.empty()) {
      // A record of more decimals than the totals so far: the totals move
      // to its scale (an extreme not yet met keeps its start value); then
      // the record's value counts in the totals' scale.
      chain.flush();
      // With totals at scale 2 and a record of 4 decimals, a total of 1250 becomes 125000 and the
      // scale 4. A later record of 2 decimals holding 300 then counts as 30000.
      qSQLenterlinestr("IF " + holder + ">" + scale + " THEN");
      if (s.kind5 == 3 || s.kind5 == 4) {
        const std::string start = qSQLminmax(s.item.sum, s.decimals);
        for (int n = 0; n <= g; ++n)
          qSQLenterlinestr("IF " + at(s, n) + "<>" + start + " THEN LET " + at(s, n) + "=" + at(s, n) + "*10^(" + holder +
                           "-" + scale + ")");
      } else {
        for (int n = 1; n <= g + 1; ++n) chain.add(at(s, n) + "=" + at(s, n) + "*10^(" + holder + "-" + scale + ")");
      }
      // The scale is raised last, because the lines before it use the old difference.
      chain.add(scale + "=" + holder);
      // The collected assignments have to be written before the block is closed, or they would run
      // for every record.
      chain.flush();
      qSQLendif();
      chain.add(nk + "=" + s.name + "X*10^(" + scale + "-" + holder + ")");
    } else if (!server) {
      chain.add(nk + "=" + s.value(s.name + "X", false));
    }
    // With server summaries the row's value N K X is added in place of N K.
    const std::string value = server ? nk + "X" : nk;
    // An extreme goes only to the innermost slot g, and qSQLcalcsum carries it outward. Without
    // levels that is slot 0, the end total itself.
    if (s.kind5 == 3 || s.kind5 == 4) {
      chain.add(at(s, g) + "=" + (s.kind5 == 3 ? "MIN" : "MAX") + "(" + at(s, g) + "," + value + ")");
    } else {
      // Only slot g+1 grows with the records; slots 1 to g stand still until a break.
      chain.add(at(s, g + 1) + "=(" + at(s, g + 1) + "+" + value + ")");
    }
    if (s.kind5 == 0 && !s.base.empty()) {
      if (!server) chain.add(s.base + "P=" + s.value(s.base + "X", true));
      chain.add(base_at(s, g + 1) + "=(" + base_at(s, g + 1) + "+" + s.base + (server ? "PX" : "P") + ")");
    }
  }
  for (const QSelected& subject : sum_of_subjects()) {
    const std::string v = gen_of(subject, nullptr);
    chain.add(v + "S=" + v + "X");
    chain.add(v + "S" + num(g + 1) + "=" + v + "S" + num(g + 1) + "+" + v + "S");
  }
  // Flushed before the closing line, so that the additions still collected also depend on the
  // limit.
  chain.flush();
  if (limited) qSQLendif();
}

// Keeps the detail record's own value and base in Z variables. It has to run before the lines of
// qSQLcalcper, which form the record's percentage from them.
void qSQLsetpctz() {
  if (query_state().server_sums) return;  // no detail lines, no record values
  QLetChain chain;
  for (const QSumItem& s : qSQLsumitems()) {
    if (s.kind5 != 0 || s.duplicate) continue;
    chain.add(s.name + "Z=" + s.value(s.name, false));
    if (!s.base.empty()) chain.add(s.base + "Z=" + s.value(s.base, true));
  }
  chain.flush();
}

// Z values of 30 and 120 give 30 times 100 / 120 = 25. A zero base gives 0 and avoids the
// division.
void qSQLcalcper() {
  for (const QSumItem& s : qSQLsumitems()) {
    if (s.kind5 != 0 || s.base.empty()) continue;
    const std::string r = s.name + "P" + qSQLpctletters(s.pct);
    qSQLenterlinestr("IF " + s.base + "Z THEN " + r + "=" + s.name + "Z*100/" + s.base + "Z ELSE " + r + "=0");
  }
}

// The first loop writes the results of the group that ends at level, and the second moves the
// level's marks to the running totals. The loops stay separate because the results need the marks
// as the previous break left them.
void qSQLcalcsum(int level) {
  const QueryState& q = query_state();
  const int g = levels();
  const std::string l = num(level);
  const std::vector<QSumItem> items = qSQLsumitems();
  for (const QSumItem& s : items) {
    if (s.duplicate) continue;
    const std::string nk = s.name + s.letter;
    switch (s.kind5) {
      case 1:
        // A running total of 740 and a mark of 500 give a group sum of 240; the second loop then
        // sets the mark to 740.
        qSQLenterlinestr("LET " + nk + "=" + at(s, g + 1) + "-" + at(s, level));
        break;
      case 2:
        // The divisor is the number of records since the level's last break; a group without
        // records averages 0.
        qSQLenterlinestr("IF (KQCC-KQCC" + l + ")=0 THEN LET " + nk + "=0 ELSE LET " + nk + "=(" + at(s, g + 1) + "-" +
                         at(s, level) + ")/(KQCC-KQCC" + l + ")");
        break;
      case 3: case 4:
        qSQLenterlinestr("LET " + nk + "=" + at(s, level));
        // The finished extreme is folded into the next outer level and so reaches slot 0, the
        // whole report. Level g must therefore come before g-1, and level must be at least 1.
        qSQLenterlinestr("LET " + at(s, level - 1) + "=" + (s.kind5 == 3 ? "MIN" : "MAX") + "(" + at(s, level - 1) + "," +
                         at(s, level) + ")");
        break;
      default:
        if (!s.base.empty()) {
          const std::string r = s.name + "P" + qSQLpctletters(s.pct);
          // Value and base both count from the level's mark: a growth of 30 against 120 gives 25.
          // A base that has not grown, or has fallen, gives 0.
          qSQLenterlinestr("IF (" + base_at(s, g + 1) + "-" + base_at(s, level) + ")>0 THEN " + r + "=(" +
                           at(s, g + 1) + "-" + at(s, level) + ")*100/(" + base_at(s, g + 1) + "-" + base_at(s, level) +
                           ") ELSE " + r + "=0");
        }
        break;
    }
  }
  for (const QSumItem& s : items) {
    if (s.duplicate) continue;
    if (s.kind5 == 1 || s.kind5 == 2) {
      qSQLenterlinestr("LET " + at(s, level) + "=" + at(s, g + 1));
    } else if (s.kind5 == 3 || s.kind5 == 4) {
      // The old value has already been folded outward, so the next group starts afresh.
      qSQLenterlinestr("LET " + at(s, level) + "=" + qSQLminmax(s.item.sum, s.decimals));
    } else {
      qSQLenterlinestr("LET " + at(s, level) + "=" + at(s, g + 1));
      if (!s.base.empty()) qSQLenterlinestr("LET " + base_at(s, level) + "=" + base_at(s, g + 1));
    }
  }
  for (const QSelected& subject : sum_of_subjects()) {
    const std::string v = gen_of(subject, nullptr);
    qSQLenterlinestr("LET " + v + "S" + l + "=" + v + "S" + num(g + 1));
  }
  // The group's record count has to be taken before the next line moves the mark, or it would be
  // 0.
  qSQLenterlinestr("LET KQCCT=KQCC-KQCC" + l);
  qSQLenterlinestr("LET KQCC" + l + "=KQCC");
  // KQCX counts the innermost groups finished inside the current group of level g-1, for the limit
  // in qSQL_AdjustSumVar. When both levels break, level g adds 1 first and level g-1 then resets
  // the count.
  if (qSQLtotalsonly() && g > 1 && qSQLsetnum(126, 2) > 0) {
    if (level == g) qSQLenterlinestr("LET KQCX=KQCX+1");
    if (level == g - 1) qSQLenterlinestr("LET KQCX=0");
  }
  (void)q;
}

// The whole report needs no differences. Slot g+1 is complete for sums, but slot 0 of an extreme
// is complete only after the last groups have gone through qSQLcalcsum.
void qSQLcalctot() {
  const int g = levels();
  for (const QSumItem& s : qSQLsumitems()) {
    if (s.duplicate) continue;
    const std::string nk = s.name + s.letter;
    switch (s.kind5) {
      case 1: qSQLenterlinestr("LET " + nk + "=" + at(s, g + 1)); break;
      case 3: case 4: qSQLenterlinestr("LET " + nk + "=" + at(s, 0)); break;
      case 2:
        // A report without records averages 0.
        qSQLenterlinestr("IF KQCC THEN LET " + nk + "=" + at(s, g + 1) + "/KQCC ELSE LET " + nk + "=0");
        break;
      default:
        if (!s.base.empty()) {
          const std::string r = s.name + "P" + qSQLpctletters(s.pct);
          qSQLenterlinestr("IF " + base_at(s, g + 1) + " THEN " + r + "=" + at(s, g + 1) + "*100/" + base_at(s, g + 1) +
                           " ELSE " + r + "=0");
        }
        break;
    }
  }
  // The record count stands in KQCCT here just as it does after a break.
  qSQLenterlinestr("LET KQCCT=KQCC");
}

// Copies the group fields of the current record to their B variables, which keep these values
// while later records replace the fields.
void qSQLresetbrk() {
  const QueryState& q = query_state();
  QLetChain chain;
  for (const QOrder& o : q.groupby) {
    if (o.item < 0) {
      // The FOR level: the record's level sequence becomes the previous one.
      chain.flush();
      qSQLenterlinestr("FOR KQL=KQSLEV TO KQBLEV");
      qSQLenterlinestr("LET KQBLSQ[KQL]=KQLSQ2[KQL]");
      qSQLnextuql();
      continue;
    }
    QSelected s;
    s.rec = o.rec;
    s.item = o.item;
    s.occ = o.occ;
    const std::string v = gen_of(s, nullptr);
    // q.cur still belongs to the field that gen_of looked up; the name of a string needs the $
    // suffix.
    const char suffix = qSQLstrtype(query_state().cur.type) ? '$' : ' ';
    chain.add("B" + v + suffix + "=" + v + suffix);
  }
  chain.flush();
}

// Applies only when totals alone are printed: items without a summary are saved in B variables, so
// their values outlast the reading of the next record.
void qSQLsetsumvar(int level) {
  const QueryState& q = query_state();
  if (!qSQLtotalsonly()) return;
  // A report form copies for this level only the items its group lines of
  // the level show; the driver calls each level in turn.
  std::vector<int> own_lines;
  if (q.is_report)
    for (const FormLine& l : qSQLformlines())
      if (l.kind == 'G' && l.level == level) own_lines.push_back(l.number);
  QLetChain chain;
  for (std::size_t i = 0; i < q.selected.size(); ++i) {
    const QSelected& s = q.selected[i];
    // The size test has to stand first, because the line lookup here and the summary test below
    // both index the form's items by i.
    if (q.is_report && (i >= q.form.items.size() ||
                        std::find(own_lines.begin(), own_lines.end(), q.form.items[i].line) == own_lines.end()))
      continue;
    // A form's item keeps its own summary kind where the selected item
    // gave it to an earlier equal one.
    const bool summary = s.sum > 0 || (q.is_report && q.form.items[i].sum > 0) ||
                         (s.rec == kVariableRecord && qSQLvar_of(s.item).kind == 5);
    // Summaries have variables of their own from the total methods and need no copy; a SUM_OF
    // variable, kind 5, counts as one.
    if (summary) continue;
    if (s.rec != kVariableRecord && s.rec >= 1 && q.files[static_cast<std::size_t>(s.rec - 1)].kind == 2 &&
        qSQLinttype(static_cast<char>(qSQLfieldrec(s.item).byte(72))) == 19)
      continue;
    const std::string v = gen_of(s, nullptr);
    const QCurrent c = query_state().cur;
    const char suffix = qSQLstrtype(c.type) ? '$' : ' ';
    chain.add("B" + v + suffix + "=" + v + suffix);
    // The copy prints with the decimals of its own record.
    if (c.decimals < 0 && !qSQLstrtype(c.type)) {
      // This moves q.cur, so type and decimals were copied beforehand. The holder gets a B copy
      // too, because the next record may have another decimal count.
      const std::string holder = qSQLdecimalholder(s.rec, c.scale);
      chain.add("B" + holder + "=" + holder);
    }
  }
  chain.flush();
}

// The B copy keeps the subject's value until the next call, so these lines have to run after the
// record's own use of the previous value. qSQLresetbrk and qSQLsetsumvar form their names in the
// same way, so a field with several roles has one shared copy.
void qSQLSetBVar() {
  QLetChain chain;
  for (const QSelected& subject : previous_subjects()) {
    const std::string v = gen_of(subject, nullptr);
    const char suffix = qSQLstrtype(query_state().cur.type) ? '$' : ' ';
    chain.add("B" + v + suffix + "=" + v + suffix);
  }
  chain.flush();
}

// qSQLmakeinit is given only the prefix, so qSQLfld has to make the subject the current item
// first.
void qSQLInitBVar() {
  for (const QSelected& subject : previous_subjects()) {
    qSQLfld(subject.rec, subject.item, subject.occ, true);
    qSQLmakeinit("B");
  }
}
