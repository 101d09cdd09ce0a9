/*
 * Stops component processes and reads or changes the limits on how many a server may have.
 * StopAService does the work for one instance; KillAll applies it to the instances this process
 * started, and SVI_RetireInstances to those of one server. Both are meant to be repeated, because
 * a busy instance is passed over and a stopped one is freed only once a later pass finds it dead.
 * The administration functions first call GetCtxtCtrlInfo, and a null control record then sends
 * them to the server's own fields.
 */
#include "registry/instance_stop.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "registry/client_contexts.h"
#include "registry/control_contexts.h"
#include "registry/instance_start.h"
#include "registry/instances.h"
#include "registry/registry_locks.h"
#include "registry/services.h"
#include "support/bounded_text.h"
#include "support/component_start.h"
#include "support/ini_reader.h"
#include "support/log_writer.h"
#include "support/os_calls.h"

namespace {

constexpr int kBrokerLevel = 2;

bool mine(const InstanceRecord* in) { return in->broker_pid == ::getpid(); }

bool dead(const InstanceRecord* in) {
  // A remote instance counts as dead as soon as SVI_Stop has put the marker into its process id; a
  // local one only when its process has ended.
  return in->remote_handle ? in->component_pid == kRemoteStopped : IsDead(in->component_pid) != 0;
}

int fail(char* errtext, const char* format, const char* text, int number = 0) {
  char out[kErrTextMax];
  // The format must suit the argument: with text it needs one %s, with a null text one %d. The
  // fixed result lets callers return the call directly.
  if (text) std::snprintf(out, sizeof out, format, text);
  else std::snprintf(out, sizeof out, format, number);
  copy_bounded(errtext, kErrTextMax, out);
  return -1;
}

int fail2(char* errtext, const char* format, int a, int b) {
  char out[kErrTextMax];
  std::snprintf(out, sizeof out, format, a, b);
  copy_bounded(errtext, kErrTextMax, out);
  return -1;
}

// The server by name and, for a value, its control record (made when
// missing): 0, or -1 with errtext.
int GetCtxtCtrlInfo(RegistryHandle* h, const char* server_name, const char* ctxvalue, ServerRecord** server,
                    ControlContextRecord** rec, char* errtext) {
  *rec = nullptr;
  *server = SVR_Find(h, server_name ? server_name : "");
  if (!*server) return fail(errtext, "server %s not found", server_name ? server_name : "");
  // Leaves the control record null, which callers take to mean the server's own settings.
  if (!ctxvalue) return 0;
  auto* def = reg_at<ContextDefinition>(h, (*server)->control);
  if (!def) return fail(errtext, "server %s has nocontrolling context", SVR_Name(h, *server));
  *rec = CTXT_CtrlGetInfoVal(h, *server, def, ctxvalue, 1);
  return 0;
}

bool setting_begins_with_y(const char* key) {
  const std::string v = server_setting(key);
  // The cast matters because toupper is undefined for negative char values. "yes" and "Y" count as
  // set, an empty setting does not.
  return !v.empty() && std::toupper(static_cast<unsigned char>(v[0])) == 'Y';
}

}  // namespace

extern "C" {

void StopAService(RegistryHandle* h, ServerRecord* server, InstanceRecord* in, int how, const char* label, int release) {
  // Signalling looks at neither the state nor release and frees nothing. The record stays until a
  // later asking pass finds the process dead.
  if (how != kStopAsk) {
    char text[kErrTextMax];
    std::snprintf(text, sizeof text, "%s.  Service: %s", label, SVR_Name(h, server));
    LogInfo(kBrokerLevel, 1130, text, in->component_pid);
    if (how == kStopKill) HCAReallyKillProcess(in->component_pid);
    else HCAKillProcess(in->component_pid);
    return;
  }
  if (dead(in)) {
    if (release) SVR_free_instance(h, in);
    return;
  }
  // A busy instance is left untouched, so the caller has to come back when it is idle.
  if (in->state != kInstIdle) return;
  LogInfo(kBrokerLevel, 1041, label, 0);
  change_state(in, label, SIS_STOP);
  server->min_instances = 0;
  if (release) {
    // The component may still be waiting for the exit lock in SVI_SlaveFinished, so that goes
    // first; SVI_Stop then releases lock I, where the component waits for its next order. With
    // release 0 neither happens and only the state is changed.
    UNLOCK_InstanceExit(h, in, in->exit_current);
    SVI_Stop(h, in);
  }
}

int KillAll(RegistryHandle* h, void (*fn)(void), int how) {
  InstancesLocked locked(h);
  int left = 0;
  // Limits the walk to as many servers as the registry can hold, so a damaged list that loops
  // cannot keep it running.
  int ns = list_bound(h, sizeof(ServerRecord));
  for (ServerRecord* s = SVC_Servers(h); s && ns-- > 0; s = SVR_Next(h, s)) {
    for_each_instance(h, s, [&](InstanceRecord* in) {
      if (!mine(in)) return;
      if (fn) fn();
      // Must be worked out before StopAService, which may free the record. An instance just asked
      // to stop still counts as left; only one already dead on arrival does not.
      const bool gone = how == kStopAsk && dead(in);
      StopAService(h, s, in, how, "SVI_KillAllSlaves", 1);
      if (!gone) ++left;
    });
  }
  return left;
}

void SVI_KillAllSlaves(RegistryHandle* h, void (*fn)(void)) {
  CTXT_CtrlDisableAll(h);
  int passes = std::atoi(server_setting("CompCleanupPeriod").c_str());
  // A missing, zero or unreadable setting gives one pass without waiting. A setting of 5 gives the
  // first pass and up to four more, a second apart.
  if (passes <= 0) passes = 1;
  int left = KillAll(h, fn, kStopAsk);
  for (int pass = 1; left && pass < passes; ++pass) {
    HVsleep(1);
    left = KillAll(h, fn, kStopAsk);
  }
  if (!left) return;
  if (setting_begins_with_y("CompCleanup")) {
    LogInfo(kBrokerLevel, 1129, "", 0);
    KillAll(h, fn, kStopTerminate);
    HVsleep(1);
    // This pass frees those that the signal ended and asks any that have become idle. The next one
    // removes what ended or was marked stopped meanwhile and gives the final count.
    KillAll(h, fn, kStopAsk);
    left = KillAll(h, fn, kStopAsk);
    if (!left) return;
  }
  LogInfo(kLogAlways, 1072, "", left);
}

int SVI_RetireInstances(RegistryHandle* h, ServerRecord* server, int tries, int how, int* go, const char* ctxvalue) {
  if (!go || !*go || !server) return 0;
  auto* def = reg_at<ContextDefinition>(h, server->control);
  int found = 0;
  do {
    InstancesLocked locked(h);
    // Counts afresh on each pass, busy and already stopping instances included. Since release is
    // 0, no record is freed here, so an instance counts until it is taken off the list elsewhere.
    found = 0;
    for_each_instance(h, server, [&](InstanceRecord* in) {
      if (ctxvalue && def && !CTXT_EqualValue(h, def, ctxvalue, in->control_value)) return;
      StopAService(h, server, in, how, "SVI_RetireInstances", 0);
      ++found;
    });
    if (found && tries != 0) {
      LogInfo(kBrokerLevel, 1143, "", 0);
      HVsleep(1);
    }
  } while (found && tries-- > 0 && *go);
  return found;
}

void SVC_ClientGone(RegistryHandle* h, int client_id, int keep_wired) {
  {
    InstancesLocked locked(h);
    int ns = list_bound(h, sizeof(ServerRecord));
    for (ServerRecord* s = SVC_Servers(h); s && ns-- > 0; s = SVR_Next(h, s)) {
      for_each_instance(h, s, [&](InstanceRecord* in) {
        if (!mine(in) || in->client_id != client_id) return;
        in->client_info = 0;
        if (!(keep_wired && in->wired)) in->client_id = 0;
        // An idle instance that is not wired merely loses its client and can serve another. A
        // wired one, or a busy one not already returning a stop, is told to end.
        if (in->wired || (in->state != kInstIdle && in->return_value != kReturnStop)) {
          LogInfo(kBrokerLevel, 1047, "", in->state);
          LOCK_Instance(h, in);
          UNLOCK_InstanceExit(h, in, in->exit_current);
          // Under the status lock, so that a component handing over just now
          // cannot write its state over the stop.
          LOCK_InstanceStatus(h, in);
          SVI_Stop(h, in);
          UNLOCK_InstanceStatus(h, in);
        }
      });
    }
  }
  // Done after the block above has ended, so the list lock taken there is no longer held.
  if (!keep_wired) CTX_free_client_contexts(h, client_id);
}

int SVR_SetMaxCtrlCtxt(RegistryHandle* h, const char* server_name, const char* ctxvalue, int max, char* errtext) {
  ServerRecord* server;
  ControlContextRecord* rec;
  if (GetCtxtCtrlInfo(h, server_name, ctxvalue, &server, &rec, errtext) != 0) return -1;
  // The new maximum is checked against the minimum of the same record it will be stored in: with a
  // minimum of 2, a maximum of 1 is refused and 2 is accepted.
  const int min = rec ? rec->min_instances : server->min_instances;
  if (max < min) return fail2(errtext, "Can not set maximum instances to %d when minimum is %d", max, min);
  if (max < 0) return fail(errtext, "Can not set maximum instances to negative values (%d)", nullptr, max);
  if (rec) rec->max_instances = max;
  else server->max_instances = max;
  return 0;
}

int SVR_SetMinCtrlCtxt(RegistryHandle* h, const char* server_name, const char* ctxvalue, int min, char* errtext) {
  ServerRecord* server;
  ControlContextRecord* rec;
  if (GetCtxtCtrlInfo(h, server_name, ctxvalue, &server, &rec, errtext) != 0) return -1;
  // Zero is allowed and means that no instance has to be kept.
  if (min < 0) return fail(errtext, "Can not set minimum instances to negative values (%d)", nullptr, min);
  if (rec) rec->min_instances = min;
  else server->min_instances = min;
  return 0;
}

int SVR_SetEnabledCtrlCtxt(RegistryHandle* h, const char* server_name, const char* ctxvalue, int enabled,
                           char* errtext) {
  ServerRecord* server;
  ControlContextRecord* rec;
  if (GetCtxtCtrlInfo(h, server_name, ctxvalue, &server, &rec, errtext) != 0) return -1;
  if (enabled != 0 && enabled != 1) return fail(errtext, "Enable flag has to be 0 or 1 (not %d)", nullptr, enabled);
  // The enabled flag exists only for a value of the controlling context, so a call without
  // ctxvalue ends here.
  if (!rec) {
    const std::string text = std::string("Enable flag can not be set on servers with no controling context (") +
                             SVR_Name(h, server) + ") Context is NULL";
    copy_bounded(errtext, kErrTextMax, text);
    return -1;
  }
  rec->enabled = enabled;
  return 0;
}

int SVR_CountCtrlCtxt(RegistryHandle* h, const char* server_name, const char* ctxvalue, int* count, char* errtext) {
  ServerRecord* server;
  ControlContextRecord* rec;
  // Asking about a value not seen before also enters a control record for it, because the lookup
  // is the same one the setters use.
  if (GetCtxtCtrlInfo(h, server_name, ctxvalue, &server, &rec, errtext) != 0) return -1;
  *count = rec ? rec->instances : server->instances;
  return 0;
}

int SVR_InfoCtrlCtxt(RegistryHandle* h, const char* server_name, const char* ctxvalue, int* found, int* min, int* max,
                     int* enabled, char* errtext) {
  ServerRecord* server;
  ControlContextRecord* rec;
  // On failure the four results are left unwritten. On success the number found comes from
  // CTXT_CtrlFindServersWithCtxt, not from the stored count that SVR_CountCtrlCtxt gives.
  if (GetCtxtCtrlInfo(h, server_name, ctxvalue, &server, &rec, errtext) != 0) return -1;
  *found = CTXT_CtrlFindServersWithCtxt(h, server, rec ? ctxvalue : nullptr);
  *min = rec ? rec->min_instances : server->min_instances;
  *max = rec ? rec->max_instances : server->max_instances;
  *enabled = CTXT_CtrlGetEnabled(rec);
  return 0;
}

}  // extern "C"
