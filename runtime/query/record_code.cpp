/*
 * Turns a FROM file's dictionary fields into generated BASIC subroutines that clear, unpack and
 * key its records. qSQLfilefields supplies the field list, and the zero, unpack and key builders
 * walk it, entering lines at the main counter q.line. They save that counter in the report's file
 * lines before entering anything, so other code can find the subroutine, and close with a return
 * line. Variable names come through q.cur, which every qSQLfld call replaces, so a current field
 * does not survive a call that looks up another. Composite fields go through qSQLsfld, which has
 * to run before a pack and after an unpack.
 */
#include "query/record_code.h"

#include <algorithm>

#include "query/clause_splitter.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/line_entry.h"
#include "query/query_tables.h"
#include "query/relational_sources.h"

namespace {

constexpr int kListBreak = 100;    // characters of a variable list before a new pair
constexpr int kFormatBreak = 80;   // characters of a format before a new pair

// FROM files are numbered from 1 while the vector starts at 0, so rec must be at least 1; the
// report's file lines are indexed by rec itself.
QFile& file_at(int rec) { return query_state().files[static_cast<std::size_t>(rec - 1)]; }
QFileLines& lines_of(int rec) { return query_state().report.file[rec]; }

DictRecord file_record(int rec) {
  DictRecord f;
  qSQLread(kFileSize.read, file_at(rec).file_off, &f);
  return f;
}

// Types that have both a string and a numeric variable, so a zero record has to clear two
// variables for one field.
bool both_ways(int t) { return t == 10 || t == 11 || t == 12 || t == 15 || t == 28 || (t >= 30 && t <= 35); }
// A subset of both_ways: the string variable of these types is cleared to zero bytes instead of
// spaces.
bool nul_filled(int t) { return t == 10 || t == 11 || t == 12 || t == 33 || t == 34 || t == 35; }
// Types with a further numeric variable, named as the field with R appended, which is cleared as
// well.
bool companion(int t) { return t == 29 || t == 30 || t == 32 || t == 33 || t == 35; }
// Position holds byte and sub-field together: 1203 is sub-field 3 at byte 12, and 1200 is the
// field that owns the whole of byte 12 onwards.
bool sub_field(const QFileField& f) { return f.position % 100 != 0; }

// The generated name of a field of the table, made current.
std::string field_name(int rec, int field) {
  // Changes q.cur as a side effect; the name is returned as a copy, so it stays valid when the
  // next field is made current.
  qSQLfld(rec, field, 0, true);
  return query_state().cur.gen;
}

// The RFORM letters and variables of a run of fields, entered as RFORM and
// UNPACK (or PACK) pairs over record from start (0-based): a new pair starts
// when the list or the format grows long, or when a field lies before the
// end of the bytes covered so far (fields over the same bytes, or listed
// out of their order): a format only moves forwards.
class FormatPairs {
 public:
  FormatPairs(bool pack, std::string record, int start) : pack_(pack), record_(std::move(record)), start_(start) {}
  // A field of length bytes at byte at (0-based), with its letters and list.
  void add(int at, int length, const std::string& letters, const std::string& list) {
    // Going back is only possible in a new pair. With start 0 and 10 bytes covered, a field at
    // byte 4 closes the pair and the next one starts at 4.
    if (at < start_ + covered_) {
      flush();
      start_ = at;
    }
    // Bytes that nobody wants are skipped inside the format: with start 0 and 2 bytes covered, a
    // field at byte 6 adds "+4" and covered becomes 6 before the field's own length is added.
    if (at > start_ + covered_) {
      format_ += "+" + std::to_string(at - start_ - covered_);
      covered_ = at - start_;
    }
    format_ += letters;
    list_ += list;
    covered_ += length;
    if (static_cast<int>(list_.size()) > kListBreak || static_cast<int>(format_.size()) > kFormatBreak) flush();
  }
  void flush() {
    if (list_.empty() && format_.empty()) return;
    rform_line_ = query_state().line;
    qSQLrfent(list_, format_, covered_, start_, pack_, record_);
    // The next pair carries on at the byte after this one, so a split caused by length alone loses
    // no position.
    start_ += covered_;
    covered_ = 0;
    format_.clear();
    list_.clear();
  }
  uint16_t rform_line() const { return rform_line_; }

 private:
  bool pack_;
  std::string record_;
  int start_;
  int covered_ = 0;
  std::string format_, list_;
  uint16_t rform_line_ = 0;
};

}  // namespace

// Walks the FIES records whose key starts with the 4-letter record type and the file name padded
// to 10, which is why 14 characters are compared. The list is empty when the file has no such
// record.
std::vector<QFileField> qSQLfilefields(int rec) {
  std::vector<QFileField> out;
  const std::string file = qSQLpad(qSQLfilename(rec), 10);
  DictRecord r;
  int32_t off = qSQLgetdef("FIES", file, true, kFieldSize, &r);
  if (off == 0) return out;
  // A negative offset means no exact match but a record where the search stopped; it is used only
  // if its key still belongs to this file.
  if (off < 0) {
    off = -off;
    if (!qSQLsamekey(14) || qSQLread(kFieldSize.read, off, &r) < kFieldSize.minimum) return out;
  }
  while (off > 0 && qSQLsamekey(14)) {
    QFileField f;
    f.name = r.name(8, 18);
    f.off = off;
    f.type = qSQLinttype(static_cast<char>(r.byte(72)));
    f.length = r.be32(73);
    f.decimals = r.be32(77);
    f.sign = static_cast<char>(r.byte(81));
    f.position = r.be32(82);
    f.storage = r.be32(87);
    f.header = r.byte(91) == 'Y';
    f.set = r.name(92, 18);
    // A stored count of 0 is taken as 1, so a test for more than 1 is enough to recognise an
    // occurring field.
    f.occurs = std::max(1, r.be32(110));
    f.field = qSQLGetiNumber(rec, f.name);
    out.push_back(f);
    // Bounds the walk, ending it once the list holds more than twice kMaxFields entries.
    if (out.size() > static_cast<std::size_t>(kMaxFields) * 2) break;
    off = qSQLgetnxt(kFieldSize, &r);
  }
  return out;
}

std::string qSQLsetvar(int rec, int set_number) { return qSQLgenname(rec, "O", set_number, 0, 0); }

// Sorts the variables into three lists by the value they are cleared to, spaces, zero bytes or 0,
// so that many variables share a LET. Sub-fields are cleared too, as they have variables of their
// own.
void qSQLzerrec(int rec) {
  QueryState& q = query_state();
  lines_of(rec).zero = q.line;
  const DictRecord f = file_record(rec);
  QLetList blanks("=FILL$(32)"), nuls("=FILL$(0)"), numbers("=0");
  const std::string n = std::to_string(rec);
  if (f.byte(109) == 'Y' || qSQLfiletype(f.text(54, 2)) == 7) numbers.add("KQST" + n + "%");
  std::vector<int> sets_done;
  for (const QFileField& ff : qSQLfilefields(rec)) {
    if (ff.field < 0 || ff.type == 20) continue;
    // Several fields can belong to one set, whose single string must be listed once; the member's
    // own variable is still cleared below.
    if (ff.occurs > 1) {
      const int set = qSQLGetsNumber(rec, ff.set);
      if (set > 0 && std::find(sets_done.begin(), sets_done.end(), set) == sets_done.end()) {
        sets_done.push_back(set);
        blanks.add(qSQLsetvar(rec, set) + "$");
      }
    }
    const std::string v = field_name(rec, ff.field);
    if (qSQLstrtype(ff.type)) {
      blanks.add(v + "$");
    } else if (both_ways(ff.type)) {
      (nul_filled(ff.type) ? nuls : blanks).add(v + "$");
      numbers.add(v);
    } else {
      numbers.add(v);
    }
    if (companion(ff.type)) numbers.add(v + "R");
  }
  // The lists hold back what has not been entered yet, so they must be emptied before the return
  // line.
  blanks.flush();
  nuls.flush();
  numbers.flush();
  qSQLentrtn();
}

namespace {

// A relational row: its columns end to end in select order; when every
// file is relational file 1's row holds the others' columns too, and a
// summary the server works out goes to its own variable.
void unpack_row(int rec) {
  QueryState& q = query_state();
  // File 1's row already delivers these columns, so only a return line is entered and a call to
  // this subroutine does nothing. A file with access 98 still unpacks its own row.
  if (q.all_relational && rec > 1 && file_at(rec).access != 98) {
    qSQLentrtn();
    return;
  }
  FormatPairs pairs(false, "KQL", 0);
  int at = 0;
  // The SELECT list is built from this same qSQLrelarow list, so the running offset matches the
  // fetched row only while both keep its order.
  for (const QRowField& r : qSQLrelarow(rec)) {
    std::string letters;
    int length = 0;
    qSQLrf(r.field.type, r.field.storage, r.field.sign, &letters, &length);
    const std::string into = r.into.empty() ? field_name(r.rec, r.field.field) : r.into;
    pairs.add(at, length, letters, qSQLpac(r.field.type, into, ""));
    at += length;
  }
  pairs.flush();
  // The conversions of every covered file's fields (all of them at file 1
  // when every file is relational).
  qSQLunpread(rec, true);
  qSQLentrtn();
}

}  // namespace

// Unpacks whole fields first, then converts them, and splits composites last, because a sub-field
// has no bytes of its own in the format and takes its value from the finished whole.
void qSQLunpack(int rec) {
  QueryState& q = query_state();
  lines_of(rec).unpack = q.line;
  const DictRecord f = file_record(rec);
  if (qSQLfiletype(f.text(54, 2)) == kRelationalType) {
    unpack_row(rec);
    return;
  }
  FormatPairs pairs(false, "KQL", 0);
  if (f.byte(109) == 'Y') pairs.add(0, 2, "J", ",KQST" + std::to_string(rec) + "%");
  const std::vector<QFileField> fields = qSQLfilefields(rec);
  std::vector<int> sets_done;
  int end = 0;
  for (const QFileField& ff : fields) {
    if (sub_field(ff) || ff.header) continue;
    const int at = ff.position / 100;
    if (ff.occurs > 1) {
      // The occurrences of a set are one string of the set's length times
      // its occurrences.
      const int set = qSQLGetsNumber(rec, ff.set);
      // The first member met stands for the whole set and gives its start byte; later members are
      // passed over.
      if (set <= 0 || std::find(sets_done.begin(), sets_done.end(), set) != sets_done.end()) continue;
      sets_done.push_back(set);
      int set_length = 0;
      for (const QFileField& g : fields)
        if (g.set == ff.set && !sub_field(g)) set_length += g.storage;
      // With members of 4 and 6 bytes occurring 3 times, the set is one string of 30 bytes, format
      // S30.
      const int bytes = set_length * ff.occurs;
      pairs.add(at, bytes, "S" + std::to_string(bytes), "," + qSQLsetvar(rec, set) + "$");
      // Keeps the furthest byte reached, not the end of the last field, since fields may overlap.
      end = std::max(end, at + bytes);
      continue;
    }
    if (ff.field < 0) continue;
    std::string letters;
    int length = 0;
    qSQLrf(ff.type, ff.storage, ff.sign, &letters, &length);
    pairs.add(at, length, letters, qSQLpac(ff.type, field_name(rec, ff.field), ""));
    end = std::max(end, at + length);
  }
  // The status word of a type 7 file follows the data: it lies at the length in the file record,
  // or after the last unpacked field if that ends later.
  if (qSQLfiletype(f.text(54, 2)) == 7) pairs.add(std::max(end, f.be32(96)), 2, "J", ",KQST" + std::to_string(rec) + "%");
  pairs.flush();
  // The conversions of the fields that are not held as unpacked.
  qSQLunpread(rec, true);
  for (const QFileField& ff : fields)
    if (ff.field >= 0 && !sub_field(ff) && ff.field >= 0) {
      bool composite = false;
      // A field counts as composite only if the query uses at least one sub-field at the same
      // byte; otherwise there is nothing to split.
      for (const QFileField& g : fields)
        if (sub_field(g) && g.position / 100 == ff.position / 100 && g.field >= 0) composite = true;
      if (composite) qSQLsfld(rec, ff, false);
    }
  qSQLentrtn();
}

// Enters two subroutines, pack and unpack of the key, which share one RFORM line. Key parts lie
// end to end in index order, so their letters are joined without the gaps a record format needs.
void qSQLpacind(int rec) {
  QueryState& q = query_state();
  QFile& file = file_at(rec);
  // Access values outside 1 to 96 name no index, and the key of index 1 is used.
  const int index = file.access >= 1 && file.access <= 96 ? file.access : 1;
  lines_of(rec).keypack = q.line;
  if (qSQLgetindf(file.file_name, index) <= 0) qSQLerr(361, kKindGenerator, 13, file.name);
  const DictRecord ix = qSQLindexrec();
  const int keys = q.key_fields;
  const std::vector<QFileField> fields = qSQLfilefields(rec);
  FormatPairs pairs(true, "KQL1", 0);
  std::string list, format;
  int covered = 0;
  std::vector<const QFileField*> composites;
  for (int k = 0; k < keys; ++k) {
    const std::string name = ix.name(96 + 18 * k, 18);
    const QFileField* ff = nullptr;
    for (const QFileField& g : fields)
      if (g.name == name) ff = &g;
    if (!ff || ff->field < 0) {
      // A key part the file does not hold is a computed variable.
      int r = kVariableRecord, item = 0;
      if (!qSQLchkitem(&r, name, 0, true, kLvlIndex, &item) || qSQLargvar(r, item))
        qSQLerr(362, kKindGenerator, 12, name);
      qSQLfld(kVariableRecord, item, 0, true);
      const QCurrent c = q.cur;
      std::string letters;
      int length = 0;
      qSQLrf(c.type, c.storage > 0 ? c.storage : c.length, ' ', &letters, &length);
      format += letters;
      list += qSQLpac(c.type, c.gen, "");
      covered += length;
      continue;
    }
    const std::string v = field_name(rec, ff->field);
    bool composite = false;
    for (const QFileField& g : fields)
      if (sub_field(g) && g.position / 100 == ff->position / 100 && g.field >= 0) composite = true;
    if (composite) {
      // Entered ahead of the pack, so the whole holds the current sub-field values when the key is
      // built.
      qSQLsfld(rec, *ff, true);
      composites.push_back(ff);
    }
    if (rec == 1) {
      const int t = ff->type;
      if (t == 9 || t == 10 || t == 11 || t == 28 || (t >= 30 && t <= 35) || ((t == 12 || t == 15) && ff->sign == 'N')) {
        // Makes the field current again, because qSQLsfld may have moved q.cur to a sub-field and
        // qSQLpackfld is told only the sign.
        qSQLfld(rec, ff->field, 0, true);
        qSQLpackfld(ff->sign);
      } else if (t == 16) {
        qSQLinitcrm(rec, 1);
        qSQLenterlinestr("LET " + v + "$=CRM$(" + v + "$)");
        qSQLinitcrm(rec, 2);
      }
    }
    std::string letters;
    int length = 0;
    qSQLrf(ff->type, ff->storage, ff->sign, &letters, &length);
    format += letters;
    list += qSQLpac(ff->type, v, "");
    covered += length;
  }
  // Taken before qSQLrfent advances the counter, as the UNPACK below refers to the format by this
  // line number.
  const uint16_t rform = q.line;
  qSQLrfent(list, format, covered, 0, true, "KQL1");
  // Pads an odd key to an even length for files that ask for it: 7 bytes become 8.
  if (covered % 2 == 1 && DictRecord(file_record(rec)).byte(144) == 'Y') qSQLenterlinestr("LET KQL1$(0)=FILL$(0,1)");
  qSQLentrtn();
  lines_of(rec).keyunpack = q.line;
  if (!list.empty()) qSQLenterlinestr("UNPACK " + std::to_string(rform) + ",KQL1$" + list);
  else qSQLrem();
  for (const QFileField* c : composites) qSQLsfld(rec, *c, false);
  qSQLentrtn();
}

// Parts are those at the composite's byte that the query uses, in sub-field order, and their
// display lengths alone fix where each lies in the whole. Nothing is entered when there are none.
void qSQLsfld(int rec, const QFileField& composite, bool compose) {
  const std::vector<QFileField> fields = qSQLfilefields(rec);
  std::vector<QFileField> parts;
  for (const QFileField& g : fields)
    if (g.position / 100 == composite.position / 100 && g.position % 100 != 0 && g.field >= 0) parts.push_back(g);
  std::sort(parts.begin(), parts.end(), [](const QFileField& a, const QFileField& b) { return a.position < b.position; });
  if (parts.empty()) return;
  const bool string_whole = qSQLstrtype(composite.type);
  const std::string whole = field_name(rec, composite.field);
  const char ws = string_whole ? '$' : ' ';
  int total = 0;
  for (const QFileField& p : parts) total += p.length;
  std::string text;
  if (compose) {
    text = "LET " + whole + ws + "=";
    int done = 0;
    char sep = ' ';
    for (const QFileField& p : parts) {
      done += p.length;
      const std::string v = field_name(rec, p.field);
      if (qSQLstrtype(p.type)) {
        text += std::string(1, sep == ' ' ? ' ' : ',') + v + "$";
        sep = ',';
      } else {
        // Each number is shifted left by the digits that follow it: lengths 4, 2 and 2 give
        // factors 10^4, 10^2 and 10^0, so 2024, 3 and 15 make 20240315.
        text += std::string(1, sep == ' ' ? ' ' : '+') + v + "*10^" + std::to_string(total - done);
        sep = '+';
      }
    }
  } else {
    text = "LET ";
    int done = 0;
    char sep = ' ';
    for (const QFileField& p : parts) {
      done += p.length;
      const std::string v = field_name(rec, p.field);
      const char ps = qSQLstrtype(p.type) ? '$' : ' ';
      text += std::string(1, sep) + v + ps + "=";
      // After the first assignment a backslash separates the statements, keeping the whole split
      // on one line.
      sep = '\\';
      if (qSQLstrtype(p.type)) {
        // Substring bounds count from 1 and include both ends: parts of 3 and 2 characters become
        // (1,3) and (4,5).
        text += whole + "$(" + std::to_string(done - p.length + 1) + "," + std::to_string(done) + ")";
      } else if (p.type == 8) {
        // For type 8 the decimals are a bit number: 3 tests the bit of value 8 and yields a truth
        // value.
        text += "(AND(" + whole + ",2^" + std::to_string(p.decimals) + "))>0";
      } else {
        std::string value = whole;
        // Dividing drops the digits after the part and MOD those before it. For 20240315 with
        // lengths 4, 2 and 2, the month is MOD(whole/10^2,10^2), or 3; the first part needs no MOD
        // and the last no division.
        if (done < total) value += "/10^" + std::to_string(total - done);
        if (done != p.length) value = "MOD (" + value + ",10^" + std::to_string(p.length) + ")";
        else if (done < total) value = whole + "/10^" + std::to_string(total - done);
        text += value;
      }
      text += " ";
    }
  }
  if (text.size() > 4) qSQLenterlinestr(text);
}
