// The ODBC call package's start-up and end hooks, and the QDM package's
// field-truncation switch that STMA reaches.
#pragma once

// Hands the driver manager's library name (ODBCDLL, else the default) to the
// loader.
void uSetODBCDLL();
const char* odbc_library_name();
// Closes the package's connections.
void uQDMfinish();
// The QDM package's field-truncation flag: 1 at the start of a job (string
// fields are padded with blanks), 0 after STMA 7,100 (padded with NUL).
void uQDMFieldTrunc(int flag);
int uQDMGetFieldTruncFlag();
// The flag back to its start.
void qdm_state_reset();
