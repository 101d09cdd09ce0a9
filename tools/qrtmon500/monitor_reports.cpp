/*
 * Builds the monitor's text lines for locks, jobs, file control entries, library procedures and
 * semaphores, and prints them as a paged report or hands them to the window functions. report() is
 * the entry for the tables: without an installation it prints the status text, in window mode it
 * calls w2_report(), otherwise do_report() walks each table by index and skips unused slots. One
 * Pager runs through the whole of do_report(), so a refusal at a prompt ends everything that
 * follows. Job lines and their headings parse the same BBMONJOBFMT value on each call, which keeps
 * their columns in step.
 */
#include "monitor_reports.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "common/installation.h"
#include "common/job_texts.h"
#include "monitor_library.h"
#include "monitor_state.h"
#include "qrtmon500/window_mode.h"
#include "window_reports.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "qrt/sem_ops.h"

namespace {

constexpr std::size_t kLineLimit = 199;
// A page is full when the count passes 22: after a prompt it restarts at 1, so the 22nd line
// printed from there brings the next prompt.
constexpr int kPageLines = 22;

// The fields a BBMONJOBFMT pair can name, with their titles.
struct JobField {
  const char* name;
  const char* title;
  bool number;
};
// Names here must match the tests in field_value(), whose last return serves bbuser: a field added
// only here would show the BBUSER text.
constexpr JobField kJobFields[] = {
    {"job", "Job", true},         {"type", "Type", false},       {"pid", "PID", true},
    {"sys_4", "Sys_4", true},     {"stmt", "Stmt", false},       {"stat", "Stat", false},
    {"user", "User", false},      {"program", "Program", false}, {"machine", "Machine", false},
    {"device", "Device", false},  {"bbuser", "BBUSER", false},
};

struct FormatPair {
  std::string name;
  bool left = false;
  int width = 0;
  const JobField* field = nullptr;  // nullptr for "space"
};

// The pairs of BBMONJOBFMT, or the line that replaces every job line.
bool parse_job_format(const char* text, std::vector<FormatPair>& pairs, std::string& error) {
  // The text is a comma list of name and width in turn: "job,3,space,1,-user,10" gives the job
  // number right-aligned in 3, one blank, then the user left-aligned in 10.
  std::vector<std::string> words;
  std::stringstream in(text);
  for (std::string w; std::getline(in, w, ',');) words.push_back(w);
  for (std::size_t i = 0; i < words.size(); i += 2) {
    FormatPair p;
    p.name = words[i];
    std::string bare = p.name;
    if (!bare.empty() && bare[0] == '-') {
      p.left = true;
      bare.erase(0, 1);
    }
    if (bare != "space") {
      for (const JobField& f : kJobFields)
        if (bare == f.name) p.field = &f;
      if (!p.field) {
        error = "Invalid BBMONJOBFMT (token=" + p.name + ")";
        return false;
      }
    }
    // Only the first character must be a digit, which rules out a missing or negative width; atoi
    // then stops at the first non-digit, so "5x" counts as 5.
    if (i + 1 >= words.size() || words[i + 1].empty() || !std::isdigit(static_cast<unsigned char>(words[i + 1][0]))) {
      error = "Invalid BBMONJOBFMT (length expected)";
      return false;
    }
    p.width = std::atoi(words[i + 1].c_str());
    pairs.push_back(p);
  }
  return true;
}

// The width is a minimum: longer text is not cut and pushes the later fields right. The buffer
// bounds one field to 511 characters.
std::string aligned(const std::string& text, int width, bool left) {
  char buf[512];
  std::snprintf(buf, sizeof buf, left ? "%-*s" : "%*s", width, text.c_str());
  return buf;
}

std::string cut(std::string line) {
  if (line.size() > kLineLimit) line.resize(kLineLimit);
  return line;
}

// The procedure name of a job record: 14 bytes, three characters in each
// big-endian 16-bit word of base 40 (codes 0-3 " _$#", 4-13 the digits,
// 14-39 the letters), unpacked into 20 characters, trailing blanks removed.
std::string unpack_procedure(const uint8_t (&packed)[sizeof JOBREC::shproc]) {
  constexpr int kRadix = 40;
  constexpr std::size_t kNameChars = 20;
  static constexpr char kPunctuation[] = " _$#";
  const auto character = [](unsigned code) {
    // The remainder keeps the code within the 40 characters even for words above 63999, the
    // largest that three codes can make; 65535 / 1600 is 40 and becomes a blank.
    code %= kRadix;
    if (code < 4) return kPunctuation[code];
    if (code < 14) return static_cast<char>('0' + code - 4);
    return static_cast<char>('A' + code - 14);
  };
  std::string name;
  for (std::size_t at = 0; at + 1 < sizeof packed && name.size() < kNameChars; at += 2) {
    const unsigned word = static_cast<unsigned>(packed[at]) << 8 | packed[at + 1];
    // Dividing by 1600, 40 and 1 brings each code to the low end in turn: 23016 gives 14, 575 (15
    // after the remainder) and 23016 (16), which is "ABC". Seven words hold 21 characters, so the
    // size test drops the last.
    for (unsigned divisor : {kRadix * kRadix, kRadix, 1})
      if (name.size() < kNameChars) name += character(word / static_cast<unsigned>(divisor));
  }
  // For an all-blank name the search finds nothing and npos + 1 wraps to 0, so the whole string is
  // erased.
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

std::string field_value(const JobField& f, int job, const JOBREC& rec, ProgramShown shown) {
  const std::string name = f.name;
  if (name == "job") return std::to_string(job);
  if (name == "pid") return std::to_string(rec.pid);
  if (name == "sys_4") return std::to_string(rec.sys4);
  if (name == "type") return job_type_text(rec.type, true);
  if (name == "stmt") return job_stmt_text(rec, false);
  if (name == "stat") return job_stat_text(rec.status);
  if (name == "user") return record_text(rec.login, sizeof rec.login);
  if (name == "program") return GetJobProgname(rec, shown);
  if (name == "machine") return record_text(rec.machine, sizeof rec.machine);
  if (name == "device") return record_text(rec.device, sizeof rec.device);
  return record_text(rec.bbuser, sizeof rec.bbuser);
}

// Asks "MORE Y/N" and counts lines; false once the operator answered N or
// the input ended.
class Pager {
 public:
  bool ask() {
    std::printf("\nMORE Y/N ");
    std::string answer;
    if (!read_answer(answer) || (!answer.empty() && (answer[0] == 'N' || answer[0] == 'n'))) return false;
    lines_ = 1;
    return true;
  }
  void add(int n) { lines_ += n; }
  void set(int n) { lines_ = n; }
  // After one printed line; false when the report ends.
  bool line() { return ++lines_ <= kPageLines || ask(); }

 private:
  int lines_ = 0;
};

// Copies instead of casting, since the offsets taken from the library need not be aligned; the
// value is in the host's byte order.
uint32_t u32_at(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The procedure library's lines, one an entry of every in-use module;
// false when the installation holds no library.
bool library_lines(std::vector<std::string>& lines) {
  LibraryView view;
  if (!library_view(view)) return false;
  const unsigned char* lib = view.data;
  const std::size_t size = view.size;
  // Each block is a header, its state and length words first, followed by length bytes. Stepping
  // by at least the header size lets the walk end even over blocks of length 0.
  for (std::size_t at = 0; at + sizeof(SHLIBBLOCK) <= size;) {
    const uint32_t state = u32_at(lib + at);
    const uint32_t length = u32_at(lib + at + 4);
    // The loop condition has already shown that the header fits, so this subtraction cannot go
    // below zero, and a length reaching past the area stops the walk.
    if (state == kShlibEnd || length > size - at - sizeof(SHLIBBLOCK)) break;
    // A body must hold at least the 20-byte module name and two 4-byte words, the entry count and
    // the table offset.
    if (state != kShlibFree && length >= 28) {
      const unsigned char* body = lib + at + sizeof(SHLIBBLOCK);
      const std::string module(reinterpret_cast<const char*>(body), strnlen(reinterpret_cast<const char*>(body), 20));
      const uint32_t entries = u32_at(lib + at + 28);
      const uint32_t table = u32_at(lib + at + 32);
      // The table offset counts from the start of the library, not of the block. The ull makes the
      // sum 64-bit, so a large offset or count cannot wrap round and pass the test.
      for (uint32_t e = 0; e < entries && table + (e + 1) * 32ull <= size; ++e) {
        const unsigned char* entry = lib + table + e * 32;
        char line[128];
        // The module name stands only on its first entry's line; a module with no entries gives no
        // line at all.
        std::snprintf(line, sizeof line, "    %-20s%-15s   %5u       ", e == 0 ? module.c_str() : "",
                      std::string(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry), 20)).c_str(),
                      static_cast<unsigned>(be_get(entry + 20, 4)));
        std::string out = line;
        // Arguments are 8-byte items at another library offset; a first word of 1 shows as N, any
        // other as S.
        const uint32_t args = u32_at(entry + 24);
        const uint32_t list = u32_at(entry + 28);
        for (uint32_t a = 0; a < args && list + (a + 1) * 8ull <= size; ++a)
          out += u32_at(lib + list + a * 8) == 1 ? "N " : "S ";
        lines.push_back(out);
      }
    }
    at += sizeof(SHLIBBLOCK) + length;
  }
  return true;
}

// The procedure library of the segment, when the installation holds one.
void shlib_rep(Pager& pager) {
  std::vector<std::string> lines;
  if (!library_lines(lines)) return;
  if (!pager.ask()) return;
  std::printf("\n\n\n\t\t\t%s\n", "Shared Library Contents");
  std::printf(" \t\t\t%s\n\n", "-----------------------");
  std::printf("    %s\n", "Module              Entry           Line No.     Arguments");
  std::printf("    %s\n", "------              -----           --------     ---------");
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
}

void do_report() {
  Installation& inst = installation();
  Pager pager;
  std::printf("\n\n");
  std::printf("\t%s\n", "                  Lock Table Contents");
  std::printf("\t%s\n", "File-Name     Start-Pos      Last-Byte Ident. SYS(9)  PID  No.");
  std::printf("\t%s\n", "---------     ---------      --------- ------ ------ ----- ---");
  // Starts the count at 4 for the heading, so the first prompt comes after 19 lock lines.
  pager.set(4);
  for (int n = 0; n < inst.lock_entries(); ++n) {
    LOCKREC rec;
    LOCKHIGH high;
    uMonGETLK(n, rec, &high);
    if (!rec.in_use) continue;
    std::printf("\t%s %3d\n", lock_line(rec, high, inst.large).c_str(), n + 1);
    if (!pager.line()) return;
  }
  if (!pager.ask()) return;

  std::printf("\n\n%s\n", "                              Job Details");
  std::printf("%s\n%s\n", FormatJobHdr(2).c_str(), FormatJobHdr(3).c_str());
  pager.add(5);
  for (int n = 0; n < inst.hdr.njobs; ++n) {
    JOBREC rec;
    uMonGETjob(n, rec);
    if (!rec.in_use) continue;
    std::printf("%s\n", FormatJobText(n + 1, rec).c_str());
    if (!pager.line()) return;
  }
  if (!pager.ask()) return;

  std::printf("\n\n%s\n", "                             File Control");
  std::printf("%s\n", "File name     Count  Mode            Used by Process Id - sys(9)");
  std::printf("%s\n", "---- ----     -----  ---- ----------------------------------------------------");
  pager.add(5);
  for (int n = 0; n < inst.hdr.nfiles; ++n) {
    FCREC rec;
    uMonGETfc(n, rec);
    if (rec.count == 0) continue;
    std::printf("%s\n", file_line(n, rec).c_str());
    if (!pager.line()) return;
  }
  shlib_rep(pager);
  std::printf("\n");
  (void)pager.ask();
}

}  // namespace

std::string GetJobProgname(const JOBREC& rec, ProgramShown shown) {
  const std::string program = record_text(rec.program, sizeof rec.program);
  if (shown == ProgramShown::kProgram || !(installation().hdr.flags & kMhdrShlibTrace)) return program;
  // Zero bytes would unpack to blanks and leave a bare ">", so a record without a procedure falls
  // back to the program name.
  if (std::all_of(std::begin(rec.shproc), std::end(rec.shproc), [](uint8_t b) { return b == 0; })) return program;
  const std::string procedure = ">" + unpack_procedure(rec.shproc);
  // For a search both names are in one string, such as ">PROCprog", so either can be matched.
  return shown == ProgramShown::kSearch ? procedure + program : procedure;
}

std::string FormatJobText(int job, const JOBREC& rec, ProgramShown shown) {
  const char* format = uGETenv("BBMONJOBFMT");
  if (!format || !*format) {
    char line[512];
    // These widths are the default layout that FormatJobHdr()'s fixed headings go with; change
    // both together.
    std::snprintf(line, sizeof line, "%3d %4s %5ld %3d %5s %-5s %-10s %-10s %-7s %-8s %-6s", job,
                  job_type_text(rec.type, true).c_str(), static_cast<long>(rec.pid), rec.sys4,
                  job_stmt_text(rec, false).c_str(), job_stat_text(rec.status).c_str(),
                  record_text(rec.login, sizeof rec.login).c_str(), GetJobProgname(rec, shown).c_str(),
                  record_text(rec.machine, sizeof rec.machine).c_str(), record_text(rec.device, sizeof rec.device).c_str(),
                  record_text(rec.bbuser, sizeof rec.bbuser).c_str());
    return cut(line);
  }
  std::vector<FormatPair> pairs;
  std::string line;
  // On a bad format the parser has put its message in line, and that message stands in place of
  // the job line.
  if (!parse_job_format(format, pairs, line)) return cut(line);
  for (const FormatPair& p : pairs) {
    if (!p.field) line += std::string(p.width > 0 ? static_cast<std::size_t>(p.width) : 0, ' ');
    else line += aligned(field_value(*p.field, job, rec, shown), p.width, p.left);
    if (line.size() > kLineLimit) break;
  }
  return cut(line);
}

std::string FormatJobHdr(int kind) {
  const char* format = uGETenv("BBMONJOBFMT");
  if (!format || !*format) {
    return kind == 2 ? "Job Type  PID  Sys_4 Stmt Stat User       Program    Machine Device   BBUSER"
                     : "--- ----  ---  ----- ---- ---- ----       -------    ------- ------   ------";
  }
  std::vector<FormatPair> pairs;
  std::string line;
  // Both heading kinds return the message as it is, before the dashes are made.
  if (!parse_job_format(format, pairs, line)) return cut(line);
  for (const FormatPair& p : pairs) {
    if (!p.field) line += std::string(p.width > 0 ? static_cast<std::size_t>(p.width) : 0, ' ');
    else line += aligned(p.field->title, p.width, p.left);
    if (line.size() > kLineLimit) break;
  }
  // The dashes are made from the titles in place, so they keep the same columns: "Job Type"
  // becomes "--- ----".
  if (kind == 3)
    for (char& c : line)
      if (c != ' ') c = '-';
  return cut(line);
}

std::string lock_line(const LOCKREC& rec, const LOCKHIGH& high, bool large) {
  char line[128];
  std::snprintf(line, sizeof line, "%-10s %12lld %14lld %6ld %6d %5ld", record_text(rec.name, sizeof rec.name).c_str(),
                static_cast<long long>(lock_first_byte(rec, high, large)),
                static_cast<long long>(lock_last_byte(rec, high, large)), static_cast<long>(rec.id), rec.job,
                static_cast<long>(rec.pid));
  return line;
}

std::string file_line(int n, const FCREC& rec) {
  const Installation& inst = installation();
  std::vector<unsigned char> map(uGETfc_mask_size());
  uGETfc_mask(n, map.data());
  char line[64];
  std::snprintf(line, sizeof line, "%-13s%5d    %s  ", record_text(rec.name, sizeof rec.name).c_str(), rec.count,
                rec.exclusive ? "Ex" : "Sh");
  std::string jobs;
  for (int j = 1; j <= inst.hdr.njobs; ++j) {
    if (!uMonFCtest_bit(map.data(), j)) continue;
    const std::string one = std::to_string(j) + " ";
    // Stops before a number that would bring the list to 1024 characters, so no job number is cut
    // in half.
    if (jobs.size() + one.size() >= 1024) break;
    jobs += one;
  }
  return line + jobs;
}

void report() {
  if (!monitor().installed) {
    show_installed();
    return;
  }
  if (window_mode()) w2_report();
  else do_report();
}

void w2_procedures() {
  std::vector<std::string> lines;
  if (!monitor().installed || installation().shared_file() || !library_lines(lines)) return;
  w2_library(lines);
}

void semaphores() {
  const Installation& inst = installation();
  if (!monitor().installed || inst.shared_file()) return;
  std::vector<std::string> lines;
  lines.push_back(inst.use_recs ? "                  Using Test & Set Semaphores"
                                : "               Using Operating System Semaphores");
  lines.push_back("        Sem Type     Value  Last Pid  Pids waiting");
  static const char* const kNames[] = {"LOCK  ", "JOB   ", "SPROC ", "FILE  ", "SIGN  ", "MSG   "};
  const int count = inst.use_recs ? kSemRecCount : kFixedSems + inst.extra_sems;
  for (int n = 0; n < count; ++n) {
    char name[16];
    // The names cover the first six; kFixedSems must not go beyond them. Later ones are numbered
    // from 1, so index 6 is LOCK01, six characters like the padded names.
    if (n < kFixedSems) std::snprintf(name, sizeof name, "%s", kNames[n]);
    else std::snprintf(name, sizeof name, "LOCK%02d", n - 5);
    // A value other than 0 means the semaphore can be taken.
    const bool free = uSEMctl(inst.use_recs, inst.semid, n, kSemCtlValue, inst.sems()) != 0;
    char line[96];
    std::snprintf(line, sizeof line, "         %s        %s   %5d     %5d", name, free ? "FREE " : "INUSE",
                  uSEMctl(inst.use_recs, inst.semid, n, kSemCtlLastPid, inst.sems()),
                  uSEMctl(inst.use_recs, inst.semid, n, kSemCtlWaiting, inst.sems()));
    lines.push_back(line);
  }
  if (window_mode()) {
    w2_semaphores(lines);
    return;
  }
  std::printf("\n\n%s\n", lines[0].c_str());
  for (std::size_t i = 1; i < lines.size(); ++i) std::printf("%s\n", lines[i].c_str());
  std::printf("\n\n\t\t\tHit <CR> to continue....");
  std::string answer;
  (void)read_answer(answer);
}
