/*
 * Maps the shared registry into a process and manages the part of the segment that is filled
 * before the heap exists. svc_get attaches and checks the size; SVC_Get then opens the lock file
 * for a component, while SVC_New wipes and formats the contents. Static records are carved off by
 * moving high_water up, and SVC_Init turns the space above it into one free heap block. No static
 * allocation may follow SVC_Init: high_water stays below the heap, so the heap's own bytes would
 * be handed out.
 */
#include "registry/registry_segment.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "registry/registry_locks.h"
#include "support/bounded_text.h"
#include "support/component_start.h"
#include "support/ini_reader.h"
#include "support/log_writer.h"
#include "support/os_calls.h"
#include "support/registry_naming.h"
#include "support/server_settings.h"

namespace {

constexpr int kNoSharedMemory = 1017;
constexpr int kInternalError = 1102;
constexpr int kDumpBeyondHeap = 1000;

// Rounds up to a multiple of 8: 237 becomes 240, and 240 stays.
int32_t align8(int32_t n) { return (n + 7) & ~7; }

void internal_error(const char* format, int n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  LogInfo(kLogAlways, kInternalError, text, 0);
}

}  // namespace

int32_t reg_off(const RegistryHandle* h, const void* address) {
  return address ? static_cast<int32_t>(static_cast<const char*>(address) - h->base) : 0;
}

const char* reg_text(const RegistryHandle* h, int32_t offset) {
  if (offset <= 0 || !h->header || offset >= h->header->size) return nullptr;
  const char* t = h->base + offset;
  // The search ends with the segment: at size 1000 and offset 990 it covers 10 bytes.
  return std::memchr(t, 0, static_cast<std::size_t>(h->header->size - offset)) ? t : nullptr;
}

int32_t registry_now(const RegistryHandle* h) {
  HVTimeB t {};
  HVUftime(&t);
  // The seconds are widened to 64 bits before the multiplication; 3 seconds and 250 ms after the
  // start give 3250.
  return static_cast<int32_t>((static_cast<int64_t>(t.time) - h->header->start_time) * 1000 + t.millitm);
}

int32_t static_text(RegistryHandle* h, const char* text) {
  // Null is stored as an empty text of one byte, so a returned 0 means only that no room was left.
  const std::size_t n = std::strlen(text ? text : "") + 1;
  char* p = static_cast<char*>(SHM_alloc(h, static_cast<int>(n)));
  if (!p) return 0;
  std::memcpy(p, text ? text : "", n);
  return reg_off(h, p);
}

extern "C" {

// Returns 0, or 1 on failure. The handle is written only after the checks have passed, so a failed
// attach leaves it as it was.
int SHM_attach(RegistryHandle* h) {
  const key_t key = cf_smkey();
  const int id = ::shmget(key, 0, 0);
  if (id < 0) {
    LogInfo(kLogAlways, kNoSharedMemory, "HCAshmget", static_cast<int>(key));
    return 1;
  }
  void* at = ::shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    LogInfo(kLogAlways, kNoSharedMemory, "HCAshmat", id);
    return 1;
  }
  // The size in the header must be the segment's: walks trust it.
  struct shmid_ds ds {};
  const auto* hdr = static_cast<const RegistryHeader*>(at);
  if (::shmctl(id, IPC_STAT, &ds) != 0 || hdr->size < kHeaderSize || static_cast<std::size_t>(hdr->size) > ds.shm_segsz) {
    ::shmdt(at);
    LogInfo(kLogAlways, kNoSharedMemory, "SHM_attach size", id);
    return 1;
  }
  h->base = static_cast<char*>(at);
  h->header = static_cast<RegistryHeader*>(at);
  h->pid = ::getpid();
  if (!HVGetIPAddress(h->ip)) h->ip[0] = 0;
  char port[10];
  int size = sizeof port;
  HCAgetenv("Port", port, &size);
  h->port = size ? std::atoi(port) : 0;
  return 0;
}

int SHM_detatch(void** address) {
  if (::shmdt(*address) != 0) {
    LogInfo(kLogAlways, kNoSharedMemory, "HCAshmdt", 0);
    return 1;
  }
  *address = nullptr;
  return 0;
}

RegistryHandle* svc_get(void) {
  auto* h = static_cast<RegistryHandle*>(std::calloc(1, sizeof(RegistryHandle)));
  if (!h) return nullptr;
  // 0 is a valid descriptor, so the zero fill of calloc cannot stand for none.
  h->lock_fd = -1;
  if (SHM_attach(h) != 0) {
    std::free(h);
    return nullptr;
  }
  return h;
}

// high_water stays null in this handle, so the static-area allocators and SVC_Init need the one
// from SVC_New.
RegistryHandle* SVC_Get(SVCCompletionFunc callback) {
  RegistryHandle* h = svc_get();
  if (!h) return nullptr;
  h->callback = callback;
  if (LCK_GetLockFD(h) != 0) {
    void* base = h->base;
    SHM_detatch(&base);
    std::free(h);
    return nullptr;
  }
  return h;
}

RegistryHandle* SVC_New(void) {
  RegistryHandle* h = svc_get();
  if (!h) return nullptr;
  const int32_t size = h->header->size;
  const int32_t creator = h->header->creator_word;
  // The wipe sets the list heads to 0, which means none. Size and creator word are carried across
  // it; with a size of 0 SHM_attach would refuse the segment.
  std::memset(h->base, 0, static_cast<std::size_t>(size));
  h->header->size = size;
  h->header->creator_word = creator;
  h->high_water = h->base + kHeaderSize;
  char path[256];
  HCALockFile(path);
  // The lock calls below are given only the handle, so the path goes into the header first.
  copy_bounded(h->header->lock_path, kLockPathMax, path);
  if (LCK_InitLock(h) != 0 || LCK_GetLockFD(h) != 0) {
    void* base = h->base;
    SHM_detatch(&base);
    std::free(h);
    return nullptr;
  }
  h->header->start_time = static_cast<int32_t>(std::time(nullptr));
  h->settings = LoadServerSettings();
  return h;
}

// With a size of 10000 and high_water at offset 301, the block starts at 304 and gets the size
// -(10000 - 304 - 16) = -9680, negative for free. Its next and prev name itself, a circle of one.
void SVC_Init(RegistryHandle* h) {
  const int32_t a = align8(static_cast<int32_t>(h->high_water - h->base));
  h->header->first_block = a;
  auto* b = reinterpret_cast<HeapBlock*>(h->base + a);
  b->size = -(h->header->size - a - static_cast<int32_t>(sizeof(HeapBlock)));
  b->next = a;
  b->prev = a;
  b->unused = 0;
}

// Does nothing: the mapping, the lock descriptor and the handle all stay.
void SVC_Free(RegistryHandle*) {}

// Aligns the start of a piece, not its end: 5 bytes at 232 leave high_water at 237, and the next
// piece starts at 240. A piece that would reach the segment's very end is refused.
void* SHM_alloc(RegistryHandle* h, int n) {
  if (n < 0) {
    internal_error("SHM_alloc (x, %d)", n);
    return nullptr;
  }
  LogInfo(10, 1151, "", n);
  const int32_t used = align8(static_cast<int32_t>(h->high_water - h->base));
  if (static_cast<int64_t>(used) + n >= h->header->size) {
    LogInfo(kLogAlways, kNoSharedMemory, "SHM_alloc", n);
    return nullptr;
  }
  char* p = h->base + used;
  h->high_water = p + n;
  return p;
}

// Unlike SHM_alloc this neither aligns nor logs, and it may use the segment up to its last byte.
void* SVC_Alloc(RegistryHandle* h, int n) {
  if (n < 0 || (h->high_water - h->base) + n > h->header->size) return nullptr;
  char* p = h->high_water;
  h->high_water += n;
  return p;
}

void* GetMem(RegistryHandle* h, int32_t offset) {
  if (offset <= 0 || offset >= h->header->size) return nullptr;
  return h->base + offset;
}

char* SHM_mem(RegistryHandle* h) { return h->base; }

// Copies a whole segment image and points the handle at the result, either new private memory or
// the handle's present base. high_water is left for the caller to move. If malloc fails the handle
// is unchanged, which is how SVC_Backup notices.
void SHM_cpy(RegistryHandle* h, char* source, int to_private) {
  const std::size_t size = static_cast<std::size_t>(reinterpret_cast<RegistryHeader*>(source)->size);
  char* dest = to_private ? static_cast<char*>(std::malloc(size)) : h->base;
  if (!dest) return;
  std::memmove(dest, source, size);
  h->base = dest;
  h->header = reinterpret_cast<RegistryHeader*>(dest);
}

// The handle is copied member by member, so pointers such as settings and lexer are shared with
// the original; SVC_FreeBackup therefore frees only the image and the copied handle.
RegistryHandle* SVC_Backup(RegistryHandle* h) {
  auto* b = static_cast<RegistryHandle*>(std::malloc(sizeof(RegistryHandle)));
  if (!b) return nullptr;
  *b = *h;
  const std::ptrdiff_t high = h->high_water - h->base;
  SHM_cpy(b, h->base, 1);
  if (b->base == h->base) {
    std::free(b);
    return nullptr;
  }
  b->high_water = b->base + high;
  return b;
}

// Puts back the handle's fields as well as the segment, so a port or option set since the backup
// is lost. The live address is kept, because the backup's base is private memory. The backup stays
// usable and still has to be freed.
void SVC_Restore(RegistryHandle* h, RegistryHandle* backup) {
  char* live = h->base;
  const std::ptrdiff_t high = backup->high_water - backup->base;
  *h = *backup;
  h->base = live;
  h->header = reinterpret_cast<RegistryHeader*>(live);
  std::memcpy(live, backup->base, static_cast<std::size_t>(backup->header->size));
  h->high_water = live + high;
}

void SVC_FreeBackup(RegistryHandle* backup) {
  if (!backup) return;
  std::free(backup->base);
  std::free(backup);
}

int SVC_DumpMem(RegistryHandle* h) {
  const int fd = ::open("cf.mem", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  int32_t n = h->header->first_block + kDumpBeyondHeap;
  // With the heap at 5000 and a size of 5600, 5600 bytes are written, not 6000.
  if (n > h->header->size) n = h->header->size;
  const bool ok = ::write(fd, h->base, static_cast<std::size_t>(n)) == n;
  ::close(fd);
  return ok ? 0 : -1;
}

void SVC_SetLockLog(RegistryHandle* h, int flag) { h->header->lock_log = flag; }

void SVC_SetAppName(RegistryHandle* h, const char* text) { h->header->app_name = static_text(h, text); }

int32_t SVC_LastServer(RegistryHandle* h) { return h->header->last_server; }
void SVC_SetLastServer(RegistryHandle* h, int32_t server) { h->header->last_server = server; }
const char* SVC_AppName(RegistryHandle*) { return ""; }
const char* SVC_AppNameReally(RegistryHandle*) { return ""; }
const char* SVC_SDLParserVersion(void) { return "1.5"; }

void SVC_sys_error(const char* text) {
  // errno is read before LogInfo runs and could change it; the exit keeps the promise not to
  // return.
  LogInfo(kLogFatal, 1005, text, errno);
  std::exit(1);
}

void SVC_SetLex(RegistryHandle* h, void* lexer) { h->lexer = lexer; }
void* SVC_Lex(RegistryHandle* h) { return h->lexer; }
void SVC_SetJbuf(RegistryHandle* h, char* emsg, void* jbuf) {
  h->emsg = emsg;
  h->jbuf = jbuf;
}
char* SVC_Emsg(RegistryHandle* h) { return h->emsg; }
void* SVC_Jbuf(RegistryHandle* h) { return h->jbuf; }
// The pid of the process that attached this handle, so it is the broker's only in the broker.
pid_t SVC_broker_pid(RegistryHandle* h) { return h->pid; }
void SVC_AddOption(RegistryHandle* h, int bits) { h->options |= bits; }
int SVC_Options(RegistryHandle* h) { return h->options; }
void SVC_SetInstanceNotifyType(RegistryHandle* h, int type) { h->notify_type = type; }
int SVC_AddSQL(RegistryHandle* h) { return ++h->sql_count; }
void SVC_SetHost(RegistryHandle* h, const char* host) { copy_bounded(h->host, kHostMax, host ? host : ""); }
const char* SVC_Host(RegistryHandle* h) { return h->host; }
void SVC_SetIPaddress(RegistryHandle* h, const char* ip) { copy_bounded(h->ip, kIpMax, ip ? ip : ""); }
const char* SVC_IPaddress(RegistryHandle* h) { return h->ip; }
void SVC_SetPort(RegistryHandle* h, int port) { h->port = port; }
int SVC_Port(RegistryHandle* h) { return h->port; }
void SVC_SetMaxDupServices(RegistryHandle* h, int n) { h->max_dup_services = n; }
int SVC_GetMaxDupServices(RegistryHandle* h) { return h->max_dup_services; }
void SVC_SetAsyncIdleTimeout(RegistryHandle* h, int minutes) { h->async_idle_timeout = minutes; }
int SVC_GetAsyncIdleTimeout(RegistryHandle* h) { return h->async_idle_timeout; }
void SVC_SetEnv(RegistryHandle* h, void* clients) { h->client_list = clients; }
void* SVC_GetEnv(RegistryHandle* h) { return h->client_list; }
void SVC_SetIgnoreLanguages(RegistryHandle* h, int flag) { h->ignore_languages = flag; }
int SVC_IgnoreLanguages(RegistryHandle* h) { return h->ignore_languages; }
void SVC_SetServerSettings(RegistryHandle* h, hvhash* settings) { h->settings = settings; }

const char* SVC_ServerSetting(RegistryHandle* h, const char* key) {
  // A handle from SVC_Get loads its settings on first use; SVC_New has already tried.
  if (!h->settings) h->settings = LoadServerSettings();
  return GetServerSetting(h->settings, key);
}

}  // extern "C"
