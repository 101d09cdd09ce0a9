// ODBC package hooks: the library name is kept for the loader; there are no
// connections to close until the package is built.
#include "packages/odbc_package.h"

#include "qrt/config_access.h"

#include <string>

namespace {
std::string g_odbc_dll = "libodbc.so.2";
int DoFieldTrunc = 1;
}

void uSetODBCDLL() {
  if (const char* v = uGETenv("ODBCDLL")) g_odbc_dll = v;
}

const char* odbc_library_name() { return g_odbc_dll.c_str(); }

void uQDMfinish() {}

void uQDMFieldTrunc(int flag) { DoFieldTrunc = flag; }
int uQDMGetFieldTruncFlag() { return DoFieldTrunc; }
void qdm_state_reset() { DoFieldTrunc = 1; }
