// The stand-in's broker: its client connections, the calls they make of
// services, and how replies find their way back. Every registry record,
// lock byte and frame is the library's: the stand-in only keeps its own
// books (connections, service handles, calls) and calls the library.
//
// A call is one execute of a service handle. Its number is the
// client-information word the registry carries to the completion callback,
// which copies what the component handed over (the buffer is freed by the
// pass) into the call's list of hand-overs; after the pass the stand-in
// works through them: output values, blocks of rows, blob chunks, errors.
//
// Each connection has at most one request waiting for its reply; until it
// is answered no further frame is read from it, so that replies always go
// out in the order of the requests.
#pragma once

#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/pipe.h"
#include "net/pipe_requests.h"
#include "registry/registry_segment.h"

namespace varnex {

// What a reply waits for.
enum class Awaiting { Nothing, Outputs, Block, BlobChunk };

struct ServiceHandle {
  int id = 0;
  ServiceRecord* service = nullptr;
  int call = 0;  // the handle's current call, 0 none
};

struct Connection {
  int id = 0;             // the connection id, which is also the client id of its requests
  int context_client = 0;
  PIPE* pipe = nullptr;
  bool connected = false;
  bool gone = false;
  std::string app;        // the application name of its connect
  int awaiting_call = 0;  // the call whose reply this connection waits for
  Awaiting awaiting = Awaiting::Nothing;
  int next_handle = 1;
  std::map<int, ServiceHandle> handles;
};

// What the callback copied of one hand-over.
struct HandOver {
  int32_t instance = 0;
  int state = 0;
  int mode = 0;
  int value = 0;
  std::string data;
  std::string died;  // the error text of a dead or timed-out component
};

struct Call {
  int id = 0;
  int connection = 0;
  int handle = 0;
  ServiceRecord* service = nullptr;
  bool async = false;      // the client asked asynchronously
  bool run_async = false;  // the registry runs it asynchronously (no callback at its end)
  int32_t request = 0;     // the request record, 0 once removed
  int32_t instance = 0;    // the instance that serves it, once known
  // what the service has
  bool columns = false;
  std::vector<bool> output_is_blob;  // per output item
  int input_blobs = 0;
  int output_blobs = 0;
  // input blobs: chunks from the client, and what was given to the component
  std::deque<std::string> chunks;  // "total\0chunk\0bytes"
  int client_blob = 0;             // the input blob the client is sending
  long client_bytes = 0;
  int given_blob = 0;              // the input blob the component is receiving
  long given_bytes = 0;
  bool component_asks = false;     // waits for the next input chunk
  // results
  bool outputs_ready = false;
  std::vector<std::string> outputs;
  std::deque<std::string> pieces;  // blocks of rows or output blob chunks, not yet sent
  int output_chunks_seen = 0;
  bool blobs_done = false;
  bool component_waits = false;    // waits for the next ask (rows or a blob chunk)
  std::string error;               // the call ended with this text
  bool ended = false;              // the component side is done with it
  bool cancelled = false;
  std::vector<HandOver> handovers;
};

struct Broker {
  RegistryHandle* h = nullptr;
  int listener = -1;
  std::string version = "6";
  bool compress = false;
  int next_connection = 1;
  int next_call = 1;
  std::map<int, std::unique_ptr<Connection>> connections;
  std::map<int, Call> calls;
  BrokerClientList client_list{};
  bool stats = false;  // --stats: statistics records and billing lines
};

Broker& broker();

// ---- connections (standin_dialect.cpp) ----
void accept_connection(Broker& b);
// Reads and answers the connection's complete requests; false when the
// connection has gone.
bool serve_connection(Broker& b, Connection& c);
void drop_connection(Broker& b, Connection& c);
// Sends the reply body built in the connection's pipe, or an error frame.
void send_reply(Connection& c);
void send_error(Connection& c, const std::string& text);

// ---- calls (standin_calls.cpp) ----
int completion_callback(RegistryHandle* h, InstanceRecord* instance, int32_t client_info);
// Starts a call of the handle with the request text: 0, or -1 with error.
int start_call(Broker& b, Connection& c, ServiceHandle& sh, ClientRequest kind, const std::string& text,
               std::string& error);
// Works through the hand-overs of every call after a pass.
void settle_calls(Broker& b);
// The client's requests on a running call; each answers the client (now or
// when the component has handed over).
void call_fetch(Broker& b, Connection& c, Call& call);
void call_blob_in(Broker& b, Connection& c, Call& call, int total, const char* bytes, int chunk);
void call_blob_out(Broker& b, Connection& c, Call& call);
void call_poll(Broker& b, Connection& c, Call& call);
// Cancels the call; the client hears nothing of it.
void call_cancel(Broker& b, Call& call);
// Forgets the connection's calls after it has gone.
void forget_calls(Broker& b, Connection& c);
Call* find_call(Broker& b, int id);

}  // namespace varnex
