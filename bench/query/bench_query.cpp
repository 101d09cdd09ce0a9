// Query reports through QSQL in a job of the demo installation's settings,
// over a customer file of 100,000 records of 80 bytes (number, name, one of
// ten regions, an amount in hundredths, the rest blank) with an index by
// number and one by region and number:
//   - the detail report by index with WHERE AMT>500, to a file;
//   - the GROUP BY REGION report with SUM and AVE of AMT, to a file;
//   - QSQL to QSQLEND of the detail query over an empty customer file, the
//     mean of 100 calls in one program (aim: under 20 ms a call);
//   - the job's VmRSS before and after 1,000 more such calls (aim: under
//     1 MB more).
// The job prints a mark before and after each phase; the marks are timed
// where their lines arrive.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/query_data.h"
#include "support/query_dictionary.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kRecord = 80;
constexpr int kEmptyCalls = 100;
constexpr int kMemoryCalls = 1000;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "bench_query: %s\n", what);
  std::exit(1);
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);)
    if (l.rfind("VmRSS:", 0) == 0) return std::strtol(l.c_str() + 6, nullptr, 10);
  return -1;
}

void customer_file(qrt_test::DictBuilder& d, const std::string& file, const std::string& record,
                   const std::string& by_number, const std::string& by_region) {
  d.file(file, "IS", kRecord, ' ', ' ', "", ' ', kRecord);
  d.recn(record, file, "Customers");
  d.field(file, {.name = "CUSTNO", .type = 'A', .length = 6, .position = 0});
  d.field(file, {.name = "NAME", .type = 'A', .length = 20, .position = 6});
  d.field(file, {.name = "REGION", .type = 'A', .length = 2, .position = 26});
  d.field(file, {.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 28, .storage = 4});
  d.field(file, {.name = "REST", .type = 'A', .length = 48, .position = 32, .default_list = false});
  d.indf(file, 1, by_number, {"CUSTNO"});
  d.indf(file, 2, by_region, {"REGION", "CUSTNO"});
}

void write_data(const std::string& dir) {
  qrt_test::DictBuilder d;
  customer_file(d, "CUSTF", "CUST", "BYNUM", "BYREGION");
  customer_file(d, "ECUSTF", "ECUST", "EBYNUM", "EBYREGION");
  if (!d.write(dir)) die("cannot write the dictionary");
  std::string bytes(kRecord, '\0');
  std::vector<std::pair<std::string, int64_t>> by_number, by_region;
  for (int i = 1; i <= kRecords; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "C%05d", i % 100000);
    const std::string region = "R" + std::to_string(i % 10);
    const int64_t at = static_cast<int64_t>(bytes.size());
    bytes += qrt_test::RecordBytes(kRecord)
                 .text(0, number, 6)
                 .text(6, "Name " + std::to_string(i), 20)
                 .text(26, region, 2)
                 .number(28, (static_cast<int64_t>(i) * 7919) % 100000, 4)
                 .text(32, "", 48)
                 .str();
    by_number.emplace_back(number, at);
    by_region.emplace_back(region + number, at);
  }
  if (!qrt_test::write_file(dir + "/CUSTF", bytes) || !qrt_test::write_key_file(dir + "/BYNUM", 6, by_number) ||
      !qrt_test::write_key_file(dir + "/BYREGION", 8, by_region) ||
      !qrt_test::write_file(dir + "/ECUSTF", std::string(kRecord, '\0')) ||
      !qrt_test::write_key_file(dir + "/EBYNUM", 6, {}) || !qrt_test::write_key_file(dir + "/EBYREGION", 8, {}))
    die("cannot write the data files");
}

void write_program(const std::string& path) {
  std::ofstream f(path);
  f << "10 DIM S$(257),Q$(80),O$(10)\n"
       "20 PRINT \"M0\" \\ Q$=\"LIST NAME AMT FROM CUST WHERE AMT>500\" \\ O$=\"DETAIL\" \\ GOSUB 200\n"
       "30 PRINT \"M1\" \\ Q$=\"LIST REGION SUM AMT AVE AMT FROM CUST GROUP BY REGION\" \\ O$=\"GROUPS\" \\ GOSUB 200\n"
       "40 PRINT \"M2\" \\ Q$=\"LIST NAME AMT FROM ECUST WHERE AMT>500\" \\ O$=\"EMPTY\"\n"
       "50 FOR J=1 TO "
    << kEmptyCalls
    << " \\ GOSUB 200 \\ NEXT J\n"
       "60 PRINT \"M3\"\n"
       "70 FOR J=1 TO "
    << kMemoryCalls
    << " \\ GOSUB 200 \\ NEXT J\n"
       "80 PRINT \"M4\";S \\ STOP\n"
       "200 S$=FILL$(0) \\ S$(1,LEN(O$))=O$ \\ S$(61,62)=CHR$(60,2) \\ S$(63,64)=CHR$(80,2) \\ S$(114,114)=\"Y\" \\ S=77\n"
       "210 $CALL E,\"SQL\",1,Q$,S$,S\n"
       "220 IF S<>77 THEN PRINT \"FAILED\";S \\ STOP\n"
       "230 RETURN\n"
       "RUN\nBYE\n";
}

}  // namespace

int main() {
  char dir_name[] = "/tmp/qrt-bench-query-XXXXXX";
  if (!mkdtemp(dir_name)) die("no scratch directory");
  const std::string dir = dir_name;
  // The job runs in a copy of the demo installation, its shared file there.
  std::error_code ec;
  std::filesystem::copy(QRT_DEMO_DIR, dir,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
  if (ec) die("cannot copy the demo installation");
  write_data(dir);
  write_program(dir + "/bench.in");

  int out[2];
  if (pipe(out) != 0) die("pipe");
  const pid_t c = fork();
  if (c == 0) {
    const int in = open((dir + "/bench.in").c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    ::setenv("BBENV", "./qrt.env", 1);
    ::setenv("QSQLMSG", "N", 1);
    execl(QRT500_PATH, "qrt500", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* from = fdopen(out[0], "r");
  double mark[5] = {};
  long rss[5] = {};
  int seen = 0;
  std::string said;
  char line[512];
  while (from && std::fgets(line, sizeof line, from)) {
    said += line;
    for (int p = 0; p < 5; ++p) {
      if (line[0] != 'M' || line[1] != static_cast<char>('0' + p)) continue;
      mark[p] = now();
      rss[p] = rss_kb(c);
      seen |= 1 << p;
    }
  }
  if (from) std::fclose(from);
  int status = 0;
  waitpid(c, &status, 0);
  const auto detail = std::filesystem::file_size(dir + "/DETAIL", ec);
  std::filesystem::remove_all(dir);
  if (seen != 31) {
    std::printf("the job did not finish (marks seen %d)\n%s\n", seen,
                said.substr(said.size() > 2000 ? said.size() - 2000 : 0).c_str());
    return 1;
  }
  const double per_call = (mark[3] - mark[2]) / kEmptyCalls * 1000;
  const long growth = rss[4] - rss[3];
  std::printf("QSQL detail report by index, WHERE AMT>500, %d records: %.3f s (%ju bytes)\n", kRecords,
              mark[1] - mark[0], static_cast<uintmax_t>(detail));
  std::printf("QSQL GROUP BY REGION with SUM and AVE, %d records:      %.3f s\n", kRecords, mark[2] - mark[1]);
  std::printf("QSQL to QSQLEND over an empty file, mean of %d calls:   %.2f ms (aim: under 20) %s\n", kEmptyCalls,
              per_call, per_call < 20 ? "met" : "NOT met");
  std::printf("VmRSS over %d more calls: %ld kB to %ld kB, %+ld kB (aim: under 1024) %s\n", kMemoryCalls, rss[3],
              rss[4], growth, growth < 1024 ? "met" : "NOT met");
  return 0;
}
