// What a component reads of its service's items and of its client's
// contexts.
#include "component/component_state.h"
#include "component/debug_mode.h"
#include "component/remote_mode.h"
#include "registry/context_definitions.h"
#include "registry/instances.h"
#include "registry/service_descriptions.h"
#include "registry/services.h"

#include <algorithm>
#include <cstring>

extern "C" {

// Debug mode is tried first, then the remote connection, then the attached instance. An unattached
// process gets 0 and its list is left untouched.
int SVCDITEM(DataItem** list, int kind) {
  ComponentState& s = component_state();
  if (debug_mode_on()) return SVC_GetDataItems(debug_registry(), DBG_Service(), list, kind);
  if (RemoteConnection* rc = remote_connection()) return REM_DataItems(rc, kind, list);
  if (!component_attached()) return 0;
  return SVC_GetDataItems(s.ctrl, SVI_Service(s.ctrl, s.myinst), list, kind);
}

// Either output pointer may be null when the caller does not need that value. A null item gives 0
// and leaves both outputs as they were.
int SVCDINFO(DataItem* item, int* precision, int* scale) {
  RegistryHandle* h = debug_mode_on() ? debug_registry() : component_state().ctrl;
  // The remote connection's items are the process's own.
  if ((!h && !remote_connection()) || !item) return 0;
  if (precision) *precision = DATA_Precision(h, item);
  if (scale) *scale = DATA_Scale(h, item);
  return DATA_Type(h, item);
}

// The name is kept in one buffer of the process state, so the next call overwrites it. On failure
// the result is an empty text, not null.
const char* SVCDNAME(DataItem* item) {
  ComponentState& s = component_state();
  RegistryHandle* h = debug_mode_on() ? debug_registry() : s.ctrl;
  if ((!h && !remote_connection()) || !item || DATA_GetName(h, item, s.dname) != 0) s.dname[0] = 0;
  return s.dname;
}

// Passes no size of its own, so the buffer must have room for kContextReadMax bytes.
int SVCGETCONTEXT(char* buffer) { return SVCGETCONTEXTLEN(buffer, kContextReadMax); }

int SVCGETCONTEXTLEN(char* buffer, int size) {
  ComponentState& s = component_state();
  if (debug_mode_on() && buffer && size > 0) {
    // DBG_GetContext takes no size and may write up to kContextReadMax bytes, so it fills a
    // full-size local first. With 300 bytes of context and a size of 100, the caller gets the
    // first 100.
    char all[kContextReadMax] = {};
    const int n = std::min(DBG_GetContext(all), size);
    std::memcpy(buffer, all, static_cast<std::size_t>(n));
    return n;
  }
  if (!component_attached() || !buffer || size <= 0) return 0;
  return SVI_GetContextLen(s.ctrl, s.myinst, s.myclientid, buffer, size);
}

int SVCPUTCONTEXT(const char* text) {
  ComponentState& s = component_state();
  if (debug_mode_on()) return DBG_PutContext(text);
  if (!component_attached()) return 0;
  return SVI_PutContext(s.ctrl, s.myinst, s.myclientid, text);
}

int SVCCONTEXTDATA(DataItem** list) {
  ComponentState& s = component_state();
  return s.myserver ? SVR_ContextData(s.ctrl, s.myserver, list) : 0;
}

}  // extern "C"
