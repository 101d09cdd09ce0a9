// A recording driver manager for the tests: the twenty ODBC names the client
// layer calls, with no data source behind them. Every call is appended as one
// line to the file named by ODBC_RECORDER_LOG; at each execute the bound
// parameters are logged with their length words and values. It answers
// SQL_DBMS_NAME with ODBC_RECORDER_DBMS, statement option 1100 with
// ODBC_RECORDER_RECNO, delivers ODBC_RECORDER_ROWS rows to each execute of a
// statement with columns, sleeps ODBC_RECORDER_EXEC_MS milliseconds in
// SQLExecute, and fails the calls that ODBC_RECORDER_FAIL names: a
// comma-separated list of "Name" (every call) or "Name#k" (its k-th call).
// Each failure leaves one diagnostic, "HY000", native number k (the count of
// failures so far) and the text "recorded failure k of Name", which the next
// SQLError hands out.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// One bound parameter or column. It keeps the caller's pointers, not copies: SQLExecute reads a
// parameter through them and SQLFetch writes a column through them, so the caller's buffers must
// still exist at that time.
struct Binding {
  SQLSMALLINT ctype = 0, sqltype = 0;
  SQLPOINTER value = nullptr;
  // The buffer length given at binding, for a parameter too (max, not its column size); it bounds
  // character data, while longs and doubles go by their type's size.
  SQLLEN size = 0;
  SQLLEN* ind = nullptr;
};

struct Stmt {
  // Keyed by number from the binding call, so binding a number again replaces the earlier entry,
  // and parameters are logged in ascending order however they were bound.
  std::map<int, Binding> params, cols;
  int rows_left = 0;
  int row = 0;
};

// native is the running count of failures over all names, not the k of a "Name#k" item.
struct Diag {
  int native;
  std::string text;
};

// Calls per name over the whole process, across all handles; a "Name#k" item counts by this.
std::map<std::string, int> g_calls;
// One queue for all handles, oldest first. A later successful call does not empty it.
std::deque<Diag> g_diags;
int g_failures = 0;
int g_handles = 0;

// The file is opened and closed for each entry, so an entry can be read as soon as the call has
// logged it. Without the variable, or when the file can't be opened, the call goes on unlogged.
void log(const std::string& line) {
  const char* path = std::getenv("ODBC_RECORDER_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Counts the call and says whether it is to fail.
bool failing(const char* name) {
  // Counted before the list is looked at, so the first call is 1 whether or not a list is set.
  // Each entry point must come here just once per call, or the k of later items shifts.
  const int k = ++g_calls[name];
  const char* list = std::getenv("ODBC_RECORDER_FAIL");
  if (!list) return false;
  std::string s = list;
  std::size_t from = 0;
  while (from <= s.size()) {
    std::size_t to = s.find(',', from);
    if (to == std::string::npos) to = s.size();
    const std::string item = s.substr(from, to - from);
    const std::size_t hash = item.find('#');
    const std::string n = item.substr(0, hash);
    // For "SQLFetch,SQLExecute#2" the second item gives n "SQLExecute" and k 2; without "#",
    // substr up to npos keeps the whole item. Names must match exactly, as blanks around a comma
    // are not skipped.
    if (n == name && (hash == std::string::npos || std::atoi(item.c_str() + hash + 1) == k)) {
      ++g_failures;
      g_diags.push_back({g_failures, "recorded failure " + std::to_string(g_failures) + " of " + name});
      log(std::string(name) + " failed");
      return true;
    }
    // Steps past the comma; after the last item this is beyond s.size(), which ends the loop.
    from = to + 1;
  }
  return false;
}

// Handles are plain numbers, the first 0x1001, and serve only as non-null, distinct values;
// nothing here dereferences them.
void* new_handle() { return reinterpret_cast<void*>(static_cast<std::intptr_t>(0x1000 + ++g_handles)); }

std::map<SQLHSTMT, Stmt> g_stmts;

std::string hex(const unsigned char* p, std::size_t n) {
  std::string out;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    out += b;
  }
  return out;
}

// A parameter's value as the driver would read it.
std::string param_text(const Binding& b) {
  const SQLLEN ind = b.ind ? *b.ind : 0;
  std::string out = "ind=" + std::to_string(ind) + " ";
  // Decided before the value is looked at, since a NULL parameter may come without a buffer.
  if (ind == SQL_NULL_DATA) return out + "NULL";
  const auto* p = static_cast<const unsigned char*>(b.value);
  switch (b.ctype) {
    case SQL_C_LONG: {
      SQLINTEGER v;
      std::memcpy(&v, p, sizeof v);
      return out + "long " + std::to_string(v);
    }
    case SQL_C_DOUBLE: {
      double v;
      std::memcpy(&v, p, sizeof v);
      char t[64];
      std::snprintf(t, sizeof t, "double %.6g", v);
      return out + t;
    }
    default: {
      // With SQL_NTS the text ends at its zero byte or at b.size; otherwise the length word is cut
      // to b.size, so 12 with a buffer of 8 logs 8 bytes. Other negative lengths log none.
      std::size_t n = ind == SQL_NTS ? strnlen(reinterpret_cast<const char*>(p), static_cast<std::size_t>(b.size))
                                     : static_cast<std::size_t>(ind < 0 ? 0 : std::min(ind, b.size));
      return out + "char [" + std::string(reinterpret_cast<const char*>(p), n) + "] " + hex(p, n);
    }
  }
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* e) {
  log("SQLAllocEnv");
  if (failing("SQLAllocEnv")) return SQL_ERROR;
  *e = new_handle();
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLAllocConnect(SQLHENV, SQLHDBC* c) {
  log("SQLAllocConnect");
  if (failing("SQLAllocConnect")) return SQL_ERROR;
  *c = new_handle();
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC, SQLUSMALLINT option, SQLULEN value) {
  log("SQLSetConnectOption " + std::to_string(option) + " " + std::to_string(value));
  return failing("SQLSetConnectOption") ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC, SQLHWND, SQLCHAR* in, SQLSMALLINT in_len, SQLCHAR* out, SQLSMALLINT max,
                                   SQLSMALLINT* out_len, SQLUSMALLINT completion) {
  const std::string text = in_len == SQL_NTS ? std::string(reinterpret_cast<char*>(in))
                                             : std::string(reinterpret_cast<char*>(in), static_cast<std::size_t>(in_len));
  log("SQLDriverConnect " + std::to_string(completion) + " " + text);
  if (failing("SQLDriverConnect")) return SQL_ERROR;
  // No completed connection string is handed back, only an empty one of length 0.
  if (out && max > 0) out[0] = 0;
  if (out_len) *out_len = 0;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC, SQLUSMALLINT what, SQLPOINTER value, SQLSMALLINT max, SQLSMALLINT* len) {
  log("SQLGetInfo " + std::to_string(what));
  if (failing("SQLGetInfo")) return SQL_ERROR;
  const char* name = std::getenv("ODBC_RECORDER_DBMS");
  if (!name) name = "Recorder";
  // Other kinds of information succeed with the caller's buffer untouched.
  if (what == SQL_DBMS_NAME && value && max > 0) {
    std::snprintf(static_cast<char*>(value), static_cast<std::size_t>(max), "%s", name);
    if (len) *len = static_cast<SQLSMALLINT>(std::strlen(name));
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC) {
  log("SQLDisconnect");
  return failing("SQLDisconnect") ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC) {
  log("SQLFreeConnect");
  return failing("SQLFreeConnect") ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC, SQLHSTMT* s) {
  log("SQLAllocStmt");
  if (failing("SQLAllocStmt")) return SQL_ERROR;
  *s = new_handle();
  g_stmts[*s] = Stmt{};
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT, SQLUSMALLINT option, SQLULEN value) {
  log("SQLSetStmtOption " + std::to_string(option) + " " + std::to_string(value));
  return failing("SQLSetStmtOption") ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT, SQLCHAR* name, SQLSMALLINT) {
  log(std::string("SQLSetCursorName ") + reinterpret_cast<char*>(name));
  return failing("SQLSetCursorName") ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT, SQLCHAR* text, SQLINTEGER) {
  log(std::string("SQLPrepare ") + reinterpret_cast<char*>(text));
  return failing("SQLPrepare") ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT s, SQLUSMALLINT option) {
  log("SQLFreeStmt " + std::to_string(option));
  if (failing("SQLFreeStmt")) return SQL_ERROR;
  // Other options leave the bindings and the remaining rows as they are.
  if (option == SQL_DROP) g_stmts.erase(s);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT s, SQLUSMALLINT n, SQLSMALLINT io, SQLSMALLINT ctype, SQLSMALLINT sqltype,
                                   SQLULEN size, SQLSMALLINT scale, SQLPOINTER value, SQLLEN max, SQLLEN* ind) {
  // The length word shown here is the one at binding; SQLExecute reads it again, so the two
  // entries may differ.
  log("SQLBindParameter " + std::to_string(n) + " io=" + std::to_string(io) + " c=" + std::to_string(ctype) +
      " sql=" + std::to_string(sqltype) + " size=" + std::to_string(size) + " scale=" + std::to_string(scale) +
      " max=" + std::to_string(max) + " ind=" + std::to_string(ind ? *ind : 0));
  if (failing("SQLBindParameter")) return SQL_ERROR;
  g_stmts[s].params[n] = Binding{ctype, sqltype, value, max, ind};
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT s, SQLUSMALLINT n, SQLSMALLINT ctype, SQLPOINTER value, SQLLEN size,
                             SQLLEN* ind) {
  log("SQLBindCol " + std::to_string(n) + " c=" + std::to_string(ctype) + " size=" + std::to_string(size));
  if (failing("SQLBindCol")) return SQL_ERROR;
  g_stmts[s].cols[n] = Binding{ctype, 0, value, size, ind};
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT s) {
  Stmt& st = g_stmts[s];
  std::string line = "SQLExecute";
  for (const auto& [n, b] : st.params) line += "\n  param " + std::to_string(n) + " " + param_text(b);
  log(line);
  // Sleeps after logging and before the failure check: the entry is in the log while the call is
  // still under way, and a failing execute takes the time too.
  if (const char* ms = std::getenv("ODBC_RECORDER_EXEC_MS")) usleep(static_cast<useconds_t>(std::atoi(ms)) * 1000);
  if (failing("SQLExecute")) return SQL_ERROR;
  const char* rows = std::getenv("ODBC_RECORDER_ROWS");
  // Columns must be bound before the execute; those bound afterwards bring no rows until the next
  // one.
  st.rows_left = st.cols.empty() || !rows ? 0 : std::atoi(rows);
  st.row = 0;
  return SQL_SUCCESS;
}

// Row k: every character column "R<k>", every number k.
SQLRETURN SQL_API SQLFetch(SQLHSTMT s) {
  log("SQLFetch");
  if (failing("SQLFetch")) return SQL_ERROR;
  Stmt& st = g_stmts[s];
  // With ODBC_RECORDER_ROWS=2 the fetches deliver rows 1 and 2, then SQL_NO_DATA. A fetch made to
  // fail returns earlier and uses up no row.
  if (st.rows_left <= 0) return SQL_NO_DATA;
  --st.rows_left;
  ++st.row;
  for (auto& [n, b] : st.cols) {
    if (b.ctype == SQL_C_LONG) {
      const SQLINTEGER v = st.row;
      std::memcpy(b.value, &v, sizeof v);
      if (b.ind) *b.ind = sizeof v;
    } else if (b.ctype == SQL_C_DOUBLE) {
      const double v = st.row;
      std::memcpy(b.value, &v, sizeof v);
      if (b.ind) *b.ind = sizeof v;
    } else {
      const std::string t = "R" + std::to_string(st.row);
      std::snprintf(static_cast<char*>(b.value), static_cast<std::size_t>(b.size), "%s", t.c_str());
      // The full length, even where the text was cut: row 12 in a buffer of 3 stores "R1" and
      // reports 3.
      if (b.ind) *b.ind = static_cast<SQLLEN>(t.size());
    }
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT, SQLLEN* count) {
  log("SQLRowCount");
  if (failing("SQLRowCount")) return SQL_ERROR;
  *count = 3;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT, SQLUSMALLINT option, SQLPOINTER value) {
  log("SQLGetStmtOption " + std::to_string(option));
  if (failing("SQLGetStmtOption")) return SQL_ERROR;
  const char* r = std::getenv("ODBC_RECORDER_RECNO");
  const SQLULEN v = r ? std::strtoul(r, nullptr, 10) : 0;
  // Writes a whole SQLULEN for whichever option is asked, so the caller's variable must be that
  // wide.
  std::memcpy(value, &v, sizeof v);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLTransact(SQLHENV, SQLHDBC, SQLUSMALLINT type) {
  log("SQLTransact " + std::to_string(type));
  return failing("SQLTransact") ? SQL_ERROR : SQL_SUCCESS;
}

// Neither logged nor counted, so the failure list has no effect on it. Each call removes one
// diagnostic, whichever handles are passed; calling until SQL_NO_DATA empties the queue.
SQLRETURN SQL_API SQLError(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR* state, SQLINTEGER* native, SQLCHAR* text,
                           SQLSMALLINT max, SQLSMALLINT* len) {
  if (g_diags.empty()) return SQL_NO_DATA;
  const Diag d = g_diags.front();
  g_diags.pop_front();
  // Five characters and the terminating zero.
  std::memcpy(state, "HY000", 6);
  *native = d.native;
  std::snprintf(reinterpret_cast<char*>(text), static_cast<std::size_t>(max), "%s", d.text.c_str());
  if (len) *len = static_cast<SQLSMALLINT>(d.text.size());
  return SQL_SUCCESS;
}

}  // extern "C"
