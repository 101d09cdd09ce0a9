// The client core: a connection to the broker over one pipe, the services
// asked for on it with their descriptions, the values of their parameters,
// and the calls (synchronous, asynchronous, with the client's context),
// polls, fetches of result rows, cancels and disconnects, each one request
// of the client dialect (net/pipe_requests.h).
//
// Every failure leaves its text in the connection's 8,192-byte error text
// and returns -1; a reply value is cut to its buffer, a fetch body that does
// not fit the 8,192-byte fetch buffer fails the call. A failed pipe stays
// failed (status 99) until the connection is disconnected.
//
// Test mode ("$$TEST" as the application or host name) opens no socket:
// the text given to CFG_Service is the description itself, and its test
// rows answer the calls.
//
// Value buffers by type: 1 precision + 8, 2 precision + 10, 3 16, 4 8, 5
// twice the precision + 8 (the escaped text); a type 1 or 5 item of
// precision 0 is a blob, whose value is the caller's data when sending and
// the received bytes after a call.
#pragma once

#include <string>
#include <vector>

#include "net/pipe.h"
#include "registry/registry_records.h"

constexpr int kErrorTextSize = 8192;  // a connection's error text with its NUL
constexpr int kFetchBufSize = 8192;
constexpr int kDefaultBrokerPort = 7563;
constexpr int kConnectRetries = 10;
constexpr const char* kTestModeName = "$$TEST";
constexpr int kLogCommTrace = 1;
constexpr int kLogCallTrace = 2;
constexpr int kLogMessageTrace = 4;

struct CFG_CONNECTION;

struct CfgParam {
  DataItem item{};
  std::string name;
  int direction = 0;  // 1 in, 2 out, 3 both
  std::vector<char> value;  // the value buffer; a received blob's bytes
  int length = 0;           // a blob's byte count
  const char* blob = nullptr;  // a blob to send: the caller's data
  bool is_blob = false;
};

struct CfgColumn {
  DataItem item{};
  std::string name;
  std::vector<char> value;
};

struct CFG_SERVICE {
  CFG_SERVICE* next = nullptr;
  CFG_CONNECTION* conn = nullptr;
  std::string name;
  int id = 0;
  std::vector<CfgParam> params;
  std::vector<CfgColumn> columns;
  int async = 0;
  std::vector<std::vector<std::string>> test_rows;
  std::vector<std::vector<std::string>> test_fetch_rows;
  int test_fetched = 0;
  std::vector<char> fetchbuf;
  int fetch_len = 0;
  int fetch_pos = 0;
};

struct CFG_CONNECTION {
  int id = 0;
  PIPE* pipe = nullptr;
  CFG_SERVICE* first = nullptr;
  char error[kErrorTextSize] = {};
  int test = 0;
  std::string services;
  CFG_CONNECTION* next_pooled = nullptr;
  char decimal = '.';
  int version = 0;
  std::string app;
  int use_count = 0;
  int thread_id = 0;
  int pooling = 0;
};

extern "C" {
// ---- connecting: 0, or -1 with the text in the record put into *slot ----
int CFG_CT_ConnectType(CFG_CONNECTION** slot, const char* app, int length, int type, int client_id);
int CFG_Connect(CFG_CONNECTION** slot, const char* app, int length);
int CFG_ConnectType(CFG_CONNECTION** slot, const char* app, int length, int type);
int CFG_CT_ConnectHostType(CFG_CONNECTION** slot, const char* host, int port, int seconds, int test, int type,
                           int client_id);
int CFG_CT_ConnectHost(CFG_CONNECTION** slot, const char* host, int port, int seconds, int test, int client_id);
int CFG_ConnectHost(CFG_CONNECTION** slot, const char* host, int port, int seconds, int test);
int CFG_ConnectHostType(CFG_CONNECTION** slot, const char* host, int port, int seconds, int test, int type);
int CFG_ConnectHost_2(CFG_CONNECTION** slot, const char* host, int port, int ms, int test, const char* app, int type,
                      int client_id);
int CFG_Disconnect(CFG_CONNECTION* c);
int CFG_DisconnectFatal(CFG_CONNECTION* c);
const char* CFG_Services(CFG_CONNECTION* c);
CFG_SERVICE* CFG_Facilities(CFG_CONNECTION* c);
CFG_SERVICE* CFG_FacilityNext(CFG_SERVICE* s);
const char* CFG_FacilityName(CFG_SERVICE* s);
// The error text into out (kErrorTextSize bytes), its length into *length.
int CFG_ConnectError(CFG_CONNECTION* c, char* out, int* length);
int CFG_ErrorMsg(CFG_SERVICE* s, char* out, int* length);
// 0, -1 no connection or pipe, -2 an error reply, -3 a broker below 5.
int CFG_GetSetting(CFG_CONNECTION* c, const char* name, char* out, int size);
// ---- services ----
int CFG_Service(CFG_CONNECTION* c, CFG_SERVICE** out, const char* text, int length);
int CFG_Release(CFG_SERVICE* s);
const char* CFG_Name(CFG_SERVICE* s);
int CFG_NumParam(CFG_SERVICE* s);
int CFG_NumCols(CFG_SERVICE* s);
// Kind 0 one entry per parameter (null for output-only ones), 1 per
// parameter (null for input-only ones), 2 per column: the count.
int CFG_GetDataItems(CFG_SERVICE* s, std::vector<DataItem*>* list, int kind);
DataItem* CFG_DescribeParam(CFG_SERVICE* s, int n, int* direction);
DataItem* CFG_DescribeCol(CFG_SERVICE* s, int n);
int CFG_GetParamNum(CFG_SERVICE* s, const char* name);
int CFG_GetColNum(CFG_SERVICE* s, const char* name);
int CFG_ParamNum(CFG_SERVICE* s, int k, int direction);
// ---- values ----
int CFG_Set(CFG_SERVICE* s, int n, const char* value, int length);
int CFG_SetByName(CFG_SERVICE* s, const char* name, const char* value);
// The value into out (at least the parameter's buffer size): 0 or -1.
int CFG_Get(CFG_SERVICE* s, int n, char* out, int* length);
char* CFG_GetByName(CFG_SERVICE* s, const char* name);
int CFG_GetByNameEx(CFG_SERVICE* s, const char* name, char* out, int* length);
const char* CFG_GetBlob(CFG_SERVICE* s, int n, int* length);
int CFG_GetCol(CFG_SERVICE* s, int n, char* out, int* length);
char* CFG_GetColByName(CFG_SERVICE* s, const char* name);
int CFG_SetAsync(CFG_SERVICE* s, int flag);
int CFG_CheckCompleted(CFG_SERVICE* s);
// ---- calls ----
int CFG_Execute(CFG_SERVICE* s);
int CFG_ExecAsync(CFG_SERVICE* s);
int CFG_CT_Execute(CFG_SERVICE* s);
int CFG_CT_ExecAsync(CFG_SERVICE* s);
// 0 done, above 0 still running, -1.
int CFG_Poll(CFG_SERVICE* s);
// 0 a row, 1 no more rows, -1.
int CFG_Fetch(CFG_SERVICE* s);
int CFG_Cancel(CFG_SERVICE* s);
int CFG_Retire(CFG_SERVICE* s);
// ---- logging ----
int SetLogLevel(const char* section);
void NetUtilLogError(const char* text);
}

// The value buffer size of an item type and precision.
int data_len(int type, int precision);
// Equality without regard to the case of letters.
bool cbeq(const char* a, const char* b);
// The process's client trace bits (the LogLevel of the application).
int client_log_level();
// Forgets pooled connections and the trace level (tests).
void reset_client_core();
