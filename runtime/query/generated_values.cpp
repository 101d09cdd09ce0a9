/*
 * Writes BASIC lines into the program being generated: assignments for computed variables, UNPACK
 * lines for fields in repeating sets, and a truth value KQWc for each WHERE condition. Generated
 * names come from item_name, which makes an item current in the shared q.cur; expressions go
 * through translated, which lends q.query to the parser and then restores it. Callers therefore
 * copy what they need from q.cur before they name another item. For a given stage qSQLevalwhr has
 * to enter the KQWc lines before qSQLgenwhr enters the test that reads them.
 */
#include "query/generated_values.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <vector>

#include "files/status_blocks.h"
#include "query/access_paths.h"
#include "query/clause_splitter.h"
#include "query/computed_variables.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/line_entry.h"
#include "query/sort_code.h"
#include "query/query_tables.h"
#include "query/record_code.h"
#include "query/where_conditions.h"

namespace {

std::string num(long v) { return std::to_string(v); }
char suffix_of(int type) { return qSQLstrtype(type) ? '$' : ' '; }

// The names of the variables already computed in the program being written.
std::vector<std::string>& generated() { return query_state().report.generated; }

// Makes the item current as a side effect: after the return q.cur describes it, and callers read
// its decimals and length there. The next call overwrites it. type may be null.
std::string item_name(int rec, int item, int occ, int* type) {
  qSQLfld(rec, item, occ, true);
  if (type) *type = query_state().cur.type;
  return query_state().cur.gen;
}

// A variable's expression with its names replaced by the generated names;
// uses, when given, gathers the items named.
std::string translated(const QVariable& v, const std::string& text, std::vector<QItemRef>* uses = nullptr) {
  QueryState& q = query_state();
  // qSQLitem is handed positions only and takes the characters from q.query, so the expression
  // stands in for the query text during the scan. The query text goes back at the end.
  const std::string saved = q.query;
  q.query = text;
  const int end = static_cast<int>(text.size());
  std::string out;
  for (int p = 0; p < end;) {
    const char c = text[static_cast<std::size_t>(p)];
    if (c == '"') {
      // A quoted literal is copied whole with its quotes, so capitals inside it are not taken for
      // names. Without a closing quote it runs to the end of the text.
      const std::size_t close = text.find('"', static_cast<std::size_t>(p + 1));
      const int e = close == std::string::npos ? end : static_cast<int>(close) + 1;
      out += text.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(e - p));
      p = e;
      continue;
    }
    if (c == '$' && p + 1 < end && text[static_cast<std::size_t>(p + 1)] >= '1' && text[static_cast<std::size_t>(p + 1)] <= '9') {
      // $1 to $9 stand for the variable's arguments: $2 is v.args[1] and comes out as that item's
      // generated name, with "$" added for a string. A number beyond the arguments puts nothing
      // out.
      const std::size_t a = static_cast<std::size_t>(text[static_cast<std::size_t>(p + 1)] - '1');
      if (a < v.args.size()) {
        int type = 0;
        const std::string n = item_name(v.args[a].rec, v.args[a].item, v.args[a].occ, &type);
        if (uses) uses->push_back({v.args[a].rec, v.args[a].item, v.args[a].occ});
        out += n + (qSQLstrtype(type) ? "$" : "");
      }
      p += 2;
      continue;
    }
    if (std::isupper(static_cast<unsigned char>(c))) {
      ItemRef ref;
      int after = qSQLitem(p, end, &ref);
      int rec = ref.rec, item = 0;
      // MOD stays as written, since the generated program uses it as a function. A name that
      // qSQLchkitem does not accept is likewise copied unchanged.
      if (ref.name != "MOD" && qSQLchkitem(&rec, ref.name, ref.occ, true, kLvlVarExpr, &item)) {
        if (qSQLargvar(rec, item)) {
          // The parser gets a copy, so changes to the shared q.cur during the call cannot alter
          // the name, source and type it was given.
          const QCurrent cur = q.cur;
          after = qSQL_ParsFunction(cur.name, cur.source, cur.type, kLvlVarExpr, after, end, &item, &v);
        }
        int type = 0;
        const std::string n = item_name(rec, item, ref.occ, &type);
        if (uses) uses->push_back({rec, item, ref.occ});
        if (rec != kVariableRecord && q.cur.decimals < 0)
          out += "(KQDPF" + num(item) + "/10^" + n + ")";
        else
          out += n + (qSQLstrtype(type) ? "$" : "");
      } else {
        out += text.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(after - p));
      }
      // Moves on by at least one character, so the loop ends even if the parser consumed nothing.
      p = after > p ? after : p + 1;
      continue;
    }
    out += c;
    ++p;
  }
  q.query = saved;
  return out;
}

// Today's date as a number for an item of type t.
std::string today(int t) {
  // For 5 March 2024, type 27 gives 20240305 and type 21 without a date window 240305. The types
  // handled last put the year at the end: month first with a window gives 305*10000+2024 =
  // 3052024, day first without one 503*100+24 = 50324.
  const QueryState& q = query_state();
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const long y = tm.tm_year + 1900, m = tm.tm_mon + 1, d = tm.tm_mday;
  const bool window = q.date_window != 0;
  if (t == 27 || ((t == 21 || t == 26) && window)) return num(y * 10000 + m * 100 + d);
  if (t == 21 || t == 26) return num(y % 100 * 10000 + m * 100 + d);
  if (t == 23) return num(uJDi(static_cast<int>(y - 1900), static_cast<int>(m), static_cast<int>(d)));
  const long year = window ? y : y % 100;
  const long scale = window ? 10000 : 100;
  return num(qSQLdatfm() ? (m * 100 + d) * scale + year : (d * 100 + m) * scale + year);
}

void variable_lines(int number) {
  QueryState& q = query_state();
  const QVariable v = qSQLvar_of(number);
  int type = 0;
  const std::string name = item_name(kVariableRecord, number, 0, &type);
  // A name already in the list gets no second set of lines, so the stages may ask for the same
  // variable again.
  std::vector<std::string>& done = generated();
  if (std::find(done.begin(), done.end(), name) != done.end()) return;
  done.push_back(name);
  const char s = suffix_of(type);
  if (v.has_value) {
    const bool has_subject = v.value.rec != 0;
    int subject_type = 0;
    const std::string subject = has_subject ? item_name(v.value.rec, v.value.item, v.value.occ, &subject_type) : "";
    const char ss = suffix_of(subject_type);
    const int g = static_cast<int>(q.groupby.size());
    // Kind 3, today's date, is the one kind that needs no subject item.
    if (!has_subject && v.value.kind != 3) qSQLerr(800, kKindDriver, 2, v.name);
    switch (v.value.kind) {
      case 1:
        qSQLenterlinestr("LET " + name + s + "=B" + subject + ss);
        break;
      case 2:
        // Adds to the variable's own old value, so it must hold a starting value before this line
        // first runs.
        qSQLenterlinestr("LET " + name + "=" + name + "+" + subject);
        break;
      case 4:
        // With two GROUP BY items g is 2, and a subject KQ_A003 gives
        // KQ_A003S=KQ_A003S3-KQ_A003S2. The next line copies that difference into the variable.
        qSQLenterlinestr("LET " + subject + "S=" + subject + "S" + num(g + 1) + "-" + subject + "S" + num(g));
        qSQLenterlinestr("LET " + name + "=" + subject + "S");
        break;
      case 5:
        // A type 23 item is a day number, as today builds it with uJDi, and is turned into
        // yyyymmdd from the month, day and year that STMA 11 leaves in KQL11, KQL12 and KQL13.
        // Other types go the opposite way through STMA 12.
        if (subject_type == 23) {
          qSQLenterlinestr("STMA 11," + subject + ",KQL11,KQL12,KQL13");
          if (q.date_window) {
            // A window of 1950 gives c = 19 and y = 50: year 60 becomes 60+1900 = 1960, while 10
            // lies below 50 and becomes 10+2000 = 2010.
            const int c = q.date_window / 100, y = q.date_window % 100;
            qSQLenterlinestr("IF KQL13>=" + num(y) + " THEN LET " + name + "=(KQL13+" + num(c * 100) +
                             ")*10000+KQL11*100+KQL12 ELSE LET " + name + "=(KQL13+" + num((c + 1) * 100) +
                             ")*10000+KQL11*100+KQL12");
          } else {
            qSQLenterlinestr("LET " + name + "=(KQL13+1900)*10000+KQL11*100+KQL12");
          }
        } else {
          // The year passed to STMA 12 counts from 1900 when there is no window; with a window it
          // is just the last two digits.
          qSQLenterlinestr((q.date_window ? "LET KQL13=MOD(" + subject + "/10000,100)" : "LET KQL13=" + subject + "/10000-1900") +
                           " \\ KQL11=MOD(" + subject + "/100,100) \\ KQL12=MOD(" + subject + ",100)");
          qSQLenterlinestr("STMA 12," + name + ",KQL11,KQL12,KQL13");
        }
        break;
      default:
        // The date is put in as a number when the line is generated, so it does not change if the
        // program runs on a later day.
        qSQLenterlinestr("LET " + name + "=" + today(type));
        break;
    }
    return;
  }
  std::string text = qSQLgetvar(number);
  // A prompted variable: the value typed for its parameter.
  if (const int p = !text.empty() && text[0] == '?' ? qSQLpromptparam(number) : 0; p > 0) {
    qSQLenterlinestr("LET " + name + s + "=KQP" + num(p) + "99" + s);
    return;
  }
  qSQLenterlinestr("LET " + name + s + "=" + translated(v, text));
  if (type == 29) {
    // translated has left q.cur on the last item it named. The variable must be current again
    // before qSQLunpfld, which is not told the item.
    qSQLfld(kVariableRecord, number, 0, true);
    qSQLunpfld(' ', true);
  }
  qSQLsortsequence(number);
}

}  // namespace

// Follows the same choices as variable_lines: a value variable uses its subject if it has one, a
// prompted variable uses nothing, and an expression is scanned.
std::vector<QItemRef> qSQLvaruses(int number) {
  const QVariable v = qSQLvar_of(number);
  std::vector<QItemRef> uses;
  if (v.has_value) {
    if (v.value.rec != 0) uses.push_back({v.value.rec, v.value.item, v.value.occ});
    return uses;
  }
  const std::string text = qSQLgetvar(number);
  if (!text.empty() && text[0] == '?') return uses;
  // Run for the list alone; the translated text is dropped. An item named twice is listed twice.
  translated(v, text, &uses);
  return uses;
}

namespace {

bool stage_zero(const QVariable& v) { return v.kind == 0 || v.kind == -1; }

// Whether the condition letter's own stage is lower than level and it was
// tested already in a file part, the computed-variable part or (at Z) the
// sort part.
bool already_used(char letter, char level) {
  const QueryState& q = query_state();
  // File stages are lettered from A in FROM order, so the second file's text is stage B. The
  // comparison of the condition's stage with level is made by the caller, not here.
  for (std::size_t f = 1; f <= q.files.size(); ++f)
    if (qSQLstagetext(static_cast<char>('A' + f - 1)).find(letter) != std::string::npos) return true;
  if (qSQLstagetext('V').find(letter) != std::string::npos) return true;
  return level == 'Z' && qSQLstagetext('Y').find(letter) != std::string::npos;
}

const char* relation(int op) {
  // LIKE, code 6, does not get this far because condition_line returns before it. Codes not
  // listed, 9 among them, become "=".
  switch (op) {
    case 3: return "<>";
    case 4: return "<=";
    case 5: return ">=";
    case 7: return ">";
    case 8: return "<";
    default: return "=";
  }
}

// The right side of a condition as written, its names replaced.
std::string right_expression(const QCondition& c) {
  QueryState& q = query_state();
  // The text is cut out before translated replaces q.query, because the positions refer to the
  // query text.
  const std::string text = q.query.substr(static_cast<std::size_t>(c.rpos), static_cast<std::size_t>(c.rlen));
  QVariable none;
  return translated(none, text);
}

void condition_line(char letter, char level) {
  QueryState& q = query_state();
  const QCondition c = q.conds[static_cast<std::size_t>(letter - 'A')];
  int type = 0;
  std::string left = item_name(c.lrec, c.litem, c.locc, &type);
  // Kept because naming the right side overwrites q.cur, and the left item's length is still
  // needed for filling and cutting.
  const QCurrent lc = q.cur;
  const bool string_item = qSQLstrtype(type);
  if (type == 29 || type == 30 || type == 32 || type == 33 || type == 35) left += "R";
  // The prefix goes on before the type suffix: a string item KQ_A003 reads BKQ_A003$ at stage Z.
  // Summary conditions keep the plain name.
  if (level == 'Z' && !c.summary) left = "B" + left;
  left += suffix_of(type);
  const bool upper = q.setline[128] == 'N' && string_item;
  if (upper) {
    // STMA 14 works on the copy in KQL$, so the item itself keeps the value the report will print.
    qSQLenterlinestr("LET KQL$=" + left);
    qSQLenterlinestr("STMA 14,KQL$,0");
    left = "KQL$";
  }
  const std::string w = std::string("KQW") + letter;
  std::string right;
  int literal_length = -1;
  switch (c.rkind) {
    case 1: {
      int rt = 0;
      // The name first: it gives the type the suffix depends on.
      right = item_name(c.rrec, c.ritem, c.rocc, &rt);
      right += suffix_of(rt);
      if (upper) {
        qSQLenterlinestr("LET KQL1$=" + right);
        qSQLenterlinestr("STMA 14,KQL1$,0");
        right = "KQL1$";
      }
      break;
    }
    case 2: right = right_expression(c); break;
    case 3:
      // A parameter: its value, or its pattern for LIKE, as typed at the prompt.
      right = "KQP" + num(c.ritem) + (c.op == 6 ? std::string("98$") : std::string("99") + suffix_of(type));
      if (upper) qSQLenterlinestr("STMA 14," + right + ",0");
      break;
    case 5: right = num(c.date); break;
    default: {
      std::string text = q.query.substr(static_cast<std::size_t>(c.rpos), static_cast<std::size_t>(c.rlen));
      if (!text.empty() && text[0] == '"') {
        // The literal is known now, so it is uppercased here and needs no STMA 14 line in the
        // program.
        if (upper) for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const bool fill = c.substring == 0 && c.op != 6 && (type == 16 || type == 17 || type == 18);
        right = qSQLfillstr(text, lc.length, true, fill, type);
        // The two quotes are taken off: "ABC" has size 5 and length 3. For a filled type 18
        // literal the item's own length counts instead.
        literal_length = static_cast<int>(right.size()) - 2;
        if (fill && type == 18) literal_length = lc.length;
      } else {
        right = text;
      }
      break;
    }
  }
  if (c.op == 6 && c.rkind == 3) {
    qSQLenterlinestr("LET " + w + "=0");
    qSQLenterlinestr("STMA 15," + right + "," + left + "," + w);
    return;
  }
  if (c.op == 6) {
    std::string pattern = right;
    // Each character is changed once, so the "*" that replaces "_" is not turned into "+" in its
    // turn: "A_B%" becomes "A*B+". A prompted pattern skipped this step above, since its text is
    // not known yet.
    for (char& ch : pattern) {
      if (ch == '%' || ch == '*') ch = '+';
      else if (ch == '-' || ch == '_') ch = '*';
    }
    qSQLenterlinestr("LET " + w + "=0");
    qSQLenterlinestr("STMA 15," + pattern + "," + left + "," + w);
    return;
  }
  std::string subject = left;
  // Start and second number are packed into one value: 305 gives (3,5). Otherwise an equality or
  // inequality test compares only as much as the literal holds: length 3 against an item of 10
  // gives (1,3).
  if (c.substring) subject += "(" + num(c.substring / 100) + "," + num(c.substring % 100) + ")";
  else if ((c.op == 9 || c.op == 3) && literal_length >= 0 && string_item)
    subject += "(1," + num(std::min(lc.length, literal_length)) + ")";
  qSQLenterlinestr("LET " + w + "=(" + subject + relation(c.op) + right + ")");
}

}  // namespace

void qSQLgenvars(int rec) {
  const QueryState& q = query_state();
  // Walks a copy, so the loop stays valid even if generating a line changes the sequence.
  for (int index : std::vector<int>(q.sequence)) {
    const QVariable& v = q.vars[static_cast<std::size_t>(index)];
    if (!stage_zero(v)) continue;
    if (rec == 0 ? v.placement != 0 : v.placement != rec) continue;
    // Variables of kind -1 are entered only by the call for rec 0.
    if (rec != 0 && v.kind != 0) continue;
    variable_lines(index + 1);
  }
}

void qSQL_GenVarsAfter(int stage) {
  const QueryState& q = query_state();
  for (int index : std::vector<int>(q.sequence))
    if (q.vars[static_cast<std::size_t>(index)].kind == stage) variable_lines(index + 1);
}

void qSQLFldVarDecPl(int rec) {
  QueryState& q = query_state();
  std::string line;
  for (std::size_t i = 0; i < q.fields.size(); ++i) {
    if (q.fields[i].rec != rec) continue;
    qSQLfld(rec, static_cast<int>(i), 0, true);
    if (q.cur.decimals >= 0) continue;
    line += std::string(line.empty() ? "" : "\\") + "KQDPF" + num(static_cast<long>(i)) + "=" + q.cur.gen;
    // Cuts the LET once it passes 100 characters; the remaining assignments start a new line.
    if (line.size() > 100) {
      qSQLenterlinestr("LET " + line);
      line.clear();
    }
  }
  if (!line.empty()) qSQLenterlinestr("LET " + line);
}

void qSQLsetfld(int rec, bool during) {
  QueryState& q = query_state();
  std::vector<QSetRef> items;
  // Gathers each field occurrence once, however many clauses name it. Occurrence 0 means no set
  // occurrence is asked for and is left out.
  auto add = [&](int r, int item, int occ) {
    if (r < 1 || r > kMaxFiles || occ == 0 || item < 0) return;
    for (const QSetRef& s : items)
      if (s.rec == r && s.item == item && s.occ == occ) return;
    items.push_back({r, item, occ});
  };
  for (const QSelected& s : q.selected) add(s.rec, s.item, s.occ);
  for (const QOrder& o : q.groupby) add(o.rec, o.item, o.occ);
  for (const QOrder& o : q.sortby) add(o.rec, o.item, o.occ);
  for (const QSetRef& s : q.sets) add(s.rec, s.item, s.occ);
  const int last = static_cast<int>(q.files.size());
  for (const QSetRef& s : items) {
    // The file after which its value is there.
    int ready = s.rec;
    if (s.occ < 0) {
      // A negative occurrence points into occnames: -1 is entry 0. A variable is computed after
      // the file of its placement, so the field waits for the next one; with two files and
      // placement 2, ready is 3 and the field falls to the call made after every file.
      const QOccName& o = q.occnames[static_cast<std::size_t>(-s.occ - 1)];
      ready = o.rec == kVariableRecord ? qSQLvar_of(o.item).placement + 1 : std::max(ready, o.rec);
    }
    if (during ? ready != rec : ready <= last) continue;
    const DictRecord field = qSQLfieldrec(s.item);
    const std::string set_name = field.name(92, 18);
    const int set = qSQLGetsNumber(s.rec, set_name);
    if (set <= 0) continue;
    int offset = 0, set_length = 0;
    bool before = true;
    // Sums the storage of the set's members, up to the field for offset and over the whole set for
    // set_length. With members of 2, 4 and 6 bytes the second has offset 2 and a set length of 12.
    // This relies on the list being in storage order.
    for (const QFileField& g : qSQLfilefields(s.rec)) {
      if (g.set != set_name || g.position % 100 != 0) continue;
      if (g.name == q.fields[static_cast<std::size_t>(s.item)].name) before = false;
      if (before) offset += g.storage;
      set_length += g.storage;
    }
    qSQLfld(s.rec, s.item, s.occ, true);
    const QCurrent c = q.cur;
    std::string letters;
    int length = 0;
    qSQLrf(c.type, c.storage, c.sign, &letters, &length);
    // qSQLpac's text begins with the separator, which is dropped because the comma is written
    // here.
    const std::string target = qSQLpac(c.type, c.gen, "").substr(1);
    const std::string setvar = qSQLsetvar(s.rec, set) + "$";
    if (s.occ > 0) {
      // Offset 2 in a 12-byte set puts occurrence 3 at 2+2*12 = 26, written as "+26". A skip of
      // zero is left out.
      const int at = offset + (s.occ - 1) * set_length;
      qSQLenterlinestr("UNPACK \"" + (at > 0 ? "+" + num(at) : std::string()) + letters + "\"," + setvar + "," + target);
    } else {
      const QOccName& o = q.occnames[static_cast<std::size_t>(-s.occ - 1)];
      const std::string occ = item_name(o.rec, o.item, 0, nullptr);
      // The occurrence is known only when the program runs, so the skip is calculated there and
      // the format built in KQL2$.
      const std::string skip = "(" + occ + "-1)*" + num(set_length) + "+" + num(offset);
      qSQLenterlinestr("IF (" + skip + ")>0 THEN LET KQL2$=\"+\"," + skip + ",\"" + letters + "\" ELSE LET KQL2$=\"" +
                       letters + "\"");
      qSQLenterlinestr("UNPACK KQL2$," + setvar + "," + target);
    }
    // Naming the occurrence item may have moved q.cur, so the field is made current again for
    // qSQLunpfld.
    qSQLfld(s.rec, s.item, s.occ, true);
    qSQLunpfld(c.sign, true);
  }
}

bool qSQLunpackset() {
  QueryState& q = query_state();
  if (q.set_loop == 0) return false;
  // set_loop packs the field offset and the file: 1203 is offset 12 in file 3.
  const int rec = q.set_loop % 100;
  const int32_t offset = q.set_loop / 100;
  int field = -1;
  for (std::size_t i = 0; i < q.fields.size(); ++i)
    if (q.fields[i].off == offset && q.fields[i].rec == rec) field = static_cast<int>(i);
  if (field < 0) return false;
  const DictRecord r = qSQLfieldrec(field);
  const std::string set_name = r.name(92, 18);
  const int set = qSQLGetsNumber(rec, set_name);
  const int occurs = r.be32(110);
  std::string format, list;
  int set_length = 0;
  for (const QFileField& g : qSQLfilefields(rec)) {
    if (g.set != set_name || g.position % 100 != 0) continue;
    // A member with no dictionary field is skipped in the format but still counts towards the set
    // length.
    if (g.field < 0) {
      format += "+" + num(g.storage);
      set_length += g.storage;
      continue;
    }
    qSQLfld(rec, g.field, 0, true);
    qSQLrf(g.type, g.storage, g.sign, &format, &set_length);
    list += qSQLpac(g.type, q.cur.gen, "");
  }
  qSQLenterlinestr("FOR KQOCC=1 TO " + num(occurs));
  // The RFORM line takes this number when it is entered; the UNPACK after it refers to the format
  // by it.
  const uint16_t rform = q.line;
  qSQLenterlinestr("RFORM Z" + num(set_length) + format);
  // With a 12-byte set, occurrence 2 is cut from bytes 13 to 24. The FOR stays open here, so the
  // caller has to enter its NEXT.
  qSQLenterlinestr("UNPACK " + num(rform) + "," + qSQLsetvar(rec, set) + "$([KQOCC-1]*" + num(set_length) +
                   "+1,KQOCC*" + num(set_length) + ")" + list);
  for (const QFileField& g : qSQLfilefields(rec)) {
    if (g.set != set_name || g.field < 0) continue;
    qSQLfld(rec, g.field, 0, true);
    qSQLunpfld(g.sign, true);
  }
  return true;
}

void qSQLevalwhr(char level) {
  const QueryState& q = query_state();
  for (std::size_t i = 0; i < q.conds.size(); ++i) {
    const char letter = static_cast<char>('A' + i);
    const char stage = q.conds[i].stage;
    if (stage == level) {
      // The server has applied the conditions of a file or of its own
      // stage when every file is relational.
      const bool server = q.all_relational && (stage == 'U' || (stage >= 'A' && stage < 'A' + static_cast<int>(q.files.size())));
      if (server) qSQLenterlinestr(std::string("LET KQW") + letter + "=1");
      else condition_line(letter, level);
      continue;
    }
    // The sort and summary texts can name conditions of earlier stages. One tested before is set
    // true without a second comparison; one not yet tested is computed now.
    if ((level == 'Y' || level == 'Z') && stage < level && qSQLstagetext(level).find(letter) != std::string::npos) {
      if (already_used(letter, level)) qSQLenterlinestr(std::string("LET KQW") + letter + "=1");
      else condition_line(letter, level);
    }
  }
}

std::string qSQLwhrexpr(const std::string& part) {
  std::string out;
  for (char c : part) {
    // Condition letters run from A to Y, and other characters such as brackets pass through:
    // "A&(B|C)" becomes "KQWA AND (KQWB OR KQWC)".
    if (c >= 'A' && c <= 'Y') out += std::string("KQW") + c;
    else if (c == '&') out += " AND ";
    else if (c == '|') out += " OR ";
    else out += c;
  }
  return out;
}

bool qSQLgenwhr(char stage, uint16_t hole, uint16_t target) {
  const std::string part = qSQLstagetext(stage);
  if (part.empty()) return false;
  // The placeholder is filled without moving q.line. The other form leaves its IF block open, so
  // the caller must enter the END IF.
  if (hole) qSQLenterline(hole, "IF NOT(" + qSQLwhrexpr(part) + ") THEN GOTO " + num(target), false);
  else qSQLenterlinestr("IF " + qSQLwhrexpr(part) + " THEN ");
  return true;
}
