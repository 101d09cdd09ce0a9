// varnex-standin: the broker's stand-in for the framework's tests. It makes
// the registry that components and clients attach to, with the library's
// own code for every record, lock byte and frame; of its own it has only the
// definitions file, the creation of the segment and its main loop.
//
//   varnex-standin --defs FILE --load-only
//
// It reads appserver.ini as every framework process does (APPSERVERINI,
// the settings Proj, TmpDir, SharedMemSize), checks the whole definitions
// file, creates the segment under cf_smkey() (mode 0600; SharedMemSize bytes,
// 1 MiB by default) with its size in word 0 and its marker in word 164,
// formats it (SVC_New), loads the definitions, makes the heap (SVC_Init),
// works with notify type 1, prints "ready" and waits. SIGTERM removes the
// segment and the lock file and ends it with status 0.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "registry/registry_segment.h"
#include "standin_definitions.h"
#include "support/ini_reader.h"
#include "support/os_calls.h"
#include "support/registry_naming.h"

namespace {

constexpr long kDefaultSegmentSize = 1L << 20;
constexpr long kSmallestSegment = 4096;
constexpr int32_t kMarker = 0x564E5831;  // "VNX1": the stand-in made this segment

volatile sig_atomic_t terminated = 0;
void on_term(int) { terminated = 1; }

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "varnex-standin: %s\n", text.c_str());
  std::exit(1);
}

long segment_size() {
  const std::string v = server_setting("SharedMemSize");
  if (v.empty()) return kDefaultSegmentSize;
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (*end || n < kSmallestSegment || n > INT32_MAX) fail("SharedMemSize " + v + " is no size in bytes from 4096 on");
  return n;
}

// The segment with its size and marker, made afresh: another one under the
// key is never taken over.
void create_segment(long size) {
  const key_t key = cf_smkey();
  const int id = shmget(key, static_cast<size_t>(size), IPC_CREAT | IPC_EXCL | 0600);
  if (id < 0) fail("shmget of key " + std::to_string(key) + ": " + std::strerror(errno));
  void* at = shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    fail(std::string("shmat: ") + std::strerror(errno));
  }
  auto* words = static_cast<int32_t*>(at);
  words[0] = static_cast<int32_t>(size);
  words[164 / 4] = kMarker;
  shmdt(at);
}

void remove_registry(const std::string& lock_file) {
  HCAshm_remove();
  if (!lock_file.empty()) unlink(lock_file.c_str());
}

int usage() {
  std::fprintf(stderr, "usage: varnex-standin --defs FILE --load-only\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string defs_file;
  bool load_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--defs" && i + 1 < argc) defs_file = argv[++i];
    else if (a == "--load-only") load_only = true;
    else return usage();
  }
  if (defs_file.empty() || !load_only) return usage();

  // SIGTERM waits while the registry is made; the wait below takes it.
  struct sigaction sa {};
  sa.sa_handler = on_term;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigaddset(&term, SIGINT);
  sigprocmask(SIG_BLOCK, &term, nullptr);

  varnex::Definitions defs;
  std::string error;
  if (!varnex::read_definitions(defs_file, defs, error)) fail(error);

  create_segment(segment_size());
  char lock_file[256];
  HCALockFile(lock_file);
  RegistryHandle* h = SVC_New();
  if (!h) {
    remove_registry("");
    fail("the registry could not be formatted (see the server log)");
  }
  if (!varnex::load_definitions(h, defs, error)) {
    remove_registry(lock_file);
    fail(error);
  }
  SVC_Init(h);
  SVC_SetInstanceNotifyType(h, kNotifyByLocks);
  std::printf("ready\n");
  std::fflush(stdout);

  sigset_t none;
  sigemptyset(&none);
  while (!terminated) sigsuspend(&none);
  remove_registry(h->header->lock_path);
  return 0;
}
