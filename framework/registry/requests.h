// Requests: a client's call of a service as the broker holds it (a 48-byte
// record in the heap, in its server's list from server word 32, appended at
// the tail), given an idle instance at once or queued until one is free.
//
// A request's status is 0 when new (or cancelled before it started), 1
// queued, 2 handed to an instance by the unqueue, 3 cancelled while
// running. Its message buffer holds the request text; once an instance has
// it, the instance owns it (the component frees it when it has read it), so
// a request frees its buffer only while it has no instance.
//
// The instance-list lock (byte 4) guards the servers' lists of instances
// and requests.
#pragma once

#include "registry/registry_segment.h"

constexpr int kRequestNew = 0;
constexpr int kRequestQueued = 1;
constexpr int kRequestHandedOver = 2;
constexpr int kRequestCancelled = 3;
constexpr int kAdminRefuse = 2;  // administrator flag: refuse new requests

extern "C" {
// A request of len bytes for the service (request: one to use again, or
// none for a new one), with an instance, or queued: the request, or none
// with errtext (kErrTextMax bytes) set.
RequestRecord* SVIR_Allocate(RegistryHandle* h, ServiceRecord* service, int len, RequestRecord* request,
                             int client_id, int ctx_client_id, int aps, char* errtext);
// Starts the request's instance (client information and asynchronous flag
// stored): 0, or the status of a queued or handed-over request, which is
// left as it is; -1 when it has no instance.
int SVIR_Start(RegistryHandle* h, RequestRecord* request, int32_t client_info, int async);
void SVIR_Cancel(RegistryHandle* h, RequestRecord* request);
void SVIR_Remove(RegistryHandle* h, RequestRecord* request);
void SVIR_RemoveNoLock(RegistryHandle* h, RequestRecord* request);
ServiceRecord* SVIR_Service(RegistryHandle* h, RequestRecord* request);
InstanceRecord* SVIR_Instance(RegistryHandle* h, RequestRecord* request);
int32_t SVIR_MsgBuf(RegistryHandle* h, RequestRecord* request);
RequestRecord* SVIR_Next(RegistryHandle* h, RequestRecord* request);
int SVIR_Status(RegistryHandle* h, RequestRecord* request);
int SVIR_Async(RegistryHandle* h, RequestRecord* request);
int32_t SVIR_queued(RegistryHandle* h, RequestRecord* request);
int SVIR_ClientId(RegistryHandle* h, RequestRecord* request);
int SVIR_AppserverId(RegistryHandle* h, RequestRecord* request);
}

// An instance for the request: its offset, 0 to queue the request, or -1
// with errtext set. With lock set the instance-list lock is taken.
int32_t svi_allocate(RegistryHandle* h, RequestRecord* request, char* errtext, bool lock);
// Hands the oldest queued request of the instance's server (one of its own
// client's, when the instance is wired) to the idle instance and starts it.
void unqueue_instance(RegistryHandle* h, InstanceRecord* instance);
// Each request of a server in list order, next read before f runs.
template <class F>
void for_each_request(RegistryHandle* h, ServerRecord* server, F f) {
  int bound = h->header ? h->header->size / static_cast<int>(sizeof(RequestRecord)) + 1 : 0;
  for (auto* r = server ? reg_at<RequestRecord>(h, server->first_request) : nullptr; r && bound-- > 0;) {
    auto* next = reg_at<RequestRecord>(h, r->next);
    f(r);
    r = next;
  }
}
