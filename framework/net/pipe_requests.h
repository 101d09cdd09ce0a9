// The client dialect: the requests a client sends to the broker over a pipe
// and the replies the broker sends back, one frame each, with the writers
// and readers both sides use, and the service description text.
//
// A request is its name and its arguments, each a NUL-ended text ("int":
// a signed decimal text). The broker answers every request with one frame:
// a reply (status 0) or an error frame (status 1) whose argument 0 is the
// text. The requests and their reply arguments:
//
//   connect      app name ("notused"), protocol version 7, user, client IP
//                address, pid, connect type, compression wish ("S"),
//                client id
//                -> connection id, service list, refusal ("" accepted),
//                   broker version (may be ""), compression flag (read
//                   only above version 5: compression from the next frame)
//   disconnect   connection id               -> (not read)
//   service      connection id, name         -> service id, description
//   drop         service id                  -> (not read)
//   execute, execasync, executectxt, execasyncctxt
//                service id, a value for each parameter that is not
//                output-only ("" for a blob, whose data follows in "blob"
//                requests)
//                -> a value for each parameter that is neither input-only
//                   nor a blob (with input blobs: in the reply to their last
//                   chunk, this reply being empty); nothing read for the
//                   asynchronous forms
//   poll         service id                  -> state (non-zero: running);
//                                               at 0 the outputs follow
//   fetch        service id                  -> the whole body a fetch block
//   cancel, retire  service id               -> (status only)
//   getsetting   setting name                -> its value (version 5 on)
//   blob         service id, total, chunk length (at most 8,000), the raw
//                bytes: a chunk of an input blob -> (status only)
//   blob         service id: the next chunk of an output blob
//                -> total, chunk length, then the raw bytes
//
// The service description is ";"-separated: "server.service", the count P
// of parameters, per parameter name, type, precision, scale and direction
// (1 in, 2 out, 3 both), the count N of test rows and N rows of P values,
// the count C of columns, per column name, type, precision and scale, the
// count M of test rows and M rows of C values. A parameter of type 1 or 5
// and precision 0 is a blob.
#pragma once

#include <string>
#include <vector>

#include "net/pipe.h"

constexpr int kProtocolVersion = 7;
constexpr int kBlobChunkMax = 8000;
constexpr int kCompressionAbove = 5;  // a broker version above this may switch compression on
constexpr int kSettingsFrom = 5;      // the first broker version that answers "getsetting"
constexpr const char* kDefaultCompressionWish = "S";
constexpr const char* kNoAppName = "notused";

enum class ClientRequest {
  Unknown,
  Connect,
  Disconnect,
  Service,
  Drop,
  Execute,
  ExecAsync,
  ExecuteCtxt,
  ExecAsyncCtxt,
  Poll,
  Fetch,
  Cancel,
  Retire,
  GetSetting,
  Blob,
};

struct ConnectRequest {
  std::string app;  // "notused" when none
  int version = kProtocolVersion;
  std::string user;
  std::string ip;
  int pid = 0;
  int connect_type = 1;
  std::string compression = kDefaultCompressionWish;
  int client_id = 0;
};

struct ConnectReply {
  int connection_id = 0;
  std::string services;
  std::string refusal;  // empty: accepted
  std::string version;  // may be empty
  int compression = 0;
};

struct DescribedItem {
  std::string name;
  int type = 0;
  int precision = 0;
  int scale = 0;
  int direction = 0;  // parameters only: 1 in, 2 out, 3 both
};

struct ServiceDescription {
  std::string name;  // "server.service"
  std::vector<DescribedItem> params;
  std::vector<std::vector<std::string>> test_rows;  // N rows of P values
  std::vector<DescribedItem> columns;
  std::vector<std::vector<std::string>> test_fetch_rows;  // M rows of C values
};

// The kind of a request by its name ("" and unknown names: Unknown).
ClientRequest client_request(const char* name);
const char* client_request_name(ClientRequest kind);
bool is_execute(ClientRequest kind);
bool is_async(ClientRequest kind);
bool with_context(ClientRequest kind);

// A strict "int" argument: an optional "-" and 1 to 10 digits that fit.
bool request_int(const char* text, int* out);

// ---- requests (the body is emptied first) ----
void put_connect_request(PIPE* p, const ConnectRequest& r);
void put_service_request(PIPE* p, int connection_id, const char* name);
// disconnect (connection id), drop, poll, fetch, cancel, retire and the
// blob receive (service id): the name and one int.
void put_id_request(PIPE* p, ClientRequest kind, int id);
void put_execute_request(PIPE* p, ClientRequest kind, int service_id, const std::vector<std::string>& values);
void put_getsetting_request(PIPE* p, const char* name);
void put_blob_chunk_request(PIPE* p, int service_id, int total, const char* bytes, int chunk);

// The connect request of a received body: false when an argument is
// missing or no int where one is due.
bool read_connect_request(PIPE* p, ConnectRequest* r);

// ---- replies (the body is emptied first) ----
void put_connect_reply(PIPE* p, const ConnectReply& r);
void put_texts_reply(PIPE* p, const std::vector<std::string>& texts);
void put_blob_chunk_reply(PIPE* p, int total, const char* bytes, int chunk);
// The connect reply of a received body: the version kept as its text, the
// compression flag read only above version 5.
ConnectReply read_connect_reply(PIPE* p);
// A blob chunk of a received body, of a request (its name and service id
// skipped) or of a reply: total, chunk length and the bytes after the
// two numbers; false when the numbers are missing, or the chunk is longer
// than 8,000 bytes, the total, or what the body holds.
bool read_blob_chunk(PIPE* p, bool request, int* total, const char** bytes, int* chunk);
// How many "blob" requests a blob of n bytes takes (at least one).
int blob_chunks(int n);

// ---- the description text ----
std::string format_description(const ServiceDescription& d);
// False when a count or number is missing or not a number, or fields run
// out.
bool parse_description(const std::string& text, ServiceDescription* d);
// A parameter or column of no fixed size.
bool is_blob_item(const DescribedItem& item);
