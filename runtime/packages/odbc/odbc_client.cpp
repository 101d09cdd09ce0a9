// The ODBC client layer: connection and cursor slots, the error stack and the
// operations the QDM package asks for.
#include "packages/odbc/odbc_client.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "packages/odbc/odbc_values.h"

namespace {

// Longer user names and passwords are cut to this length without an error.
constexpr int kUserMax = 99;
// The limit for the finished connection string, quoting included. A longer one is refused, not
// cut.
constexpr std::size_t kConnectMax = 511;
constexpr int kConnectOut = 2048;
constexpr int kDbmsNameBytes = 200;
constexpr SQLUSMALLINT kOptQdmConnect = 1001;  // set to 1 in QDMTOODBC mode
constexpr SQLUSMALLINT kOptLastRecno = 1100;   // record number of the last row
constexpr int kKindSqlServer = 2;

// kFree is 0 and the default of SQL_CURSOR, so a newly made or cleared slot counts as free.
enum CursorStatus { kFree = 0, kExecuted = 1, kPrepared = 2 };

struct SQL_CONNECT {
  SQLHDBC hdbc = SQL_NULL_HDBC;
  int iDBType = 0;
  int db_open = 0;
};

// The driver keeps the addresses of the value buffers and length words from the bind until the
// statement is dropped. The vectors must therefore not be resized or reassigned once setup_fields
// has run.
struct SQL_CURSOR {
  int cno = 0;
  int iConnect = 0;
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  int status = kFree;
  std::string stmt;
  int nifield = 0, nofield = 0;
  SQL_FIELD* ifields = nullptr;
  SQL_FIELD* ofields = nullptr;
  std::vector<uint64_t> i_buffer;  // 8-byte units keep doubles aligned
  std::vector<std::size_t> i_offsets;
  std::vector<SQLLEN> ifieldLen;
  std::vector<uint64_t> o_buffer;
  std::vector<std::size_t> o_offsets;
  std::vector<SQLLEN> ofieldResLen;
  std::size_t o_bufferLen = 0;
};

struct SQLERR {
  int32_t sql_errno = 0;
  char errtext[kOdbcErrText] = {};
  char sqlstate[kOdbcStateText] = {};
};

struct dbtypestruct {
  const char* name;
  int kind;
};
// Names are compared exactly, case included. Of the kinds, only kKindSqlServer changes what this
// layer does; two names share kind 4.
constexpr dbtypestruct dbtypes[] = {{"ORODBC", 1},   {"Microsoft SQL Server", 2}, {"Adaptive Server Anywhere", 3},
                                    {"Oracle8", 4},  {"Oracle", 4},               {"EnterpriseDB", 5}};

// The whole state of the layer, one per process. The environment handle is allocated at the first
// logon and is kept by odbc_client_reset.
struct ClientState {
  SQLHENV henv = SQL_NULL_HENV;
  SQL_CONNECT sql_connect[kOdbcConnections];
  // Made by the first statement prepared: a job that never uses ODBC
  // touches none of its pages.
  std::unique_ptr<SQL_CURSOR[]> sql_cursor;
  SQLERR sql_errors[kOdbcErrors];
  int errors_used = 0;  // entries in use from the top; the others are empty
  int current_connect = -1;  // -1: none selected
  int current_cursor = -1;
  ValueModes modes;
  int logon_timeout = 0;
};

ClientState& st() {
  static ClientState s;
  return s;
}

// Offsets into the buffers count bytes although the storage is made of 8-byte units, hence this
// view.
unsigned char* bytes(std::vector<uint64_t>& v) { return reinterpret_cast<unsigned char*>(v.data()); }

// Clearing just the used entries is enough, because those beyond errors_used are kept empty by
// push_error and take_error.
void empty_errors() {
  ClientState& s = st();
  for (int i = 0; i < s.errors_used; ++i) s.sql_errors[i] = SQLERR{};
  s.errors_used = 0;
}

// The newest error of the current connection and cursor goes on top; the
// oldest of ten is lost.
void push_error() {
  // Call this directly after the failing call and before the handle is used or freed again, since
  // its diagnostics do not outlast that. The right connection or cursor must already be selected.
  // One record is read per failure.
  ClientState& s = st();
  for (int i = kOdbcErrors - 1; i > 0; --i) s.sql_errors[i] = s.sql_errors[i - 1];
  if (s.errors_used < kOdbcErrors) ++s.errors_used;
  SQLERR& e = s.sql_errors[0];
  e = SQLERR{};
  // SQLError looks at the most specific handle it is given: the statement, else the connection,
  // else the environment. With nothing selected the error is therefore that of the environment.
  const SQLHDBC hdbc = s.current_connect >= 0 ? s.sql_connect[s.current_connect].hdbc : SQL_NULL_HDBC;
  const SQLHSTMT hstmt = s.current_cursor >= 0 ? s.sql_cursor[s.current_cursor].hstmt : SQL_NULL_HSTMT;
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  char state[kOdbcStateText] = {};
  char text[kOdbcErrText] = {};
  const SQLRETURN r = SQLError(s.henv, hdbc, hstmt, reinterpret_cast<SQLCHAR*>(state), &native,
                               reinterpret_cast<SQLCHAR*>(text), kOdbcErrText, &len);
  if (r == SQL_NO_DATA) native = 0;
  // When the lookup yields nothing, the blank entry made above stays on the stack and still counts
  // as one error.
  if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) return;
  // The driver's texts are outside input: each is cut to its field.
  std::memcpy(e.sqlstate, state, strnlen(state, kOdbcStateText - 1));
  std::memcpy(e.errtext, text, strnlen(text, kOdbcErrText - 1));
  e.sql_errno = native;
}

// Selects a connection for a connection-level operation: no cursor, so that
// the error lookup reaches the connection's own diagnostics.
void select_connection(int conn) {
  st().current_connect = conn;
  st().current_cursor = -1;
}

// The cursor's connection is selected with it, so iConnect must be set before this is called.
void select_cursor(int cursor) {
  st().current_cursor = cursor;
  st().current_connect = st().sql_cursor[cursor].iConnect;
}

bool valid_conn(int conn) { return conn >= 0 && conn < kOdbcConnections; }

// Gives null for a number outside 0-1023, for a free slot and before the first prepare has made
// the slot array, so callers need just one test.
SQL_CURSOR* cursor_in_use(int cursor) {
  if (cursor < 0 || cursor >= kOdbcCursors) return nullptr;
  if (!st().sql_cursor) return nullptr;
  SQL_CURSOR& c = st().sql_cursor[cursor];
  return c.status == kFree ? nullptr : &c;
}

// A value of the connection string: braced with every "}" doubled when it
// holds a character that would end or open an attribute, or an edge blank.
std::string connect_value(const char* v) {
  // For example a}b; becomes {a}}b;} while a plain name passes unchanged.
  const std::string s = v;
  const bool brace = s.find_first_of(";{}=") != std::string::npos ||
                     (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!brace) return s;
  std::string out = "{";
  for (char c : s) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

// A name not in the table gives 0, which means no server-specific treatment.
int dbms_kind(const char* name) {
  for (const dbtypestruct& t : dbtypes)
    if (std::strcmp(t.name, name) == 0) return t.kind;
  return 0;
}

// Clears the slot but keeps its number. It does not drop the statement handle; a caller that has
// one must free it first or the handle is lost.
void release_cursor(SQL_CURSOR& c) {
  const int cno = c.cno;
  c = SQL_CURSOR{};
  c.cno = cno;
  if (st().current_cursor == cno) st().current_cursor = -1;
}

int delete_cursor(int cursor) {
  SQL_CURSOR* c = cursor_in_use(cursor);
  if (!c) return -1;
  // The statement goes before the buffers, because it still holds their addresses.
  if (c->hstmt != SQL_NULL_HSTMT) SQLFreeStmt(c->hstmt, SQL_DROP);
  release_cursor(*c);
  return 0;
}

// Finds the words in either case and anywhere in the statement, with exactly one blank between
// them.
bool for_update(const std::string& stmt) {
  std::string up = stmt;
  std::transform(up.begin(), up.end(), up.begin(), [](unsigned char ch) { return std::toupper(ch); });
  return up.find("FOR UPDATE") != std::string::npos;
}

// Binds the parameters and the columns; a failing bind is pushed and the
// next field bound.
void setup_fields(SQL_CURSOR& c) {
  // The driver reads parameter values and length words at execute time, not here. That is why
  // ODBC_Exec can put new values into the same buffers without binding again. ODBC numbers
  // parameters and columns from 1, the arrays from 0.
  for (int i = 0; i < c.nifield; ++i) {
    const SQL_FIELD& f = c.ifields[i];
    const int size = input_value_size(f);
    c.ifieldLen[i] = bound_length(f);
    const SQLRETURN r = SQLBindParameter(c.hstmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                         ConvertTypeToODBC_C(f), ConvertCtoSQL(f), static_cast<SQLULEN>(size), 0,
                                         bytes(c.i_buffer) + c.i_offsets[i], size, &c.ifieldLen[i]);
    if (r != SQL_SUCCESS) push_error();
  }
  for (int i = 0; i < c.nofield; ++i) {
    const SQL_FIELD& f = c.ofields[i];
    // Each fetch writes the value into the buffer and its length, or the NULL indicator, into
    // ofieldResLen, from where pack takes them.
    const SQLRETURN r = SQLBindCol(c.hstmt, static_cast<SQLUSMALLINT>(i + 1), ConvertTypeToODBC_C(f),
                                   bytes(c.o_buffer) + c.o_offsets[i], output_value_size(f), &c.ofieldResLen[i]);
    if (r != SQL_SUCCESS) push_error();
  }
}

// Ends the transaction of one connection by commit or rollback. Returns 0, or -1 with an error
// entry for a failed call and without one for an unconnected slot.
int transact(int conn, SQLUSMALLINT type) {
  empty_errors();
  if (!odbc_connected(conn)) return -1;
  select_connection(conn);
  ClientState& s = st();
  // A null environment together with a connection handle limits the call to that connection.
  if (const SQLRETURN r = SQLTransact(SQL_NULL_HENV, s.sql_connect[conn].hdbc, type);
      r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) {
    push_error();
    return -1;
  }
  // Outside QDMTOODBC mode this undoes the switch made by ODBC_Trbegin_ConnID, so statements
  // commit by themselves again until the next begin. In QDMTOODBC mode autocommit stays off and
  // the next transaction starts at once.
  if (!s.modes.qdm_to_odbc && SQLSetConnectOption(s.sql_connect[conn].hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON) ==
                                  SQL_ERROR) {
    push_error();
    return -1;
  }
  return 0;
}

}  // namespace

bool odbc_connected(int conn) { return valid_conn(conn) && st().sql_connect[conn].db_open; }

// Returns 0 when connected, 3 when the slot already was, and -1 on failure. A bad slot number and
// an overlong connection string give -1 without an error entry.
int ODBC_Logon_ConnID(const char* dsn, const char* user_in, const char* password_in, int conn) {
  empty_errors();
  if (!valid_conn(conn)) return -1;
  ClientState& s = st();
  select_connection(conn);
  std::string user(user_in, strnlen(user_in, kUserMax));
  std::string password(password_in, strnlen(password_in, kUserMax));
  // A user given as "joe/abc" with no password is split at the first slash into user "joe" and
  // password "abc". The password has to be copied out before the user is shortened.
  if (!user.empty() && password.empty()) {
    if (const std::size_t slash = user.find('/'); slash != std::string::npos) {
      password = user.substr(slash + 1);
      user.resize(slash);
    }
  }
  // First logon of the process: no handle in any slot can be valid without an environment, so all
  // slots are cleared before it is allocated.
  if (s.henv == SQL_NULL_HENV) {
    for (SQL_CONNECT& c : s.sql_connect) c = SQL_CONNECT{};
    if (s.sql_cursor)
      for (int i = 0; i < kOdbcCursors; ++i) release_cursor(s.sql_cursor[i]);
    if (SQLAllocEnv(&s.henv) != SQL_SUCCESS) {
      // Back to null so that the next logon tries again. If the driver manager library could not
      // be loaded, the entry pushed here carries the loader's IM003 text.
      s.henv = SQL_NULL_HENV;
      push_error();
      return -1;
    }
  }
  SQL_CONNECT& c = s.sql_connect[conn];
  // An open slot is left as it is, even when the data source or user differs.
  if (c.db_open) return 3;
  // The values are quoted so that none adds an attribute of its own; the
  // string is never written anywhere but to the driver manager.
  const std::string text =
      "DSN=" + connect_value(dsn) + ";UID=" + connect_value(user.c_str()) + ";PWD=" + connect_value(password.c_str()) +
      ";";
  if (text.size() > kConnectMax) return -1;
  if (SQLAllocConnect(s.henv, &c.hdbc) != SQL_SUCCESS) {
    c.hdbc = SQL_NULL_HDBC;
    push_error();
    return -1;
  }
  // The timeout works only if set before connecting. Zero or less leaves the driver's own default,
  // and a driver that refuses the option does not stop the logon.
  if (s.logon_timeout > 0) SQLSetConnectOption(c.hdbc, SQL_LOGIN_TIMEOUT, static_cast<SQLULEN>(s.logon_timeout));
  // The call takes a writable, NUL-terminated buffer, so it gets a copy, which is zeroed right
  // after use because it holds the password.
  std::vector<SQLCHAR> in(text.begin(), text.end());
  in.push_back(0);
  SQLCHAR out[kConnectOut];
  SQLSMALLINT out_len = 0;
  // With SQL_DRIVER_NOPROMPT the driver shows no dialog: the string alone must suffice or the call
  // fails.
  const SQLRETURN r =
      SQLDriverConnect(c.hdbc, nullptr, in.data(), SQL_NTS, out, kConnectOut, &out_len, SQL_DRIVER_NOPROMPT);
  std::fill(in.begin(), in.end(), 0);
  if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) {
    // The error is read before the handle is freed, as its diagnostics vanish with it.
    push_error();
    SQLFreeConnect(c.hdbc);
    c.hdbc = SQL_NULL_HDBC;
    return -1;
  }
  // In this mode a connection works in manual commit from the start. The results are ignored, so a
  // driver that does not know the private option still connects.
  if (s.modes.qdm_to_odbc) {
    SQLSetConnectOption(c.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    SQLSetConnectOption(c.hdbc, kOptQdmConnect, 1);
  }
  c.db_open = 1;
  char name[kDbmsNameBytes] = {};
  SQLSMALLINT name_len = 0;
  // The server's name decides the statement options in ODBC_Sql_Name_ConnID. If it cannot be read,
  // the connection stays open with kind 0.
  if (SQLGetInfo(c.hdbc, SQL_DBMS_NAME, name, kDbmsNameBytes, &name_len) == SQL_SUCCESS) {
    name[kDbmsNameBytes - 1] = '\0';
    c.iDBType = dbms_kind(name);
  } else {
    c.iDBType = 0;
  }
  return 0;
}

int ODBC_Logon(const char* dsn, const char* user, const char* password) {
  return ODBC_Logon_ConnID(dsn, user, password, 0);
}

// A slot that is not connected gives 0 with nothing done.
int ODBC_Logoff_ConnID(int conn) {
  empty_errors();
  if (!odbc_connected(conn)) return 0;
  ClientState& s = st();
  // Statements belong to their connection, so they are dropped while it still exists.
  for (int i = 0; s.sql_cursor && i < kOdbcCursors; ++i)
    if (s.sql_cursor[i].status != kFree && s.sql_cursor[i].iConnect == conn) delete_cursor(i);
  select_connection(conn);
  SQL_CONNECT& c = s.sql_connect[conn];
  int result = 0;
  if (SQLDisconnect(c.hdbc) != SQL_SUCCESS) {
    push_error();
    result = -1;
  }
  if (SQLFreeConnect(c.hdbc) != SQL_SUCCESS) {
    push_error();
    result = -1;
  }
  c = SQL_CONNECT{};
  return result;
}

// Closes every open connection even after a failure and returns the first non-zero result, or -1
// when none was open.
int ODBC_Logoff() {
  int result = 0;
  bool any = false;
  for (int conn = 0; conn < kOdbcConnections; ++conn) {
    if (!odbc_connected(conn)) continue;
    any = true;
    const int r = ODBC_Logoff_ConnID(conn);
    if (result == 0) result = r;
  }
  return any ? result : -1;
}

// Prepares a statement in the lowest free cursor slot and returns its number. The slot stays kFree
// until the last step, so a failure on the way leaves it available. Having no connection or no
// free slot gives -1 without an error entry.
int ODBC_Sql_Name_ConnID(const char* stmt, int nin, SQL_FIELD* in, int nout, SQL_FIELD* out, const char* name,
                         int conn) {
  empty_errors();
  if (!odbc_connected(conn)) return -1;
  ClientState& s = st();
  if (!s.sql_cursor) s.sql_cursor = std::make_unique<SQL_CURSOR[]>(kOdbcCursors);
  int cno = -1;
  for (int i = 0; i < kOdbcCursors && cno < 0; ++i)
    if (s.sql_cursor[i].status == kFree) cno = i;
  if (cno < 0) return -1;
  SQL_CURSOR& c = s.sql_cursor[cno];
  // Starts from a blank slot, so that nothing of an earlier statement remains.
  release_cursor(c);
  c.iConnect = conn;
  c.nifield = nin > 0 ? nin : 0;
  c.nofield = nout > 0 ? nout : 0;
  if (c.nifield > 0) {
    c.ifields = in;
    // The offsets need their size first, as buffer_layout writes them through the pointer. Its
    // byte count is rounded up to whole units: 20 bytes become (20 + 7) / 8 = 3 units, that is 24
    // bytes.
    c.i_offsets.resize(static_cast<std::size_t>(c.nifield));
    c.i_buffer.assign((buffer_layout(c.nifield, in, c.i_offsets.data()) + 7) / 8, 0);
    c.ifieldLen.assign(static_cast<std::size_t>(c.nifield), 0);
  }
  if (c.nofield > 0) {
    c.ofields = out;
    c.o_offsets.resize(static_cast<std::size_t>(c.nofield));
    c.o_bufferLen = buffer_layout(c.nofield, out, c.o_offsets.data());
    c.o_buffer.assign((c.o_bufferLen + 7) / 8, 0);
    c.ofieldResLen.assign(static_cast<std::size_t>(c.nofield), 0);
  }
  // Selected before the first driver call, so that push_error looks at this connection and
  // statement.
  select_cursor(cno);
  // Callers push the error before calling this, because dropping the statement discards its
  // diagnostics.
  auto fail = [&](bool drop) {
    if (drop && c.hstmt != SQL_NULL_HSTMT) SQLFreeStmt(c.hstmt, SQL_DROP);
    release_cursor(c);
    return -1;
  };
  if (SQLAllocStmt(s.sql_connect[conn].hdbc, &c.hstmt) != SQL_SUCCESS) {
    c.hstmt = SQL_NULL_HSTMT;
    push_error();
    return fail(false);
  }
  c.stmt = stmt;
  // On this server a FOR UPDATE statement gets locking concurrency and any other a dynamic cursor.
  // Both have to be chosen before the statement is executed.
  if (s.sql_connect[conn].iDBType == kKindSqlServer) {
    const SQLRETURN r = for_update(c.stmt) ? SQLSetStmtOption(c.hstmt, SQL_CONCURRENCY, SQL_CONCUR_LOCK)
                                           : SQLSetStmtOption(c.hstmt, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC);
    if (r != SQL_SUCCESS) {
      push_error();
      // A driver that substitutes another value reports success with info; that is recorded, but
      // the prepare goes on.
      if (r != SQL_SUCCESS_WITH_INFO) return fail(true);
    }
  }
  // Trailing blanks are not part of the cursor name. Here even success with info counts as
  // failure.
  if (name) {
    std::string n = name;
    while (!n.empty() && n.back() == ' ') n.pop_back();
    std::vector<SQLCHAR> t(n.begin(), n.end());
    t.push_back(0);
    if (SQLSetCursorName(c.hstmt, t.data(), SQL_NTS) != SQL_SUCCESS) {
      push_error();
      return fail(true);
    }
  }
  std::vector<SQLCHAR> text(c.stmt.begin(), c.stmt.end());
  text.push_back(0);
  const SQLRETURN r = SQLPrepare(c.hstmt, text.data(), SQL_NTS);
  if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) {
    push_error();
    return fail(true);
  }
  // A failed bind does not fail the prepare: the cursor number is still returned and the error
  // waits on the stack.
  setup_fields(c);
  c.cno = cno;
  c.status = kPrepared;
  return cno;
}

int ODBC_Sql(const char* stmt, int nin, SQL_FIELD* in, int nout, SQL_FIELD* out) {
  return ODBC_Sql_Name_ConnID(stmt, nin, in, nout, out, nullptr, 0);
}
int ODBC_Sql_ConnID(const char* stmt, int nin, SQL_FIELD* in, int nout, SQL_FIELD* out, int conn) {
  return ODBC_Sql_Name_ConnID(stmt, nin, in, nout, out, nullptr, conn);
}
int ODBC_Sql_Name(const char* stmt, int nin, SQL_FIELD* in, int nout, SQL_FIELD* out, const char* name) {
  return ODBC_Sql_Name_ConnID(stmt, nin, in, nout, out, name, 0);
}

// Runs a prepared cursor with the input values of record. Returns 0 on success, -1 for a cursor
// not in use, -3 when the old result set cannot be closed, and otherwise the driver manager's
// return code.
int ODBC_Exec(int cursor, const unsigned char* record) {
  empty_errors();
  SQL_CURSOR* c = cursor_in_use(cursor);
  if (!c) return -1;
  select_cursor(cursor);
  ClientState& s = st();
  if (c->nifield > 0)
    unpack(record, c->nifield, c->ifields, c->i_offsets.data(), bytes(c->i_buffer), c->ifieldLen.data(), s.modes);
  // Every input field's NULL mark and length word are back as bound after
  // this execute, whatever its result.
  struct Restore {
    // Being a destructor, this also runs on the early -3 return. A mark set by ODBC_SetNull thus
    // holds for one execute.
    SQL_CURSOR* c;
    ~Restore() {
      for (int i = 0; i < c->nifield; ++i) {
        c->ifields[i].isNull = 0;
        c->ifieldLen[i] = bound_length(c->ifields[i]);
      }
    }
  } restore{c};
  // An executed cursor may still have its result set open, and ODBC refuses to execute it again
  // until that is closed. The prepared statement and its bindings survive SQL_CLOSE.
  if (c->status != kPrepared) {
    if (SQLFreeStmt(c->hstmt, SQL_CLOSE) != SQL_SUCCESS) {
      push_error();
      return -3;
    }
    c->status = kPrepared;
  }
  const SQLRETURN r = SQLExecute(c->hstmt);
  if (r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO) {
    c->status = kExecuted;
    return 0;
  }
  push_error();
  return r;
}

// Moves to the next row and packs it into record. Returns 0, or 1 for success with info, -1 at the
// end of the rows or for a cursor not in use, and -2 on an error. Only the first two write the
// record.
int ODBC_Fetch(int cursor, unsigned char* record) {
  empty_errors();
  SQL_CURSOR* c = cursor_in_use(cursor);
  if (!c) return -1;
  select_cursor(cursor);
  const SQLRETURN r = SQLFetch(c->hstmt);
  if (r != SQL_SUCCESS) push_error();
  // The end of the rows closes the result set at once, so the next ODBC_Exec can skip its own
  // close.
  if (r == SQL_NO_DATA) {
    SQLFreeStmt(c->hstmt, SQL_CLOSE);
    c->status = kPrepared;
    return -1;
  }
  if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) return -2;
  if (c->nofield > 0)
    pack(record, c->nofield, c->ofields, c->o_offsets.data(), bytes(c->o_buffer), c->ofieldResLen.data(),
         st().modes);
  return r;
}

int ODBC_DeleteCursor(int cursor) { return delete_cursor(cursor); }

// Unlike execute and fetch, this keeps the errors already on the stack. On failure count is not
// written.
int ODBC_RowCount(int cursor, int64_t* count) {
  SQL_CURSOR* c = cursor_in_use(cursor);
  if (!c) return -1;
  select_cursor(cursor);
  SQLLEN n = 0;
  if (SQLRowCount(c->hstmt, &n) != SQL_SUCCESS) {
    push_error();
    return -1;
  }
  *count = n;
  return 0;
}

// Fields count from 1, so field 3 marks ifields[2]. The mark is written into the caller's own
// array.
int ODBC_SetNull(int cursor, int field) {
  SQL_CURSOR* c = cursor_in_use(cursor);
  if (!c || field < 1 || field > c->nifield) return -1;
  c->ifields[field - 1].isNull = 1;
  return 0;
}

int ODBC_CheckNull(int cursor, int field) {
  SQL_CURSOR* c = cursor_in_use(cursor);
  if (!c || field < 1 || field > c->nofield) return -1;
  return c->ofields[field - 1].isNull;
}

// Asks through a driver-specific statement option; a driver without it gives -1 and an error
// entry, and value is not written.
int ODBC_LastRecno(int cursor, int64_t* value) {
  empty_errors();
  SQL_CURSOR* c = cursor_in_use(cursor);
  if (!c) return -1;
  select_cursor(cursor);
  SQLULEN v = 0;
  if (SQLGetStmtOption(c->hstmt, kOptLastRecno, &v) != SQL_SUCCESS) {
    push_error();
    return -1;
  }
  *value = static_cast<int64_t>(v);
  return 0;
}

int ODBC_Commit_ConnID(int conn) { return transact(conn, SQL_COMMIT); }
int ODBC_Rollback_ConnID(int conn) { return transact(conn, SQL_ROLLBACK); }
int ODBC_Commit() { return ODBC_Commit_ConnID(0); }
int ODBC_Rollback() { return ODBC_Rollback_ConnID(0); }

// ODBC has no begin call: with autocommit off, the next statement opens the transaction, which
// lasts until commit or rollback.
int ODBC_Trbegin_ConnID(int conn) {
  empty_errors();
  if (!odbc_connected(conn)) return -1;
  select_connection(conn);
  if (SQLSetConnectOption(st().sql_connect[conn].hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF) == SQL_ERROR) {
    push_error();
    return -1;
  }
  return 0;
}
int ODBC_Trbegin() { return ODBC_Trbegin_ConnID(0); }

namespace {
// Entry 0 off the stack; the others move up.
SQLERR take_error() {
  // On an empty stack this returns a blank entry with number 0. Refilling the last place with a
  // blank keeps the entries beyond errors_used empty.
  ClientState& s = st();
  const SQLERR top = s.sql_errors[0];
  for (int i = 0; i < kOdbcErrors - 1; ++i) s.sql_errors[i] = s.sql_errors[i + 1];
  s.sql_errors[kOdbcErrors - 1] = SQLERR{};
  if (s.errors_used > 0) --s.errors_used;
  return top;
}
// Copies at most size - 1 characters and always ends them with NUL: "HY000" into 4 bytes gives
// "HY0". A null or zero-sized target is left alone.
void copy_cut(char* dest, int size, const char* text, int limit) {
  if (!dest || size <= 0) return;
  const std::size_t n = std::min<std::size_t>(strnlen(text, static_cast<std::size_t>(limit)),
                                              static_cast<std::size_t>(size - 1));
  std::memcpy(dest, text, n);
  dest[n] = '\0';
}
}  // namespace

// With no error waiting, the text is just ":" and the number 0.
void ODBC_ErrorMessage(char* dest, int size, int32_t* native) {
  const SQLERR e = take_error();
  const std::string text = std::string(e.sqlstate) + ":" + e.errtext;
  copy_cut(dest, size, text.c_str(), static_cast<int>(text.size()));
  if (native) *native = e.sql_errno;
}

int ODBC_Errors(char* message, int message_size, char* state, int state_size, int32_t* native) {
  const SQLERR e = take_error();
  copy_cut(message, message_size, e.errtext, kOdbcErrText);
  copy_cut(state, state_size, e.sqlstate, kOdbcStateText - 1);
  if (native) *native = e.sql_errno;
  return 0;
}

// Autocommit and the private option are set only during logon, so this must come first to affect a
// connection; value conversion and transact read the mode at each call.
void ODBC_SetQDMtoODBC() { st().modes.qdm_to_odbc = true; }
void ODBC_SetTruncateVarchar() { st().modes.trim_varchar = true; }
// Read at logon, so connections already open are not affected.
void ODBC_SetLogonTimeout(int seconds) { st().logon_timeout = seconds; }
void ODBC_Cleanup() {}

void odbc_client_reset() {
  ClientState& s = st();
  // Cursors go before the connections that own their statements. Close results are ignored, since
  // the error stack is emptied below anyway.
  for (int i = 0; s.sql_cursor && i < kOdbcCursors; ++i)
    if (s.sql_cursor[i].status != kFree) delete_cursor(i);
  for (int conn = 0; conn < kOdbcConnections; ++conn)
    if (s.sql_connect[conn].db_open) {
      SQLDisconnect(s.sql_connect[conn].hdbc);
      SQLFreeConnect(s.sql_connect[conn].hdbc);
      s.sql_connect[conn] = SQL_CONNECT{};
    }
  for (SQLERR& e : s.sql_errors) e = SQLERR{};
  s.errors_used = 0;
  s.current_connect = s.current_cursor = -1;
  s.modes = ValueModes{};
  s.logon_timeout = 0;
}
