/*
 * Generates the subroutines through which a query reaches its files: initialise, zero, open, block
 * read, unpack, key pack and read. qSQLfile takes the FROM files in order, notes the line at which
 * each subroutine starts, and fills GOSUB holes left for lines that were not yet known. The order
 * counts, because a later file of kind 3 borrows the lines of the file before it. set_open finds a
 * file's name and place from the dictionary, the parameter file or the site's own code, and
 * logical_files_end runs last, when the number of logical files is final.
 */
#include "query/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/foreign_access.h"
#include "query/line_entry.h"
#include "query/query_tables.h"
#include "query/read_subroutine.h"
#include "query/record_code.h"
#include "query/relational_sources.h"
#include "store/string_store.h"

namespace {

constexpr int kFirstFileLine = 55000;
constexpr int kFirstEndLine = 59020;
constexpr int kKeyBlock = 544;
constexpr int kKeyDescriptor = 18;
// The same 26 is written into the generated loops as LEN(LFTABL$)/26 and must change together with
// them.
constexpr int kLogicalEntry = 26;
constexpr int kParamRecord = 42;
constexpr int kParamCallerBase = 512;
constexpr int kSiteCodeMax = 4096;
// Access values 1 to 96 are index numbers, so these two lie above that range and mean that no
// index is used.
constexpr int kScan = 97, kDirect = 99;

// File numbers start at 1. The files vector is indexed from 0, hence the subtraction, while
// report.file is indexed by the file number itself.
QFile& file_at(int rec) { return query_state().files[static_cast<std::size_t>(rec - 1)]; }
QFileLines& lines_of(int rec) { return query_state().report.file[rec]; }
std::string num(long v) { return std::to_string(v); }

// Reads into a record of its own, so the shared one behind qSQLfilerec is not disturbed.
DictRecord file_record(int rec) {
  DictRecord f;
  qSQLread(kFileSize.read, file_at(rec).file_off, &f);
  return f;
}

bool sequential_type(int t) { return t == 3 || t == 7 || t == 13 || t == 14; }
bool scan_or_direct(int access) { return access == kScan || access == kDirect; }

// Whether file rec is read by key: its key file is opened and packed.
bool keyed(int rec, int type) {
  // Types 2 and 4 are keyed whatever their access; type 1 is keyed unless it is scanned or read
  // directly.
  const int access = file_at(rec).access;
  return type == 2 || type == 4 || (type == 1 && !scan_or_direct(access));
}

// The location of a file from the parameter file BBSQLPARAM: its entry by
// name (42-byte big-endian records after a header record).
struct ParamEntry {
  std::string physical;
  int32_t offset = 0;
  int record_length = 0;
  int32_t records = 0;
  int base = 0;
};

ParamEntry param_entry(const std::string& name) {
  const char* path = uGETenv("BBSQLPARAM");
  if (!path) qSQLerr(168, kKindGenerator, 1, "BBSQLPARAM");
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) qSQLerr(168, kKindGenerator, 2, path);
  const char* clbx = uGETenv("QSQLCLBX");
  const int base = clbx && *clbx == 'Y' ? kParamCallerBase : 0;
  unsigned char rec[kParamRecord];
  ParamEntry found;
  bool ok = false;
  if (::pread(fd, rec, kParamRecord, base) == kParamRecord) {
    int32_t count = static_cast<int32_t>(be_get(rec + 32, 4));
    // Without a usable count in the header, up to 999 entries are tried, and the first short read
    // ends the search earlier.
    if (count <= 0) count = 999;
    for (int32_t i = 1; i <= count && !ok; ++i) {
      // Entry 0 is the header, so entries start at 1: with base 512 the first one is at 554.
      if (::pread(fd, rec, kParamRecord, base + static_cast<off_t>(i) * kParamRecord) != kParamRecord) break;
      std::string entry(reinterpret_cast<const char*>(rec + 2), 10);
      // Blanks become NULs and the name is cut at the first, so names padded with either match. As
      // a result, a name with a blank inside is compared by its first part alone.
      std::replace(entry.begin(), entry.end(), ' ', '\0');
      entry = entry.substr(0, entry.find('\0'));
      if (entry != name) continue;
      found.physical = qSQLtruncate(std::string(reinterpret_cast<const char*>(rec + 12), 10));
      found.physical = found.physical.substr(0, found.physical.find('\0'));
      found.offset = static_cast<int32_t>(be_get(rec + 22, 4));
      found.record_length = static_cast<int>(be_get(rec + 26, 2));
      found.records = static_cast<int32_t>(be_get(rec + 28, 4));
      // Handed back so that set_open can add the same shift to the data offset it writes into the
      // program.
      found.base = base;
      ok = true;
    }
  }
  ::close(fd);
  if (!ok) qSQLerr(169, kKindGenerator, 3, name);
  return found;
}

// Disk-name substitution: each "*" of the name takes the next character of
// the set line's disk string; a disk string that begins with "*" names a
// list and the name keeps its stars. Blanks are squeezed out.
std::string disk_name(int rec, const std::string& raw, bool* list) {
  QueryState& q = query_state();
  const std::string disk = qSQLsetstr(103, 10);
  std::string name;
  *list = false;
  if (!disk.empty() && disk[0] == '*' && raw.find('*') != std::string::npos) {
    // All starred names must have the same number of stars, since they share the one set of lines
    // at 58400.
    int run = 0;
    for (char c : raw) run += c == '*';
    if (q.report.wildcard && q.report.wildcard_run != run) qSQLerr(166, kKindGenerator, 15, file_at(rec).name);
    q.report.wildcard = true;
    q.report.wildcard_run = run;
    *list = true;
    name = raw;
  } else {
    std::size_t next = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      // With the disk string "AB", "X*Y*" becomes "XAYB". After ten characters have been used,
      // further stars stay in the name.
      if (c != '*' || next >= 10) {
        name += c;
        continue;
      }
      const char d = disk[next];
      if (d == '\0' || d == ' ') qSQLerr(166, kKindGenerator, 11, file_at(rec).name);
      name += d;
      ++next;
    }
  }
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  name = name.substr(0, name.find('\0'));
  return name;
}

// The list variable's text replaces the run of "*" in 58400 to 58414.
void list_lines(const std::string& variable) {
  // The first character of the list variable serves as the separator between its entries, and
  // KQDNREP holds the place reached. Every call enters the same three line numbers.
  qSQLenterline(58400, "IF KQDNREP=LEN(TRUN$(" + variable + "$,1)) THEN", false);
  qSQLenterline(58412, "  SCANUNTIL KQL3," + variable + "$," + variable + "$(1,1),KQDNREP+1", false);
  qSQLenterline(58414, "  LET KQDNREP$=" + variable + "$(KQDNREP+1,KQL3) \\ KQDNREP=KQL3+1 ", false);
}

// The generated name of the list variable the disk string names.
std::string list_variable() {
  // The variable's name begins right after the "*" at 103. Looking it up makes it the current
  // field, so code that needs the earlier current field must select it again.
  std::string name = qSQLsetstr(104, 9);
  name = qSQLtruncate(name.substr(0, name.find('\0')));
  qSQLfld(kVariableRecord, qSQLGetiNumber(kVariableRecord, name), 0, true);
  return query_state().cur.gen;
}

// The name and open lines of one physical file on channel c (10n data, 10n+1
// key): qSQLsetopen and qSQLopen.
void set_open(bool data, int rec, const std::string& raw_name, int32_t offset, int32_t record_length, int type) {
  QueryState& q = query_state();
  const int c = data ? 10 * rec : 10 * rec + 1;
  const std::string chan = "KQC" + num(c);
  const std::string n = num(rec);
  bool list = false;
  const std::string name = disk_name(rec, raw_name, &list);
  // An offset of -1 means that name and place come from the parameter file, read now, while the
  // program is being generated.
  if (offset == -1) {
    const ParamEntry p = param_entry(qSQLfilename(rec));
    if (data) {
      // The entry's record count is the file's maximum.
      query_state().report.file[rec].max_records = p.records;
      // Data starts one record after the entry's offset: offset 0, record length 100 and base 512
      // give 612. A key file takes its offset as it stands.
      qSQLenterlinestr("LET KQBOFF=" + num(p.offset) + "+" + num(p.record_length) + "+" + num(p.base));
      qSQLenterlinestr("LET KQRLEN" + n + "=" + num(p.record_length));
      if (!list) qSQLenterlinestr("LET KQL1$=\"" + qSQLlitstr(p.physical.substr(0, 10)) + "\"");
    } else {
      qSQLenterlinestr("LET KQBOFF=" + num(p.offset));
      if (!list) qSQLenterlinestr("LET KQL1$=\"" + qSQLlitstr(p.physical.substr(0, 10)) + "\"");
    }
    qSQLenterlinestr("LET KQBOFF" + n + "=KQBOFF");
  } else {
    qSQLenterlinestr("LET KQL1$=\"" + qSQLlitstr(name) + "\"");
  }
  if (list) {
    // KQDNREP is set to the start of the list only while KQERR1 is 0. After a failed open it keeps
    // its place, so the next pass goes on to the next entry.
    qSQLenterlinestr("IF KQERR1=0 THEN LET KQDNREP=1");
    qSQLgosub(58400);
    list_lines(list_variable());
  }
  // Foreign files are opened by their own routine, and none of the channel lines below apply to
  // them.
  if (qSQLforeigntype(type)) {
    qSQLforeignopen(rec, type);
    return;
  }
  const DictRecord f = file_record(rec);
  if (f.byte(144) == 'Y') {
    // Counts data and key files together. The count is itself the number put into the channel
    // variable, and its final value sizes LFTABL$.
    ++q.report.logical_files;
    qSQLenterlinestr("LET " + chan + "=" + num(q.report.logical_files));
    qSQLenterlinestr("LOPEN FILE(" + chan + ",KQL$),KQL1$");
  } else if (list) {
    qSQLenterlinestr("IF KQERR1=0 THEN LET " + chan + "=SYS(34) ELSE IF GPOS(" + chan + ")<>-1 THEN CLOSE FILE(" +
                     chan + ")");
    qSQLenterlinestr("IF KQERR1=2 THEN IF KQCC THEN RETURN ELSE STMA 19,950");
    qSQLenterlinestr("OPEN KQERR1, FILE(" + chan + ",4),KQL1$");
    // A failed open goes back to the open subroutine of file 1, not of this file, so that the
    // whole set of files moves on to the next list entry together.
    qSQLenterlinestr("IF KQERR1 THEN GOTO " + num(lines_of(1).open));
  } else {
    qSQLenterlinestr("LET " + chan + "=SYS(34)");
    qSQLenterlinestr("OPEN FILE(" + chan + ",4),KQL1$");
  }
  // Logical files get no closing line here; logical_files_end enters one loop that closes them
  // all.
  if (f.byte(144) != 'Y') qSQLclose(chan, true);
  if (offset == -2 || record_length == -2) {
    // For -2 the site's code works out the location at run time. These variables are its input,
    // and it answers in KQBOFF and KQRL, which are saved under the file's number just after it.
    qSQLenterlinestr("DIM KQDISK$[40],KQTYP$[1]");
    qSQLenterlinestr("LET KQTYP$=\"" + std::string(data ? "D" : "I") + "\"\\KQIND=" +
                     num(data ? 0 : file_at(rec).access) + "\\KQCHAN=" + chan + "\\KQDISK$=\"" +
                     qSQLlitstr(name.substr(0, data ? 40 : 20)) + "\" ");
    const std::string site = qSQLsitecode();
    std::size_t at = 0;
    while (at < site.size()) {
      // A run of printable characters is one line and whatever else follows it is a separator.
      // qSQLsitecode splits in the same way, so the lines entered are the ones it has checked.
      std::size_t e = at;
      while (e < site.size() && site[e] >= 32 && site[e] <= 126) ++e;
      const std::string line = site.substr(at, e - at);
      if (!line.empty()) {
        query_state().line_text = line;
        qSQLenter1(0);
      }
      at = e + 1;
    }
    if (offset == -2) qSQLenterlinestr("LET KQBOFF" + n + "=KQBOFF");
    if (record_length == -2) qSQLenterlinestr("LET KQRLEN" + n + "=KQRL");
  }
}

void file_init(int rec, int type) {
  QueryState& q = query_state();
  const QFile& file = file_at(rec);
  const DictRecord f = file_record(rec);
  const std::string n = num(rec);
  qSQLinitinit();
  if (file.kind != 20) {
    qSQLlet("KQR1" + n, false, "", "", "=0");
    qSQLlet("KQERNX" + n, false, "", "", "=0");
    // No handle until the open: the end's close passes a file the run
    // never opened.
    if (qSQLforeigntype(type)) qSQLenterlinestr("LET KQC" + num(10 * rec) + "=-1");
    if (f.byte(109) == 'Y' || type == 7) qSQLlet("KQST" + n + "%", false, "", "", "=0");
    // The same condition as in keyed(); the key block declared here is needed whenever file_open
    // opens a key file.
    if (type == 2 || type == 4 || (type == 1 && !scan_or_direct(file.access))) qSQLdim("KQB" + n, kKeyBlock, "", "");
    if ((type == 2 || (type == 1 && !scan_or_direct(file.access))) && f.byte(144) != 'Y')
      qSQLdim("KQIN" + n, kKeyDescriptor, "", "");
    if (((!sequential_type(type) && !scan_or_direct(file.access)) || type == 2) && type != kRelationalType) {
      // An access value that is not an index number falls back to index 1. The lookup also loads
      // the shared index record and key_fields.
      const int index = file.access >= 1 && file.access <= 96 ? file.access : 1;
      if (qSQLgetindf(file.file_name, index) <= 0) qSQLerr(361, kKindGenerator, 13, file.name);
    }
  }
  if (file.kind != 3) {
    std::vector<int> sets_done;
    for (const QFileField& ff : qSQLfilefields(rec)) {
      if (ff.field < 0) continue;
      if (ff.occurs > 1) {
        const int set = qSQLGetsNumber(rec, ff.set);
        // The fields of a repeating set share one string, so it is declared for the first of them
        // and skipped for the rest.
        if (set > 0 && std::find(sets_done.begin(), sets_done.end(), set) == sets_done.end()) {
          sets_done.push_back(set);
          int set_length = 0;
          // Adds up the storage of one occurrence; fields whose position is not a multiple of 100
          // are left out. Two fields of 4 and 6 bytes that occur 12 times need 120 bytes.
          for (const QFileField& g : qSQLfilefields(rec))
            if (g.set == ff.set && g.position % 100 == 0) set_length += g.storage;
          qSQLdim(qSQLsetvar(rec, set), set_length * ff.occurs, "", "");
        }
      }
      // qSQLmakeinit reads the current field, so the selection has to come first.
      qSQLfld(rec, ff.field, 0, true);
      qSQLmakeinit("");
    }
  }
  qSQLentinit("=0");
  // When all files are relational, one SELECT is built, at file 1; otherwise each relational file
  // builds its own.
  if (type == kRelationalType && file.kind != 3 && (rec == 1 || !q.all_relational)) qSQL_BuildRELASelect(rec);
  qSQLentrtn();
}

void file_open(int rec, int type) {
  QueryState& q = query_state();
  QFile& file = file_at(rec);
  const DictRecord f = file_record(rec);
  const std::string n = num(rec);
  const std::string data = "KQC" + num(10 * rec);
  const bool logical = f.byte(144) == 'Y';
  if ((logical || type == 4) && q.report.logical_files == 0 && q.report.logical_hole == 0) {
    if (q.report.caller_lftabl > 0) {
      // LOPEN writes its entries in the table's whole room, past the
      // string's length when the caller only dimensioned it; the saving
      // LET copies the length, so it is made the room first.
      const int lftabl = uSSTfind("LFTABL$");
      if (lftabl >= 0 && uSSTclen(lftabl) < uSSTmlen(lftabl)) uSSTpclen(lftabl, uSSTmlen(lftabl));
      qSQLenterlinestr("DIM KQLFTABL$(" + num(q.report.caller_lftabl) + ")");
      qSQLenterlinestr("LET KQLFTABL$=LFTABL$");
      qSQLenterlinestr("DIM LFTABL$(0)");
    }
    // The table's size is known only after the last file, so the line is kept here as a remark and
    // logical_files_end overwrites it with the DIM.
    q.report.logical_hole = q.line;
    qSQLrem();
    qSQLenterlinestr("LET LFTABL$=FILL$(0)");
  }
  const int32_t offset = f.be32(101);
  const int32_t record_length = f.be32(96);
  if (type == kRelationalType) {
    qSQLentrtn();
    return;
  }
  // A foreign file is opened by the package, with its record format first.
  const bool foreign = qSQLforeigntype(type);
  if (foreign && type != 5 && type != 6) qSQLtbbxfmt(rec, type);
  // Type 2 has no data file to open; its key file is opened further down.
  if (type != 2) set_open(true, rec, f.text(56, 40), offset, record_length, type);
  if (file.access == 0 && !foreign) {
    const bool runtime_location = offset == -1 || offset == -2 || record_length == -2;
    if (logical) {
      // A logical file's length, channel and offset are taken from the table entry at run time,
      // not from the dictionary.
      qSQLenterlinestr("LET KQRLEN=ASC(LFTABL$(19,20))");
      qSQLenterlinestr("LET " + data + "=ASC(LFTABL$(1,2))");
      qSQLenterlinestr("LET KQOFF=ASC(LFTABL$(3,6))");
      qSQLenterlinestr("LET KQRDTYPE=(LFTABL$[25,25]=\"D\")");
    } else if (type != 13 && type != 14) {
      // Type 7 records are one byte longer than the dictionary says, for the in-use byte: 80
      // becomes 81.
      qSQLenterlinestr(runtime_location ? "LET KQRLEN=KQRLEN" + n : "LET KQRLEN=" + num(record_length + (type == 7)));
    }
    // The buffer holds at least one whole record (with a length field and
    // alignment), whatever block size QSQLBLOCK asks for.
    qSQLblkreadinit(std::max(qSQLgetblksize(), record_length > 0 ? record_length + 4 : 0));
    if (logical) {
      qSQLenterlinestr("IF KQRDTYPE THEN");
      // Compares at most the first 100 bytes of the first record with zeros. If they match,
      // reading starts one record later, otherwise at the offset itself.
      qSQLenterlinestr("LET KQL1=MIN(KQRLEN,100) \\ KQL1$=FILL$(0,KQL1)");
      qSQLenterlinestr("READ FILE(" + data + ",KQOFF),KQL$(1,KQL1)");
      qSQLenterlinestr("IF KQL$=KQL1$ THEN POSITION FILE(" + data + ",KQOFF+KQRLEN) ELSE POSITION FILE(" + data +
                       ",KQOFF)");
      qSQLenterlinestr("LET KQL$,KQL1$=\"\"");
      qSQLelse();
      qSQLenterlinestr("POSITION FILE(" + data + ",KQOFF+KQRLEN)");
      qSQLendif();
    } else if (offset == -1 || offset == -2) {
      qSQLenterlinestr("POSITION FILE(" + data + ",KQBOFF" + n + ")");
    } else if (type == 13 && offset == -3) {
      qSQLenterlinestr("LET KQBPOS=128");
      qSQLenterlinestr("READ FILE(" + data + ",0),KQL$");
      // The second byte of the file tells the width of the length field before each record, 2 or 4
      // bytes; the records start at 128.
      qSQLenterlinestr("IF ASC(KQL$[2,2])=126 THEN LET KQRLLEN=2 ELSE LET KQRLLEN=4");
      qSQLenterlinestr("POSITION FILE(" + data + ",128)");
    } else {
      // Remaining negative offsets are taken as the start of the file.
      qSQLenterlinestr("POSITION FILE(" + data + "," + num(std::max(offset, 0)) + ")");
    }
    // Keeps the position where the data begins, after whichever of the branches above has set it.
    qSQLenterlinestr("LET KQPOSC" + num(10 * rec) + "=GPOS(" + data + ")");
  }
  if (keyed(rec, type)) {
    // A nonempty for_text makes the first file use index 1, whatever its access says.
    const int index = !q.for_text.empty() && rec == 1 ? 1 : (file.access >= 1 && file.access <= 96 ? file.access : 1);
    qSQLgetindf(file.file_name, index);
    // A copy, so that another index lookup cannot change the record while its lines are being
    // built.
    const DictRecord ix = qSQLindexrec();
    const int32_t key_offset = ix.be32(88);
    set_open(false, rec, ix.text(68, 20), key_offset, 0, type);
    if (!logical && type != 4) {
      const std::string start = key_offset == -1 ? "KQBOFF" : num(key_offset);
      // The 18 bytes are the channel (2), the offset (4), two zero bytes and ten left for the
      // name, filled up with zeros.
      qSQLenterlinestr("LET KQIN" + n + "$=CHR$(KQC" + num(10 * rec + 1) + ",2),CHR$(" + start +
                       ",4),CHR$(0,2),KQL1$,FILL$(0)");
    }
  }
  qSQLentrtn();
}

// The reopen subroutine and the end lines that give the caller its own
// logical-file table back.
void logical_files_end() {
  QueryState& q = query_state();
  if (q.report.logical_files == 0) return;
  q.report.reopen = q.line;
  // Name and position are fetched before the close, because the channel no longer gives them
  // afterwards.
  qSQLenterlinestr("FOR KQL = 1 TO LEN(LFTABL$)/26");
  qSQLenterlinestr("LET KQL1=ASC(LFTABL$([KQL-1]*26+1,[KQL-1]*26+2))");
  qSQLenterlinestr("STME 10, KQERR, KQL1$, KQL1");
  qSQLenterlinestr("LET KQL2=GPOS(KQL1)");
  qSQLclose("KQL1", false);
  qSQLenterlinestr("OPEN FILE(KQL1,4),KQL1$");
  qSQLenterlinestr("POSITION FILE(KQL1,KQL2)");
  qSQLenterlinestr("NEXT KQL");
  qSQLentrtn();
  if (q.report.logical_hole)
    qSQLenterline(q.report.logical_hole, "DIM LFTABL$(" + num(kLogicalEntry * q.report.logical_files) + ")", false);
  // End lines have a counter of their own, which is advanced here and not by the main line
  // counter.
  auto end = [&](const std::string& text) {
    qSQLenterline(q.end_line, text, false);
    ++q.end_line;
  };
  end("FOR KQL = 1 TO LEN(LFTABL$)/26");
  end("LET KQL1=ASC(LFTABL$([KQL-1]*26+1,[KQL-1]*26+2))");
  if (q.report.caller_lftabl > 0) {
    // A free entry of the caller's (type letter 0) holds no channel.
    end("FOR KQL0=1 TO LEN(KQLFTABL$)/26");
    // The jump goes three lines on, over the NEXT KQL0 and the close to the NEXT KQL, so a channel
    // that the caller's table also holds stays open. It counts on the close taking exactly one end
    // line.
    end("IF KQL1=ASC(KQLFTABL$([KQL0-1]*26+1,[KQL0-1]*26+2)) AND KQLFTABL$([KQL0-1]*26+25,[KQL0-1]*26+25)<>CHR$(0) "
        "THEN GOTO " + num(q.end_line + 3));
    end("NEXT KQL0");
  }
  qSQLclose("KQL1", true);
  end("NEXT KQL");
  end("DIM LFTABL$(0)");
  if (q.report.caller_lftabl > 0) {
    end("DIM LFTABL$(" + num(q.report.caller_lftabl) + ")");
    end("LET LFTABL$=KQLFTABL$");
    end("DIM KQLFTABL$(0)");
    // Each file of the restored table opened again for reading and
    // writing, at the name its channel holds; free entries and channels
    // that are not open (no name to open again) are passed over.
    end("FOR KQL = 1 TO LEN(LFTABL$)/26");
    end("LET KQL1=ASC(LFTABL$([KQL-1]*26+1,[KQL-1]*26+2))");
    // The line of the closing NEXT KQL, five after the first test. Adding or removing an end line
    // in between means changing this number.
    const int next = q.end_line + 5;
    end("IF LFTABL$([KQL-1]*26+25,[KQL-1]*26+25)=CHR$(0) THEN GOTO " + num(next));
    end("STME 10, KQERR, KQL1$, KQL1");
    end("IF KQERR<>-1 THEN GOTO " + num(next));
    qSQLclose("KQL1", true);
    end("IF GPOS(KQL1)=-1 THEN OPEN FILE(KQL1,5),KQL1$");
    end("NEXT KQL");
  }
}

// The storage length of a variable-length file's record-length field: its
// first field that is no header field.
int record_length_field(int rec) {
  // If all fields are header fields, a width of 2 is assumed.
  for (const QFileField& ff : qSQLfilefields(rec))
    if (!ff.header) return ff.storage;
  return 2;
}

}  // namespace

int qSQLreadtype(int rec) {
  const int type = qSQLfiletype(file_record(rec).text(54, 2));
  // A first file of type 1 is treated as type 3 when this byte is 255, so it is then read without
  // a key.
  if (rec == 1 && type == 1 && query_state().setline[69] == 255) return 3;
  return type;
}

std::string qSQLsitecode() {
  const char* name = "QSQLUSER.BB";
  // A symbolic link as the last part of the path is refused. The checks that follow use the open
  // descriptor, so they apply to the same file that is read, even if the name is given to another
  // one meanwhile.
  const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st{};
  const bool safe = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    (st.st_uid == ::getuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
                    st.st_size <= kSiteCodeMax;
  if (!safe) {
    if (fd >= 0) ::close(fd);
    qSQLerr(167, kKindGenerator, 1, name);
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
  ::close(fd);
  // If fewer bytes arrive than the size promised, the text is cut to what was read.
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  // Every line carries its own number, inside the generated range.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = at;
    while (e < text.size() && text[e] >= 32 && text[e] <= 126) ++e;
    const std::string line = text.substr(at, e - at);
    if (!line.empty()) {
      long number = 0;
      std::size_t d = 0;
      while (d < line.size() && line[d] >= '0' && line[d] <= '9' && d < 6) number = number * 10 + (line[d++] - '0');
      // A line without a leading number, or with one outside the generated range, is an error,
      // since it could overwrite lines elsewhere in the program.
      if (d == 0 || number < kFirstGenerated || number > kLastGenerated - 1) qSQLerr(167, kKindGenerator, 2, line);
    }
    at = e + 1;
  }
  return text;
}

void qSQLfile() {
  QueryState& q = query_state();
  if (q.files.empty()) qSQLerr(373, kKindGenerator, 1, "FROM");
  q.line = kFirstFileLine;
  q.end_line = kFirstEndLine;
  const int lftabl = uSSTfind("LFTABL$");
  // Takes the room the caller's table was dimensioned with, not its present length; 0 means that
  // there is no such table to save and restore.
  q.report.caller_lftabl = lftabl >= 0 ? static_cast<int>(uSSTmlen(lftabl)) : 0;
  // The foreign families' initialisers come first, so that a family no
  // package serves is refused at its initialiser.
  qSQLforeigninit();
  const int n = static_cast<int>(q.files.size());
  for (int r = 1; r <= n; ++r) {
    const QFile& file = file_at(r);
    const int type = qSQLreadtype(r);
    QFileLines& lines = lines_of(r);
    lines.init = q.line;
    file_init(r, type);
    if (file.kind == 3 && r > 1) {
      lines.zero = lines_of(r - 1).zero;
    } else {
      // These GOSUBs were left open until the routine's line was known. They are filled before
      // qSQLzerrec, while q.line still points to its first line.
      for (uint16_t hole : lines.zero_holes) qSQLenterline(hole, "GOSUB " + num(q.line), false);
      qSQLzerrec(r);
    }
    if (file.kind != 20) {
      lines.open = q.line;
      file_open(r, type);
    }
    const bool package_read = qSQLforeigntype(type) || type == kRelationalType;
    if (file.access == 0 && !package_read) {
      lines.blockread = q.line;
      const DictRecord f = file_record(r);
      // Only type 13 stores a length with each record, so the width of that field is passed for it
      // alone.
      qSQLblkread(r, type, f.be32(101), type == 13 ? record_length_field(r) : 0);
    }
    if (type != 2) {
      if (file.kind == 3 && r > 1) {
        lines.unpack = lines_of(r - 1).unpack;
      } else {
        qSQLunpack(r);
        // Filled after qSQLunpack, unlike the zero holes, because they take their target from
        // lines.unpack and not from q.line.
        for (uint16_t hole : lines.unpack_holes) qSQLenterline(hole, "GOSUB " + num(lines.unpack), false);
      }
    }
    // The same test as in file_init for files that need an index. Kind 20 has no open, key or read
    // subroutine of its own.
    if (file.kind != 20 && ((!sequential_type(type) && !scan_or_direct(file.access)) || type == 2)) {
      if (file.kind == 3 && r > 1) {
        lines.keypack = lines_of(r - 1).keypack;
        lines.keyunpack = lines_of(r - 1).keyunpack;
      } else if (type == kRelationalType && (q.all_relational || r > 1 || qSQLgetindf(file.file_name, 1) <= 0)) {
        qSQLrelapack(r);
      } else {
        qSQLpacind(r);
      }
    }
    if (file.kind != 20) {
      lines.read = q.line;
      qSQLfilread(r, type);
    }
  }
  logical_files_end();
}
