/*
 * Writes the main loop of the generated report program: reading records, testing conditions,
 * finding group breaks, printing, reading on and closing. qSQLrepdr runs the stages in order:
 * read_first and the WHERE code for the files going down, report_step for a record that passes,
 * read_next for the reads going back up, then the closing totals. The stages share the report
 * state and the current line number. A jump whose target is not yet known is reserved as a remark
 * line whose number is kept, and a later stage writes the real statement over it, so lines must be
 * entered in execution order.
 */
#include "query/report_driver.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "query/access_paths.h"
#include "query/connection_code.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/generated_values.h"
#include "query/line_entry.h"
#include "query/output_destinations.h"
#include "query/query_tables.h"
#include "query/relational_sources.h"
#include "query/report_totals.h"
#include "query/sort_code.h"
#include "query/where_conditions.h"

namespace {

// The driver is entered from kDriverLine on; the other line numbers are fixed entry points that it
// only calls with GOSUB.
constexpr int kDriverLine = 51000;
constexpr int kHeaderLine = 53000, kDetailLine = 53200, kEndTotalsLine = 53400, kCloseLine = 54930;
constexpr int kCopyLine = 52800, kFooterLine = 52900;
constexpr int kSingleRecord = 98;
constexpr int kLevelBits = 4095;

std::string num(long v) { return std::to_string(v); }
QReport& report() { return query_state().report; }
QFile& file_at(int rec) { return query_state().files[static_cast<std::size_t>(rec - 1)]; }
QFileLines& lines_of(int rec) { return query_state().report.file[rec]; }
int levels() { return static_cast<int>(query_state().groupby.size()); }
bool messages_on() { return qSQLmsg() != 0; }
// Files of these kinds get read code from read_first. Kind 3 files are left out because they are
// read through the chain that readequ builds.
bool reads_a_loop(int rec) {
  const int k = file_at(rec).kind;
  return k == 0 || k == 1 || k == 2 || k == 4;
}

DictRecord file_record(int rec) {
  DictRecord f;
  qSQLread(kFileSize.read, file_at(rec).file_off, &f);
  return f;
}

// The generated name and type suffix of a group item or a field.
std::string named(int rec, int item, int occ) {
  // qSQLfld leaves its result in the shared q.cur, so the name must be taken before another
  // qSQLfld call replaces it.
  qSQLfld(rec, item, occ, true);
  return query_state().cur.gen + (qSQLstrtype(query_state().cur.type) ? "$" : " ");
}

// Enters one read line for a chain of files that are read one after another. With files 1 to 3 it
// becomes IF KQERR1=0 THEN GOSUB a ELSE IF KQERR2=0 THEN GOSUB b ELSE GOSUB c, so the first file
// not yet marked as finished is the one read. The last file needs no flag, being what remains.
void readequ(int mode) {
  const QReport& r = report();
  qSQLenterlinestr("LET KQL0=" + num(mode) + " \\ KQERR=0");
  std::string line;
  for (int f = r.equiv_first; f <= r.equiv_last; ++f) {
    if (f > r.equiv_first) line += " ELSE";
    if (f < r.equiv_last) line += " IF KQERR" + num(f) + "=0 THEN";
    line += " GOSUB " + num(lines_of(f).read);
  }
  qSQLenterlinestr(line.substr(1));
}

// Reached in the generated program when the current chain file is exhausted. The first file whose
// flag is still 0 is marked finished and control returns to chain_restart, where readequ's line
// now picks the next file. When all flags are set, control falls through and the chain is over.
void nextequ() {
  const QReport& r = report();
  for (int f = r.equiv_first; f < r.equiv_last; ++f) {
    qSQLenterlinestr("IF KQERR" + num(f) + "=0 THEN");
    qSQLenterlinestr("LET KQERR" + num(f) + "=1 \\ KQRBLK=KQMXBLK");
    qSQLgosub(lines_of(f).zero);
    qSQLgoto(r.chain_restart);
    qSQLendif();
  }
}

void read_call(int rec, int mode) {
  if (report().equiv_first == rec) readequ(mode);
  else qSQLgoread(rec, mode);
}

// The first file's start key and end test from its WHERE conditions on its
// index fields: the start line is entered at once, the end test returned.
std::string index_start() {
  // Works only when the conditions of stage A hold together: a "|" in the stage text means an
  // alternative, and one key range could then miss records. The range merely narrows the reading,
  // since the driver still reserves a WHERE test for this stage.
  QueryState& q = query_state();
  QFile& f1 = file_at(1);
  const std::string part = qSQLstagetext('A');
  if (f1.access < 1 || f1.access > 96 || part.find('|') != std::string::npos || !q.for_text.empty() ||
      q.all_relational || part.empty())
    return "";
  if (qSQLgetindf(f1.file_name, f1.access) <= 0) return "";
  const DictRecord ix = qSQLindexrec();
  const int keys = q.key_fields;
  std::string start, end;
  char sep = ' ';
  bool equal_so_far = true;
  // Key fields are taken in index order and the loop stops at the first one that cannot be used,
  // because a later key part means nothing for positioning without those before it.
  for (int k = 0; k < keys; ++k) {
    const std::string name = ix.name(96 + 18 * k, 18);
    const int field = qSQLGetiNumber(1, name);
    if (field < 0) break;
    qSQLfld(1, field, 0, true);
    const QCurrent fc = q.cur;
    if ((fc.type == 12 || fc.type == 15) && fc.sign != 'N') break;
    bool equality = false;
    for (std::size_t ci = 0; ci < q.conds.size(); ++ci) {
      const QCondition& c = q.conds[ci];
      if (c.lrec != 1 || c.litem != field || c.op < 4 || c.op > 9) continue;
      // The stage text names condition number ci by the letter 'A' + ci; a condition not named
      // there belongs to another stage.
      if (part.find(static_cast<char>('A' + ci)) == std::string::npos) continue;
      if (c.rkind != 4 && c.rkind != 5) continue;
      if (c.substring != 0 && c.substring / 100 != 1) continue;
      std::string text = q.query.substr(static_cast<std::size_t>(c.rpos), static_cast<std::size_t>(c.rlen));
      const bool literal = !text.empty() && text[0] == '"';
      // A pattern that starts with a wildcard fixes no leading characters, so it gives neither a
      // start key nor an end test.
      if (c.op == 6 && literal && text.size() > 1 && std::string("*-%_").find(text[1]) != std::string::npos) continue;
      std::string value = c.rkind == 5 ? num(c.date) : text;
      if (literal) {
        // A pattern is cut at its first wildcard: "AB*" becomes "AB", which serves as the start
        // key and, for types 16 to 18, as the end test on characters (1,2). The length is the
        // quoted value's size less its two quotes, 4 - 2 = 2, limited to the field's length.
        if (c.op == 6) {
          const std::size_t wild = text.find_first_of("*-%_", 1);
          value = text.substr(0, wild == std::string::npos ? text.size() - 1 : wild) + "\"";
        } else {
          value = qSQLfillstr(text, fc.length, true, c.substring == 0 && (fc.type >= 16 && fc.type <= 18), fc.type);
        }
        if (q.setline[128] == 'N' && qSQLstrtype(fc.type))
          for (char& ch : value) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
      const std::string v = fc.gen + (qSQLstrtype(fc.type) ? "$" : " ");
      if (c.op == 5 || c.op == 6 || c.op == 7 || c.op == 9) {
        start += std::string(1, sep) + v + "=" + value;
        sep = '\\';
      }
      // An end test on a later key field is valid only while all earlier ones are held to a single
      // value; otherwise that field starts again from low values whenever an earlier one changes.
      // With A=5 and B<=20 the loop ends on A<>5 or B>20, but with A>=5 and B<=20 no end test on B
      // may be made.
      if ((c.op == 4 || c.op == 6 || c.op == 8 || c.op == 9) && equal_so_far) {
        std::string item = "OR " + v;
        if (literal && fc.type >= 16 && fc.type <= 18)
          item += "(1," + num(std::min(fc.length, static_cast<int>(value.size()) - 2)) + ")";
        item += c.op == 4 ? ">" : c.op == 8 ? ">=" : "<>";
        end += item + value;
      }
      // Equality on a substring leaves the rest of the field free, so it does not count as fixing
      // this key.
      if (c.op == 9 && c.substring == 0) equality = true;
    }
    if (!equality) equal_so_far = false;
  }
  if (!start.empty()) qSQLenterlinestr(start);
  // Each term was added with a leading "OR ", so the first three characters are dropped.
  return end.size() > 3 ? end.substr(3) : "";
}

// FOR levels (the general-ledger tree of file 1's second index).
std::string level_fields(int which) {
  // Builds assignments such as KQLSQ1[0]=x\KQLSQ1[1]=y from the key fields of the second index.
  // Array 1 holds the levels of the starting record, array 2 those of the record being read. The
  // text begins with a separator, which the callers strip before entering it.
  QueryState& q = query_state();
  if (qSQLgetindf(file_at(1).file_name, 2) <= 0) return "";
  const DictRecord ix = qSQLindexrec();
  std::string line;
  for (int k = 0; k < 10 && k < q.key_fields; ++k) {
    const int field = qSQLGetiNumber(1, ix.name(96 + 18 * k, 18));
    if (field < 0) continue;
    qSQLfld(1, field, 0, true);
    line += std::string(k ? "\\" : " ") + "KQLSQ" + num(which) + "[" + num(k) + "]=" + q.cur.gen;
  }
  return line;
}

// Reads the record named by the FOR text and stores its level values before the main loop starts.
// The line reserved in for_end_hole later leaves the report if that record is not found or does
// not match.
void for_setup() {
  QueryState& q = query_state();
  if (q.for_text.empty()) return;
  qSQLenterlinestr("LET " + q.for_text + " \\ KQL0=1");
  const std::string var = q.for_text.substr(0, q.for_text.find('$'));
  int length = 0;
  for (std::size_t i = 0; i < q.fields.size(); ++i) {
    qSQLfld(1, static_cast<int>(i), 0, true);
    if (q.fields[i].rec == 1 && q.cur.gen == var) length = q.cur.length;
  }
  qSQLenterlinestr("PACK \"Z" + num(length) + "S" + num(length) + "\",KQL1$," + var + "$");
  qSQLgosub(lines_of(1).read + 2);
  report().for_end_hole = q.line;
  qSQLrem();
  qSQLgetindf(file_at(1).file_name, 2);
  const DictRecord ix = qSQLindexrec();
  const std::string key_file = ix.text(68, 20);
  qSQLenterlinestr("LET KQL1$=\"" + qSQLlitstr(qSQLtruncate(key_file)) + "\"");
  qSQLclose("KQC11", false);
  qSQLenterlinestr("OPEN FILE(KQC11,4),KQL1$");
  if (file_record(1).byte(144) != 'Y')
    qSQLenterlinestr("LET KQIN1$=CHR$(KQC11,2),CHR$(" + num(ix.be32(88)) + ",4),CHR$(0,2),\"" +
                     qSQLlitstr(qSQLtruncate(key_file)) + "\",FILL$(0)");
  qSQLenterlinestr(level_fields(1).substr(1));
  qSQLenterlinestr("FOR KQSLEV = 0 TO 9");
  // The jump goes past the NEXT line, so KQSLEV keeps the index of the first zero level: values 1,
  // 4, 0 give 2, meaning that levels 0 and 1 identify the starting point. This relies on the two
  // lines being numbered consecutively.
  qSQLenterlinestr(" IF KQLSQ1[KQSLEV]=0 THEN GOTO " + num(q.line + 2));
  qSQLenterlinestr("NEXT KQSLEV");
  if (q.level_value > 0) {
    const std::string first = ix.name(96, 18);
    // The level arrays count from 0. When the first key's name contains a "1", level 3 is
    // therefore element 2; otherwise the number is used as it is.
    const int level = first.find('1') != std::string::npos ? q.level_value - 1 : q.level_value;
    qSQLenterlinestr("LET KQBLEV=" + num(level));
  } else {
    qSQLenterlinestr("LET KQBLEV=KQSLEV");
  }
}

// Compares the record's first KQSLEV levels with those of the starting record. The reserved line
// leaves the report at the first difference.
void for_test() {
  QueryState& q = query_state();
  qSQLenterlinestr(level_fields(2).substr(1));
  qSQLenterlinestr("FOR KQL=0 TO KQSLEV-1");
  report().for_branch_hole = q.line;
  qSQLrem();
  qSQLenterlinestr("NEXT KQL");
}

void read_first(int rec, std::string* end_test) {
  QueryState& q = query_state();
  QReport& r = report();
  QFile& file = file_at(rec);
  if (file.access == kSingleRecord && rec != 1) return;
  // When every file is relational the join reads them all with file 1.
  if (q.all_relational && rec > 1) return;
  if (r.equiv_first == rec) {
    std::string line;
    for (int f = r.equiv_first; f < r.equiv_last; ++f) line += (line.empty() ? "" : ",") + std::string("KQERR") + num(f);
    qSQLenterlinestr("LET " + line + "=0");
    // Taken after the flags are cleared, so that a restart keeps the finished marks, but before
    // the start key is entered, so that the next file of the chain gets it too.
    r.chain_restart = q.line;
  }
  if (rec == 1 && r.recursive != 1) *end_test = index_start();
  // A connected file: its key from the record it is connected from.
  const bool connected = rec > 1 && file.access != 0 && file.access != kSingleRecord;
  const int conditional = connected ? qSQLsetconn(file.from, rec, true) : 0;
  if (rec == r.recursive) r.walk_read = q.line;
  const uint16_t read_line = q.line;
  if (rec == 1 || !q.all_relational) read_call(rec, 1);
  if (qSQLjaspinlist(rec) && !q.all_relational) qSQLjaspinfirst(rec, read_line);
  if (connected && file.kind != 2) {
    if (qSQLconntest(rec)) qSQLendif();
    // When the connection's condition fails, the file's zero subroutine runs in place of the read.
    if (conditional) {
      qSQLelse();
      qSQLgosub(lines_of(rec).zero);
      qSQLendif();
    }
  }
  if (rec == r.recursive) {
    qSQLRecursiveRoots();
    if (rec > 1) qSQLDescentEnd();
  }
  if (rec == 1 || file.kind == 2) {
    // read_next jumps back here after fetching another record, so for file 1 the end test must
    // come after this point to be made on every record. It sets KQERR to 2, and the line kept in
    // after_read[0] then leaves the loop as at the end of the file.
    r.after_read[rec] = q.line;
    if (rec == 1) {
      if (!end_test->empty()) qSQLenterlinestr("IF " + *end_test + " THEN LET KQERR=2");
      if (r.recursive == 1) qSQLPopStack();
      r.after_read[0] = q.line;
      qSQLrem();
    }
  }
  if (rec == 1 && !q.for_text.empty()) for_test();
  const DictRecord f = file_record(rec);
  // Record types, a record-type status, or the in-use byte of a C-ISAM
  // relative file: the record test comes here.
  const bool status = f.byte(109) == 'Y' || qSQLfiletype(f.text(54, 2)) == 7;
  if (((rec == 1 || file.kind == 2) && f.byte(100) == 'N') || (rec == 1 && file.access == 0 && status) ||
      q.equiv_first == rec) {
    r.rectype_hole[rec] = q.line;
    qSQLrem();
  }
  if (qSQL_OneManyHasCondition(rec)) {
    r.o2m_hole[rec] = q.line;
    qSQLrem();
  }
  if (rec == 1 && !q.to_terminal && messages_on()) {
    qSQLenterlinestr("IF KQCC AND MOD(KQCC,1000)=0 THEN PRINT @(-27);@(-32);KQCC;\" records read from " +
                     qSQLlitstr(qSQLfilename(1).substr(0, 10)) + "\";");
    qSQLstma85();
  }
}

// The report step: breaks, footings, headings, the detail line, totals and
// the count.
void report_step() {
  QueryState& q = query_state();
  QReport& r = report();
  const int g = levels();
  const bool totals_only = qSQLtotalsonly();
  const long most = qSQLsetnum(126, 2);
  if (q.to_terminal && q.setline[71] == 0 && !r.mail)
    qSQLenterlinestr(q.sort ? "IF KQCC=0 THEN PRINT @(-32);@(-24);@(-32);@(-24);@(-24);@(-32);@(-24);"
                            : "IF KQCC=0 THEN PRINT @(-24);@(-32);@(-24);");
  // Enters the test whether a group item differs from its saved copy. An item below 0 is a FOR
  // level and needs a loop over several levels; setting KQL past KQBLEV ends it at the first
  // difference, since adding the same bit twice would carry into another level's bit. The KQCC
  // guard belongs to the footing pass, where the first record has no earlier group to close.
  auto level_changed = [&](int level, const std::string& then) {
    const QOrder& o = q.groupby[static_cast<std::size_t>(level - 1)];
    if (o.item < 0) {
      qSQLenterlinestr("FOR KQL=KQSLEV TO KQBLEV");
      qSQLenterlinestr("IF KQBLSQ[KQL]<>KQLSQ2[KQL] THEN " + then + " \\ KQL=KQBLEV+1");
      qSQLnextuql();
      return;
    }
    const std::string v = named(o.rec, o.item, o.occ);
    qSQLenterlinestr("IF " + std::string(then.find("KQL1+") != std::string::npos ? "KQCC AND " : "") + "B" + v + "<>" +
                     v + " THEN " + then);
  };
  if (g > 0) {
    qSQLenterlinestr("LET KQL1=0");
    for (int level = g; level >= 1; --level) {
      const long bit = qSQLpow(g - level);
      const QOrder& o = q.groupby[static_cast<std::size_t>(level - 1)];
      if (o.item < 0) {
        qSQLenterlinestr("IF KQCC THEN ");
        level_changed(level, "LET KQL1=KQL1+" + num(bit));
        qSQLendif();
      } else {
        level_changed(level, "LET KQL1=KQL1+" + num(bit));
      }
    }
    for (int level = g; level >= 1; --level) {
      // A change at one level also closes the levels inside it. With three levels the bits are 4,
      // 2 and 1 and the masks 4092, 4094 and 4095 from the outermost in. A change at level 2 gives
      // 2, which meets the masks of levels 3 and 2 but not that of level 1. Footings run from the
      // innermost level outwards.
      const long mask = kLevelBits - (qSQLpow(g - level) - 1);
      if (r.levels[10 + level]) qSQLenterlinestr("IF AND(KQL1," + num(mask) + ") THEN GOSUB " + num(r.levels[10 + level]));
    }
    if (!totals_only || g > 1) {
      qSQLenterlinestr("LET KQL1=0");
      // Headings run from the outermost level inwards. Once KQL1 is 1 it stays so, and every inner
      // level gets its heading too; KQCB=0 forces them all for the first record.
      for (int level = 1; level <= (totals_only ? g - 1 : g); ++level) {
        level_changed(level, "LET KQL1=1");
        if (r.levels[level]) qSQLenterlinestr("IF KQL1=1 OR KQCB=0 THEN GOSUB " + num(r.levels[level]));
      }
    }
  }
  if (totals_only && q.is_report) {
    for (int level = g; level >= 1; --level) qSQLsetsumvar(level);
  } else if (totals_only) {
    qSQLsetsumvar(g);
  }
  // A report form's header and footer show the copies of the last record.
  if (totals_only && q.is_report) qSQLgosub(kCopyLine);
  if (r.mail) {
    qSQLgosub(kHeaderLine);
  } else if (!totals_only) {
    // The limit counts records within the innermost group. With a limit of 2 the differences 0 and
    // 1 print and 2 does not. The count is raised below under the same test, after printing, so it
    // stops at the limit as well.
    if (most > 0 && g > 0)
      qSQLenterlinestr("IF (KQCC-KQCC" + num(g) + ")<" + num(most) + " THEN GOSUB " + num(kDetailLine));
    else
      qSQLgosub(kDetailLine);
  }
  qSQL_AdjustSumVar(1, 0);
  qSQL_GenVarsAfter(5);
  if (g > 0) qSQLresetbrk();
  // A server row counts the records it summarises.
  const std::string count = std::string("LET KQCC=KQCC+") + (q.server_sums ? kServerCount : "1") + " \\ KQCB=1";
  if (most > 0 && g > 0) {
    if (totals_only && g == 1) qSQLenterlinestr(count);
    else if (totals_only) qSQLenterlinestr("IF KQCX<" + num(most) + " THEN " + count);
    else qSQLenterlinestr("IF (KQCC-KQCC" + num(g) + ")<" + num(most) + " THEN " + count);
  } else {
    qSQLenterlinestr(count);
  }
  if (qSQLsetnum(64, 2) > 0) {
    qSQLenterlinestr("LET KQMAXL=KQMAXL+1");
    r.max_lines_hole = q.line;
    qSQLrem();
  }
}

void read_next() {
  QueryState& q = query_state();
  QReport& r = report();
  // Closes the IF blocks that the driver opened around the report step, so that records failing
  // those tests also arrive at the reads.
  for (std::size_t i = 0; i < r.open_blocks.size(); ++i) qSQLendif();
  if (!q.sort) qSQLSetBVar();
  if (q.set_loop) qSQLenterlinestr("NEXT KQOCC");
  if (r.recursive) qSQLPushStack(r.walk_read);
  const int n = static_cast<int>(q.files.size());
  const long max_records = qSQLsetnum(66, 2);
  for (int i = n; i >= 1; --i) {
    const QFile& file = file_at(i);
    if (file.kind == 3) continue;
    // A record that fails file i's condition jumps to this point, past the reads of the
    // higher-numbered files. If file i has no loop of its own, control goes on to the next read
    // entered below it.
    if (r.where_hole[i]) qSQLgenwhr(static_cast<char>('A' + i - 1), r.where_hole[i], q.line);
    if (file.kind == 20) continue;
    if (r.rectype_hole[i]) {
      if (q.equiv_first == i) qSQLenterline(r.rectype_hole[i], "IF KQRECTYP=0 THEN GOTO " + num(q.line), false);
      else qSQLrectyp(i, r.rectype_hole[i], q.line, true);
    }
    if (r.o2m_hole[i]) qSQL_OneManyConditional(i, r.o2m_hole[i], q.line);
    if (max_records > 0 && (i == 1 || file.kind == 2)) {
      qSQLenterlinestr("LET KQMAXR=KQMAXR+1");
      r.max_records_holes.push_back(q.line);
      qSQLrem();
    }
    if (i == 1) {
      if (r.recursive == 1) qSQLPopTarget(q.line);
      read_call(1, 2);
    } else if (file.kind == 2 && !q.all_relational) {
      // A linked list goes on at the record its link points at.
      if (qSQLlinkedlist(i)) qSQLenterlinestr("LET KQR1" + num(i) + "=" + qSQLlinkfield(i));
      const uint16_t next_read = q.line;
      read_call(i, 2);
      if (i == r.recursive) qSQLPopNested(next_read);
      else qSQLenterlinestr("IF KQERR=2 THEN");
      // Inside the block for an exhausted file, so the rest of the chain is tried before the file
      // it is connected from moves on.
      if (r.equiv_first == i) nextequ();
    }
  }
  // Each loop goes back to its after-read line; a one-to-many file's
  // exhausted children pass on to the file it is connected from.
  for (int i = 1; i <= n; ++i) {
    if (i > 1 && (file_at(i).kind != 2 || q.all_relational)) continue;
    if (i > 1) qSQLendif();
    qSQLgoto(r.after_read[i]);
  }
  // Every reserved exit filled from here on needs the line number behind all the loops, which is
  // known only now.
  qSQLenterline(r.after_read[0], "IF KQERR THEN GOTO " + num(q.line), false);
  if (r.equiv_first == 1) nextequ();
  if (r.wildcard) {
    qSQLenterlinestr("LET KQERR1=1");
    qSQLgosub(lines_of(1).open);
    qSQLenterlinestr("IF KQERR1<2 THEN GOTO " + num(r.after_read[0] - 2) + " ");
  }
  if (!q.for_text.empty()) {
    qSQLenterline(r.for_end_hole, "IF KQERR=2 OR NOT(" + q.for_text + ") THEN GOTO " + num(q.line), false);
    qSQLenterline(r.for_branch_hole, "IF KQLSQ1[KQL]<>KQLSQ2[KQL] THEN GOTO " + num(q.line), false);
  }
  for (uint16_t hole : r.max_records_holes)
    qSQLenterline(hole, "IF KQMAXR>" + num(max_records) + " THEN GOTO " + num(q.line), false);
}

// The last group has no following record to reveal a break, so its footings are called here,
// innermost first, and only if records were counted.
void end_of_groups() {
  QueryState& q = query_state();
  const QReport& r = report();
  for (int level = levels(); level >= 1; --level)
    if (r.levels[10 + level]) qSQLenterlinestr("IF KQCC THEN GOSUB " + num(r.levels[10 + level]));
  (void)q;
}

}  // namespace

// Finds the span of chained files. The first is the one that the first kind 3 file names in from,
// or else its predecessor: kinds 0, 3, 3 without a from give 1 to 3. With no chain both ends are
// 0, which matches no file number.
void qSQLequivrange() {
  QueryState& q = query_state();
  QReport& r = report();
  r.equiv_first = r.equiv_last = 0;
  for (int i = 1; i <= static_cast<int>(q.files.size()); ++i) {
    if (file_at(i).kind != 3) continue;
    if (r.equiv_first == 0) r.equiv_first = file_at(i).from > 0 ? file_at(i).from : i - 1;
    r.equiv_last = i;
  }
}

// Mode 1 asks for the first record and mode 2 for the next one. KQERR is cleared beforehand so
// that an earlier end of file is not taken for this read's result.
void qSQLgoread(int rec, int mode) {
  qSQLenterlinestr("LET KQL0=" + num(mode) + " \\ KQERR=0");
  qSQLgosub(lines_of(rec).read);
}

void qSQLrepdr() {
  QueryState& q = query_state();
  QReport& r = report();
  const long max_lines = qSQLsetnum(64, 2);
  const long max_records = qSQLsetnum(66, 2);
  if (q.sort) qSQLsortrw();
  q.line = kDriverLine;
  if (q.sort) qSQLsortopen();
  if (q.to_terminal || messages_on()) {
    qSQLprint();
    qSQLenterlinestr("PRINT \"****** " + qSQLlitstr(qSQLgeterm(338, 30, false)) + " ******\"");
    qSQLprmsg(1);
  }
  // Zero means that no line was reserved; a number left from an earlier run would make read_next
  // overwrite an unrelated line.
  for (auto* a : {r.after_read, r.where_hole, r.rectype_hole, r.o2m_hole})
    for (int i = 0; i <= kMaxFiles; ++i) a[i] = 0;
  for_setup();
  r.recursive = qSQLrecursive();
  if (r.recursive) qSQLRecursiveInit();
  const int n = static_cast<int>(q.files.size());
  std::string end_test;
  for (int i = 1; i <= n; ++i) {
    if (reads_a_loop(i)) read_first(i, &end_test);
    if (file_at(i).kind == 3) continue;
    qSQLsetfld(i, true);
    qSQLFldVarDecPl(i);
    qSQLgenvars(i);
    qSQL_AdjustSumVar(0, i);
    qSQLevalwhr(static_cast<char>('A' + i - 1));
    if (!qSQLstagetext(static_cast<char>('A' + i - 1)).empty()) {
      r.where_hole[i] = q.line;
      qSQLrem();
    }
  }
  if (q.all_relational) qSQLevalwhr('U');
  qSQLsetfld(0, false);
  if (qSQLunpackset()) {
    qSQL_GenVarsAfter(1);
    qSQL_AdjustSumVar(0, q.set_loop % 100);
  }
  qSQL_AdjustSumVar(0, kVariableRecord);
  if (!q.sort) qSQLsetpctz();
  r.open_blocks.clear();
  if (!q.for_text.empty()) {
    qSQLenterlinestr("IF KQLSQ2[KQBLEV]<>0 THEN");
    r.open_blocks.push_back("FOR");
  }
  qSQLevalwhr('V');
  if (qSQLgenwhr('V', 0, 0)) r.open_blocks.push_back("V");
  qSQLevalwhr('X');
  if (qSQLgenwhr('X', 0, 0)) r.open_blocks.push_back("X");
  qSQL_GenVarsAfter(2);
  qSQL_AdjustSumVar(0, kVariableRecord);
  // With a sort, qSQLsortdr receives both steps and places them itself; without one, each record
  // is reported directly before the next is read.
  if (q.sort) {
    qSQLsortdr(read_next, report_step);
  } else {
    report_step();
    read_next();
  }
  // Filled after the loops have been entered, so reaching the limit still leads through the last
  // footings, the end totals and the closing.
  if (max_lines > 0 && r.max_lines_hole)
    qSQLenterline(r.max_lines_hole, "IF KQMAXL>" + num(max_lines) + " THEN GOTO " + num(q.line), false);
  end_of_groups();
  if (!r.mail) qSQLenterlinestr("IF KQCC THEN GOSUB " + num(kEndTotalsLine));
  if (q.is_report) qSQLenterlinestr("IF KQCC THEN GOSUB " + num(kFooterLine));
  qSQLgosub(kCloseLine);
  qSQL_DownloadOutput();
  if (q.to_terminal || messages_on()) {
    qSQLenterlinestr("IF KQCC=0 THEN PRINT \"" + qSQLlitstr(qSQLgeterm(356, 50, false)) + "\"");
    if (max_lines > 0)
      qSQLenterlinestr("IF KQMAXL>" + num(max_lines) + " THEN PRINT \"" + qSQLlitstr(qSQLgeterm(357, 50, false)) + "\"");
    if (max_records > 0)
      qSQLenterlinestr("IF KQMAXR>" + num(max_records) + " THEN PRINT \"" + qSQLlitstr(qSQLgeterm(358, 50, false)) + "\"");
  }
  qSQLgoto(59000);
  // The end lines: the relational log-off after the files' releases.
  if (qSQLrelaused()) {
    q.line = q.end_line;
    qSQLenterlinestr("_LOGOFF(KQVSTAT)");
    q.end_line = q.line;
  }
}
