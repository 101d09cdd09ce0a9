// Statistics and billing, kept by the process that runs the registry: a
// general statistics file of the registry's load, statistics files of
// finished service calls, a dump of either as text, and a billing file of
// one line per call, dated and renewed after BillingDays.
//
// Statistics records are written field by field, little-endian, with their
// padding bytes 0 and the time's low 32 bits:
//   head (12 bytes)   seconds since 1970, milliseconds (16 bits), 2 bytes 0,
//                     the type ("G" or "S"), 3 bytes 0
//   general (32)      the head, then the heap bytes in use, the broker's
//                     client connections, the instances busy with a request,
//                     the servers' instances and their started calls
//   service (84)      the head, the service name (32 bytes, NUL-padded), its
//                     time value, the time since it, the instance's client
//                     context id, the client's IP address and port, the
//                     instance's log id, the first 16 bytes of the client's
//                     context values
// A billing line is the date ("15 Dec 2026"), the time, the client's address
// and the service, then the client's context values that the input
// parameters of the service "hvbilling" name, kept to 256 characters; with
// BillingDelimiter the fields are separated by it, else by blanks with
// "Service:" and "NAME='VALUE'".
#pragma once

#include <cstdint>
#include <cstdio>

#include "registry/registry_records.h"
#include "registry/registry_segment.h"

constexpr int kStatsHead = 12;
constexpr int kStatsGeneral = 32;
constexpr int kStatsService = 84;
constexpr int kBillingLineMax = 256;

extern "C" {
// An empty path or an interval of 0 closes the general file; else it is
// opened for appending: 0, or 1 when it cannot be.
int Stats_general(int interval, const char* path);
int Stats_log_general(RegistryHandle* h, int connections);
// Attaches the file of the path (shared by the services that use it) to
// the services the pattern names ("*": all), or detaches it with an empty
// path: the number of services named.
int Stats_service(RegistryHandle* h, const char* pattern, const char* path);
int Stats_log_service(RegistryHandle* h, InstanceRecord* instance, ServiceRecord* service, uint32_t ip, int port);
// The records of a file as text lines: 0, or 1 when it cannot be opened.
int Stats_Dump(const char* path, const char* delimiter, FILE* out);
int Bill_OpenFile(RegistryHandle* h);
int Bill_CloseFile(RegistryHandle* h);
int Bill_LogServiceCall(RegistryHandle* h, ServiceRecord* service, int client_id, uint32_t ip);
int Check4NewFile(RegistryHandle* h);
}

// The general file's write interval (seconds), 0 when none is open.
int stats_general_interval();
// Forgets the files (tests); the open ones are closed.
void reset_statistics();
