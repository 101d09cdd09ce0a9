// Inserts 100,000 rows of "A10 N4 S8.2 D B" with parameters in one transaction
// and fetches them again, three ways in the same run: a BASIC program through
// QDM in qrt500, this program through unixODBC directly, and this program
// through sqlite3's C API with a prepared statement. Prints each phase's time
// and the ratios; the aims are QDM within 1.5 times the direct ODBC program
// on each phase, and its fetch within 3 times sqlite3's own.
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;
// All three programs run these same statements, each on a database file of its own, so the plain
// CREATE TABLE finds no table t there already.
constexpr const char* kCreate = "CREATE TABLE t (a CHAR(10), n INTEGER, s DOUBLE, d CHAR(23), b CHAR(1))";
constexpr const char* kInsert = "INSERT INTO t VALUES (?,?,?,?,?)";
constexpr const char* kSelect = "SELECT a,n,s,d,b FROM t";

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Times are in seconds; rows counts what the fetch phase got back, which main compares with kRows.
struct Phases {
  double insert = 0, fetch = 0;
  long rows = 0;
};

// Writes one driver entry and two data sources, qdm and odbc, each with its own database file. The
// loop opens odbc.ini once per name, so it has to append: truncating would leave only the second
// source.
void write_ini(const std::filesystem::path& dir) {
  std::ofstream(dir / "odbcinst.ini") << "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
  for (const char* name : {"qdm", "odbc"})
    std::ofstream(dir / "odbc.ini", std::ios::app)
        << "[" << name << "]\nDriver=SQLite3\nDatabase=" << (dir / (std::string(name) + ".db")).string() << "\n";
}

// The BASIC program: markers before and after each phase, timed as they
// arrive.
Phases through_qdm() {
  const std::vector<std::string> lines = {
      "10 DIM R$(27),O$(27)",
      "20 $CALL S,\"QDM\",0,\"qdm\",\"\",\"\",ST",
      std::string("30 $CALL S,\"QDM\",2,\"C\",\"") + kCreate + "\",\"\",\"\",ST",
      "40 $CALL S,\"QDM\",3,\"C\",\"\",ST",
      std::string("50 $CALL S,\"QDM\",2,\"I\",\"") + kInsert + "\",\"\",\"A10 N4 S8.2 D B\",ST",
      "60 R$=\"abcdefghij\",CHR$(0),CHR$(0),CHR$(0),CHR$(7),CHR$(255),CHR$(255),CHR$(255),CHR$(255)",
      "70 R$=R$,CHR$(255),CHR$(255),CHR$(251),CHR$(55),CHR$(1),CHR$(52),CHR$(215),CHR$(184),\"Y\"",
      "80 PRINT \"GO1\" \\ $CALL S,\"QDM\",18,ST",
      "90 FOR I=1 TO " + std::to_string(kRows) + " \\ $CALL S,\"QDM\",3,\"I\",R$,ST \\ NEXT I",
      "100 $CALL S,\"QDM\",6,ST \\ PRINT \"DONE1\"",
      std::string("110 $CALL S,\"QDM\",2,\"Q\",\"") + kSelect + "\",\"A10 N4 S8.2 D B\",\"\",ST",
      "120 $CALL S,\"QDM\",3,\"Q\",\"\",ST \\ N=0 \\ PRINT \"GO2\"",
      "130 $CALL S,\"QDM\",4,\"Q\",O$,ST \\ IF ST=0 THEN N=N+1 \\ GOTO 130",
      "140 PRINT \"DONE2\";N",
      "RUN",
      "BYE",
  };
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) std::exit(3);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    // The child drops its copy of the write end; holding it, it would never see end of file on its
    // own input.
    close(in[1]);
    close(out[0]);
    if (chdir(QRT_DEMO_DIR) != 0) _exit(3);
    setenv("BBENV", "./qrt.env", 1);
    execl(QRT500_PATH, QRT500_PATH, static_cast<char*>(nullptr));
    _exit(3);
  }
  close(in[0]);
  // The read loop below ends only when no process holds the write end any more, so the parent must
  // give up its copy.
  close(out[1]);
  std::string text;
  for (const std::string& l : lines) text += l + "\r";
  // The whole program is written before any output is read. At around a kilobyte it fits in a
  // Linux pipe's usual buffer, so the write does not wait for the child; a short write ends the
  // bench.
  if (write(in[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(3);
  close(in[1]);
  Phases p;
  std::string seen;
  double go1 = 0, done1 = 0, go2 = 0, done2 = 0;
  char buf[4096];
  // Each chunk gets one time stamp, and the search covers everything seen so far, so a marker
  // split between two reads is still found. A time of zero means not seen yet, which keeps the
  // first sighting. The newline in the pattern keeps the program's own text from matching, since
  // there a quote stands before GO1.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
    seen.append(buf, static_cast<std::size_t>(n));
    const double t = now();
    if (!go1 && seen.find("\nGO1") != std::string::npos) go1 = t;
    if (!done1 && seen.find("\nDONE1") != std::string::npos) done1 = t;
    if (!go2 && seen.find("\nGO2") != std::string::npos) go2 = t;
    if (!done2 && seen.find("\nDONE2") != std::string::npos) {
      done2 = t;
      // The 6 skips the newline and DONE2; atol passes over blanks, so "DONE2 100000" gives
      // 100000.
      p.rows = std::atol(seen.c_str() + seen.find("\nDONE2") + 6);
    }
  }
  close(out[0]);
  waitpid(pid, nullptr, 0);
  if (!done2) {
    std::fprintf(stderr, "the BASIC program did not finish:\n%s\n", seen.c_str());
    std::exit(1);
  }
  // Starting qrt500, entering the program and creating the table all come before GO1, so they
  // count in neither phase.
  p.insert = done1 - go1;
  p.fetch = done2 - go2;
  return p;
}

bool ok(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

Phases through_odbc() {
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT st;
  SQLAllocEnv(&env);
  SQLAllocConnect(env, &dbc);
  // The name odbc is looked up in the ini files that main has put in the environment, so main must
  // set that up first.
  if (!ok(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DSN=odbc;", SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
    std::exit(2);
  SQLAllocStmt(dbc, &st);
  SQLExecDirect(st, (SQLCHAR*)kCreate, SQL_NTS);
  SQLFreeStmt(st, SQL_DROP);
  Phases p;
  const double t0 = now();
  // With autocommit left on, every SQLExecute would be a transaction of its own. The switch, the
  // prepare, the binding and the commit all fall inside the insert time.
  SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
  SQLAllocStmt(dbc, &st);
  SQLPrepare(st, (SQLCHAR*)kInsert, SQL_NTS);
  // No room for a terminating zero: the driver takes the length from la. SQLExecute reads the
  // bound buffers and lengths at each call, so they must stay alive and in place until the insert
  // loop is over.
  char a[10];
  SQLINTEGER n = 7;
  double s = -12.25;
  char d[24] = "2024-03-12 00:00:00.000";
  char b[2] = "1";
  SQLLEN la = 10, ln = 4, ls = 8, ld = 23, lb = 1;
  std::memcpy(a, "abcdefghij", 10);
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0, a, 10, &la);
  SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 4, 0, &n, 4, &ln);
  SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 8, 0, &s, 8, &ls);
  SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 23, 0, d, 23, &ld);
  SQLBindParameter(st, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, b, 1, &lb);
  for (int i = 0; i < kRows; ++i)
    if (!ok(SQLExecute(st))) std::exit(2);
  SQLTransact(nullptr, dbc, SQL_COMMIT);
  SQLFreeStmt(st, SQL_DROP);
  p.insert = now() - t0;
  const double t1 = now();
  SQLAllocStmt(dbc, &st);
  SQLPrepare(st, (SQLCHAR*)kSelect, SQL_NTS);
  // Each text buffer has one byte more than its column, for the zero that ODBC adds: 10 + 1, 23 +
  // 1 and 1 + 1.
  char oa[11], od[24], ob[2];
  SQLINTEGER on;
  double os;
  SQLLEN r[5];
  SQLBindCol(st, 1, SQL_C_CHAR, oa, 11, &r[0]);
  SQLBindCol(st, 2, SQL_C_LONG, &on, 4, &r[1]);
  SQLBindCol(st, 3, SQL_C_DOUBLE, &os, 8, &r[2]);
  SQLBindCol(st, 4, SQL_C_CHAR, od, 24, &r[3]);
  SQLBindCol(st, 5, SQL_C_CHAR, ob, 2, &r[4]);
  SQLExecute(st);
  while (ok(SQLFetch(st))) ++p.rows;
  p.fetch = now() - t1;
  SQLFreeStmt(st, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return p;
}

Phases through_sqlite(const std::filesystem::path& db) {
  sqlite3* h;
  if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) std::exit(2);
  sqlite3_exec(h, kCreate, nullptr, nullptr, nullptr);
  Phases p;
  const double t0 = now();
  sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st;
  sqlite3_prepare_v2(h, kInsert, -1, &st, nullptr);
  for (int i = 0; i < kRows; ++i) {
    // SQLITE_STATIC tells sqlite3 not to copy the text, which holds here because string literals
    // outlive the statement.
    sqlite3_bind_text(st, 1, "abcdefghij", 10, SQLITE_STATIC);
    sqlite3_bind_int(st, 2, 7);
    sqlite3_bind_double(st, 3, -12.25);
    sqlite3_bind_text(st, 4, "2024-03-12 00:00:00.000", 23, SQLITE_STATIC);
    sqlite3_bind_text(st, 5, "1", 1, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) std::exit(2);
    // A stepped statement must be reset before it can take new bindings, so the next round depends
    // on this.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
  p.insert = now() - t0;
  const double t1 = now();
  sqlite3_prepare_v2(h, kSelect, -1, &st, nullptr);
  long sum = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    // Reads every column so that the fetch includes getting the values out. A row adds 10 + 7 - 12
    // + 23 + 1 = 29, the double being cut to -12, so the sum is zero only if no row came.
    sum += sqlite3_column_bytes(st, 0) + sqlite3_column_int(st, 1) + static_cast<long>(sqlite3_column_double(st, 2)) +
           sqlite3_column_bytes(st, 3) + sqlite3_column_bytes(st, 4);
    ++p.rows;
  }
  sqlite3_finalize(st);
  p.fetch = now() - t1;
  sqlite3_close(h);
  // The values were read, as the other two programs read theirs.
  if (sum == 0) p.rows = -1;
  return p;
}

}  // namespace

int main() {
  char dir_name[] = "/tmp/qrt-bench-odbc-XXXXXX";
  if (!mkdtemp(dir_name)) return 1;
  const std::filesystem::path dir = dir_name;
  write_ini(dir);
  // These must be set before through_qdm forks, as qrt500 inherits them, and before this process
  // makes its own ODBC connection.
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
  // The three run one after another, so they do not compete for the machine while being timed.
  const Phases qdm = through_qdm();
  const Phases odbc = through_odbc();
  const Phases lite = through_sqlite(dir / "sqlite.db");
  std::filesystem::remove_all(dir);
  std::printf("%d rows of \"A10 N4 S8.2 D B\" (27 bytes), inserted in one transaction, then fetched\n", kRows);
  std::printf("                      insert     fetch   rows fetched\n");
  std::printf("QDM (BASIC, qrt500)  %7.3f s %7.3f s  %ld\n", qdm.insert, qdm.fetch, qdm.rows);
  std::printf("unixODBC directly    %7.3f s %7.3f s  %ld\n", odbc.insert, odbc.fetch, odbc.rows);
  std::printf("sqlite3 C API        %7.3f s %7.3f s  %ld\n", lite.insert, lite.fetch, lite.rows);
  // Above 1 means QDM was slower: 1.2 s against 0.8 s gives 1.50, which still meets the aim.
  const double ri = qdm.insert / odbc.insert, rf = qdm.fetch / odbc.fetch, rs = qdm.fetch / lite.fetch;
  std::printf("QDM / ODBC: insert %.2f, fetch %.2f (aim: at most 1.50) %s\n", ri, rf,
              ri <= 1.5 && rf <= 1.5 ? "met" : "NOT met");
  std::printf("QDM / sqlite3 fetch: %.2f (aim: at most 3.00) %s\n", rs, rs <= 3.0 ? "met" : "NOT met");
  // The exit status depends on the row counts alone; a missed aim is printed but still returns 0.
  return qdm.rows == kRows && odbc.rows == kRows && lite.rows == kRows ? 0 : 1;
}
