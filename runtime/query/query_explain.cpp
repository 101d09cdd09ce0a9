/*
 * Describes in plain text how the parsed query would run, and writes that to a file of the job's
 * own. Each section function reads query_state, and the dictionary where it needs more, and
 * returns its text; sections with nothing to tell return an empty string. qSQLexplain joins them
 * in a fixed order and writes the result in one go. The parse must be finished first, since access
 * codes, total kind and connections are taken as they stand.
 */
#include "query/query_explain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "base/base_state.h"
#include "base/job_state.h"
#include "files/open_file.h"
#include "qrt/config_access.h"
#include "query/access_paths.h"
#include "query/computed_variables.h"
#include "query/dictionary.h"
#include "query/line_entry.h"
#include "query/output_destinations.h"
#include "query/query_tables.h"

namespace {

// Access codes above the index numbers, which run from 1 to 96; access_section treats other values
// as an unindexed read.
constexpr int kSingleRecord = 98, kDirect = 99, kScan = 97;

// Gives exactly n characters, cutting as well as filling: "ABCDE" at 3 is "ABC", and an empty name
// becomes n blanks.
std::string pad(const std::string& s, std::size_t n) {
  std::string t = s.substr(0, n);
  t.resize(n, ' ');
  return t;
}

// Runs of blanks outside double quotes become one.
std::string squeeze(const std::string& text) {
  std::string out;
  bool quoted = false;
  for (char c : text) {
    // The quote state flips before the blank test, so literals keep their spacing: A  +  "x  y"
    // becomes A + "x  y". A doubled quote inside a literal flips it twice and changes nothing.
    if (c == '"') quoted = !quoted;
    if (!quoted && c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

std::string structure_section() {
  const QueryState& q = query_state();
  std::string t = "\tQuery Structure\n";
  t += "Report Format is ";
  // The first match wins, so a report or mail-merge name takes precedence over the format in
  // set-line byte 71.
  if (!q.report_name.empty()) t += "Report Writer. Report Name is " + q.report_name + ".\n";
  else if (!q.mail_name.empty()) t += "Mailmerge. Mailmerge file is " + q.mail_name + ".\n";
  else if (q.setline[71] == 1) t += "DIF.\n";
  else if (q.setline[71] == 2) t += "Binary File.\n";
  else if (!q.for_text.empty()) t += "Mardel General Ledger Query.\n";
  else t += "Standard Query.\n";
  if (q.total_kind == 0) {
    t += "Detail line query, records will not be summarised before reporting.\n";
  } else if (q.total_kind == 1) {
    if (!q.is_report) t += "Summary query, summary items will be accumulated to give one set of values.\n";
  } else if (q.is_report) {
    t += "Summary query, no body lines.\nGroup lines printed to correspond with GROUP BY clause.\n";
  } else {
    const QOrder* last = nullptr;
    for (const QOrder& o : q.groupby)
      if (o.item >= 0 || o.rec == kVariableRecord) last = &o;
    std::string what = "field", name;
    if (last) {
      if (last->rec == kVariableRecord) {
        what = "variable";
        name = qSQLvar_of(last->item).name;
      } else {
        // Fields are indexed from 0, while variables go through qSQLvar_of with numbers from 1.
        name = q.fields[static_cast<std::size_t>(last->item)].name;
      }
    }
    t += "Summary query, records will be grouped by " + what + " " + pad(name, 18) +
         ", summary items will be\naccumulated and output each time " + what + " " + pad(name, 18) + " changes.\n";
  }
  if (q.total_kind >= 1 && q.server_sums) t += "Summarisation will be done by Q/SQL Client Server.\n";
  if (q.set_loop != 0) {
    // One number packs both parts: 51203 means record 3 and the dictionary offset 512.
    const int rec = q.set_loop % 100;
    const int32_t off = q.set_loop / 100;
    DictRecord r;
    qSQLread(kFieldSize.read, off, &r);
    t += "Each occurrence of set " + r.text(92, 18) + " in record " +
         pad(rec >= 1 && rec <= static_cast<int>(q.files.size()) ? q.files[static_cast<std::size_t>(rec - 1)].name : "", 10) +
         " will be output on a\nseparate report line.\n";
  }
  return t;
}

std::string output_section() {
  const QueryState& q = query_state();
  std::string t = "\tQuery Output\n";
  t += "Output Destination is ";
  const bool screen_or_printer = q.to_terminal || q.to_printer;
  std::string dest(reinterpret_cast<const char*>(q.setline), 20);
  // The name ends at its first zero byte, or fills the whole 20 bytes when there is none; trailing
  // blanks are dropped.
  dest = qSQLtruncate(dest.substr(0, dest.find('\0')));
  const int format = q.setline[71];
  bool file_destination = false;
  if (format == 1 && screen_or_printer) {
    // Only "such as", because the name is made from the time and job number and will differ when
    // the query runs.
    t += "a file such as " + qSQLoutname("DIF") + ".\n";
  } else if (format == 2 && screen_or_printer) {
    t += "a file such as " + qSQLoutname("BN") + ".\n";
  } else if (!q.mail_name.empty() && q.to_terminal) {
    t += "a file such as " + qSQLoutname("ML") + ".\n";
  } else {
    // Reached when no name has to be made up, so the destination given is the real one. Only a
    // file destination gets the overwrite rules below.
    file_destination = !screen_or_printer;
    if (file_destination) t += "a file named ";
    t += dest + ".\n";
  }
  const bool plain_screen = q.to_terminal && format == 0 && q.mail_name.empty();
  if (!plain_screen) {
    const char* root = uGETenv("BBROOT");
    const char* dir = uGETenv("BBSQLDIR");
    // BBSQLDIR is appended to BBROOT, so "/data" and "SQL" give "/data/SQL"; a variable that is
    // not set adds nothing.
    std::string place = root ? root : "";
    if (dir) place += std::string("/") + dir;
    t += "The output file will be placed in directory " + place + ".\n";
  }
  if (file_destination) {
    if (q.setline[113] == 'Y') t += "The output file will overwrite any existing file of the same name.\n";
    else if (q.setline[113] == 'A') t += "The output file will be appended to any existing file of the same name.\n";
    else t += "If the output file already exists, the query will not be run.\n";
  }
  if (format == 1 && uGUI) {
    if (q.setline[114] == 'Y') t += "Download output to client PC.\n";
    else if (q.setline[114] == 'E') t += "Download output to EXCEL.\n";
  }
  return t;
}

std::string access_section() {
  const QueryState& q = query_state();
  const int n = static_cast<int>(q.files.size());
  std::string t = "\tFile Access\n";
  t += n == 1 ? "1 record is accessed.\n" : std::to_string(n) + " records are accessed.\n";
  t += "\n";
  for (int f = 1; f <= n; ++f) {
    const QFile& file = q.files[static_cast<std::size_t>(f - 1)];
    DictRecord recn, fr;
    qSQLread(kRecnSize.read, file.recn_off, &recn);
    qSQLread(kFileSize.read, file.file_off, &fr);
    t += "Record " + pad(file.name, 10) + ", " + recn.text(28, 36) + ", in file " + pad(file.file_name, 10) + ".\n";
    // For such a file, the record type is told apart by a condition stored in its dictionary
    // record: a length at 80 and the text from 84. A negative length is read as 0.
    if (fr.byte(100) == 'N') {
      const int32_t len = recn.be32(80);
      t += pad(file.name, 10) + " is identified by condition " + recn.text(84, len > 0 ? len : 0) + ".\n";
    }
    t += std::string("File type is ") + qSQLfilekind(qSQLfiletype(fr.text(54, 2))) + ".\n";
    t += pad(file.name, 10) + " is accessed by ";
    if (file.access >= 1 && file.access <= 96) {
      // Must come before qSQLindexrec, which returns the index record this call has loaded.
      qSQLgetindf(file.file_name, file.access);
      t += "index " + qSQLindexrec().text(8, 10) + ".\n";
    } else if (file.access == kDirect) {
      // A linked list needs both a name at position 110 and connection kind 2; with either
      // missing, the read is by record number.
      const bool linked = !fr.name(110, 18).empty() && file.kind == 2;
      t += linked ? "direct read using linked list.\n" : "direct read using record number.\n";
    } else if (file.access == kSingleRecord) {
      t += "direct read of single record.\n";
    } else if (file.access == kScan) {
      t += "reading through file to find matching record.\n";
    } else {
      t += "unindexed read through the file.\n";
    }
    t += "\n";
  }
  return t;
}

std::string connections_section() {
  const QueryState& q = query_state();
  const int n = static_cast<int>(q.files.size());
  if (n <= 1) return {};
  std::string t = "\tFile Connections\n";
  // Starts at 2, because the first file is where reading begins and nothing connects to it.
  for (int f = 2; f <= n; ++f) {
    const QFile& file = q.files[static_cast<std::size_t>(f - 1)];
    if (file.access == kSingleRecord && file.from == 0) {
      t += pad(file.file_name, 10) + " is a single record file, no connect is required for access.\n";
    } else {
      DictRecord c;
      qSQLread(kConnSize.read, file.conn_off, &c);
      // With no source file the name stays empty and prints as blanks, which avoids an index of
      // -1.
      const std::string from = file.from >= 1 ? q.files[static_cast<std::size_t>(file.from - 1)].name : "";
      t += "Connect from " + pad(from, 10) + " to " + pad(file.name, 10) + ", connect name is " + c.text(8, 10) + ".\n";
      t += std::string("Connect type is ") + qSQLconnkind(file.kind) + ".\n";
    }
    t += "\n";
  }
  // Equivalent record types in one file (kind 20) are read in a single pass, whereas equivalent
  // files (kind 3) are read one after the other, hence the two wordings.
  if (q.equiv_rec_seen) {
    t += "The query will read all records from file " + pad(q.files[0].file_name, 10) +
         ", identify the record type,\nand include records " + pad(q.files[0].name, 10);
    for (const QFile& file : q.files)
      if (file.kind == 20) t += ", " + pad(file.name, 10);
    t += ".\n";
  } else if (q.equiv_file_seen) {
    t += "The query will read all " + pad(q.files[0].name, 10) + " records";
    for (const QFile& file : q.files)
      if (file.kind == 3) t += "\nand then all " + pad(file.name, 10) + " records";
    t += ".\n";
  }
  return t;
}

std::string variables_section() {
  const QueryState& q = query_state();
  if (q.vars.empty()) return {};
  const int n = static_cast<int>(q.vars.size());
  std::string t = "\tVariables\n";
  t += n == 1 ? "1 variable is used.\n"
              : std::to_string(n) + " variables are used. These are evaluated as follows :\n";
  t += "\n";
  for (int i = 1; i <= n; ++i) {
    const QVariable& v = qSQLvar_of(i);
    std::string description;
    // KQV names have no dictionary description, so blanks fill its place.
    if (v.name.rfind("KQV", 0) != 0) description = qSQLvarirec(v.source).text(36, 36);
    t += pad(v.name, 18) + ", " + pad(description, 36) + "\nValue is " + squeeze(qSQLgetvar(i)) + "\n";
    if (v.kind == -1) t += "Variable is evaluated by Q/SQL Client Server.\n";
    t += "\n";
  }
  return t;
}

std::string unused_fields_section() {
  const QueryState& q = query_state();
  // In a standard detail query the GROUP BY fields count as output even when not selected; in
  // other formats only the select list does.
  const bool groups_output = q.total_kind == 0 && q.setline[71] == 0 && !q.is_report;
  std::string t;
  for (std::size_t i = 0; i < q.fields.size(); ++i) {
    bool output = false;
    for (const QSelected& s : q.selected)
      if (s.rec != kVariableRecord && s.item == static_cast<int>(i)) output = true;
    if (groups_output)
      for (const QOrder& o : q.groupby)
        if (o.rec != kVariableRecord && o.item == static_cast<int>(i)) output = true;
    if (output) continue;
    // The heading is added with the first unused field, so the section stays empty when every
    // field is output.
    if (t.empty()) t = "\tFields used in query but not output.\n";
    const QField& f = q.fields[i];
    t += "Field " + pad(f.name, 18) + " in record " + pad(q.files[static_cast<std::size_t>(f.rec - 1)].name, 10) + ".\n";
  }
  return t;
}

}  // namespace

std::string qSQLexplain_name() { return "QSQLCHCK." + std::to_string(uPROCno()); }

void qSQLexplain() {
  const std::string name = qSQLexplain_name();
  // The file is opened before the sections are built, so a name that cannot be opened is reported
  // at once. An earlier explanation is emptied, and a symbolic link of that name makes the open
  // fail.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, uDEFacl());
  if (fd < 0) qSQLerr(839, kKindCheck, 1, name);
  const std::string text = structure_section() + output_section() + access_section() + connections_section() +
                           variables_section() + unused_fields_section();
  std::size_t done = 0;
  // A write may take fewer bytes than asked, so the loop goes on from where the last one stopped.
  // An error or a zero count ends it, and the length check after the close turns that into error
  // 839.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != text.size()) qSQLerr(839, kKindCheck, 1, name);
}
