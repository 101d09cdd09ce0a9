// The service registry's segment: the handle through which a process reaches
// it, attaching and formatting, the static area's bump allocator, copies and
// diagnostics. The broker creates the segment (its size in word 0, its own
// word at 164) before anything attaches; SVC_New formats it, the broker's
// loader fills the static area, SVC_Init turns the rest into the heap, and
// components attach with SVC_Get.
//
// Each process maps the segment at its own address, so every reference in
// it is an offset from the first byte; reg_at turns one into an address and
// checks that the record lies inside the segment, so that a damaged offset
// reads as none, never outside the mapping.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "registry/registry_records.h"
#include "support/hvhash.h"

struct RegistryHandle;
// The broker's completion callback: a non-zero result goes to the hook given
// to SVI_SetClearFD.
using SVCCompletionFunc = int (*)(RegistryHandle* h, InstanceRecord* instance, int32_t client_info);

// The hooks a broker may give for its remote components and its clients.
// A remote component's start makes the connection: 0 with its handle and a
// process id, else non-zero with errtext (kErrTextMax bytes) set.
using RemoteStartFunc = int (*)(RegistryHandle* h, InstanceRecord* instance, const char* const* argv, int32_t* handle,
                                pid_t* pid, char* errtext);
using RemoteWakeFunc = void (*)(RegistryHandle* h, InstanceRecord* instance);
using RemoteCloseFunc = void (*)(RegistryHandle* h, int32_t handle);
// Whether the client a client-information word stands for wants the next
// rows fetched at once. The word is the broker's own 32-bit number, which
// cannot hold an address here, so the broker answers for its record.
using AutoFetchFunc = int (*)(RegistryHandle* h, int32_t client_info);

struct BrokerHooks {
  RemoteStartFunc remote_start;
  RemoteWakeFunc remote_wake;
  RemoteCloseFunc remote_close;
  AutoFetchFunc auto_fetch;
};

// The broker's list of client connections, as SVC_SetEnv takes it: its
// layout is the broker's, so the library asks it through these two.
struct BrokerClientList {
  // 1 when a connection with the client id is there.
  int (*is_connected)(BrokerClientList* self, int client_id);
  // With a name, the first connection whose key and name match; without,
  // the first whose client id is key; null when none.
  void* (*find_existing)(BrokerClientList* self, int key, const char* name);
};

constexpr int kErrTextMax = 256;  // every errtext of the registry's calls, with its NUL

constexpr int kHostMax = 128;
constexpr int kIpMax = 20;
constexpr int kAdminTextMax = 128;
constexpr int kNotifyByLocks = 1;

// A process's own record of the attached registry (zero-filled when made).
struct RegistryHandle {
  char* base;                  // the segment's address in this process
  char* high_water;            // the static area's next free byte
  RegistryHeader* header;      // the segment's start
  void* lexer;                 // the definition loader's, opaque
  char* emsg;                  // the loader's error-message buffer
  void* jbuf;                  // the loader's jump buffer, opaque
  int lock_fd;                 // the lock file, open for the handle's life; -1 none
  SVCCompletionFunc callback;  // the broker's completion callback
  pid_t pid;                   // the attaching process
  int options;
  int lock_words[3];           // instance lists, contexts, heap: only traced
  int notify_type;             // kNotifyByLocks
  int sql_count;
  char host[kHostMax];
  char ip[kIpMax];
  int port;
  int max_dup_services;
  int async_idle_timeout;      // minutes
  void* client_list;           // the broker's connections
  void* control_contexts;      // the broker's control-context records
  int ignore_languages;
  int execution_timeout;       // seconds
  int fetch_timeout;           // seconds
  hvhash* settings;
  int admin_flags;             // bit value 2: refuse new requests
  char admin_text[kAdminTextMax];
  int lock_depth[3];           // takes of the three global locks this process holds
  BrokerHooks hooks;           // none installed: all null
};

constexpr int32_t kHeaderSize = static_cast<int32_t>(sizeof(RegistryHeader));

extern "C" {
// ---- attach, format, detach ----
RegistryHandle* svc_get(void);
// The attach of components: the lock file opened too; none on failure.
RegistryHandle* SVC_Get(SVCCompletionFunc callback);
// The broker's formatting of a freshly created segment.
RegistryHandle* SVC_New(void);
// The rest of the segment becomes the heap: one free block from the first
// multiple of 8 after the static area.
void SVC_Init(RegistryHandle* h);
int SHM_attach(RegistryHandle* h);
int SHM_detatch(void** address);
void SVC_Free(RegistryHandle* h);
// ---- the static area ----
void* SHM_alloc(RegistryHandle* h, int n);
void* SVC_Alloc(RegistryHandle* h, int n);
void* GetMem(RegistryHandle* h, int32_t offset);
// ---- copies and diagnostics (broker side) ----
char* SHM_mem(RegistryHandle* h);
void SHM_cpy(RegistryHandle* h, char* source, int to_private);
RegistryHandle* SVC_Backup(RegistryHandle* h);
void SVC_Restore(RegistryHandle* h, RegistryHandle* backup);
void SVC_FreeBackup(RegistryHandle* backup);
// The first (header word 16 + 1000) bytes into "cf.mem" here; 0, -1.
int SVC_DumpMem(RegistryHandle* h);
void SVC_SetLockLog(RegistryHandle* h, int flag);
void SVC_SetAppName(RegistryHandle* h, const char* text);
int32_t SVC_LastServer(RegistryHandle* h);
void SVC_SetLastServer(RegistryHandle* h, int32_t server);
const char* SVC_AppName(RegistryHandle* h);
const char* SVC_AppNameReally(RegistryHandle* h);
const char* SVC_SDLParserVersion(void);
// Logs 1005 with the text at the fatal level, which ends the process.
[[noreturn]] void SVC_sys_error(const char* text);
// ---- handle fields ----
void SVC_SetLex(RegistryHandle* h, void* lexer);
void* SVC_Lex(RegistryHandle* h);
void SVC_SetJbuf(RegistryHandle* h, char* emsg, void* jbuf);
char* SVC_Emsg(RegistryHandle* h);
void* SVC_Jbuf(RegistryHandle* h);
pid_t SVC_broker_pid(RegistryHandle* h);
void SVC_AddOption(RegistryHandle* h, int bits);
int SVC_Options(RegistryHandle* h);
void SVC_SetInstanceNotifyType(RegistryHandle* h, int type);
int SVC_AddSQL(RegistryHandle* h);
void SVC_SetHost(RegistryHandle* h, const char* host);
const char* SVC_Host(RegistryHandle* h);
void SVC_SetIPaddress(RegistryHandle* h, const char* ip);
const char* SVC_IPaddress(RegistryHandle* h);
void SVC_SetPort(RegistryHandle* h, int port);
int SVC_Port(RegistryHandle* h);
void SVC_SetMaxDupServices(RegistryHandle* h, int n);
int SVC_GetMaxDupServices(RegistryHandle* h);
void SVC_SetAsyncIdleTimeout(RegistryHandle* h, int minutes);
int SVC_GetAsyncIdleTimeout(RegistryHandle* h);
void SVC_SetEnv(RegistryHandle* h, void* clients);
void* SVC_GetEnv(RegistryHandle* h);
void SVC_SetIgnoreLanguages(RegistryHandle* h, int flag);
int SVC_IgnoreLanguages(RegistryHandle* h);
void SVC_SetServerSettings(RegistryHandle* h, hvhash* settings);

// The value of a setting through the handle's table (Server Settings).
const char* SVC_ServerSetting(RegistryHandle* h, const char* key);
}

// The record of type T at an offset, or null for 0 or for one that does not
// lie wholly inside the segment.
template <class T>
T* reg_at(const RegistryHandle* h, int32_t offset) {
  if (offset <= 0 || !h->header || offset > h->header->size - static_cast<int32_t>(sizeof(T))) return nullptr;
  return reinterpret_cast<T*>(h->base + offset);
}
// The offset of an address in the segment, 0 for null.
int32_t reg_off(const RegistryHandle* h, const void* address);
// A NUL-terminated text of the segment, or null when the offset is 0 or the
// text does not end inside it.
const char* reg_text(const RegistryHandle* h, int32_t offset);
// The registry clock: milliseconds since the start time in the header.
int32_t registry_now(const RegistryHandle* h);
// A copy of the text in the static area: its offset, 0 when it is full.
int32_t static_text(RegistryHandle* h, const char* text);
