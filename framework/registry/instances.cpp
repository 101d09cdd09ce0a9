#include "registry/instances.h"

#include <unistd.h>

#include <cstring>

#include "registry/client_contexts.h"
#include "registry/registry_heap.h"
#include "registry/registry_locks.h"
#include "registry/registry_state.h"
#include "registry/services.h"
#include "support/component_start.h"
#include "support/log_writer.h"
#include "support/registry_naming.h"

namespace {

constexpr int kAllocLevel = 10;
constexpr int kStateLevel = 5;
constexpr int kSignalLevel = 4;
constexpr int32_t kBufferHeader = static_cast<int32_t>(sizeof(MessageBuffer));

ServiceRecord* service_of(RegistryHandle* h, InstanceRecord* in) { return reg_at<ServiceRecord>(h, in->service); }
ServerRecord* server_of(RegistryHandle* h, InstanceRecord* in) { return reg_at<ServerRecord>(h, in->server); }

// The exit byte of the next run: the other one than the previous run's.
int next_exit_byte(InstanceRecord* in) {
  if (in->exit_previous == 1) return 2;
  if (in->exit_previous == 2) return 1;
  in->exit_saved = 0;
  return 1;
}

}  // namespace

namespace {

// A message buffer of len data bytes whose offset goes into *word as soon
// as its block is taken, before the bytes are filled: whoever frees the
// block by the word frees it whole.
int32_t alloc_message(RegistryHandle* h, int len, int32_t* word) {
  *word = 0;
  if (len <= 0) return 0;
  LogInfo(kAllocLevel, 1164, "", len);
  if (len > h->header->size) return 0;
  auto* m = static_cast<MessageBuffer*>(SHM_mballoc(h, len + kBufferHeader));
  if (!m) return 0;
  const int32_t off = reg_off(h, m);
  *word = off;
  std::memset(static_cast<void*>(m), 0, static_cast<std::size_t>(len + kBufferHeader));
  m->length = len;
  m->data = off + kBufferHeader;
  return off;
}

}  // namespace

void mb_free(RegistryHandle* h, int32_t buffer) {
  if (buffer > 0) SHM_mbfree(h, h->base + buffer);
}

int texts_length(const char* value, int n) {
  int len = 0;
  for (int i = 0; value && i < n; ++i) len += static_cast<int>(std::strlen(value + len)) + 1;
  return len;
}

extern "C" {

int32_t MB_alloc_msg(RegistryHandle* h, int len) {
  int32_t off = 0;
  return alloc_message(h, len, &off);
}

int MB_Len(RegistryHandle* h, int32_t buffer) {
  if (!h) return 0;
  auto* m = reg_at<MessageBuffer>(h, buffer);
  if (!m || m->length < 0 || m->length > h->header->size - buffer - kBufferHeader) return 0;
  return m->length;
}

char* MB_Buffer(RegistryHandle* h, int32_t buffer) {
  if (!h || !reg_at<MessageBuffer>(h, buffer)) return nullptr;
  return h->base + buffer + kBufferHeader;
}

int SVI_Wait(RegistryHandle* h, InstanceRecord* in) {
  if (h->notify_type != kNotifyByLocks) return WaitForAppServer();
  LOCK_Instance(h, in);
  UNLOCK_Instance(h, in);
  return 0;
}

void SVI_SlaveFinished(RegistryHandle* h, InstanceRecord* in) {
  LogInfo(kSignalLevel, 1089, "Start", 0);
  LOCK_InstanceStatus(h, in);
  // A stop the broker made while the component was busy (its client went)
  // stays: the broker has let go of the exit lock and of the client, and
  // the component meets the stop at its next call, where it answers the
  // stop with mode "stopping". Both sides change the state of a busy
  // instance only under the status lock.
  if (in->state != SIS_STOP || in->mode == kRunStopping) change_state(in, "SVI_SlaveFinished", kInstFinished);
  in->last_time = registry_now(h);
  in->exit_previous = 0;
  in->exit_saved = in->exit_current;
  UNLOCK_InstanceStatus(h, in);
  NotifySlaveFinished(in->broker_pid);
  LOCK_InstanceStatus(h, in);
  in->exit_previous = in->exit_saved;
  UNLOCK_InstanceStatus(h, in);
  // Blocks until the broker has dealt with the reply.
  LOCK_InstanceExit(h, in, in->exit_saved);
  UNLOCK_InstanceExit(h, in, in->exit_saved);
  LogInfo(kSignalLevel, 1089, "End", 0);
}

int SVI_State(RegistryHandle*, InstanceRecord* in) { return in ? in->state : 0; }
void SVI_SetState(RegistryHandle*, InstanceRecord* in, int state) { in->state = state; }
int SVI_Mode(RegistryHandle*, InstanceRecord* in) { return in ? in->mode : 0; }
void SVI_SetMode(RegistryHandle*, InstanceRecord* in, int mode) { in->mode = mode; }
int SVI_RtnValue(RegistryHandle*, InstanceRecord* in) { return in ? in->return_value : 0; }
void SVI_SetRtnValue(RegistryHandle*, InstanceRecord* in, int value) { in->return_value = value; }
pid_t SVI_BrokerPid(RegistryHandle*, InstanceRecord* in) { return in ? in->broker_pid : 0; }
pid_t SVI_ServerPid(RegistryHandle*, InstanceRecord* in) { return in ? in->component_pid : 0; }
int SVI_ClientId(RegistryHandle*, InstanceRecord* in) { return in ? in->client_id : 0; }
int SVI_Ctxt_ClientId(RegistryHandle*, InstanceRecord* in) { return in ? in->context_client_id : 0; }
int32_t SVI_LastServiceTime(RegistryHandle*, InstanceRecord* in) { return in ? in->last_time : 0; }
int SVI_LogId(RegistryHandle*, InstanceRecord* in) { return in ? in->log_id : 0; }
int32_t SVI_CtrlCtxt(RegistryHandle*, InstanceRecord* in) { return in ? in->control_value : 0; }
ServerRecord* SVI_Server(RegistryHandle* h, InstanceRecord* in) { return in ? server_of(h, in) : nullptr; }
ServiceRecord* SVI_Service(RegistryHandle* h, InstanceRecord* in) { return in ? service_of(h, in) : nullptr; }
InstanceRecord* SVI_Next(RegistryHandle* h, InstanceRecord* in) { return in ? reg_at<InstanceRecord>(h, in->next) : nullptr; }
int SVI_Cancelled(RegistryHandle*, InstanceRecord* in) { return in && in->mode == kRunCancelled ? 1 : 0; }
void SVI_WireInstance(RegistryHandle*, InstanceRecord* in) { in->wired = 1; }
void SVI_UnWireInstance(RegistryHandle*, InstanceRecord* in) { in->wired = 0; }
int SVI_IsWired(RegistryHandle*, InstanceRecord* in) { return in ? in->wired : 0; }

int32_t SVI_MsgBuf(RegistryHandle*, InstanceRecord* in) { return in ? in->message : 0; }

// A component may be killed at any moment, and the broker then frees what
// word 24 names. The word and the blocks therefore change within one hold
// of the heap lock (the inner lock calls only count), so that no system
// call, where a kill is most likely to land, falls between a block's
// change and the word's, and the word names a new block before its bytes
// are filled: only a kill within the few instructions of the heap's own
// walk can still leave a block behind.
int32_t SVI_AllocBuffer(RegistryHandle* h, InstanceRecord* in, int len) {
  LOCK_Shmem(h);
  SVI_FreeBuffer(h, in);
  alloc_message(h, len, &in->message);
  UNLOCK_Shmem(h);
  return in->message;
}

void SVI_FreeBuffer(RegistryHandle* h, InstanceRecord* in) {
  // The word goes first: a process that dies between the two leaves a block
  // behind rather than a reference to a freed one.
  LOCK_Shmem(h);
  const int32_t m = in->message;
  in->message = 0;
  mb_free(h, m);
  UNLOCK_Shmem(h);
}

void SVI_FreeMsg(RegistryHandle* h, InstanceRecord* in) {
  if (in->message) SVI_FreeBuffer(h, in);
}

int SVI_GetContext(RegistryHandle* h, InstanceRecord* in, int client_id, char* out) {
  return SVI_GetContextLen(h, in, client_id, out, -1);
}

int SVI_GetContextLen(RegistryHandle* h, InstanceRecord* in, int client_id, char* out, int max) {
  return in ? CTX_gather_context2(h, server_of(h, in), client_id, out, max) : 0;
}

int SVI_PutContext(RegistryHandle* h, InstanceRecord* in, int client_id, const char* values) {
  if (!in) return 0;
  if (in->state == SIS_STOP) return SIS_STOP;
  CTX_update_contexts(h, in, client_id, values);
  return 0;
}

const char* SVI_ControlContext(RegistryHandle* h, InstanceRecord* in) {
  return in && MB_Len(h, in->control_value) > 0 ? MB_Buffer(h, in->control_value) : nullptr;
}

InstanceRecord* SVI_MyInstance(RegistryHandle* h) {
  const pid_t me = ::getpid();
  InstanceRecord* mine = nullptr;
  LOCK_Instances(h);
  int ns = list_bound(h, sizeof(ServerRecord));
  for (ServerRecord* s = SVC_Servers(h); s && !mine && ns-- > 0; s = SVR_Next(h, s))
    for_each_instance(h, s, [&](InstanceRecord* in) {
      if (!mine && in->component_pid == me) mine = in;
    });
  UNLOCK_Instances(h);
  return mine;
}

int SVI_FindInstancePid(RegistryHandle* h, pid_t pid) {
  const pid_t me = ::getpid();
  int found = 0;
  LOCK_Instances(h);
  int ns = list_bound(h, sizeof(ServerRecord));
  for (ServerRecord* s = SVC_Servers(h); s && !found && ns-- > 0; s = SVR_Next(h, s))
    for_each_instance(h, s, [&](InstanceRecord* in) {
      if (in->component_pid == pid && in->broker_pid == me) found = 1;
    });
  UNLOCK_Instances(h);
  return found;
}

void SVI_StartSlave(RegistryHandle* h, InstanceRecord* in) {
  if (in->mode == kRunExecute) {
    const int32_t now = registry_now(h);
    if (ServiceRecord* v = service_of(h, in)) {
      ++v->started;
      v->last_start = now;
    }
    if (ServerRecord* s = server_of(h, in)) {
      ++s->started;
      s->last_start = now;
    }
  }
  LOCK_InstanceStatus(h, in);
  const int n = next_exit_byte(in);
  in->exit_current = n;
  UNLOCK_InstanceStatus(h, in);
  LOCK_InstanceExit(h, in, n);
  LogInfo(kStateLevel, 1083, "", in->state);
  UNLOCK_Instance(h, in);
  if (in->remote_handle && h->hooks.remote_wake) h->hooks.remote_wake(h, in);
}

void SVI_Stop(RegistryHandle* h, InstanceRecord* in) {
  change_state(in, "SVI_STOP", SIS_STOP);
  if (ServiceRecord* v = service_of(h, in)) v->last_start = registry_now(h);
  UNLOCK_Instance(h, in);
  if (in->remote_handle) in->component_pid = kRemoteStopped;
}

void SVI_Fetch(RegistryHandle* h, InstanceRecord* in) {
  in->mode = kRunFetch;
  change_state(in, "SVI_Fetch", kInstRunning);
  SVI_StartSlave(h, in);
}

void SVI_Cancel(RegistryHandle* h, InstanceRecord* in) {
  change_state(in, "SVI_Cancel", kInstCancel);
  SVI_StartSlave(h, in);
}

void change_state(InstanceRecord* in, const char* label, int state) {
  in->state = state;
  LogInfo(kStateLevel, 1088, label, state);
}

void SVI_SetClearFD(void (*function)(int aps, int result)) { registry_state().clear_fd = function; }

}  // extern "C"
