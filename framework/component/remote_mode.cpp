// Remote component mode. See remote_mode.h.
#include "component/remote_mode.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "component/component_service.h"
#include "net/net_socket.h"
#include "net/pipe.h"
#include "registry/services.h"

namespace {

// Lets a component answer requests that arrive as frames on a TCP connection. REM_Component
// listens and forks, and in the child set_up reads the start frame and replies with the process
// id. REM_Next then reads a request and makes its service the current one. The calls for
// parameters, blobs, output and rows all work on that service, whose state decides what REM_Return
// sends. Rows gather in one frame until it is full or REM_EndResults closes it. Wire and unwire
// requests wait in the connection's flags until a frame takes them along.
constexpr int kCodeStarted = 1, kCodeOutputs = 2, kCodeRows = 3, kCodeLastRows = 4, kCodeContext = 5, kCodeBlob = 6,
              kCodeError = 8, kCodeEnd = 9;
constexpr int kFlagAck = 1, kFlagWire = 2, kFlagUnwire = 4;
constexpr int kBacklog = 5;
constexpr int kNumericValue = 32;
constexpr int kStateReceived = 1, kStateOutputs = 2, kStateRows = 3;

// A described item with its current value. The text in value is kept NUL-terminated, while a
// blob's bytes go to data, as its value has room for the NUL alone.
struct RemItem {
  DataItem item{};
  std::vector<char> value;  // precision + 1 bytes, or 32
  bool blob = false;
  std::string data;  // a blob's bytes
  bool data_set = false;
};

// The descriptions stay here for the life of the connection, because the peer sends them with the
// first request for a service and just the values after that.
struct RemService {
  std::string name;
  std::vector<RemItem> in, out, cols;
  // 0 between requests, then one of the kState values: received, output record sent, rows begun.
  int state = 0;
  int client = 0;
};

RemoteConnection* g_conn = nullptr;
bool g_tried = false;  // SVCNEXT has looked for a remote connection

}  // namespace

struct RemoteConnection {
  PIPE* p = nullptr;
  int flags = 0;
  std::vector<RemItem> ctx;
  // A list because cur points at an element: adding a service at the front must not move the
  // others.
  std::list<RemService> services;  // newest first
  RemService* cur = nullptr;
  // Set by the first request, so that REM_Next does not send context values back before there has
  // been one.
  bool served = false;
  bool in_hand = false;  // a frame of rows being filled
};

namespace {

// Splits at semicolons and drops empty pieces, so a trailing semicolon adds no field. "1;A;1;20;0"
// gives one item of type 1 with a value of 21 bytes.
std::vector<RemItem> parse_items(const char* text) {
  std::vector<std::string> f;
  std::string t = text ? text : "";
  std::size_t at = 0;
  while (at <= t.size()) {
    const std::size_t semi = t.find(';', at);
    const std::string part = t.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
    if (!part.empty()) f.push_back(part);
    if (semi == std::string::npos) break;
    at = semi + 1;
  }
  std::vector<RemItem> items;
  const int n = f.empty() ? 0 : std::atoi(f[0].c_str());
  // Stops at the last complete group of four, whatever the count says: a count of 3 with 9 fields
  // passes for indexes 4 and 8, fails at 12, and gives two items.
  for (int i = 0; i < n && 1 + 4 * static_cast<std::size_t>(i) + 3 < f.size(); ++i) {
    const std::size_t k = 1 + 4 * static_cast<std::size_t>(i);
    RemItem r;
    const int type = std::atoi(f[k + 1].c_str()), precision = std::atoi(f[k + 2].c_str());
    DATA_Init(nullptr, &r.item, f[k].c_str(), type, precision, std::atoi(f[k + 3].c_str()));
    r.blob = precision == 0 && (type == 1 || type == 5);
    r.value.assign(type == 1 || type == 5 ? static_cast<std::size_t>(std::max(precision, 0)) + 1 : kNumericValue, 0);
    items.push_back(std::move(r));
  }
  return items;
}

// Cuts text that is too long: a 4-byte value given "abcde" keeps "abc". The value must have at
// least one byte, which parse_items sees to, or the size less one would wrap.
void put_value(RemItem& r, const char* text) {
  const std::size_t n = std::min(std::strlen(text), r.value.size() - 1);
  std::memcpy(r.value.data(), text, n);
  r.value[n] = 0;
}

// Returns the flags as they were and clears the two wire bits, so one frame carries them. The
// acknowledge bit stays for the whole connection: 3 is returned once, then 1.
int take_flags(RemoteConnection* c) {
  const int f = c->flags;
  c->flags &= ~(kFlagWire | kFlagUnwire);
  return f;
}

int send(RemoteConnection* c) {
  const int r = PIPE_Send(c->p);
  PIPE_Reset(c->p);
  return r;
}

// One frame from the peer: false when it does not come.
bool receive(RemoteConnection* c) {
  PIPE_Reset(c->p);
  return PIPE_Read(c->p) == 0;
}

// The contents of the acknowledging frame are not looked at. The reset leaves the pipe empty for
// the frame that the caller builds next.
void ack_if_asked(RemoteConnection* c) {
  if (c->flags & kFlagAck) receive(c);
  PIPE_Reset(c->p);
}

void start_rows(RemoteConnection* c) {
  ack_if_asked(c);
  PIPE_PutInt(c->p, kCodeRows);
  PIPE_PutInt(c->p, take_flags(c));
  c->in_hand = true;
}

// Clears in_hand after sending, so the caller must test it and call start_rows before it adds
// anything.
void send_rows_if_full(RemoteConnection* c, int n) {
  if (c->in_hand && PIPE_Full(c->p, n)) {
    send(c);
    c->in_hand = false;
  }
}

// Runs as a signal handler. It loops because several children ending together may raise one
// signal, does not block while others still run, and restores errno for the code it interrupted.
void reap(int) {
  const int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

RemoteConnection* set_up(int sock) {
  auto* c = new RemoteConnection;
  c->p = PIPE_New(0, sock);
  if (!c->p) return nullptr;
  PIPE_SetType(c->p, kPeerFrames);
  if (PIPE_Read(c->p) != 0) return nullptr;
  c->ctx = parse_items(PIPE_Arg(c->p, 2));
  c->flags = std::atoi(PIPE_Arg(c->p, 3));
  PIPE_Reset(c->p);
  PIPE_PutInt(c->p, kCodeStarted);
  PIPE_PutInt(c->p, static_cast<int>(getpid()));
  send(c);
  return c;
}

}  // namespace

RemoteConnection* remote_connection() { return g_conn; }
// Counts as tried even when given null, so after a failed attempt remote_wanted says no and
// SVCNEXT goes on to the registry.
void set_remote_connection(RemoteConnection* c) {
  g_conn = c;
  g_tried = true;
}
bool remote_wanted() {
  const char* v = std::getenv("HCFREMOTE");
  return !g_tried && v && *v;
}

extern "C" {

RemoteConnection* REM_Component(void) {
  const char* v = std::getenv("HCFREMOTE");
  if (!v || !*v) return nullptr;
  const std::string spec = v;
  const std::size_t colon = spec.rfind(':');
  const int port = std::atoi(colon == std::string::npos ? spec.c_str() : spec.c_str() + colon + 1);
  const char* trace = std::getenv("HCFREMOTETRACE");
  if (trace && (trace[0] == 'Y' || trace[0] == 'y')) HVInitNetMonitor("net.in", "net.out");
  const int listener = colon == std::string::npos ? HVNetServerInitLocal(port, kBacklog)
                                                  : HVNetServerInit2(port, kBacklog, spec.substr(0, colon).c_str());
  if (listener < 0) return nullptr;
  struct sigaction sa {};
  sa.sa_handler = reap;
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&sa.sa_mask);
  // Installed before the first fork, so that children which end are collected while the parent
  // sits in accept.
  sigaction(SIGCHLD, &sa, nullptr);
  for (;;) {
    const int s = HVNetAcceptConnect(listener);
    if (s < 0) {
      if (s == -EINTR) continue;
      HVNetDisconnect(listener);
      return nullptr;
    }
    // Plain closes on both sides of the fork: a shutdown would end the
    // socket for the other process too.
    const pid_t child = fork();
    // A failed fork passes this test by and reaches the close below: that connection is dropped
    // and listening goes on.
    if (child == 0) {
      ::close(listener);
      // The handler is inherited from the parent and would collect child processes that the
      // component itself starts and waits for.
      signal(SIGCHLD, SIG_DFL);
      RemoteConnection* c = set_up(s);
      // _exit skips the exit handlers and buffered output copied from the parent.
      if (!c) _exit(1);
      return c;
    }
    ::close(s);
  }
}

int REM_Next(RemoteConnection* c, char* name, char* context) {
  if (!c->p) return -1;
  // The context of the request just served goes back before the next one is read. Without a
  // caller's buffer the stored values are sent as they are.
  if (c->served && !c->ctx.empty() && c->cur) {
    PIPE_Reset(c->p);
    PIPE_PutInt(c->p, kCodeContext);
    const char* at = context ? context : "";
    for (RemItem& r : c->ctx) {
      // The caller's context is a run of NUL-terminated strings in description order: "ab", NUL,
      // "c", NUL fills two items.
      if (context) {
        put_value(r, at);
        at += std::strlen(at) + 1;
      }
      PIPE_PutStr(c->p, r.value.data());
    }
    send(c);
  }
  if (!receive(c)) return -1;
  // The pipe is set to null, so a further call returns -1 at the first test.
  if (std::atoi(PIPE_Arg(c->p, 0)) == kCodeEnd) {
    PIPE_Disconnect(c->p, 0);
    c->p = nullptr;
    return -1;
  }
  const int client = std::atoi(PIPE_Arg(c->p, 1));
  // Copied, because reading the context frame below resets the pipe that holds the arguments.
  const std::string service = PIPE_Arg(c->p, 2);
  RemService* s = nullptr;
  for (RemService& k : c->services)
    if (SVC_cbeq(k.name.c_str(), service.c_str())) s = &k;
  // Values start at argument 3 for a known service and at 6 for a new one, whose three
  // descriptions come first.
  int arg = 3;
  if (!s) {
    RemService fresh;
    fresh.name = service;
    fresh.in = parse_items(PIPE_Arg(c->p, 3));
    fresh.out = parse_items(PIPE_Arg(c->p, 4));
    fresh.cols = parse_items(PIPE_Arg(c->p, 5));
    c->services.push_front(std::move(fresh));
    s = &c->services.front();
    arg = 6;
  }
  for (RemItem& r : s->in) {
    put_value(r, PIPE_Arg(c->p, arg++));
    r.data.clear();
    r.data_set = false;
  }
  for (RemItem& r : s->out) {
    put_value(r, "");
    r.data.clear();
    r.data_set = false;
  }
  for (RemItem& r : s->cols) put_value(r, "");
  // The context has a frame of its own with the code as argument 0, so item 0 is argument 1.
  if (!c->ctx.empty()) {
    if (!receive(c)) return -1;
    for (std::size_t i = 0; i < c->ctx.size(); ++i) put_value(c->ctx[i], PIPE_Arg(c->p, static_cast<int>(i) + 1));
  }
  PIPE_Reset(c->p);
  if (context) {
    int at = 0;
    for (RemItem& r : c->ctx) {
      const std::size_t n = std::strlen(r.value.data()) + 1;
      std::memcpy(context + at, r.value.data(), n);
      at += static_cast<int>(n);
    }
  }
  // The caller's name buffer must have 80 bytes; a longer name is cut to 79 characters.
  std::snprintf(name, 80, "%s", service.c_str());
  s->state = kStateReceived;
  s->client = client;
  c->cur = s;
  c->served = true;
  c->in_hand = false;
  return client;
}

// Packs the values as consecutive NUL-terminated strings, an empty one holding a blob's place,
// then fetches the blobs. The buffer must have room for all of them, as no size is passed.
int REM_GetAll(RemoteConnection* c, char* buffer) {
  RemService* s = c->cur;
  if (!s) return -1;
  int at = 0;
  for (RemItem& r : s->in) {
    const char* v = r.blob ? "" : r.value.data();
    const std::size_t n = std::strlen(v) + 1;
    std::memcpy(buffer + at, v, n);
    at += static_cast<int>(n);
  }
  for (RemItem& r : s->in) {
    if (!r.blob) continue;
    r.data.clear();
    long total = -1;
    // Asks once per chunk until the total is reached: a total of 10 sent as 6 and 4 takes two
    // asks.
    do {
      PIPE_Reset(c->p);
      PIPE_PutInt(c->p, kCodeBlob);
      PIPE_PutInt(c->p, take_flags(c));
      PIPE_Send(c->p);
      if (!receive(c)) return -1;
      total = std::atol(PIPE_Arg(c->p, 1));
      const long chunk = std::atol(PIPE_Arg(c->p, 2));
      // The chunk's bytes follow the NUL of the third argument.
      const char* third = PIPE_Arg(c->p, 2);
      const char* bytes = third + std::strlen(third) + 1;
      const long room = PIPE_Buffer(c->p) + PIPE_BufLen(c->p) - bytes;
      // Refuses a chunk length that runs past the end of the received frame, which append would
      // otherwise read beyond.
      if (chunk <= 0 || chunk > room || total < 0) return -1;
      r.data.append(bytes, static_cast<std::size_t>(chunk));
    } while (static_cast<long>(r.data.size()) < total);
    r.data_set = true;
    PIPE_Reset(c->p);
  }
  return 0;
}

// The first call for a request sends the output record and its blobs; later calls add rows, which
// stay in the frame until it fills or the results end.
int REM_Return(RemoteConnection* c, const char* text, int length) {
  RemService* s = c->cur;
  if (!s) return -1;
  if (s->state == kStateOutputs || s->state == kStateRows) {
    send_rows_if_full(c, length);
    if (!c->in_hand) start_rows(c);
    PIPE_PutRecLen(c->p, length);
    PIPE_PutBuf(c->p, text, length);
    s->state = kStateRows;
    return 0;
  }
  PIPE_Reset(c->p);
  PIPE_PutInt(c->p, kCodeOutputs);
  PIPE_PutInt(c->p, take_flags(c));
  if (length > 0) PIPE_PutBuf(c->p, text, length);
  send(c);
  for (RemItem& r : s->out) {
    if (!r.blob) continue;
    const int total = static_cast<int>(r.data.size());
    int sent = 0;
    // Runs at least once, so an empty blob still sends a frame with total 0. A total of 2 *
    // kBlobChunk + 1 takes three frames, the last with one byte.
    do {
      const int chunk = std::min(kBlobChunk, total - sent);
      ack_if_asked(c);
      PIPE_PutInt(c->p, kCodeBlob);
      PIPE_PutInt(c->p, take_flags(c));
      PIPE_PutInt(c->p, total);
      PIPE_PutInt(c->p, chunk);
      PIPE_PutBuf(c->p, r.data.data() + sent, chunk);
      send(c);
      sent += chunk;
    } while (sent < total);
  }
  s->state = kStateOutputs;
  return 0;
}

int REM_EndResults(RemoteConnection* c) {
  send_rows_if_full(c, 0);
  if (!c->in_hand) start_rows(c);
  PIPE_PutRecLen(c->p, -1);
  // The frame was begun as ordinary rows; changing its first argument makes it the last one.
  PIPE_SetArgInt(c->p, 0, kCodeLastRows);
  PIPE_SetArgInt(c->p, 1, take_flags(c));
  send(c);
  c->in_hand = false;
  if (c->cur) c->cur->state = 0;
  return 0;
}

int REM_Error(RemoteConnection* c, int, const char* text) {
  // Drops rows that were collected but not yet sent. The fatal argument is not passed on to the
  // peer.
  PIPE_Reset(c->p);
  PIPE_PutInt(c->p, kCodeError);
  PIPE_PutInt(c->p, take_flags(c));
  PIPE_PutStr(c->p, text ? text : "");
  send(c);
  c->in_hand = false;
  if (c->cur) c->cur->state = 0;
  return 0;
}

int REM_Wait(void) { return 0; }

// Sends nothing itself: the bit leaves with the next frame that calls take_flags.
int REM_Lock(RemoteConnection* c) {
  c->flags |= kFlagWire;
  return 0;
}

int REM_Unlock(RemoteConnection* c) {
  c->flags |= kFlagUnwire;
  return 0;
}

// Fills the list with pointers into the connection's own items, so the caller must not free them
// and must provide enough entries. Kinds 0, 1 and 2 need a current request; 3, the context, does
// not.
int REM_DataItems(RemoteConnection* c, int kind, DataItem** list) {
  std::vector<RemItem>* items = nullptr;
  if (kind == 3) items = &c->ctx;
  else if (c->cur) items = kind == 0 ? &c->cur->in : kind == 1 ? &c->cur->out : kind == 2 ? &c->cur->cols : nullptr;
  if (!items) return 0;
  int n = 0;
  for (RemItem& r : *items) list[n++] = &r.item;
  return n;
}

// The pointer belongs to the connection, and the next request for the same service changes what it
// holds. A blob is empty until REM_GetAll has fetched it.
char* REM_GetBlob(RemoteConnection* c, int position, int* length) {
  *length = 0;
  if (!c->cur || position < 0 || position >= static_cast<int>(c->cur->in.size())) return nullptr;
  RemItem& r = c->cur->in[static_cast<std::size_t>(position)];
  if (r.blob) {
    *length = static_cast<int>(r.data.size());
    return r.data.data();
  }
  *length = static_cast<int>(std::strlen(r.value.data()));
  return r.value.data();
}

// Copies the bytes, so the caller keeps its buffer. Call it before the REM_Return that sends the
// output record, which also sends the blobs. A position that is out of range or not a blob is
// ignored.
int REM_SetBlob(RemoteConnection* c, int position, const char* data, int length) {
  if (!c->cur || position < 0 || position >= static_cast<int>(c->cur->out.size())) return 0;
  RemItem& r = c->cur->out[static_cast<std::size_t>(position)];
  if (r.blob) r.data.assign(data ? data : "", data && length > 0 ? static_cast<std::size_t>(length) : 0);
  return 0;
}

}  // extern "C"
