// The ODBC driver manager loader: the library opened by name on first use,
// one forwarder per function of the ODBC 2 call set.
#include "packages/odbc/odbc_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qrt/config_access.h"

// The forwarders bear the same names as the real ODBC functions. Were they exported, the driver
// manager or a driver loaded into this process could have its own calls bound to them instead.
#define QRT_HIDDEN __attribute__((visibility("hidden")))

namespace {

// This name applies while none has been set; kRuntimeDefault applies once uSetODBCDLL has run
// without ODBCDLL in the environment.
constexpr const char* kLoaderDefault = "libiodbc.so";
constexpr const char* kRuntimeDefault = "libhvodbc.so";
constexpr const char* kDefaultExt = "so";
constexpr std::size_t kNameMax = 255;

// One state for the process. The handle is never closed here, because every forwarder keeps an
// address taken from it.
struct LoaderState {
  std::string name;         // empty: none kept
  void* handle = nullptr;   // 0 until the library is open
  std::string last_error;   // the dynamic loader's last error text
  // Lets SQLError hand out the load failure once until the next reset.
  bool failure_given = false;
  OdbcLoaderErrorFunc report = nullptr;
  std::string library_path_env;  // the text last handed to LD_LIBRARY_PATH
};

QRT_HIDDEN LoaderState& loader() {
  static LoaderState s;
  return s;
}

// dlerror gives its text once and then forgets it, so a copy is kept for SQLError. The callback
// gets a pointer into that copy, good only until the next failure or reset.
void report_failure() {
  LoaderState& s = loader();
  const char* e = dlerror();
  s.last_error = e ? e : "";
  if (s.report) s.report(s.last_error.c_str());
}

// Opens the library under the name in force at the first call that needs it. Once it is open, a
// changed name has no effect; after a failure each further call tries again, so a corrected name
// is then picked up.
void* open_library() {
  LoaderState& s = loader();
  if (s.handle) return s.handle;
  s.handle = dlopen(XDLL_managername(nullptr), RTLD_LAZY);
  if (!s.handle) report_failure();
  return s.handle;
}

// The bound address of name, kept in *slot; 0 while it cannot be bound.
void* bind(void** slot, const char* name) {
  // The slot is filled only on success, so a missing function is looked up again at the next call
  // and reported each time.
  if (*slot) return *slot;
  void* h = open_library();
  if (!h) return nullptr;
  // Drops any older message, so that report_failure reads the reason of the dlsym below and not a
  // stale one.
  dlerror();
  *slot = dlsym(h, name);
  if (!*slot) report_failure();
  return *slot;
}

}  // namespace

// Takes the library name from ODBCDLL, cut to 255 characters, or the runtime's default. It has to
// run before the first ODBC call, which opens the library.
void uSetODBCDLL() {
  const char* v = uGETenv("ODBCDLL");
  if (!v) {
    XDLL_managername(kRuntimeDefault);
    return;
  }
  const std::string cut(v, strnlen(v, kNameMax));
  XDLL_managername(cut.c_str());
}

// Sets the name when given one and returns the name in force either way; null only asks. The
// returned pointer refers to the kept string, so it is good only until the next change or reset.
const char* XDLL_managername(const char* name) {
  LoaderState& s = loader();
  if (name) {
    s.name = name;
    // A dot counts as an extension only in the last part of the path. "libx" becomes "libx.so" and
    // "/opt/odbc.d/libx" becomes "/opt/odbc.d/libx.so", because a slash follows its dot, while
    // "libx.so.2" stays as it is.
    const std::size_t dot = s.name.rfind('.');
    if (dot == std::string::npos || s.name.find('/', dot) != std::string::npos) {
      s.name += '.';
      s.name += kDefaultExt;
    }
  }
  return s.name.empty() ? kLoaderDefault : s.name.c_str();
}

// Puts directory in front of the present search path: "/a" with an old value of "/b" gives
// "/a:/b". Repeated calls keep adding in front.
void XDLL_dlllib(const char* directory) {
  LoaderState& s = loader();
  std::string text = directory ? directory : "";
  if (const char* old = std::getenv("LD_LIBRARY_PATH")) {
    text += ':';
    text += old;
  }
  // setenv copies; the kept copy stays as the text last handed over.
  s.library_path_env = text;
  // The last argument 1 makes setenv replace an existing value; with 0 the old path would stay.
  setenv("LD_LIBRARY_PATH", s.library_path_env.c_str(), 1);
}

// Replaces the earlier callback; null turns reporting off, while the text is still kept for
// SQLError.
void XDLL_seterrfunc(OdbcLoaderErrorFunc function) { loader().report = function; }

bool odbc_library_loaded() { return loader().handle != nullptr; }

// Forgets the name and the failure, so a later load failure is given by SQLError again. The open
// library stays, since the forwarders' static pointers would dangle if it were closed; so do the
// callback and the kept search path text.
void odbc_loader_reset() {
  LoaderState& s = loader();
  s.name.clear();
  s.failure_given = false;
  s.last_error.clear();
}

// One forwarder: binds its name once and passes the arguments on; SQL_ERROR
// while the name cannot be bound.
#define QRT_FORWARD(fn, params, args)                                   \
  extern "C" QRT_HIDDEN SQLRETURN SQL_API fn params {                   \
    static void* bound = nullptr;                                       \
    using Fn = SQLRETURN(SQL_API*) params;                              \
    void* p = bind(&bound, #fn);                                        \
    if (!p) return SQL_ERROR;                                           \
    return reinterpret_cast<Fn>(p) args;                                \
  }

// Each line below makes one function with its own static pointer, so after the first successful
// call only a null test is added. The parameter list serves both as the definition and as the type
// of the bound address, so it must match the declaration in the ODBC headers, and the arguments
// must be in the same order. A caller that gets SQL_ERROR from a failed load finds the reason
// through SQLError.
QRT_FORWARD(SQLAllocConnect, (SQLHENV e, SQLHDBC* c), (e, c))
QRT_FORWARD(SQLAllocEnv, (SQLHENV* e), (e))
QRT_FORWARD(SQLAllocStmt, (SQLHDBC c, SQLHSTMT* s), (c, s))
QRT_FORWARD(SQLBindCol, (SQLHSTMT s, SQLUSMALLINT col, SQLSMALLINT type, SQLPOINTER value, SQLLEN size, SQLLEN* ind),
            (s, col, type, value, size, ind))
QRT_FORWARD(SQLCancel, (SQLHSTMT s), (s))
QRT_FORWARD(SQLColAttributes,
            (SQLHSTMT s, SQLUSMALLINT col, SQLUSMALLINT what, SQLPOINTER desc, SQLSMALLINT max, SQLSMALLINT* len,
             SQLLEN* num),
            (s, col, what, desc, max, len, num))
QRT_FORWARD(SQLConnect,
            (SQLHDBC c, SQLCHAR* dsn, SQLSMALLINT n1, SQLCHAR* user, SQLSMALLINT n2, SQLCHAR* auth, SQLSMALLINT n3),
            (c, dsn, n1, user, n2, auth, n3))
QRT_FORWARD(SQLDescribeCol,
            (SQLHSTMT s, SQLUSMALLINT col, SQLCHAR* name, SQLSMALLINT max, SQLSMALLINT* len, SQLSMALLINT* type,
             SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable),
            (s, col, name, max, len, type, size, digits, nullable))
QRT_FORWARD(SQLDisconnect, (SQLHDBC c), (c))
QRT_FORWARD(SQLExecDirect, (SQLHSTMT s, SQLCHAR* text, SQLINTEGER len), (s, text, len))
QRT_FORWARD(SQLExecute, (SQLHSTMT s), (s))
QRT_FORWARD(SQLExtendedFetch,
            (SQLHSTMT s, SQLUSMALLINT type, SQLLEN row, SQLULEN* count, SQLUSMALLINT* status),
            (s, type, row, count, status))
QRT_FORWARD(SQLFetch, (SQLHSTMT s), (s))
QRT_FORWARD(SQLFreeConnect, (SQLHDBC c), (c))
QRT_FORWARD(SQLFreeEnv, (SQLHENV e), (e))
QRT_FORWARD(SQLFreeStmt, (SQLHSTMT s, SQLUSMALLINT option), (s, option))
QRT_FORWARD(SQLGetCursorName, (SQLHSTMT s, SQLCHAR* name, SQLSMALLINT max, SQLSMALLINT* len), (s, name, max, len))
QRT_FORWARD(SQLGetInfo, (SQLHDBC c, SQLUSMALLINT what, SQLPOINTER value, SQLSMALLINT max, SQLSMALLINT* len),
            (c, what, value, max, len))
QRT_FORWARD(SQLGetStmtOption, (SQLHSTMT s, SQLUSMALLINT option, SQLPOINTER value), (s, option, value))
QRT_FORWARD(SQLNumResultCols, (SQLHSTMT s, SQLSMALLINT* count), (s, count))
QRT_FORWARD(SQLPrepare, (SQLHSTMT s, SQLCHAR* text, SQLINTEGER len), (s, text, len))
QRT_FORWARD(SQLRowCount, (SQLHSTMT s, SQLLEN* count), (s, count))
QRT_FORWARD(SQLSetCursorName, (SQLHSTMT s, SQLCHAR* name, SQLSMALLINT len), (s, name, len))
QRT_FORWARD(SQLTransact, (SQLHENV e, SQLHDBC c, SQLUSMALLINT type), (e, c, type))
QRT_FORWARD(SQLSetParam,
            (SQLHSTMT s, SQLUSMALLINT n, SQLSMALLINT ctype, SQLSMALLINT sqltype, SQLULEN precision, SQLSMALLINT scale,
             SQLPOINTER value, SQLLEN* ind),
            (s, n, ctype, sqltype, precision, scale, value, ind))
QRT_FORWARD(SQLSetConnectOption, (SQLHDBC c, SQLUSMALLINT option, SQLULEN value), (c, option, value))
QRT_FORWARD(SQLDriverConnect,
            (SQLHDBC c, SQLHWND w, SQLCHAR* in, SQLSMALLINT in_len, SQLCHAR* out, SQLSMALLINT out_max,
             SQLSMALLINT* out_len, SQLUSMALLINT completion),
            (c, w, in, in_len, out, out_max, out_len, completion))
QRT_FORWARD(SQLGetData, (SQLHSTMT s, SQLUSMALLINT col, SQLSMALLINT type, SQLPOINTER value, SQLLEN size, SQLLEN* ind),
            (s, col, type, value, size, ind))
QRT_FORWARD(SQLNumParams, (SQLHSTMT s, SQLSMALLINT* count), (s, count))
QRT_FORWARD(SQLBindParameter,
            (SQLHSTMT s, SQLUSMALLINT n, SQLSMALLINT io, SQLSMALLINT ctype, SQLSMALLINT sqltype, SQLULEN size,
             SQLSMALLINT scale, SQLPOINTER value, SQLLEN max, SQLLEN* ind),
            (s, n, io, ctype, sqltype, size, scale, value, max, ind))
QRT_FORWARD(SQLSetPos, (SQLHSTMT s, SQLSETPOSIROW row, SQLUSMALLINT option, SQLUSMALLINT lock), (s, row, option, lock))
QRT_FORWARD(SQLSetStmtOption, (SQLHSTMT s, SQLUSMALLINT option, SQLULEN value), (s, option, value))
QRT_FORWARD(SQLBrowseConnect,
            (SQLHDBC c, SQLCHAR* in, SQLSMALLINT in_len, SQLCHAR* out, SQLSMALLINT out_max, SQLSMALLINT* out_len),
            (c, in, in_len, out, out_max, out_len))
QRT_FORWARD(SQLTables,
            (SQLHSTMT s, SQLCHAR* cat, SQLSMALLINT n1, SQLCHAR* schema, SQLSMALLINT n2, SQLCHAR* table, SQLSMALLINT n3,
             SQLCHAR* type, SQLSMALLINT n4),
            (s, cat, n1, schema, n2, table, n3, type, n4))
QRT_FORWARD(SQLColumns,
            (SQLHSTMT s, SQLCHAR* cat, SQLSMALLINT n1, SQLCHAR* schema, SQLSMALLINT n2, SQLCHAR* table, SQLSMALLINT n3,
             SQLCHAR* column, SQLSMALLINT n4),
            (s, cat, n1, schema, n2, table, n3, column, n4))
QRT_FORWARD(SQLStatistics,
            (SQLHSTMT s, SQLCHAR* cat, SQLSMALLINT n1, SQLCHAR* schema, SQLSMALLINT n2, SQLCHAR* table, SQLSMALLINT n3,
             SQLUSMALLINT unique, SQLUSMALLINT reserved),
            (s, cat, n1, schema, n2, table, n3, unique, reserved))
QRT_FORWARD(SQLSpecialColumns,
            (SQLHSTMT s, SQLUSMALLINT id, SQLCHAR* cat, SQLSMALLINT n1, SQLCHAR* schema, SQLSMALLINT n2,
             SQLCHAR* table, SQLSMALLINT n3, SQLUSMALLINT scope, SQLUSMALLINT nullable),
            (s, id, cat, n1, schema, n2, table, n3, scope, nullable))
QRT_FORWARD(SQLPrimaryKeys,
            (SQLHSTMT s, SQLCHAR* cat, SQLSMALLINT n1, SQLCHAR* schema, SQLSMALLINT n2, SQLCHAR* table, SQLSMALLINT n3),
            (s, cat, n1, schema, n2, table, n3))
QRT_FORWARD(SQLColumnPrivileges,
            (SQLHSTMT s, SQLCHAR* cat, SQLSMALLINT n1, SQLCHAR* schema, SQLSMALLINT n2, SQLCHAR* table, SQLSMALLINT n3,
             SQLCHAR* column, SQLSMALLINT n4),
            (s, cat, n1, schema, n2, table, n3, column, n4))
QRT_FORWARD(SQLTablePrivileges,
            (SQLHSTMT s, SQLCHAR* cat, SQLSMALLINT n1, SQLCHAR* schema, SQLSMALLINT n2, SQLCHAR* table, SQLSMALLINT n3),
            (s, cat, n1, schema, n2, table, n3))
QRT_FORWARD(SQLGetTypeInfo, (SQLHSTMT s, SQLSMALLINT type), (s, type))
QRT_FORWARD(SQLGetConnectOption, (SQLHDBC c, SQLUSMALLINT option, SQLPOINTER value), (c, option, value))
QRT_FORWARD(SQLParamData, (SQLHSTMT s, SQLPOINTER* value), (s, value))
QRT_FORWARD(SQLPutData, (SQLHSTMT s, SQLPOINTER data, SQLLEN len), (s, data, len))
QRT_FORWARD(SQLDescribeParam,
            (SQLHSTMT s, SQLUSMALLINT n, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* scale, SQLSMALLINT* nullable),
            (s, n, type, size, scale, nullable))

// SQLError without a driver manager gives the load failure once: IM003 and
// the library's name with the dynamic loader's reason, then no more data.
extern "C" QRT_HIDDEN SQLRETURN SQL_API SQLError(SQLHENV e, SQLHDBC c, SQLHSTMT s, SQLCHAR* state, SQLINTEGER* native,
                                                 SQLCHAR* text, SQLSMALLINT max, SQLSMALLINT* len) {
  // Written out by hand because the macro would return a bare SQL_ERROR here, and the reason for
  // the failed load would never reach the caller.
  static void* bound = nullptr;
  using Fn = SQLRETURN(SQL_API*)(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                                 SQLSMALLINT*);
  // This attempt itself tries to open the library again, so last_error is fresh when the text
  // below is built.
  if (void* p = bind(&bound, "SQLError")) return reinterpret_cast<Fn>(p)(e, c, s, state, native, text, max, len);
  LoaderState& st = loader();
  // Callers may read errors until no more data comes; without this the same failure would be
  // returned forever.
  if (st.failure_given) return SQL_NO_DATA;
  st.failure_given = true;
  // Six bytes are the five characters and the NUL, so a state buffer must hold at least that many.
  if (state) std::memcpy(state, "IM003", 6);
  if (native) *native = 0;
  int n = 0;
  if (text && max > 0) {
    n = std::snprintf(reinterpret_cast<char*>(text), static_cast<std::size_t>(max), "Unable to load DLL : %s (%s)",
                      XDLL_managername(nullptr), st.last_error.c_str());
    // snprintf returns the length the whole text would have had. With max 20 and a text of 45
    // characters it gives 45, but 19 were written, and the caller must be told 19.
    if (n >= max) n = max - 1;
    if (n < 0) n = 0;
  }
  // The length is 0 when no text buffer was given.
  if (len) *len = static_cast<SQLSMALLINT>(n);
  return SQL_SUCCESS;
}
