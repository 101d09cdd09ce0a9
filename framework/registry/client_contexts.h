// Client contexts: the values of a server's contexts that belong to one
// client and survive between its requests, kept in the heap; and the
// control value each instance of a server with a controlling context
// serves.
//
// A value of a context with n fields is n NUL-ended texts, in field order;
// the value of all contexts a server uses is their values one after the
// other in the order of the server's context-use list. A client's record
// for one context (24 bytes, list from header word 160, newest first) holds
// the client id, the definition, a message buffer with the value and the
// time of its last use. A value whose texts are all empty is no value: it
// deletes the record. Records a client has not used for 30 minutes go,
// once the client is no longer connected, at every 100th completion pass.
//
// The contexts lock (byte 156) guards the list and the values, and the
// control values of instances; it is taken alone or inside the
// instance-list lock.
#pragma once

#include <string>
#include <vector>

#include "registry/registry_segment.h"

constexpr int kContextRetireMs = 1800000;  // 30 minutes unused
constexpr int kContextRetireEvery = 100;   // passes between retirements
constexpr int kContextDebugFlag = 0x40;    // log flag: old and new values are logged

extern "C" {
// The client's values of every context the server uses into out, in order;
// a context without a value gives as many empty texts as it has fields. At
// most max bytes (max < 0: no limit). The bytes written.
int CTX_gather_context2(RegistryHandle* h, ServerRecord* server, int client_id, char* out, int max);
int CTX_gather_context(RegistryHandle* h, ServerRecord* server, int client_id, char* out);
// Stores the parts of values for every context the instance's server uses;
// the controlling context's part also becomes the instance's control value.
void CTX_update_contexts(RegistryHandle* h, InstanceRecord* instance, int client_id, const char* values);
// The client's value of one context replaced by len bytes (0: deleted).
void CTX_replace_context(RegistryHandle* h, ServerRecord* server, int client_id, ContextDefinition* definition,
                         const char* value, int len);
// The text of the field of that name in the client's value of the server's
// first context into out (outlen bytes with the NUL, at least 1): 1 found.
int CTX_GetContextByName(RegistryHandle* h, ServerRecord* server, int client_id, const char* name, char* out,
                         int outlen);
// The offset of the client's value buffer for the context, 0 for none.
int32_t CTXT_ClientContext(RegistryHandle* h, int client_id, ContextDefinition* definition);
void CTX_free_client_contexts(RegistryHandle* h, int client_id);
// Every 100th call: the records unused for 30 minutes of clients no longer
// connected are removed. The number removed.
int CTX_RetireOldClients(RegistryHandle* h);
// Every record of the client counts as used now.
void CTX_StampContexts(RegistryHandle* h, int client_id);
// Through the broker's list (SVC_SetEnv): 1 when the client is connected.
int ClientIsConnected(RegistryHandle* h, int client_id);
void* CON_FindExisting(void* list, int key, const char* name);
// 1 when each of the definition's fields has the same text in value and in
// the buffer.
int CTXT_EqualValue(RegistryHandle* h, ContextDefinition* definition, const char* value, int32_t buffer);
// The same for two buffers; 0 when either is none.
int CTXT_Equal(RegistryHandle* h, ContextDefinition* definition, int32_t a, int32_t b);
// The buffer's texts joined with " / " into out, as many as fit in size - 1.
void CTXT_print_msg(RegistryHandle* h, int32_t buffer, char* out, int size);
// The instance's control value joined with "|" into out (size bytes).
void CTXT_StrContext(RegistryHandle* h, InstanceRecord* instance, char* out, int size);
// Definitions, client contexts and control values on standard output.
void CTXT_PrintContexts(RegistryHandle* h);
}

// The texts of a buffer's data, at most n of them (n < 0: all), never
// reading past its length.
std::vector<std::string> buffer_texts(RegistryHandle* h, int32_t buffer, int n);
