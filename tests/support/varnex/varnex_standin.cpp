// varnex-standin: the broker's stand-in for the framework's tests. It makes
// the registry that components and clients attach to, starts components,
// hands them the requests of its clients and brings their answers back,
// with the library's own code for every record, lock byte and frame; of its
// own it has only the definitions file, the creation of the segment, its
// books of connections and calls, and its main loop.
//
//   varnex-standin --defs FILE [--load-only] [--version TEXT] [--compress] [--stats DIR]
//
// It reads appserver.ini as every framework process does (APPSERVERINI,
// the settings Proj, TmpDir, SharedMemSize, Port, LogLevel), checks the
// whole definitions file, creates the segment under cf_smkey() (mode 0600;
// SharedMemSize bytes, 1 MiB by default) with its size in word 0 and its
// marker in word 164, formats it (SVC_New), loads the definitions, makes
// the heap (SVC_Init) and works with notify type 1.
//
// With --load-only it prints "ready" and waits. Otherwise it listens on
// 127.0.0.1 at the setting Port (0: a free port) and prints "ready PORT";
// it answers the client dialect there ("connect" gives the version TEXT,
// "6" by default, and with --compress the compression flag 1), and runs the
// completion pass on every SIGUSR1 of a component, every SIGCHLD and every
// second. SIGTERM stops the components, removes the segment and the lock
// file and ends it with status 0.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/statistics.h"
#include "net/net_socket.h"
#include "registry/completion_pass.h"
#include "registry/instance_stop.h"
#include "registry/instances.h"
#include "registry/registry_segment.h"
#include "standin_broker.h"
#include "standin_definitions.h"
#include "support/ini_reader.h"
#include "support/log_writer.h"
#include "support/os_calls.h"
#include "support/registry_naming.h"

namespace varnex {
Broker& broker() {
  static Broker b;
  return b;
}
}  // namespace varnex

namespace {

constexpr long kDefaultSegmentSize = 1L << 20;
constexpr long kSmallestSegment = 4096;
constexpr int32_t kMarker = 0x564E5831;  // "VNX1": the stand-in made this segment
constexpr int kBacklog = 64;
constexpr long kTickNs = 1000000000L;

volatile sig_atomic_t terminated = 0;
volatile sig_atomic_t finished = 0;  // a component signalled
volatile sig_atomic_t child = 0;
void on_term(int) { terminated = 1; }
void on_usr1(int) { finished = 1; }
void on_child(int) { child = 1; }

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
  std::fprintf(stderr, "usage: varnex-standin --defs FILE [--load-only] [--version TEXT] [--compress] [--stats DIR]\n");
  return 2;
}

void handle(int sig, void (*f)(int)) {
  struct sigaction sa {};
  sa.sa_handler = f;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

int setting_number(const char* key) { return std::atoi(server_setting(key).c_str()); }

// The broker's list of connections as the registry asks it.
int is_connected(BrokerClientList*, int client_id) {
  auto& cs = varnex::broker().connections;
  auto it = cs.find(client_id);
  return it != cs.end() && !it->second->gone ? 1 : 0;
}

void* find_existing(BrokerClientList*, int key, const char* name) {
  for (auto& [id, c] : varnex::broker().connections)
    if (!c->gone && c->id == key && (!name || c->app == name)) return c.get();
  return nullptr;
}

void no_clear_fd(int, int) {}

// The handle fields and hooks a broker fills.
void fill_handle(varnex::Broker& b) {
  RegistryHandle* h = b.h;
  h->callback = varnex::completion_callback;
  h->execution_timeout = setting_number("ExecutionTimeOut");
  h->fetch_timeout = setting_number("FetchTimeOut");
  SVC_SetAsyncIdleTimeout(h, setting_number("AsyncIdleTimeout"));
  SVI_SetClearFD(no_clear_fd);
  b.client_list.is_connected = is_connected;
  b.client_list.find_existing = find_existing;
  SVC_SetEnv(h, &b.client_list);
  const std::string locks = server_setting("LogLocks");
  if (!locks.empty() && (locks[0] == 'Y' || locks[0] == 'y')) SVC_SetLockLog(h, 1);
}

timespec now_monotonic() {
  timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

long ns_until(const timespec& when) {
  const timespec n = now_monotonic();
  return (when.tv_sec - n.tv_sec) * kTickNs + (when.tv_nsec - n.tv_nsec);
}

// Each ended component's status goes to standard error, as "child PID
// exit N" or "child PID signal N", for the tests that look at how a
// component ended.
void log_child(pid_t pid, int st) {
  if (WIFEXITED(st)) std::fprintf(stderr, "child %d exit %d\n", static_cast<int>(pid), WEXITSTATUS(st));
  else if (WIFSIGNALED(st)) std::fprintf(stderr, "child %d signal %d\n", static_cast<int>(pid), WTERMSIG(st));
  std::fflush(stderr);
}

void reap_children() {
  int st = 0;
  pid_t pid;
  while ((pid = waitpid(-1, &st, WNOHANG)) > 0) log_child(pid, st);
}


void drop_gone(varnex::Broker& b) {
  std::vector<int> gone;
  for (auto& [id, c] : b.connections)
    if (c->gone) gone.push_back(id);
  for (int id : gone) varnex::drop_connection(b, *b.connections[id]);
}

// Serves until SIGTERM.
void serve(varnex::Broker& b, const sigset_t& waiting_mask) {
  timespec tick = now_monotonic();
  tick.tv_sec += 1;
  std::vector<pollfd> fds;
  std::vector<int> ids;
  while (!terminated) {
    fds.clear();
    ids.clear();
    fds.push_back({b.listener, POLLIN, 0});
    for (auto& [id, c] : b.connections) {
      // A connection whose reply is due is only watched for its end.
      fds.push_back({c->pipe->sock, static_cast<short>(c->awaiting_call ? POLLRDHUP : POLLIN | POLLRDHUP), 0});
      ids.push_back(id);
    }
    long left = ns_until(tick);
    if (left < 0) left = 0;
    const timespec timeout{left / kTickNs, left % kTickNs};
    const int n = ppoll(fds.data(), fds.size(), &timeout, &waiting_mask);
    if (terminated) break;
    bool pass = false;
    if (child) {
      child = 0;
      reap_children();
      pass = true;
    }
    if (finished) {
      finished = 0;
      pass = true;
    }
    if (ns_until(tick) <= 0) {
      pass = true;
      if (b.stats) Stats_log_general(b.h, static_cast<int>(b.connections.size()));
      tick = now_monotonic();
      tick.tv_sec += 1;
    }
    if (n > 0) {
      if (fds[0].revents & POLLIN) varnex::accept_connection(b);
      for (std::size_t k = 0; k < ids.size(); ++k) {
        const short ev = fds[k + 1].revents;
        auto it = b.connections.find(ids[k]);
        if (!ev || it == b.connections.end()) continue;
        varnex::Connection& c = *it->second;
        if (c.awaiting_call) c.gone = true;  // it went while its reply was due
        else if (!varnex::serve_connection(b, c)) c.gone = true;
      }
    }
    if (pass) {
      SVI_CheckCompletion(b.h, 0);
      varnex::settle_calls(b);
    }
    drop_gone(b);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string defs_file, stats_dir;
  bool load_only = false;
  varnex::Broker& b = varnex::broker();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--defs" && i + 1 < argc) defs_file = argv[++i];
    else if (a == "--load-only") load_only = true;
    else if (a == "--version" && i + 1 < argc) b.version = argv[++i];
    else if (a == "--compress") b.compress = true;
    else if (a == "--stats" && i + 1 < argc) stats_dir = argv[++i];
    else return usage();
  }
  if (defs_file.empty()) return usage();

  // The signals wait while the registry is made and outside the loop's
  // wait, so that none is lost between a test of its flag and the wait.
  handle(SIGTERM, on_term);
  handle(SIGINT, on_term);
  handle(SIGUSR1, on_usr1);
  handle(SIGCHLD, on_child);
  signal(SIGPIPE, SIG_IGN);
  sigset_t blocked, waiting;
  sigemptyset(&blocked);
  for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGCHLD}) sigaddset(&blocked, sig);
  sigprocmask(SIG_BLOCK, &blocked, &waiting);
  for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGCHLD}) sigdelset(&waiting, sig);

  varnex::Definitions defs;
  std::string error;
  if (!varnex::read_definitions(defs_file, defs, error)) fail(error);
  UpdateLogLevel();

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
  b.h = h;

  if (load_only) {
    std::printf("ready\n");
    std::fflush(stdout);
    while (!terminated) sigsuspend(&waiting);
    remove_registry(h->header->lock_path);
    return 0;
  }

  fill_handle(b);
  if (!stats_dir.empty()) {
    // A general record each second, a record and a billing line each call.
    b.stats = true;
    Stats_general(1, (stats_dir + "/general.st").c_str());
    Stats_service(h, "*", (stats_dir + "/services.st").c_str());
    Bill_OpenFile(h);
  }
  const std::string port = server_setting("Port");
  b.listener = HVNetServerInitLocal(port.empty() ? 7563 : std::atoi(port.c_str()), kBacklog);
  if (b.listener < 0) {
    remove_registry(h->header->lock_path);
    fail("the port " + port + " cannot be served");
  }
  HVNetInheritSocket(b.listener, 0);
  HVNetSetBlocking(b.listener, 0);
  std::printf("ready %d\n", net_local_port(b.listener));
  std::fflush(stdout);
  // The components it starts inherit no end of the pipe its starter reads.
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) dup2(null_fd, 1);

  serve(b, waiting);
  // Each pass reaps what has ended, so that an ended component counts as gone.
  SVI_KillAllSlaves(h, reap_children);
  remove_registry(h->header->lock_path);
  return 0;
}
