// The ODBC call package's start-up and end hooks.
#pragma once

// Hands the driver manager's library name (ODBCDLL, else the default) to the
// loader.
void uSetODBCDLL();
const char* odbc_library_name();
// Closes the package's connections.
void uQDMfinish();
