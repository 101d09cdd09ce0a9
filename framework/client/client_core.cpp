// The client core: connections, services, values and calls over the client
// dialect. See client_core.h.
#include "client/client_core.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "component/component_service.h"
#include "net/net_socket.h"
#include "net/pipe_requests.h"
#include "registry/services.h"
#include "support/component_start.h"
#include "support/ini_reader.h"
#include "support/log_writer.h"
#include "support/message_catalogue.h"
#include "support/os_calls.h"

namespace {

// Carries out the client side of a request and reply dialogue with the broker. A connect call
// builds a connection with its pipe, CFG_Service adds services whose buffers are sized from a
// description, and execute, poll and fetch move values between those buffers and the pipe. A
// connection has one pipe, so a request must be answered and the pipe emptied before the next is
// put in. Failure texts are kept on the connection, shared by its services. Test mode answers from
// rows in the description without a network, and pooling lets connects of one application and
// thread share a connection.
constexpr int kMsgConnectFailed = 1043;
constexpr int kMsgOverflow = 1012;
constexpr int kMsgClientComms = 1169;
constexpr int kMsgClientCall = 1170;
constexpr int kUserTextConnectFailed = 4;
constexpr int kTraceTextMax = 1027;
constexpr int kCloseWaitMs = 5000;  // for the broker to close its side after "disconnect"
constexpr const char* kDefaultHost = "localhost";
constexpr const char* kNoPort = "no port to server";
constexpr const char* kTimedOut = "Time-out waiting for reply from server";
constexpr const char* kLost = "Connection to server lost";

struct ClientCore {
  // A bit mask for the whole process; a connect sets it anew from its application's settings, so
  // the latest connect decides for all connections.
  int log_level = 0;
  // The list runs through next_pooled; first and last are both null when it is empty.
  CFG_CONNECTION* pool_first = nullptr;
  CFG_CONNECTION* pool_last = nullptr;
  int pool_section = 0;  // the critical section guarding the pool list
};

ClientCore& core() {
  static ClientCore c;
  return c;
}

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format.
void trace(int bit, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
void trace(int bit, int code, const char* format, ...) {
  // Tested before formatting, so a trace that is switched off costs little.
  if (!(core().log_level & bit)) return;
  char text[kTraceTextMax + 1];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  LogInfo(kLogClient, code, text, 0);
}
#define COMM(...) trace(kLogCommTrace, kMsgClientComms, __VA_ARGS__)
#define CALL(...) trace(kLogCallTrace, kMsgClientCall, __VA_ARGS__)

// Copies at most n bytes, at most size - 1, and ends with a NUL.
void strass(char* out, const char* in, std::size_t n, std::size_t size) {
  // Without this test size - 1 would wrap to the largest size_t and the copy would have no limit.
  if (size == 0) return;
  const std::size_t k = std::min(n, size - 1);
  std::memcpy(out, in, k);
  out[k] = 0;
}

// The target must hold kErrorTextSize bytes, whatever the length of the text.
void set_text(char* out, const char* text) { strass(out, text, std::strlen(text), kErrorTextSize); }

void set_error(CFG_CONNECTION* c, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_error(CFG_CONNECTION* c, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(c->error, sizeof c->error, format, ap);
  va_end(ap);
}

// A value text into a buffer, cut to it.
void put_value(std::vector<char>& buffer, const char* text) {
  // Blob parameters and items whose data_len is 0 have no buffer, so there is nothing to fill.
  if (buffer.empty()) return;
  strass(buffer.data(), text, std::strlen(text), buffer.size());
}

// One request and its reply: the reply's status digit (0 or 1), or the
// pipe's failure. An error reply's text, a time-out and a failed pipe
// become the connection's error text.
int exchange(CFG_CONNECTION* c) {
  PIPE* p = c->pipe;
  if (!p) {
    set_text(c->error, kNoPort);
    return kPipeFatal;
  }
  int st = PIPE_Send(p);
  if (st == 0) {
    st = PIPE_Read(p);
    if (st == kPipeTimedOut) {
      pipe_fatal(p, "PIPE_Xchng", ETIMEDOUT);
      // A time-out counts as fatal because the reply may still arrive and would then be taken for
      // the answer to a later request.
      set_text(c->error, kTimedOut);
      return kPipeFatal;
    }
  }
  // The broker answered, but with an error: its text is argument 0. The reply stays in the pipe,
  // and emptying it is left to the caller.
  if (st == 1 && PIPE_Status(p) == 1) {
    set_text(c->error, PIPE_Arg(p, 0));
    return 1;
  }
  if (st != 0) {
    set_text(c->error, kLost);
    // Falls back to kPipeFatal when the pipe reports status 0, so a failure can never look like
    // success.
    return PIPE_Status(p) ? PIPE_Status(p) : kPipeFatal;
  }
  return 0;
}

// The exchange of an operation that empties the pipe after it.
int exchange_reset(CFG_CONNECTION* c) {
  // For requests whose reply values are not needed, since the reset discards them. The pipe is
  // tested again because exchange also returns when there is none.
  const int st = exchange(c);
  if (c->pipe) PIPE_Reset(c->pipe);
  return st;
}

char decimal_separator() {
  // Adopts the locale of the environment; until then localeconv reports the "C" locale, whose
  // point is ".". Separators other than comma and point fall back to ".".
  std::setlocale(LC_ALL, "");
  const char* point = std::localeconv()->decimal_point;
  return point && (point[0] == ',' || point[0] == '.') ? point[0] : '.';
}

bool app_setting(const char* section, const char* key, char* out, int size) {
  int n = size;
  out[0] = 0;
  HCAgetenvUserEx(section, key, out, &n);
  // An empty setting counts as absent, so the caller's default applies.
  return n != 0 && out[0];
}

void free_service(CFG_SERVICE* s) { delete s; }

// Only takes the service out of its connection's list; freeing it is a separate step.
void unlink_service(CFG_SERVICE* s) {
  CFG_CONNECTION* c = s->conn;
  if (!c) return;
  for (CFG_SERVICE** at = &c->first; *at; at = &(*at)->next)
    if (*at == s) {
      *at = s->next;
      return;
    }
}

// The caller must hold the pool's critical section. A connection that never joined the pool, such
// as one whose connect failed, is not found and nothing changes.
void pool_remove(CFG_CONNECTION* c) {
  ClientCore& k = core();
  CFG_CONNECTION* prev = nullptr;
  for (CFG_CONNECTION* at = k.pool_first; at; prev = at, at = at->next_pooled)
    if (at == c) {
      (prev ? prev->next_pooled : k.pool_first) = c->next_pooled;
      // Removing the last element moves the tail back to its predecessor, or to null when it was
      // the only one.
      if (k.pool_last == c) k.pool_last = prev;
      c->next_pooled = nullptr;
      return;
    }
}

// A pooled connection closes only with its last user: with use_count 2 the first call lowers it to
// 1 and returns, the second reaches 0 and closes. The fatal form sends the broker nothing and
// frees only what is held locally.
int cfg_disconnect(CFG_CONNECTION* c, bool fatal) {
  if (!c) return -1;
  ClientCore& k = core();
  if (c->pooling) {
    HCAEnterCriticalSection(&k.pool_section);
    const bool in_use = --c->use_count > 0;
    // Done in the same critical section as the count, so that no connect can pick up a connection
    // about to be deleted.
    if (!in_use) pool_remove(c);
    HCALeaveCriticalSection(&k.pool_section);
    if (in_use) return 0;
  }
  COMM("Disconnecting");
  // CFG_Release unlinks the service it frees, so the head moves on and the loop ends.
  if (!fatal)
    while (c->first) CFG_Release(c->first);
  // Frees the services locally; after the loop above the list is already empty, so this serves the
  // fatal case.
  while (c->first) {
    CFG_SERVICE* s = c->first;
    c->first = s->next;
    free_service(s);
  }
  if (PIPE* p = c->pipe) {
    // A pipe that has already failed gets no farewell, which could only fail or wait.
    if (!fatal && PIPE_Status(p) == 0) {
      put_id_request(p, ClientRequest::Disconnect, c->id);
      if (PIPE_Send(p) == 0 && PIPE_Read(p) != kPipeTimedOut) {
        // The broker closes its side once it has seen the request.
        char byte;
        // The result is ignored: whether the broker closes or the wait runs out, the pipe is
        // closed next.
        HVNetReadTimeOut(p->sock, &byte, 1, kCloseWaitMs);
      }
    }
    PIPE_Disconnect(p, 0);
    c->pipe = nullptr;
  }
  delete c;
  return 0;
}

// ---- descriptions ----

bool fill_service(CFG_SERVICE* s, const ServiceDescription& d) {
  // Replaces the name cut from the request, so from here on the service bears the name in its
  // description.
  s->name = d.name;
  for (const DescribedItem& i : d.params) {
    CfgParam p;
    p.name = i.name;
    DATA_Init(nullptr, &p.item, i.name.c_str(), i.type, i.precision, i.scale);
    p.direction = i.direction;
    p.is_blob = is_blob_item(i);
    // Blobs get no fixed buffer, as their size is known only when they are set or received. A type
    // 2 item of precision 8 gets 18 zeroed bytes.
    if (!p.is_blob) p.value.assign(static_cast<std::size_t>(data_len(i.type, i.precision)), 0);
    s->params.push_back(std::move(p));
  }
  for (const DescribedItem& i : d.columns) {
    CfgColumn col;
    col.name = i.name;
    DATA_Init(nullptr, &col.item, i.name.c_str(), i.type, i.precision, i.scale);
    col.value.assign(static_cast<std::size_t>(data_len(i.type, i.precision)), 0);
    s->columns.push_back(std::move(col));
  }
  s->test_rows = d.test_rows;
  s->test_fetch_rows = d.test_fetch_rows;
  // Allocated only for services with columns; execute, CFG_Poll and CFG_Fetch test for columns
  // before they ask for a block.
  if (!s->columns.empty()) s->fetchbuf.assign(kFetchBufSize, 0);
  return true;
}

// ---- values between the caller and the buffers ----

bool scaled_numeric(const DataItem& item) { return item.type == 2 && item.scale != 0; }

// Stores a caller's value in the form it is sent in: binary items as text, two characters a byte,
// and scaled numbers with a point.
void set_conv(CFG_SERVICE* s, CfgParam& p, const char* value, int length) {
  std::vector<char>& b = p.value;
  if (b.empty()) return;
  if (p.item.type == 5) {
    // Bytes beyond the precision are dropped: precision 4 and length 6 store 4 bytes as 8
    // characters, in a buffer of 2 * 4 + 8 = 16.
    const int n = std::min(length, static_cast<int>(p.item.precision));
    std::vector<char> text(static_cast<std::size_t>(2 * n + 1), 0);
    BinToStr(value, n, text.data());
    put_value(b, text.data());
    return;
  }
  strass(b.data(), value, static_cast<std::size_t>(length), b.size());
  const char sep = s->conn ? s->conn->decimal : '.';
  // Only scaled numbers are touched, since a comma in other values is data. With a comma as
  // separator "12,5" becomes "12.5".
  if (scaled_numeric(p.item) && sep != '.')
    if (char* at = std::strchr(b.data(), sep)) *at = '.';
}

// The value of a buffer for the caller: its length.
int get_conv(CFG_SERVICE* s, const DataItem& item, const std::vector<char>& b, char* out) {
  // The caller's buffer must have room for the value and, except for binary items, a closing NUL,
  // as no size is passed in.
  if (b.empty()) {
    out[0] = 0;
    return 0;
  }
  if (item.type == 5) {
    StrToBin(b.data(), out, item.precision);
    // A binary item reports its full declared precision, not the length that was once set.
    return item.precision;
  }
  const std::size_t n = strnlen(b.data(), b.size());
  std::memcpy(out, b.data(), n);
  out[n] = 0;
  const char sep = s->conn ? s->conn->decimal : '.';
  if (scaled_numeric(item) && sep != '.')
    if (char* at = std::strchr(out, '.')) *at = sep;
  return static_cast<int>(n);
}

// Converts the service's own buffer, for the functions that return a pointer into it. A number
// already converted has no "." left, so a repeated call leaves it alone.
void get_conv_in_place(CFG_SERVICE* s, const DataItem& item, std::vector<char>& b) {
  const char sep = s->conn ? s->conn->decimal : '.';
  if (!b.empty() && scaled_numeric(item) && sep != '.')
    if (char* at = static_cast<char*>(std::memchr(b.data(), '.', strnlen(b.data(), b.size())))) *at = sep;
}

// Direction 1 is input only, 2 output only; the remaining value, 3, is both, so such a parameter
// passes this test and the next.
bool sends(const CfgParam& p) { return p.direction != 2; }
bool receives(const CfgParam& p) { return p.direction != 1; }

// ---- test mode ----

int testmode_execute(CFG_SERVICE* s) {
  // The first row whose input values equal the parameters wins, without regard to case. Outputs
  // and blobs are not compared, and a row too short to hold an input does not match.
  for (const std::vector<std::string>& row : s->test_rows) {
    bool match = true;
    for (std::size_t i = 0; i < s->params.size() && match; ++i) {
      const CfgParam& p = s->params[i];
      if (!sends(p) || p.is_blob) continue;
      const char* have = p.value.empty() ? "" : p.value.data();
      match = i < row.size() && cbeq(have, row[i].c_str());
    }
    if (!match) continue;
    // The matching row also supplies the outputs, at the same positions as the parameters.
    for (std::size_t i = 0; i < s->params.size() && i < row.size(); ++i)
      if (receives(s->params[i])) put_value(s->params[i].value, row[i].c_str());
    // Rewinds the test rows, so fetching after an execute starts from the first one.
    s->test_fetched = 0;
    return 0;
  }
  set_text(s->conn->error, "No Test Data");
  return -1;
}

int testmode_fetch(CFG_SERVICE* s) {
  if (s->test_fetched >= static_cast<int>(s->test_fetch_rows.size())) return 1;
  const std::vector<std::string>& row = s->test_fetch_rows[static_cast<std::size_t>(s->test_fetched++)];
  for (std::size_t i = 0; i < s->columns.size() && i < row.size(); ++i) put_value(s->columns[i].value, row[i].c_str());
  return 0;
}

// ---- the calls ----

int get_fetch_buf(CFG_SERVICE* s) {
  // Unread bytes are used up before the broker is asked again; one block may hold several rows.
  if (s->fetch_pos < s->fetch_len) return 0;
  CFG_CONNECTION* c = s->conn;
  COMM("fetching data from %s", s->name.c_str());
  put_id_request(c->pipe, ClientRequest::Fetch, s->id);
  if (exchange(c) != 0) {
    PIPE_Reset(c->pipe);
    return -1;
  }
  const int n = PIPE_BufLen(c->pipe);
  // Checked before the copy, because fetchbuf has exactly kFetchBufSize bytes.
  if (n > kFetchBufSize) {
    PIPE_Reset(c->pipe);
    set_error(c, "overflow : fetchbuf %d", n);
    LogInfo(kLogAlways, kMsgOverflow, "fetchbuf", n);
    return -1;
  }
  // Copied out because the reset empties the pipe, which other requests need while the rows are
  // still being read.
  std::memcpy(s->fetchbuf.data(), PIPE_Buffer(c->pipe), static_cast<std::size_t>(n));
  PIPE_Reset(c->pipe);
  s->fetch_len = n;
  s->fetch_pos = 0;
  return 0;
}

// Marks the block as used up, so that the next fetch asks the broker instead of giving rows of an
// earlier execution.
void reset_fetch(CFG_SERVICE* s) {
  s->fetch_len = 0;
  s->fetch_pos = 0;
}

// The reply's values of the parameters that are not input-only (and, but
// for a poll, not blobs), from argument first on.
void take_outputs(CFG_SERVICE* s, int first) {
  PIPE* p = s->conn->pipe;
  // The reply holds only the values that come back, so k advances for those alone. Directions 1,
  // 2, 3 with first 0 put argument 0 in the second parameter and argument 1 in the third.
  int k = first;
  for (CfgParam& param : s->params)
    if (receives(param) && !param.is_blob) put_value(param.value, PIPE_Arg(p, k++));
}

int send_blobs(CFG_SERVICE* s) {
  CFG_CONNECTION* c = s->conn;
  for (CfgParam& param : s->params) {
    if (!sends(param) || !param.is_blob) continue;
    const int total = param.length;
    int sent = 0;
    for (int i = 0; i < blob_chunks(total); ++i) {
      // The last chunk takes only what is left, while every request repeats the total size.
      const int chunk = std::min(kBlobChunkMax, total - sent);
      // Clears the reply to the request before, be it the execute or the previous chunk.
      PIPE_Reset(c->pipe);
      put_blob_chunk_request(c->pipe, s->id, total, param.blob ? param.blob + sent : "", chunk);
      if (exchange(c) != 0) return -1;
      sent += chunk;
    }
  }
  return 0;
}

// Fetches the returned blobs one after another in parameter order; the requests name only the
// service, so this order decides which data goes where.
int receive_blobs(CFG_SERVICE* s) {
  CFG_CONNECTION* c = s->conn;
  for (CfgParam& param : s->params) {
    if (!receives(param) || !param.is_blob) continue;
    std::vector<char> data;
    int total = -1, got = 0;
    // The total is unknown until the first reply, hence -1 at the start; a blob of size 0 still
    // takes one exchange.
    while (total < 0 || got < total) {
      put_id_request(c->pipe, ClientRequest::Blob, s->id);
      if (exchange(c) != 0) {
        PIPE_Reset(c->pipe);
        return -1;
      }
      int t = 0, chunk = 0;
      const char* bytes = nullptr;
      // The total may not change between replies, a chunk may not run past it, and an empty chunk
      // is refused while bytes are due, as the loop would otherwise never end.
      if (!read_blob_chunk(c->pipe, false, &t, &bytes, &chunk) || (total >= 0 && t != total) ||
          got + chunk > t || (chunk == 0 && t > got)) {
        PIPE_Reset(c->pipe);
        set_text(c->error, "bad blob reply");
        return -1;
      }
      if (total < 0) {
        total = t;
        // The 8 extra zero bytes keep the buffer non-empty for a blob of size 0 and put a NUL
        // after the data.
        data.assign(static_cast<std::size_t>(total) + 8, 0);
      }
      std::memcpy(data.data() + got, bytes, static_cast<std::size_t>(chunk));
      PIPE_Reset(c->pipe);
      got += chunk;
    }
    param.value = std::move(data);
    param.length = total;
    // A null blob pointer tells CFG_Get and CFG_GetBlob that the data is in value and no longer in
    // the caller's memory.
    param.blob = nullptr;
  }
  return 0;
}

// Sends the input values, then the input blobs, and for a synchronous call takes the outputs, the
// output blobs and the first block of rows. The order is that of the dialogue with the broker and
// cannot be changed on one side alone.
int execute(CFG_SERVICE* s, bool async, bool context) {
  if (!s || !s->conn) return -1;
  CFG_CONNECTION* c = s->conn;
  if (c->test) return testmode_execute(s);
  if (!c->pipe) {
    set_text(c->error, kNoPort);
    return -1;
  }
  const ClientRequest kind = async ? (context ? ClientRequest::ExecAsyncCtxt : ClientRequest::ExecAsync)
                                   : (context ? ClientRequest::ExecuteCtxt : ClientRequest::Execute);
  std::vector<std::string> values;
  // A blob sends an empty text in its place, so the values after it keep their positions.
  for (const CfgParam& p : s->params)
    if (sends(p)) values.emplace_back(p.is_blob || p.value.empty() ? "" : p.value.data());
  PIPE_Reset(c->pipe);
  put_execute_request(c->pipe, kind, s->id, values);
  COMM("executing service %s", s->name.c_str());
  int rc = exchange(c) == 0 ? 0 : -1;
  if (rc == 0) rc = send_blobs(s);
  // An asynchronous call ends once the broker has accepted it; CFG_Poll takes the outputs later.
  if (rc == 0 && !async) {
    // Must come before the reset, which discards the reply. After input blobs this is the reply to
    // the last chunk, not to the execute request.
    take_outputs(s, 0);
    PIPE_Reset(c->pipe);
    rc = receive_blobs(s);
    if (rc == 0) {
      reset_fetch(s);
      // The first block is fetched at once, so a failure there shows up as a failure of the
      // execute.
      if (!s->columns.empty()) rc = get_fetch_buf(s);
    }
  }
  PIPE_Reset(c->pipe);
  return rc;
}

int simple_request(CFG_SERVICE* s, ClientRequest kind, const char* what) {
  if (!s || !s->conn) return -1;
  CFG_CONNECTION* c = s->conn;
  if (c->test) return 0;
  COMM("%s servce %s", what, s->name.c_str());
  put_id_request(c->pipe, kind, s->id);
  return exchange_reset(c) == 0 ? 0 : -1;
}

// The settings of an application: host, port and time-out seconds.
void get_host_details(const char* app, char* host, int host_size, int* port, int* seconds) {
  char value[256];
  // The default goes in first and is replaced only by a setting that is present. A time-out of 0
  // leaves the pipe's own time-out unchanged.
  strass(host, kDefaultHost, std::strlen(kDefaultHost), static_cast<std::size_t>(host_size));
  if (app_setting(app, "hostname", value, sizeof value)) strass(host, value, std::strlen(value), static_cast<std::size_t>(host_size));
  *port = app_setting(app, "port", value, sizeof value) ? std::atoi(value) : kDefaultBrokerPort;
  *seconds = app_setting(app, "TimeOut", value, sizeof value) ? std::atoi(value) : 0;
}

}  // namespace

// The buffer size for a value in its text form: type 2 with precision 9 takes 19 bytes, type 5
// with precision 16 takes 40, for 32 characters and 8 spare. An unknown type gives 0 and so an
// item that stores nothing.
int data_len(int type, int precision) {
  switch (type) {
    case 1: return precision + 8;
    case 2: return precision + 10;
    case 3: return 16;
    case 4: return 8;
    case 5: return 2 * precision + 8;
    default: return 0;
  }
}

bool cbeq(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // The cast is needed because tolower is undefined for negative char values. A shorter text
    // fails here, as its NUL differs from the other's character.
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    if (!*a) return true;
  }
}

int client_log_level() { return core().log_level; }

// Forgets the pooled connections without closing them; they remain with their holders.
void reset_client_core() {
  ClientCore& k = core();
  k.pool_first = k.pool_last = nullptr;
  k.log_level = 0;
}

extern "C" {

int SetLogLevel(const char* section) {
  char value[32];
  // A missing setting switches tracing off rather than keeping the level of an earlier connect.
  core().log_level = app_setting(section, "LogLevel", value, sizeof value) ? std::atoi(value) : 0;
  return core().log_level;
}

void NetUtilLogError(const char* text) { LogInfo(kLogAlways, kMsgClientCall, text, 0); }

// Looks in the pool, then allocates the connection, opens the socket, and makes the connect
// request. Once the object is allocated, a failure returns -1 but leaves it in *slot: it carries
// the error text, and the caller has to pass it to a disconnect.
int CFG_ConnectHost_2(CFG_CONNECTION** slot, const char* host, int port, int ms, int test, const char* app, int type,
                      int client_id) {
  const bool named = app && *app;
  SetLogLevel(named ? app : "HCF");
  HVNetLogErrFunc(NetUtilLogError);
  CALL("Connecting to '%s' on port %d (CFG_ConnectHost_2)", host ? host : "", port);
  *slot = nullptr;
  ClientCore& k = core();
  char value[256];
  // Pooling needs an application name, because the name is the key, and a setting that begins with
  // Y in either case.
  const bool pooling = named && app_setting(app, "ConnectionPooling", value, sizeof value) &&
                       std::toupper(static_cast<unsigned char>(value[0])) == 'Y';
  if (pooling) {
    HCAEnterCriticalSection(&k.pool_section);
    // Only application and thread are compared; a match keeps the host, port and type it was
    // opened with. The thread test keeps two threads from mixing their requests on one pipe.
    for (CFG_CONNECTION* at = k.pool_first; at; at = at->next_pooled)
      if (at->app == app && at->thread_id == HCAgetThreadId()) {
        ++at->use_count;
        *slot = at;
        break;
      }
    HCALeaveCriticalSection(&k.pool_section);
    if (*slot) return 0;
  }
  // The nothrow form gives null, which can be reported as -1 instead of as an exception.
  auto* c = new (std::nothrow) CFG_CONNECTION;
  if (!c) {
    LogInfo(kLogAlways, kMsgConnectFailed, "Memory allocation failed", 0);
    return -1;
  }
  *slot = c;
  c->test = test;
  c->pooling = pooling;
  c->app = named ? app : "";
  c->use_count = 1;
  c->thread_id = HCAgetThreadId();
  c->decimal = decimal_separator();
  // A test connection has no pipe and never joins the pool; later calls look at its test flag
  // before they need the pipe.
  if (test) return 0;
  COMM("Creating connection socket to %s", host ? host : "");
  int sock = -1;
  const int rc = HVNetConnectToServer2(host ? host : "", port, &sock, kConnectRetries);
  if (rc != 0) {
    set_error(c, UserText(kUserTextConnectFailed), host ? host : "", port, -rc);
    LogInfo(kLogAlways, kMsgConnectFailed, c->error, -rc);
    return -1;
  }
  COMM("Socket Connected.");
  c->pipe = PIPE_New(kPeerFrames, sock);
  if (!c->pipe) {
    // Without a pipe nothing else owns the socket, so it is closed here.
    HVNetDisconnect(sock);
    set_text(c->error, "Memory allocation failed");
    return -1;
  }
  if (ms > 0) PIPE_TimeOut(c->pipe, ms);
  ConnectRequest r;
  r.app = named ? app : kNoAppName;
  char user[256] = {};
  HCAGetUserName(user);
  r.user = user;
  char ip[64] = {};
  GetIPAddress(ip);
  r.ip = ip;
  r.pid = static_cast<int>(getpid());
  r.connect_type = type;
  if (named && app_setting(app, "NetCompression", value, sizeof value)) r.compression = value;
  r.client_id = client_id;
  COMM("Requesting connection to server");
  put_connect_request(c->pipe, r);
  const int st = exchange(c);
  if (st != 0) {
    LogInfo(kLogAlways, kMsgConnectFailed, "PIPE_Xchng", 0);
    return -1;
  }
  const ConnectReply reply = read_connect_reply(c->pipe);
  // A refusal comes as an ordinary reply with status 0, so exchange does not report it and it has
  // to be looked for.
  if (!reply.refusal.empty()) {
    set_error(c, "Connection refused by server: %s", reply.refusal.c_str());
    LogInfo(kLogAlways, kMsgConnectFailed, c->error, 0);
    PIPE_Reset(c->pipe);
    return -1;
  }
  // A broker that gives no version counts as 0 in the later version tests.
  c->version = reply.version.empty() ? 0 : std::atoi(reply.version.c_str());
  c->id = reply.connection_id;
  c->services = reply.services;
  PIPE_Reset(c->pipe);
  // Switched on only after the connect dialogue, and only if the version is high enough and the
  // broker's reply agrees to it.
  if (c->version > kCompressionAbove && reply.compression) PIPE_SetCompression(c->pipe, 1);
  // Joins the pool only when fully connected, so no other call can be given a connection that is
  // still being set up.
  if (pooling) {
    HCAEnterCriticalSection(&k.pool_section);
    (k.pool_last ? k.pool_last->next_pooled : k.pool_first) = c;
    k.pool_last = c;
    HCALeaveCriticalSection(&k.pool_section);
  }
  COMM("connected to server");
  CALL("Leaving CFG_ConnectHost_2");
  return 0;
}

int CFG_CT_ConnectType(CFG_CONNECTION** slot, const char* app, int length, int type, int client_id) {
  // A positive length allows a name without a closing NUL; strnlen still stops at an earlier one.
  // Length 0 means the name ends with a NUL.
  std::string name = app ? (length > 0 ? std::string(app, strnlen(app, static_cast<std::size_t>(length))) : app) : "";
  char host[256];
  int port = 0, seconds = 0;
  get_host_details(name.c_str(), host, sizeof host, &port, &seconds);
  // Either the application's name or its configured host can select test mode.
  const int test = cbeq(name.c_str(), kTestModeName) || cbeq(host, kTestModeName);
  return CFG_ConnectHost_2(slot, host, port, seconds * 1000, test, name.c_str(), type, client_id);
}

int CFG_Connect(CFG_CONNECTION** slot, const char* app, int length) { return CFG_CT_ConnectType(slot, app, length, 1, 0); }
int CFG_ConnectType(CFG_CONNECTION** slot, const char* app, int length, int type) {
  return CFG_CT_ConnectType(slot, app, length, type, 0);
}
int CFG_CT_ConnectHostType(CFG_CONNECTION** slot, const char* host, int port, int seconds, int test, int type,
                           int client_id) {
  // No application is passed, so such a connection is never pooled, asks for no compression
  // setting, and takes its log level from "HCF".
  return CFG_ConnectHost_2(slot, host, port, seconds * 1000, test || cbeq(host ? host : "", kTestModeName), nullptr,
                           type, client_id);
}
int CFG_CT_ConnectHost(CFG_CONNECTION** slot, const char* host, int port, int seconds, int test, int client_id) {
  return CFG_CT_ConnectHostType(slot, host, port, seconds, test, 1, client_id);
}
int CFG_ConnectHost(CFG_CONNECTION** slot, const char* host, int port, int seconds, int test) {
  return CFG_CT_ConnectHostType(slot, host, port, seconds, test, 1, 0);
}
int CFG_ConnectHostType(CFG_CONNECTION** slot, const char* host, int port, int seconds, int test, int type) {
  return CFG_CT_ConnectHostType(slot, host, port, seconds, test, type, 0);
}

int CFG_Disconnect(CFG_CONNECTION* c) { return cfg_disconnect(c, false); }
int CFG_DisconnectFatal(CFG_CONNECTION* c) { return cfg_disconnect(c, true); }

const char* CFG_Services(CFG_CONNECTION* c) { return c ? c->services.c_str() : nullptr; }
CFG_SERVICE* CFG_Facilities(CFG_CONNECTION* c) { return c ? c->first : nullptr; }
CFG_SERVICE* CFG_FacilityNext(CFG_SERVICE* s) { return s ? s->next : nullptr; }
const char* CFG_FacilityName(CFG_SERVICE* s) { return s ? s->name.c_str() : nullptr; }

int CFG_ConnectError(CFG_CONNECTION* c, char* out, int* length) {
  set_text(out, c ? c->error : "NULL object pointer used");
  if (length) *length = static_cast<int>(std::strlen(out));
  return 0;
}

// The text is the connection's, so it tells of the latest failure there, perhaps that of another
// service.
int CFG_ErrorMsg(CFG_SERVICE* s, char* out, int* length) { return CFG_ConnectError(s ? s->conn : nullptr, out, length); }

// Tells its failures apart: -1 without a pipe, -3 for a broker too old for the request, -2 when
// the exchange fails.
int CFG_GetSetting(CFG_CONNECTION* c, const char* name, char* out, int size) {
  if (!c || !c->pipe) return -1;
  if (c->version < kSettingsFrom) return -3;
  // The value is read from the reply, so the pipe is not emptied here; an
  // error reply's status stays on it as after a fetch.
  put_getsetting_request(c->pipe, name);
  const int st = exchange(c);
  if (st != 0) {
    if (size > 0) out[0] = 0;
    return -2;
  }
  const char* v = PIPE_Arg(c->pipe, 0);
  strass(out, v, std::strlen(v), static_cast<std::size_t>(size));
  return 0;
}

int CFG_Service(CFG_CONNECTION* c, CFG_SERVICE** out, const char* text, int length) {
  *out = nullptr;
  if (!c) return -1;
  auto* s = new (std::nothrow) CFG_SERVICE;
  if (!s) {
    set_text(c->error, "memory allocation error");
    return -1;
  }
  s->conn = c;
  const std::string given = length > 0 ? std::string(text, strnlen(text, static_cast<std::size_t>(length))) : text;
  const std::size_t semi = given.find(';');
  // "ADD;x" gives "ADD", and a text without ";" is the name as a whole.
  s->name = given.substr(0, semi);
  CALL("retrieving service info (CFG_Service)");
  std::string description;
  if (c->test) {
    // In test mode there is no broker to ask, so the caller's text must be the complete
    // description.
    description = given;
  } else if (!c->pipe) {
    set_text(c->error, kNoPort);
    delete s;
    return -1;
  } else {
    COMM("retrieving service info %s", s->name.c_str());
    put_service_request(c->pipe, c->id, s->name.c_str());
    if (exchange(c) != 0) {
      PIPE_Reset(c->pipe);
      delete s;
      return -1;
    }
    int id = 0;
    request_int(PIPE_Arg(c->pipe, 0), &id);
    s->id = id;
    // A description the caller wrote after the ";" takes precedence over the broker's; the broker
    // is still asked, as it issues the service id.
    description = semi == std::string::npos ? std::string(PIPE_Arg(c->pipe, 1)) : given;
    PIPE_Reset(c->pipe);
  }
  ServiceDescription d;
  if (!parse_description(description, &d) || !fill_service(s, d)) {
    set_error(c, "bad service description for %s", s->name.c_str());
    delete s;
    return -1;
  }
  // Linked only when complete, so the error paths above can simply delete it.
  s->next = c->first;
  c->first = s;
  *out = s;
  return 0;
}

int CFG_Release(CFG_SERVICE* s) {
  if (!s) return -1;
  CFG_CONNECTION* c = s->conn;
  // The broker is told only over a working pipe, and its answer does not matter: the service is
  // freed here either way. Item and value pointers taken from it end with it.
  if (c && !c->test && c->pipe && PIPE_Status(c->pipe) == 0) {
    COMM("releasing service %s", s->name.c_str());
    put_id_request(c->pipe, ClientRequest::Drop, s->id);
    exchange_reset(c);
  }
  unlink_service(s);
  free_service(s);
  return 0;
}

const char* CFG_Name(CFG_SERVICE* s) { return s ? s->name.c_str() : nullptr; }
int CFG_NumParam(CFG_SERVICE* s) { return s ? static_cast<int>(s->params.size()) : 0; }
int CFG_NumCols(CFG_SERVICE* s) { return s ? static_cast<int>(s->columns.size()) : 0; }

int CFG_GetDataItems(CFG_SERVICE* s, std::vector<DataItem*>* list, int kind) {
  list->clear();
  if (!s) return 0;
  if (kind == 0 || kind == 1)
    for (CfgParam& p : s->params) list->push_back((kind == 0 ? sends(p) : receives(p)) ? &p.item : nullptr);
  else if (kind == 2)
    for (CfgColumn& col : s->columns) list->push_back(&col.item);
  return static_cast<int>(list->size());
}

DataItem* CFG_DescribeParam(CFG_SERVICE* s, int n, int* direction) {
  if (!s || n < 0 || n >= CFG_NumParam(s)) return nullptr;
  if (direction) *direction = s->params[static_cast<std::size_t>(n)].direction;
  return &s->params[static_cast<std::size_t>(n)].item;
}

DataItem* CFG_DescribeCol(CFG_SERVICE* s, int n) {
  if (!s || n < 0 || n >= CFG_NumCols(s)) return nullptr;
  return &s->columns[static_cast<std::size_t>(n)].item;
}

int CFG_GetParamNum(CFG_SERVICE* s, const char* name) {
  for (int i = 0; s && i < CFG_NumParam(s); ++i)
    if (cbeq(s->params[static_cast<std::size_t>(i)].name.c_str(), name)) return i;
  return -1;
}

int CFG_GetColNum(CFG_SERVICE* s, const char* name) {
  for (int i = 0; s && i < CFG_NumCols(s); ++i)
    if (cbeq(s->columns[static_cast<std::size_t>(i)].name.c_str(), name)) return i;
  return -1;
}

// Finds the k-th parameter, from 0, of a direction; direction 3 counts as both. With directions 1,
// 2, 3 and direction 2 asked for, k = 0 gives parameter 1 and k = 1 gives parameter 2.
int CFG_ParamNum(CFG_SERVICE* s, int k, int direction) {
  for (int i = 0; s && i < CFG_NumParam(s); ++i) {
    const int d = s->params[static_cast<std::size_t>(i)].direction;
    if ((d == direction || d == 3) && k-- == 0) return i;
  }
  return -1;
}

int CFG_Set(CFG_SERVICE* s, int n, const char* value, int length) {
  if (!s || n < 0 || n >= CFG_NumParam(s)) return -1;
  CfgParam& p = s->params[static_cast<std::size_t>(n)];
  if (p.direction == 2) {
    set_text(s->conn->error, "cannot set a read-only parameter");
    return -1;
  }
  if (!value) value = "";
  if (p.is_blob) {
    // Only the pointer is kept, so the caller's memory must stay unchanged until the execute has
    // sent it.
    p.blob = value;
    p.length = length;
    return 0;
  }
  // Length 0 means "work it out": a binary value may contain NULs and so takes its declared
  // precision, others their text length.
  if (length == 0) length = p.item.type == 5 ? p.item.precision : static_cast<int>(std::strlen(value));
  set_conv(s, p, value, length);
  return 0;
}

int CFG_SetByName(CFG_SERVICE* s, const char* name, const char* value) {
  // An unknown name becomes -1, which CFG_Set refuses. The length is measured as text, so a value
  // with NULs inside has to go through CFG_Set.
  return CFG_Set(s, CFG_GetParamNum(s, name), value, value ? static_cast<int>(std::strlen(value)) : 0);
}

int CFG_Get(CFG_SERVICE* s, int n, char* out, int* length) {
  if (!s || n < 0 || n >= CFG_NumParam(s)) {
    if (s) set_text(s->conn->error, "invalid parameter number accessed");
    if (length) *length = 0;
    return -1;
  }
  CfgParam& p = s->params[static_cast<std::size_t>(n)];
  int len;
  if (p.is_blob) {
    // While blob is set, the value is the caller's own input and 0 bytes are returned. Received
    // data is copied with a NUL after it, so out needs length + 1 bytes.
    len = p.blob ? 0 : p.length;
    if (len > 0) std::memcpy(out, p.value.data(), static_cast<std::size_t>(len));
    out[len] = 0;
  } else {
    len = get_conv(s, p.item, p.value, out);
  }
  if (length) *length = len;
  return 0;
}

// Returns the service's own buffer, which a later execute or set can overwrite. Binary items stay
// in their text form here, unlike in CFG_Get.
char* CFG_GetByName(CFG_SERVICE* s, const char* name) {
  const int n = CFG_GetParamNum(s, name);
  if (n < 0) return nullptr;
  CfgParam& p = s->params[static_cast<std::size_t>(n)];
  get_conv_in_place(s, p.item, p.value);
  return p.value.empty() ? nullptr : p.value.data();
}

int CFG_GetByNameEx(CFG_SERVICE* s, const char* name, char* out, int* length) {
  const int n = CFG_GetParamNum(s, name);
  return n < 0 ? -1 : CFG_Get(s, n, out, length);
}

// Gives the blob without copying: the caller's own pointer if one was set, otherwise the received
// data, which lasts until the next is received or the service is released.
const char* CFG_GetBlob(CFG_SERVICE* s, int n, int* length) {
  *length = 0;
  if (!s || n < 0 || n >= CFG_NumParam(s)) {
    if (s) set_text(s->conn->error, "invalid parameter number accessed");
    return nullptr;
  }
  CfgParam& p = s->params[static_cast<std::size_t>(n)];
  if (!p.is_blob) return nullptr;
  *length = p.length;
  return p.blob ? p.blob : p.value.data();
}

int CFG_GetCol(CFG_SERVICE* s, int n, char* out, int* length) {
  if (!s || n < 0 || n >= CFG_NumCols(s)) {
    if (s) set_text(s->conn->error, "invalid column number accessed");
    if (length) *length = 0;
    return -1;
  }
  const CfgColumn& col = s->columns[static_cast<std::size_t>(n)];
  const int len = get_conv(s, col.item, col.value, out);
  if (length) *length = len;
  return 0;
}

char* CFG_GetColByName(CFG_SERVICE* s, const char* name) {
  const int n = CFG_GetColNum(s, name);
  if (n < 0) return nullptr;
  CfgColumn& col = s->columns[static_cast<std::size_t>(n)];
  get_conv_in_place(s, col.item, col.value);
  return col.value.empty() ? nullptr : col.value.data();
}

int CFG_SetAsync(CFG_SERVICE* s, int flag) {
  if (s) s->async = flag;
  return 0;
}
int CFG_CheckCompleted(CFG_SERVICE*) { return 1; }

int CFG_Execute(CFG_SERVICE* s) {
  CALL("executing service (CFG_Execute)");
  const int rc = execute(s, false, false);
  CALL("leaving CFG_Execute");
  return rc;
}
int CFG_ExecAsync(CFG_SERVICE* s) { return execute(s, true, false); }
int CFG_CT_Execute(CFG_SERVICE* s) { return execute(s, false, true); }
int CFG_CT_ExecAsync(CFG_SERVICE* s) { return execute(s, true, true); }

// Returns 0 when the execution is finished and its outputs are taken, a positive state while it is
// not, and -1 on failure.
int CFG_Poll(CFG_SERVICE* s) {
  if (!s || !s->conn) return -1;
  CFG_CONNECTION* c = s->conn;
  if (c->test) return 0;
  if (!c->pipe) {
    set_text(c->error, kNoPort);
    return -1;
  }
  COMM("polling servce %s", s->name.c_str());
  put_id_request(c->pipe, ClientRequest::Poll, s->id);
  if (exchange(c) != 0) {
    PIPE_Reset(c->pipe);
    return -1;
  }
  int state = 0;
  request_int(PIPE_Arg(c->pipe, 0), &state);
  if (state != 0) {
    PIPE_Reset(c->pipe);
    // A negative state becomes 1, because callers take a negative result for a failure.
    return state > 0 ? state : 1;
  }
  // Argument 0 is the state, so the outputs begin at 1.
  take_outputs(s, 1);
  PIPE_Reset(c->pipe);
  reset_fetch(s);
  return s->columns.empty() ? 0 : get_fetch_buf(s);
}

// Reads one row into the column buffers: 0 for a row, 1 at the end, -1 on failure. A row in the
// block is a two-byte length followed by its values, separated by NULs.
int CFG_Fetch(CFG_SERVICE* s) {
  if (!s || !s->conn) return -1;
  CFG_CONNECTION* c = s->conn;
  if (c->test) return testmode_fetch(s);
  if (s->columns.empty()) return 1;
  if (get_fetch_buf(s) != 0) return -1;
  // Read as unsigned, since a length byte above 127 could otherwise turn negative.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(s->fetchbuf.data());
  if (s->fetch_pos + 2 > s->fetch_len) {
    set_text(c->error, "damaged fetch block");
    return -1;
  }
  // The high byte comes first: bytes 1 and 4 make 256 + 4 = 260.
  const int n = b[s->fetch_pos] << 8 | b[s->fetch_pos + 1];
  // The position stays before the end mark, so further fetches find it again and return 1 without
  // a request.
  if (n == kFetchEnd) return 1;
  const int start = s->fetch_pos + 2;
  if (start + n > s->fetch_len) {
    set_text(c->error, "damaged fetch block");
    return -1;
  }
  s->fetch_pos = start + n;
  const char* at = s->fetchbuf.data() + start;
  const char* end = at + n;
  for (CfgColumn& col : s->columns) {
    // Columns missing at the end of a row become empty. For three columns and the 5 bytes "AB",
    // NUL, "C", NUL, the first two get "AB" and "C"; then at has reached end and the third gets
    // "".
    const std::size_t len = at < end ? strnlen(at, static_cast<std::size_t>(end - at)) : 0;
    if (!col.value.empty()) strass(col.value.data(), at < end ? at : "", len, col.value.size());
    at += len + 1;
  }
  return 0;
}

int CFG_Cancel(CFG_SERVICE* s) { return simple_request(s, ClientRequest::Cancel, "cancelling"); }
int CFG_Retire(CFG_SERVICE* s) { return simple_request(s, ClientRequest::Retire, "retiring"); }

}  // extern "C"
