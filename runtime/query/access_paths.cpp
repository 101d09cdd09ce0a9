/*
 * Works out how each file of the query is reached and read, and adds the fields those choices need
 * to the query. The functions share query_state(): qSQLconn fills in a file's kind, from, conn_off
 * and access, which qSQLaccess, qSQLequiv and qSQLindflds then use, and qSQLaccess may replace the
 * first file's access with the index that gives the wanted order. Files are numbered from 1 in
 * FROM order, and a connection leads from a lower number to a higher one. The code after a qSQLerr
 * call relies on that call not returning.
 */
#include "query/access_paths.h"

#include <algorithm>

#include "query/clause_splitter.h"
#include "query/dictionary.h"
#include "query/line_entry.h"
#include "query/query_tables.h"

namespace {

// These codes share QFile::access with index numbers, which run from 1 to 96, so they must stay
// above that range; 0 stands for none of them.
constexpr int kSingleRecord = 98, kDirect = 99, kScan = 97;
constexpr int kMaxConnWalk = 100;  // CONN records between two records looked at

QFile& file_at(int n) { return query_state().files[static_cast<std::size_t>(n - 1)]; }

int file_type_of(int n) {
  DictRecord r;
  qSQLread(kFileSize.read, file_at(n).file_off, &r);
  return qSQLfiletype(r.text(54, 2));
}

// A name of file f's fields or a dictionary variable, added with level.
bool add_field_or_variable(int f, const std::string& name, int level) {
  int rec = f, item = 0;
  // A positive record number limits qSQLchkitem to that one file, so the dictionary variables need
  // a second try. A variable that takes arguments is refused, since there is no argument list to
  // parse here.
  if (qSQLchkitem(&rec, name, 0, true, level, &item)) return true;
  rec = kVariableRecord;
  return qSQLchkitem(&rec, name, 0, true, level, &item) && !qSQLargvar(rec, item);
}

bool add_field(int f, const std::string& name, int level) {
  int rec = f, item = 0;
  return qSQLchkitem(&rec, name, 0, true, level, &item) && rec == f;
}

// Matches index idx of file f from its key field first on against the SORT
// BY items from *k.
bool index_matches(int* k, int f, int idx, int first) {
  // Each key field that equals the current SORT BY item moves *k on. With key fields A, B, C and
  // SORT BY A C, A moves *k from 0 to 1, B is passed over if byte 114 of its field record is not
  // 0, and C moves *k to 2. *k may have moved even when the result is false, so callers pass a
  // copy.
  QueryState& q = query_state();
  // This call must come first: qSQLindexrec and key_fields describe the index fetched here.
  if (qSQLgetindf(qSQLfilename(f), idx) <= 0) return false;
  const DictRecord& ix = qSQLindexrec();
  const int n = q.key_fields;
  const int items = static_cast<int>(q.sortby.size());
  for (int key = first; key < n; ++key) {
    if (*k >= items) return true;
    const QOrder& o = q.sortby[static_cast<std::size_t>(*k)];
    // The remaining sort items belong to another file, so this index has done its part; qSQLaccess
    // goes on with the next file.
    if (o.rec != f) return true;
    const std::string name = ix.name(96 + 18 * key, 18);
    if (o.rec != kVariableRecord && q.fields[static_cast<std::size_t>(o.item)].name == name) {
      ++*k;
      continue;
    }
    DictRecord fr;
    if (qSQLgetfiel(qSQLfilename(f), name, &fr) > 0 && fr.byte(114) != 0) continue;
    return false;
  }
  return true;
}

}  // namespace

bool qSQLfindfld(const DictRecord& conn) {
  const QueryState& q = query_state();
  // The pairs take 36 bytes each from offset 90, the from name in the first 18. A length of 72
  // means two pairs, with from names at 90 and 126. A length that is negative or runs past the
  // record counts as no match.
  const int32_t bytes = conn.be32(86);
  if (bytes < 0 || 90 + bytes > conn.count) return false;
  for (int i = 0; i < bytes / 36; ++i) {
    const std::string from = conn.name(90 + 36 * i, 18);
    if (from.empty()) continue;
    for (const QSelected& s : q.selected) {
      const std::string& name = s.rec == kVariableRecord ? qSQLvar_of(s.item).name
                                                         : q.fields[static_cast<std::size_t>(s.item)].name;
      if (name == from) return true;
    }
  }
  return false;
}

const char* qSQLconnkind(int kind) {
  switch (kind) {
    case 1: return "Many to One";
    case 2: return "One to Many";
    case 3: return "Equivalent File";
    case 4: return "Many to One Partial";
    case 5: return "Relational";
    case 6: return "One to Many Relational";
    // qSQLconn makes kind 20 out of kind 3 when the query has BREAKs.
    case 20: return "Equivalent Record";
    default: return "";
  }
}

void qSQL_CheckSingleRecordFile(int file) {
  DictRecord r;
  if (qSQLread(kFileSize.read, file_at(file).file_off, &r) < kFileSize.minimum)
    qSQLerr(376, kKindParser, 22, file_at(file).name);
  if (r.byte(129) == 'Y') file_at(file).access = kSingleRecord;
}

// Connects file r to one of the files before it; a second call for the same file does nothing. A
// single-record file needs no connection, but any other file without one ends in error 365, file 1
// included.
void qSQLconn(int r) {
  QueryState& q = query_state();
  QFile& to = file_at(r);
  if (to.connected) return;
  qSQL_CheckSingleRecordFile(r);
  if (to.access == kSingleRecord) {
    to.connected = true;
    return;
  }
  DictRecord conn;
  int from = 0, kind = 0;
  int32_t off = 0;
  for (int f = 1; f < r; ++f) {
    DictRecord c;
    if (!qSQLgetconn(file_at(f).name, to.name, &c)) continue;
    from = f;
    kind = c.be32(78);
    // The offset comes from the shared state that qSQLgetconn has just set, so it is taken before
    // the walk below reads on.
    off = query_state().current_off;
    conn = c;
    if (kind == 1 || kind == 4) {
      // Several connections between the two records: the first that
      // connects through a selected item is used, else the first.
      DictRecord next;
      int32_t last = off;
      // The loop ends as soon as conn, replaced by next on a match, names a selected item. If no
      // record does, the first connection stays in conn, kind and off.
      for (int step = 0; step < kMaxConnWalk && !qSQLfindfld(conn); ++step) {
        int32_t at = qSQLnxt();
        if (at < 0) at = -at;
        if (at == 0 || at == last || !qSQLsamekey(24)) break;
        last = at;
        if (qSQLread(kConnSize.read, at, &next) < kConnSize.minimum) break;
        if (qSQLfindfld(next)) {
          kind = next.be32(78);
          off = at;
          conn = next;
        }
      }
    }
    // Kinds 2 and 6 are only provisional: the search goes on and a later file's connection
    // replaces them. If files 1 and 2 both have kind 2 to file 3, file 2 is used; the first
    // connection of another kind settles it.
    if (kind != 2 && kind != 6) break;
  }
  if (from == 0) qSQLerr(365, kKindParser, 23, to.name);
  // A query may hold one connection of kind 6, and it must start at the file directly before: file
  // 4 can only hang on file 3.
  if (kind == 6) {
    for (int f = 1; f < r; ++f)
      if (file_at(f).kind == 6) qSQLerr(857, kKindParser, 68, to.name);
    if (from != r - 1) qSQLerr(858, kKindParser, 69, to.name);
  }
  // Both names lead to the same file record, so each BREAK part can read its own equivalent
  // record. The numbers must form one run: after 2 to 3, file 4 may connect from 2 or 3, while a
  // connection from 1 is error 872.
  if (kind == 3 && q.nbreaks > 0 && file_at(from).file_off == to.file_off) {
    if (q.equiv_first != 0 && (from < q.equiv_first || from > q.equiv_last)) qSQLerr(872, kKindParser, 24, to.name);
    kind = 20;
    if (q.equiv_first == 0) q.equiv_first = from;
    q.equiv_last = r;
  }
  std::vector<ConnPair> pairs;
  const int n = qSQLreadcon(off, &pairs, &conn);
  to.conn_off = off;
  to.from = from;
  to.kind = kind;
  to.pairs = n;
  // The condition length follows the pairs, so its offset moves with their number: 99 without
  // pairs, 171 with two.
  to.cond_len = conn.be32(99 + 36 * n);
  if (n > 0 && pairs[0].to.rfind("KQR", 0) == 0) to.access = kDirect;
  else to.access = conn.be32(74);
  if (kind == 1 && to.access == 0) to.access = kScan;
  if (kind == 2 || kind == 6) file_at(from).to = r;
  // KQR names are left out because qSQLchkitem refuses names starting with KQ, which would raise
  // 362 here. A from name that cannot be found is an error; a to name that cannot be found is
  // passed over.
  for (const ConnPair& p : pairs) {
    if (!p.from.empty() && p.from.rfind("KQR", 0) != 0 && !add_field_or_variable(from, p.from, kLvlConn))
      qSQLerr(362, kKindParser, 25, p.from);
    if (!p.to.empty() && p.to.rfind("KQR", 0) != 0) add_field(r, p.to, kLvlConn);
  }
  if (kind == 2 || ((kind == 3 || kind == 20) && from != 1)) {
    DictRecord fr;
    qSQLread(kFileSize.read, to.file_off, &fr);
    const std::string link = fr.name(110, 18);
    if (!link.empty() && !add_field(r, link, kLvlIndex)) qSQLerr(362, kKindParser, 52, link);
  }
  if (kind == 3) q.equiv_file_seen = true;
  if (kind == 20) q.equiv_rec_seen = true;
  to.connected = true;
}

// Walks the files in FROM order while k counts the SORT BY items already delivered by the read
// order. If an index of file 1 gives A and the connection index of file 2 gives B, SORT BY A B
// takes k from 0 to 1 to 2 and no sort is needed. File 1 keeps the index chosen here even when a
// later file makes the answer 1.
int qSQLaccess() {
  QueryState& q = query_state();
  if (q.sortby.empty()) return 0;
  if (q.all_relational) return 0;
  for (const QOrder& o : q.sortby)
    if (o.dir == 'D') return 1;
  int k = 0;
  const int items = static_cast<int>(q.sortby.size());
  for (int f = 1; f <= static_cast<int>(q.files.size()); ++f) {
    QFile& file = file_at(f);
    if (f > 1 && (file.kind == 3 || file.kind == 20)) continue;
    if (k >= items) return 0;
    if (q.sortby[static_cast<std::size_t>(k)].rec != f) return 1;
    if (f > 1 && file.kind != 2) return 1;
    const int type = file_type_of(f);
    if (type == 3 || type == 7 || type == 13 || type == 14 || (f == 1 && type == 1 && q.setline[69] == 255))
      return 1;
    bool matched = false;
    if (f == 1) {
      // A value other than 0 and 255 names the only index that is tried; otherwise the indexes are
      // tried from 1 up to the first number that does not exist.
      const int given = q.setline[69];
      if (given != 0 && given != 255) {
        int kk = k;
        if (index_matches(&kk, f, given, 0)) {
          matched = true;
          k = kk;
          file.access = given;
        }
      } else {
        for (int idx = 1; qSQLgetindf(qSQLfilename(f), idx) > 0; ++idx) {
          int kk = k;
          // kk > k is needed because index_matches also succeeds when all key fields were passed
          // over, and such an index orders nothing.
          if (index_matches(&kk, f, idx, 0) && kk > k) {
            matched = true;
            k = kk;
            file.access = idx;
            break;
          }
        }
      }
    } else {
      std::vector<ConnPair> pairs;
      DictRecord c;
      qSQLreadcon(file.conn_off, &pairs, &c);
      // The connection already fixes the leading key fields, one for each pair with a from name.
      // With two such pairs the order inside the group starts at the third key field.
      int first = 0;
      for (const ConnPair& p : pairs) first += p.from.empty() ? 0 : 1;
      int kk = k;
      if (file.access >= 1 && file.access <= 96 && index_matches(&kk, f, file.access, first)) {
        matched = true;
        k = kk;
      }
    }
    if (!matched) return 1;
    if (k >= items) return 0;
  }
  return 1;
}

// Files of kinds other than 0, 1, 2 and 4 take the access of the nearest earlier file that has one
// of these. Kinds 0, 3, 2, 20 with accesses 4 and 7 on the first and third end as 4, 4, 7, 7.
// Kinds 5 and 6 inherit too, unless qSQL_ConvertConnect has already turned them into 1 and 2.
void qSQLequiv() {
  QueryState& q = query_state();
  int access = q.files.empty() ? 0 : q.files[0].access;
  for (QFile& f : q.files) {
    if (f.kind == 0 || f.kind == 1 || f.kind == 2 || f.kind == 4) access = f.access;
    else f.access = access;
  }
}

void qSQLindflds(int file) {
  QueryState& q = query_state();
  QFile& f = file_at(file);
  const int type = file_type_of(file);
  // A scanned file is read through index 1, and a file of type 2 whose access is 0 uses index 1 as
  // well.
  int idx = f.access == kScan ? 1 : f.access;
  if (!((idx >= 1 && idx <= 96) || type == 2)) return;
  if (idx < 1) idx = 1;
  if (qSQLgetindf(f.file_name, idx) <= 0) return;
  const DictRecord ix = qSQLindexrec();
  const int n = q.key_fields;
  // One more name may follow the key fields: with three of them it stands at 96 + 54 = 150. It
  // must be a field of the file, whereas a key part may also be a dictionary variable.
  const std::string extra = ix.name(96 + 18 * n, 18);
  if (!extra.empty() && !add_field(file, extra, kLvlIndex)) qSQLerr(362, kKindParser, 53, extra);
  for (int k = 0; k < n; ++k) {
    const std::string name = ix.name(96 + 18 * k, 18);
    if (name.empty()) continue;
    if (!add_field_or_variable(file, name, kLvlIndex) && type != 8) qSQLerr(362, kKindParser, 27, name);
  }
}

void qSQLchksubflds(int field) {
  QueryState& q = query_state();
  const QField f = q.fields[static_cast<std::size_t>(field)];
  if (f.rec == kVariableRecord) return;
  const DictRecord r = qSQLfieldrec(field);
  const int32_t pos = r.be32(82);
  // The last two digits of the position mark a part of a field: 1203 belongs to the whole field at
  // 1200, which is added at the same level. A position ending in 00 is a whole field already.
  if (pos % 100 == 0) return;
  DictRecord whole;
  const int32_t off = qSQLgetdef("FIES", qSQLpad(qSQLfilename(f.rec), 10) + qSQLbe32key(pos - pos % 100), true,
                                 kFieldSize, &whole);
  if (off > 0) qSQLaddfld(f.rec, whole.name(8, 18), f.level, off, whole);
}

void qSQLchkequflds() {
  QueryState& q = query_state();
  if (q.equiv_first == 0) return;
  // Each part between BREAKs needs its own equivalent record. With two BREAKs at 3 and 5, eight
  // items and equiv_first 2, items 0 to 2 go to file 2, items 3 and 4 to file 3, and items 5 to 7
  // to file 4.
  if (q.equiv_last - q.equiv_first + 1 != q.nbreaks + 1) qSQLerr(828, kKindParser, 55, file_at(q.equiv_first).name);
  for (int s = 0; s <= q.nbreaks; ++s) {
    const int from = s == 0 ? 0 : q.breaks[s - 1];
    const int to = s < q.nbreaks ? q.breaks[s] : static_cast<int>(q.selected.size());
    const int rec = q.equiv_first + s;
    for (int i = from; i < to; ++i) {
      QSelected& it = q.selected[static_cast<std::size_t>(i)];
      if (it.rec == kVariableRecord || it.rec == rec || it.rec < q.equiv_first || it.rec > q.equiv_last) continue;
      DictRecord r;
      const std::string name = q.fields[static_cast<std::size_t>(it.item)].name;
      const int32_t off = qSQLgetfiel(qSQLfilename(rec), name, &r);
      // If the part's own record has no field of that name, the item keeps its old record.
      if (off > 0) {
        it.item = qSQLaddfld(rec, name, kLvlSelect, off, r);
        it.rec = rec;
      }
    }
  }
}

void qSQLchkpfld() {
  QueryState& q = query_state();
  // This list equals pack_type in clause_splitter.cpp, so a change belongs in both.
  auto pack = [](int t) {
    return t == 9 || t == 10 || t == 11 || t == 12 || t == 15 || t == 16 || t == 21 || t == 26 ||
           (t >= 28 && t <= 35);
  };
  for (std::size_t i = 0; i < q.fields.size(); ++i) {
    const DictRecord r = qSQLfieldrec(static_cast<int>(i));
    const int t = qSQLinttype(static_cast<char>(r.byte(72)));
    if (pack(t)) qSQLaddpfld(q.fields[i].rec, static_cast<int>(i), 0, t);
  }
  for (std::size_t i = 0; i < q.vars.size(); ++i)
    if (pack(q.vars[i].type)) qSQLaddpfld(kVariableRecord, static_cast<int>(i + 1), 0, q.vars[i].type);
}

void qSQLchkocc() {
  QueryState& q = query_state();
  for (QOccName& o : q.occnames) {
    // rec 0 marks a name that qSQLitem collected but nobody has resolved, so repeated calls handle
    // just the new ones.
    if (o.rec != 0) continue;
    int rec = 0, item = 0;
    if (!qSQLchkitem(&rec, o.name, 0, true, kLvlOccVar, &item) || qSQLargvar(rec, item))
      qSQLerr(387, kKindParser, 30, o.name);
    // cur.type is what qSQLchkitem has just left, so no other lookup may come between.
    const int t = q.cur.type;
    if (t < 1 || t > 15) qSQLerr(63, kKindParser, 31, o.name);
    o.rec = rec;
    o.item = item;
  }
}

// The first selected item that repeats, and for which no occurrence was given, drives the loop.
// Record offset and file number are packed into one value: offset 4512 in file 2 gives 451202. If
// there is none, set_loop stays as it was.
void qSQLsetfl() {
  QueryState& q = query_state();
  for (const QSelected& s : q.selected) {
    if (s.rec == kVariableRecord) {
      const QVariable& v = qSQLvar_of(s.item);
      if (v.kind != 1) continue;
      // The variable's subject is the field whose set drives the loop.
      if (v.has_value && v.value.rec != kVariableRecord && v.value.rec > 0) {
        q.set_loop = q.fields[static_cast<std::size_t>(v.value.item)].off * 100 + v.value.rec;
        return;
      }
      continue;
    }
    if (s.occ != 0) continue;
    const DictRecord r = qSQLfieldrec(s.item);
    if (r.be32(110) > 1) {
      q.set_loop = q.fields[static_cast<std::size_t>(s.item)].off * 100 + s.rec;
      return;
    }
  }
}

bool qSQL_FilesAreRelational() {
  const QueryState& q = query_state();
  if (q.files.empty()) return false;
  for (int f = 1; f <= static_cast<int>(q.files.size()); ++f) {
    // Single-record files do not count against the answer, so a list made up of them alone is
    // relational.
    if (file_at(f).access == kSingleRecord) continue;
    if (file_type_of(f) != 8) return false;
  }
  return true;
}

// Has to follow the last qSQLconn, whose checks for a second kind 6 connection look at the
// unconverted kinds.
void qSQL_ConvertConnect() {
  for (QFile& f : query_state().files) {
    if (f.kind == 5) f.kind = 1;
    if (f.kind == 6) f.kind = 2;
  }
}

char qSQL_DuplicatedField(int field, const std::string& file_name) {
  const QueryState& q = query_state();
  const std::string name = q.fields[static_cast<std::size_t>(field)].name;
  for (std::size_t f = 1; f <= q.files.size(); ++f) {
    if (qSQLfilename(static_cast<int>(f)) == file_name) continue;
    DictRecord r;
    if (qSQLgetfiel(qSQLfilename(static_cast<int>(f)), name, &r) > 0) return 'Y';
  }
  return 0;
}

std::string qSQLfillstr(const std::string& text, int width, bool double_quotes, bool pad, int type) {
  const std::size_t a = text.find('"');
  const std::size_t b = a == std::string::npos ? a : text.find('"', a + 1);
  if (b == std::string::npos) qSQLerr(372, kKindParser, 26, text.substr(0, 20));
  std::string lit = text.substr(a + 1, b - a - 1);
  if (pad && static_cast<int>(lit.size()) < width) {
    // The count is fixed before the loop because "<0>" adds three characters for one position;
    // testing the growing size would stop too early.
    const int missing = width - static_cast<int>(lit.size());
    for (int i = 0; i < missing; ++i) lit += type == 18 ? "<0>" : " ";
  }
  const char quote = double_quotes ? '"' : '\'';
  return quote + lit + quote;
}
