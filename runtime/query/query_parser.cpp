/*
 * Completes the query state after the clauses have been split: it settles the select list, reads
 * the FOR and WHERE conditions, connects the files and decides on access, sorting and totals.
 * Items, files and variables can pull in further ones, so closure_pass is repeated until the lists
 * stop growing. qSQLparse holds the order together, and its steps share everything through
 * query_state; later ones rely on lists and flags set by earlier ones. Errors are raised through
 * qSQLerr.
 */
#include "query/query_parser.h"

#include <unistd.h>

#include <algorithm>

#include "files/key_access.h"
#include "query/access_paths.h"
#include "query/clause_splitter.h"
#include "query/connection_code.h"
#include "query/computed_variables.h"
#include "query/dictionary.h"
#include "query/line_entry.h"
#include "query/output_destinations.h"
#include "query/query_tables.h"
#include "query/relational_sources.h"
#include "query/stored_layouts.h"
#include "query/where_conditions.h"

namespace {

constexpr int kDefaultItems = 40;
constexpr int kReferenceMax = 150;

QFile& file_at(int n) { return query_state().files[static_cast<std::size_t>(n - 1)]; }

// The default select list: each FROM file's fields flagged for it, in
// position order, at most 40.
void default_select_list() {
  QueryState& q = query_state();
  for (int f = 1; f <= static_cast<int>(q.files.size()); ++f) {
    if (q.selected.size() >= kDefaultItems) return;
    if (f > 1) {
      DictRecord c;
      // A file connected to the first with type 3 adds no fields of its own to the default list.
      if (qSQLgetconn(file_at(1).name, file_at(f).name, &c) && c.be32(78) == 3) continue;
    }
    const std::string file = qSQLpad(qSQLfilename(f), 10);
    DictRecord r;
    int32_t off = qSQLgetdef("FIES", file, true, kFieldSize, &r);
    if (off == 0) continue;
    // A negative result is the offset of a neighbouring entry. It is used only if the first 14 key
    // bytes match, the 4 of "FIES" and the 10 of the file name, so it still belongs to this file.
    if (off < 0) {
      off = -off;
      if (!qSQLsamekey(14) || qSQLread(kFieldSize.read, off, &r) < kFieldSize.minimum) continue;
    }
    // Walks the dictionary key in order and stops at the first entry of another file or at 40
    // items.
    while (off > 0 && qSQLsamekey(14) && q.selected.size() < kDefaultItems) {
      if (r.byte(86) == 'Y') {
        QSelected s;
        s.rec = f;
        s.item = qSQLaddfld(f, r.name(8, 18), kLvlSelect, off, r);
        qSQLaddsel(s);
      }
      off = qSQLgetnxt(kFieldSize, &r);
    }
  }
}

// Bytes 116 to 125 hold select-list positions counted from 1, so the list must be complete before
// this runs. With 3 items selected, a byte of 4 is error 796.
void binary_items() {
  QueryState& q = query_state();
  // The list ends at its first 0; bytes behind it are not items.
  for (int i = 116; i < 126 && q.setline[i] != 0; ++i)
    if (q.setline[i] > q.selected.size()) qSQLerr(796, kKindParser, 3, "BINARY");
}

// Resolves a text of its own as an item reference at level.
bool resolve_text(const std::string& text, int level, QSelected* out) {
  QueryState& q = query_state();
  const std::string saved = q.query;
  // qSQLitem reads from q.query, so the text stands in for the query during the lookup and the
  // real query is put back afterwards.
  q.query = text;
  ItemRef ref;
  qSQLitem(0, static_cast<int>(text.size()), &ref);
  int rec = ref.rec, item = 0;
  const bool found = qSQLchkitem(&rec, ref.name, ref.occ, true, level, &item) && !qSQLargvar(rec, item);
  q.query = saved;
  out->rec = rec;
  out->item = item;
  out->occ = ref.occ;
  return found;
}

// One pass of the closure loop over what is new since the last.
bool closure_pass() {
  QueryState& q = query_state();
  // The sizes before the pass; any growth at its end means there may be new entries to work
  // through, and another pass is due.
  const std::size_t files = q.files.size(), fields = q.fields.size(), vars = q.vars.size();
  for (int f = 1; f <= static_cast<int>(q.files.size()); ++f) {
    QFile& file = file_at(f);
    if (!file.index_fields_done) {
      // Marked before the work, so later passes do not repeat it for this file.
      file.index_fields_done = true;
      qSQLindflds(f);
    }
    if (!file.rectype_done) {
      file.rectype_done = true;
      DictRecord recn, fr;
      qSQLread(kRecnSize.read, file.recn_off, &recn);
      qSQLread(kFileSize.read, file.file_off, &fr);
      const int32_t n = recn.be32(80);
      // The condition must lie within the bytes read: a length of 40 needs a record of at least
      // 124.
      if (n < 0 || 84 + n > recn.count) qSQLerr(376, kKindTables, 27, file.name);
      if (n > 0 && fr.byte(100) == 'N') {
        q.server_sums = false;
        qSQL_Condition(recn.text(84, n), 1, f);
      }
      if (f > 1 && file.connected && file.cond_len > 0) {
        DictRecord c;
        std::vector<ConnPair> pairs;
        const int np = qSQLreadcon(file.conn_off, &pairs, &c);
        // The condition text follows the connection's field pairs of 36 bytes each, so with two
        // pairs it starts at 103 + 72 = 175.
        qSQL_Condition(c.text(103 + 36 * np, file.cond_len), 3, f);
      }
    }
  }
  qSQLchkocc();
  // The size is read again on each turn, so fields added on the way are handled in this same pass.
  for (std::size_t i = 0; i < q.fields.size(); ++i) {
    if (q.fields[i].closed) continue;
    q.fields[i].closed = true;
    qSQLchksubflds(static_cast<int>(i));
    qSQLChkFldDecp(static_cast<int>(i));
  }
  qSQLparsevars();
  for (std::size_t i = 0; i < q.vars.size(); ++i) {
    if (q.vars[i].closed) continue;
    q.vars[i].closed = true;
    qSQLChkVarDecp(static_cast<int>(i + 1));
  }
  for (int f = 2; f <= static_cast<int>(q.files.size()); ++f) qSQLconn(f);
  qSQLrecursive_fields();
  return q.files.size() != files || q.fields.size() != fields || q.vars.size() != vars;
}

}  // namespace

void qSQLparse() {
  QueryState& q = query_state();
  // Starts as true and is cleared by whatever rules out summing on the server; qSQLserversums
  // gives the final answer at the end.
  q.server_sums = true;
  if (q.selected.empty() && q.files.empty() && q.report_name.empty()) qSQLerr(373, kKindParser, 1, "QUERY");
  const std::string mail = qSQLtruncate(std::string(reinterpret_cast<const char*>(q.setline + 93), 10));
  if (!mail.empty() && mail[0] != '\0') {
    q.mail_name = mail.substr(0, mail.find('\0'));
    if (!q.mail_name.empty()) qSQLParsMailFile();
  }
  if (!q.report_name.empty()) qSQLParsReport();
  // Comes after the template and the report, which supply items of their own; the default applies
  // only when neither is named and nothing was selected.
  if (q.selected.empty() && q.report_name.empty() && q.mail_name.empty()) default_select_list();
  const int after_break = q.nbreaks > 0 ? q.breaks[q.nbreaks - 1] : 0;
  // At least one item must follow the last break: a break after item 2 with only 2 items selected
  // is error 372.
  if (static_cast<int>(q.selected.size()) <= after_break && q.nbreaks > 0 && q.report_name.empty() &&
      q.mail_name.empty())
    qSQLerr(372, kKindParser, 2, "BREAK");
  if (q.nbreaks > 0)
    for (const QSelected& s : q.selected)
      if (s.distinct) qSQLerr(835, kKindParser, 66, "DISTINCT");
  if (q.setline[71] == 2) binary_items();
  qSQLParsFor();
  qSQLParsWhere();
  qSQL_Check_DISKNAMERP();
  for (int f = 2; f <= static_cast<int>(q.files.size()); ++f) qSQL_CheckSingleRecordFile(f);
  qSQLparsevars();
  for (int f = 2; f <= static_cast<int>(q.files.size()); ++f) qSQLconn(f);
  // Groups are totalled when their value changes, so the records have to arrive in group order.
  if (!q.groupby.empty() && q.sortby.empty()) q.sortby = q.groupby;
  q.all_relational = qSQL_FilesAreRelational();
  if (!q.for_text.empty()) {
    if (!q.files.empty()) file_at(1).access = 2;
    if (!q.sortby.empty()) {
      q.sort = true;
      // Item -1 stands for the FOR entry and names no field; code walking these lists has to test
      // for it before indexing.
      q.sortby.push_back({1, -1, 'A', 0, false});
    }
    q.groupby.push_back({1, -1, 'A', 0, false});
  } else {
    // An index number asked for in the set line; 0 and 255 both mean none was given.
    const int given = q.setline[69];
    if (given != 0 && given != 255 && !q.files.empty()) {
      if (qSQLgetindf(qSQLfilename(1), given) <= 0) qSQLerr(361, kKindParser, 4, file_at(1).name);
      file_at(1).access = given;
    }
    if (!q.sortby.empty()) q.sort = qSQLaccess() != 0;
  }
  qSQLequiv();
  if (q.equiv_first != 0 || q.nbreaks > 0) qSQLchkequflds();
  // Stops at the first pass that adds nothing; kMaxFields only bounds the number of passes.
  for (int pass = 0; pass < kMaxFields && closure_pass(); ++pass) {
  }
  qSQLsetfl();
  // Worked out again because the passes above may have added files.
  q.all_relational = qSQL_FilesAreRelational();
  qSQLChkVarGen();
  qSQLchkpfld();
  // Relational sources can deliver the order themselves. The program's own sort is switched on for
  // what is left: variables the server does not evaluate, single occurrences, certain types, and
  // types 21 and 26 under a date window.
  if (q.all_relational && !q.sort) {
    for (const QOrder& o : q.sortby) {
      if (o.rec == kVariableRecord) {
        const QVariable& v = qSQLvar_of(o.item);
        if (v.kind != -1) q.sort = true;
      } else if (o.item >= 0) {
        const DictRecord r = qSQLfieldrec(o.item);
        const int t = qSQLinttype(static_cast<char>(r.byte(72)));
        if (o.occ != 0 || t == 29 || t == 30 || t == 32 || t == 33 || t == 35 ||
            ((t == 21 || t == 26) && q.date_window) || r.be32(82) % 100 != 0)
          q.sort = true;
      }
    }
  }
  if (q.sort) q.server_sums = false;
  qSQLChkVarMaxRecn();
  qSQLwhr1();
  for (const QSelected& s : q.selected) {
    if (s.rec == kVariableRecord || s.rec < 1) continue;
    if (file_at(s.rec).kind == 2 && qSQLinttype(static_cast<char>(qSQLfieldrec(s.item).byte(72))) == 19 &&
        q.total_kind == 0)
      q.total_kind = 1;
  }
  if (q.all_relational) {
    for (std::size_t i = 0; i < q.fields.size(); ++i)
      q.fields[i].dup = qSQL_DuplicatedField(static_cast<int>(i), qSQLfilename(q.fields[i].rec));
  } else {
    qSQL_ConvertConnect();
  }
  // One group gives kind 2, more give kind 3. The entry added for FOR is not counted, so FOR with
  // one GROUP BY item is still kind 2.
  if (q.total_kind >= 1 && !q.groupby.empty())
    q.total_kind = q.groupby.size() - (q.for_text.empty() ? 0 : 1) <= 1 ? 2 : 3;
  if (!q.vars.empty()) q.server_sums = false;
  q.server_sums = qSQLserversums();
}

void qSQLParsMailFile() {
  QueryState& q = query_state();
  // The template supplies the items itself, so a select list, grouping, FOR, level or report name
  // beside it is refused.
  if (!q.selected.empty() || !q.groupby.empty() || q.for_start >= 0 || q.level_value > 0 || !q.report_name.empty())
    qSQLerr(372, kKindParser, 38, q.mail_name);
  int start = 0, end = 0;
  if (qSQLclause(kClFor, &start, &end) || qSQLclause(kClLevel, &start, &end))
    qSQLerr(372, kKindParser, 38, q.mail_name);
  const std::string text = qSQLmailtemplate(q.mail_name);
  bool inside = false;
  std::string ref;
  for (char c : text) {
    if (!inside) {
      if (c == '<') {
        inside = true;
        ref.clear();
      }
      continue;
    }
    if (c == '<') qSQLerr(515, kKindParser, 40, ref);
    if (c == '>') {
      inside = false;
      // References containing "!" are not items and add nothing to the select list.
      if (ref.find('!') != std::string::npos) continue;
      std::string upper = ref;
      // Looked up in capitals, while error messages keep the spelling of the template.
      qSQLupper(upper, false);
      QSelected s;
      if (!resolve_text(upper, kLvlSelect, &s)) qSQLerr(362, kKindParser, 41, ref);
      qSQLaddsel(s);
      continue;
    }
    if (ref.size() >= kReferenceMax) qSQLerr(514, kKindParser, 42, ref);
    ref += c;
  }
  // The text ended inside a reference, so its ">" is absent.
  if (inside) qSQLerr(514, kKindParser, 42, ref);
}

void qSQLParsFor() {
  QueryState& q = query_state();
  if (q.for_start < 0) return;
  int start = 0, end = 0;
  qSQLclause(kClFor, &start, &end);
  const std::string& s = q.query;
  ItemRef ref;
  int pos = qSQLitem(q.for_start, end, &ref);
  while (pos < end && s[static_cast<std::size_t>(pos)] == ' ') ++pos;
  if (pos >= end || s[static_cast<std::size_t>(pos)] != '=') qSQLerr(404, kKindParser, 47, ref.name);
  DictRecord r;
  if (q.files.empty() || qSQLgetfiel(qSQLfilename(1), ref.name, &r) <= 0) qSQLerr(404, kKindParser, 48, ref.name);
  const int type = qSQLinttype(static_cast<char>(r.byte(72)));
  if (type != 17 && type != 18) qSQLerr(404, kKindParser, 48, ref.name);
  // The field must lead index 1 of the first file.
  if (qSQLgetindf(qSQLfilename(1), 1) <= 0 || q.key_fields < 1 || qSQLindexrec().name(96, 18) != ref.name)
    qSQLerr(404, kKindParser, 49, ref.name);
  // Index 2 must exist, because qSQLparse sets the first file's access to 2 for a FOR query.
  if (qSQLgetindf(qSQLfilename(1), 2) <= 0) qSQLerr(404, kKindParser, 50, ref.name);
  int rec = 1, item = 0;
  qSQLchkitem(&rec, ref.name, 0, true, kLvlFor, &item);
  // Loads the field into q.cur, whose length and generated name are used just below.
  qSQLfld(1, item, 0, true);
  const std::string literal = qSQLfillstr(s.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(end - pos)),
                                          q.cur.length, true, true, type);
  q.for_text = q.cur.gen + "$=" + literal;
}

void qSQL_Check_DISKNAMERP() {
  QueryState& q = query_state();
  if (q.setline[103] != '*') return;
  std::string name(reinterpret_cast<const char*>(q.setline + 104), 9);
  name = qSQLtruncate(name.substr(0, name.find('\0')));
  DictRecord r;
  const int32_t off = qSQLgetdef("VARI", qSQLpad(name, 18), true, kVariSize, &r);
  // Negative results are refused as well: only an exact match in the dictionary will do, not a
  // neighbouring entry.
  if (off <= 0) qSQLerr(364, kKindParser, 71, name);
  if (qSQLinttype(static_cast<char>(r.byte(72))) != 17) qSQLerr(800, kKindParser, 72, name);
  qSQLaddvar(name, off, 17, kLvlDiskName, 0);
  q.disk_wild = true;
}
