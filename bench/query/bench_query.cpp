// Query reports through QSQL in a job of the demo installation's settings,
// over a customer file of 100,000 records of 80 bytes (number, name, one of
// ten regions, an amount in hundredths, the rest blank) with an index by
// number and one by region and number:
//   - the detail report by index with WHERE AMT>500, to a file;
//   - the GROUP BY REGION report with SUM and AVE of AMT, to a file;
//   - QSQL to QSQLEND of the detail query over an empty customer file, the
//     mean of 100 calls in one program (aim: under 20 ms a call);
//   - the job's VmRSS before and after 1,000 more such calls (aim: under
//     1 MB more);
//   - both reports again as BASIC programs written by hand (aim: QSQL within
//     1.5 times their time, their lines equal), and both queries in SQLite;
//   - the detail query over the same rows as a table of an SQL database
//     (SQLite through the QDM package and unixODBC), beside the same
//     written by hand in BASIC through QDM (aim: within 1.5 times) and the
//     query in SQLite alone.
// The job prints a mark before and after each phase; the marks are timed
// where their lines arrive.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if QRT_HAVE_SQLITE
#include "sqlite_rows.h"
#endif

#include "../common/demo_job.h"
#include "report_lines.h"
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

// The job's processor seconds (user and system) so far: the ratios by them
// hold on a machine that other work keeps busy, where the times between
// marks do not.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  unsigned long long user = 0, system = 0;
  // From the state (field 3): utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) user = std::strtoull(f.c_str(), nullptr, 10);
    if (i == 15) system = std::strtoull(f.c_str(), nullptr, 10);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);)
    if (l.rfind("VmRSS:", 0) == 0) return std::strtol(l.c_str() + 6, nullptr, 10);
  return -1;
}

constexpr int kMarks = 7;

// What a job said, and when each mark "M<p>" arrived with the job's VmRSS
// and processor time then.
struct JobRun {
  double mark[kMarks] = {};
  long rss[kMarks] = {};
  double cpu[kMarks] = {};  // the job's processor time at each mark
  int seen = 0;
  std::string said;
};

// Runs qrt500 in dir on the lines of input with the demo's settings and
// the further environment given, until it ends.
JobRun run_job(const std::string& dir, const std::string& input,
               const std::vector<std::pair<std::string, std::string>>& env) {
  JobRun r;
  std::vector<std::pair<std::string, std::string>> settings = {{"QSQLMSG", "N"}};
  settings.insert(settings.end(), env.begin(), env.end());
  pid_t c = 0;
  FILE* from = start_demo_job(QRT500_PATH, dir, dir + "/" + input, settings, &c);
  if (!from) die("pipe");
  char line[512];
  while (from && std::fgets(line, sizeof line, from)) {
    r.said += line;
    for (int p = 0; p < kMarks; ++p) {
      if (line[0] != 'M' || line[1] != static_cast<char>('0' + p)) continue;
      r.mark[p] = now();
      r.rss[p] = rss_kb(c);
      r.cpu[p] = cpu_seconds(c);
      r.seen |= 1 << p;
    }
  }
  if (from) std::fclose(from);
  int status = 0;
  waitpid(c, &status, 0);
  return r;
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
  // The same customers as a table of the SQL database, reached through
  // the data source "benchsrc".
  d.file("RCUST", "RE", 32);
  d.recn("RCUST", "RCUST", "Customers");
  d.field("RCUST", {.name = "CUSTNO", .type = 'A', .length = 6, .position = 0});
  d.field("RCUST", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
  d.field("RCUST", {.name = "REGION", .type = 'A', .length = 2, .position = 26});
  d.field("RCUST", {.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 28, .storage = 4});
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
       "80 PRINT \"M4\";S\n"
       // The detail report written by hand: by index, the record unpacked,
       // each line made by PRINT USING into a string, written in blocks.
       "90 DIM K$(18),P$(544),A$(6),R$(80),C$(6),N$(20),G$(2),L$(2200),M$(80)\n"
       "100 OPEN FILE(1,4),\"CUSTF\" \\ OPEN FILE(2,4),\"BYNUM\" \\ OPEN FILE(3,1),\"HAND\"\n"
       "110 K$=CHR$(2,2),CHR$(0,4),CHR$(0,2),\"BYNUM\",FILL$(0) \\ A$=FILL$(0) \\ L$=\"\"\n"
       "120 KFIND K$,P$,A$,R\n"
       "130 IF R=0 THEN 180\n"
       "140 READ FILE(1,ABS(R)),R$ \\ UNPACK \"S6S20S2L\",R$,C$,N$,G$,V\n"
       "150 IF V>50000 THEN PRINT USING \"T3A20T24 F9.2L10T1Z\",N$,V,M$ \\ L$=L$,TRUN$(M$,1),\"<10>\"\n"
       "160 IF LEN(L$)>2000 THEN WRITE FILE(3),L$(1,LEN(L$)) \\ L$=\"\"\n"
       "170 KNEXT K$,P$,A$,R \\ GOTO 130\n"
       "180 IF LEN(L$) THEN WRITE FILE(3),L$(1,LEN(L$))\n"
       "190 CLOSE FILE(3) \\ PRINT \"M5\" \\ GOSUB 300 \\ PRINT \"M6\" \\ STOP\n"
       // The GROUP BY REGION report written by hand: by the index of region
       // and number, a heading at each new region, each record's line, and
       // at each region's end and at the end the sum and the average
       // (rounded) between dashes lines.
       "300 DIM B$(8),D$(80),H$(2) \\ OPEN FILE(4,4),\"BYREGION\" \\ OPEN FILE(5,1),\"HANDG\"\n"
       "310 K$=CHR$(4,2),CHR$(0,4),CHR$(0,2),\"BYREGION\",FILL$(0) \\ B$=FILL$(0) \\ L$=\"\" \\ H$=\"\"\n"
       "320 S=0 \\ N=0 \\ T=0 \\ C=0 \\ KFIND K$,P$,B$,R\n"
       "330 IF R=0 THEN 420\n"
       "340 READ FILE(1,ABS(R)),R$ \\ UNPACK \"S6S20S2L\",R$,C$,N$,G$,V\n"
       "350 IF G$=H$ THEN 380\n"
       "360 GOSUB 500 \\ H$=G$\n"
       "370 PRINT USING \"T2'REGION : 'T11A2L10T1Z\",G$,M$ \\ L$=L$,\"<10>\",TRUN$(M$,1),\"<10>\"\n"
       "380 PRINT USING \"T3A2T10 F11.2T22 F9.2L10T1Z\",G$,V,V,M$ \\ L$=L$,TRUN$(M$,1),\"<10>\" \\ S=S+V \\ N=N+1\n"
       "390 IF LEN(L$)>2000 THEN WRITE FILE(5),L$(1,LEN(L$)) \\ L$=\"\"\n"
       "400 KNEXT K$,P$,B$,R \\ GOTO 330\n"
       "420 GOSUB 500 \\ S=T \\ N=C \\ GOSUB 520\n"
       "430 IF LEN(L$) THEN WRITE FILE(5),L$(1,LEN(L$))\n"
       "440 CLOSE FILE(5) \\ CLOSE FILE(4) \\ RETURN\n"
       "500 IF N=0 THEN RETURN\n"
       "510 T=T+S \\ C=C+N\n"
       "520 PRINT USING \"T10'-----------'T22'---------'L10T1Z\",M$ \\ D$=TRUN$(M$,1),\"<10>\"\n"
       "530 PRINT USING \"T10 F11.2T22 F9.2L10T1Z\",S,(S+INT(N/2))/N,M$ \\ L$=L$,D$,TRUN$(M$,1),\"<10>\",D$\n"
       "540 S=0 \\ N=0 \\ RETURN\n"
       "200 S$=FILL$(0) \\ S$(1,LEN(O$))=O$ \\ S$(61,62)=CHR$(60,2) \\ S$(63,64)=CHR$(80,2) \\ S$(114,114)=\"Y\" \\ S=77\n"
       "210 $CALL E,\"SQL\",1,Q$,S$,S\n"
       "220 IF S<>77 THEN PRINT \"FAILED\";S \\ STOP\n"
       "230 RETURN\n"
       "RUN\nBYE\n";
}

#if QRT_HAVE_SQLITE
// The same rows in SQLite (a file in the scratch directory, the number as
// its primary key): the detail query written to a file as the report's
// lines, and the grouped query; the seconds of each.
std::pair<double, double> run_sqlite(const std::string& dir) {
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/cust.db").c_str(), &db) != SQLITE_OK) die("cannot open SQLite");
  sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE cust(custno TEXT PRIMARY KEY, name TEXT, region TEXT, amt INTEGER)", nullptr, nullptr,
               nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* put = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO cust VALUES (?,?,?,?)", -1, &put, nullptr);
  for (int i = 1; i <= kRecords; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "C%05d", i % 100000);
    const std::string name = "Name " + std::to_string(i), region = "R" + std::to_string(i % 10);
    sqlite3_bind_text(put, 1, number, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put, 3, region.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(put, 4, (static_cast<int64_t>(i) * 7919) % 100000);
    sqlite3_step(put);
    sqlite3_reset(put);
  }
  sqlite3_finalize(put);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // The table the ODBC query reads: names blank-filled to their CHAR
  // width, amounts in units.
  sqlite3_exec(db,
               "CREATE TABLE rcust AS SELECT custno, substr(name || '                    ', 1, 20) AS name, region, "
               "amt / 100.0 AS amt FROM cust",
               nullptr, nullptr, nullptr);
  double t0 = now();
  write_amount_rows(db, "SELECT name, amt FROM cust WHERE amt > 50000 ORDER BY custno", dir + "/SQLITE");
  const double detail = now() - t0;
  t0 = now();
  sqlite3_stmt* g = nullptr;
  sqlite3_prepare_v2(db, "SELECT region, SUM(amt), AVG(amt) FROM cust GROUP BY region ORDER BY region", -1, &g,
                     nullptr);
  int groups = 0;
  while (sqlite3_step(g) == SQLITE_ROW) ++groups;
  sqlite3_finalize(g);
  const double grouped = now() - t0;
  sqlite3_close(db);
  if (groups != 10) die("SQLite gave other groups");
  return {detail, grouped};
}

// The ODBC report's query in SQLite alone, its lines written as the
// report's: the seconds.
double run_sqlite_table(const std::string& dir) {
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/cust.db").c_str(), &db) != SQLITE_OK) die("cannot open SQLite");
  const double t0 = now();
  FILE* out = std::fopen((dir + "/SQLITET").c_str(), "w");
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT NAME, AMT FROM RCUST WHERE AMT > 500", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW)
    std::fprintf(out, "  %-20s %9.2f\n", reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                 sqlite3_column_double(q, 1));
  sqlite3_finalize(q);
  std::fclose(out);
  const double took = now() - t0;
  sqlite3_close(db);
  return took;
}
#endif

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

  const JobRun job = run_job(dir, "bench.in", {});
  const double* mark = job.mark;
  const long* rss = job.rss;
  const double* cpu = job.cpu;
  const int seen = job.seen;
  const std::string& said = job.said;
  const auto detail = std::filesystem::file_size(dir + "/DETAIL", ec);
  const std::string qsql_lines = lines_of(dir + "/DETAIL", true), hand_lines = lines_of(dir + "/HAND", false);
  const std::string qsql_groups = lines_of(dir + "/GROUPS", true), hand_groups = lines_of(dir + "/HANDG", false);
#if QRT_HAVE_SQLITE
  const auto [sqlite_detail, sqlite_grouped] = run_sqlite(dir);
  const bool sqlite_same = lines_of(dir + "/SQLITE", false) == qsql_lines;
  // The detail query over the table in SQLite, through the QDM package,
  // unixODBC and the SQLite driver; beside it the same query in SQLite
  // alone. The rows come in the table's order: the lines are compared
  // sorted.
  std::ofstream(dir + "/odbcinst.ini") << "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
  std::ofstream(dir + "/odbc.ini") << "[benchsrc]\nDriver=SQLite3\nDatabase=" << dir << "/cust.db\n";
  std::ofstream(dir + "/odbc.in") << "10 DIM S$(257),Q$(80),O$(10)\n"
                                     "20 S$=FILL$(0) \\ S$(1,4)=\"ODBC\" \\ S$(61,62)=CHR$(60,2) \\ "
                                     "S$(63,64)=CHR$(80,2) \\ S$(114,114)=\"Y\" \\ S=77\n"
                                     "30 Q$=\"LIST NAME AMT FROM RCUST WHERE AMT>500\" \\ PRINT \"M0\"\n"
                                     "40 $CALL E,\"SQL\",1,Q$,S$,S\n"
                                     "50 PRINT \"M1\";S\n"
                                     // The same written by hand: the log-on,
                                     // the statement prepared and executed,
                                     // each row fetched and unpacked, its
                                     // line made by PRINT USING into a
                                     // string, written in blocks.
                                     "60 DIM L$(2200),M$(80),R$(100),N$(20),Q$(200) \\ L$=\"\"\n"
                                     "70 _LOGON (\"benchsrc\",\"\",\"\",T) \\ IF T THEN PRINT \"FAILED\";T \\ STOP\n"
                                     "80 Q$=\"SELECT NAME,AMT FROM RCUST WHERE AMT > 500\" \\ OPEN FILE(3,1),\"HANDO\"\n"
                                     "90 _SQL (\"1\",Q$,\"A20S4.2\",\"\",T) \\ IF T=0 THEN _EXEC (\"1\",\"\",T)\n"
                                     "100 IF T THEN PRINT \"FAILED\";T \\ STOP\n"
                                     "110 _FETCH (\"1\",R$,T) \\ IF T THEN 150\n"
                                     "120 UNPACK \"S20L\",R$,N$,V\n"
                                     "130 PRINT USING \"T3A20T24 F9.2L10T1Z\",N$,V,M$ \\ L$=L$,TRUN$(M$,1),\"<10>\"\n"
                                     "140 IF LEN(L$)>2000 THEN WRITE FILE(3),L$(1,LEN(L$)) \\ L$=\"\" \\ GOTO 110 ELSE GOTO 110\n"
                                     "150 IF LEN(L$) THEN WRITE FILE(3),L$(1,LEN(L$))\n"
                                     "160 CLOSE FILE(3) \\ _DELCUR (\"1\",T) \\ _LOGOFF (T) \\ PRINT \"M2\"\n"
                                     "RUN\nBYE\n";
  const JobRun odbc = run_job(dir, "odbc.in",
                              {{"ODBCSYSINI", dir}, {"ODBCINI", dir + "/odbc.ini"}, {"ODBCDLL", "libodbc.so.2"},
                               {"QSQLRELA", "benchsrc"}});
  const double sqlite_table = run_sqlite_table(dir);
  auto sorted_lines = [](std::string text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::vector<std::string> odbc_lines = sorted_lines(lines_of(dir + "/ODBC", true)),
                                 odbc_hand_lines = sorted_lines(lines_of(dir + "/HANDO", false)),
                                 table_lines = sorted_lines(lines_of(dir + "/SQLITET", false));
#endif
  std::filesystem::remove_all(dir);
  if (seen != (1 << kMarks) - 1) {
    std::printf("the job did not finish (marks seen %d)\n%s\n", seen,
                said.substr(said.size() > 2000 ? said.size() - 2000 : 0).c_str());
    return 1;
  }
  const double qsql = mark[1] - mark[0], by_hand = mark[5] - mark[4];
  std::printf("QSQL detail report by index, WHERE AMT>500, %d records: %.3f s (%ju bytes)\n", kRecords, qsql,
              static_cast<uintmax_t>(detail));
  std::printf("the same report written by hand in BASIC:                %.3f s; ratio %.2f (aim: at most 1.50) %s; "
              "detail lines %s (%zu and %zu bytes)\n",
              by_hand, qsql / by_hand, qsql / by_hand <= 1.5 ? "met" : "NOT met",
              qsql_lines == hand_lines ? "equal" : "DIFFER", qsql_lines.size(), hand_lines.size());
  auto first_difference = [](const std::string& a, const std::string& b) {
    if (a == b) return;
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t from = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    std::printf("first difference:\n%s\n%s\n", a.substr(from, 80).c_str(), b.substr(from, 80).c_str());
  };
  first_difference(qsql_lines, hand_lines);
  const double per_call = (mark[3] - mark[2]) / kEmptyCalls * 1000;
  const long growth = rss[4] - rss[3];
  const double grouped = mark[2] - mark[1], grouped_by_hand = mark[6] - mark[5];
  std::printf("QSQL GROUP BY REGION with SUM and AVE, %d records:      %.3f s\n", kRecords, grouped);
  std::printf("the same report written by hand in BASIC:                %.3f s; ratio %.2f (aim: at most 1.50) %s; "
              "report lines %s (%zu and %zu bytes)\n",
              grouped_by_hand, grouped / grouped_by_hand, grouped / grouped_by_hand <= 1.5 ? "met" : "NOT met",
              qsql_groups == hand_groups ? "equal" : "DIFFER", qsql_groups.size(), hand_groups.size());
  first_difference(qsql_groups, hand_groups);
  const double cpu_detail = cpu[1] - cpu[0], cpu_grouped = cpu[2] - cpu[1];
  const double cpu_detail_hand = cpu[5] - cpu[4], cpu_grouped_hand = cpu[6] - cpu[5];
  std::printf("the job's processor time: detail %.2f s by QSQL, %.2f s by hand, ratio %.2f; grouped %.2f s and "
              "%.2f s, ratio %.2f\n",
              cpu_detail, cpu_detail_hand, cpu_detail_hand > 0 ? cpu_detail / cpu_detail_hand : 0, cpu_grouped,
              cpu_grouped_hand, cpu_grouped_hand > 0 ? cpu_grouped / cpu_grouped_hand : 0);
#if QRT_HAVE_SQLITE
  std::printf("SQLite on the same rows: the detail query to a file %.3f s (lines %s), the grouped query %.3f s; "
              "QSQL's ratios %.2f and %.2f\n",
              sqlite_detail, sqlite_same ? "equal" : "DIFFER", sqlite_grouped, qsql / sqlite_detail,
              grouped / sqlite_grouped);
  if ((odbc.seen & 7) != 7 || odbc.said.find("M1 77") == std::string::npos) {
    std::printf("the ODBC job did not finish\n%s\n", odbc.said.substr(odbc.said.size() > 2000 ? odbc.said.size() - 2000 : 0).c_str());
  } else {
    const double through_odbc = odbc.mark[1] - odbc.mark[0];
    std::printf("QSQL detail query over the SQL table through ODBC:      %.3f s (%zu lines)\n", through_odbc,
                odbc_lines.size());
    const double odbc_by_hand = odbc.mark[2] - odbc.mark[1];
    std::printf("the same written by hand in BASIC through QDM:           %.3f s; ratio %.2f (aim: at most 1.50) %s; "
                "lines %s (%zu)\n",
                odbc_by_hand, through_odbc / odbc_by_hand, through_odbc / odbc_by_hand <= 1.5 ? "met" : "NOT met",
                odbc_lines == odbc_hand_lines ? "equal" : "DIFFER", odbc_hand_lines.size());
    const double cpu_odbc = odbc.cpu[1] - odbc.cpu[0], cpu_odbc_hand = odbc.cpu[2] - odbc.cpu[1];
    std::printf("the job's processor time: %.2f s by QSQL, %.2f s by hand, ratio %.2f\n", cpu_odbc, cpu_odbc_hand,
                cpu_odbc_hand > 0 ? cpu_odbc / cpu_odbc_hand : 0);
    std::printf("the same query in SQLite alone, to a file:               %.3f s; QSQL's ratio %.2f; lines %s (%zu)\n",
                sqlite_table, through_odbc / sqlite_table, odbc_lines == table_lines ? "equal" : "DIFFER",
                table_lines.size());
  }
#else
  std::printf("SQLite not found: its comparison is skipped\n");
#endif
  std::printf("QSQL to QSQLEND over an empty file, mean of %d calls:   %.2f ms (aim: under 20) %s\n", kEmptyCalls,
              per_call, per_call < 20 ? "met" : "NOT met");
  std::printf("VmRSS over %d more calls: %ld kB to %ld kB, %+ld kB (aim: under 1024) %s\n", kMemoryCalls, rss[3],
              rss[4], growth, growth < 1024 ? "met" : "NOT met");
  return 0;
}
