// Sorted and connected query reports through QSQL in a job of the demo
// installation's settings, each beside the same report written by hand in
// BASIC and the same query in SQLite:
//   - SORT BY AMT DES over 100,000 customers of 80 bytes (AMT is no index
//     field: the work file and $SORT; by hand the same two passes);
//   - 100,000 orders, in order-number order, each with its customer's name
//     (many to one through the customer's index; by hand KFIND when the
//     customer changes).
// Aim: within 1.5 times the hand-written programs. The job prints a mark
// before and after each phase; the marks are timed where their lines arrive.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Fills customer and order files in a copy of the demo installation, runs one BASIC job over them
// and compares times and lines of the reports. The same generators of numbers and amounts feed the
// keyed files and the SQLite tables, so the results can be compared line by line. Data and program
// must be in place before the job starts. Its five marks leave four gaps: QSQL sort, sort by hand,
// QSQL join, join by hand. The reports are read into strings after the job has ended and before
// the directory is removed.
constexpr int kRecords = 100000;
// The fields add up to these lengths: 6+20+2+4+48 = 80 and 6+6+4 = 16. The offsets stand again in
// the field definitions, the record builders and the UNPACK masks of the BASIC program, so a
// change of layout must be made in all of them.
constexpr int kCustomer = 80, kOrder = 16;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "bench_query_sort: %s\n", what);
  std::exit(1);
}

// Seconds on a clock that does not jump when the system time is set; only differences between two
// calls mean anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Six characters, the length of the key. The remainder keeps number 100000 within five digits as
// C00000, so numbers are unique only while kRecords is at most 100000.
std::string customer_number(int i) {
  char number[8];
  std::snprintf(number, sizeof number, "C%05d", i % 100000);
  return number;
}
std::string order_number(int i) {
  char number[8];
  std::snprintf(number, sizeof number, "R%05d", i % 100000);
  return number;
}
// 7919 shares no factor with 100000, so the amounts of records 1 to 100000 are all different: 1
// gives 7919 (79.19), 13 gives 2947 (29.47), 100000 gives 0. Without ties the descending sort has
// just one right order, and the reports can be compared as text.
int64_t amount(int i) { return (static_cast<int64_t>(i) * 7919) % 100000; }
// The customer of order i: scattered, so that it changes at every order.
int customer_of(int i) { return static_cast<int>((static_cast<int64_t>(i) * 37) % kRecords) + 1; }

// Describes both files in the dictionary, then builds records and index entries in memory and
// writes each file in one go. Any failure ends the benchmark, as nothing later can run without the
// data.
void write_data(const std::string& dir) {
  qrt_test::DictBuilder d;
  d.file("CUSTF", "IS", kCustomer, ' ', ' ', "", ' ', kCustomer);
  d.recn("CUST", "CUSTF", "Customers");
  d.field("CUSTF", {.name = "CUSTNO", .type = 'A', .length = 6, .position = 0});
  d.field("CUSTF", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
  d.field("CUSTF", {.name = "REGION", .type = 'A', .length = 2, .position = 26});
  d.field("CUSTF", {.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 28, .storage = 4});
  d.field("CUSTF", {.name = "REST", .type = 'A', .length = 48, .position = 32, .default_list = false});
  d.indf("CUSTF", 1, "BYNUM", {"CUSTNO"});
  d.file("ORDF", "IS", kOrder, ' ', ' ', "", ' ', kOrder);
  d.recn("ORDERS", "ORDF", "Orders");
  d.field("ORDF", {.name = "ORDNO", .type = 'A', .length = 6, .position = 0});
  d.field("ORDF", {.name = "OCUST", .type = 'A', .length = 6, .position = 6});
  d.field("ORDF", {.name = "OAMT", .type = '4', .length = 9, .decimals = 2, .position = 12, .storage = 4});
  d.indf("ORDF", 1, "BYORD", {"ORDNO"});
  // The query over ORDERS and CUST names no join condition; this connection pairs an order's OCUST
  // with the customer's CUSTNO.
  d.conn("ORDERS", "CUST", "ORDCUST", 1, 1, {{"OCUST", "CUSTNO"}});
  if (!d.write(dir)) die("cannot write the dictionary");
  // Each file starts with one blank record, so that the first real one lies at offset 80 or 16.
  // The BASIC loops take position 0 from the index as the end, so no record may lie there.
  std::string customers(kCustomer, '\0'), orders(kOrder, '\0');
  std::vector<std::pair<std::string, int64_t>> by_number, by_order;
  for (int i = 1; i <= kRecords; ++i) {
    // The offset must be taken before the record is appended: customer 1 is at 80, customer 2 at
    // 160.
    const int64_t at = static_cast<int64_t>(customers.size());
    customers += qrt_test::RecordBytes(kCustomer)
                     .text(0, customer_number(i), 6)
                     .text(6, "Name " + std::to_string(i), 20)
                     .text(26, "R" + std::to_string(i % 10), 2)
                     .number(28, amount(i), 4)
                     .text(32, "", 48)
                     .str();
    // Pairs are added in record order, not in key order: the last one, C00000, has the lowest key.
    by_number.emplace_back(customer_number(i), at);
    const int64_t oat = static_cast<int64_t>(orders.size());
    // 37 shares no factor with 100000 either, so each customer gets exactly one order and every
    // order finds its customer. Order 1 belongs to customer 38, order 2 to customer 75.
    orders += qrt_test::RecordBytes(kOrder)
                  .text(0, order_number(i), 6)
                  .text(6, customer_number(customer_of(i)), 6)
                  .number(12, amount(i + 1), 4)
                  .str();
    by_order.emplace_back(order_number(i), oat);
  }
  if (!qrt_test::write_file(dir + "/CUSTF", customers) || !qrt_test::write_key_file(dir + "/BYNUM", 6, by_number) ||
      !qrt_test::write_file(dir + "/ORDF", orders) || !qrt_test::write_key_file(dir + "/BYORD", 6, by_order))
    die("cannot write the data files");
}

// Writes the job's whole input: numbered program lines, then RUN and BYE. The subroutine at 900
// sets S to 77 before the call and takes any other value afterwards as a failure; it then stops
// the program, so the later marks stay away. The join at 500 uses strings dimensioned at 100 and
// the key K$ built at 120, so the sort by hand must run before it.
void write_program(const std::string& path) {
  // The stream is closed when the function returns, so the input is complete before main starts
  // the job.
  std::ofstream f(path);
  // A work record is 24 bytes, a 4-byte amount and a 20-byte name. L$ holds 91 of them (2184
  // bytes), since one more would pass 2200. Reading back takes 340 at a time (8160 bytes): of
  // 100,000 records, 294 blocks cover 99,960 and the last 40 come singly. Report lines are written
  // out once L$ passes 2000, which leaves room for one more line of at most 80 characters and its
  // line end.
  f << "10 DIM S$(257),Q$(80),O$(10)\n"
       "20 PRINT \"M0\" \\ Q$=\"LIST NAME AMT FROM CUST SORT BY AMT DES\" \\ O$=\"SORTQ\" \\ GOSUB 900\n"
       "30 PRINT \"M1\" \\ GOSUB 100 \\ PRINT \"M2\"\n"
       "40 Q$=\"LIST ORDNO NAME FROM ORDERS, CUST\" \\ O$=\"JOINQ\" \\ GOSUB 900\n"
       "50 PRINT \"M3\" \\ GOSUB 500 \\ PRINT \"M4\" \\ STOP\n"
       // The sort by hand: the records by index, each packed as the amount
       // and the name into a work file written in blocks, $SORT on the
       // amount descending, the work file read back in blocks, a line each.
       "100 DIM K$(18),P$(544),A$(6),R$(80),C$(6),N$(20),G$(2),L$(2200),M$(80),W$(24),B$(8160),D$(20)\n"
       "110 OPEN FILE(1,4),\"CUSTF\" \\ OPEN FILE(2,4),\"BYNUM\" \\ OPEN FILE(4,1),\"HANDW\" \\ CLOSE FILE(4)\n"
       "115 OPEN FILE(4,0),\"HANDW\" \\ OPEN FILE(3,1),\"HANDS\"\n"
       "120 K$=CHR$(2,2),CHR$(0,4),CHR$(0,2),\"BYNUM\",FILL$(0) \\ A$=FILL$(0) \\ L$=\"\" \\ W$=FILL$(0,24) \\ KFIND K$,P$,A$,R\n"
       "130 IF R=0 THEN 170\n"
       "140 READ FILE(1,ABS(R)),R$ \\ UNPACK \"S6S20S2L\",R$,C$,N$,G$,V \\ PACK \"LS20\",W$,V,N$\n"
       "150 IF LEN(L$)+24>2200 THEN WRITE FILE(4),L$(1,LEN(L$)) \\ L$=\"\"\n"
       "160 L$(0)=W$ \\ KNEXT K$,P$,A$,R \\ GOTO 130\n"
       "170 IF LEN(L$) THEN WRITE FILE(4),L$(1,LEN(L$))\n"
       "180 N=GPOS(4)/24 \\ POSITION FILE(4,0) \\ D$=CHR$(4,1),CHR$(N,4),CHR$(24,2),CHR$(0,4),CHR$(0,1),CHR$(1,1)\n"
       "190 D$(0)=CHR$(1,2),CHR$(4,2),CHR$(3,1) \\ $SORT D$ \\ CLOSE FILE(4) \\ OPEN FILE(4,3),\"HANDW\" \\ L$=\"\"\n"
       "195 P=0\n"
       "200 IF P>=N*24 THEN 260\n"
       // Whole blocks, then the last records one by one.
       "205 IF P+8160<=N*24 THEN READ FILE(4,P),B$ ELSE READ FILE(4,P),W$ \\ B$=W$\n"
       "210 B=LEN(B$) \\ P=P+B \\ FOR I=1 TO B-23 STEP 24\n"
       "220 UNPACK \"LS20\",B$(I),V,N$ \\ PRINT USING \"T3A20T24 F9.2L10T1Z\",N$,V,M$ \\ L$=L$,TRUN$(M$,1),\"<10>\"\n"
       "230 IF LEN(L$)>2000 THEN WRITE FILE(3),L$(1,LEN(L$)) \\ L$=\"\"\n"
       "240 NEXT I \\ GOTO 200\n"
       "260 IF LEN(L$) THEN WRITE FILE(3),L$(1,LEN(L$))\n"
       "270 CLOSE FILE(1) \\ CLOSE FILE(2) \\ CLOSE FILE(3) \\ CLOSE FILE(4) \\ DELETE \"HANDW\" \\ RETURN\n"
       // The join by hand: the orders by index, the customer found by its
       // key only when it changed.
       "500 DIM E$(18),F$(544),J$(6),X$(16),Y$(6),Z$(6),H$(6)\n"
       "510 OPEN FILE(5,4),\"ORDF\" \\ OPEN FILE(6,4),\"BYORD\" \\ OPEN FILE(1,4),\"CUSTF\" \\ OPEN FILE(2,4),\"BYNUM\"\n"
       "520 OPEN FILE(3,1),\"HANDJ\" \\ E$=CHR$(6,2),CHR$(0,4),CHR$(0,2),\"BYORD\",FILL$(0) \\ J$=FILL$(0) \\ L$=\"\"\n"
       "530 H$=\"\" \\ N$=\"\" \\ KFIND E$,F$,J$,Q\n"
       "540 IF Q=0 THEN 600\n"
       "550 READ FILE(5,ABS(Q)),X$ \\ UNPACK \"S6S6\",X$,Y$,Z$\n"
       "560 IF Z$=H$ THEN 570\n"
       "562 H$=Z$ \\ A$=Z$ \\ N$=\"\" \\ KFIND K$,P$,A$,R\n"
       "564 IF R<>0 AND A$=Z$ THEN READ FILE(1,ABS(R)),R$ \\ UNPACK \"S6S20\",R$,C$,N$\n"
       "570 PRINT USING \"T3A6T10A20L10T1Z\",Y$,N$,M$ \\ L$=L$,TRUN$(M$,1),\"<10>\"\n"
       "580 IF LEN(L$)>2000 THEN WRITE FILE(3),L$(1,LEN(L$)) \\ L$=\"\"\n"
       "590 KNEXT E$,F$,J$,Q \\ GOTO 540\n"
       "600 IF LEN(L$) THEN WRITE FILE(3),L$(1,LEN(L$))\n"
       "610 CLOSE FILE(1) \\ CLOSE FILE(2) \\ CLOSE FILE(3) \\ CLOSE FILE(5) \\ CLOSE FILE(6) \\ RETURN\n"
       "900 S$=FILL$(0) \\ S$(1,LEN(O$))=O$ \\ S$(61,62)=CHR$(60,2) \\ S$(63,64)=CHR$(80,2) \\ S$(114,114)=\"Y\" \\ S=77\n"
       "910 $CALL E,\"SQL\",1,Q$,S$,S\n"
       "920 IF S<>77 THEN PRINT \"FAILED\";S \\ STOP\n"
       "930 RETURN\n"
       "RUN\nBYE\n";
}

#if QRT_HAVE_SQLITE
// The same rows in SQLite: the sorted query and the join, each written to a
// file as the report's lines; the seconds of each.
std::pair<double, double> run_sqlite(const std::string& dir) {
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/bench.db").c_str(), &db) != SQLITE_OK) die("cannot open SQLite");
  // Journal and syncing are off because the database is scratch data that need not survive a
  // crash.
  sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               "CREATE TABLE cust(custno TEXT PRIMARY KEY, name TEXT, region TEXT, amt INTEGER);"
               "CREATE TABLE orders(ordno TEXT PRIMARY KEY, ocust TEXT, oamt INTEGER)",
               nullptr, nullptr, nullptr);
  // One transaction around all 200,000 inserts; otherwise each would be committed by itself.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* order = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO cust VALUES (?,?,?,?)", -1, &put, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO orders VALUES (?,?,?)", -1, &order, nullptr);
  for (int i = 1; i <= kRecords; ++i) {
    const std::string number = customer_number(i), name = "Name " + std::to_string(i),
                      region = "R" + std::to_string(i % 10);
    // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on strings that
    // end with this pass of the loop.
    sqlite3_bind_text(put, 1, number.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put, 3, region.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(put, 4, amount(i));
    sqlite3_step(put);
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(put);
    const std::string ordno = order_number(i), ocust = customer_number(customer_of(i));
    sqlite3_bind_text(order, 1, ordno.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(order, 2, ocust.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(order, 3, amount(i + 1));
    sqlite3_step(order);
    sqlite3_reset(order);
  }
  // Statements still open would keep sqlite3_close from closing the database.
  sqlite3_finalize(put);
  sqlite3_finalize(order);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // Timing starts after the load and the commit, so it covers the query and the writing of its
  // lines only.
  double t0 = now();
  write_amount_rows(db, "SELECT name, amt FROM cust ORDER BY amt DESC", dir + "/SQLITES");
  const double sorted = now() - t0;
  t0 = now();
  {
    FILE* out = std::fopen((dir + "/SQLITEJ").c_str(), "w");
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT o.ordno, c.name FROM orders o LEFT JOIN cust c ON c.custno = o.ocust ORDER BY o.ordno",
                       -1, &q, nullptr);
    while (sqlite3_step(q) == SQLITE_ROW) {
      // The outer join gives a null name for an order without a customer; it is written as empty
      // text, as the BASIC join does.
      const unsigned char* name = sqlite3_column_text(q, 1);
      // Order 1 gives "  R00001 Name 38", the columns of the BASIC mask. Trailing blanks are cut
      // because the program by hand trims its lines too.
      std::string l = "  " + std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))) + " " +
                      (name ? reinterpret_cast<const char*>(name) : "");
      while (!l.empty() && l.back() == ' ') l.pop_back();
      std::fprintf(out, "%s\n", l.c_str());
    }
    sqlite3_finalize(q);
    std::fclose(out);
  }
  const double joined = now() - t0;
  sqlite3_close(db);
  return {sorted, joined};
}
#endif

// "name: seconds" and the ratio to the hand-written program.
void report(const char* what, double qsql, double by_hand, bool same) {
  // The aim is tested on the unrounded ratio, so 1.504 is printed as 1.50 and still counts as NOT
  // met.
  std::printf("%s: QSQL %.3f s, by hand %.3f s; ratio %.2f (aim: at most 1.50) %s; lines %s\n", what, qsql, by_hand,
              qsql / by_hand, qsql / by_hand <= 1.5 ? "met" : "NOT met", same ? "equal" : "DIFFER");
}

}  // namespace

int main() {
  // An array and not a literal, because mkdtemp writes the real name over the X's.
  char dir_name[] = "/tmp/qrt-bench-query-sort-XXXXXX";
  if (!mkdtemp(dir_name)) die("no scratch directory");
  const std::string dir = dir_name;
  std::error_code ec;
  // Symbolic links are copied as links, and the error code takes the place of an exception.
  std::filesystem::copy(QRT_DEMO_DIR, dir,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
  if (ec) die("cannot copy the demo installation");
  write_data(dir);
  write_program(dir + "/bench.in");

  pid_t c = 0;
  FILE* from = start_demo_job(QRT500_PATH, dir, dir + "/bench.in", {{"QSQLMSG", "N"}}, &c);
  if (!from) die("pipe");
  double mark[5] = {};
  // One bit for each mark that has arrived.
  int seen = 0;
  std::string said;
  char line[512];
  while (from && std::fgets(line, sizeof line, from)) {
    // All output is kept, so that its end can be shown if the job fails.
    said += line;
    for (int p = 0; p < 5; ++p) {
      // A mark counts only at the very start of a line, so an M elsewhere in the output is
      // ignored.
      if (line[0] != 'M' || line[1] != static_cast<char>('0' + p)) continue;
      mark[p] = now();
      seen |= 1 << p;
    }
  }
  if (from) std::fclose(from);
  int status = 0;
  waitpid(c, &status, 0);
  // QSQL's reports are paged and lose their page headings here; those written by hand have none.
  const std::string sort_q = lines_of(dir + "/SORTQ", true), sort_h = lines_of(dir + "/HANDS", false);
  const std::string join_q = lines_of(dir + "/JOINQ", true), join_h = lines_of(dir + "/HANDJ", false);
#if QRT_HAVE_SQLITE
  // SQLite runs after the job has ended, so the two do not compete for the machine.
  const auto [sqlite_sorted, sqlite_joined] = run_sqlite(dir);
  const bool sqlite_sort_same = lines_of(dir + "/SQLITES", false) == sort_q;
  const bool sqlite_join_same = lines_of(dir + "/SQLITEJ", false) == join_q;
#endif
  std::filesystem::remove_all(dir);
  // 31 is all five bits. If the first query fails only M0 is seen (1); if the second fails, M0 to
  // M2 (7).
  if (seen != 31) {
    // At most the last 2000 characters, where the reason for the stop is likeliest to be.
    std::printf("the job did not finish (marks seen %d)\n%s\n", seen,
                said.substr(said.size() > 2000 ? said.size() - 2000 : 0).c_str());
    return 1;
  }
  std::printf("%d records of 80 bytes, %d orders of 16\n", kRecords, kRecords);
  // Two empty reports would compare as equal, so a report without lines is counted as different.
  report("SORT BY AMT DES (work file and $SORT)", mark[1] - mark[0], mark[2] - mark[1],
         sort_q == sort_h && !sort_q.empty());
  report("ORDERS to CUST, many to one        ", mark[3] - mark[2], mark[4] - mark[3],
         join_q == join_h && !join_q.empty());
#if QRT_HAVE_SQLITE
  // These ratios divide QSQL's time by SQLite's, so a value above 1 means that SQLite was faster.
  std::printf("SQLite on the same rows: ORDER BY amt DESC %.3f s (lines %s), the join %.3f s (lines %s); "
              "QSQL's ratios %.2f and %.2f\n",
              sqlite_sorted, sqlite_sort_same ? "equal" : "DIFFER", sqlite_joined, sqlite_join_same ? "equal" : "DIFFER",
              (mark[1] - mark[0]) / sqlite_sorted, (mark[3] - mark[2]) / sqlite_joined);
#else
  std::printf("SQLite not found: its comparison is skipped\n");
#endif
  // A missed aim or differing lines show in the printed text only; the exit status is still 0.
  return 0;
}
