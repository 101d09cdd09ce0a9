/*
 * Builds and reads the registry's tree of servers, services, parameters and data items, which are
 * linked by offsets into the segment rather than by pointers. The builders allocate a record,
 * store its texts and append it to a list or hand it back for the caller to attach; the readers
 * turn offsets back into pointers and mostly answer a null record with null, 0 or an empty text. A
 * server comes first, then its services, then the parameter and column chains set on each service.
 * Private data items, made without a registry handle, keep their names in the process state
 * instead. The code takes no lock itself.
 */
#include "registry/services.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "registry/registry_state.h"
#include "registry/string_store.h"
#include "support/bounded_text.h"
#include "support/log_writer.h"

namespace {

constexpr int kAllocLevel = 10;  // the log level of allocation messages

// Callers must test for null before using the record, as each builder here does.
template <class T>
T* alloc_record(RegistryHandle* h) {
  return static_cast<T*>(SHM_alloc(h, static_cast<int>(sizeof(T))));
}

template <class T>
int32_t off(RegistryHandle* h, const T* p) {
  return reg_off(h, p);
}

// The last record of a list that starts at first, walked with a bound.
template <class T>
T* last_of(RegistryHandle* h, T* first) {
  // Walks from the head on each append, as these chains store no tail. If the bound runs out, the
  // record reached so far is returned, so a looping chain cannot hang the caller.
  T* p = first;
  for (int n = list_bound(h, sizeof(T)); p && n > 0; --n) {
    T* next = reg_at<T>(h, p->next);
    if (!next) return p;
    p = next;
  }
  return p;
}

const char* text_or_empty(const char* t) { return t ? t : ""; }

}  // namespace

// More records than the segment could physically hold, used as a step limit for list walks: a size
// of 1000 and records of 48 bytes give 1000 / 48 + 1 = 21. Without a header the limit is 0 and the
// walks do not start.
int list_bound(const RegistryHandle* h, int size) { return h->header ? h->header->size / size + 1 : 0; }

extern "C" {

ServerRecord* SVC_NewServer(RegistryHandle* h, const char* name) {
  LogInfo(kAllocLevel, 1159, name, 0);
  auto* s = alloc_record<ServerRecord>(h);
  if (!s) return nullptr;
  // The offset is taken before the text is stored and resolved again afterwards, so the later
  // writes go through a pointer obtained after that call.
  const int32_t so = off(h, s);
  s->name = static_text(h, name);
  s = reg_at<ServerRecord>(h, so);
  // Read once when the server is created and kept in its record. Text that does not start with a
  // number gives 0.
  s->idle_timeout = std::atoi(SVC_ServerSetting(h, "IdleTimeOut"));
  // Appends at the tail, so servers keep their order of creation, which SVC_Find relies on when
  // several match. With no last server the list is empty and the new one becomes its head too.
  if (ServerRecord* last = reg_at<ServerRecord>(h, h->header->last_server)) last->next = so;
  else h->header->first_server = so;
  h->header->last_server = so;
  return s;
}

// The server must not be null, as its list ends are updated here. Its services stay in order of
// creation, and last_service spares the walk that last_of would need.
ServiceRecord* SVC_NewService(RegistryHandle* h, ServerRecord* server, const char* name) {
  LogInfo(kAllocLevel, 1160, name, 0);
  auto* v = alloc_record<ServiceRecord>(h);
  if (!v) return nullptr;
  v->server = off(h, server);
  v->name = static_text(h, name);
  v->zero = 0;
  if (ServiceRecord* last = reg_at<ServiceRecord>(h, server->last_service)) last->next = off(h, v);
  else server->first_service = off(h, v);
  server->last_service = off(h, v);
  return v;
}

// Returns the new parameter, not the head of the chain. With first null nothing is linked, and the
// caller must keep the result as the head of a new chain.
ParamRecord* PRM_New(RegistryHandle* h, ParamRecord* first, int reference, const char* name) {
  LogInfo(kAllocLevel, 1153, "", 0);
  auto* p = alloc_record<ParamRecord>(h);
  if (!p) return nullptr;
  p->reference = reference;
  p->name = static_text(h, name);
  if (first) last_of(h, first)->next = off(h, p);
  return p;
}

ParamRecord* SVC_NewParam(RegistryHandle* h, ParamRecord* first, int reference, const char* name) {
  return PRM_New(h, first, reference, name);
}

// The item field holds either a data item or a first member, and kind tells which, so both are set
// together; PRM_Data and PRM_Record check kind before resolving the offset.
void PRM_SetData(RegistryHandle* h, ParamRecord* param, DataItem* item) {
  param->kind = kParamItem;
  param->item = off(h, item);
}

void PRM_SetRecord(RegistryHandle* h, ParamRecord* param, ParamRecord* first_member) {
  param->kind = kParamRecord;
  param->item = off(h, first_member);
}

void PRM_SetModeOccurs(RegistryHandle*, ParamRecord* param, int mode, int occurs) {
  param->mode = mode;
  param->occurs = occurs;
}

void PRM_SetMode(RegistryHandle*, ParamRecord* param, int mode) { param->mode = mode; }

void PRM_SetNext(RegistryHandle* h, ParamRecord* param, ParamRecord* next) { param->next = off(h, next); }

MetaRecord* META_New(RegistryHandle* h, const char* text) {
  LogInfo(kAllocLevel, 1194, "", 0);
  auto* m = alloc_record<MetaRecord>(h);
  if (!m) return nullptr;
  m->text = static_text(h, text);
  return m;
}

MetaRecord* PRM_AddMeta(RegistryHandle* h, ParamRecord* param, const char* text) {
  // META_New allocates a record and stores a text, so the parameter is remembered by offset and
  // looked up again before it is linked.
  const int32_t po = off(h, param);
  MetaRecord* m = META_New(h, text);
  if (!m) return nullptr;
  param = reg_at<ParamRecord>(h, po);
  if (MetaRecord* first = reg_at<MetaRecord>(h, param->first_meta)) last_of(h, first)->next = off(h, m);
  else param->first_meta = off(h, m);
  return m;
}

void DATA_Init(RegistryHandle* h, DataItem* item, const char* name, int type, int precision, int scale) {
  item->next = 0;
  if (h) {
    item->name = SVC_WriteStr(h, name);
  } else {
    // A private item: the name stays in the process, the item holds its number.
    auto& names = registry_state().private_names;
    names.emplace_back(text_or_empty(name));
    // The number is taken after the append, so it counts from 1: the first private name gets 1 and
    // sits at index 0. DATA_GetName subtracts the 1 again and refuses 0.
    item->name = static_cast<int32_t>(names.size());
  }
  // The fields are narrower than the arguments: type and scale keep 8 bits and precision 16, so a
  // precision above 32767 does not survive.
  item->type = static_cast<int8_t>(type);
  item->precision = static_cast<int16_t>(precision);
  item->scale = static_cast<int8_t>(scale);
}

DataItem* SVC_NewData(RegistryHandle* h, const char* name, int type, int precision, int scale) {
  LogInfo(kAllocLevel, 1154, "", 0);
  auto* d = alloc_record<DataItem>(h);
  if (!d) return nullptr;
  DATA_Init(h, d, name, type, precision, scale);
  return d;
}

// Returns the head, which is the item itself when the list was empty, so callers must keep the
// result. The item's own next is left as it is, so a chain passed as item is appended whole.
DataItem* DATA_AddItem(RegistryHandle* h, DataItem* list, DataItem* item) {
  if (!list) return item;
  last_of(h, list)->next = off(h, item);
  return list;
}

int DATA_Sizeof(void) { return static_cast<int>(sizeof(DataItem)); }

void SVC_SetParams(RegistryHandle* h, ServiceRecord* service, ParamRecord* first) { service->first_param = off(h, first); }

void SVC_SetReturns(RegistryHandle* h, ServiceRecord* service, DataItem* first, int max_rows) {
  service->first_column = off(h, first);
  service->max_rows = max_rows;
}

// The list becomes visible only when the service's SQL flags contain kSqlConLists; until then
// SVC_ConParams and SVC_NumConParam answer null and 0. The same holds for the columns set by
// SVC_SetConCols.
void SVC_SetConParam(RegistryHandle* h, ServiceRecord* service, int count, ParamRecord* first) {
  service->ncon_params = count;
  service->first_con_param = off(h, first);
}

void SVC_SetConCols(RegistryHandle* h, ServiceRecord* service, int count, DataItem* first) {
  service->ncon_cols = count;
  service->first_con_col = off(h, first);
}

void SVC_SetSqlText(RegistryHandle*, ServiceRecord* service, int id) { service->sql_text = id; }
void SVC_SetSqlFlags(RegistryHandle*, ServiceRecord* service, int flags) { service->sql_flags = flags; }

// The text is stored first and the server resolved only then, so the write uses a pointer obtained
// after that call. SVR_SetProc follows the same order.
void SVR_SetName(RegistryHandle* h, ServerRecord* server, const char* text) {
  const int32_t so = off(h, server);
  const int32_t t = static_text(h, text);
  reg_at<ServerRecord>(h, so)->name = t;
}

void SVR_SetProc(RegistryHandle* h, ServerRecord* server, const char* program, int min, int max) {
  const int32_t so = off(h, server);
  const int32_t t = static_text(h, program);
  server = reg_at<ServerRecord>(h, so);
  server->program = t;
  server->min_instances = min;
  server->max_instances = max;
}

void SVR_AddArg(RegistryHandle* h, ServerRecord* server, const char* text) {
  LogInfo(kAllocLevel, 1162, text, 0);
  auto* a = alloc_record<ArgRecord>(h);
  if (!a) return;
  const int32_t t = static_text(h, text);
  if (!t) return;
  // Linking comes last, after both the record and its text exist, so nargs counts linked arguments
  // only and SVR_ArgList sees them in the order they were added.
  if (ArgRecord* first = reg_at<ArgRecord>(h, server->first_arg)) last_of(h, first)->next = off(h, a);
  else server->first_arg = off(h, a);
  a->text = t;
  ++server->nargs;
}

void SVR_SetControl(RegistryHandle* h, ServerRecord* server, ContextDefinition* definition) {
  server->control = off(h, definition);
}

void SVR_SetMax(RegistryHandle*, ServerRecord* server, int max) { server->max_instances = max; }

ServerRecord* SVC_Servers(RegistryHandle* h) { return reg_at<ServerRecord>(h, h->header->first_server); }
ServerRecord* SVR_Next(RegistryHandle* h, ServerRecord* s) { return s ? reg_at<ServerRecord>(h, s->next) : nullptr; }
const char* SVR_Name(RegistryHandle* h, ServerRecord* s) { return s ? text_or_empty(reg_text(h, s->name)) : ""; }
const char* SVR_Proc(RegistryHandle* h, ServerRecord* s) { return s ? text_or_empty(reg_text(h, s->program)) : ""; }
ServiceRecord* SVR_Services(RegistryHandle* h, ServerRecord* s) {
  return s ? reg_at<ServiceRecord>(h, s->first_service) : nullptr;
}
InstanceRecord* SVR_Instances(RegistryHandle* h, ServerRecord* s) {
  return s ? reg_at<InstanceRecord>(h, s->first_instance) : nullptr;
}
// Gives the head of the server's request list, not of its instances; SVR_Instances reads those.
void* SVR_InstRefs(RegistryHandle* h, ServerRecord* s) { return s ? GetMem(h, s->first_request) : nullptr; }
int SVR_MinInstances(RegistryHandle*, ServerRecord* s) { return s ? s->min_instances : 0; }
int SVR_MaxInstances(RegistryHandle*, ServerRecord* s) { return s ? s->max_instances : 0; }
ContextDefinition* SVR_ControlCtxt(RegistryHandle* h, ServerRecord* s) {
  return s ? reg_at<ContextDefinition>(h, s->control) : nullptr;
}
// Returns the raw offset, where SVR_ControlCtxt resolves the same field to a pointer.
int32_t SVR_GetCtrlCtxt(RegistryHandle*, ServerRecord* s) { return s ? s->control : 0; }
ServiceRecord* SVC_Next(RegistryHandle* h, ServiceRecord* v) { return v ? reg_at<ServiceRecord>(h, v->next) : nullptr; }
const char* SVC_Name(RegistryHandle* h, ServiceRecord* v) { return v ? text_or_empty(reg_text(h, v->name)) : ""; }
ServerRecord* SVC_Server(RegistryHandle* h, ServiceRecord* v) { return v ? reg_at<ServerRecord>(h, v->server) : nullptr; }

// Ignores case, so "Pay" equals "PAY". A null equals nothing, not even another null.
int SVC_cbeq(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0 ? 1 : 0; }

ServerRecord* SVR_Find(RegistryHandle* h, const char* name) {
  int n = list_bound(h, sizeof(ServerRecord));
  for (ServerRecord* s = SVC_Servers(h); s && n-- > 0; s = SVR_Next(h, s))
    if (SVC_cbeq(SVR_Name(h, s), name)) return s;
  return nullptr;
}

// Splits at the first dot: "acct.open" looks for open in server acct, and "a.b.c" for service
// "b.c" in server a. Without a dot every server is searched and the first match in list order
// wins.
ServiceRecord* SVC_Find(RegistryHandle* h, const char* name) {
  if (!name) return nullptr;
  const char* dot = std::strchr(name, '.');
  const std::string server = dot ? std::string(name, static_cast<std::size_t>(dot - name)) : std::string();
  const std::string service = dot ? std::string(dot + 1) : std::string(name);
  // Either part being longer than kNameMax counts as not found, before any record is read.
  if (server.size() > kNameMax || service.size() > kNameMax) return nullptr;
  int ns = list_bound(h, sizeof(ServerRecord));
  for (ServerRecord* s = SVC_Servers(h); s && ns-- > 0; s = SVR_Next(h, s)) {
    // Tests dot rather than an empty server text, so ".open" matches only a server with an empty
    // name instead of searching them all.
    if (dot && !SVC_cbeq(SVR_Name(h, s), server.c_str())) continue;
    int nv = list_bound(h, sizeof(ServiceRecord));
    for (ServiceRecord* v = SVR_Services(h, s); v && nv-- > 0; v = SVC_Next(h, v))
      if (SVC_cbeq(SVC_Name(h, v), service.c_str())) return v;
  }
  return nullptr;
}

ParamRecord* SVC_Params_Any(RegistryHandle* h, ServiceRecord* v) { return v ? reg_at<ParamRecord>(h, v->first_param) : nullptr; }

// PRM_Next skips hidden parameters only after its starting point, so a hidden head needs its own
// test. SVC_Params_Any gives the chain with hidden ones included.
ParamRecord* SVC_Params(RegistryHandle* h, ServiceRecord* v) {
  ParamRecord* p = SVC_Params_Any(h, v);
  return p && p->mode == kModeHidden ? PRM_Next(h, p) : p;
}

DataItem* SVC_Returns(RegistryHandle* h, ServiceRecord* v) { return v ? reg_at<DataItem>(h, v->first_column) : nullptr; }

// The flag test keeps the stored offset from being resolved for a service whose flags do not
// declare these lists.
ParamRecord* SVC_ConParams(RegistryHandle* h, ServiceRecord* v) {
  return v && (v->sql_flags & kSqlConLists) ? reg_at<ParamRecord>(h, v->first_con_param) : nullptr;
}
int SVC_NumConParam(RegistryHandle*, ServiceRecord* v) { return v && (v->sql_flags & kSqlConLists) ? v->ncon_params : 0; }
DataItem* SVC_ConCols(RegistryHandle* h, ServiceRecord* v) {
  return v && (v->sql_flags & kSqlConLists) ? reg_at<DataItem>(h, v->first_con_col) : nullptr;
}
int SVC_NumConCol(RegistryHandle*, ServiceRecord* v) { return v && (v->sql_flags & kSqlConLists) ? v->ncon_cols : 0; }
int SVC_MaxRow(RegistryHandle*, ServiceRecord* v) { return v ? v->max_rows : 0; }
int SVC_MaxRowOnly(RegistryHandle*, ServiceRecord* v) { return v ? v->max_rows : 0; }
char* SVC_SqlText(RegistryHandle* h, ServiceRecord* v) { return v ? SVC_GetStr(h, v->sql_text) : nullptr; }
int SVC_SqlFlags(RegistryHandle*, ServiceRecord* v) { return v ? v->sql_flags : 0; }

ParamRecord* PRM_Any_Next(RegistryHandle* h, ParamRecord* p) { return p ? reg_at<ParamRecord>(h, p->next) : nullptr; }

// Passes over a whole run of hidden parameters: in the chain A, hidden, hidden, B, the next of A
// is B. Use PRM_Any_Next to see the hidden ones.
ParamRecord* PRM_Next(RegistryHandle* h, ParamRecord* p) {
  int n = list_bound(h, sizeof(ParamRecord));
  for (p = PRM_Any_Next(h, p); p && p->mode == kModeHidden && n-- > 0;) p = PRM_Any_Next(h, p);
  return p;
}

int PRM_Mode(RegistryHandle*, ParamRecord* p) { return p ? p->mode : 0; }
// A record parameter has no data item, so PRM_Data gives null and the type comes out as 0.
int PRM_Type(RegistryHandle* h, ParamRecord* p) { return DATA_Type(h, PRM_Data(h, p)); }
int PRM_Occurs(RegistryHandle*, ParamRecord* p) { return p ? p->occurs : 0; }
DataItem* PRM_Data(RegistryHandle* h, ParamRecord* p) {
  return p && p->kind == kParamItem ? reg_at<DataItem>(h, p->item) : nullptr;
}
ParamRecord* PRM_Record(RegistryHandle* h, ParamRecord* p) {
  return p && p->kind == kParamRecord ? reg_at<ParamRecord>(h, p->item) : nullptr;
}
MetaRecord* PRM_Meta(RegistryHandle* h, ParamRecord* p) { return p ? reg_at<MetaRecord>(h, p->first_meta) : nullptr; }
MetaRecord* META_Next(RegistryHandle* h, MetaRecord* m) { return m ? reg_at<MetaRecord>(h, m->next) : nullptr; }
const char* META_Text(RegistryHandle* h, MetaRecord* m) { return m ? text_or_empty(reg_text(h, m->text)) : ""; }

const char* PRM_Name(RegistryHandle* h, ParamRecord* p) {
  if (!p) return nullptr;
  // An item parameter is named by its data item, and the parameter's own name field is not
  // consulted. That text lies in the shared buffer of DATA_Name, so copy it before the next call.
  if (p->kind == kParamItem) return DATA_Name(h, PRM_Data(h, p));
  return reg_text(h, p->name);
}

// The buffer must hold kDataNameMax bytes. A missing parameter or name leaves an empty text, where
// PRM_Name would return null.
void PRM_GetName(RegistryHandle* h, ParamRecord* p, char* buffer) {
  if (p && p->kind == kParamItem) {
    if (DATA_GetName(h, PRM_Data(h, p), buffer) != 0) buffer[0] = 0;
    return;
  }
  copy_bounded(buffer, kDataNameMax, text_or_empty(p ? reg_text(h, p->name) : nullptr));
}

// Without a handle there is no segment to resolve an offset in, so a private item has no
// successor.
DataItem* DATA_Next(RegistryHandle* h, DataItem* d) { return d && h ? reg_at<DataItem>(h, d->next) : nullptr; }
int DATA_Type(RegistryHandle*, DataItem* d) { return d ? d->type : 0; }
int DATA_Precision(RegistryHandle*, DataItem* d) { return d ? d->precision : 0; }
int DATA_Scale(RegistryHandle*, DataItem* d) { return d ? d->scale : 0; }

int DATA_GetName(RegistryHandle* h, DataItem* d, char* buffer) {
  buffer[0] = 0;
  if (!d) return -1;
  if (!h) {
    const auto& names = registry_state().private_names;
    // Valid numbers run from 1 to the count of names; the test also keeps the subtraction below
    // from going under zero.
    if (d->name <= 0 || static_cast<std::size_t>(d->name) > names.size()) return -1;
    copy_bounded(buffer, kDataNameMax, names[static_cast<std::size_t>(d->name) - 1]);
    return 0;
  }
  if (SVC_ReadStr(h, d->name, buffer, kDataNameMax) == 0) return 0;
  // Emptied again in case the failed read left something behind, so on -1 the buffer is an empty
  // text.
  buffer[0] = 0;
  return -1;
}

// The result lies in the one data_name buffer of the registry state and is overwritten by the next
// call, so two names cannot be held at once. Use DATA_GetName with a buffer of your own for that.
const char* DATA_Name(RegistryHandle* h, DataItem* d) {
  char* buffer = registry_state().data_name;
  return DATA_GetName(h, d, buffer) == 0 ? buffer : nullptr;
}

}  // extern "C"
