// The broker's stopping of components: one instance, every instance of a
// server or of the broker (at its shutdown), those of a client that has
// gone; and the administration of a server's minimum, maximum and enabled
// settings, or of one value of its controlling context.
//
// Stopping asks first: an idle instance is set to stop (state 99) and woken,
// and its component ends by itself. Only a shutdown whose components do not
// end within the setting CompCleanupPeriod (seconds), and only with
// CompCleanup beginning with "Y", sends them SIGTERM. A process id below 2
// is never signalled: it counts as dead.
#pragma once

#include "registry/registry_segment.h"

// How StopAService stops: by asking, by SIGTERM or by SIGKILL.
constexpr int kStopAsk = 0;
constexpr int kStopTerminate = 1;
constexpr int kStopKill = 2;

extern "C" {
void StopAService(RegistryHandle* h, ServerRecord* server, InstanceRecord* instance, int how, const char* label,
                  int release);
// Every instance of this broker, fn called first for each when given: the
// number handled.
int KillAll(RegistryHandle* h, void (*fn)(void), int how);
void SVI_KillAllSlaves(RegistryHandle* h, void (*fn)(void));
// Stops the server's instances (only those whose control value is ctxvalue,
// the controlling context's texts, when it is given), trying up to tries more times a second apart: the
// number found in the last pass. Nothing while go is 0.
int SVI_RetireInstances(RegistryHandle* h, ServerRecord* server, int tries, int how, int* go, const char* ctxvalue);
void SVC_ClientGone(RegistryHandle* h, int client_id, int keep_wired);
// ---- administration: 0, or -1 with errtext (kErrTextMax bytes) ----
// ctxvalue is one value of the controlling context (its texts, as
// CTXT_CtrlConvertContext makes them from "a|b"); null: the server's own
// settings.
int SVR_SetMaxCtrlCtxt(RegistryHandle* h, const char* server_name, const char* ctxvalue, int max, char* errtext);
int SVR_SetMinCtrlCtxt(RegistryHandle* h, const char* server_name, const char* ctxvalue, int min, char* errtext);
int SVR_SetEnabledCtrlCtxt(RegistryHandle* h, const char* server_name, const char* ctxvalue, int enabled,
                           char* errtext);
int SVR_CountCtrlCtxt(RegistryHandle* h, const char* server_name, const char* ctxvalue, int* count, char* errtext);
int SVR_InfoCtrlCtxt(RegistryHandle* h, const char* server_name, const char* ctxvalue, int* found, int* min, int* max,
                     int* enabled, char* errtext);
}
