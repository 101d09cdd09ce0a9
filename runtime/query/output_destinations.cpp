/*
 * Generates the BASIC subroutines that open, fill and close a query's output, and builds binary
 * records and mail-merge pages from the selected items. qSQLdestination comes first, since the
 * generators read the report flags and the terminal and printer switches it settles. Most
 * generators set the main counter to a fixed line and end with a RETURN, so other generated lines
 * can GOSUB there. At run time a printed part passes from KQLOL$ through KQL$ into the buffer
 * KQLOS$, which is written when full and once more at the close. Keyed binary output skips that
 * buffering: it makes one whole record in KQLOS$ and writes it directly.
 */
#include "query/output_destinations.h"

#include <unistd.h>

#include "base/base_state.h"
#include "base/job_state.h"
#include "files/key_access.h"
#include "qrt/config_access.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/line_entry.h"
#include "query/query_tables.h"
#include "query/report_lines.h"
#include "query/report_pictures.h"
#include "query/report_totals.h"

namespace {

// These numbers are GOSUB targets in the generated program. A subroutine must fit below the next
// number: 54930 to 54934 for the close, 54935 to 54939 for the blank line.
constexpr int kHeaderLine = 53000;
constexpr int kOpenLine = 54900, kCloseLine = 54930, kBlankLine = 54935, kWriteLine = 54940;
constexpr int kKeyedSetUp = 58300;
constexpr int kExistsMessageChars = 50;
constexpr int kBufferBytes = 2200, kBufferBytesShared = 700;
constexpr int kBinaryLineMax = 120, kBinaryLineEmpty = 18;
constexpr int kMailFormatMax = 70, kMailValuesMax = 100;
// Set-line bytes 116 to 125 hold the key as positions in the selected list, counted from 1; a 0
// ends it.
constexpr int kKeyItemsAt = 116, kKeyItems = 10;
constexpr int kRecordMark = 2;  // the two bytes in front of a keyed record
constexpr int kDownloadNameChars = 40, kSheetChars = 10;

std::string num(long v) { return std::to_string(v); }
QReport& report() { return query_state().report; }
bool terminal() { return query_state().to_terminal; }
bool printer() { return query_state().to_printer; }

// The byte list of the set line at offset: values up to the first 0 (at
// most ten), each as "<n>".
std::string byte_list(int offset) {
  // Bytes 13, 10, 0 give "<13><10>"; a first byte of 0 gives an empty text.
  std::string out;
  for (int i = 0; i < 10; ++i) {
    const int b = query_state().setline[offset + i];
    if (b == 0) break;
    out += "<" + num(b) + ">";
  }
  return out;
}

bool summary_item(const QSelected& s) {
  return s.sum > 0 || (s.rec == kVariableRecord && qSQLvar_of(s.item).kind == 5);
}

// The total letter of a summary item that the binary record takes from
// its total variable.
std::string total_suffix(const QSelected& s, int pct) {
  // Sum codes run in fives and multiples of five are percentages. In a totals-only run code 3
  // gives "L" and code 7 gives "A" ((7-1)%5 is 1), while code 5 gives "P" and the letters of its
  // percentage base. In a detail run the percentages alone take a suffix.
  if (s.sum == 0 || !(qSQLtotalsonly() || s.sum % 5 == 0)) return "";
  if (s.sum % 5 == 0) return "P" + qSQLpctletters(pct);
  return std::string(1, "SALHP"[(s.sum - 1) % 5]);
}

// The selected items that make the key, in set-line order (from 0).
std::vector<int> key_items() {
  std::vector<int> out;
  const QueryState& q = query_state();
  for (int i = 0; i < kKeyItems; ++i) {
    const int n = q.setline[kKeyItemsAt + i];
    if (n == 0) break;
    // A position past the end of the selected list is skipped without ending the key: 2, 9, 1, 0
    // with three items selected gives 1, 0.
    if (n <= static_cast<int>(q.selected.size())) out.push_back(n - 1);
  }
  return out;
}

// One item of a binary record: strings as their bytes, numbers as
// big-endian integers of the item's binary length.
std::string binary_item(const QSelected& s, char separator, int pct, int* length, int* key_length) {
  QueryState& q = query_state();
  // qSQLfld leaves its result in the shared q.cur, so it is copied before other calls can change
  // it.
  qSQLfld(s.rec, s.item, s.occ, true);
  const QCurrent c = q.cur;
  // In a totals-only run a plain item is read from the variable with "B" in front of its generated
  // name; otherwise the prefix is just a blank.
  const char prefix = qSQLtotalsonly() && !summary_item(s) ? 'B' : ' ';
  // A string counts with its storage length in the record but with its own length in the key; a
  // number has one binary length for both.
  if (qSQLstrtype(c.type)) {
    *length = c.storage;
    *key_length = c.length;
    return std::string(1, separator) + prefix + c.gen + "$";
  }
  *length = *key_length = qSQL_Binary_Get_Bytl(c.type, c.storage);
  return std::string(1, separator) + "CHR$(" + prefix + c.gen + total_suffix(s, pct) + "," + num(*length) + ")";
}

// The record and key lengths of a keyed binary output.
void binary_lengths(int* record, int* key) {
  QueryState& q = query_state();
  *record = kRecordMark;
  *key = 0;
  int pct = 0;
  std::vector<int> keys = key_items();
  for (std::size_t i = 0; i < q.selected.size(); ++i) {
    const QSelected& s = q.selected[i];
    if (s.sum % 5 == 0 && s.sum > 0) ++pct;
    int length = 0, key_length = 0;
    // The text is dropped here; the call is made for the two lengths, so they agree with what
    // qSQLbinliner builds through the same function.
    binary_item(s, ' ', pct, &length, &key_length);
    *record += length;
    // An item listed twice in the key adds its length twice, as qSQLbinliner also puts it into the
    // key twice.
    for (int k : keys)
      if (k == static_cast<int>(i)) *key += key_length;
  }
}

// The OPEN of one channel (suffix " " the output, "X" the index) by the
// file-exists mode.
void open_channel(char mode, char suffix) {
  // Suffix " " leaves the channel variable KQOC and "X" makes it KQOCX. The caller must have
  // entered the LET of KQL1$ first, since the OPEN takes the file name from it.
  const std::string ch = std::string("KQOC") + suffix;
  qSQLenterlinestr("LET " + ch + "=SYS(34)");
  if (mode == 'Y') {
    qSQLenterlinestr("OPEN FILE(" + ch + ",1),KQL1$");
  } else if (mode == 'A') {
    qSQLenterlinestr("OPEN FILE(" + ch + ",2),KQL1$");
  } else {
    // Any other mode probes first: KQERR=0 means the file could be opened, so it exists. The probe
    // channel is then closed, message 503 shown and the run sent to 59000. A failed probe falls
    // through to the real OPEN.
    qSQLenterlinestr("OPEN KQERR,FILE(" + ch + ",5),KQL1$");
    qSQLenterlinestr("IF KQERR=0 THEN");
    qSQLenterlinestr("CLOSE FILE(" + ch + ")");
    qSQLenterlinestr("PRINT @(-30);\"" + qSQLlitstr(qSQLgeterm(503, kExistsMessageChars, false)) + "\";");
    qSQLstma85();
    qSQLgoto(59000);
    qSQLendif();
    qSQLenterlinestr("OPEN FILE(" + ch + ",2),KQL1$");
  }
}

// The format of a mail-merge line being built from the template: literal
// text inside single quotes, fields between them, and the values.
class MailLine {
 public:
  void text(char c) {
    open();
    if (c == '\'') format_ += "<96>";
    else if (c == '"') format_ += "<34>";
    else if (c == '<') format_ += "<60>";
    else if (static_cast<unsigned char>(c) < 32 || c == 127) format_ += "<" + num(static_cast<unsigned char>(c)) + ">";
    else format_ += c;
    // Counts printed characters, not format characters: a "<" adds four characters to the format
    // but one column.
    ++column_;
    empty_ = false;
  }
  // A field ends the literal before it; text after it opens another.
  void field(const std::string& picture, const std::string& value, int width) {
    if (quoted_) format_ += "'";
    quoted_ = false;
    format_ += picture;
    values_ += value;
    column_ += width;
    empty_ = false;
  }
  // Measures the generated text, not the printed width. It is asked after a character or field has
  // been added, so the limits can be passed by that last piece.
  bool too_long() const {
    return format_.size() > static_cast<std::size_t>(kMailFormatMax) ||
           values_.size() > static_cast<std::size_t>(kMailValuesMax);
  }
  bool empty() const { return empty_; }
  int column() const { return column_; }
  // Emits what there is: a partial line (kept on the same printed line)
  // or the full line.
  void emit(bool partial) {
    if (quoted_) format_ += "'";
    qSQLentrepline(format_, partial ? column_ : 0, values_);
    format_.clear();
    values_.clear();
    quoted_ = false;
    empty_ = true;
    // After a partial line the column is kept, because the next picture continues on the same
    // printed line; a full line starts again at 1.
    if (!partial) column_ = 1;
  }

 private:
  void open() {
    if (quoted_) return;
    format_ += "'";
    quoted_ = true;
  }
  std::string format_, values_;
  bool quoted_ = false, empty_ = true;
  int column_ = 1;
};

// A token "<!NAME>" of the template.
void mail_token(const std::string& name, MailLine& line) {
  // The LET lines of a token are entered at once, while its field waits in the MailLine. The
  // values are therefore set before the print line that uses them.
  if (name == "DATE") {
    qSQLrundate();
    line.field("A11", ",KQLD1$", 11);
  } else if (name == "TIME") {
    qSQLenterlinestr(report().qa ? "LET KQL11=99 \\ KQL12=99" : "LET KQL11=SYS(13) \\ KQL12=SYS(14)");
    // FILL$ puts one "0" (code 48) in front of a value below 10, so KQL12=9 and KQL11=5 print as
    // 09:05, the five characters of picture A5.
    qSQLenterlinestr("LET KQLT$=FILL$(48,KQL12<10),KQL12,\":\",FILL$(48,KQL11<10),KQL11");
    line.field("A5", ",KQLT$", 5);
  } else if (name == "USER") {
    line.field("S5", ",KQLUS$", 5);
  } else if (name == "FORMFEED") {
    // What the line holds so far goes out first, so the page breaks here.
    if (!line.empty()) line.emit(true);
    qSQLenterlinestr("LET KQLOS$(0)=\"<12>\"");
  } else {
    qSQLerr(362, kKindGenerator, 41, name);
  }
}

// A field marker: the next selected item, trimmed when it is text.
void mail_field(int n, MailLine& line) {
  QueryState& q = query_state();
  // Markers take the selected items in order and the name inside the brackets is not looked at:
  // the third marker prints the third item. More markers than items end the compile.
  if (n >= static_cast<int>(q.selected.size())) qSQLerr(515, kKindGenerator, 40, "MAILMERGE");
  const QSelected& s = q.selected[static_cast<std::size_t>(n)];
  qSQLfld(s.rec, s.item, s.occ, true);
  const QCurrent c = q.cur;
  // Types 21 to 35 print from the date variable numbered n+1, the same number qSQLmailline gave
  // qSQLevaldate for this item.
  const std::string date = "KQLD" + num(n + 1);
  std::string value;
  if (c.type >= 21 && c.type <= 35) value = "," + date + (c.type == 26 ? "$" : "");
  else value = "," + c.gen + (qSQLstrtype(c.type) ? "$" : "");
  if (c.type == 16 || c.type == 17 || c.type == 18) qSQLenterlinestr("LET " + c.gen + "$=TRUN$(" + c.gen + "$,1)");
  if (c.type == 26) qSQLenterlinestr("LET " + date + "$=TRUN$(" + date + "$,1)");
  PictureOptions o;
  o.no_tab = true;
  int length = 0;
  const std::string picture = qSQLpict(s, line.column(), o, &length);
  line.field(picture, value, length);
}

}  // namespace

// Day 7, 09:05, job 12 and kind "DIF" give "DIF7K0512": the hour becomes a letter from B (0) to Y
// (23), the minutes keep two digits, and the day is not padded.
std::string qSQLoutname(const char* kind, const std::tm& when, int job) {
  return std::string(kind) + num(when.tm_mday) + static_cast<char>('B' + when.tm_hour) + num(when.tm_min / 10) +
         num(when.tm_min % 10) + num(job);
}

std::string qSQLoutname(const char* kind) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return qSQLoutname(kind, tm, uPROCno());
}

void qSQLdestination() {
  QueryState& q = query_state();
  QReport& r = report();
  r.destination = qSQLtruncate(qSQLsetstr(0, 20));
  // Cuts at the first zero byte; without one the whole name stays.
  r.destination = r.destination.substr(0, r.destination.find('\0'));
  r.dif = q.setline[71] == 1;
  r.binary = q.setline[71] == 2;
  r.mail = !q.mail_name.empty();
  r.strip = r.dif && q.setline[115] == 'Y';
  const char* kind = nullptr;
  // DIF and binary output cannot go to the terminal or printer, nor mail merge to the terminal, so
  // a made-up file name replaces the destination and both switches are cleared. The generators
  // below then treat the run as a file.
  if ((r.dif || r.binary) && (q.to_terminal || q.to_printer)) kind = r.dif ? "DIF" : "BN";
  else if (r.mail && q.to_terminal) kind = "ML";
  if (kind) {
    r.destination = qSQLoutname(kind);
    q.to_terminal = q.to_printer = false;
  }
}

bool qSQLkeyedbinary() { return report().binary && query_state().setline[kKeyItemsAt] != 0; }

int qSQL_Binary_Get_Bytl(int t, int n) {
  // For type 15 the first limit not below n decides: n=5 stops at 6, the third entry, giving 3
  // bytes; above 16 it is 8 bytes.
  static const int kLimits[] = {2, 4, 6, 9, 11, 14, 16};
  if (t == 9) return 6;
  if (t == 10 || t == 11) return 8;
  if (t == 15) {
    for (int i = 0; i < 7; ++i)
      if (kLimits[i] >= n) return i + 1;
    return 8;
  }
  if (t == 21 || t == 26 || t == 29) return query_state().date_window ? 4 : n;
  if (t == 28 || (t >= 30 && t <= 35)) return 4;
  return n;
}

void qSQLopline() {
  QueryState& q = query_state();
  q.line = kOpenLine;
  if (!terminal()) {
    const std::string& dest = report().destination;
    char mode = static_cast<char>(q.setline[113]);
    if (printer()) {
      // The eighth character of the destination is used when it is a digit, else 0: a "2" there
      // and a set-line number of 5 give "@LPT25". Mode 'Y' then avoids the file-exists probe.
      const char digit = dest.size() > 7 && dest[7] >= '0' && dest[7] <= '9' ? dest[7] : '0';
      qSQLenterlinestr("LET KQL1$=\"@LPT" + std::string(1, digit) + num(qSQLsetnum(62, 2)) + "\"");
      mode = 'Y';
    } else {
      qSQLenterlinestr("LET KQL1$=\"" + qSQLlitstr(dest) + "\"");
    }
    open_channel(mode, ' ');
    if (qSQLkeyedbinary()) {
      // KQL1$ is used again for the index, named as the output plus "X", so the output must
      // already be open. Both take the same file-exists mode.
      qSQLenterlinestr("LET KQL1$=\"" + qSQLlitstr(dest) + "X\"");
      open_channel(mode, 'X');
      int record = 0, key = 0;
      binary_lengths(&record, &key);
      // The lengths are entered ahead of the GOSUB so that they are set when 58300 runs.
      qSQLenterlinestr("LET KQRLEN=" + num(record) + " \\ KQKLEN=" + num(key));
      qSQLgosub(kKeyedSetUp);
    }
  }
  qSQLentrtn();
}

void qSQLclline() {
  QueryState& q = query_state();
  q.line = kCloseLine;
  if (!terminal()) {
    if (qSQLkeyedbinary()) {
      qSQLenterlinestr("IF KQOCX>=0 THEN IF GPOS(KQOCX)<>-1 THEN CLOSE FILE(KQOCX)");
      qSQLenterlinestr("LET KQL$=CHR$(KQOREC,4)");
      qSQLenterlinestr("WRITE FILE(KQOC, 6),KQL$[1,4]");
    } else {
      // Writes what qSQLwrline still holds in KQLOS$; without it the end of the output would be
      // lost. It has to come before the CLOSE.
      qSQLenterlinestr("IF KQLOS$<>\"\" THEN WRITE FILE(KQOC),KQLOS$[1,LEN(KQLOS$)]");
    }
    if (printer()) qSQLenterlinestr("PRINT @(-30);");
    qSQLenterlinestr("IF KQOC>=0 THEN IF GPOS(KQOC)<>-1 THEN CLOSE FILE(KQOC)");
  }
  qSQLentrtn();
}

void qSQLblankline() {
  if (terminal()) return;
  query_state().line = kBlankLine;
  qSQLentrepline("", 0, "");
  qSQLentrtn();
}

void qSQLwrline() {
  if (terminal()) return;
  const QReport& r = report();
  query_state().line = kWriteLine;
  // A binary part is taken whole, since trailing blanks are data and no line end belongs in it.
  // Other parts are trimmed and ended with the set-line bytes from 82 for DIF, or "<10>".
  if (r.binary) qSQLenterlinestr("LET KQL$=KQLOL$");
  else qSQLenterlinestr("LET KQL$=TRUN$(KQLOL$,1),\"" + (r.dif ? byte_list(82) : std::string("<10>")) + "\"");
  // Two entries share the code below: 54940 adds the line end, 54942 does not. The GOTO at 54941
  // jumps over the second entry to the buffer test at 54943, so adding or removing a line before
  // that test breaks the target.
  qSQLgoto(kWriteLine + 3);
  // A report form ends each part with "~" so that its blanks survive the
  // trim; the marker is cut here. Mail merge keeps the trimmed line; any
  // other part keeps the KQL characters it printed.
  if (query_state().is_report) qSQLenterlinestr("LET KQLOL$=TRUN$(KQLOL$,1) \\ KQL$=KQLOL$(1,LEN(KQLOL$)-1)");
  else if (r.mail) qSQLenterlinestr("LET KQL$=TRUN$(KQLOL$,1)");
  else qSQLenterlinestr("IF KQL>0 THEN LET KQL$=KQLOL$(1,KQL) ELSE LET KQL$=\"\"");
  // The comparisons count as 1 or 0, so the limit is 2200, or 700 when SYS(99) is above 0. The
  // buffer is emptied before the new part is added: with 2150 held and 80 to come, the 2150 are
  // written first.
  qSQLenterlinestr("IF LEN(KQLOS$)+LEN(KQL$)>(SYS(99)<=0)*" + num(kBufferBytes) + "+(SYS(99)>0)*" +
                   num(kBufferBytesShared) + " THEN");
  qSQLenterlinestr("WRITE FILE(KQOC),KQLOS$[1,LEN(KQLOS$)]");
  qSQLenterlinestr("LET KQLOS$=\"\"");
  qSQLendif();
  qSQLenterlinestr("LET KQLOS$(0)=KQL$");
  qSQLentrtn();
}

void qSQLbinliner() {
  QueryState& q = query_state();
  const bool totals_only = qSQLtotalsonly();
  // Totals only: the last level's group, or with no levels the one set.
  if (totals_only && q.groupby.empty()) qSQLcalctot();
  else if (totals_only) qSQLcalcsum(static_cast<int>(q.groupby.size()));
  else qSQLcalcper();
  const bool keyed = qSQLkeyedbinary();
  // Keeps the running number of each percentage item, because the key is built later in another
  // order. Sum codes 0, 5, 1, 10 give 0, 1, 1, 2.
  std::vector<int> pcts(q.selected.size(), 0);
  int pct = 0;
  for (std::size_t i = 0; i < q.selected.size(); ++i) {
    if (q.selected[i].sum % 5 == 0 && q.selected[i].sum > 0) ++pct;
    pcts[i] = pct;
  }
  int length = 0, key_length = 0;
  // A keyed record starts with its two mark bytes and grows by appending with (0). An unkeyed one
  // restarts KQLOL$ for each line, as the GOSUB to 54940 has already moved the last piece into the
  // buffer.
  const std::string start = keyed ? "LET KQLOS$=CHR$(1,2)" : "LET KQLOL$=";
  const std::string again = keyed ? "LET KQLOS$(0)=" : "LET KQLOL$=";
  std::string line = start;
  char sep = keyed ? ',' : ' ';
  int record = kRecordMark;
  for (std::size_t i = 0; i < q.selected.size(); ++i) {
    line += binary_item(q.selected[i], sep, pcts[i], &length, &key_length);
    record += length;
    sep = ',';
    if (line.size() > static_cast<std::size_t>(kBinaryLineMax)) {
      qSQLenterlinestr(line);
      if (!keyed) qSQLgosub(kWriteLine);
      line = again;
      sep = ' ';
    }
  }
  // A line just begun again has 14 characters at most, so nothing is entered when the last item
  // already filled a line.
  if (line.size() > static_cast<std::size_t>(kBinaryLineEmpty)) {
    qSQLenterlinestr(line);
    if (!keyed) qSQLgosub(kWriteLine);
  }
  if (keyed) {
    // The record is made whole before anything is written, then written,
    // then counted in the header, and only then reached by its key: a run
    // ending at any of these steps leaves every key on its own record, and
    // the next run appends after the last record counted.
    std::string key = "LET KQLOL$=";
    char key_sep = ' ';
    for (int k : key_items()) {
      key += binary_item(q.selected[static_cast<std::size_t>(k)], key_sep, pcts[static_cast<std::size_t>(k)], &length,
                         &key_length);
      key_sep = ',';
    }
    qSQLenterlinestr(key);
    qSQLenterlinestr("LET KQOREC=KQOREC+1");
    // Record 1 is written at one record length, not at 0, which leaves the front of the file to
    // the header with its count at byte 6. With records of 40 bytes the first lies at 40 and the
    // second at 80.
    qSQLenterlinestr("WRITE FILE(KQOC,KQOREC*" + num(record) + "),KQLOS$[1," + num(record) + "]");
    qSQLenterlinestr("WRITE FILE(KQOC,6),CHR$(KQOREC,4)");
    qSQLenterlinestr("KADD KQOD$,KQOB$,KQLOL$,KQOREC");
  }
  qSQLentrtn();
}

bool qSQLcommandsafe(const std::string& text) {
  // Refuses the characters that have a meaning in the bracketed command qSQL_DownloadOutput
  // builds: quotes, brackets and semicolons, and control bytes other than tab. An empty text
  // passes.
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '[' || c == ']' || c == ';' || (b < 32 && b != 9)) return false;
  }
  return true;
}

void qSQL_DownloadOutput() {
  const QueryState& q = query_state();
  const QReport& r = report();
  const char how = static_cast<char>(q.setline[114]);
  // 'Y' transfers the DIF file, 'E' also opens it in Excel; any other value enters nothing.
  if (!r.dif || !uGUI || terminal() || printer() || (how != 'Y' && how != 'E')) return;
  const std::string file = r.destination.substr(0, kDownloadNameChars);
  const char* pc = uGETenv("QSQLPCDIR");
  // The directory is put in front of the name as it stands, so QSQLPCDIR must end with its own
  // separator.
  qSQLenterlinestr("_FILETRANSFER(\"" + qSQLlitstr(file) + "\",\"" + qSQLlitstr((pc ? pc : "") + file) +
                   "\",0,KQVSTAT)");
  if (how != 'E') return;
  std::string sheet(reinterpret_cast<const char*>(q.setline + 72), kSheetChars);
  sheet = sheet.substr(0, sheet.find('\0'));
  // Leaving here keeps the transfer line already entered; just the Excel part is dropped.
  if (!qSQLcommandsafe(file) || !qSQLcommandsafe(sheet)) return;
  const char* dir = uGETenv("QSQLEXCELDIR");
  // The steps go on while KQVSTAT is 0. If the first call leaves it nonzero, EXCEL.EXE is called
  // with the QSQLEXCELDIR path, otherwise App.Restore is sent; the Open command follows either
  // branch.
  qSQLenterlinestr("IF NOT KQVSTAT THEN");
  qSQLenterlinestr("_GUIX(82,\"EXCEL.EXE;10;\",KQVSTAT)");
  qSQLenterlinestr("IF KQVSTAT THEN");
  qSQLenterlinestr("_GUIX(82,\"" + qSQLlitstr(dir ? dir : "") + "EXCEL.EXE;1;\",KQVSTAT)");
  qSQLelse();
  qSQLenterlinestr("_GUIX(81,\"Excel;System;[App.Restore];\",KQVSTAT)");
  qSQLendif();
  qSQLenterlinestr("IF NOT KQVSTAT THEN");
  // The <34> escapes are written outside qSQLlitstr, which would turn their "<" into "<60>".
  qSQLenterlinestr("_GUIX(81,\"Excel;System;[Open(<34>" + qSQLlitstr(file) + "<34>,,,6,,,,,<34>" + qSQLlitstr(sheet) +
                   "<34>)];\",KQVSTAT)");
  qSQLendif();
  qSQLendif();
}

void qSQLrundate() {
  // A qa run gets a fixed date, so its output does not change from day to day.
  qSQLenterlinestr(report().qa ? "LET KQL11=1 \\ KQL12=1 \\ KQL13=70"
                               : "LET KQL11=SYS(1) \\ KQL12=SYS(2) \\ KQL13=SYS(3)");
  qSQLaosdate(1);
}

std::string qSQLmailtemplate(const std::string& name) {
  const int chan = qSQLnxtchan();
  if (uQRBopen(name, chan, 5) != 0) qSQLerr(485, kKindParser, 39, name);
  const int fd = key_channel_fd(chan);
  std::string text;
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    // Reads at its own offset, so the text starts at byte 0 wherever the channel stands, and line
    // ends and zero bytes arrive unchanged.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  uQRBclose(chan);
  return text;
}

void qSQLmailline() {
  QueryState& q = query_state();
  q.line = kHeaderLine;
  // The date items are worked out before any template text, because mail_field just names their
  // variables.
  for (std::size_t i = 0; i < q.selected.size(); ++i) {
    const QSelected& s = q.selected[i];
    qSQLfld(s.rec, s.item, s.occ, true);
    if (q.cur.type >= 21 && q.cur.type <= 35) qSQLevaldate("", s, static_cast<int>(i + 1), "");
  }
  // Every merged document begins a page.
  qSQLenterlinestr("LET KQLOS$(0)=\"<12>\"");
  const std::string text = qSQLmailtemplate(q.mail_name);
  MailLine line;
  int items = 0;
  bool blank_line = true;   // nothing at all on this template line
  bool token_only = false;  // only a form feed on it
  char last = ' ';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The CR of a CR LF pair is dropped; a CR alone goes on as text.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n') {
      // An untouched template line becomes a GOSUB to the blank line, and one with nothing but a
      // form feed prints no line. A line already sent out in parts is emitted even when nothing is
      // left, to end the printed line.
      if (blank_line) qSQLgosub(kBlankLine);
      else if (!line.empty() || !token_only) line.emit(false);
      blank_line = true;
      token_only = false;
      last = ' ';
      continue;
    }
    bool marker = false;
    if (c == '<') {
      // Without a closing ">" the rest of the template is taken as the name, and the loop ends
      // after it.
      const std::size_t close = text.find('>', i + 1);
      const std::string name = text.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
      if (!name.empty() && name[0] == '!') {
        const std::string token = name.substr(1);
        mail_token(token, line);
        if (blank_line) token_only = token == "FORMFEED";
        else if (token != "FORMFEED") token_only = false;
      } else {
        mail_field(items++, line);
        token_only = false;
        marker = true;
      }
      blank_line = false;
      i = close == std::string::npos ? text.size() : close;
      last = marker ? '>' : last;
    } else {
      line.text(c);
      blank_line = token_only = false;
      last = c;
    }
    // A long line is carried on as a partial line, never right after a
    // blank (the partial line's trailing blanks are cut).
    if (line.too_long() && (last != ' ' || marker)) line.emit(true);
  }
  // Prints a last line that has no newline after it.
  if (!line.empty()) line.emit(false);
  qSQLentrtn();
}
