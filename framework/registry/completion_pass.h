// The completion pass: what a broker runs on SIGUSR1 from a component and
// at every tick of its clock. Under the instance-list lock it walks every
// instance of its own: finishes the requests components have answered
// (the completion callback gets each reply before its buffer is freed),
// gives queued requests to idle instances, removes instances whose
// component has ended or died, retires idle ones beyond the idle time-out,
// the maximum or a disablement, kills those beyond the execution or fetch
// time-out, and keeps the minimum number of instances running.
//
// The callback may be called twice for one hand-over: once with the
// finished instance (state 4) and, when the instance goes idle, once more
// with state 1.
#pragma once

#include "registry/registry_segment.h"

extern "C" {
// The pass for the APS id: the result of CTX_RetireOldClients.
int SVI_CheckCompletion(RegistryHandle* h, int aps);
// The same, with trace lines appended to out (capacity bytes) when given.
int SVI_CheckCompletionMain(RegistryHandle* h, int aps, char* out, int capacity);
// Ends the instance's request and makes it idle (or removes it when its
// component has ended or died).
void SVI_EnableInst(RegistryHandle* h, InstanceRecord* instance);
// The number of instances of the named server (all servers for none), with
// the totals of calls, service time, queued calls and queue time, and the
// number of idle instances.
int SVI_InstanceCount(RegistryHandle* h, const char* server_name, int* calls, int* service_time, int* idle,
                      int* queued, int* queue_time);
}
