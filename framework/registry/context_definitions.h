// Context definitions in the static area: a named set of fields (data
// items), pushed at the head of the list from header word 156; and the list
// of contexts each server uses, in order, from server word 64.
#pragma once

#include "registry/registry_segment.h"

extern "C" {
// None and no change when the static area is full.
ContextDefinition* SVC_NewContext(RegistryHandle* h, const char* name, DataItem* first_field);
ContextDefinition* SVC_FindContext(RegistryHandle* h, const char* name);
// Appends a context-use record: 0, or -1 when the static area is full.
int SVC_NewConuse(RegistryHandle* h, ServerRecord* server, ContextDefinition* definition);
DataItem* SVC_ContextData(RegistryHandle* h, ContextDefinition* definition);
int context_numdata(RegistryHandle* h, ContextDefinition* definition);
// The fields into out (kMaxItems entries at most): their count.
int CTXT_GetDataItems(RegistryHandle* h, ContextDefinition* definition, DataItem** out);
int SVC_GetContextDataItems(RegistryHandle* h, ContextDefinition* definition, DataItem** out);
// The fields of every context the server uses, in order.
int SVR_ContextData(RegistryHandle* h, ServerRecord* server, DataItem** out);
// The names of the contexts the server uses.
int SVR_UsesContexts(RegistryHandle* h, ServerRecord* server, const char** out);
// 1 with the position of the first field of the name among SVR_ContextData's.
int SVR_ContextField(RegistryHandle* h, ServerRecord* server, const char* name, int* index);
}

// The definition's name ("" for none).
const char* context_name(RegistryHandle* h, ContextDefinition* definition);
