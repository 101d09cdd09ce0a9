// 100,000 records of 90 bytes with distinct 10-digit keys, added and then
// read in key order, as two BASIC programs in real jobs of the demo
// installation's settings, three runs each in turns (the figures are the
// medians):
//   - the native statements: GETREC, LWRITE and KADD; KFIND from the lowest
//     key, then KNEXT and LREAD to the end;
//   - the Calbrix dialect: CREATE of the data and key files, RKADD; RKREAD
//     of the lowest key, then RKNEXT to the end.
// The jobs run in an installation of the bench's own. The aim is the
// Calbrix program within 1.2 times the native one. The keys
// are "100" and the 7 digits of i x 7919 mod 1000003, made by the same
// subroutine in both programs. BENCH_KEYS sets another number of records;
// BENCH_ONLY=native or calbrix runs that program alone once, for a profile.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/bench_installation.h"
#include "../common/demo_job.h"
#include "files/keyed_create.h"

namespace {

const int kKeys = std::getenv("BENCH_KEYS") ? std::atoi(std::getenv("BENCH_KEYS")) : 100000;
constexpr int kKeyLen = 10, kRecLen = 90, kKeyBlocks = 30000, kRuns = 3;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "bench_calbrix: %s\n", what);
  std::exit(1);
}

// The key of record I into A$, as both programs make it.
const char* const kKeySubroutine =
    "200 X=I*7919-INT(I*7919/1000003)*1000003 \\ A$=\"100\" \\ Q=1000000\n"
    "210 E=INT(X/Q) \\ A$=A$,D0$(E+1,E+1) \\ X=X-E*Q \\ Q=INT(Q/10) \\ IF Q>0 THEN 210\n"
    "220 RETURN\n";

std::string native_program(const std::string& dir, int n) {
  char head[4096];
  std::snprintf(head, sizeof head,
                "10 DIM K$(18),P$(544),A$(10),R$(90),B$(90),LFTABL$(26),D0$(10)\n"
                "20 OPEN FILE(1,0),\"%s/natkeys\" \\ OPEN FILE(2,0),\"%s/natdata\"\n"
                "25 LOPEN FILE(1,2),\"BENCHDAT\",\"L\",90,%d,0\n"
                "30 K$=CHR$(0),CHR$(1),CHR$(0,6),\"BENCHKEY\"\n"
                "35 R$=\"          \" \\ FOR I=1 TO 8 \\ R$=R$,\"          \" \\ NEXT I\n"
                "36 D0$=\"0123456789\" \\ N=%d\n"
                "40 PRINT \"P0\"\n"
                "50 FOR I=1 TO N \\ GOSUB 200 \\ GETREC 1,R \\ R$(1,10)=A$ \\ LWRITE FILE(1,R),R$ \\ KADD K$,P$,A$,R "
                "\\ NEXT I\n"
                "60 PRINT \"P1\"\n"
                "90 A$=CHR$(0,10) \\ KFIND K$,P$,A$,R \\ C=0 \\ R=ABS(R)\n"
                "100 IF R=0 THEN 120\n"
                "110 LREAD FILE(1,R),B$ \\ C=C+1 \\ KNEXT K$,P$,A$,R \\ GOTO 100\n"
                "120 PRINT \"P2\";C \\ STOP\n",
                dir.c_str(), dir.c_str(), n + 1, n);
  return std::string(head) + kKeySubroutine + "RUN\nBYE\n";
}

std::string calbrix_program(int n) {
  char head[2048];
  std::snprintf(head, sizeof head,
                "10 DIM F$(80),C$(544),A$(10),R$(90),D$(90),D0$(10)\n"
                "20 CREATE \"CXDATA\", F$, \"D\", 90, %d \\ CREATE \"CXKEYS\", F$, \"I\", 10, %d\n"
                "30 OPEN FILE(1,0),\"CXDATA\" \\ OPEN FILE(2,0),\"CXKEYS\"\n"
                "35 R$=\"          \" \\ FOR I=1 TO 8 \\ R$=R$,\"          \" \\ NEXT I\n"
                "36 D0$=\"0123456789\" \\ N=%d\n"
                "40 PRINT \"P0\"\n"
                "50 FOR I=1 TO N \\ GOSUB 200 \\ R$(1,10)=A$ \\ RKADD 1, R, 2, C$, A$, S, R$ \\ NEXT I\n"
                "60 PRINT \"P1\"\n"
                "90 A$=CHR$(0,10) \\ RKREAD 1, R, 2, C$, A$, S, D$ \\ C=0\n"
                "100 IF S=4 THEN 120\n"
                "110 C=C+1 \\ RKNEXT 1, R, 2, C$, A$, S, D$ \\ GOTO 100\n"
                "120 PRINT \"P2\";C \\ STOP\n",
                n + 1, kKeyBlocks, n);
  return std::string(head) + kKeySubroutine + "RUN\nBYE\n";
}

struct Times {
  double add = 0, scan = 0;
  bool ran = false;
};

// Runs the program in a job whose directory is a copy of the demo
// installation's files; the phases timed where their lines arrive.
Times run_job(const std::string& dir, const std::string& program, bool calbrix) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  copy_demo_files(QRT_DEMO_DIR, dir);
  if (!calbrix) {
    const int kfd = QRTI_Init((dir + "/natkeys").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'I', kKeyLen,
                              kKeyBlocks, nullptr, 0, nullptr, 0);
    const int dfd = QRTI_Init((dir + "/natdata").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'D', kRecLen,
                              kKeys, nullptr, 0, nullptr, 1);
    if (kfd < 0 || dfd < 0) die("cannot create the native program's files");
    close(kfd);
    close(dfd);
  }
  const std::string prog = dir + "/program.in";
  if (FILE* f = std::fopen(prog.c_str(), "w")) {
    std::fputs(program.c_str(), f);
    std::fclose(f);
  } else {
    die("cannot write the program");
  }
  std::vector<std::pair<std::string, std::string>> settings = {{"BBSHARE", ""}};
  if (calbrix) settings.insert(settings.end(), {{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}});
  pid_t c = 0;
  FILE* from = start_demo_job(QRT500_PATH, dir, prog, settings, &c);
  if (!from) die("pipe");
  char line[512];
  double mark[3] = {};
  int seen = 0;
  long read_back = -1;
  std::string said;
  while (from && std::fgets(line, sizeof line, from)) {
    said += line;
    for (int p = 0; p < 3; ++p) {
      if (line[0] != 'P' || line[1] != '0' + p) continue;
      if (p < 2 && line[2] != '\n' && line[2] != '\r') continue;
      mark[p] = now();
      seen |= 1 << p;
      if (p == 2) read_back = std::strtol(line + 2, nullptr, 10);
    }
  }
  if (from) std::fclose(from);
  int status = 0;
  waitpid(c, &status, 0);
  Times t;
  if (seen != 7 || read_back != kKeys) {
    std::printf("%s program: did not finish (phases seen %d, records read %ld)\n%s\n", calbrix ? "Calbrix" : "native",
                seen, read_back, said.substr(said.size() > 2000 ? said.size() - 2000 : 0).c_str());
    return t;
  }
  t.add = mark[1] - mark[0];
  t.scan = mark[2] - mark[1];
  t.ran = true;
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
  char scratch[] = "/tmp/bench_calbrix_XXXXXX";
  if (!mkdtemp(scratch)) die("no scratch directory");
  const std::string base = scratch;
  ShmKeys keys;
  if (!install_bench_installation(0, 4, keys)) {
    std::filesystem::remove_all(base);
    die("no installation number free from 90");
  }
  if (const char* only = std::getenv("BENCH_ONLY")) {
    const bool cx = std::strcmp(only, "calbrix") == 0;
    const Times t = cx ? run_job(base + "/calbrix", calbrix_program(kKeys), true)
                       : run_job(base + "/native", native_program(base + "/native", kKeys), false);
    remove_installation(keys);
    std::filesystem::remove_all(base);
    std::printf("%s: %.3f s add, %.3f s read in key order\n", cx ? "RKADD / RKNEXT" : "native", t.add, t.scan);
    return t.ran ? 0 : 1;
  }
  std::vector<double> nat_add, nat_scan, cx_add, cx_scan;
  for (int run = 0; run < kRuns; ++run) {
    const Times n = run_job(base + "/native", native_program(base + "/native", kKeys), false);
    const Times c = run_job(base + "/calbrix", calbrix_program(kKeys), true);
    if (!n.ran || !c.ran) {
      remove_installation(keys);
      std::filesystem::remove_all(base);
      return 1;
    }
    nat_add.push_back(n.add);
    nat_scan.push_back(n.scan);
    cx_add.push_back(c.add);
    cx_scan.push_back(c.scan);
  }
  remove_installation(keys);
  std::filesystem::remove_all(base);
  const double na = median(nat_add), ns = median(nat_scan), ca = median(cx_add), cs = median(cx_scan);
  std::printf("%d records of %d bytes, medians of %d runs\n", kKeys, kRecLen, kRuns);
  std::printf("  %-34s %8.3f s add   %8.3f s read in key order\n", "GETREC, LWRITE, KADD / KNEXT, LREAD", na, ns);
  std::printf("  %-34s %8.3f s add   %8.3f s read in key order\n", "RKADD / RKNEXT", ca, cs);
  std::printf("  ratio (aim 1.2 at most)            %8.2f         %8.2f\n", na > 0 ? ca / na : 0, ns > 0 ? cs / ns : 0);
  return 0;
}
