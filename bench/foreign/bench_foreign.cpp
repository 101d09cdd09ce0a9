// The foreign-file readers against the system's own keyed files, each read
// by a BASIC program in a job: 100,000 records of 100 bytes with 10-byte
// keys (65,536 for Thoroughbred, whose record numbers have 2 bytes), made by
// each format's writer, are read by a key-order scan (START, NEXT) and by
// GETs of every key in a random order; the same records in a key file and a
// data file of the system's own are read by KFIND and KNEXT with LREAD. The
// BBx and Thoroughbred records are converted by the format "A10A86N4". Each
// program runs three times; the figures are the medians, with the ratio of
// each phase to the keyed files' and whether it is within the aim of 1.5.
// BENCH_KEYS sets another number of records, BENCH_DIR the files' directory.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/bench_installation.h"
#include "../common/demo_job.h"
#include "bbx_writer.h"
#include "cisam_writer.h"
#include "files/keyed_create.h"
#include "icobol_writer.h"
#include "tb_writer.h"
#include "vision_writer.h"

namespace {

using foreign_writer::Record;

const int kKeys = std::getenv("BENCH_KEYS") ? std::atoi(std::getenv("BENCH_KEYS")) : 100000;
constexpr int kRecLen = 100;
constexpr int kRuns = 3;
constexpr double kAim = 1.5;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "bench_foreign: %s\n", what);
  std::exit(1);
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The key of record i (from 1), as the BASIC programs make it: "100" and the
// 7 digits of i x 7919 mod 1000003.
std::string key_of(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "100%07lld", static_cast<long long>(i) * 7919 % 1000003);
  return b;
}

std::vector<Record> records(int n) {
  std::vector<Record> rs;
  for (int i = 1; i <= n; ++i) {
    const std::string k = key_of(i);
    char filler[96];
    std::snprintf(filler, sizeof filler, "R%07d", i);
    const std::string middle = std::string(filler) + std::string(86 - std::strlen(filler), ' ');
    Record r;
    r.keys = {k};
    r.data = k + middle + "0000";
    r.fields = {k, middle, std::to_string(i)};
    rs.push_back(r);
  }
  return rs;
}

// The BASIC lines that make key A$ of record I (line 200 on), shared by the
// programs so that their loops cost the same.
const char* const kKeyLines =
    "200 X=I*7919-INT(I*7919/1000003)*1000003 \\ A$=\"100\" \\ Q=1000000\n"
    "210 E=INT(X/Q) \\ A$=A$,D$(E+1,E+1) \\ X=X-E*Q \\ Q=INT(Q/10) \\ IF Q>0 THEN 210\n"
    "220 RETURN\n";

// The foreign program: phase P0 to P1 the scan, P1 to P2 the GETs, P2 to P3
// as many CALLs that do nothing (ICSTOP), the floor of any call.
std::string foreign_program(const std::string& prefix, const std::string& open, int n) {
  char t[2048];
  std::snprintf(t, sizeof t,
                "10 DIM A$(10),R$(100),D$(10)\n"
                "20 %s \\ IF H<0 THEN PRINT \"OPEN FAILED\";H \\ STOP\n"
                "30 D$=\"0123456789\" \\ N=%d\n"
                "40 PRINT \"P0\"\n"
                "50 A$=\"0000000000\" \\ %sSTART H,0,A$,S \\ C=0\n"
                "60 %sNEXT H,0,R$,S \\ IF S THEN 70\n"
                "65 C=C+1 \\ GOTO 60\n"
                "70 PRINT \"P1\";C\n"
                "80 FOR J=1 TO N \\ I=J*7-INT(J*7/N)*N+1 \\ GOSUB 200 \\ %sGET H,0,A$,R$,S\n"
                "84 IF S THEN STOP\n"
                "85 IF R$(1,10)<>A$ THEN STOP\n"
                "86 NEXT J\n"
                "90 PRINT \"P2\"\n"
                "95 FOR J=1 TO N \\ ICSTOP \\ NEXT J \\ PRINT \"P3\" \\ STOP\n"
                "%sRUN\nBYE\n",
                open.c_str(), n, prefix.c_str(), prefix.c_str(), prefix.c_str(), kKeyLines);
  return t;
}

// The keyed files' program: P0 to P1 the records written (not compared),
// P1 to P2 the scan, P2 to P3 the lookups.
std::string keyed_program(const std::string& kpath, const std::string& dpath, int n) {
  char t[3072];
  std::snprintf(t, sizeof t,
                "10 DIM K$(18),P$(544),A$(10),R$(100),B$(100),D$(10),M$(86),LFTABL$(26)\n"
                "20 OPEN FILE(1,0),\"%s\" \\ OPEN FILE(2,0),\"%s\"\n"
                "25 LOPEN FILE(1,2),\"BENCHDAT\",\"L\",100,%d,0\n"
                "30 K$=CHR$(0),CHR$(1),CHR$(0,6),\"BENCHKEY\"\n"
                "35 M$=\"\" \\ FOR I=1 TO 86 \\ M$=M$,\" \" \\ NEXT I\n"
                "36 D$=\"0123456789\" \\ N=%d\n"
                "40 PRINT \"P0\"\n"
                "50 FOR I=1 TO N \\ GOSUB 200 \\ GETREC 1,R \\ R$=A$,M$,\"0000\" \\ LWRITE FILE(1,R),R$ \\ KADD K$,P$,A$,R \\ NEXT I\n"
                "60 PRINT \"P1\"\n"
                "70 A$=\"0000000000\" \\ KFIND K$,P$,A$,R \\ C=0 \\ R=ABS(R)\n"
                "80 IF R=0 THEN 95\n"
                "90 LREAD FILE(1,R),B$ \\ C=C+1 \\ KNEXT K$,P$,A$,R \\ GOTO 80\n"
                "95 PRINT \"P2\";C\n"
                "100 FOR J=1 TO N \\ I=J*7-INT(J*7/N)*N+1 \\ GOSUB 200 \\ KFIND K$,P$,A$,R\n"
                "104 LREAD FILE(1,R),B$\n"
                "105 IF B$(1,10)<>A$ THEN STOP\n"
                "106 NEXT J\n"
                "110 PRINT \"P3\" \\ STOP\n"
                "%sRUN\nBYE\n",
                kpath.c_str(), dpath.c_str(), n + 1, n, kKeyLines);
  return t;
}

// Runs the program in a job in a copy of the demo installation's files; the
// times at which its phase tags arrived, and the count printed with the
// tag "P<count>" (of the records scanned).
struct Phases {
  std::vector<double> at;
  long scanned = -1;
  bool ok = false;
};

Phases run_job(const std::string& dir, const std::string& program, int tags, int count_tag) {
  const std::string prog = dir + "/program.in", job_dir = dir + "/demo";
  FILE* f = std::fopen(prog.c_str(), "w");
  if (!f) die("cannot write a BASIC program");
  std::fputs(program.c_str(), f);
  std::fclose(f);
  std::filesystem::create_directories(job_dir);
  copy_demo_files(QRT_DEMO_DIR, job_dir);
  pid_t c = 0;
  FILE* from = start_demo_job(QRT500_PATH, job_dir, prog, {{"BBSHARE", ""}}, &c);
  if (!from) die("pipe");
  Phases p;
  p.at.assign(static_cast<std::size_t>(tags), 0);
  int seen = 0;
  std::string said;
  char line[512];
  while (from && std::fgets(line, sizeof line, from)) {
    said += line;
    if (line[0] != 'P' || line[1] < '0' || line[1] >= '0' + tags) continue;
    const int tag = line[1] - '0';
    if (tag != count_tag && line[2] != '\n' && line[2] != '\r') continue;
    p.at[static_cast<std::size_t>(tag)] = now();
    seen |= 1 << tag;
    if (tag == count_tag) p.scanned = std::strtol(line + 2, nullptr, 10);
  }
  if (from) std::fclose(from);
  int status = 0;
  waitpid(c, &status, 0);
  p.ok = seen == (1 << tags) - 1;
  if (std::getenv("BENCH_SHOW")) std::printf("%s\n", said.c_str());
  if (!p.ok) std::printf("a program did not finish:\n%s\n", said.substr(said.size() > 1500 ? said.size() - 1500 : 0).c_str());
  return p;
}

struct Times {
  double scan = 0, lookup = 0, calls = 0;
  bool ran = false;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Series {
  std::string name;
  int records = 0;
  std::vector<Times> runs;
  Times median_times() const {
    std::vector<double> s, l, c;
    for (const Times& t : runs)
      if (t.ran) {
        s.push_back(t.scan);
        l.push_back(t.lookup);
        c.push_back(t.calls);
      }
    Times m;
    if (s.empty()) return m;
    m.scan = median(s);
    m.lookup = median(l);
    m.calls = median(c);
    m.ran = true;
    return m;
  }
};

Times keyed_run(const std::string& dir, int n) {
  const std::string kpath = dir + "/keys", dpath = dir + "/data";
  const int kfd = QRTI_Init(kpath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'I', 10, 30000, nullptr, 0, nullptr, 0);
  const int dfd = QRTI_Init(dpath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'D', kRecLen, n, nullptr, 0, nullptr, 1);
  if (kfd < 0 || dfd < 0) die("cannot create the keyed files");
  close(kfd);
  close(dfd);
  const Phases p = run_job(dir, keyed_program(kpath, dpath, n), 4, 2);
  if (p.ok && p.scanned != n) std::printf("keyed files: the scan read %ld records of %d\n", p.scanned, n);
  std::filesystem::remove(kpath);
  std::filesystem::remove(dpath);
  Times t;
  if (!p.ok || p.scanned != n) return t;
  t.scan = p.at[2] - p.at[1];
  t.lookup = p.at[3] - p.at[2];
  t.ran = true;
  return t;
}

struct Format {
  const char* name;
  const char* prefix;
  int most;  // records the format can hold
};

const Format kFormats[] = {
    {"C-ISAM", "CI", 1 << 30},   {"ICOBOL V6", "IC", 1 << 30}, {"Thoroughbred", "TB", 65536},
    {"BBx", "BBX", 1 << 30},     {"Vision", "ACU", 1 << 30},
};

// Writes format f's files of n records into dir; the open statement.
std::string write_files(int f, const std::string& dir, int n) {
  const std::vector<Record> rs = records(n);
  std::string base = dir + "/" + kFormats[f].prefix;
  for (std::size_t i = dir.size() + 1; i < base.size(); ++i) base[i] = static_cast<char>(std::tolower(base[i]));
  switch (f) {
    case 0: {
      foreign_writer::CisamOptions o;
      o.record_length = kRecLen;
      o.key_parts = {{10}};
      foreign_writer::write_cisam(base + ".idx", base + ".dat", o, rs);
      return "CIOPEN \"" + base + "\",0,H";
    }
    case 1: {
      foreign_writer::IcobolOptions o;
      o.variant = 0;
      o.record_length = kRecLen;
      o.key_lengths = {10};
      foreign_writer::write_icobol(base + ".nx", base + ".xd", o, rs);
      return "ICOPEN \"" + base + "\",0,H";
    }
    case 2: {
      foreign_writer::TbOptions o;
      o.key_length = 10;
      foreign_writer::write_tb(base, o, rs);
      return "TBOPEN \"" + base + "\",0,\"A10A86N4\",H";
    }
    case 3: {
      foreign_writer::BbxOptions o;
      o.key_parts = {{10}};
      foreign_writer::write_bbx(base, o, rs);
      return "BBXOPEN \"" + base + "\",0,\"A10A86N4\",H";
    }
    default: {
      foreign_writer::VisionOptions o;
      o.block_size = 1024;
      o.max_length = kRecLen;
      o.key_lengths = {10};
      foreign_writer::write_vision(base, o, rs);
      return "ACUOPEN \"" + base + "\",0,\"\",H";
    }
  }
}

Times foreign_run(int f, const std::string& dir, int n, const std::string& open) {
  const Phases p = run_job(dir, foreign_program(kFormats[f].prefix, open, n), 4, 1);
  Times t;
  if (p.ok && p.scanned != n) std::printf("%s: the scan read %ld records of %d\n", kFormats[f].name, p.scanned, n);
  if (!p.ok || p.scanned != n) return t;
  t.scan = p.at[1] - p.at[0];
  t.lookup = p.at[2] - p.at[1];
  t.calls = p.at[3] - p.at[2];
  t.ran = true;
  return t;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/bench_foreignXXXXXX";
  const char* d = std::getenv("BENCH_DIR");
  const std::string dir = d ? d : mkdtemp(tmpl);
  std::printf("%d records of %d bytes with 10-byte keys (Thoroughbred at most 65536), files in %s\n", kKeys, kRecLen,
              dir.c_str());
  ::setenv("BBMONLOGDIR", dir.c_str(), 1);
  ShmKeys inst_keys;
  if (!install_bench_installation(0, 4, inst_keys)) die("no installation number free from 90");
  std::vector<Series> keyed, foreign;
  for (const Format& f : kFormats) {
    const int n = std::min(kKeys, f.most);
    if (std::none_of(keyed.begin(), keyed.end(), [&](const Series& s) { return s.records == n; }))
      keyed.push_back({"keyed files (" + std::to_string(n) + ")", n, {}});
    foreign.push_back({f.name, n, {}});
  }
  std::vector<std::string> opens;
  for (std::size_t f = 0; f < foreign.size(); ++f) opens.push_back(write_files(static_cast<int>(f), dir, foreign[f].records));
  for (int run = 0; run < kRuns; ++run) {
    for (Series& s : keyed) s.runs.push_back(keyed_run(dir, s.records));
    // Each format's files have names of their own: written once, read each run.
    for (std::size_t f = 0; f < foreign.size(); ++f)
      foreign[f].runs.push_back(foreign_run(static_cast<int>(f), dir, foreign[f].records, opens[f]));
  }
  remove_installation(inst_keys);
  for (const Series& s : keyed) {
    const Times t = s.median_times();
    std::printf("%-26s scan %7.3f s   GETs %7.3f s\n", s.name.c_str(), t.scan, t.lookup);
  }
  bool all = true;
  for (const Series& s : foreign) {
    const Times t = s.median_times();
    const auto k = std::find_if(keyed.begin(), keyed.end(), [&](const Series& x) { return x.records == s.records; });
    const Times base = k->median_times();
    if (!t.ran || !base.ran) {
      std::printf("%-26s not run\n", s.name.c_str());
      all = false;
      continue;
    }
    const double rs = t.scan / base.scan, rl = t.lookup / base.lookup;
    const bool met = rs <= kAim && rl <= kAim;
    all = all && met;
    std::printf("%-26s scan %7.3f s (%.2fx)   GETs %7.3f s (%.2fx)   aim %s   (as many empty CALLs: %.3f s)\n",
                s.name.c_str(), t.scan, rs, t.lookup, rl, met ? "met" : "not met", t.calls);
  }
  std::printf("aim: every format within %.1fx of the keyed files on each phase: %s\n", kAim, all ? "met" : "not met");
  if (!d) std::filesystem::remove_all(dir);
  return 0;
}
