/*
 * Moves this broker's instances from state to state, one pass a call. With the instance list
 * locked, a pass takes the servers in turn: it checks their instances, serves a request waiting at
 * a server without instances, then starts components up to the minimum. check_instance looks for
 * dead components first, then idle limits and timeouts, and last hands a finished call to its
 * client and settles whether the instance holds results, goes idle or is removed. The removed
 * counter is shared by one server's checks. When release_or_remove or enable_inst returns true the
 * instance is freed and must not be touched again.
 */
#include "registry/completion_pass.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "registry/client_contexts.h"
#include "registry/context_definitions.h"
#include "registry/control_contexts.h"
#include "registry/instance_start.h"
#include "registry/instance_stop.h"
#include "registry/instances.h"
#include "registry/registry_locks.h"
#include "registry/registry_state.h"
#include "registry/requests.h"
#include "registry/service_descriptions.h"
#include "registry/services.h"
#include "support/component_start.h"
#include "support/ini_reader.h"
#include "support/log_writer.h"

namespace {

constexpr int kBrokerLevel = 2;
constexpr int kMsPerMinute = 60000;

struct Limits {
  int min = 0;
  int max = 0;
  int current = 0;
  int enabled = 1;
  // Set when the numbers come from the record of the instance's control value; null means they are
  // the server's own.
  ControlContextRecord* rec = nullptr;
};

// Trace lines of a pass into a caller's buffer, each only while the whole
// stays below the capacity.
struct Trace {
  char* out;
  int capacity;
  int used = 0;
  void add(const char* text) {
    if (!out) return;
    const int n = static_cast<int>(std::strlen(text));
    // Leaves room for the NUL. With capacity 10 and 6 used, a text of 3 fits and its NUL takes
    // index 9; a text of 4 is dropped whole, though a shorter one may still follow.
    if (used + n >= capacity) return;
    std::memcpy(out + used, text, static_cast<std::size_t>(n) + 1);
    used += n;
  }
  template <class... A>
  void addf(const char* format, A... args) {
    if (!out) return;
    char line[512];
    std::snprintf(line, sizeof line, format, args...);
    add(line);
  }
};

// The shared list may hold instances of other broker processes; the pass leaves those alone.
bool mine(const InstanceRecord* in) { return in->broker_pid == ::getpid(); }

ServiceRecord* service_of(RegistryHandle* h, InstanceRecord* in) { return reg_at<ServiceRecord>(h, in->service); }

// Starts from the server's limits and replaces them as a set when the instance serves a control
// value that has its own record, so minimum, maximum and current count belong to the same group.
Limits GetMinMaxInst(RegistryHandle* h, ServerRecord* server, InstanceRecord* in) {
  Limits l;
  l.min = server->min_instances;
  l.max = server->max_instances;
  l.current = server->instances;
  auto* def = reg_at<ContextDefinition>(h, server->control);
  if (def && in->control_value) {
    if (ControlContextRecord* r = CTXT_CtrlGetInfo(h, server, def, in->control_value)) {
      l.rec = r;
      l.min = r->min_instances;
      l.max = r->max_instances;
      l.current = r->instances;
      l.enabled = r->enabled;
    }
  }
  return l;
}

// Lowers the minimum in the registry itself, not in a Limits copy, so CheckMinInst sees the change
// later in the same pass. It stops at 0.
void DecrementMinInst(ServerRecord* server, ControlContextRecord* rec) {
  int& min = rec ? rec->min_instances : server->min_instances;
  if (min > 0) --min;
}

bool slave_dead(const InstanceRecord* in) {
  // A remote component has no local process to test, so its pid field is compared with the stopped
  // mark instead.
  return in->remote_handle ? in->component_pid == kRemoteStopped : IsDead(in->component_pid) != 0;
}

// Adds the time since the service's last start to the totals of both service and server; an
// instance without a service adds nothing.
void service_time(RegistryHandle* h, ServerRecord* server, InstanceRecord* in) {
  ServiceRecord* v = service_of(h, in);
  if (!v) return;
  const int32_t elapsed = registry_now(h) - v->last_start;
  v->service_ms += elapsed;
  server->service_ms += elapsed;
}

bool async_no_return_allows() {
  RegistryState& st = registry_state();
  // The setting is read once and kept in the registry state, so a later change to it is not seen
  // by this process. An empty value allows it, and so does one not starting with N in either case:
  // "no" gives false, "yes" true.
  if (!st.async_no_return_read) {
    const std::string v = server_setting("AsyncNoReturn");
    st.async_no_return = v.empty() || std::toupper(static_cast<unsigned char>(v[0])) != 'N';
    st.async_no_return_read = true;
  }
  return st.async_no_return;
}

// Whether a finished asynchronous call can be let go without its client asking: a cancelled one
// can, and otherwise one whose service returns neither rows nor output items, provided the setting
// allows it.
bool EnableAsync(RegistryHandle* h, InstanceRecord* in) {
  if (in->mode == kRunCancelled) return true;
  if (!async_no_return_allows()) return false;
  ServiceRecord* v = service_of(h, in);
  DataItem* items[kMaxItems];
  return v && !SVC_Returns(h, v) && SVC_GetDataItems(h, v, items, kItemsOutput) == 0;
}

bool IsAutoFetch(RegistryHandle* h, InstanceRecord* in) {
  return in->client_info && h->hooks.auto_fetch && h->hooks.auto_fetch(h, in->client_info) != 0;
}

// During a pass the callback runs with the instance list locked. A non-zero result is handed to
// clear_fd together with aps.
void call_callback(RegistryHandle* h, InstanceRecord* in, int aps, Trace& trace, const char* line) {
  if (!h->callback) return;
  trace.add(line);
  const int r = h->callback(h, in, in->client_info);
  void (*clear)(int, int) = registry_state().clear_fd;
  if (r != 0 && clear) clear(aps, r);
}

// The end of a hand-over: an ended or dead component's instance goes; any
// other is locked again before its component is let go, and an idle one
// takes a queued request. True when the instance was removed.
bool release_or_remove(RegistryHandle* h, InstanceRecord* in) {
  if (in->mode == kRunStopping || in->mode == kRunDead || in->mode == kRunDeadTimedOut) {
    UNLOCK_InstanceExit(h, in, in->exit_current);
    SVR_free_instance(h, in);
    return true;
  }
  LOCK_Instance(h, in);
  UNLOCK_InstanceExit(h, in, in->exit_current);
  if (in->state == kInstIdle) unqueue_instance(h, in);
  return false;
}

// What an instance that went idle no longer holds of its request.
void forget_request(RegistryHandle* h, ServerRecord* server, InstanceRecord* in) {
  // A wired instance stays bound to its client, so both ids are kept.
  if (!in->wired) in->client_id = in->context_client_id = 0;
  in->client_info = 0;
  // Idle time is measured from here, which is why an instance that has just finished is not idle
  // for long.
  in->last_time = registry_now(h);
  service_time(h, server, in);
}

bool enable_inst(RegistryHandle* h, InstanceRecord* in) {
  ServerRecord* server = reg_at<ServerRecord>(h, in->server);
  SVI_FreeBuffer(h, in);
  // The state must be idle before release_or_remove, which gives a queued request only to an idle
  // instance.
  change_state(in, "SVI_EnableInst", kInstIdle);
  if (server) forget_request(h, server, in);
  return release_or_remove(h, in);
}

bool stopping(const InstanceRecord* in) {
  return in->state == SIS_STOP || (in->state == kInstFinished && in->mode == kRunStopping);
}

// The idle checks of one instance; removed counts the server's instances
// that are going already.
void ServerIdleChecks(RegistryHandle* h, ServerRecord* server, InstanceRecord* in, const Limits& l, int& removed) {
  char text[kErrTextMax];
  const int32_t idle = registry_now(h) - in->last_time;
  const int minutes = server->idle_timeout;
  // The timeout is in minutes and the clock in milliseconds: with 5, an idle time of 300,000 is
  // not enough and 300,001 is. An instance is let go only while there are more than the minimum.
  if (minutes != 0 && !in->wired && l.min < l.current && idle > minutes * kMsPerMinute) {
    std::snprintf(text, sizeof text, "pid=%d idletime=%d trig=%d", in->component_pid, idle / 1000, minutes * 60);
    LogInfo(kBrokerLevel, 1041, text, 0);
    ++removed;
    change_state(in, "SVI_CheckCompletion/idletim", SIS_STOP);
    return;
  }
  // Instances already leaving are taken off the count first. With a maximum of 5, a count of 7 and
  // one leaving, 5 < 6 stops this instance; with two leaving, 5 < 5 stops no more.
  if (l.max != 0 && l.max < l.current - removed && !in->wired) {
    std::snprintf(text, sizeof text, "%s pid=%d max=%d current=%d", SVR_Name(h, server), in->component_pid,
                  server->max_instances, server->instances - removed);
    LogInfo(kBrokerLevel, 1140, text, 0);
    ++removed;
    change_state(in, "SVI_CheckCompletion/max inst", SIS_STOP);
    return;
  }
  if (!l.enabled || h->admin_flags) {
    std::snprintf(text, sizeof text, "%s pid=%d ", SVR_Name(h, server), in->component_pid);
    LogInfo(kBrokerLevel, 1142, text, 0);
    ++removed;
    change_state(in, "SVI_CheckCompletion/disabled", SIS_STOP);
  }
}

void CheckForWaitingClients(RegistryHandle* h, ServerRecord* server) {
  // Steps in only when the server has no instance at all; where there are some, queued requests
  // are picked up as they go idle.
  if (!server->first_request || server->first_instance) return;
  auto* r = reg_at<RequestRecord>(h, server->first_request);
  if (!r || r->status != kRequestQueued || r->instance) return;
  char errtext[kErrTextMax] = {};
  const int32_t got = svi_allocate(h, r, errtext, false);
  if (got < 0) {
    LogInfo(kLogAlways, 1076, errtext, 0);
    // Cleared so that the test above lets a later pass try this request again.
    r->instance = 0;
  } else if (auto* in = reg_at<InstanceRecord>(h, got)) {
    unqueue_instance(h, in);
  }
}

bool has_queued(RegistryHandle* h, ServerRecord* server) {
  bool any = false;
  for_each_request(h, server, [&](RequestRecord* r) { any = any || r->status == kRequestQueued; });
  return any;
}

// A count of zero or less starts nothing, so callers pass minimum less current without checking
// its sign.
void StartServersMin(RegistryHandle* h, ServerRecord* server, int n, ControlContextRecord* rec) {
  for (int i = 0; i < n; ++i) {
    InstanceRecord* in = SVC_StartServer(h, SVR_Name(h, server), nullptr, rec);
    if (!in) {
      LogInfo(kBrokerLevel, 1077, SVR_Name(h, server), 0);
      // Each failed start lowers the minimum by one and ends the round, so a component that cannot
      // start is not tried without end. A minimum of 3 with no instances is 2 at the next pass.
      DecrementMinInst(server, rec);
      return;
    }
    if (has_queued(h, server)) unqueue_instance(h, in);
  }
}

void CheckMinInst(RegistryHandle* h, ServerRecord* server) {
  if (server->control && CTXT_CtrlCountValues(h, server) > 0) {
    // Where control values exist, each enabled one is filled up to its own minimum, and the
    // server-wide minimum is not used.
    for (ControlContextRecord* r = CTXT_CtrlNextValue(h, server, nullptr); r; r = CTXT_CtrlNextValue(h, server, r))
      if (r->enabled) StartServersMin(h, server, r->min_instances - r->instances, r);
    return;
  }
  StartServersMin(h, server, server->min_instances - server->instances, nullptr);
}

// Steps 2 to 15 for one instance of this broker.
void check_instance(RegistryHandle* h, ServerRecord* server, InstanceRecord* in, int aps, int& removed, Trace& trace) {
  trace.addf("INST name = %s APS = %x state = %d mode = %d\n\r    clientid = %d client info = %x\n\r",
             SVR_Name(h, server), static_cast<unsigned>(in->aps), in->state, in->mode, in->client_id,
             static_cast<unsigned>(in->client_info));
  if (in->state == kInstFinished && in->mode == kRunStopping) {
    SVR_free_instance(h, in);
    return;
  }
  const Limits l = GetMinMaxInst(h, server, in);
  // Comes before the other checks, so that a dead component is neither given a request nor timed
  // out.
  if (slave_dead(in)) {
    // A prestarted component that died would be replaced by CheckMinInst in each pass, so the
    // minimum drops with it.
    if (in->mode == kRunPrestarted && l.min > 0) {
      LogInfo(kBrokerLevel, 1128, SVR_Name(h, server), 0);
      DecrementMinInst(server, l.rec);
    }
    if (in->state == kInstIdle) {
      SVR_free_instance(h, in);
      return;
    }
    if (in->state != kInstFinished) {
      // The mode tells release_or_remove to free the instance, and it keeps apart a death that
      // follows a timeout. An instance with a request becomes finished rather than being freed
      // here, so its client can still be told.
      in->mode = in->state == kInstTimedOut ? kRunDeadTimedOut : kRunDead;
      change_state(in, "SVI_CheckCompletion/slave_dead", kInstFinished);
    }
  }
  if (in->state == kInstIdle) ServerIdleChecks(h, server, in, l, removed);
  const int async_minutes = h->async_idle_timeout;
  if (in->state == kInstFinished && in->async && async_minutes != 0 && !in->wired && l.min < l.current &&
      registry_now(h) - in->last_time > async_minutes * kMsPerMinute) {
    // If the instance survives, it is idle or already has a queued request, and the checks below
    // go on with that new state.
    if (enable_inst(h, in)) return;
  }
  if (in->state == SIS_STOP) {
    SVI_Stop(h, in);
    return;
  }
  const int32_t now = registry_now(h);
  ServiceRecord* v = service_of(h, in);
  char text[kErrTextMax] = {};
  // Execution timeouts cover a running call and a finished fetch, measured in seconds from the
  // service's last start.
  if (h->execution_timeout && v &&
      (in->state == kInstRunning || (in->state == kInstFinished && in->mode == kRunFetch)) &&
      now - v->last_start > h->execution_timeout * 1000) {
    std::snprintf(text, sizeof text, "ExecutionTimeOut hit (%ld ms)", static_cast<long>(now - v->last_start));
  } else if (h->fetch_timeout && in->state == kInstResults &&
             (in->mode == kRunExecute || in->mode == kRunFetch) && now - in->last_time > h->fetch_timeout * 1000) {
    std::snprintf(text, sizeof text, "FetchTimeOut hit (%ld ms)", static_cast<long>(now - in->last_time));
  }
  // The text doubles as the sign that one of the two limits was passed.
  if (text[0]) {
    StopAService(h, server, in, kStopKill, text, 1);
    // Set after the stop, so that a later pass finding the component dead in this state records
    // kRunDeadTimedOut and not kRunDead.
    change_state(in, "SVI_CheckCompletionMain", kInstTimedOut);
  }
  if (in->state == kInstIdle) unqueue_instance(h, in);
  if (in->state != kInstFinished) return;
  if (in->async) {
    // Other asynchronous calls stay finished, with their buffer kept, and no callback is made for
    // them.
    if (EnableAsync(h, in)) enable_inst(h, in);
    return;
  }
  if (in->mode != kRunCancelled && in->mode != kRunStopping && in->client_info) {
    call_callback(h, in, aps, trace, "Calling callback function\n\r");
    // The mode is read again after the callback: when it says taken, the buffer, the state and the
    // exit lock are left as they are.
    if (in->mode == kRunTaken) return;
  }
  SVI_FreeBuffer(h, in);
  if (in->return_value == kReturnStop || in->mode == kRunFatal) {
    // Same order as in release_or_remove: the instance is locked before its component is let go,
    // and here it is then stopped instead of reused.
    LOCK_Instance(h, in);
    UNLOCK_InstanceExit(h, in, in->exit_current);
    SVI_Stop(h, in);
    return;
  }
  if (!v) {
    SVR_free_instance(h, in);
    return;
  }
  const bool rows = SVC_Returns(h, v) != nullptr;
  // Rows are still to come after a normal return of an execute or fetch of a service with rows, or
  // whenever kReturnMore is given. A normal return of a service without rows goes to idle.
  if ((rows && in->return_value == kReturnNormal && (in->mode == kRunExecute || in->mode == kRunFetch)) ||
      in->return_value == kReturnMore) {
    change_state(in, "SVI_CheckCompletion/SVC_Returns", kInstResults);
  } else {
    change_state(in, "SVI_CheckCompletion/SVC_Returns", kInstIdle);
    // Has to run before forget_request, which clears the client_info the callback is given.
    if (in->client_info) call_callback(h, in, aps, trace, "Calling callback function2\n\r");
    forget_request(h, server, in);
  }
  if (release_or_remove(h, in)) return;
  if (in->state == kInstResults && IsAutoFetch(h, in)) {
    // With more to come the client is called back again; otherwise the next fetch is started on
    // its behalf.
    if (in->return_value == kReturnMore) call_callback(h, in, aps, trace, "Calling callback function3\n\r");
    else SVI_Fetch(h, in);
  }
  trace.addf("    state = %d mode = %d\n\r", in->state, in->mode);
}

}  // namespace

extern "C" {

int SVI_CheckCompletion(RegistryHandle* h, int aps) { return SVI_CheckCompletionMain(h, aps, nullptr, 0); }

int SVI_CheckCompletionMain(RegistryHandle* h, int aps, char* out, int capacity) {
  Trace trace{out, capacity};
  if (out && capacity > 0) out[0] = 0;
  trace.addf("CheckCompletion APS = %x\n\r", static_cast<unsigned>(aps));
  LOCK_Instances(h);
  int ns = list_bound(h, sizeof(ServerRecord));
  for (ServerRecord* s = SVC_Servers(h); s && ns-- > 0; s = SVR_Next(h, s)) {
    // Instances already on their way out count as removed, so that the
    // idle checks never retire more than the limits ask for.
    int removed = 0;
    for_each_instance(h, s, [&](InstanceRecord* in) { removed += mine(in) && stopping(in); });
    for_each_instance(h, s, [&](InstanceRecord* in) {
      if (!mine(in)) return;
      // An instance tied to another aps is skipped while busy, but idle ones are checked whatever
      // their aps, so limits and queued requests still reach them.
      if (in->aps != 0 && in->aps != aps && in->state != kInstIdle) return;
      check_instance(h, s, in, aps, removed, trace);
    });
    // Runs after the instance checks, so a server that has just lost its last instance can serve
    // its waiting request in the same pass.
    CheckForWaitingClients(h, s);
    CheckMinInst(h, s);
  }
  UNLOCK_Instances(h);
  // Retirement comes after the instance list is unlocked, and its count of removed context records
  // is the result of the pass.
  return CTX_RetireOldClients(h);
}

void SVI_EnableInst(RegistryHandle* h, InstanceRecord* in) { enable_inst(h, in); }

int SVI_InstanceCount(RegistryHandle* h, const char* server_name, int* calls, int* service_time, int* idle, int* queued,
                      int* queue_time) {
  int n = 0;
  *calls = *service_time = *idle = *queued = *queue_time = 0;
  LOCK_Instances(h);
  int ns = list_bound(h, sizeof(ServerRecord));
  for (ServerRecord* s = SVC_Servers(h); s && ns-- > 0; s = SVR_Next(h, s)) {
    // A null name takes in all servers, and the totals are then summed over them.
    if (server_name && !SVC_cbeq(SVR_Name(h, s), server_name)) continue;
    *calls += s->started;
    *service_time += s->service_ms;
    *queued += s->queued;
    *queue_time += s->queue_ms;
    // Counts instances of other brokers as well, since nothing here tests the owner.
    for_each_instance(h, s, [&](InstanceRecord* in) {
      ++n;
      *idle += in->state == kInstIdle;
    });
  }
  UNLOCK_Instances(h);
  return n;
}

}  // extern "C"
