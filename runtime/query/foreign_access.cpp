/*
 * Generates the lines that reach files of foreign types through external functions, whose names
 * are a family's prefix followed by INIT, OPEN, START, NEXT, GET or CLOSE. The set-up subroutines
 * are written once per family in use and called by qSQLforeigngosubs; opens and reads are then
 * written file by file. For types that take a record format, KQL$ carries it into the open, and
 * qSQLtbbxfmt builds such a format. The read routines reduce their outcomes to KQERR, where 2
 * means no record.
 */
#include "query/foreign_access.h"

#include <algorithm>
#include <string>
#include <vector>

#include "query/connection_code.h"
#include "query/dictionary.h"
#include "query/file_access.h"
#include "query/line_entry.h"
#include "query/query_tables.h"
#include "query/read_subroutine.h"
#include "query/record_code.h"

namespace {

constexpr int kScan = 97;
constexpr int kFormatPart = 120;  // characters of a format line's text

// Passed to qSQLcheckerr to tell apart the calls whose result is being checked.
enum Check : int { kOpenCheck = 1, kStartCheck = 2, kNextCheck = 3, kGetCheck = 4, kPointerReadCheck = 5 };

struct Family {
  int type;
  const char* prefix;
  // The line of the INIT statement and the line of its RETURN, which together form one subroutine.
  int init_line, return_line;
};

// In the order the set-up calls them.
const Family kFamilies[] = {
    {5, "IC", 58200, 58202},  {6, "CI", 58204, 58206},  {9, "TB", 58222, 58223},
    {10, "BBX", 58224, 58225}, {12, "ACU", 58228, 58229}, {11, "CH", 58226, 58227},
};

// Null for a type outside the table. qSQLforeignopen and qSQLforeignread use the row directly, so
// their type must be one that qSQLforeigntype accepts.
const Family* family_of(int type) {
  for (const Family& f : kFamilies)
    if (f.type == type) return &f;
  return nullptr;
}

std::string num(long v) { return std::to_string(v); }
QFile& file_at(int rec) { return query_state().files[static_cast<std::size_t>(rec - 1)]; }

// Thoroughbred, BBx, JASPIN and AcuCOBOL take a record format at the open,
// and their GET reports a missing key as -3 or -4.
bool formatted(int type) { return type == 9 || type == 10 || type == 11 || type == 12; }

bool family_used(int type) {
  const int n = static_cast<int>(query_state().files.size());
  for (int r = 1; r <= n; ++r)
    if (qSQLreadtype(r) == type) return true;
  return false;
}

// Access paths count from 1 and the external keys from 0: access 3 is key 2. A scan, or any other
// value out of range, uses key 0.
int key_number(const QFile& file) { return file.access >= 1 && file.access <= 96 ? file.access - 1 : 0; }

// The format lines' text, in parts of at most 120 characters.
class FormatText {
 public:
  void add(const std::string& item) {
    // An item is never split: when it would pass the limit, the part before it is written first.
    if (part_.size() + item.size() > kFormatPart) flush();
    part_ += item;
  }
  void flush() {
    if (part_.empty()) return;
    // Assigning to position 0 appends, so successive parts build up one string; flush must also be
    // called after the last item.
    qSQLenterlinestr("LET KQL$(0)=\"" + qSQLlitstr(part_) + "\"");
    part_.clear();
  }

 private:
  std::string part_;
};

}  // namespace

bool qSQLforeigntype(int type) { return family_of(type) != nullptr; }

void qSQLforeigninit() {
  for (const Family& f : kFamilies) {
    if (!family_used(f.type)) continue;
    qSQLenterline(f.init_line, "_" + std::string(f.prefix) + "INIT ()", false);
    qSQLenterline(f.return_line, "RETURN", false);
  }
}

void qSQLforeigngosubs() {
  for (const Family& f : kFamilies)
    if (family_used(f.type)) qSQLgosub(f.init_line);
}

void qSQLforeignopen(int rec, int type) {
  const std::string prefix = family_of(type)->prefix;
  const std::string chan = "KQC" + num(10 * rec);
  // File 2 uses channel KQC20. For a formatted type KQL$ must already hold the record format when
  // this line runs.
  qSQLenterlinestr("_" + prefix + "OPEN (KQL1$, 0, " + (formatted(type) ? "KQL$, " : "  ") + chan + ")");
  qSQLcheckerr(chan.c_str(), kOpenCheck);
  QueryState& q = query_state();
  // The close goes among the lines at q.end_line and is skipped for a negative channel; the
  // increment gives the next close its own line.
  qSQLenterline(q.end_line, "IF " + chan + ">=0 THEN _" + prefix + "CLOSE (" + chan + ")", false);
  ++q.end_line;
}

void qSQLtbbxfmt(int rec, int type) {
  // The parts are appended, so the string has to start empty.
  qSQLenterlinestr("LET KQL$=\"\"");
  DictRecord f;
  qSQLread(kFileSize.read, file_at(rec).file_off, &f);
  if (type == 11) qSQLenterlinestr("LET KQL$(0)=\"" + qSQLlitstr(f.text(130, 10)) + "\"");
  const std::vector<QFileField> fields = qSQLfilefields(rec);
  std::vector<std::string> sets_done;
  FormatText text;
  for (const QFileField& ff : fields) {
    // Positions are held times 100; only fields at a whole position enter the format, so 1200 is
    // used as 12 and 1205 is left out.
    if (ff.position % 100 != 0) continue;
    if (type == 11 && ff.field < 0) continue;
    std::string item = type == 11 ? "," + num(ff.position / 100) : "";
    if (ff.occurs > 1) {
      // The occurrences of a set are one string of its whole length.
      if (std::find(sets_done.begin(), sets_done.end(), ff.set) != sets_done.end()) continue;
      sets_done.push_back(ff.set);
      int set_length = 0;
      // Adds up the whole-position fields of the set: two of 8 and 4 characters occurring 3 times
      // give A36.
      for (const QFileField& g : fields)
        if (g.set == ff.set && g.position % 100 == 0) set_length += g.storage;
      text.add(item + "A" + num(set_length * ff.occurs));
      continue;
    }
    if (qSQLstrtype(ff.type)) item += "A" + num(ff.storage);
    else if (ff.type == 7) item += "P";
    else item += "N" + num(ff.storage) + (ff.decimals > 0 ? "." + num(ff.decimals) : "");
    text.add(item);
  }
  text.flush();
}

void qSQLforeignread(int rec, int type) {
  QueryState& q = query_state();
  const QFile& file = file_at(rec);
  const std::string prefix = family_of(type)->prefix;
  const std::string chan = "KQC" + num(10 * rec);
  const std::string k = num(key_number(file));
  const bool chain_after_first = file.kind == 3 && q.report.equiv_first > 1;
  // A single GET by key serves a later file that needs one record; the first file, scans and
  // chains go on to START and NEXT below.
  if (rec > 1 && file.kind != 2 && !chain_after_first && file.access != kScan) {
    qSQLenterlinestr("_" + prefix + "GET (" + chan + "," + k + ",KQL1$,KQL$,KQERR)");
    if (formatted(type)) {
      // A missing key becomes 2 before the check, so it is not taken for a failed call.
      qSQLenterlinestr("IF KQERR=-3 OR KQERR=-4 THEN LET KQERR=2");
      qSQLcheckerr("KQERR", kGetCheck);
    }
    qSQLenterlinestr("IF KQERR THEN LET KQERR=2");
    return;
  }
  // START positions the chain on its first call, when KQL0 is 1. Later calls go straight to NEXT,
  // which needs KQERR to be 0 on entry.
  qSQLenterlinestr("IF KQL0=1 THEN _" + prefix + "START(" + chan + "," + k + ",KQL1$,KQERR)");
  if (formatted(type)) qSQLcheckerr("KQERR", kStartCheck);
  // A locked or deleted record (3 or -3) is passed by the next NEXT.
  const uint16_t next = q.line;
  qSQLenterlinestr("IF NOT KQERR THEN _" + prefix + "NEXT (" + chan + "," + k + ",KQL$,KQERR)");
  qSQLenterlinestr(" IF ABS(KQERR)=3 THEN");
  // NEXT runs only while KQERR is 0; without this reset the jump back would loop forever on the
  // same code.
  qSQLenterlinestr(" KQERR=0");
  qSQLgoto(next);
  qSQLendif();
  // BBx ends a chain started past the last key with -1, not 1.
  if (type == 10) qSQLenterlinestr("IF KQERR=-1 THEN LET KQERR=2");
  if (formatted(type)) qSQLcheckerr("KQERR", kNextCheck);
  qSQLenterlinestr("IF KQERR THEN LET KQERR=2");
}

void qSQLjaspinread(int rec) {
  const std::string n = num(rec);
  const std::string chan = "KQC" + num(10 * rec);
  // A record pointer of 0 or below points at no record; a list ends where
  // it comes back to its first record.
  if (qSQLjaspinlist(rec)) qSQLenterlinestr("IF KQR1" + n + "=-KQFPTR OR KQR1" + n + "=0 THEN LET KQERR=2");
  else qSQLenterlinestr("IF KQR1" + n + "<=0 THEN LET KQERR=2");
  // KQVSTAT is cleared when no read is made, so the check below does not see the result of an
  // earlier one.
  qSQLenterlinestr("IF NOT KQERR THEN _CHREAD (" + chan + ",KQR1" + n + ",KQL$,KQVSTAT) ELSE LET KQVSTAT=0");
  qSQLcheckerr("KQVSTAT", kPointerReadCheck);
  qSQLenterlinestr("IF KQVSTAT THEN LET KQERR=2");
}
