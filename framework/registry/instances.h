// Component instances and message buffers, and the hand-over between the
// broker and a component.
//
// An instance record (136 bytes in the heap) is one component process of a
// server; its state (word 20) and mode (word 36) say where the current
// request stands. A message buffer is a heap block of its length, its data
// offset (the buffer's own offset + 8) and the data; requests, replies and
// context values travel in them and are known by their offsets.
//
// The hand-over uses one-byte locks of the lock file for an instance at
// offset I: I (the instance lock), I + 10 (its status lock) and I + 1, I + 2
// (the exit locks). The broker holds I while the instance has nothing to do;
// the component waits by taking and releasing I (SVI_Wait). To give it work
// the broker fills the instance, takes one exit lock and releases I
// (SVI_StartSlave). When the component has answered it marks the instance
// finished, signals the broker (SIGUSR1) and waits on that exit lock
// (SVI_SlaveFinished); the broker takes I again before it releases the exit
// lock, so that the component's next wait blocks. Two exit locks are used in
// turn, so that the broker never takes again the one a component may still
// be waiting for.
#pragma once

#include <sys/types.h>

#include "registry/registry_segment.h"

// Instance states (word 20).
constexpr int kInstIdle = 1;
constexpr int kInstReserved = 2;   // being handed a request, or being started
constexpr int kInstRunning = 3;
constexpr int kInstFinished = 4;   // the reply waits for the broker
constexpr int kInstCancel = 6;
constexpr int kInstResults = 7;    // results pending for the client
constexpr int kInstTimedOut = 8;
constexpr int SIS_STOP = 99;

// Instance modes (word 36).
constexpr int kRunExecute = 1;
constexpr int kRunFetch = 2;
constexpr int kRunEnded = 3;        // the component's end of results
constexpr int kRunCancelled = 4;
constexpr int kRunStopping = 5;     // ending after a stop
constexpr int kRunError = 6;        // the instance stays usable
constexpr int kRunFatal = 7;        // the instance is stopped
constexpr int kRunDead = 8;
constexpr int kRunPrestarted = 9;
constexpr int kRunAsked = 10;       // a pre-started component asked for its first request
constexpr int kRunTaken = 11;       // taken over by the broker's callback
constexpr int kRunDeadTimedOut = 12;

// Return values set by the component (word 28).
constexpr int kReturnNormal = 0;
constexpr int kReturnStop = 2;      // stop this instance after the reply
constexpr int kReturnMore = 100;    // more data follows

constexpr pid_t kRemoteStopped = 99998;  // the pid of a remote instance once stopped

extern "C" {
// ---- message buffers ----
// A zero-filled buffer of len data bytes: its offset, 0 for len 0 or when
// the heap is full.
int32_t MB_alloc_msg(RegistryHandle* h, int len);
// The length of the data (0 for none or a buffer that does not lie in the
// segment whole).
int MB_Len(RegistryHandle* h, int32_t buffer);
// The data's address, none for no buffer.
char* MB_Buffer(RegistryHandle* h, int32_t buffer);

// ---- the component's side of the hand-over ----
// Waits until the broker releases the instance: 0, or 1 for a notify type
// without a working wait.
int SVI_Wait(RegistryHandle* h, InstanceRecord* instance);
void SVI_SlaveFinished(RegistryHandle* h, InstanceRecord* instance);

// ---- plain reads and writes ----
int SVI_State(RegistryHandle* h, InstanceRecord* instance);
void SVI_SetState(RegistryHandle* h, InstanceRecord* instance, int state);
int SVI_Mode(RegistryHandle* h, InstanceRecord* instance);
void SVI_SetMode(RegistryHandle* h, InstanceRecord* instance, int mode);
int SVI_RtnValue(RegistryHandle* h, InstanceRecord* instance);
void SVI_SetRtnValue(RegistryHandle* h, InstanceRecord* instance, int value);
pid_t SVI_BrokerPid(RegistryHandle* h, InstanceRecord* instance);
pid_t SVI_ServerPid(RegistryHandle* h, InstanceRecord* instance);
int SVI_ClientId(RegistryHandle* h, InstanceRecord* instance);
int SVI_Ctxt_ClientId(RegistryHandle* h, InstanceRecord* instance);
int32_t SVI_LastServiceTime(RegistryHandle* h, InstanceRecord* instance);
int SVI_LogId(RegistryHandle* h, InstanceRecord* instance);
int32_t SVI_CtrlCtxt(RegistryHandle* h, InstanceRecord* instance);
ServerRecord* SVI_Server(RegistryHandle* h, InstanceRecord* instance);
ServiceRecord* SVI_Service(RegistryHandle* h, InstanceRecord* instance);
InstanceRecord* SVI_Next(RegistryHandle* h, InstanceRecord* instance);
int SVI_Cancelled(RegistryHandle* h, InstanceRecord* instance);
void SVI_WireInstance(RegistryHandle* h, InstanceRecord* instance);
void SVI_UnWireInstance(RegistryHandle* h, InstanceRecord* instance);
int SVI_IsWired(RegistryHandle* h, InstanceRecord* instance);

// ---- the instance's message buffer (word 24) ----
int32_t SVI_MsgBuf(RegistryHandle* h, InstanceRecord* instance);
// Frees the current buffer and makes a new one of len bytes: its offset,
// 0 for len 0 or when the heap is full.
int32_t SVI_AllocBuffer(RegistryHandle* h, InstanceRecord* instance, int len);
void SVI_FreeBuffer(RegistryHandle* h, InstanceRecord* instance);
void SVI_FreeMsg(RegistryHandle* h, InstanceRecord* instance);

// ---- contexts ----
// The client's context values for the instance's server into out, at most
// max bytes (max -1: no limit): the bytes written.
int SVI_GetContext(RegistryHandle* h, InstanceRecord* instance, int client_id, char* out);
int SVI_GetContextLen(RegistryHandle* h, InstanceRecord* instance, int client_id, char* out, int max);
// 99 and nothing done in state 99, else the contexts are stored: 0.
int SVI_PutContext(RegistryHandle* h, InstanceRecord* instance, int client_id, const char* values);
// The instance's control-context value, or none.
const char* SVI_ControlContext(RegistryHandle* h, InstanceRecord* instance);

// ---- finding instances ----
// The instance whose component is this process, under the instance-list
// lock; none when there is none.
InstanceRecord* SVI_MyInstance(RegistryHandle* h);
// 1 when an instance of this broker has that component pid.
int SVI_FindInstancePid(RegistryHandle* h, pid_t pid);

// ---- the broker's side ----
void SVI_StartSlave(RegistryHandle* h, InstanceRecord* instance);
void SVI_Stop(RegistryHandle* h, InstanceRecord* instance);
void SVI_Fetch(RegistryHandle* h, InstanceRecord* instance);
void SVI_Cancel(RegistryHandle* h, InstanceRecord* instance);
// Sets the state and logs 1088 with the label (level 5).
void change_state(InstanceRecord* instance, const char* label, int state);
// The hook the completion pass calls with (APS id, callback result) after
// a callback gave non-zero.
void SVI_SetClearFD(void (*function)(int aps, int result));
}

// Frees the message buffer at an offset (none for 0).
void mb_free(RegistryHandle* h, int32_t buffer);
// The bytes of the n NUL-ended texts that begin at value: the length of a
// value of a context with n fields.
int texts_length(const char* value, int n);
// Each instance record of a server, in list order, with a bound against a
// damaged link; next is read before f runs, so f may remove the instance.
template <class F>
void for_each_instance(RegistryHandle* h, ServerRecord* server, F f) {
  int bound = h->header ? h->header->size / static_cast<int>(sizeof(InstanceRecord)) + 1 : 0;
  for (auto* in = server ? reg_at<InstanceRecord>(h, server->first_instance) : nullptr; in && bound-- > 0;) {
    auto* next = reg_at<InstanceRecord>(h, in->next);
    f(in);
    in = next;
  }
}
