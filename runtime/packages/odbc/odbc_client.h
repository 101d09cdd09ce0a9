// The ODBC client layer: the job's ODBC connections and statements over the
// ODBC 2 call set that the loader binds.
//
// It owns ten connection slots (0 is the default connection of the QDM
// package), 1024 cursor slots with their value buffers, and a stack of the
// ten most recent errors, entry 0 the newest. A cursor slot is free (0),
// prepared with no result set open (2) or executed (1). The field arrays a
// cursor binds belong to the caller, which keeps them until the cursor is
// deleted; the buffers, length words and the statement copy belong to the
// slot.
//
// No operation raises a run-time error: every failing driver manager call
// pushes one error entry, which the caller takes off with ODBC_ErrorMessage
// or ODBC_Errors.
#pragma once

#include <cstdint>

// One field of a QDM input or output format (6 bytes): its length in the
// BASIC record, its type (1 fixed string, 2 unsigned number, 3 signed number,
// 5 variable string, 6 date, 7 date second form, 8 date and time, 9 date and
// time second form, 10 Boolean; 4 is reserved), its decimal places (0-10),
// its null flag (input: send NULL at the next execute; output: the last
// fetched value was NULL) and the pad character of a string field.
struct SQL_FIELD {
  uint16_t length;
  uint8_t type;
  uint8_t decimal;
  uint8_t isNull;
  char PadChar;
};
static_assert(sizeof(SQL_FIELD) == 6);

enum SqlFieldType : uint8_t {
  kFieldFixed = 1,
  kFieldUnsigned = 2,
  kFieldSigned = 3,
  kFieldVariable = 5,
  kFieldDate = 6,
  kFieldDateJ = 7,
  kFieldDateTime = 8,
  kFieldDateTimeX = 9,
  kFieldBoolean = 10,
};

constexpr int kOdbcConnections = 10;
constexpr int kOdbcCursors = 1024;
constexpr int kOdbcErrors = 10;
constexpr int kOdbcErrText = 255;
constexpr int kOdbcStateText = 21;

int ODBC_Logon_ConnID(const char* dsn, const char* user, const char* password, int conn);
int ODBC_Logon(const char* dsn, const char* user, const char* password);
int ODBC_Logoff_ConnID(int conn);
int ODBC_Logoff();
// The cursor number 0-1023, or -1.
int ODBC_Sql_Name_ConnID(const char* stmt, int nin, SQL_FIELD* in, int nout, SQL_FIELD* out, const char* name,
                         int conn);
int ODBC_Sql(const char* stmt, int nin, SQL_FIELD* in, int nout, SQL_FIELD* out);
int ODBC_Sql_ConnID(const char* stmt, int nin, SQL_FIELD* in, int nout, SQL_FIELD* out, int conn);
int ODBC_Sql_Name(const char* stmt, int nin, SQL_FIELD* in, int nout, SQL_FIELD* out, const char* name);
int ODBC_Exec(int cursor, const unsigned char* record);
int ODBC_Fetch(int cursor, unsigned char* record);
int ODBC_DeleteCursor(int cursor);
int ODBC_RowCount(int cursor, int64_t* count);
int ODBC_SetNull(int cursor, int field);
int ODBC_CheckNull(int cursor, int field);
int ODBC_LastRecno(int cursor, int64_t* value);
int ODBC_Commit_ConnID(int conn);
int ODBC_Rollback_ConnID(int conn);
int ODBC_Commit();
int ODBC_Rollback();
int ODBC_Trbegin_ConnID(int conn);
int ODBC_Trbegin();
// Takes the newest error off the stack as "SQLSTATE:text", cut to size.
void ODBC_ErrorMessage(char* dest, int size, int32_t* native);
// Takes the newest error off the stack into the two buffers (state may be
// null); always 0.
int ODBC_Errors(char* message, int message_size, char* state, int state_size, int32_t* native);
void ODBC_SetQDMtoODBC();
void ODBC_SetTruncateVarchar();
void ODBC_SetLogonTimeout(int seconds);
void ODBC_Cleanup();

// Whether connection slot conn is connected.
bool odbc_connected(int conn);
// The layer back to its start: every slot and mode cleared, the error stack
// empty (the environment and the library stay, as for the process).
void odbc_client_reset();
