// The broker's making and removing of instances: a component process
// started for a server and entered in its instance list, the choice of an
// idle instance for a client, and the removal of an instance record.
//
// A new instance's lock I is taken before its process starts, and the
// instance-list lock is held from the moment the record is in the list
// until its process id is stored, so that a component that looks for its
// own instance at once always finds it. A start that fails leaves nothing
// behind: the record is unlinked and freed and lock I released.
//
// Each broker numbers its instances (the log id): 1 to 65536, then 0, 1, ...
#pragma once

#include "registry/control_contexts.h"
#include "registry/registry_segment.h"

constexpr int kInstanceSequenceMax = 65536;
constexpr const char* kRemoteProgram = "*tcp";

extern "C" {
// A new instance for the server, reserved (state 2), its component started;
// its control value is ctrl's value, else ctxvalue (the controlling
// context's texts). None with errtext (kErrTextMax bytes) set.
InstanceRecord* SVR_new_inst(RegistryHandle* h, ServerRecord* server, const char* ctxvalue, ControlContextRecord* ctrl,
                             char* errtext);
// A pre-started instance (idle, mode 9) of the named server; none (logged
// as 1138) when it cannot be started.
InstanceRecord* SVC_StartServer(RegistryHandle* h, const char* server_name, const char* ctxvalue,
                                ControlContextRecord* ctrl);
// An idle instance reserved (state 2) for the client: its own wired one,
// one whose control value is the client's, or one without control value.
InstanceRecord* SVR_free_inst(RegistryHandle* h, ServerRecord* server, int client_id);
InstanceRecord* controlled_inst(RegistryHandle* h, ServerRecord* server, int client_id);
// Unlinks and frees the instance with its buffers (logged as 1054).
void SVR_free_instance(RegistryHandle* h, InstanceRecord* instance);
// An idle instance set to stop: 0, or -1 when there is none.
int SVR_Retire(RegistryHandle* h, ServerRecord* server);
}
