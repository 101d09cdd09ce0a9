// Debug mode: a component run by hand takes its requests from a script
// file and shows its replies on the terminal, pausing after each until
// Return is typed. The descriptions of services, parameters and contexts
// still come from the registry a running broker has loaded.
//
// Script lines (at most 4,095 characters; longer ones read as two) are
// trimmed; empty lines and "#" lines are skipped; a line is a name and a
// value split at the first "=". Directives: "*service=NAME" starts a
// request, whose parameter lines follow up to "*end"; "*context=NAME"
// defines a context's values up to "*end"; "*maxrow=N" among the parameter
// lines makes SVCWAIT report the end after N rows; "$NAME" declares a script
// variable, which takes the value of the item of that name once it is
// shown. A value "$NAME" is the variable's value, "@FILE" the file's
// contents; a binary item's value is hexadecimal digits.
//
// Output goes to the file named by DebugLogFile when that is set (and then
// nothing waits for input), else to the output function of SVCDBG_IO, else
// to standard output.
#pragma once

#include "component/component_service.h"
#include "registry/registry_segment.h"

constexpr int kDebugScriptLine = 4096;
constexpr int kDebugParamArea = 4096;
constexpr int kDebugVariables = 100;
constexpr int kDebugContexts = 20;

extern "C" {
// Attaches the registry (code 2 when it cannot) and opens the script
// (code 1): the handle, code 0.
RegistryHandle* DBG_Init(const char* path, int* code);
void DBG_IO(SVCDebugOutput output, SVCDebugInput input);
ServerRecord* DBG_Server(void);
ServiceRecord* DBG_Service(void);
int DBG_SVCNEXT(char* name, char* context);
int DBG_SVCGET(char* buffer);
int DBG_SVCRTN(const char* text, int length, int row);
int DBG_Error(int fatal, const char* text);
int DBG_Wait(void);
int DBG_GetContext(char* buffer);
int DBG_PutContext(const char* text);
}

// Whether SVCDBG has put the process in debug mode.
bool debug_mode_on();
RegistryHandle* debug_registry();
// Back to the state at start (tests).
void reset_debug_mode();
