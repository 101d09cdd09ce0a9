/*
 * Starts component processes by fork and exec, leaves a core for a crashing server, and answers
 * small questions about processes, the host and the installation. HVNewServer checks the
 * executable and forks; its child goes through run_child, which resets signals, redirects output,
 * changes directory, sets the environment and execs, in that order. The core handler and the
 * version query wait for their own child, so both hold a ChildSignalDefault from before the fork.
 * Successive calls of HVHandleCore share the count in support_state.
 */
#include "support/component_start.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/ini_reader.h"
#include "support/log_writer.h"
#include "support/support_state.h"
#include "support/bounded_text.h"

namespace {

constexpr int kDescriptionMax = 256;
constexpr int kEnvTextMax = 256;

std::string current_dir() {
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
}


// "HVNewServer exe arg arg ... dir=D" (or " cwd=" the current directory),
// each piece only while the text stays below 256 characters.
std::string start_description(const char* exe, char* const argv[], const char* dir) {
  std::string d = std::string("HVNewServer ") + exe;
  // argv[0] is tested first because an empty argv ends there. A long argument is skipped without
  // ending the loop, so a shorter one after it can still be added.
  for (int i = 1; argv && argv[0] && argv[i]; ++i)
    if (d.size() + 1 + std::strlen(argv[i]) < kDescriptionMax) d += std::string(" ") + argv[i];
  const std::string where = dir ? std::string(" dir=") + dir : " cwd=" + current_dir();
  if (d.size() + where.size() < kDescriptionMax) d += where;
  return d;
}

// The per-service log of a child: ServiceLogDir/<name>.<instance>, where the
// name is the first argument after argv[0] that begins with a letter, else
// argv[0], without any directory part.
void redirect_to_service_log(char* const argv[], int instance) {
  const std::string dir = server_setting("ServiceLogDir");
  if (dir.empty()) return;
  std::string name = argv && argv[0] ? argv[0] : "";
  for (int i = 1; argv && argv[0] && argv[i]; ++i) {
    if (std::isalpha(static_cast<unsigned char>(argv[i][0]))) {
      name = argv[i];
      break;
    }
  }
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const std::string path = dir + "/" + name + "." + std::to_string(instance);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0666);
  if (fd < 0) {
    const std::string text = "fopen(" + path + ", \"w\")";
    LogInfo(kLogAlways, 1023, text.c_str(), errno);
    return;
  }
  ::fchmod(fd, 0666);
  ::dup2(fd, 1);
  ::dup2(fd, 2);
  // If stdout or stderr was closed in the starter, open may have returned 1 or 2, and closing that
  // would shut the log again.
  if (fd > 2) ::close(fd);
}

// Walks the block text by text: "A=1" and "B=2" start at offsets 0 and 4, and the empty text at 8
// ends it. Each entry is set before the next is expanded, so B=$A/y sees the A set just before it.
// putenv keeps the pointer it gets, hence a heap copy instead of the loop's buffer.
void apply_environment(const char* env) {
  for (const char* p = env; p && *p; p += std::strlen(p) + 1) {
    char text[kEnvTextMax];
    expand_env_references(p, text, sizeof text);
    ::putenv(strdup(text));
    LogInfo(2, 1127, text, 0);
  }
}

// A started program begins with no signal blocked and the signals its
// starter handles or ignores at their defaults, whatever the starter's own
// handling is (an exec keeps the mask and the ignored signals).
void default_signals() {
  for (int sig : {SIGCHLD, SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) std::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void run_child(const char* exe, char* const argv[], const char* dir, const char* env, int instance) {
  default_signals();
  // Must come before the chdir: a relative log directory and the default ini file are looked up
  // from the starter's directory.
  redirect_to_service_log(argv, instance);
  std::string path = exe;
  if (dir) {
    const std::string before = current_dir();
    if (::chdir(dir) != 0) LogInfo(kLogAlways, 1023, dir, errno);
    // A relative exe is tried in the new directory first. With exe bin/x, started in /srv for
    // /data, /data/bin/x is used if it exists, else the path becomes /srv/bin/x.
    if (::access(path.c_str(), F_OK) != 0 && path[0] != '/') path = before + "/" + exe;
  }
  int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    if (null_fd > 0) ::close(null_fd);
  }
  apply_environment(env);
  std::vector<char*> args;
  args.push_back(const_cast<char*>(path.c_str()));
  for (int i = 1; argv && argv[0] && argv[i]; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(path.c_str(), args.data());
  char text[kStartErrorMax * 2];
  std::snprintf(text, sizeof text, "execv(%s). (cwd=%s) Errno = %d", path.c_str(), current_dir().c_str(), errno);
  LogInfo(kLogFatal, 1007, text, 0);
  std::_Exit(1);  // not reached: a fatal message ends the process
}

// The signal's default disposition from a fork to its wait, so that the wait
// finds its child whatever the caller does with SIGCHLD.
struct ChildSignalDefault {
  // Put back by the destructor. The object must be made before the fork: while SIGCHLD is ignored
  // the kernel reaps children itself, and waitpid would find none.
  struct sigaction before {};
  ChildSignalDefault() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGCHLD, &dfl, &before);
  }
  ~ChildSignalDefault() { sigaction(SIGCHLD, &before, nullptr); }
};

// A signal can interrupt waitpid with EINTR, which only means try again; any other failure ends
// the wait. The exit status is dropped.
void wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// owner names the directory: a forked child passes its parent's pid, so the core is filed under
// the server that crashed. signal is only logged.
[[noreturn]] void dump_core(int signal, pid_t owner) {
  const std::string dir = current_dir() + "/cfacoredump/" + std::to_string(owner);
  LogInfo(kLogAlways, 1060, dir.c_str(), signal);
  ::mkdir("cfacoredump", 0700);
  if (::chdir("cfacoredump") == 0) {
    const std::string own = std::to_string(owner);
    ::mkdir(own.c_str(), 0700);
    const int entered = ::chdir(own.c_str());
    (void)entered;  // the core lands where the process stands
  }
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

bool has_install_marker(const std::string& dir) {
  struct stat st {};
  return !dir.empty() && ::stat((dir + "/SysSDLFiles").c_str(), &st) == 0;
}

std::string parent_of(const std::string& dir) {
  const std::size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : dir.substr(0, slash);
}

}  // namespace

// Returns 0 once the fork has worked. A failing exec shows only in the child's log and exit, and
// the child is left for the caller to wait for.
extern "C" int HVNewServer(const char* exe, char* const argv[], const char* dir, const char* env, char* error,
                           pid_t* pid, int instance) {
  LogInfo(2, 1026, start_description(exe, argv, dir).c_str(), 0);
  if (::access(exe, X_OK) != 0) {
    const int e = errno;
    if (pid) *pid = -1;
    char text[kStartErrorMax];
    std::snprintf(text, sizeof text, "access : exename (%s) %d", exe, e);
    copy_bounded(error, kStartErrorMax, text);
    return 1;
  }
  // Output still in stdio buffers would be copied into the child and could be written twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    char text[kStartErrorMax];
    std::snprintf(text, sizeof text, "fork : errno = %d", errno);
    copy_bounded(error, kStartErrorMax, text);
    LogInfo(kLogAlways, 1008, text, 0);
    return 1;
  }
  if (child == 0) run_child(exe, argv, dir, env, instance);
  if (pid) *pid = child;
  return 0;
}

extern "C" void HVHandleCore(int signal, int fork) {
  SupportState& st = support_state();
  ++st.core_count;
  LogInfo(kLogAlways, 1059, "", st.core_count);
  // Calls 1 to 9 go on below; the tenth aborts here without preparing a directory, which ends a
  // loop of faults raised by the handling itself.
  if (st.core_count >= kCoreCallsMax) {
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
  }
  if (!fork) dump_core(signal, ::getpid());
  std::fflush(nullptr);
  ChildSignalDefault keep;
  const pid_t child = ::fork();
  if (child == 0) dump_core(signal, ::getppid());
  if (child > 0) wait_for(child);
}

extern "C" int NotifySlaveFinished(pid_t broker) {
  // kill with 0 or -1 would signal a whole group or every process it may reach, and 1 is init.
  if (broker >= 2) ::kill(broker, SIGUSR1);
  return 0;
}

extern "C" int IsDead(pid_t pid) { return pid < 2 || ::kill(pid, 0) != 0 ? 1 : 0; }

extern "C" int HVAddSysBin(char* list, int size) {
  if (list && size > 1 && list[0] == 0) std::snprintf(list, static_cast<std::size_t>(size), ".");
  return 0;
}

extern "C" int HVServerInstDir(char* out, int size) {
  std::vector<std::string> candidates{parent_of(current_dir())};
  if (const char* bin = std::getenv("SERV_BIN_DIR")) candidates.push_back(parent_of(bin));
  for (const std::string& c : candidates) {
    if (!has_install_marker(c)) continue;
    // One more byte for the NUL: /srv needs a size of 5. Too small a buffer ends the search with
    // out untouched.
    if (static_cast<int>(c.size()) + 1 > size) return 1;
    copy_bounded(out, size, c);
    return 0;
  }
  return 1;
}

extern "C" int GetIPAddress(char* out) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return 0;
  if (char* dot = std::strchr(host, '.')) *dot = 0;
  struct addrinfo hints {}, *res = nullptr;
  hints.ai_family = AF_INET;
  if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return 0;
  const auto* in = reinterpret_cast<const struct sockaddr_in*>(res->ai_addr);
  const bool ok = ::inet_ntop(AF_INET, &in->sin_addr, out, INET_ADDRSTRLEN) != nullptr;
  ::freeaddrinfo(res);
  return ok ? 1 : 0;
}

extern "C" int HVGetIPAddress(char* out) { return GetIPAddress(out); }

extern "C" int HVgetExeVersion(const char* exe, char* out) {
  if (::access(exe, X_OK) != 0) return 0;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
  std::fflush(nullptr);
  ChildSignalDefault keep;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
  }
  if (child == 0) {
    ::dup2(fds[1], 1);
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    char* const args[] = {const_cast<char*>(exe), const_cast<char*>("-v"), nullptr};
    ::execv(exe, args);
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string line;
  char c;
  bool done = false;
  while (!done) {
    ssize_t n = ::read(fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    if (line.size() < kExeVersionMax - 1) line += c;
    else done = true;
  }
  ::close(fds[0]);
  wait_for(child);
  copy_bounded(out, kExeVersionMax, line);
  return 1;
}

extern "C" int HVIsThreaded(void) { return 0; }

extern "C" void HCAGetVerdaneDir(void*, int* length) {
  if (length) *length = 0;
}
