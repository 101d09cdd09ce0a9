// The CALL packages "QDM" and "ORACLE": SQL access from BASIC programs through
// the ODBC client layer.
//
// The package keeps names, formats and record lengths only: ten connection
// names (entry i names connection i of the client layer; the unnamed default
// connection is connection 0 and has no entry), 1024 cursor entries, and the
// saved message of QDMTOODBC mode. A cursor entry owns its two parsed formats
// from a successful SQL until DELCUR, the log-off of its connection, or a
// default LOGON or LOGOFF; the client layer reads them but does not own them.
// Every failure is a status in the program's variables; the package raises
// no run-time error of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packages/odbc/odbc_client.h"

// Registration at job start ("QDM" with 25 routine names; "ORACLE" with none),
// which also reads the four settings and clears the tables.
int QDM_Init();
int Oracle2Odbc_init();
// Job end: logs off every ODBC connection, unless in QDMTOODBC mode.
void uQDMfinish();
// The field-truncation flag: 1 at job start (string fields pad with blanks),
// 0 after STMA 7,100 (they pad with NUL); STMA 5,100 reads it.
void uQDMFieldTrunc(int flag);
int uQDMGetFieldTruncFlag();
// Raises run-time error n - 13000.
[[noreturn]] void uQDMerror(int n);

// The file hooks: the package handles no file request (-1), so the file
// layers go on with the Datrova hooks and their own handling.
int uQDMlopen(int n, const char* name);
int uQDMlread(int n, int64_t record, char* area, int length);
int uQDMlwrite(int n, int64_t record, const char* data, int length);
int uQDMkroutine(int operation, int n, int64_t* record);
int uQDMgetrec(int n, int64_t* record);
int uQDMdelrec(int n, int64_t record);

// A format text parsed into its fields, with the record length; false when
// the text is invalid. qdm_to_odbc picks the string letters (C and A, else A
// and V); pad is the first pad character.
bool qdm_parse_format(const std::string& text, bool qdm_to_odbc, char pad, std::vector<SQL_FIELD>* fields,
                      int* record_length);
// The statement as QDMTOODBC mode sends it: each ? outside single quotes
// becomes a colon and its running number.
std::string change_qmark(const std::string& statement);

// The package back to its start (the flag 1, the tables empty), the client
// layer and the value conversions with it.
void qdm_state_reset();
