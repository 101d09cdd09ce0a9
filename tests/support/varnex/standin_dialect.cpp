// The stand-in's side of the client dialect: connections on its port, each
// request read from a pipe without blocking and answered with one frame.
// Frames are outside input: a damaged frame makes the pipe fatal and the
// connection is closed; a request that is not understood gets an error
// frame.
#include <cstdio>
#include <cstring>

#include "net/net_socket.h"
#include "registry/instance_start.h"
#include "registry/instance_stop.h"
#include "registry/service_descriptions.h"
#include "registry/services.h"
#include "standin_broker.h"
#include "support/message_catalogue.h"

namespace varnex {

namespace {

constexpr int kUserTextNoService = 16;
constexpr int kUserTextConnected = 18;
constexpr int kHandlesMax = 1024;  // service handles of one connection
constexpr int kSendTimeoutMs = 10000;

// Null both for text that is no number and for an id not among this connection's handles, so
// callers give one error for the two. The pointer leads into c.handles and is good only until that
// entry is erased.
ServiceHandle* handle_of(Connection& c, const char* arg) {
  int id = 0;
  if (!request_int(arg, &id)) return nullptr;
  auto it = c.handles.find(id);
  return it == c.handles.end() ? nullptr : &it->second;
}

void reply_empty(Connection& c) {
  put_texts_reply(c.pipe, {});
  send_reply(c);
}

void do_connect(Broker& b, Connection& c) {
  ConnectRequest r;
  if (c.connected) return send_error(c, UserText(kUserTextConnected));
  if (!read_connect_request(c.pipe, &r)) return send_error(c, "connect: arguments missing or no number");
  c.connected = true;
  c.app = r.app;
  // A client id of zero or less gives way to the connection's own id: client id 0 on connection 7
  // makes context_client 7.
  c.context_client = r.client_id > 0 ? r.client_id : c.id;
  // The pipe's buffer doubles as scratch space: the service list is written into it and read back
  // as argument 0, so the request's own arguments must have been taken out before this reset.
  PIPE_Reset(c.pipe);
  SVC_EnumServices(b.h, c.pipe);
  ConnectReply reply;
  reply.connection_id = c.id;
  reply.services = PIPE_Arg(c.pipe, 0);
  reply.version = b.version;
  reply.compression = b.compress ? 1 : 0;
  put_connect_reply(c.pipe, reply);
  send_reply(c);
  // Switched on only after the reply is sent, so this setting does not touch the connect reply,
  // which is what tells the client of compression. The version counts by its leading digits: "6"
  // and "6.2" both give 6.
  if (b.compress && std::atoi(b.version.c_str()) > kCompressionAbove) PIPE_SetCompression(c.pipe, 1);
}

void do_service(Broker& b, Connection& c) {
  int id = 0;
  // The three arguments are the request name, the connection's id and the service name.
  if (PIPE_NumArg(c.pipe) != 3 || !request_int(PIPE_Arg(c.pipe, 1), &id)) return send_error(c, "service: arguments");
  if (id != c.id) return send_error(c, "service: not this connection's id");
  const std::string name = PIPE_Arg(c.pipe, 2);
  ServiceRecord* v = SVC_Find(b.h, name.c_str());
  if (!v) {
    char text[kErrTextMax];
    // The catalogue text is the format here, so it must take exactly one string. A long service
    // name is cut to fit the buffer.
    std::snprintf(text, sizeof text, UserText(kUserTextNoService), name.c_str());
    return send_error(c, text);
  }
  if (static_cast<int>(c.handles.size()) >= kHandlesMax) return send_error(c, "service: too many service handles");
  ServiceHandle sh;
  sh.id = c.next_handle++;
  sh.service = v;
  c.handles[sh.id] = sh;
  PIPE_Reset(c.pipe);
  PIPE_PutInt(c.pipe, sh.id);
  // The handle id is already in the pipe at this point; send_error resets the pipe first, so a
  // failed description never goes out as half a reply.
  if (SVC_DescribeService(b.h, v, c.pipe) < 0) return send_error(c, "service: description too long");
  send_reply(c);
}

void do_execute(Broker& b, Connection& c, ClientRequest kind) {
  ServiceHandle* sh = handle_of(c, PIPE_Arg(c.pipe, 1));
  if (!sh) return send_error(c, "execute: no such service id");
  DataItem* items[kMaxItems];
  const int nin = SVC_GetDataItems(b.h, sh->service, items, kItemsInput);
  // Two arguments, the request name and the service id, come before the values: a service with 3
  // inputs needs exactly 5.
  if (PIPE_NumArg(c.pipe) != 2 + nin) return send_error(c, "execute: " + std::to_string(nin) + " values expected");
  std::string text;
  int inputs_with_blobs = 0;
  for (int i = 0; i < nin; ++i) {
    text += PIPE_Arg(c.pipe, 2 + i);
    // Each value keeps its own ending NUL, even an empty one, so that positions still match the
    // input items: "a" and "12" become 5 bytes.
    text += '\0';
    const int t = DATA_Type(b.h, items[i]);
    inputs_with_blobs += DATA_Precision(b.h, items[i]) == 0 && (t == 1 || t == 5);
  }
  std::string error;
  if (start_call(b, c, *sh, kind, text, error) != 0) return send_error(c, error);
  // Asynchronous calls and calls with input blobs are acknowledged now; the
  // outputs of the others are the reply.
  if (is_async(kind) || inputs_with_blobs > 0) return reply_empty(c);
  // A call number here stops serve_connection from reading the next request until send_reply or
  // send_error clears it, which keeps replies in the order of requests.
  c.awaiting_call = sh->call;
  c.awaiting = Awaiting::Outputs;
}

void do_blob(Broker& b, Connection& c) {
  ServiceHandle* sh = handle_of(c, PIPE_Arg(c.pipe, 1));
  Call* call = sh ? find_call(b, sh->call) : nullptr;
  if (!call) return send_error(c, "blob: no call of that service id");
  // A request of the service id alone asks for the next output chunk.
  const int ask = static_cast<int>(std::strlen(PIPE_Arg(c.pipe, 0)) + std::strlen(PIPE_Arg(c.pipe, 1))) + 2;
  // The 2 in ask stands for the two ending NULs: a name of 4 characters and an id of 2 give 8
  // bytes. A longer buffer is read as an input chunk.
  if (PIPE_BufLen(c.pipe) == ask) return call_blob_out(b, c, *call);
  int total = 0, chunk = 0;
  const char* bytes = nullptr;
  if (!read_blob_chunk(c.pipe, true, &total, &bytes, &chunk)) return send_error(c, "blob: a chunk is total, length, bytes");
  call_blob_in(b, c, *call, total, bytes, chunk);
}

void do_request(Broker& b, Connection& c) {
  const ClientRequest kind = client_request(PIPE_Arg(c.pipe, 0));
  if (kind == ClientRequest::Unknown) return send_error(c, std::string("Unknown request '") + PIPE_Arg(c.pipe, 0) + "'");
  if (kind == ClientRequest::Connect) return do_connect(b, c);
  // Connect is handled above this test because it alone may come first; the requests below need
  // the state it sets up.
  if (!c.connected) return send_error(c, "Not connected");
  if (kind == ClientRequest::Service) return do_service(b, c);
  if (kind == ClientRequest::GetSetting) {
    if (PIPE_NumArg(c.pipe) != 2) return send_error(c, "getsetting: a setting name");
    const std::string value = SVC_ServerSetting(b.h, PIPE_Arg(c.pipe, 1));
    put_texts_reply(c.pipe, {value});
    return send_reply(c);
  }
  if (kind == ClientRequest::Disconnect) {
    int id = 0;
    if (!request_int(PIPE_Arg(c.pipe, 1), &id) || id != c.id) return send_error(c, "disconnect: not this connection's id");
    // Answered before gone is set, since gone ends the loop in serve_connection and leads to the
    // connection being dropped.
    reply_empty(c);
    c.gone = true;
    return;
  }
  if (is_execute(kind)) return do_execute(b, c, kind);
  if (kind == ClientRequest::Blob) return do_blob(b, c);
  // The kinds left over take a service id and nothing else, so the count and the handle are
  // checked once for all of them.
  if (PIPE_NumArg(c.pipe) != 2) return send_error(c, std::string(client_request_name(kind)) + ": a service id");
  ServiceHandle* sh = handle_of(c, PIPE_Arg(c.pipe, 1));
  if (!sh) return send_error(c, std::string(client_request_name(kind)) + ": no such service id");
  Call* call = find_call(b, sh->call);
  switch (kind) {
    case ClientRequest::Drop:
      if (call) call_cancel(b, *call);
      // sh points into the entry erased here and must not be used afterwards.
      c.handles.erase(sh->id);
      return reply_empty(c);
    case ClientRequest::Retire:
      SVR_Retire(b.h, SVC_Server(b.h, sh->service));
      return reply_empty(c);
    case ClientRequest::Cancel:
      if (call) call_cancel(b, *call);
      // Unlike Drop, this keeps the handle and clears only its call number.
      sh->call = 0;
      return reply_empty(c);
    case ClientRequest::Poll:
      if (!call) {
        put_texts_reply(c.pipe, {"0"});
        return send_reply(c);
      }
      return call_poll(b, c, *call);
    case ClientRequest::Fetch:
      if (!call) {
        PIPE_Reset(c.pipe);
        // Without a call the answer is a record length of -1, not an error frame.
        PIPE_PutRecLen(c.pipe, -1);
        return send_reply(c);
      }
      return call_fetch(b, c, *call);
    default:
      return send_error(c, "request not served");
  }
}

}  // namespace

void send_reply(Connection& c) {
  c.awaiting_call = 0;
  c.awaiting = Awaiting::Nothing;
  // A failed send only marks the connection. The object stays alive for the callers still holding
  // it, and the main loop drops it later.
  if (PIPE_Send(c.pipe) != 0) c.gone = true;
  PIPE_Reset(c.pipe);
}

void send_error(Connection& c, const std::string& text) {
  c.awaiting_call = 0;
  c.awaiting = Awaiting::Nothing;
  // Discards whatever part of a reply was already built. The text is a string of its own, so
  // callers may compose it from the pipe's arguments.
  PIPE_Reset(c.pipe);
  if (PIPE_RtnError(c.pipe, text.c_str()) == kPipeFatal) c.gone = true;
  PIPE_Reset(c.pipe);
}

void accept_connection(Broker& b) {
  const int s = HVNetAcceptConnect(b.listener);
  if (s < 0) return;
  HVNetInheritSocket(s, 0);
  HVNetSetBlocking(s, 1);
  auto c = std::make_unique<Connection>();
  c->id = b.next_connection++;
  c->pipe = PIPE_New(kPeerUnknown, s);
  // Without a pipe the socket has no other owner and is closed here; a kept connection is closed
  // through its pipe in drop_connection.
  if (!c->pipe) {
    HVNetDisconnect(s);
    return;
  }
  c->pipe->timeout = kSendTimeoutMs;
  b.connections[c->id] = std::move(c);
}

// Returns true when no request is ready or a reply is still due, false when the caller should give
// the connection up.
bool serve_connection(Broker& b, Connection& c) {
  while (!c.gone && c.awaiting_call == 0) {
    if (!PIPE_Ready(c.pipe)) return true;
    // The peer type starts as unknown in accept_connection, so it can be judged only once
    // PIPE_Ready has reported something.
    if (PIPE_Status(c.pipe) == kPipeFatal || c.pipe->type != kPeerFrames) return false;
    if (PIPE_Status(c.pipe) != 0) {
      send_error(c, "a request is a frame of status 0");
      continue;
    }
    do_request(b, c);
    // What a request left for a pass (a started call) is settled at once.
    settle_calls(b);
  }
  return !c.gone;
}

// The erase destroys c, so it comes last, after the steps that still need its id and pipe. Don't
// call this while iterating over b.connections; drop_gone gathers the ids first for that reason.
void drop_connection(Broker& b, Connection& c) {
  SVC_ClientGone(b.h, c.id, 0);
  forget_calls(b, c);
  PIPE_Disconnect(c.pipe, 0);
  c.pipe = nullptr;
  b.connections.erase(c.id);
}

}  // namespace varnex
