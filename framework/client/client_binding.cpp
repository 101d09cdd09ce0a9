// The client binding's connection table and SVC functions. See
// client_binding.h.
#include "client/client_binding.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "component/component_service.h"
#include "support/ini_reader.h"
#include "support/message_catalogue.h"

namespace {

// Turns slot numbers and small integer handles into the core's connections and services, so that
// callers need hold no pointers. SVCSETCONN chooses a slot, and the later calls look up their
// connection and handle there. Asking for a service connects the slot if it is still empty;
// parameters are then set, the service executed or polled, and results fetched and read by handle.
// The table, the current slot and the application name are one state for the whole process, so a
// change of slot affects whichever call comes next.
constexpr int kUserTextAlreadyConnected = 18;
constexpr int kConnectTypeExplicit = 8;
constexpr int kConnectTypeService = 3;
constexpr const char* kDefaultApp = "HCF";

// An entry belongs to its slot's list, newest first. The service it points to belongs to the
// core's connection, which is why dropping a whole slot deletes entries without releasing services
// here.
struct ServiceEntry {
  ServiceEntry* next = nullptr;
  int number = 0;
  CFG_SERVICE* service = nullptr;
  std::string asked;  // the caller's name, up to its first ";"
};

struct Slot {
  CFG_CONNECTION* conn = nullptr;
  // The last number issued, not the number of open entries: SVCDROP does not lower it, so a
  // dropped number stays unused until the slot disconnects.
  int count = 0;
  ServiceEntry* first = nullptr;
};

struct Binding {
  Slot apps[kConnSlots];
  int myapp = 0;
  // Empty means that the SERVER setting, and after it kDefaultApp, names the application.
  char setsvr[kAppNameMax + 1] = {};
};

Binding& binding() {
  static Binding b;
  return b;
}

Slot& current() { return binding().apps[binding().myapp]; }

void copy_error(char* error, const char* text) {
  if (!error) return;
  std::snprintf(error, kErrorTextSize, "%s", text);
}

// Works without a connection too, since CFG_ConnectError has a fixed text for a null one.
void connection_error(char* error, CFG_CONNECTION* c) {
  if (error) CFG_ConnectError(c, error, nullptr);
}

int svcdisconnect(bool fatal) {
  Slot& s = current();
  if (!s.conn) return 0;
  if (fatal) CFG_DisconnectFatal(s.conn);
  else CFG_Disconnect(s.conn);
  s.conn = nullptr;
  while (s.first) {
    ServiceEntry* e = s.first;
    s.first = e->next;
    delete e;
  }
  s.count = 0;
  return 0;
}

// Does nothing on a slot that already holds a connection, so the type matters only to the call
// that opens it.
int cf_connect(int type, char* error) {
  Slot& s = current();
  if (s.conn) return 0;
  std::string app = binding().setsvr;
  if (app.empty()) {
    char value[256] = {};
    int n = sizeof value;
    HCAgetenv("SERVER", value, &n);
    app = n && value[0] ? value : kDefaultApp;
  }
  if (CFG_CT_ConnectType(&s.conn, app.c_str(), 0, type, SVCCLIENTID()) != 0) {
    connection_error(error, s.conn);
    return -1;
  }
  return 0;
}

ServiceEntry* find_entry(int handle) {
  for (ServiceEntry* e = current().first; e; e = e->next)
    if (e->number == handle) return e;
  return nullptr;
}

// Looks for an open entry before asking the core, so repeated calls by one name add neither a
// service nor a number.
int svcservice(const char* name, char* error, int type) {
  if (cf_connect(type, error) != 0) return -1;
  Slot& s = current();
  // "ADD;x" is remembered as "ADD"; without a ";" find gives npos and substr keeps the whole name.
  const std::string asked = std::string(name).substr(0, std::string(name).find(';'));
  // Both names are tried because the description can give the service another name than the one
  // asked for.
  for (ServiceEntry* e = s.first; e; e = e->next)
    if (cbeq(CFG_Name(e->service), name) || cbeq(e->asked.c_str(), asked.c_str())) return e->number;
  CFG_SERVICE* service = nullptr;
  if (CFG_Service(s.conn, &service, name, 0) != 0) {
    connection_error(error, s.conn);
    return -1;
  }
  auto* e = new ServiceEntry;
  e->number = ++s.count;
  e->service = service;
  e->asked = asked;
  e->next = s.first;
  s.first = e;
  return e->number;
}

// The pattern of the call functions: an unknown handle, a failure with the
// connection's text, or the operation's result.
template <typename Op>
int cfg_func(int handle, char* error, Op op) {
  ServiceEntry* e = find_entry(handle);
  if (!e) {
    if (error) std::snprintf(error, kErrorTextSize, "cannot find service handle %d", handle);
    return -1;
  }
  const int rc = op(e->service);
  // Only negative results are failures. A positive one passes through, such as 1 from CFG_Fetch at
  // the end of the rows.
  if (rc < 0) {
    if (error) CFG_ErrorMsg(e->service, error, nullptr);
    return -1;
  }
  return rc;
}

}  // namespace

int SVCDATAS(int handle, std::vector<DataItem*>* list, int kind) {
  ServiceEntry* e = find_entry(handle);
  if (!e) {
    // Emptied so that the caller keeps no item pointers from an earlier handle.
    list->clear();
    return 0;
  }
  return CFG_GetDataItems(e->service, list, kind);
}

int current_slot() { return binding().myapp; }
bool slot_connected(int slot) { return slot >= 0 && slot < kConnSlots && binding().apps[slot].conn; }
CFG_SERVICE* slot_service(int handle) {
  ServiceEntry* e = find_entry(handle);
  return e ? e->service : nullptr;
}
int slot_handle_count() { return current().count; }

extern "C" {

int SVCSETCONN(int slot) {
  if (slot < 0 || slot >= kConnSlots) return -1;
  binding().myapp = slot;
  return 0;
}

// Gives the lowest empty slot but neither selects nor reserves it; the same number comes back
// until something connects there.
int SVCGETFREECONN(void) {
  for (int i = 0; i < kConnSlots; ++i)
    if (!binding().apps[i].conn) return i;
  return -1;
}

// With port 0 the host argument is taken as an application name, whose settings supply host, port
// and time-out; seconds is then unused.
int SVCCONNECT(const char* host, int port, int seconds, char* error) {
  Slot& s = current();
  if (s.conn) {
    copy_error(error, UserText(kUserTextAlreadyConnected));
    return -1;
  }
  const int client = SVCCLIENTID();
  const int rc = port != 0 ? CFG_CT_ConnectHostType(&s.conn, host, port, seconds, 0, kConnectTypeExplicit, client)
                           : CFG_CT_ConnectType(&s.conn, host, 0, kConnectTypeExplicit, client);
  if (rc != 0) {
    connection_error(error, s.conn);
    // A failed connect can leave an object in the slot that holds the error text. The text is
    // copied first, then the object freed, so the slot can be tried again.
    svcdisconnect(false);
    return -1;
  }
  return 0;
}

// Only the current slot is disconnected, but the name is shared and serves the next implicit
// connect of any slot.
int SVCSETSVR(const char* app) {
  svcdisconnect(false);
  std::snprintf(binding().setsvr, sizeof binding().setsvr, "%s", app ? app : "");
  return 0;
}

int SVCSERVICE(const char* name, char* error) { return svcservice(name, error, kConnectTypeExplicit); }
int SVCSERVICE_C(const char* name, char* error) { return svcservice(name, error, kConnectTypeService); }

// Length 0 lets the core work out the length. For a blob 0 is the size itself, so blobs need
// SVCSETPARAMEx.
int SVCSETPARAM(int handle, int n, const char* value) { return SVCSETPARAMEx(handle, n, value, 0); }
int SVCSETPARAMEx(int handle, int n, const char* value, int length) {
  ServiceEntry* e = find_entry(handle);
  return e ? CFG_Set(e->service, n, value, length) : -1;
}
int SVCGETPARAM(int handle, int n, char* out) { return SVCGETPARAMEx(handle, n, out, nullptr); }
int SVCGETPARAMEx(int handle, int n, char* out, int* length) {
  ServiceEntry* e = find_entry(handle);
  return e ? CFG_Get(e->service, n, out, length) : -1;
}
int SVCGETRESULT(int handle, int n, char* out) { return SVCGETRESULTEx(handle, n, out, nullptr); }
int SVCGETRESULTEx(int handle, int n, char* out, int* length) {
  ServiceEntry* e = find_entry(handle);
  return e ? CFG_GetCol(e->service, n, out, length) : -1;
}

int SVCEXEC(int handle, char* error) { return cfg_func(handle, error, CFG_Execute); }
int SVCEXECASYNC(int handle, char* error) { return cfg_func(handle, error, CFG_ExecAsync); }
int SVCEXECCTXT(int handle, char* error, int context) {
  return cfg_func(handle, error, context ? CFG_CT_Execute : CFG_Execute);
}
int SVCEXECASYNCCTXT(int handle, char* error, int context) {
  return cfg_func(handle, error, context ? CFG_CT_ExecAsync : CFG_ExecAsync);
}
int SVCPOLL(int handle, char* error) { return cfg_func(handle, error, CFG_Poll); }
int SVCFETCH(int handle, char* error) { return cfg_func(handle, error, CFG_Fetch); }
int SVCCANCEL(int handle, char* error) { return cfg_func(handle, error, CFG_Cancel); }

int SVCDROP(int handle, char* error) {
  Slot& s = current();
  // Walks the links rather than the entries, so removing the first entry needs no special case.
  for (ServiceEntry** at = &s.first; *at; at = &(*at)->next) {
    ServiceEntry* e = *at;
    if (e->number != handle) continue;
    *at = e->next;
    CFG_Release(e->service);
    delete e;
    return 0;
  }
  if (error) std::snprintf(error, kErrorTextSize, "cannot find service handle %d", handle);
  return -1;
}

int SVCDISCONNECT(void) { return svcdisconnect(false); }
int SVCDISCONNECTFATAL(void) { return svcdisconnect(true); }

// Disconnecting works on the current slot, so each is made current in turn, and the last one stays
// selected.
int SVCEXIT(void) {
  for (int i = 0; i < kConnSlots; ++i) {
    binding().myapp = i;
    svcdisconnect(false);
  }
  return 0;
}

}  // extern "C"
