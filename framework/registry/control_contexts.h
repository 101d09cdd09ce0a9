// Control records: the minimum, maximum and enabled settings a broker keeps
// per value of a server's controlling context, with the number of the
// server's instances that serve that value. They live in the broker's own
// memory, in a list that hangs from its handle, and need no lock.
//
// A record's value is the texts of the context's value up to its first
// empty text, followed by that empty text; a value matches a record when
// its first texts (as many as the record has) are the record's, in order.
#pragma once

#include "net/pipe.h"
#include "registry/registry_segment.h"

struct ControlContextRecord {
  char* value;  // the texts, then an empty text
  int ntexts;
  int enabled;  // 1 when made
  int max_instances;
  int min_instances;
  int instances;
  ServerRecord* server;
  ControlContextRecord* next;
};

extern "C" {
// The server's record for the value (n texts of the definition), made
// (and appended) with create set when there is none: enabled, the value's
// texts and the number of the server's instances with that control value.
ControlContextRecord* CTXT_CtrlGetInfoVal(RegistryHandle* h, ServerRecord* server, ContextDefinition* definition,
                                          const char* value, int create);
// The same look-up, never making one, for a value in a message buffer.
ControlContextRecord* CTXT_CtrlGetInfo(RegistryHandle* h, ServerRecord* server, ContextDefinition* definition,
                                       int32_t buffer);
// The number of the server's instances whose control value is value (all
// of them when value is none).
int CTXT_CtrlFindServersWithCtxt(RegistryHandle* h, ServerRecord* server, const char* value);
ControlContextRecord* CTXT_CtrlSetValues(RegistryHandle* h, ServerRecord* server, ContextDefinition* definition,
                                         const char* value, int enabled, int max, int min);
// Field access; a null record reads as 0 (enabled as 1) and is not written.
const char* CTXT_CtrlGetValue(ControlContextRecord* r);
int CTXT_CtrlGetValueLen(ControlContextRecord* r);
int CTXT_CtrlGetMaxInst(ControlContextRecord* r);
void CTXT_CtrlSetMaxInst(ControlContextRecord* r, int max);
int CTXT_CtrlGetMinInst(ControlContextRecord* r);
void CTXT_CtrlSetMinInst(ControlContextRecord* r, int min);
int CTXT_CtrlGetEnabled(ControlContextRecord* r);
void CTXT_CtrlSetEnabled(ControlContextRecord* r, int enabled);
int CTXT_CtrlGetNumInst(ControlContextRecord* r);
void CTXT_CtrlSetNumInst(ControlContextRecord* r, int n);
int CTXT_CtrlCountValues(RegistryHandle* h, ServerRecord* server);
// The server's next record after r (the first when r is none).
ControlContextRecord* CTXT_CtrlNextValue(RegistryHandle* h, ServerRecord* server, ControlContextRecord* r);
void CTXT_CtrlDisableAll(RegistryHandle* h);
// One line per record into the pipe's body: the number of records.
int CTXT_CtrlDisplayInfo(RegistryHandle* h, PIPE* pipe);
// A new buffer with every "|" of text turned into NUL and one more NUL;
// none for an empty text. Freed with free().
char* CTXT_CtrlConvertContext(const char* text);
}

// Frees every record of the handle's list.
void free_control_contexts(RegistryHandle* h);
