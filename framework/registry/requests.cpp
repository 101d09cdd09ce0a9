/*
 * Takes a client's call from allocation to removal and pairs it with a component instance, at once
 * or later. SVIR_Allocate stores the request with its message buffer and asks svi_allocate for an
 * instance; if it must wait, it is queued. SVIR_Start runs a request that has its instance, while
 * unqueue_instance gives an instance the oldest queued request that fits. The message buffer
 * passes to the instance with the pairing, so cancelling and removal free it only while the
 * request has no instance.
 */
#include "registry/requests.h"

#include <unistd.h>

#include <cstdio>

#include "registry/client_contexts.h"
#include "registry/control_contexts.h"
#include "registry/instance_start.h"
#include "registry/instances.h"
#include "registry/registry_heap.h"
#include "registry/registry_locks.h"
#include "support/bounded_text.h"
#include "support/log_writer.h"
#include "support/message_catalogue.h"

namespace {

constexpr int kAllocLevel = 10;
constexpr int kUserTextNoMemory = 0;

ServerRecord* server_of(RegistryHandle* h, RequestRecord* r) {
  auto* v = reg_at<ServiceRecord>(h, r->service);
  return v ? reg_at<ServerRecord>(h, v->server) : nullptr;
}

void no_memory(char* errtext, const char* where) {
  char text[kErrTextMax];
  std::snprintf(text, sizeof text, "%s : %s", where, UserText(kUserTextNoMemory));
  copy_bounded(errtext, kErrTextMax, text);
}

// Walking to the tail keeps the list in order of arrival. The new request's next must be 0, as the
// zero fill leaves it.
void append(RegistryHandle* h, ServerRecord* server, RequestRecord* r) {
  LOCK_Instances(h);
  RequestRecord* last = nullptr;
  for_each_request(h, server, [&](RequestRecord* q) { last = q; });
  if (last) last->next = reg_off(h, r);
  else server->first_request = reg_off(h, r);
  UNLOCK_Instances(h);
}

void unlink(RegistryHandle* h, ServerRecord* server, RequestRecord* r) {
  const int32_t off = reg_off(h, r);
  if (server->first_request == off) {
    server->first_request = r->next;
    return;
  }
  for_each_request(h, server, [&](RequestRecord* q) {
    if (q->next == off) q->next = r->next;
  });
}

void remove_request(RegistryHandle* h, RequestRecord* r, bool lock) {
  ServerRecord* server = server_of(h, r);
  if (!server) return;
  if (lock) LOCK_Instances(h);
  unlink(h, server, r);
  // The instance holds the same buffer offset, so a request that has one must leave the buffer
  // alone.
  if (!r->instance) {
    const int32_t m = r->message;
    r->message = 0;
    mb_free(h, m);
  }
  SHM_mbfree(h, r);
  if (lock) UNLOCK_Instances(h);
}

}  // namespace

// Returns the offset of an instance, 0 when the request has to wait, or -1 on failure. The limit,
// the enabled switch and the admin flags count only for starting a new instance; one found by
// SVR_free_inst is taken straight away.
int32_t svi_allocate(RegistryHandle* h, RequestRecord* r, char* errtext, bool lock) {
  ServerRecord* server = server_of(h, r);
  if (!server) {
    copy_bounded(errtext, kErrTextMax, "svi_allocate : no server");
    return -1;
  }
  int max = server->max_instances;
  int current = server->instances;
  int enabled = 1;
  InstancesLocked locked(h, lock);
  InstanceRecord* in = SVR_free_inst(h, server, r->client_id);
  if (!in) {
    auto* def = reg_at<ContextDefinition>(h, server->control);
    const int32_t value = def ? CTXT_ClientContext(h, r->client_id, def) : 0;
    // A record for the client's control value replaces the server's limit and count with its own.
    ControlContextRecord* rec = value ? CTXT_CtrlGetInfo(h, server, def, value) : nullptr;
    if (rec) {
      max = rec->max_instances;
      enabled = rec->enabled;
      current = rec->instances;
    }
    // A max of 0 is no limit; with a max of 3, a count of 2 may go on to a new instance and 3 may
    // not. Any admin flag stops new instances, but only kAdminRefuse makes that an error;
    // otherwise the request waits.
    if ((max != 0 && current >= max) || !enabled || h->admin_flags) {
      locked.release();
      if (!enabled) {
        copy_bounded(errtext, kErrTextMax, "service disabled");
        return -1;
      }
      if (!(h->admin_flags & kAdminRefuse)) return 0;
      copy_bounded(errtext, kErrTextMax, h->admin_text[0] ? h->admin_text : "all services temporarily disabled by admin");
      return -1;
    }
    in = SVR_new_inst(h, server, value ? MB_Buffer(h, value) : nullptr, rec, errtext);
    if (!in) return -1;
  }
  in->service = r->service;
  in->broker_pid = r->pid;
  in->message = r->message;
  in->async = 0;
  in->last_time = registry_now(h);
  in->queue_ms = 0;
  return reg_off(h, in);
}

void unqueue_instance(RegistryHandle* h, InstanceRecord* in) {
  ServerRecord* server = reg_at<ServerRecord>(h, in->server);
  const int32_t now = registry_now(h);
  RequestRecord* pick = nullptr;
  for_each_request(h, server, [&](RequestRecord* r) {
    // A request stamped exactly now still qualifies. The strict comparison below keeps the first
    // of equals: stamps 500, 300, 300 pick the second request, and at time 1000 its wait is 700.
    if (r->status != kRequestQueued || !(r->queued_at < now + 1)) return;
    // A wired instance takes requests of its own client only.
    if (in->wired && r->client_id != in->client_id) return;
    if (!pick || r->queued_at < pick->queued_at) pick = r;
  });
  if (!pick) return;
  pick->status = kRequestHandedOver;
  pick->instance = reg_off(h, in);
  in->service = pick->service;
  in->broker_pid = pick->pid;
  in->message = pick->message;
  in->client_info = pick->client_info;
  in->client_id = pick->client_id;
  in->context_client_id = pick->context_client_id;
  in->async = pick->async;
  in->aps = pick->aps;
  change_state(in, "unqueue_instance", kInstRunning);
  in->mode = kRunExecute;
  const int32_t wait = now - pick->queued_at;
  if (auto* v = reg_at<ServiceRecord>(h, pick->service)) v->queue_ms += wait;
  server->queue_ms += wait;
  in->queue_ms = wait;
  SVI_StartSlave(h, in);
}

extern "C" {

// A request passed in is reused: it keeps its service, pid and place in the list, and gets a new
// message buffer.
RequestRecord* SVIR_Allocate(RegistryHandle* h, ServiceRecord* service, int len, RequestRecord* r, int client_id,
                             int ctx_client_id, int aps, char* errtext) {
  ServerRecord* server = service ? reg_at<ServerRecord>(h, service->server) : nullptr;
  if (!server) {
    copy_bounded(errtext, kErrTextMax, "SVIR_Allocate : no service");
    return nullptr;
  }
  const bool made = r == nullptr;
  if (r) {
    InstanceRecord* in = reg_at<InstanceRecord>(h, r->instance);
    if (in && in->mode == kRunFetch) {
      SVI_Cancel(h, in);
      SVIR_Cancel(h, r);
    }
    // A buffer the request still owns would be lost with the new one.
    if (!r->instance) {
      const int32_t m = r->message;
      r->message = 0;
      mb_free(h, m);
    }
    r->instance = 0;
  } else {
    LogInfo(kAllocLevel, 1157, "", 0);
    r = static_cast<RequestRecord*>(SHM_mbcalloc(h, sizeof(RequestRecord)));
    if (!r) {
      no_memory(errtext, "SVIR_Allocate");
      return nullptr;
    }
    r->service = reg_off(h, service);
    r->pid = ::getpid();
    append(h, server, r);
  }
  r->status = kRequestNew;
  r->client_id = client_id;
  r->context_client_id = ctx_client_id;
  r->aps = aps;
  // Made before svi_allocate, which copies the offset into the instance. Having no buffer is an
  // error only when len is above 0.
  r->message = MB_alloc_msg(h, len);
  // A request this call made and cannot keep goes again, so that nothing
  // is left that no caller knows of.
  auto fail = [&]() -> RequestRecord* {
    // No instance is set at this point, so SVIR_Remove frees the message too. A reused request
    // stays in the list.
    if (made) SVIR_Remove(h, r);
    return nullptr;
  };
  if (len > 0 && !r->message) {
    no_memory(errtext, "SVIR_Allocate");
    return fail();
  }
  const int32_t in = svi_allocate(h, r, errtext, true);
  if (in < 0) {
    r->instance = 0;
    return fail();
  }
  if (in > 0) {
    r->instance = in;
    return r;
  }
  // Waiting is a success: the caller gets the request without an instance and still calls
  // SVIR_Start, which stores the client_info and async that unqueue_instance copies.
  r->status = kRequestQueued;
  r->queued_at = registry_now(h);
  ++service->queued;
  ++server->queued;
  return r;
}

// Returns 0 when the instance was started here, the status when the request is queued or already
// handed over, and -1 when it has no instance.
int SVIR_Start(RegistryHandle* h, RequestRecord* r, int32_t client_info, int async) {
  r->client_info = client_info;
  r->async = async;
  if (r->status == kRequestQueued || r->status == kRequestHandedOver) return r->status;
  InstanceRecord* in = reg_at<InstanceRecord>(h, r->instance);
  if (!in) return -1;
  in->service = r->service;
  in->client_id = r->client_id;
  in->context_client_id = r->context_client_id;
  in->client_info = client_info;
  in->aps = r->aps;
  change_state(in, "SVIR_Start", kInstRunning);
  in->mode = kRunExecute;
  in->async = async;
  SVI_StartSlave(h, in);
  return 0;
}

// With an instance, both records are only marked. Without one the request becomes new again, so
// unqueue_instance passes it over, but it stays in the list until it is removed.
void SVIR_Cancel(RegistryHandle* h, RequestRecord* r) {
  if (InstanceRecord* in = reg_at<InstanceRecord>(h, r->instance)) {
    in->mode = kRunCancelled;
    r->status = kRequestCancelled;
    return;
  }
  r->status = kRequestNew;
  const int32_t m = r->message;
  r->message = 0;
  mb_free(h, m);
}

void SVIR_Remove(RegistryHandle* h, RequestRecord* r) { remove_request(h, r, true); }
// For a caller that already holds the instance lock.
void SVIR_RemoveNoLock(RegistryHandle* h, RequestRecord* r) { remove_request(h, r, false); }

ServiceRecord* SVIR_Service(RegistryHandle* h, RequestRecord* r) { return r ? reg_at<ServiceRecord>(h, r->service) : nullptr; }
InstanceRecord* SVIR_Instance(RegistryHandle* h, RequestRecord* r) { return r ? reg_at<InstanceRecord>(h, r->instance) : nullptr; }
int32_t SVIR_MsgBuf(RegistryHandle*, RequestRecord* r) { return r ? r->message : 0; }
RequestRecord* SVIR_Next(RegistryHandle* h, RequestRecord* r) { return r ? reg_at<RequestRecord>(h, r->next) : nullptr; }
int SVIR_Status(RegistryHandle*, RequestRecord* r) { return r ? r->status : 0; }
int SVIR_Async(RegistryHandle*, RequestRecord* r) { return r ? r->async : 0; }
int32_t SVIR_queued(RegistryHandle*, RequestRecord* r) { return r ? r->queued_at : 0; }
int SVIR_ClientId(RegistryHandle*, RequestRecord* r) { return r ? r->client_id : 0; }
int SVIR_AppserverId(RegistryHandle*, RequestRecord* r) { return r ? r->aps : 0; }

}  // extern "C"
