// The stand-in's calls: how an execute becomes a request of the registry,
// how what the components hand over reaches the client, and how a call ends.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/statistics.h"
#include "net/net_socket.h"
#include "registry/completion_pass.h"
#include "registry/instance_stop.h"
#include "registry/instances.h"
#include "registry/requests.h"
#include "registry/service_descriptions.h"
#include "registry/services.h"
#include "standin_broker.h"
#include "support/message_catalogue.h"

namespace varnex {

namespace {

constexpr int kUserTextDied = 1;
constexpr int kUserTextTimedOut = 24;
// Sent once the call has ended with no piece left. pump sends exactly 2 bytes, leaving out the
// literal's own closing zero.
constexpr const char kEndOfRows[] = "\xFF\xFF";

// Type 1 or 5 makes a blob only together with precision 0; an item of type 1 and precision 20 is
// an ordinary value.
bool is_blob(RegistryHandle* h, DataItem* d) {
  const int t = DATA_Type(h, d);
  return DATA_Precision(h, d) == 0 && (t == 1 || t == 5);
}

// Null also for a cancelled call, because call_cancel sets its connection number to 0. Callers
// take null to mean that nobody is left to answer.
Connection* connection_of(Broker& b, const Call& call) {
  auto it = b.connections.find(call.connection);
  return it == b.connections.end() || it->second->gone ? nullptr : it->second.get();
}

// The instance that serves the call: one of its server's, whose client
// information is still the call's number; none once the call has left it.
InstanceRecord* live_instance(Broker& b, Call& call) {
  // The request record is asked only until it names an instance. After that the test on
  // client_info below tells whether the instance still works for this call or has gone on to
  // another.
  if (!call.instance) {
    if (auto* r = reg_at<RequestRecord>(b.h, call.request)) call.instance = r->instance;
  }
  if (!call.instance) return nullptr;
  InstanceRecord* found = nullptr;
  for_each_instance(b.h, SVC_Server(b.h, call.service), [&](InstanceRecord* in) {
    if (reg_off(b.h, in) == call.instance && in->client_info == call.id) found = in;
  });
  return found;
}

// Splits at zero bytes, and the last text may lack its own: "a\0\0b" gives "a", "" and "b". A
// closing zero adds no empty text, so "a\0" gives just "a".
std::vector<std::string> texts_of(const std::string& data) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t nul = data.find('\0', at);
    out.push_back(data.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
    if (nul == std::string::npos) break;
    at = nul + 1;
  }
  return out;
}

// The values of the output items that are no blobs.
std::vector<std::string> reply_values(const Call& call, const std::string& record) {
  const std::vector<std::string> texts = texts_of(record);
  std::vector<std::string> out;
  // The index counts blobs too, since they hold a place in the record: with the middle one of
  // three items a blob, the texts x, y, z give x and z. An item beyond the end of the record
  // becomes an empty text.
  for (std::size_t i = 0; i < call.output_is_blob.size(); ++i)
    if (!call.output_is_blob[i]) out.push_back(i < texts.size() ? texts[i] : "");
  return out;
}

// A chunk as the component hands it over (its buffer may be longer): the
// reply body "total\0chunk\0bytes", or "" when it is no chunk.
std::string chunk_body(const std::string& data) {
  const std::size_t a = data.find('\0');
  const std::size_t c = a == std::string::npos ? a : data.find('\0', a + 1);
  if (c == std::string::npos) return {};
  const long total = std::atol(data.c_str());
  const long chunk = std::atol(data.c_str() + a + 1);
  // Take total 10, chunk 4 and the bytes "abcdXX": the zeros are at 2 and 4, 6 bytes follow, 4
  // fit, and the first 9 bytes of data are kept without "XX". The test for a negative chunk must
  // stay before the cast, which would turn -1 into a huge size.
  if (total < 0 || chunk < 0 || chunk > kBlobChunkMax || static_cast<std::size_t>(chunk) > data.size() - c - 1) return {};
  return data.substr(0, c + 1 + static_cast<std::size_t>(chunk));
}

std::string died_text(RegistryHandle* h, InstanceRecord* in, bool timed_out) {
  char text[kErrTextMax];
  std::snprintf(text, sizeof text, UserText(timed_out ? kUserTextTimedOut : kUserTextDied), SVR_Name(h, SVI_Server(h, in)),
                SVC_Name(h, SVI_Service(h, in)), in->component_pid, in->log_id);
  return text;
}

bool inputs_given(const Call& call) { return call.given_blob >= call.input_blobs; }

// The component side of the call is over: its request goes.
void end_component_side(Broker& b, Call& call) {
  // From here settle ignores further hand-overs, and tidy may erase the call as soon as the client
  // has had what is owed to it.
  call.ended = true;
  call.component_asks = call.component_waits = false;
  if (auto* r = reg_at<RequestRecord>(b.h, call.request)) SVIR_Remove(b.h, r);
  call.request = 0;
}

void fail(Broker& b, Call& call, const std::string& text) {
  // An empty error text means "no error" to pump, call_poll and nothing_left. Without a
  // substitute, a client waiting for outputs of a failed call would get no answer.
  call.error = text.empty() ? std::string("error") : text;
  end_component_side(b, call);
}

// The next input chunk to a component that asks for it.
void give_chunk(Broker& b, Call& call) {
  // Either side may come first: pump runs after a chunk arrives and after a hand-over is settled,
  // so the later of the two brings the chunk across.
  if (!call.component_asks || call.chunks.empty()) return;
  InstanceRecord* in = live_instance(b, call);
  if (!in) return;
  const std::string chunk = call.chunks.front();
  call.chunks.pop_front();
  const int32_t m = SVI_AllocBuffer(b.h, in, static_cast<int>(chunk.size()));
  if (m) std::memcpy(MB_Buffer(b.h, m), chunk.data(), chunk.size());
  const long total = std::atol(chunk.c_str());
  // strlen stops at the zero behind the total, so one further on is the first digit of the chunk
  // length.
  const long bytes = std::atol(chunk.c_str() + std::strlen(chunk.c_str()) + 1);
  call.given_bytes += bytes;
  // With a total of 10, chunks of 6 and 4 complete the blob at the second, and the count restarts
  // at 0 for the next blob. A blob of total 0 is complete with its first, empty chunk.
  if (call.given_bytes >= total) {
    ++call.given_blob;
    call.given_bytes = 0;
  }
  // One ask takes one chunk; settle sets the flag again when the component next hands over.
  call.component_asks = false;
  SVI_Fetch(b.h, in);
}

// Whether the registry keeps the instance for the call after this
// hand-over (for more rows or more data); otherwise the request ends.
bool kept(const Call& call, const HandOver& ho) {
  return (call.columns && ho.value == kReturnNormal && (ho.mode == kRunExecute || ho.mode == kRunFetch)) ||
         ho.value == kReturnMore;
}

void settle(Broker& b, Call& call, const HandOver& ho) {
  // One pass can leave several hand-overs in the list, and an earlier one may have ended the call.
  if (call.ended) return;
  if (ho.state != kInstFinished) {  // the instance went idle after the call
    end_component_side(b, call);
    return;
  }
  call.instance = ho.instance;
  if (!ho.died.empty()) return fail(b, call, ho.died);
  if (ho.mode == kRunError || ho.mode == kRunFatal) return fail(b, call, ho.data);
  const bool keep = kept(call, ho);
  // Results of a cancelled call are dropped. Its request stays while the registry keeps the
  // instance, and goes with the last hand-over or when the instance turns idle.
  if (call.cancelled || ho.mode == kRunCancelled) {
    if (!keep) end_component_side(b, call);
    return;
  }
  if (!inputs_given(call)) {  // the component asks for the next chunk
    call.component_asks = true;
    return;
  }
  // The order of hand-overs gives them their meaning. With one output blob and columns, the first
  // after the inputs is the outputs, the following ones are chunks until one comes without
  // kReturnMore, and the rest are blocks of rows.
  if (!call.outputs_ready) {
    call.outputs = reply_values(call, ho.data);
    call.outputs_ready = true;
  } else if (call.output_blobs > 0 && !call.blobs_done) {
    call.pieces.push_back(chunk_body(ho.data));
    if (ho.value != kReturnMore) call.blobs_done = true;
  } else {
    call.pieces.push_back(ho.data);
  }
  if (call.output_blobs == 0) call.blobs_done = true;
  // The component is not asked for more here: pump does so when the client wants the next piece,
  // so at most one piece is fetched per request.
  call.component_waits = keep;
  if (!keep) end_component_side(b, call);
}

bool nothing_left(const Call& call) {
  // Outputs hold back only an asynchronous call, whose client collects them by polling.
  return call.ended && call.pieces.empty() && call.error.empty() && (!call.async || call.outputs.empty()) &&
         call.chunks.empty();
}

void send_piece(Connection& c, Call& call) {
  PIPE_Reset(c.pipe);
  PIPE_PutBuf(c.pipe, call.pieces.front().data(), static_cast<int>(call.pieces.front().size()));
  call.pieces.pop_front();
  send_reply(c);
}

void send_error_of(Connection& c, Call& call) {
  // Clearing the error means it is told once and no longer keeps the call alive in nothing_left;
  // the copy is needed because the text is sent afterwards.
  const std::string text = call.error;
  call.error.clear();
  send_error(c, text);
}

// Answers what the call's connection waits for, when it can, and asks the
// component for more when the client waits for it.
void pump(Broker& b, Call& call) {
  // Done before looking at the connection, since the component needs its chunks whether or not the
  // client is waiting for a reply.
  give_chunk(b, call);
  Connection* c = connection_of(b, call);
  if (!c || c->awaiting_call != call.id) return;
  switch (c->awaiting) {
    case Awaiting::Outputs:
      if (!call.error.empty()) {
        send_error_of(*c, call);
      } else if (call.outputs_ready) {
        put_texts_reply(c->pipe, call.outputs);
        call.outputs.clear();
        send_reply(*c);
      }
      return;
    case Awaiting::Block:
    case Awaiting::BlobChunk:
      // An error goes ahead of pieces still queued, and the component is asked only when there is
      // no error, no piece and no end to report.
      if (!call.error.empty()) {
        send_error_of(*c, call);
      } else if (!call.pieces.empty()) {
        send_piece(*c, call);
      } else if (call.ended) {
        if (c->awaiting == Awaiting::Block) {
          PIPE_Reset(c->pipe);
          PIPE_PutBuf(c->pipe, kEndOfRows, 2);
          send_reply(*c);
        } else {
          send_error(*c, "No blob is waiting");
        }
      } else if (call.component_waits) {
        if (InstanceRecord* in = live_instance(b, call)) {
          // The reply follows after a later pass, through settle_calls. Clearing the flag keeps
          // another pump in between from fetching twice.
          call.component_waits = false;
          SVI_Fetch(b.h, in);
        }
      }
      return;
    case Awaiting::Nothing:
      return;
  }
}

// Removes the call once nothing of it is left for anyone.
void tidy(Broker& b, int id) {
  Call* call = find_call(b, id);
  if (!call || !nothing_left(*call)) return;
  if (Connection* c = connection_of(b, *call)) {
    if (c->awaiting_call == id) return;
    auto h = c->handles.find(call->handle);
    // The handle is released only if it still points to this call; a newer execute may have taken
    // its place.
    if (h != c->handles.end() && h->second.call == id) h->second.call = 0;
  }
  // This destroys the Call, so no caller may use its reference after tidy.
  b.calls.erase(id);
}

}  // namespace

Call* find_call(Broker& b, int id) {
  auto it = b.calls.find(id);
  return it == b.calls.end() ? nullptr : &it->second;
}

int completion_callback(RegistryHandle* h, InstanceRecord* in, int32_t client_info) {
  Call* call = find_call(broker(), client_info);
  // The number can be unknown here, as forget_calls erases calls whose instances may still be
  // running.
  if (!call) return 0;
  HandOver ho;
  ho.instance = reg_off(h, in);
  ho.state = in->state;
  ho.mode = in->mode;
  ho.value = in->return_value;
  if (ho.state == kInstFinished) {
    const int32_t m = SVI_MsgBuf(h, in);
    if (const char* data = MB_Buffer(h, m)) ho.data.assign(data, static_cast<std::size_t>(MB_Len(h, m)));
    if (ho.mode == kRunDead || ho.mode == kRunDeadTimedOut) ho.died = died_text(h, in, ho.mode == kRunDeadTimedOut);
  }
  if (broker().stats && ho.state == kInstFinished) {
    // A finished hand-over of a call is a call for the records.
    auto it = broker().connections.find(call->connection);
    // The address is 0 when the connection is no longer in the map or has no pipe.
    const uint32_t ip = it != broker().connections.end() && it->second->pipe ? HVNetClientIP(it->second->pipe->sock) : 0;
    Stats_log_service(h, in, call->service, ip, 0);
    Bill_LogServiceCall(h, call->service, call->connection, ip);
  }
  call->handovers.push_back(std::move(ho));
  return 0;
}

int start_call(Broker& b, Connection& c, ServiceHandle& sh, ClientRequest kind, const std::string& text,
               std::string& error) {
  // A handle has one current call, so executing it again cancels the previous one, even if the new
  // request then fails.
  if (Call* old = find_call(b, sh.call)) {
    call_cancel(b, *old);
    sh.call = 0;
  }
  Call call;
  call.id = b.next_call;
  // After INT_MAX the numbers restart at 1, because 0 stands for "no call".
  b.next_call = b.next_call == INT_MAX ? 1 : b.next_call + 1;
  call.connection = c.id;
  call.handle = sh.id;
  call.service = sh.service;
  call.columns = SVC_Returns(b.h, sh.service) != nullptr;
  DataItem* items[kMaxItems];
  const int nout = SVC_GetDataItems(b.h, sh.service, items, kItemsOutput);
  for (int i = 0; i < nout; ++i) {
    call.output_is_blob.push_back(is_blob(b.h, items[i]));
    call.output_blobs += is_blob(b.h, items[i]);
  }
  const int nin = SVC_GetDataItems(b.h, sh.service, items, kItemsInput);
  for (int i = 0; i < nin; ++i) call.input_blobs += is_blob(b.h, items[i]);
  // An asynchronous call with rows or blobs still runs synchronously for the registry; its results
  // wait in the call until the client asks for them.
  call.async = is_async(kind);
  // Without callbacks at its end, a call can only have outputs: rows and
  // blobs need the instance kept, which the registry does for the others.
  call.run_async = call.async && !call.columns && call.input_blobs == 0 && call.output_blobs == 0;
  char errtext[kErrTextMax] = {};
  RequestRecord* r = SVIR_Allocate(b.h, sh.service, static_cast<int>(text.size()), nullptr, c.id, c.context_client, 0,
                                   errtext);
  if (!r) {
    error = errtext[0] ? errtext : "the request could not be made";
    return -1;
  }
  if (char* m = MB_Buffer(b.h, SVIR_MsgBuf(b.h, r))) std::memcpy(m, text.data(), text.size());
  call.request = reg_off(b.h, r);
  const int id = call.id;
  // The call must be in the map before SVIR_Start, since the callback finds it by the number
  // passed there.
  b.calls.emplace(id, std::move(call));
  sh.call = id;
  SVIR_Start(b.h, r, id, b.calls[id].run_async ? 1 : 0);
  return 0;
}

void settle_calls(Broker& b) {
  // The numbers are collected first because tidy erases from the map, which would break a loop
  // running over it.
  std::vector<int> ids;
  for (auto& [id, call] : b.calls) ids.push_back(id);
  for (int id : ids) {
    Call* call = find_call(b, id);
    if (!call) continue;
    std::vector<HandOver> handovers = std::move(call->handovers);
    call->handovers.clear();
    for (const HandOver& ho : handovers) settle(b, *call, ho);
    pump(b, *call);
    tidy(b, id);
  }
}

void call_fetch(Broker& b, Connection& c, Call& call) {
  c.awaiting_call = call.id;
  // pump answers at once if a block is stored; otherwise the connection stays waiting and
  // settle_calls tries again after each pass.
  c.awaiting = Awaiting::Block;
  pump(b, call);
  tidy(b, call.id);
}

void call_blob_in(Broker& b, Connection& c, Call& call, int total, const char* bytes, int chunk) {
  if (call.client_blob >= call.input_blobs) {
    send_error(c, "No input blob is due");
    return;
  }
  std::string piece = std::to_string(total) + '\0' + std::to_string(chunk) + '\0';
  piece.append(bytes, static_cast<std::size_t>(chunk));
  call.chunks.push_back(std::move(piece));
  call.client_bytes += chunk;
  // The client's progress is counted apart from given_blob and given_bytes, since it may be chunks
  // ahead of the component.
  if (call.client_bytes >= total) {
    ++call.client_blob;
    call.client_bytes = 0;
  }
  if (call.client_blob >= call.input_blobs && !call.async) {
    // The outputs go with the reply to the last chunk.
    c.awaiting_call = call.id;
    c.awaiting = Awaiting::Outputs;
  } else {
    // Other chunks are acknowledged at once with an empty reply, as is the last chunk of an
    // asynchronous call, whose outputs are collected by call_poll.
    put_texts_reply(c.pipe, {});
    send_reply(c);
  }
  pump(b, call);
  tidy(b, call.id);
}

void call_blob_out(Broker& b, Connection& c, Call& call) {
  c.awaiting_call = call.id;
  c.awaiting = Awaiting::BlobChunk;
  pump(b, call);
  tidy(b, call.id);
}

void call_poll(Broker& b, Connection& c, Call& call) {
  if (!call.error.empty()) {
    send_error_of(c, call);
  } else if (call.run_async && !call.ended) {
    auto* r = reg_at<RequestRecord>(b.h, call.request);
    InstanceRecord* in = r && r->status == kRequestQueued ? nullptr : live_instance(b, call);
    if (r && r->status == kRequestQueued) {
      put_texts_reply(c.pipe, {"1"});
      send_reply(c);
    } else if (in && in->state != kInstFinished) {
      put_texts_reply(c.pipe, {"1"});
      send_reply(c);
    } else {
      // Finished, or made idle by the pass already (a call without outputs).
      HandOver ho;
      if (in) {
        const int32_t m = SVI_MsgBuf(b.h, in);
        if (const char* data = MB_Buffer(b.h, m)) ho.data.assign(data, static_cast<std::size_t>(MB_Len(b.h, m)));
        ho.mode = in->mode;
        if (ho.mode == kRunDead || ho.mode == kRunDeadTimedOut) ho.died = died_text(b.h, in, ho.mode == kRunDeadTimedOut);
        // A fatal error stops the instance once it is idle (the pass does so
        // for synchronous calls only).
        ServerRecord* server = SVI_Server(b.h, in);
        const bool stop = ho.mode == kRunFatal;
        // The data, mode and server are read before this line because it can turn the instance
        // idle.
        SVI_EnableInst(b.h, in);
        if (stop && in->state == kInstIdle) StopAService(b.h, server, in, kStopAsk, "asynchronous fatal error", 1);
      }
      end_component_side(b, call);
      if (!ho.died.empty() || ho.mode == kRunError || ho.mode == kRunFatal) {
        send_error(c, ho.died.empty() ? ho.data : ho.died);
      } else {
        std::vector<std::string> reply{"0"};
        for (std::string& v : reply_values(call, ho.data)) reply.push_back(v);
        put_texts_reply(c.pipe, reply);
        send_reply(c);
      }
    }
  } else if (call.outputs_ready) {
    std::vector<std::string> reply{"0"};
    for (std::string& v : call.outputs) reply.push_back(v);
    // The values are given out once; a later poll of a call that is still alive gets just "0".
    call.outputs.clear();
    put_texts_reply(c.pipe, reply);
    send_reply(c);
  } else if (call.ended) {
    put_texts_reply(c.pipe, {"0"});
    send_reply(c);
  } else {
    put_texts_reply(c.pipe, {"1"});
    send_reply(c);
  }
  tidy(b, call.id);
}

void call_cancel(Broker& b, Call& call) {
  call.pieces.clear();
  call.chunks.clear();
  call.outputs.clear();
  call.error.clear();
  // tidy then finds no connection and leaves the handle's call number alone, which is why
  // start_call resets it itself.
  call.connection = 0;  // the client hears nothing more of it
  if (call.ended) {
    tidy(b, call.id);
    return;
  }
  auto* r = reg_at<RequestRecord>(b.h, call.request);
  InstanceRecord* in = r && r->status == kRequestQueued ? nullptr : live_instance(b, call);
  if (r && r->status == kRequestQueued) {
    SVIR_Cancel(b.h, r);
    end_component_side(b, call);
  } else if (!in) {
    end_component_side(b, call);
  } else if (call.run_async && in->state == kInstFinished) {
    // No callback will come for this finished call, so the instance is released here.
    SVI_EnableInst(b.h, in);
    end_component_side(b, call);
  } else {
    // The instance is still busy with the call, so the call stays in the map until settle sees its
    // end.
    call.cancelled = true;
    if (r) SVIR_Cancel(b.h, r);
    if (in->state == kInstResults) SVI_Cancel(b.h, in);
  }
  tidy(b, call.id);
}

void forget_calls(Broker& b, Connection& c) {
  std::vector<int> ids;
  for (auto& [id, call] : b.calls)
    if (call.connection == c.id) ids.push_back(id);
  for (int id : ids) {
    Call& call = b.calls[id];
    auto* r = reg_at<RequestRecord>(b.h, call.request);
    if (r && r->status == kRequestQueued) SVIR_Cancel(b.h, r);
    // The call is erased without waiting for its component; a hand-over that still arrives finds
    // no call and is ignored.
    end_component_side(b, call);
    b.calls.erase(id);
  }
}

}  // namespace varnex
