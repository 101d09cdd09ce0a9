/*
 * Fills and searches the tables of the one QueryState record, and turns table entries into the
 * item the generators work on. An adder that shares equal entries looks for one first, then checks
 * the limit, appends and returns the entry number. Entries are not removed here, so a number stays
 * good until query_reset. qSQLfld resolves a field or variable into q.cur, which the next such
 * call replaces, so callers must take what they need before resolving another item.
 */
#include "query/query_tables.h"

#include "query/line_entry.h"

namespace {

constexpr int kPictureMax = 40;

// The test comes before the append: with a limit of 20, an entry is taken at size 19 and refused
// at size 20. The adders append right after this call, so they count on qSQLerr not returning.
template <class Table>
void check_room(const Table& t, std::size_t limit, int error, int place, const std::string& text = "") {
  if (t.size() >= limit) qSQLerr(error, kKindTables, place, text);
}

bool same_args(const QVariable& a, const QVariable& b) {
  if (a.nargs != b.nargs || a.args.size() != b.args.size()) return false;
  for (std::size_t i = 0; i < a.args.size(); ++i)
    if (a.args[i].rec != b.args[i].rec || a.args[i].item != b.args[i].item || a.args[i].occ != b.args[i].occ)
      return false;
  return true;
}

}  // namespace

// The number is not checked and must lie between 1 and the table's size. The reference points into
// the vector, so it must not be kept while another variable is added.
QVariable& qSQLvar_of(int number) { return query_state().vars[static_cast<std::size_t>(number - 1)]; }

const std::string& qSQLfilename(int rec) { return query_state().files[static_cast<std::size_t>(rec - 1)].file_name; }

// The search goes by record name, so two records of one file get two entries with the same
// file_name. A new name leads through its RECN record to the FILE record; the entry is appended
// after both were found, so a failed name leaves none behind.
int qSQLaddrec(const std::string& name) {
  QueryState& q = query_state();
  for (std::size_t i = 0; i < q.files.size(); ++i)
    if (q.files[i].name == name) return static_cast<int>(i + 1);
  check_room(q.files, kMaxFiles, 374, 15, name);
  DictRecord recn, file;
  const int32_t recn_off = qSQLgetdef("RECN", qSQLpad(name, 10), true, kRecnSize, &recn);
  if (recn_off <= 0) qSQLerr(360, kKindTables, 17, name);
  const std::string file_name = recn.name(18, 10);
  const int32_t file_off = qSQLgetdef("FILE", qSQLpad(file_name, 10), true, kFileSize, &file);
  if (file_off <= 0) qSQLerr(359, kKindTables, 18, file_name);
  QFile f;
  f.name = name;
  f.file_name = file_name;
  f.recn_off = recn_off;
  f.file_off = file_off;
  const int type = qSQLfiletype(file.text(54, 2));
  const bool unindexed = type == 3 || type == 7 || type == 13 || type == 14;
  f.access = !unindexed && q.setline[69] != 255 ? 1 : 0;
  q.files.push_back(f);
  return static_cast<int>(q.files.size());
}

int qSQLaddfld(int rec, const std::string& name, int level, int32_t offset, const DictRecord& field) {
  QueryState& q = query_state();
  // A field is one entry per record of the query: record types of one
  // file share their field records but each unpacks its own variables.
  for (std::size_t i = 0; i < q.fields.size(); ++i) {
    if (q.fields[i].off != offset || q.fields[i].rec != rec) continue;
    // The smaller level wins: a field first asked for by WHERE (5) and then by the select list (1)
    // ends at 1.
    if (level < q.fields[i].level) q.fields[i].level = level;
    return static_cast<int>(i);
  }
  check_room(q.fields, kMaxFields, 381, 10, name);
  q.fields.push_back({name, rec, offset, 0, level, false});
  // A field with several occurrences belongs to a named set. qSQLaddsetname does not look for
  // duplicates, so this search keeps a second field of the same set from adding the name again.
  if (field.be32(110) > 1) {
    const std::string set = field.name(92, 18);
    if (qSQLGetsNumber(rec, set) < 0) qSQLaddsetname(rec, set);
  }
  return static_cast<int>(q.fields.size() - 1);
}

int qSQLaddsel(const QSelected& item) {
  QueryState& q = query_state();
  check_room(q.selected, kMaxSelected, 381, 1);
  q.selected.push_back(item);
  return static_cast<int>(q.selected.size());
}

int qSQLaddpctfld(int rec, int occ, int item) {
  QueryState& q = query_state();
  check_room(q.percents, kMaxPercent, 381, 3);
  q.percents.push_back({rec, occ, item});
  return static_cast<int>(q.percents.size());
}

int qSQLaddfvoccp(const std::string& name) {
  QueryState& q = query_state();
  for (std::size_t i = 0; i < q.occnames.size(); ++i)
    if (q.occnames[i].name == name) return static_cast<int>(i + 1);
  check_room(q.occnames, kMaxOccNames, 381, 5, name);
  q.occnames.push_back({name, 0, 0});
  return static_cast<int>(q.occnames.size());
}

int qSQLgrpsrt(bool group, int rec, int item, int occ) {
  QueryState& q = query_state();
  std::vector<QOrder>& list = group ? q.groupby : q.sortby;
  if (group) check_room(list, kMaxGroupBy, 383, 13);
  else check_room(list, kMaxSortBy, 385, 14);
  list.push_back({rec, item, 'A', occ, false});
  return static_cast<int>(list.size());
}

int qSQLaddpfld(int rec, int item, int occ, int type) {
  QueryState& q = query_state();
  // The match ignores occurrence and type: a repeated field gets the first entry's number, and
  // that entry keeps the values it was made with.
  for (std::size_t i = 0; i < q.packs.size(); ++i)
    if (q.packs[i].rec == rec && q.packs[i].item == item) return static_cast<int>(i + 1);
  check_room(q.packs, kMaxPackFields, 368, 8);
  q.packs.push_back({rec, item, occ, type});
  return static_cast<int>(q.packs.size());
}

int qSQLaddset(int rec, int item, int occ) {
  QueryState& q = query_state();
  for (std::size_t i = 0; i < q.sets.size(); ++i)
    if (q.sets[i].rec == rec && q.sets[i].item == item && q.sets[i].occ == occ) return static_cast<int>(i + 1);
  check_room(q.sets, kMaxSets, 370, 34);
  q.sets.push_back({rec, item, occ});
  return static_cast<int>(q.sets.size());
}

int qSQLaddsetname(int rec, const std::string& name) {
  QueryState& q = query_state();
  check_room(q.setnames, kMaxSets, 370, 11, name);
  q.setnames.push_back({rec, name});
  return static_cast<int>(q.setnames.size());
}

int qSQLaddparam(int rec, int item, int op, int sum) {
  QueryState& q = query_state();
  check_room(q.params, kMaxParams, 716, 32);
  q.params.push_back({rec, item, op, sum});
  return static_cast<int>(q.params.size());
}

int qSQL_AddWhere() {
  QueryState& q = query_state();
  // The limit of 25 keeps the condition letters within 'A' to 'Y'.
  check_room(q.conds, kMaxConditions, 386, 22, "WHERE");
  q.conds.emplace_back();
  return static_cast<int>(q.conds.size());
}

// A missing variable is error 401, while a missing field gives -1. Callers must test a field
// result for below 0, because 0 is the first field.
int qSQLGetiNumber(int rec, const std::string& name) {
  QueryState& q = query_state();
  if (rec == kVariableRecord) {
    for (std::size_t i = 0; i < q.vars.size(); ++i)
      if (q.vars[i].name == name) return static_cast<int>(i + 1);
    qSQLerr(401, kKindTables, 31, name);
  }
  for (std::size_t i = 0; i < q.fields.size(); ++i)
    if (q.fields[i].rec == rec && q.fields[i].name == name) return static_cast<int>(i);
  return -1;
}

int qSQLGetsNumber(int rec, const std::string& set_name) {
  QueryState& q = query_state();
  for (std::size_t i = 0; i < q.setnames.size(); ++i)
    if (q.setnames[i].rec == rec && q.setnames[i].name == set_name) return static_cast<int>(i + 1);
  return -1;
}

int qSQL_Summary_Item(int flag, int rec, int item) {
  if (rec == kVariableRecord && item >= 1 && item <= static_cast<int>(query_state().vars.size()) &&
      qSQLvar_of(item).kind == 5)
    return 1;
  return flag;
}

// The item comes before the record in these arguments, unlike in the neighbouring lookups. Of the
// summary kinds 1 to 10 the remainder test accepts 1 and 6.
bool qSQLchksel(int item, int rec, int occ) {
  for (const QSelected& s : query_state().selected)
    if (s.item == item && s.rec == rec && s.occ == occ && s.sum > 0 && s.sum % 5 == 1) return true;
  return false;
}

bool qSQLchksumvar(int rec, int item, int occ, int n) {
  const QueryState& q = query_state();
  for (int k = 1; k < n && k <= static_cast<int>(q.vars.size()); ++k) {
    const QVariable& v = q.vars[static_cast<std::size_t>(k - 1)];
    if (v.has_value && v.value.kind == 4 && v.value.rec == rec && v.value.item == item && v.value.occ == occ)
      return true;
  }
  return false;
}

// Tells whether selected entry i repeats an item summed by an earlier entry or held by percentage
// entries 1 to n - 1. If entry 1 has kind 5 and entry 3 has kind 1 on the same item, entry 3 is a
// repeat without same_kind, but not with it.
bool qSQL_Check_Dup_Item(bool same_kind, int i, int n) {
  const QueryState& q = query_state();
  const QSelected& it = q.selected[static_cast<std::size_t>(i - 1)];
  for (int k = 1; k < i; ++k) {
    const QSelected& o = q.selected[static_cast<std::size_t>(k - 1)];
    if (o.sum > 0 && o.rec == it.rec && o.item == it.item && o.occ == it.occ && (!same_kind || o.sum == it.sum))
      return true;
  }
  const bool pct = it.sum == 5 || it.sum == 10;
  if (same_kind && !pct) return false;
  for (int b = 1; b < n && b <= static_cast<int>(q.percents.size()); ++b) {
    const QPercent& p = q.percents[static_cast<std::size_t>(b - 1)];
    if (p.rec == it.rec && p.item == it.item && p.occ == it.occ) return true;
  }
  return false;
}

// The same question for percentage entry base, asked of selected entries 1 to n - 1 and of the
// percentage entries before it. Under same_kind a selected entry counts if its kind is 5 or 10.
bool qSQL_Check_Dup_Pct(bool same_kind, int n, int base) {
  const QueryState& q = query_state();
  const QPercent& b = q.percents[static_cast<std::size_t>(base - 1)];
  for (int k = 1; k < n; ++k) {
    const QSelected& o = q.selected[static_cast<std::size_t>(k - 1)];
    const bool pct = o.sum == 5 || o.sum == 10;
    if (o.sum > 0 && (!same_kind || pct) && o.rec == b.rec && o.item == b.item && o.occ == b.occ) return true;
  }
  for (int k = 1; k < base; ++k) {
    const QPercent& p = q.percents[static_cast<std::size_t>(k - 1)];
    if (p.rec == b.rec && p.item == b.item && p.occ == b.occ) return true;
  }
  return false;
}

std::string qSQL_GetGenFld(int rec, int item, int occ) {
  // This replaces q.cur, so a caller still using the current item must save it first. The record
  // is read because the decimals go into the name.
  qSQLfld(rec, item, occ, true);
  return query_state().cur.gen;
}

namespace {

// The first variable with the same source and arguments: equal variables
// share one BASIC variable.
int first_vari_number(int number) {
  const QueryState& q = query_state();
  const QVariable& v = q.vars[static_cast<std::size_t>(number - 1)];
  // The search reaches the variable itself at the latest, so one without an earlier twin keeps its
  // own number. If variables 2 and 5 match, 5 yields 2.
  for (std::size_t i = 0; i < q.vars.size(); ++i)
    if (q.vars[i].source == v.source && same_args(q.vars[i], v)) return static_cast<int>(i + 1);
  return number;
}

}  // namespace

void qSQLfld(int rec, int item, int occ, bool read) {
  QueryState& q = query_state();
  QCurrent c;
  if (rec == kVariableRecord) {
    const QVariable& v = qSQLvar_of(item);
    c.name = v.name;
    c.type = v.type;
    // The source of a KQV variable is a position in the query text and must not be read as a
    // dictionary offset. Its size is packed: 123 gives length 12 and 3 decimals.
    if (v.name.rfind("KQV", 0) == 0) {
      c.length = v.lendec / 10;
      c.decimals = v.lendec % 10;
      c.storage = c.length;
    } else if (read) {
      const DictRecord r = qSQLvarirec(v.source);
      c.type = qSQLinttype(static_cast<char>(r.byte(72)));
      c.length = r.be32(73);
      c.decimals = r.be32(77);
      c.storage = r.be32(82);
      // Each text is a four-byte length and then its bytes, so a first text of 20 bytes puts the
      // next length at 90 + 4 + 20 = 114.
      int at = 90;
      for (int t = 0; t < 2; ++t) {  // the expression, then the second text
        const int32_t n = r.be32(at);
        if (n < 0 || at + 4 + n > r.count) qSQLerr(376, kKindTables, 27, v.name);
        at += 4 + n;
      }
      const int32_t pn = r.be32(at);
      if (pn < 0 || at + 4 + pn > r.count) qSQLerr(376, kKindTables, 27, v.name);
      c.picture = r.text(at + 4, std::min(pn, kPictureMax));
      // The step uses the full length pn even where the picture was cut to 40, or the scale name
      // would be read from the wrong place.
      at += 4 + pn + 10 + 9;
      if (c.decimals < 0) c.scale = r.name(at, 18);
    }
    c.gen = qSQLgenname(rec, "", first_vari_number(item), occ, c.decimals > 0 ? c.decimals : 0);
  } else {
    const QField& f = q.fields[static_cast<std::size_t>(item)];
    c.name = f.name;
    const DictRecord r = read ? qSQLfieldrec(item) : DictRecord{};
    if (read) {
      c.type = qSQLinttype(static_cast<char>(r.byte(72)));
      c.length = r.be32(73);
      c.decimals = r.be32(77);
      c.sign = static_cast<char>(r.byte(81));
      c.position = r.be32(82);
      c.storage = r.be32(87);
      c.occurrences = r.be32(110);
      const int32_t pn = r.be32(138);
      if (pn < 0 || 142 + pn > r.count) qSQLerr(376, kKindTables, 27, f.name);
      c.picture = r.text(142, std::min(pn, kPictureMax));
      if (c.decimals < 0) c.scale = r.name(142 + pn, 18);
    }
    c.gen = qSQLgenname(rec, "", item, occ, c.decimals > 0 ? c.decimals : 0);
  }
  q.cur = c;
}

// The file is searched first, so a field hides a variable of the same name. A *rec outside the
// FROM files, such as 99, goes straight to the variables. When nothing is found *rec keeps its
// value.
int32_t qSQLgetfldvar(const std::string& name, int* rec, std::string* suffix, DictRecord* out) {
  DictRecord r;
  int32_t off = 0;
  if (*rec >= 1 && *rec <= static_cast<int>(query_state().files.size())) {
    off = qSQLgetfiel(qSQLfilename(*rec), name, &r);
    if (off <= 0) off = 0;
  }
  if (off == 0) {
    off = qSQLgetdef("VARI", qSQLpad(name, 18), true, kVariSize, &r);
    if (off <= 0) return 0;
    *rec = kVariableRecord;
  }
  const int type = qSQLinttype(static_cast<char>(r.byte(72)));
  query_state().cur.type = type;
  if (suffix) suffix->assign(1, qSQLstrtype(type) ? '$' : ' ');
  if (out) *out = r;
  return off;
}

std::string qSQL_GetPictVar(const std::string& picture) {
  if (picture.empty() || picture[0] == '~') return picture;
  DictRecord r;
  const std::string name = qSQLtruncate(picture);
  if (qSQLgetdef("VARI", qSQLpad(name, 18), true, kVariSize, &r) <= 0) qSQLerr(859, kKindTables, 21, name);
  const int32_t n = r.be32(90);
  // The limit covers the stored expression with its quotes, so a quoted picture has at most 38
  // characters. Testing n first also keeps 94 + n from overflowing.
  if (r.byte(72) != 'A' || n > kPictureMax || n < 0 || 94 + n > r.count) qSQLerr(860, kKindTables, 22, name);
  std::string text = r.text(94, n);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text.substr(0, kPictureMax);
}
