// The ODBC driver manager loader. The run-time is not linked against a
// driver manager: it carries one forwarder for each function of the ODBC 2
// call set, under the standard names and signatures from the system's
// sql.h and sqlext.h. The first call of any forwarder opens the library
// named by XDLL_managername with lazy binding; each forwarder binds its own
// name on its first call and passes its arguments on unchanged. A library or
// a name that cannot be found is tried again at the next call; until then the
// forwarder answers SQL_ERROR, and SQLError gives the load failure once.
//
// The forwarders and the loader's state have hidden visibility: the run-time
// exports its names for the libraries it loads, and the driver manager's own
// calls of these names must bind inside the driver manager, never here.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

// Hands ODBCDLL (at most 255 characters), else "libhvodbc.so", to the loader.
void uSetODBCDLL();
// With a name: keeps a copy of it, with ".so" appended when it has no full
// stop or its last full stop lies in a directory name. Returns the kept name,
// or the loader's default "libiodbc.so" while none was kept.
const char* XDLL_managername(const char* name);
// Puts directory in front of LD_LIBRARY_PATH.
void XDLL_dlllib(const char* directory);
// A function that receives the loader's error text of every failed open or
// bind; none by default.
using OdbcLoaderErrorFunc = void (*)(const char* text);
void XDLL_seterrfunc(OdbcLoaderErrorFunc function);
// Whether the library has been opened in this process (a job that never logs
// on never opens it).
bool odbc_library_loaded();
// Back to the start: no kept name, the load-failure message not given yet.
// An open library and its bound functions stay.
void odbc_loader_reset();
