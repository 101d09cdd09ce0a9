// What a component reads of its service's items and of its client's
// contexts.
#include "component/component_state.h"
#include "registry/context_definitions.h"
#include "registry/instances.h"
#include "registry/service_descriptions.h"
#include "registry/services.h"

extern "C" {

int SVCDITEM(DataItem** list, int kind) {
  ComponentState& s = component_state();
  if (!component_attached()) return 0;
  return SVC_GetDataItems(s.ctrl, SVI_Service(s.ctrl, s.myinst), list, kind);
}

int SVCDINFO(DataItem* item, int* precision, int* scale) {
  RegistryHandle* h = component_state().ctrl;
  if (!h || !item) return 0;
  if (precision) *precision = DATA_Precision(h, item);
  if (scale) *scale = DATA_Scale(h, item);
  return DATA_Type(h, item);
}

const char* SVCDNAME(DataItem* item) {
  ComponentState& s = component_state();
  if (!s.ctrl || !item || DATA_GetName(s.ctrl, item, s.dname) != 0) s.dname[0] = 0;
  return s.dname;
}

int SVCGETCONTEXT(char* buffer) { return SVCGETCONTEXTLEN(buffer, kContextReadMax); }

int SVCGETCONTEXTLEN(char* buffer, int size) {
  ComponentState& s = component_state();
  if (!component_attached() || !buffer || size <= 0) return 0;
  return SVI_GetContextLen(s.ctrl, s.myinst, s.myclientid, buffer, size);
}

int SVCPUTCONTEXT(const char* text) {
  ComponentState& s = component_state();
  if (!component_attached()) return 0;
  return SVI_PutContext(s.ctrl, s.myinst, s.myclientid, text);
}

int SVCCONTEXTDATA(DataItem** list) {
  ComponentState& s = component_state();
  return s.myserver ? SVR_ContextData(s.ctrl, s.myserver, list) : 0;
}

}  // extern "C"
