/*
 * Links context definitions, and the contexts each server uses, into lists inside the registry
 * segment, joined by offsets that reg_off makes and reg_at turns back into pointers.
 * SVC_NewContext makes the definition that SVC_NewConuse then ties to a server. A server's fields
 * are gathered by walking its use records and, under each, the definition's field list. The field
 * collectors share add_fields, so they agree on order and on the kMaxItems cap.
 */
#include "registry/context_definitions.h"

#include "registry/services.h"
#include "support/log_writer.h"

namespace {

constexpr int kAllocLevel = 10;

// Appends the fields of a definition to out from position n, up to kMaxItems.
int add_fields(RegistryHandle* h, ContextDefinition* def, DataItem** out, int n) {
  // Limits the number of steps, so the walk ends even if the links form a loop.
  int bound = list_bound(h, sizeof(DataItem));
  for (DataItem* d = SVC_ContextData(h, def); d && n < kMaxItems && bound-- > 0; d = DATA_Next(h, d)) {
    // Without out the same walk only counts, which is how context_numdata gets its result.
    if (out) out[n] = d;
    ++n;
  }
  return n;
}

}  // namespace

const char* context_name(RegistryHandle* h, ContextDefinition* c) {
  const char* t = c ? reg_text(h, c->name) : nullptr;
  return t ? t : "";
}

extern "C" {

ContextDefinition* SVC_NewContext(RegistryHandle* h, const char* name, DataItem* first_field) {
  LogInfo(kAllocLevel, 1156, "", 0);
  auto* c = static_cast<ContextDefinition*>(SHM_alloc(h, sizeof(ContextDefinition)));
  if (!c) return nullptr;
  // The name is stored before the record is linked, so a failure here leaves the list as it was.
  const int32_t t = static_text(h, name);
  if (!t) return nullptr;
  c->name = t;
  c->first_field = reg_off(h, first_field);
  c->next = h->header->first_context;
  h->header->first_context = reg_off(h, c);
  return c;
}

// New definitions go to the head, so of two with the same name the later one is found.
ContextDefinition* SVC_FindContext(RegistryHandle* h, const char* name) {
  int n = list_bound(h, sizeof(ContextDefinition));
  for (auto* c = reg_at<ContextDefinition>(h, h->header->first_context); c && n-- > 0;
       c = reg_at<ContextDefinition>(h, c->next))
    if (SVC_cbeq(context_name(h, c), name)) return c;
  return nullptr;
}

int SVC_NewConuse(RegistryHandle* h, ServerRecord* server, ContextDefinition* definition) {
  LogInfo(kAllocLevel, 1161, "", 0);
  auto* u = static_cast<ConuseRecord*>(SHM_alloc(h, sizeof(ConuseRecord)));
  if (!u) return -1;
  u->definition = reg_off(h, definition);
  // Appending at the tail keeps the order of use, on which the positions given by SVR_ContextField
  // depend.
  auto* last = reg_at<ConuseRecord>(h, server->first_conuse);
  for (int n = list_bound(h, sizeof(ConuseRecord)); last && last->next && n > 0; --n) {
    auto* next = reg_at<ConuseRecord>(h, last->next);
    if (!next) break;
    last = next;
  }
  if (last) last->next = reg_off(h, u);
  else server->first_conuse = reg_off(h, u);
  return 0;
}

DataItem* SVC_ContextData(RegistryHandle* h, ContextDefinition* c) { return c ? reg_at<DataItem>(h, c->first_field) : nullptr; }

int context_numdata(RegistryHandle* h, ContextDefinition* c) { return add_fields(h, c, nullptr, 0); }

int CTXT_GetDataItems(RegistryHandle* h, ContextDefinition* c, DataItem** out) { return add_fields(h, c, out, 0); }

int SVC_GetContextDataItems(RegistryHandle* h, ContextDefinition* c, DataItem** out) { return add_fields(h, c, out, 0); }

// The count carries over from one context to the next: with contexts of 2 and 3 fields, the second
// one's fields land in out[2] to out[4]. The cap holds for the total, not per context.
int SVR_ContextData(RegistryHandle* h, ServerRecord* server, DataItem** out) {
  int n = 0, bound = list_bound(h, sizeof(ConuseRecord));
  for (auto* u = server ? reg_at<ConuseRecord>(h, server->first_conuse) : nullptr; u && bound-- > 0;
       u = reg_at<ConuseRecord>(h, u->next))
    n = add_fields(h, reg_at<ContextDefinition>(h, u->definition), out, n);
  return n;
}

// There is no kMaxItems cap here, so out needs room for every use record of the server.
int SVR_UsesContexts(RegistryHandle* h, ServerRecord* server, const char** out) {
  int n = 0, bound = list_bound(h, sizeof(ConuseRecord));
  for (auto* u = server ? reg_at<ConuseRecord>(h, server->first_conuse) : nullptr; u && bound-- > 0;
       u = reg_at<ConuseRecord>(h, u->next))
    out[n++] = context_name(h, reg_at<ContextDefinition>(h, u->definition));
  return n;
}

// The position runs across all contexts: if the first has 2 fields and the name is the first field
// of the second, index becomes 2. When nothing matches, index is left unwritten.
int SVR_ContextField(RegistryHandle* h, ServerRecord* server, const char* name, int* index) {
  DataItem* items[kMaxItems];
  const int n = SVR_ContextData(h, server, items);
  char field[kDataNameMax];
  for (int i = 0; i < n; ++i) {
    if (DATA_GetName(h, items[i], field) == 0 && SVC_cbeq(field, name)) {
      *index = i;
      return 1;
    }
  }
  return 0;
}

}  // extern "C"
