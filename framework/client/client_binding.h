// The client binding: 100 numbered connection slots over the client core,
// integer service handles per slot, an implicit connect on the first use of
// a service, and the error texts copied into the caller's buffer (at least
// kErrorTextSize bytes, or the size a routine documents).
//
// Every function works on the current slot (slot 0 at start), chosen with
// SVCSETCONN. Handle numbers are issued per slot from 1 and restart after
// each disconnect of the slot. A service is found again by the name the
// broker gave it or by the name the caller asked for, without regard to
// case, so that a loop of calls by one name uses one handle.
#pragma once

#include <vector>

#include "client/client_core.h"

constexpr int kConnSlots = 100;
constexpr int kAppNameMax = 79;

extern "C" {
int SVCSETCONN(int slot);
int SVCGETFREECONN(void);
int SVCCONNECT(const char* host, int port, int seconds, char* error);
int SVCSETSVR(const char* app);
int SVCSERVICE(const char* name, char* error);
int SVCSERVICE_C(const char* name, char* error);
int SVCSETPARAM(int handle, int n, const char* value);
int SVCSETPARAMEx(int handle, int n, const char* value, int length);
int SVCGETPARAM(int handle, int n, char* out);
int SVCGETPARAMEx(int handle, int n, char* out, int* length);
int SVCGETRESULT(int handle, int n, char* out);
int SVCGETRESULTEx(int handle, int n, char* out, int* length);
int SVCEXEC(int handle, char* error);
int SVCEXECASYNC(int handle, char* error);
int SVCEXECCTXT(int handle, char* error, int context);
int SVCEXECASYNCCTXT(int handle, char* error, int context);
int SVCPOLL(int handle, char* error);
int SVCFETCH(int handle, char* error);
int SVCCANCEL(int handle, char* error);
int SVCDROP(int handle, char* error);
int SVCDISCONNECT(void);
int SVCDISCONNECTFATAL(void);
int SVCEXIT(void);
}

// The item list of a kind (0 inputs, 1 outputs, 2 columns) of a handle on
// the current slot: the count, 0 for an unknown handle.
int SVCDATAS(int handle, std::vector<DataItem*>* list, int kind);
// The current slot's number and whether it holds a connection.
int current_slot();
bool slot_connected(int slot);
// The core's service of a handle on the current slot, or none.
CFG_SERVICE* slot_service(int handle);
// How many handles the current slot has issued.
int slot_handle_count();
