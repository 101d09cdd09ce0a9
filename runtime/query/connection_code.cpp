#include "query/connection_code.h"

#include <string>
#include <vector>

#include "query/clause_splitter.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/file_access.h"
#include "query/line_entry.h"
#include "query/query_tables.h"
#include "query/where_conditions.h"

namespace {

constexpr int kScan = 97, kSingleRecord = 98, kDirect = 99;
constexpr int kJaspinType = 11;
constexpr int kMaxPairs = 20;
constexpr int kStackBytes = 100;      // KQKSTK$ as the set-up dimensions it
constexpr int kErrStack = 14;         // the run-time's stack error
constexpr int kOneToMany = 2;

QFile& file_at(int rec) { return query_state().files[static_cast<std::size_t>(rec - 1)]; }
QFileLines& lines_of(int rec) { return query_state().report.file[rec]; }
std::string num(long v) { return std::to_string(v); }

// Types whose key form differs from the value the report works with.
bool key_form(int t) { return t == 9 || t == 10 || t == 11 || t == 12 || t == 15 || t == 28 || (t >= 30 && t <= 35); }

// A variable of the current item with its type suffix.
std::string current_var() {
  const QCurrent& c = query_state().cur;
  return c.gen + (qSQLstrtype(c.type) ? "$" : "");
}

struct Side {
  bool record_number = false;  // a "KQR" name: the record number
  bool empty = false;          // a blank source
  bool found = false;
  std::string var;             // with its suffix
  int type = 0;
  char sign = ' ';
  int field = -1;              // its field-table index (targets)
};

// The source of a pair: a field of file from or a computed variable.
Side source_of(int from, const std::string& name) {
  Side s;
  if (name.empty()) {
    s.empty = s.found = true;
    return s;
  }
  if (name.rfind("KQR", 0) == 0) {
    s.record_number = s.found = true;
    s.var = "KQR1" + num(from);
    return s;
  }
  int rec = from, item = 0;
  if (!qSQLchkitem(&rec, name, 0, true, kLvlConn, &item) || qSQLargvar(rec, item)) return s;
  qSQLfld(rec, item, 0, true);
  s.found = true;
  s.var = current_var();
  s.type = query_state().cur.type;
  return s;
}

// The target of a pair: a field of file n or its record number.
Side target_of(int n, const std::string& name) {
  Side t;
  if (name.rfind("KQR", 0) == 0) {
    t.record_number = t.found = true;
    t.var = "KQR1" + num(n);
    return t;
  }
  t.field = qSQLGetiNumber(n, name);
  if (t.field < 0) return t;
  qSQLfld(n, t.field, 0, true);
  const QCurrent& c = query_state().cur;
  t.found = true;
  t.var = current_var();
  t.type = c.type;
  t.sign = c.sign;
  return t;
}

std::vector<ConnPair> pairs_of(int32_t conn_off, DictRecord* conn) {
  std::vector<ConnPair> pairs;
  qSQLreadcon(conn_off, &pairs, conn);
  if (pairs.size() > static_cast<std::size_t>(kMaxPairs)) pairs.resize(kMaxPairs);
  return pairs;
}

// The key fields of file n's index access, as field-table entries (a key
// part that is no field of the file: -1).
std::vector<int> index_fields(int n) {
  const QFile& f = file_at(n);
  std::vector<int> out;
  const int index = f.access >= 1 && f.access <= 96 ? f.access : 1;
  if (qSQLgetindf(f.file_name, index) <= 0) return out;
  const DictRecord ix = qSQLindexrec();
  const int keys = query_state().key_fields;
  for (int k = 0; k < keys; ++k) out.push_back(qSQLGetiNumber(n, ix.name(96 + 18 * k, 18)));
  return out;
}

// " LET T=S \ ..." over the pairs, then every key field of the index that
// no pair sets is cleared, so a search by key starts at the first record
// with the connection's values whatever the last record read left there.
std::string key_line(int from, int n, const std::vector<ConnPair>& pairs, std::vector<Side>* converted,
                     bool clear = true) {
  std::string line;
  std::vector<int> set;
  for (const ConnPair& p : pairs) {
    if (p.to.empty()) continue;
    const Side t = target_of(n, p.to);
    if (!t.found) continue;
    const Side s = source_of(from, p.from);
    if (!s.found) continue;
    std::string value;
    if (s.empty) value = qSQLstrtype(t.type) && !t.record_number ? "\"\"" : "0";
    else if (t.type == 16 && !s.record_number) value = "CRM$(" + s.var + ")";
    else value = s.var;
    line += std::string(line.empty() ? " " : "\\") + t.var + "=" + value;
    if (t.field >= 0) set.push_back(t.field);
    if (converted && t.field >= 0 && key_form(t.type)) converted->push_back(t);
  }
  if (line.empty() || !clear) return line;
  for (int field : index_fields(n)) {
    if (field < 0) continue;
    bool paired = false;
    for (int s : set) paired = paired || s == field;
    if (paired) continue;
    qSQLfld(n, field, 0, true);
    const QCurrent& c = query_state().cur;
    if (c.type == 20) continue;
    line += "\\" + current_var() + "=" + (qSQLstrtype(c.type) ? "\"\"" : "0");
  }
  return line;
}

// The connection condition of file n translated, empty when it has none.
std::string condition_of(int n) {
  const QFile& f = file_at(n);
  if (f.cond_len <= 0) return "";
  DictRecord c;
  std::vector<ConnPair> all;
  const int np = qSQLreadcon(f.conn_off, &all, &c);
  return qSQL_Condition(c.text(103 + 36 * np, f.cond_len), 3, n);
}

bool many_to_one(int kind) { return kind == 1 || kind == 4; }

// The file a walk could go through: the last one-to-many file, or file 1
// when there is none.
int walk_candidate() {
  const QueryState& q = query_state();
  for (int i = static_cast<int>(q.files.size()); i >= 2; --i)
    if (file_at(i).kind == kOneToMany) return i;
  return q.files.empty() ? 0 : 1;
}

// The connection of file r to itself, when it is one to many.
bool self_connection(int r, DictRecord* conn, int32_t* offset) {
  QueryState& q = query_state();
  if (r < 1 || r > static_cast<int>(q.files.size())) return false;
  const std::string name = file_at(r).name;
  if (!qSQLgetconn(name, name, conn)) return false;
  *offset = q.current_off;
  return conn->be32(78) == kOneToMany;
}

// The key fields of file r's index as a packed key: its RFORM letters and
// list.
struct PackedKey {
  std::string format, list;
  int length = 0;
};

PackedKey stack_key(int r) {
  PackedKey k;
  for (int field : index_fields(r)) {
    if (field < 0) continue;
    qSQLfld(r, field, 0, true);
    const QCurrent c = query_state().cur;
    if (c.type == 20) continue;
    qSQLrf(c.type, c.storage > 0 ? c.storage : c.length, c.sign, &k.format, &k.length);
    k.list += qSQLpac(c.type, c.gen, "");
  }
  return k;
}

// The targets and sources of the self-connection: the items "O" + target
// = source (mode 1), the walk's level test "target<>O target" (mode 2) or
// the level taken again from the record's own targets "O target = target".
std::string self_items(int r, int mode) {
  DictRecord c;
  int32_t off = 0;
  if (!self_connection(r, &c, &off)) return "";
  std::string line;
  for (const ConnPair& p : pairs_of(off, &c)) {
    const Side t = target_of(r, p.to);
    const Side s = source_of(r, p.from);
    if (!t.found || !s.found || t.record_number) continue;
    const std::string o = "O" + t.var;
    if (mode == 1) line += std::string(line.empty() ? " " : "\\") + o + "=" + (s.empty ? (qSQLstrtype(t.type) ? "\"\"" : "0") : s.var);
    else if (mode == 2) line += std::string(line.empty() ? "" : " OR ") + t.var + "<>" + o;
    else line += std::string(line.empty() ? " " : "\\") + o + "=" + t.var;
  }
  return line;
}

// The RFORM line of the stack's keys, written where the first of the push
// and the pop comes and used by the other.
void stack_format(const PackedKey& k) {
  QueryState& q = query_state();
  if (q.report.stack_rform) return;
  q.report.stack_rform = q.line;
  qSQLenterlinestr("RFORM Z" + num(k.length) + k.format);
}

// The parent again from the top of the stack: its key unpacked, its level
// taken, the record found by its key.
void pop_lines(int r) {
  QueryState& q = query_state();
  QReport& rep = q.report;
  const PackedKey k = stack_key(r);
  rep.stack_length = k.length;
  qSQLenterlinestr("LET KQL1$=KQKSTK$(LEN(KQKSTK$)-" + num(k.length - 1) + ",LEN(KQKSTK$)) ");
  qSQLenterlinestr("IF LEN(KQKSTK$)>" + num(k.length) + " THEN LET KQKSTK$=KQKSTK$(1,LEN(KQKSTK$)-" +
                   num(k.length) + ") ELSE LET KQKSTK$=\"\"");
  stack_format(k);
  qSQLenterlinestr("UNPACK " + num(rep.stack_rform) + ",KQL1$(1)" + k.list);
  qSQLenterlinestr("LET" + self_items(r, 3));
  qSQLenterlinestr("LET KQL0=1 \\ KQERR=0");
  qSQLgosub(lines_of(r).read);
}

}  // namespace

bool qSQLlinkedlist(int rec) {
  const QFile& f = file_at(rec);
  return rec > 1 && f.kind == kOneToMany && f.access == kDirect;
}

bool qSQLjaspinlist(int rec) { return qSQLlinkedlist(rec) && qSQLreadtype(rec) == kJaspinType; }

std::string qSQLlinkfield(int rec) {
  DictRecord fr;
  qSQLread(kFileSize.read, file_at(rec).file_off, &fr);
  const std::string link = fr.name(110, 18);
  const int field = link.empty() ? -1 : qSQLGetiNumber(rec, link);
  if (field < 0) qSQLerr(378, kKindDriver, 7, file_at(rec).name);
  qSQLfld(rec, field, 0, true);
  return query_state().cur.gen;
}

void qSQLjaspinfirst(int rec, uint16_t read_line) {
  const std::string r = "KQR1" + num(rec);
  qSQLenterlinestr("IF KQFPTR=0 AND " + r + " THEN");
  qSQLenterlinestr("LET KQFPTR," + r + "=" + qSQLlinkfield(rec));
  qSQLgoto(read_line);
  qSQLendif();
  qSQLenterlinestr("LET KQFPTR=-KQFPTR");
}

int qSQLsetconn(int from, int n, bool with_test) {
  QueryState& q = query_state();
  const QFile& file = file_at(n);
  int conditional = 0;
  if (file.kind == 1 && file.cond_len > 0) {
    qSQLenterlinestr("IF (" + condition_of(n) + ") THEN");
    conditional = 1;
  }
  if (q.all_relational) return conditional;
  DictRecord c;
  const std::vector<ConnPair> pairs = pairs_of(file.conn_off, &c);
  if (with_test && many_to_one(file.kind)) {
    std::string test;
    for (const ConnPair& p : pairs) {
      if (p.to.empty()) continue;
      const Side t = target_of(n, p.to);
      const Side s = source_of(from, p.from);
      if (!t.found || !s.found) continue;
      const std::string value = s.empty ? (qSQLstrtype(t.type) && !t.record_number ? "\"\"" : "0") : s.var;
      test += std::string(test.empty() ? "" : " OR ") + t.var + "<>" + value;
    }
    if (!test.empty()) qSQLenterlinestr("IF " + test + " THEN ");
    else qSQLenterlinestr("IF 1 THEN ");
  }
  std::vector<Side> converted;
  if (file.access != kScan) {
    const bool type16 = [&] {
      for (const ConnPair& p : pairs)
        if (!p.to.empty() && target_of(n, p.to).type == 16) return true;
      return false;
    }();
    if (type16) qSQLinitcrm(n, 1);
    std::string line = key_line(from, n, pairs, &converted);
    // Every JASPIN list starts again at its header record.
    if (qSQLjaspinlist(n)) line += line.empty() ? " KQFPTR=0" : "\\KQFPTR=0";
    if (!line.empty()) qSQLenterlinestr("LET" + line);
    if (type16) qSQLinitcrm(n, 2);
    for (const Side& t : converted) {
      qSQLfld(n, t.field, 0, true);
      qSQLpackfld(t.sign);
    }
  }
  return conditional;
}

bool qSQLconntest(int n) {
  const QFile& f = file_at(n);
  return many_to_one(f.kind) && f.access != 0 && f.access != kSingleRecord && !query_state().all_relational;
}

bool qSQL_OneManyHasCondition(int source) {
  const int child = file_at(source).to;
  return child > 0 && file_at(child).kind == kOneToMany && file_at(child).cond_len > 0;
}

void qSQL_OneManyConditional(int source, uint16_t line, uint16_t target) {
  if (!qSQL_OneManyHasCondition(source)) return;
  qSQLenterline(line, "IF NOT (" + condition_of(file_at(source).to) + ") THEN GOTO " + num(target), false);
}

void qSQLrecursive_fields() {
  const int r = walk_candidate();
  DictRecord c;
  int32_t off = 0;
  if (!self_connection(r, &c, &off)) return;
  for (const ConnPair& p : pairs_of(off, &c)) {
    int rec = r, item = 0;
    if (!p.from.empty() && p.from.rfind("KQR", 0) != 0) qSQLchkitem(&rec, p.from, 0, true, kLvlConn, &item);
    rec = r;
    if (!p.to.empty() && p.to.rfind("KQR", 0) != 0) qSQLchkitem(&rec, p.to, 0, true, kLvlConn, &item);
  }
  const int index = c.be32(74);
  if (r == 1 && index >= 1 && index <= 96) file_at(1).access = index;
}

bool qSQLwalktarget(int rec, const std::string& target) {
  if (rec < 2 || target.empty() || qSQLrecursive() != rec) return false;
  DictRecord c;
  int32_t off = 0;
  if (!self_connection(rec, &c, &off)) return false;
  for (const ConnPair& p : pairs_of(off, &c))
    if (p.to == target) return true;
  return false;
}

int qSQLrecursive() {
  QueryState& q = query_state();
  const int r = walk_candidate();
  DictRecord c;
  int32_t off = 0;
  if (q.all_relational || !self_connection(r, &c, &off)) return 0;
  const int access = file_at(r).access;
  if (access < 1 || access > 96) return 0;
  // A later file is walked through the index its parent reaches it by.
  if (r > 1 && c.be32(74) != access) return 0;
  return r;
}

void qSQLRecursiveRoots() {
  // Only the first read of a level's roots comes here with an empty stack:
  // every other jump to the read call is a descent.
  const int r = query_state().report.recursive;
  qSQLenterlinestr("IF KQKSTK$=\"\" THEN LET" + self_items(r, 3));
}

void qSQLPopStack() {
  QueryState& q = query_state();
  QReport& rep = q.report;
  const std::string level = self_items(1, 2);
  qSQLenterlinestr("IF (KQERR=2 OR " + level + ") AND LEN(KQKSTK$) THEN");
  pop_lines(1);
  rep.pop_hole = q.line;
  qSQLrem();
  qSQLendif();
  // With an empty stack a record of another level ends the roots.
  qSQLenterlinestr("IF KQERR=0 AND (" + level + ") THEN LET KQERR=2");
}

void qSQLDescentEnd() {
  QueryState& q = query_state();
  q.report.descent_hole = q.line;
  qSQLrem();
}

void qSQLPopNested(uint16_t next_read) {
  QueryState& q = query_state();
  QReport& rep = q.report;
  const int r = rep.recursive;
  const std::string level = self_items(r, 2);
  // A first read below a record that finds no child goes where a read-next
  // that leaves the level goes: the next line makes its result "none".
  qSQLenterline(rep.descent_hole,
                "IF LEN(KQKSTK$) AND (KQERR=2 OR " + level + ") THEN GOTO " + num(q.line), false);
  qSQLenterlinestr("IF KQERR=0 AND (" + level + ") THEN LET KQERR=2");
  qSQLenterlinestr("IF KQERR=2 THEN");
  qSQLenterlinestr("IF LEN(KQKSTK$) THEN");
  pop_lines(r);
  qSQLgoto(next_read);
  qSQLendif();
}

void qSQLPushStack(uint16_t first_read) {
  QueryState& q = query_state();
  QReport& r = q.report;
  DictRecord c;
  int32_t off = 0;
  const int walked = r.recursive;
  if (!self_connection(walked, &c, &off)) return;
  const int32_t np = c.be32(86) / 36;
  const int32_t condition = c.be32(99 + 36 * np);
  const bool conditional = condition > 0 && 103 + 36 * np + condition <= c.count;
  if (conditional) qSQLenterlinestr("IF (" + qSQL_Condition(c.text(103 + 36 * np, condition), 3, walked) + ") THEN");
  const PackedKey k = stack_key(walked);
  stack_format(k);
  qSQLenterlinestr("PACK " + num(r.stack_rform) + ",KQL1$(1)" + k.list);
  qSQLenterlinestr("IF LEN(KQKSTK$)+" + num(k.length) + ">" + num(kStackBytes) + " THEN STMA 19," + num(kErrStack));
  qSQLenterlinestr("LET KQKSTK$(0)=KQL1$(1," + num(k.length) + ")");
  // The children's level first: the key line may clear a source that is
  // also a key field.
  qSQLenterlinestr("LET" + self_items(walked, 1));
  const std::string key = key_line(walked, walked, pairs_of(off, &c), nullptr);
  if (!key.empty()) qSQLenterlinestr("LET" + key);
  // Below a later file's parent record the key keeps that record's values,
  // but for the fields the walk itself sets.
  if (walked > 1) {
    const QFile& f = file_at(walked);
    DictRecord fc;
    std::vector<ConnPair> own;
    for (const ConnPair& p : pairs_of(f.conn_off, &fc))
      if (!qSQLwalktarget(walked, p.to)) own.push_back(p);
    const std::string parent = key_line(f.from, walked, own, nullptr, false);
    if (!parent.empty()) qSQLenterlinestr("LET" + parent);
  }
  qSQLgoto(first_read);
  if (conditional) qSQLendif();
}


void qSQLPopTarget(uint16_t next_read) {
  const QReport& r = query_state().report;
  if (r.pop_hole) qSQLenterline(r.pop_hole, "GOTO " + num(next_read), false);
}

void qSQLRecursiveInit() {
  DictRecord c;
  int32_t off = 0;
  const int r = query_state().report.recursive;
  if (!self_connection(r, &c, &off)) return;
  qSQLinitinit();
  for (const ConnPair& p : pairs_of(off, &c)) {
    const Side t = target_of(r, p.to);
    if (!t.found || t.record_number || !qSQLstrtype(t.type)) continue;
    qSQLfld(r, t.field, 0, true);
    const QCurrent& cur = query_state().cur;
    qSQLdim(cur.gen, cur.storage > cur.length ? cur.storage : cur.length, "O", "");
  }
  qSQLdiment();
}
