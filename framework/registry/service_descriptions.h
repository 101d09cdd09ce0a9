// What the registry says about its services: parameters flattened into data
// items (a record parameter stands for its members, recursively, in order;
// hidden parameters count for nothing), the description texts a client
// reads, statistics, a server's argument list and the blob parameters.
//
// The description of a service (the text a "service" reply carries) is
// "server.service;P;" then per parameter "name;type;precision;scale;direction;",
// "0;" (no test rows), "C;" and per result column "name;type;precision;scale;",
// then "0;". A record parameter is described by its data items in order, each
// with the record's direction.
#pragma once

#include "net/pipe.h"
#include "registry/registry_segment.h"

// Kinds of SVC_GetDataItems.
constexpr int kItemsInput = 0;
constexpr int kItemsOutput = 1;
constexpr int kItemsColumns = 2;
constexpr int kItemsContext = 3;

// A blob parameter in private memory.
struct BlobRecord {
  int position;  // among the input items, or among the output items
  int length;
  char* data;
};

extern "C" {
// The items of the kind into out (kMaxItems entries at most): their count.
int SVC_GetDataItems(RegistryHandle* h, ServiceRecord* service, DataItem** out, int kind);
int SVC_GetDataInParams(RegistryHandle* h, ServiceRecord* service, DataItem** out);
int SVC_GetDataOutParams(RegistryHandle* h, ServiceRecord* service, DataItem** out);
int SVC_GetDataResults(RegistryHandle* h, ServiceRecord* service, DataItem** out);
// The number of data-item parameters whose mode is mode.
int SVC_NumParam(RegistryHandle* h, ServiceRecord* service, int mode);
// The positions (from 0, every data-item parameter counted) of the input
// (kind 0) or output (kind 1) items.
int SVC_GetParnos(RegistryHandle* h, ServiceRecord* service, int* out, int kind);
// Services of all servers but "hvbilling" and the "cfamon" and "cfaupdate"
// programs.
int SVC_CountServices(RegistryHandle* h);
// "server.service;" for each server's first service, "service;" for the
// others, then a NUL, into the pipe's body.
void SVC_EnumServices(RegistryHandle* h, PIPE* pipe);
// The description text and its NUL into the pipe's body: the text's length,
// -1 when the body cannot hold it.
int SVC_DescribeService(RegistryHandle* h, ServiceRecord* service, PIPE* pipe);
// The descriptor text of a service into out (size bytes): 0, 1 when no
// service has the name.
int SVC_GetDescriptor(RegistryHandle* h, const char* name, char* out, int size);
// Six words: 0, 0, started, queued, average queue ms, average service ms.
void SVC_Stats(RegistryHandle* h, ServiceRecord* service, int32_t* out);
// Six words: instances, maximum, started, queued, averages.
void SVR_Stats(RegistryHandle* h, ServerRecord* server, int32_t* out);
void SVR_ClearStats(RegistryHandle* h, ServerRecord* server);
// The program, then the arguments, then null, into out (max entries): the
// number of texts.
int SVR_ArgList(RegistryHandle* h, ServerRecord* server, const char** out, int max);
// The same joined with blanks into out (size bytes).
void SVR_Invocation(RegistryHandle* h, ServerRecord* server, char* out, int size);
// Inserts the words of options (blank-separated copies) right after argv[0]
// of a null-ended vector with room for max entries: the new count, or -1
// when they do not fit.
int AddUserOpts(char** argv, int max, const char* options);
// A blob record for each input item, then each output item, of precision 0
// and type 1 or 5, in a null-ended list; none when there are none.
BlobRecord** BLOB_MakeBlobs(RegistryHandle* h, ServiceRecord* service);
void BLOB_FreeBlobs(BlobRecord** list);
}
