/*
 * Writes the BASIC subroutine that reads one record of a FROM file in the generated program.
 * qSQLfilread enters the lines in running order: position or find by key, fetch, unpack, check
 * against the connected file, return. In the generated code KQL0=1 asks for the first record and
 * other values for the next, and KQERR=2 reports that there is none. The block-read, key and
 * unpack subroutines of the file must already have their lines in report.file, since the GOSUBs
 * take them from there.
 */
#include "query/read_subroutine.h"

#include <string>
#include <vector>

#include "query/clause_splitter.h"
#include "query/connection_code.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/foreign_access.h"
#include "query/line_entry.h"
#include "query/query_tables.h"
#include "query/relational_sources.h"

namespace {

constexpr int kScan = 97, kSingleRecord = 98, kDirect = 99;
constexpr int kMaxPairs = 20;

QFile& file_at(int rec) { return query_state().files[static_cast<std::size_t>(rec - 1)]; }
// This array is indexed by the file number itself, without the - 1 of file_at, because its entry 0
// is kept apart.
QFileLines& lines_of(int rec) { return query_state().report.file[rec]; }
std::string num(long v) { return std::to_string(v); }

DictRecord file_record(int rec) {
  DictRecord f;
  qSQLread(kFileSize.read, file_at(rec).file_off, &f);
  return f;
}

bool sequential_type(int t) { return t == 3 || t == 7 || t == 13 || t == 14; }
bool index_access(int a) { return a >= 1 && a <= 96; }
bool real_access(int a) { return a != 0 && a != kSingleRecord; }

// The first file of an equivalent-record group reads for every record of it.
bool group_first(int rec) { return query_state().equiv_first == rec; }

// Both ends count: a group from file 2 to file 4 has 3 records. Without a group the size is 0.
int group_size() {
  const QueryState& q = query_state();
  return q.equiv_first ? q.equiv_last - q.equiv_first + 1 : 0;
}

// A placeholder GOSUB for another record of the group, filled when that
// record's subroutine is written.
// The file's most records: the dictionary's, or for a file the parameter
// file locates, its entry's count.
int32_t most_records(int rec, const DictRecord& f) {
  return f.be32(101) == -1 ? lines_of(rec).max_records : f.be32(105);
}

void hole(std::vector<uint16_t>* holes) {
  // The line must be noted before qSQLrem enters the placeholder there.
  holes->push_back(query_state().line);
  qSQLrem();
}

// The record read of qSQLrecread.
void record_read(int rec, int type) {
  QueryState& q = query_state();
  const QFile& file = file_at(rec);
  const DictRecord f = file_record(rec);
  const std::string n = num(rec);
  const std::string data = "KQC" + num(10 * rec);
  const int access = file.access;
  const bool logical = f.byte(144) == 'Y';
  const int32_t offset = f.be32(101), length = f.be32(96);
  const int32_t max_records = most_records(rec, f);
  // Negative values here are marks, not positions or sizes: they make the generated code use
  // KQBOFF and KQRLEN, which hold the values at run time.
  const bool runtime_offset = offset == -1 || offset == -2;
  const bool runtime_length = length == -2 || offset == -1;
  if (access == 0) {
    qSQLgosub(lines_of(rec).blockread);
    if (file.access == kSingleRecord || f.byte(129) == 'Y') qSQLenterlinestr("IF KQCC=1 THEN LET KQERR=2");
    if (logical) {
      qSQLenterlinestr("LET KQL1$=FILL$(0)");
      qSQLenterlinestr("IF KQL$(1,MIN(LEN(KQL$),100))=KQL1$(1,MIN(LEN(KQL$),100)) THEN LET KQERR=2");
    }
    if (max_records > 0) qSQLenterlinestr("IF KQR1" + n + ">" + num(max_records) + " THEN LET KQERR=2");
    qSQLenterlinestr("IF KQERR THEN RETURN");
    return;
  }
  // For a plain scan the end shows only through EOF after the READ, so its error test is written
  // after the read. The other scans know the end beforehand and are tested before it.
  const bool plain_scan = access == kScan && (type == 1 || type == 3) && !logical && max_records == 0;
  if (real_access(access)) {
    if (access == kDirect) qSQLenterlinestr("IF KQR1" + n + "<=0 THEN LET KQERR=2");
    else if (index_access(access) || (access == kScan && type == 2)) qSQLenterlinestr("IF KQR1" + n + "=0 THEN LET KQERR=2");
    if (!plain_scan) qSQLtesterr("<>");
  }
  std::string position;
  if ((index_access(access) && !sequential_type(type)) || type == 2) position = "ABS(KQR1" + n + ")";
  else if (access == kDirect && file.pairs > 0) position = "";
  else if (access == kSingleRecord) position = logical ? "1" : (runtime_offset ? "KQBOFF" + n : num(offset));
  if (!position.empty()) {
    std::string line = "LET KQR1" + n + "=" + position;
    if ((index_access(access) || type == 2) && qSQLgetindf(file.file_name, index_access(access) ? access : 1) > 0) {
      // The name after the key fields, at 96 + 18 * 3 = 150 for three of them, may be a field that
      // receives the record number. It is set only if the query uses that field.
      const std::string extra = qSQLindexrec().name(96 + 18 * q.key_fields, 18);
      const int field = extra.empty() ? -1 : qSQLGetiNumber(rec, extra);
      if (field >= 0) line += "\\" + qSQL_GetGenFld(rec, field, 0) + "=KQR1" + n;
    }
    qSQLenterlinestr(line);
  }
  // No READ is written for type 2; its fields come from the key unpack subroutine.
  if (type == 2) return;
  if (logical) {
    qSQLenterlinestr("LREAD FILE(" + data + ",KQR1" + n + "),KQL$");
  } else {
    std::string at;
    if (access == kSingleRecord || f.byte(128) != 'Y') {
      at = "KQR1" + n;
    } else {
      const std::string base = runtime_offset ? "KQBOFF" + n : num(offset);
      const std::string size = runtime_length ? "KQRLEN" + n : num(length);
      // Record numbers count from 1: with offset 512 and length 100, record 3 is read at 512 + 2 *
      // 100 = 712.
      at = base + "+(KQR1" + n + "-1)*" + size;
    }
    // The record is read at its length: for a scan, where the next bytes
    // are the next record's, and for the keyed and unindexed files by key
    // or number too, where a read of the whole buffer would only carry
    // bytes the unpack never looks at.
    std::string target = "KQL$";
    const bool cut = access == kScan || ((type == 1 || type == 3) && (runtime_length || length > 0));
    if (cut) target += runtime_length ? "(1,KQRLEN" + n + ")" : "(1," + num(length) + ")";
    qSQLenterlinestr("READ FILE(" + data + "," + at + ")," + target);
  }
  if (plain_scan) {
    qSQLenterlinestr("IF EOF(" + data + ") THEN LET KQERR=2");
    qSQLtesterr("<>");
  }
}

// The connection check of qSQLchrec.
void connection_check(int rec, int type, uint16_t scan_line) {
  QueryState& q = query_state();
  QFile& file = file_at(rec);
  const DictRecord f = file_record(rec);
  const std::string n = num(rec);
  const int access = file.access;
  // The jump back to scan_line must go on with KNEXT; with KQL0 still 1 it would find the first
  // record again.
  if (access == kScan && type != 1 && type != 3 && type != 7) qSQLenterlinestr("LET KQL0=2");
  if (access == kScan && f.byte(109) == 'Y') qSQLenterlinestr("IF KQST" + n + "%<=0 THEN GOTO " + num(scan_line));
  // The first file of a group is left out because qSQLfilread has already tested the record types
  // of the whole group.
  if (f.byte(100) == 'N' && (file.kind == 1 || file.kind == 4) && !group_first(rec)) {
    if (access == kScan) qSQLrectyp(rec, q.line, scan_line, true), ++q.line;
    else qSQLrectyp(rec, 0, 0, true);
  }
  if (file.kind == 3 && rec > 1) {
    // File rec - 1 must have been generated before, as its check line is used here.
    qSQLgoto(lines_of(rec - 1).check);
    return;
  }
  lines_of(rec).check = q.line;
  // Each pair appends an OR to this test. A scan starts from a condition that is never true, and
  // handles KQERR=2 separately below, because the end of the file must not jump back into the
  // loop.
  std::string test = access == kScan ? "IF 1<>1" : "IF KQERR=2";
  if (rec > 1 && file.connected && file.from > 0 && access != kDirect && file.conn_off > 0) {
    std::vector<ConnPair> pairs;
    DictRecord c;
    int count = std::min(qSQLreadcon(file.conn_off, &pairs, &c), kMaxPairs);
    // The last pair of a kind 4 connection is not compared: of three pairs, two are tested.
    if (file.kind == 4 && count > 0) --count;
    for (int i = 0; i < count; ++i) {
      const ConnPair& p = pairs[static_cast<std::size_t>(i)];
      if (p.from.empty() || p.to.empty()) continue;
      std::string differs;
      if (p.from.rfind("KQR", 0) == 0) {
        differs = "KQR1" + num(file.from) + "<>";
      } else {
        int r = file.from, item = 0;
        if (!qSQLchkitem(&r, p.from, 0, true, kLvlConn, &item) || qSQLargvar(r, item)) continue;
        qSQLfld(r, item, 0, true);
        // The name is copied now because the qSQLfld call for the target field replaces q.cur.
        differs = q.cur.gen + (qSQLstrtype(q.cur.type) ? "$" : " ") + "<>";
      }
      const int to = qSQLGetiNumber(rec, p.to);
      if (to < 0) continue;
      qSQLfld(rec, to, 0, true);
      differs += q.cur.gen + (qSQLstrtype(q.cur.type) ? "$" : " ");
      // A walk's record below the roots holds the record above it there.
      if (qSQLwalktarget(rec, p.to)) differs = "(" + differs + " AND KQKSTK$=\"\")";
      test += " OR " + differs;
    }
  }
  test += " THEN";
  if (access == kScan) {
    qSQLenterlinestr(test + " GOTO " + num(scan_line));
    qSQLendif();
    qSQLenterlinestr("IF KQERR=2 THEN");
  } else {
    qSQLenterlinestr(test);
  }
  qSQLenterlinestr("LET KQERR=2");
  // The zero subroutine clears the record's variables, so a missing record does not show the
  // values of the one before.
  qSQLgosub(lines_of(rec).zero);
  if (group_first(rec))
    for (int k = rec + 1; k < rec + group_size(); ++k) hole(&lines_of(k).zero_holes);
  qSQLendif();
}

}  // namespace

// Writes two tests on the named variable: a negative value gives error 942 + code, so code 3 gives
// 945, and a value from 900 to 999 is passed on as it is.
void qSQLcheckerr(const char* variable, int code) {
  const std::string v = variable;
  qSQLenterlinestr("IF " + v + "<0 THEN STMA 19," + num(942 + code));
  qSQLenterlinestr("IF " + v + ">=900 AND " + v + "<=999 THEN STMA 19," + v);
}

void qSQLfilread(int rec, int type) {
  QueryState& q = query_state();
  const QFile& file = file_at(rec);
  const DictRecord f = file_record(rec);
  const std::string n = num(rec);
  const int access = file.access;
  const bool logical = f.byte(144) == 'Y';
  // KQERNX holds the KQERR left at the end of the previous call, so asking for the next record
  // after the end gives the same error again.
  qSQLenterlinestr("IF KQL0=1 LET KQERR=0 ELSE KQERR=KQERNX" + n);
  const bool relational = type == kRelationalType;
  // When every file is relational their rows come with file 1's.
  if (relational && q.all_relational && rec > 1) {
    qSQLentrtn();
    return;
  }
  const bool package_read = relational || qSQLforeigntype(type);
  uint16_t scan_line = 0;
  if (access == kScan) {
    const bool numbered = type == 1 || type == 3 || type == 7;
    qSQLenterlinestr(numbered ? "LET KQR1" + n + "=0" : "LET KQL1$=FILL$(0)");
    // The line is taken after the reset, so a jump back continues the scan instead of starting it
    // over.
    scan_line = q.line;
    if (numbered) {
      qSQLenterlinestr("LET KQR1" + n + "=KQR1" + n + "+1");
      if (const int32_t max_records = most_records(rec, f); max_records > 0) {
        qSQLenterlinestr("IF KQR1" + n + ">" + num(max_records) + " THEN LET KQERR=2");
      } else if (logical) {
        const std::string c = "KQC" + num(10 * rec);
        // Each LFTABL$ entry has 26 bytes, and the limit is in bytes 21 to 24 of it: for channel 2
        // that is 47 to 50.
        qSQLenterlinestr("IF KQR1" + n + ">ASC(LFTABL$((" + c + "-1)*26+21,(" + c + "-1)*26+24)) THEN LET KQERR=2");
      }
    }
  }
  if (!sequential_type(type) && access != kDirect) {
    if (access != kScan || relational) qSQLgosub(lines_of(rec).keypack);
    if (relational) qSQLrelaread(rec);
    else if (qSQLforeigntype(type)) qSQLforeignread(rec, type);
    if (type == 2 || type == 4 || (type == 1 && access != kScan)) {
      const bool continues = file.kind == 2 || (file.kind == 3 && q.report.equiv_first > 1);
      if (continues) qSQLenterlinestr("ON ERR THEN GOTO " + num(q.line + 2));
      const std::string descriptor = logical || type == 4 ? "KQC" + num(10 * rec + 1) : "KQIN" + n + "$";
      const std::string args = descriptor + ",KQB" + n + "$,KQL1$,KQR1" + n;
      qSQLenterlinestr("IF KQL0=1 THEN KFIND " + args + " ELSE KNEXT " + args);
      if (continues) qSQLenterlinestr("ON ERR THEN GOTO 58120");
    }
  }
  if (type == 11 && access == kDirect) qSQLjaspinread(rec);
  // A package has fetched the record already.
  if (package_read) qSQLtesterr("<>");
  else record_read(rec, type);
  qSQLenterlinestr("LET KQL$(0)=FILL$(0)");
  // With FOR, file 1's root is found through index 1, whose key the unpack
  // of index 2's key cannot read; the record's own unpack gives its fields.
  const bool for_root = rec == 1 && type == 1 && !q.for_text.empty();
  if (type == 2 || (type == 1 && access != kScan && access != kDirect && !for_root))
    qSQLgosub(lines_of(rec).keyunpack);
  if (!group_first(rec)) {
    if (type != 2) qSQLgosub(lines_of(rec).unpack);
  } else {
    // The records of the group are tried in order until one has the right type. In a group of
    // files 2 to 4, a match on file 3 sets KQRECTYP to 2 and file 4 is skipped; 0 means no match.
    // A record that fails is zeroed again, because its unpack has already filled its variables.
    qSQLenterlinestr("LET KQRECTYP=0");
    qSQLgosub(lines_of(rec).zero);
    for (int k = rec + 1; k < rec + group_size(); ++k) hole(&lines_of(k).zero_holes);
    for (int k = rec; k < rec + group_size(); ++k) {
      qSQLenterlinestr("IF KQRECTYP=0 THEN");
      if (k == rec) qSQLgosub(lines_of(rec).unpack);
      else hole(&lines_of(k).unpack_holes);
      qSQLrectyp(k, 0, 0, true);
      qSQLenterlinestr("LET KQRECTYP=" + num(k - rec + 1));
      qSQLelse();
      if (k == rec) qSQLgosub(lines_of(rec).zero);
      else hole(&lines_of(k).zero_holes);
      qSQLendif();
      qSQLendif();
    }
  }
  // This closes the block opened by the error test. A scan's block stays open here, because
  // connection_check closes it after the jump back.
  if (index_access(access) || access == kDirect || (package_read && access == 0)) qSQLendif();
  if (sequential_type(type) && access != kScan && access != kDirect) {
    qSQLenterlinestr("KQERNX" + n + "=KQERR");
    qSQLentrtn();
    return;
  }
  connection_check(rec, type, scan_line);
  // KQERR is saved after the check, so a record refused there also counts as an error for the next
  // call.
  qSQLenterlinestr("KQERNX" + n + "=KQERR");
  qSQLentrtn();
}
