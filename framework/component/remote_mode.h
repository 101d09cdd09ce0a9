// Remote component mode: the component serves requests that a peer sends
// over TCP in the remote-component dialect, in place of the registry's.
// SVCNEXT enters it when the process has no registry attachment and
// HCFREMOTE names a port: "PORT" listens on 127.0.0.1 only, "ADDRESS:PORT"
// on that IPv4 address (the listener checks no peer). The listening process
// accepts and forks one child per connection; SVCNEXT returns in the child.
// With HCFREMOTETRACE=Y all traffic is copied into "net.in" and "net.out".
//
// Frames (their first argument a code): from the peer the start frame
// (a text, the context description, the flags), requests (client id,
// service name, for a service new on the connection its three descriptions,
// the input values), context frames and 9 (end); from the component 1 (its
// pid), 2 (flags, the output record), 3 (flags, rows), 4 (the last rows,
// ended by 0xFFFF), 5 (the context values), 6 (blob chunks, and the ask for
// the next input chunk) and 8 (flags, an error text). A description is
// "COUNT;NAME;TYPE;PRECISION;SCALE;...". Flag bit 1 makes the component read
// one frame before each frame of rows or blob chunk; bits 2 and 4 are a
// pending wire and unwire, cleared once a frame has carried them.
#pragma once

#include "registry/registry_records.h"

struct RemoteConnection;

extern "C" {
// The connection of a child, or null: no port, the listen or an accept failed.
RemoteConnection* REM_Component(void);
int REM_Next(RemoteConnection* c, char* name, char* context);
int REM_GetAll(RemoteConnection* c, char* buffer);
int REM_Return(RemoteConnection* c, const char* text, int length);
int REM_EndResults(RemoteConnection* c);
int REM_Error(RemoteConnection* c, int fatal, const char* text);
int REM_Wait(void);
int REM_Lock(RemoteConnection* c);
int REM_Unlock(RemoteConnection* c);
int REM_DataItems(RemoteConnection* c, int kind, DataItem** list);
char* REM_GetBlob(RemoteConnection* c, int position, int* length);
int REM_SetBlob(RemoteConnection* c, int position, const char* data, int length);
}

// The process's remote connection, once SVCNEXT has made one.
RemoteConnection* remote_connection();
// Whether SVCNEXT should look for a remote connection: none yet and
// HCFREMOTE set.
bool remote_wanted();
void set_remote_connection(RemoteConnection* c);
