#include "query/relational_sources.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "query/clause_splitter.h"
#include "query/computed_variables.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/file_access.h"
#include "query/line_entry.h"
#include "query/query_tables.h"
#include "query/report_totals.h"
#include "query/where_conditions.h"

namespace {

constexpr int kSelectPart = 120;  // characters of a select-list or format line's text
constexpr int kWherePart = 110;   // characters of a WHERE line's text
constexpr int kMaxPairs = 20;
constexpr int kSingleRecord = 98, kDirect = 99;
constexpr int kOneToManyRelational = 6;
constexpr int kMaxRecordsAt = 66;  // set-line bytes of the maximum of records read

std::string num(long v) { return std::to_string(v); }
QFile& file_at(int rec) { return query_state().files[static_cast<std::size_t>(rec - 1)]; }
int nfiles() { return static_cast<int>(query_state().files.size()); }

DictRecord file_record(int rec) {
  DictRecord f;
  qSQLread(kFileSize.read, file_at(rec).file_off, &f);
  return f;
}

bool single_record(int rec) { return file_at(rec).access == kSingleRecord || file_record(rec).byte(129) == 'Y'; }

// The files whose columns file rec's statement delivers.
std::vector<int> covered(int rec) {
  if (!query_state().all_relational) return {rec};
  std::vector<int> out;
  for (int r = 1; r <= nfiles(); ++r)
    if (!single_record(r)) out.push_back(r);
  return out;
}

std::string table(int rec) { return qSQLtruncate(file_record(rec).text(56, 40)); }

// A column of file rec: qualified by its table when another FROM file has a
// field of the same name.
std::string column(int rec, const std::string& name) {
  const int field = qSQLGetiNumber(rec, name);
  const bool dup = field >= 0 && query_state().fields[static_cast<std::size_t>(field)].dup == 'Y';
  return dup ? table(rec) + "." + name : name;
}

// The format item of a column: strings by their bytes, numbers as
// big-endian integers of the field's bytes with its decimals.
std::string format_of(const QFileField& f) {
  if (qSQLstrtype(f.type)) return "A" + num(f.storage);
  return std::string(f.sign == 'N' ? "N" : "S") + num(f.storage) + (f.decimals > 0 ? "." + num(f.decimals) : "");
}

// A statement text built from literal parts and expressions spliced in at
// run time, entered as "LET KQL$(0)=..." lines whenever a part grows long.
class SqlText {
 public:
  SqlText(std::string target, int part) : target_(std::move(target)), part_(part) {}
  void text(const std::string& t) {
    literal_ += t;
    if (static_cast<int>(length()) > part_) flush();
  }
  void splice(const std::string& expression) {
    close_literal();
    items_.push_back(expression);
  }
  void flush() {
    close_literal();
    if (items_.empty()) return;
    std::string line = "LET " + target_ + "(0)=";
    for (std::size_t i = 0; i < items_.size(); ++i) line += (i ? "," : "") + items_[i];
    qSQLenterlinestr(line);
    items_.clear();
  }

 private:
  void close_literal() {
    if (!literal_.empty()) items_.push_back("\"" + qSQLlitstr(literal_) + "\"");
    literal_.clear();
  }
  std::size_t length() const {
    std::size_t n = literal_.size();
    for (const std::string& i : items_) n += i.size();
    return n;
  }
  std::string target_;
  int part_;
  std::string literal_;
  std::vector<std::string> items_;
};

// The pairs of file rec's connection to the file it is connected from.
std::vector<ConnPair> pairs_of(int rec) {
  std::vector<ConnPair> pairs;
  const QFile& file = file_at(rec);
  if (!file.connected || file.conn_off <= 0) return pairs;
  DictRecord c;
  const int n = std::min(qSQLreadcon(file.conn_off, &pairs, &c), kMaxPairs);
  pairs.resize(static_cast<std::size_t>(std::max(n, 0)));
  return pairs;
}

// The file-access field of name in file rec, null when it has none.
const QFileField* field_named(const std::vector<QFileField>& fields, const std::string& name) {
  for (const QFileField& f : fields)
    if (f.name == name && f.position % 100 == 0) return &f;
  return nullptr;
}

// The join or key condition of file rec's connection, each pair "target =
// source" after prefix (" AND " after the first); with markers the source
// is "?" and its format goes to the input format.
void connect(SqlText* sql, int rec, std::string prefix, bool markers, std::string* input) {
  const QFile& file = file_at(rec);
  const std::vector<QFileField> from_fields = qSQLfilefields(file.from);
  for (const ConnPair& p : pairs_of(rec)) {
    if (p.from.empty() || p.to.empty()) continue;
    sql->text(prefix + column(rec, p.to) + " = ");
    prefix = " AND ";
    if (!markers) {
      sql->text(column(file.from, p.from));
      continue;
    }
    sql->text("?");
    if (const QFileField* f = field_named(from_fields, p.from)) *input += format_of(*f);
  }
}

// The column of an item named in an expression: a field of a FROM file.
std::string item_column(int rec, int item, int occ) {
  qSQLfld(rec, item, occ, true);
  return column(rec, query_state().cur.name);
}

// A computed variable as the server evaluates it: its expression in
// parentheses, field names as columns, $1 to $9 as the variable's
// arguments, other variables expanded in place. A prompted variable is a
// marker whose value the program binds (never its text in the statement).
std::string var_for_select(int number, int depth = 0) {
  QueryState& q = query_state();
  if (qSQLpromptparam(number) > 0) {
    q.sql_binds.push_back(number);
    return "(?)";
  }
  const QVariable v = qSQLvar_of(number);
  const std::string e = qSQLgetvar(number);
  std::string out = "(";
  for (std::size_t i = 0; i < e.size();) {
    const char c = e[i];
    if (c == '"') {
      // A string literal of the expression in the server's quotes.
      const std::size_t close = e.find('"', i + 1);
      const std::string text = e.substr(i + 1, (close == std::string::npos ? e.size() : close) - i - 1);
      out += "'";
      for (char ch : text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
      out += "'";
      i = close == std::string::npos ? e.size() : close + 1;
      continue;
    }
    if (c == '$' && i + 1 < e.size() && e[i + 1] >= '1' && e[i + 1] <= '9') {
      const std::size_t a = static_cast<std::size_t>(e[i + 1] - '1');
      if (a < v.args.size()) {
        const QArg& arg = v.args[a];
        out += arg.rec == kVariableRecord && depth < kMaxVariables ? var_for_select(arg.item, depth + 1)
                                                                   : item_column(arg.rec, arg.item, arg.occ) + " ";
      }
      i += 2;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < e.size() && (std::isalnum(static_cast<unsigned char>(e[j])) || e[j] == '_')) ++j;
      const std::string name = e.substr(i, j - i);
      i = j;
      int field_rec = 0;
      for (int r = 1; r <= nfiles() && field_rec == 0; ++r)
        if (qSQLGetiNumber(r, name) >= 0) field_rec = r;
      if (field_rec > 0) {
        out += column(field_rec, name) + " ";
        continue;
      }
      int var = 0;
      for (std::size_t k = 0; k < q.vars.size() && var == 0; ++k)
        if (q.vars[k].name == name) var = static_cast<int>(k + 1);
      if (var > 0 && var != number && depth < kMaxVariables) {
        // A variable called with arguments takes them in its own record.
        if (j < e.size() && e[j] == '(') {
          int level = 0;
          while (i < e.size()) {
            if (e[i] == '(') ++level;
            else if (e[i] == ')' && --level == 0) break;
            ++i;
          }
          ++i;
        }
        out += var_for_select(var, depth + 1);
        continue;
      }
      out += name;
      continue;
    }
    out += c;
    ++i;
  }
  return out + ")";
}

// A query literal of the condition between single quotes: filled to the
// field's length, its wildcards made SQL's for LIKE, each "'" doubled.
std::string quoted_literal(const QCondition& c, const std::string& typed, int type, int length) {
  std::string text = typed.size() >= 2 ? typed.substr(1, typed.size() - 2) : std::string();
  if (c.op == 6) {
    for (char& ch : text) {
      if (ch == '*') ch = '%';
      else if (ch == '-') ch = '_';
    }
  } else if (c.substring == 0 && (type == 16 || type == 17) && static_cast<int>(text.size()) < length) {
    text.resize(static_cast<std::size_t>(length), ' ');
  } else if (c.substring == 0 && type == 18) {
    while (static_cast<int>(text.size()) < length) text += "<0>";
  }
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
  return out + "'";
}

// A WHERE condition as SQL.
void where_item(SqlText* sql, char letter) {
  QueryState& q = query_state();
  const QCondition c = q.conds[static_cast<std::size_t>(letter - 'A')];
  static const char* const kOperators[] = {" <> ", " <= ", " >= ", " LIKE ", " > ", " < ", " = "};
  qSQLfld(c.lrec, c.litem, c.locc, true);
  const QCurrent left = q.cur;
  std::string subject = c.lrec == kVariableRecord ? var_for_select(c.litem) : column(c.lrec, left.name);
  if (c.substring) subject += "(" + num(c.substring / 100) + "," + num(c.substring % 100) + ")";
  sql->text(subject + kOperators[std::clamp(c.op, 3, 9) - 3]);
  const std::string typed = q.query.substr(static_cast<std::size_t>(c.rpos), static_cast<std::size_t>(c.rlen));
  const std::string p = num(c.ritem);
  switch (c.rkind) {
    case 1: {
      qSQLfld(c.rrec, c.ritem, c.rocc, true);
      sql->text(c.rrec == kVariableRecord ? var_for_select(c.ritem) : column(c.rrec, q.cur.name));
      break;
    }
    case 3:
      // Parameters: strings in their quoted form, numbers as typed.
      if (c.op == 6 || (left.type >= 16 && left.type <= 20)) {
        sql->text("'");
        sql->splice("KQP" + p + "95$");
        sql->text("'");
      } else if (left.type >= 1 && left.type <= 15) {
        sql->splice("KQP" + p + "98$");
      } else if (left.type == 28) {
        const std::string v = "KQP" + p + "99";
        sql->text("'");
        sql->splice(v + "/10000,\"-\",MOD(" + v + "/1000,10),MOD(" + v + "/100,10),\"-\",MOD(" + v + "/10,10),MOD(" +
                    v + ",10)");
        sql->text("'");
      } else {
        sql->splice("KQP" + p + "99");
      }
      break;
    case 5: {
      const long d = c.date, m = d / 100 % 100, day = d % 100;
      sql->text("'" + num(d / 10000) + "-" + num(m / 10) + num(m % 10) + "-" + num(day / 10) + num(day % 10) + "'");
      break;
    }
    default:
      if (!typed.empty() && typed[0] == '"') sql->text(quoted_literal(c, typed, left.type, left.length));
      else sql->text(typed);
      break;
  }
}

// The WHERE text of a stage: letters as conditions, "&" and "|" as AND and OR.
void where_text(SqlText* sql, const std::string& part) {
  for (char ch : part) {
    if (ch == '(' || ch == ')') sql->text(std::string(1, ch));
    else if (ch == '|') sql->text(" OR ");
    else if (ch == '&') sql->text(" AND ");
    else if (ch >= 'A' && ch <= 'Z') where_item(sql, ch);
  }
}

// The part of the WHERE clause the server evaluates: when every file is
// relational the conditions up to the server's stage, else file 1's own.
std::string server_part(int rec) {
  const QueryState& q = query_state();
  if (q.all_relational) {
    if (std::string u = qSQLstagetext('U'); !u.empty()) return u;
    for (int r = nfiles(); r >= 1; --r)
      if (std::string t = qSQLstagetext(static_cast<char>('A' + r - 1)); !t.empty()) return t;
    return "";
  }
  return rec == 1 ? qSQLstagetext('A') : "";
}

// Numbers the server sums as they are stored: the binary integer types.
bool binary_number(int t) { return (t >= 1 && t <= 7) || t == 13 || t == 14; }

// Whether field of FROM file rec is used other than as the subject of a
// summary: a plain select item, a group or sort item, a connection's field.
// Such a field keeps its own column, and the server groups by it.
bool plain_use(int rec, int field) {
  const QueryState& q = query_state();
  for (const QSelected& s : q.selected)
    if (s.sum == 0 && s.rec == rec && s.item == field) return true;
  for (const std::vector<QOrder>* list : {&q.groupby, &q.sortby})
    for (const QOrder& o : *list)
      if (o.rec == rec && o.item == field) return true;
  const std::string name = q.fields[static_cast<std::size_t>(field)].name;
  for (int r = 2; r <= nfiles(); ++r)
    for (const ConnPair& p : pairs_of(r))
      if ((r == rec && p.to == name) || (file_at(r).from == rec && p.from == name)) return true;
  return false;
}

// The summary columns of field of FROM file rec: one per summary item of
// it (an average as its sum, worked out by the program from the counts)
// and one sum per percentage whose base it is. A column's decimals are
// those its variable is declared with (two for percentages and their
// bases), so that the unpacked number has the variable's scale.
std::vector<QRowField> summary_columns(int rec, const QFileField& f, const std::vector<QSumItem>& sums) {
  const QueryState& q = query_state();
  std::vector<QRowField> out;
  auto number = [&](int decimals) {
    QFileField n = f;
    n.storage = 8;
    n.sign = 'S';
    n.decimals = decimals;
    return n;
  };
  constexpr int kPercentDecimals = 2;
  for (const QSumItem& s : sums) {
    if (s.duplicate || s.item.rec != rec || s.item.item != f.field) continue;
    out.push_back({rec, number(s.kind5 == 0 ? kPercentDecimals : f.decimals),
                   s.kind5 == 3 ? "MIN" : s.kind5 == 4 ? "MAX" : "SUM", s.name + s.letter + "X"});
  }
  std::vector<std::string> bases;
  for (const QSumItem& s : sums) {
    if (s.kind5 != 0 || s.base.empty() || s.pct > static_cast<int>(q.percents.size())) continue;
    const QPercent& p = q.percents[static_cast<std::size_t>(s.pct - 1)];
    if (p.rec != rec || p.item != f.field || std::find(bases.begin(), bases.end(), s.base) != bases.end()) continue;
    bases.push_back(s.base);
    out.push_back({rec, number(kPercentDecimals), "SUM", s.base + "PX"});
  }
  return out;
}

// Whether the server can sum item of FROM file rec as the program would.
bool summable(int rec, int item, int occ) {
  if (rec < 1 || rec > nfiles() || occ != 0 || item < 0) return false;
  qSQLfld(rec, item, occ, true);
  const QCurrent& c = query_state().cur;
  return binary_number(c.type) && c.decimals >= 0 && c.occurrences <= 1;
}

// The select text of a column.
std::string select_item(const QRowField& r) {
  if (r.rec == kVariableRecord) return var_for_select(r.field.field);
  if (r.function == "COUNT") return "COUNT(*)";
  if (!r.function.empty()) return r.function + "(" + column(r.rec, r.field.name) + ")";
  return column(r.rec, r.field.name);
}

// A bound value's input format item, and its RFORM letters and variable
// for the pack of the execute record: strings at their length, numbers as
// 8-byte integers of the variable's decimals.
struct BoundValue {
  std::string format, letters, list;
  int length = 0;
};
BoundValue bound_value(int number) {
  qSQLfld(kVariableRecord, number, 0, true);
  const QCurrent c = query_state().cur;
  BoundValue b;
  if (qSQLstrtype(c.type)) {
    const int length = c.storage > 0 ? c.storage : c.length;
    b.format = "A" + num(length);
    qSQLrf(c.type, length, ' ', &b.letters, &b.length);
  } else {
    b.format = "S8" + (c.decimals > 0 ? "." + num(c.decimals) : std::string());
    qSQLrf(4, 8, 'S', &b.letters, &b.length);
  }
  b.list = qSQLpac(qSQLstrtype(c.type) ? c.type : 4, c.gen, "");
  return b;
}

}  // namespace

bool qSQLserversums() {
  QueryState& q = query_state();
  if (!q.server_sums || !q.all_relational || !qSQLtotalsonly() || q.sort || !q.vars.empty() || q.is_report ||
      !q.mail_name.empty() || q.set_loop != 0 || !q.for_text.empty() || q.files.empty())
    return false;
  // A maximum of records counts records, not the server's rows of them.
  if (qSQLsetnum(kMaxRecordsAt, 2) > 0) return false;
  for (char stage : {'V', 'X', 'Y', 'Z'})
    if (!qSQLstagetext(stage).empty()) return false;
  for (int r = 1; r <= nfiles(); ++r)
    if (single_record(r) || file_at(r).access == kDirect || file_at(r).cond_len > 0) return false;
  bool any = false;
  for (const QSelected& s : q.selected) {
    if (s.rec < 1 || s.rec > nfiles()) return false;
    qSQLfld(s.rec, s.item, s.occ, true);
    if (q.cur.type == 19) return false;  // a text collected record by record
    if (s.sum == 0) continue;
    if (!summable(s.rec, s.item, s.occ)) return false;
    any = true;
  }
  for (const QPercent& p : q.percents)
    if (!summable(p.rec, p.item, p.occ)) return false;
  return any;
}

bool qSQLrelaused() {
  for (int r = 1; r <= nfiles(); ++r)
    if (qSQLreadtype(r) == kRelationalType) return true;
  return false;
}

std::vector<QRowField> qSQLrelarow(int rec) {
  QueryState& q = query_state();
  std::vector<QRowField> out;
  const std::vector<QSumItem> sums = q.server_sums ? qSQLsumitems() : std::vector<QSumItem>{};
  for (int c : covered(rec))
    for (const QFileField& f : qSQLfilefields(c)) {
      if (f.field < 0 || f.position % 100 != 0 || f.header || f.type == 20 || f.occurs > 1) continue;
      const std::vector<QRowField> summaries = q.server_sums ? summary_columns(c, f, sums) : std::vector<QRowField>{};
      if (summaries.empty() || plain_use(c, f.field)) out.push_back({c, f, "", ""});
      out.insert(out.end(), summaries.begin(), summaries.end());
    }
  if (q.server_sums) {
    QFileField count;
    count.name = "COUNT";
    count.type = 4;
    count.storage = 8;
    count.sign = 'S';
    out.push_back({0, count, "COUNT", kServerCount});
  }
  if (!q.all_relational) return out;
  // The variables the server computes, in generation order, each
  // expression once: numbers in 8 bytes, strings at their length.
  std::vector<int32_t> sources;
  for (int index : q.sequence) {
    const QVariable& v = q.vars[static_cast<std::size_t>(index)];
    if (v.kind != -1 || std::find(sources.begin(), sources.end(), v.source) != sources.end()) continue;
    sources.push_back(v.source);
    qSQLfld(kVariableRecord, index + 1, 0, true);
    const QCurrent& c = q.cur;
    QFileField f;
    f.name = c.name;
    f.type = c.type;
    f.length = c.length;
    f.decimals = c.decimals;
    f.sign = 'S';
    f.storage = qSQLstrtype(c.type) ? c.length : 8;
    f.field = index + 1;
    out.push_back({kVariableRecord, f, "", ""});
  }
  return out;
}

void qSQL_BuildRELASelect(int rec) {
  QueryState& q = query_state();
  q.sql_binds.clear();
  qSQLenterlinestr("LET KQL$=\"SELECT\"\\KQL1$=\"\"");
  SqlText sql("KQL$", kSelectPart), format("KQL1$", kSelectPart);
  bool first = true;
  const std::vector<QRowField> row = qSQLrelarow(rec);
  for (const QRowField& r : row) {
    sql.text(std::string(first ? " " : ",") + select_item(r));
    format.text(format_of(r.field));
    first = false;
  }
  format.flush();
  // The tables, a run of files connected one to many as an outer join.
  const std::vector<int> files = covered(rec);
  sql.text(" FROM");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const int f = files[i];
    const bool outer = file_at(f).kind == kOneToManyRelational;
    const bool next_outer = i + 1 < files.size() && file_at(files[i + 1]).kind == kOneToManyRelational;
    if (!outer) sql.text(i == 0 ? " " : ",");
    if (!outer && next_outer) sql.text(" {oj ");
    if (outer) {
      sql.text(" LEFT OUTER JOIN " + table(f) + " ");
      std::string unused;
      connect(&sql, f, " ON ", false, &unused);
      if (!next_outer) sql.text("}");
    } else {
      sql.text(table(f));
    }
  }
  std::string prefix = " WHERE ", input;
  if (q.all_relational) {
    for (int f : files) {
      const QFile& file = file_at(f);
      if (f == 1 || file.access == kDirect || file.kind == kOneToManyRelational || pairs_of(f).empty()) continue;
      connect(&sql, f, prefix, false, &input);
      prefix = " AND ";
    }
  } else if (rec > 1 && !pairs_of(rec).empty()) {
    connect(&sql, rec, prefix, true, &input);
    prefix = " AND ";
  }
  if (const std::string part = server_part(rec); !part.empty()) {
    sql.text(prefix + " ( ");
    where_text(&sql, part);
    sql.text(" )");
  }
  if (q.server_sums) {
    // The group items in their order, then every other column the server
    // does not summarise: each row is one group of equal values.
    std::vector<std::string> groups;
    for (const QOrder& o : q.groupby) {
      if (o.rec < 1 || o.rec > nfiles() || o.item < 0) continue;
      qSQLfld(o.rec, o.item, o.occ, true);
      groups.push_back(column(o.rec, q.cur.name));
    }
    for (const QRowField& r : row) {
      if (!r.function.empty() || r.rec < 1 || r.rec > nfiles()) continue;
      const std::string c = column(r.rec, r.field.name);
      if (std::find(groups.begin(), groups.end(), c) == groups.end()) groups.push_back(c);
    }
    if (!groups.empty()) sql.text(" GROUP BY ");
    for (std::size_t i = 0; i < groups.size(); ++i) sql.text(std::string(i ? "," : "") + groups[i] + " ");
  }
  if (q.all_relational && !q.sort && !q.sortby.empty()) {
    sql.text(" ORDER BY ");
    bool later = false;
    for (const QOrder& o : q.sortby) {
      if (o.rec == kVariableRecord) {
        sql.text(std::string(later ? "," : "") + var_for_select(o.item) + " ");
        if (o.dir == 'D') sql.text(" DESC");
        later = true;
        continue;
      }
      if (o.rec < 1 || o.rec > nfiles() || o.item < 0) continue;
      qSQLfld(o.rec, o.item, o.occ, true);
      sql.text(std::string(later ? "," : "") + column(o.rec, q.cur.name) + " ");
      if (o.dir == 'D') sql.text(" DESC");
      later = true;
    }
  }
  sql.flush();
  // The markers of prompted variables take their values' formats (a
  // statement has them only when every file is relational, and then no
  // connection markers).
  for (int number : q.sql_binds) input += bound_value(number).format;
  const std::string handle = "\"" + num(rec) + "\"";
  qSQLenterlinestr("_SQL (" + handle + ",KQL$,KQL1$,\"" + qSQLlitstr(input) + "\",KQVSTAT)");
  qSQLenterline(q.end_line, "_DELCUR (" + handle + ",KQVSTAT)", false);
  ++q.end_line;
}

void qSQLrelaread(int rec) {
  const std::string handle = "\"" + num(rec) + "\"";
  qSQLenterlinestr("IF KQL0=1 THEN _EXEC (" + handle + ",KQL1$,KQVSTAT) ELSE LET KQVSTAT=0");
  qSQLenterlinestr("IF KQVSTAT=-1 THEN LET KQERR=2 ELSE IF KQVSTAT=0 THEN LET KQERR=0 ELSE STMA 19,941");
  qSQLenterlinestr("IF KQVSTAT=0 THEN _FETCH (" + handle + ",KQL$,KQVSTAT)");
  if (file_at(rec).kind == 2) qSQLenterlinestr(" IF KQVSTAT THEN LET KQERR=2 ELSE LET KQERR=0");
  else qSQLenterlinestr("IF KQVSTAT=-1 THEN LET KQERR=2 ELSE IF KQVSTAT=0 THEN LET KQERR=0 ELSE STMA 19,942");
}

void qSQLrelapack(int rec) {
  QueryState& q = query_state();
  QFileLines& lines = q.report.file[rec];
  lines.keypack = q.line;
  const std::vector<ConnPair> pairs = pairs_of(rec);
  if (q.all_relational && rec == 1 && !q.sql_binds.empty()) {
    // The values of the statement's markers, in their order.
    std::string list, letters;
    int covered_bytes = 0;
    for (int number : q.sql_binds) {
      const BoundValue b = bound_value(number);
      list += b.list;
      letters += b.letters;
      covered_bytes += b.length;
    }
    qSQLrfent(list, letters, covered_bytes, 0, true, "KQL1");
    qSQLentrtn();
    lines.keyunpack = q.line;
    qSQLentrtn();
    return;
  }
  if (q.all_relational || rec == 1 || pairs.empty()) {
    qSQLentrtn();
    lines.keyunpack = q.line;
    qSQLentrtn();
    return;
  }
  // The connection's target fields, in the layout of the input format.
  std::string list, letters;
  int covered_bytes = 0;
  const std::vector<QFileField> fields = qSQLfilefields(rec);
  for (const ConnPair& p : pairs) {
    const QFileField* f = field_named(fields, p.to);
    if (!f || f->field < 0) continue;
    qSQLfld(rec, f->field, 0, true);
    qSQLrf(f->type, f->storage, f->sign, &letters, &covered_bytes);
    list += qSQLpac(f->type, q.cur.gen, "");
  }
  qSQLrfent(list, letters, covered_bytes, 0, true, "KQL1");
  qSQLentrtn();
  lines.keyunpack = q.line;
  qSQLrem();
  qSQLentrtn();
}
