// The shell-command runner.
#include "base/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/signals.h"
#include "base/console.h"
#include "base/host_services.h"
#include "base/terminal.h"
#include "qrt/config_access.h"

namespace {

int setting_bits(const char* name) {
  const char* v = uGETenv(name);
  return v ? std::atoi(v) : 0;
}

int exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 255;
}

void screen_release() {
  if (base_hooks().screen_release) base_hooks().screen_release();
}

void screen_resume() {
  if (base_hooks().screen_resume) base_hooks().screen_resume();
}

void flush_print_buffer() {
  if (base_hooks().flush_print_buffer) base_hooks().flush_print_buffer();
}

// The wait for a running command. The interrupt key reaches the command
// from the terminal itself; the job's handler keeps it for the program,
// which takes it at its next statement, once the command has ended. A
// SIGTERM is passed on to the command, so that the job ends in this wait as
// in any other; SIGTERM is unblocked only inside the wait, so none comes
// unseen between the test and the wait.
class CommandWait {
 public:
  explicit CommandWait(pid_t pid) : pid_(pid), pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~CommandWait() {
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  CommandWait(const CommandWait&) = delete;
  CommandWait& operator=(const CommandWait&) = delete;

  // Waits until fd is readable (1) or a signal came (0); -1 when the wait
  // fails.
  int until_readable(int fd) {
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &old);
    pass_termination();
    struct pollfd p = {fd, POLLIN, 0};
    int r = ppoll(&p, 1, nullptr, &old);
    int e = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (r > 0) return 1;
    return e == EINTR ? 0 : -1;
  }

  // The command's wait status once it has ended, -1 when there is none.
  int status() {
    for (;;) {
      int st;
      pid_t r = waitpid(pid_, &st, pidfd_ >= 0 ? WNOHANG : 0);
      if (r == pid_) return st;
      if (r < 0 && errno != EINTR) return -1;
      if (pidfd_ >= 0 && until_readable(pidfd_) < 0) {
        ::close(pidfd_);
        pidfd_ = -1;
      }
      if (pidfd_ < 0) pass_termination();
    }
  }

 private:
  void pass_termination() {
    if (!uSig15 || passed_) return;
    ::kill(pid_, SIGTERM);
    passed_ = true;
  }

  pid_t pid_;
  int pidfd_;
  bool passed_ = false;
};

// The environment a host command starts with: the job's own, with PATH
// replaced by the secure search path while an allow-list is loaded, so that a
// name the list allowed never finds a program the job could have put there.
class CommandEnvironment {
 public:
  CommandEnvironment() {
    if (!oscalls_list_loaded()) return;
    search_ = secure_search_path(std::getenv("PATH"));
    path_entry_ = "PATH=" + search_;
    for (char** e = environ; e && *e; ++e)
      if (std::strncmp(*e, "PATH=", 5) != 0) vars_.push_back(*e);
    vars_.push_back(path_entry_.data());
    vars_.push_back(nullptr);
  }
  char* const* envp() const { return vars_.empty() ? environ : vars_.data(); }

  // Spawns argv[0], looked up on the command's search path when it holds no
  // "/"; false when it cannot be started.
  bool spawn_program(pid_t* pid, const char* const* argv) const {
    char* const* args = const_cast<char* const*>(argv);
    if (vars_.empty()) return posix_spawnp(pid, argv[0], nullptr, nullptr, args, environ) == 0;
    if (std::strchr(argv[0], '/')) return posix_spawn(pid, argv[0], nullptr, nullptr, args, envp()) == 0;
    for (const char* p = search_.c_str();;) {
      const char* colon = std::strchr(p, ':');
      std::string file(p, colon ? static_cast<std::size_t>(colon - p) : std::strlen(p));
      file += "/";
      file += argv[0];
      struct stat st {};
      if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
        return posix_spawn(pid, file.c_str(), nullptr, nullptr, args, envp()) == 0;
      if (!colon) return false;
      p = colon + 1;
    }
  }

 private:
  std::string search_;
  std::string path_entry_;
  std::vector<char*> vars_;
};

// Starts command through the shell; false when it cannot be started.
bool spawn_shell(const char* command, const posix_spawn_file_actions_t* actions, pid_t* pid) {
  char sh[] = "sh";
  char dash_c[] = "-c";
  char* argv[] = {sh, dash_c, const_cast<char*>(command), nullptr};
  const CommandEnvironment env;
  return posix_spawn(pid, "/bin/sh", actions, nullptr, argv, env.envp()) == 0;
}

// The command's wait status (127 as the exit status when no shell started).
int run_shell(const char* command) {
  pid_t pid;
  if (!spawn_shell(command, nullptr, &pid)) return 127 << 8;
  int st = CommandWait(pid).status();
  return st < 0 ? 127 << 8 : st;
}

// The program's wait status, found on PATH and started without a shell (127
// as the exit status when it could not be started).
int run_program(const char* const* argv) {
  pid_t pid;
  if (!CommandEnvironment().spawn_program(&pid, argv)) return 127 << 8;
  int st = CommandWait(pid).status();
  return st < 0 ? 127 << 8 : st;
}

// Runs command with its standard output read into out: at most max_len
// bytes kept, the rest read and dropped. The wait status, or -1 when the
// pipe or the command could not be had.
int run_piped(const char* command, std::string& out, std::size_t max_len) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, p[1], 1);
  pid_t pid;
  bool started = spawn_shell(command, &actions, &pid);
  posix_spawn_file_actions_destroy(&actions);
  ::close(p[1]);
  if (!started) {
    ::close(p[0]);
    return -1;
  }
  CommandWait wait(pid);
  char buf[4096];
  for (;;) {
    int ready = wait.until_readable(p[0]);
    if (ready < 0) break;
    if (ready == 0) continue;
    ssize_t n = ::read(p[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::size_t room = max_len > out.size() ? max_len - out.size() : 0;
    std::size_t got = static_cast<std::size_t>(n);
    out.append(buf, got < room ? got : room);
  }
  ::close(p[0]);
  return wait.status();
}

// The screen handed over around a run that the allow-list let through.
template <typename Run>
int run_with_screen_released(Run run) {
  uCONflush();
  screen_release();
  uCONflush();
  // The command gets no channel descriptor to keep or move while it runs.
  if (const char* v = uGETenv("BBSHUTDOWN"); v && v[0] == 'Y' && base_hooks().park_channels)
    base_hooks().park_channels();
  int status;
  {
    ChildSignalDefault child;
    if (!child.ok()) {
      screen_resume();
      return kErrUnknownHostError;
    }
    status = run();
  }
  screen_resume();
  uCONflush();
  return exit_status(status);
}

}  // namespace

std::string uSHquote(const char* name) {
  std::string q = "'";
  for (const char* p = name; *p; ++p) {
    if (*p == '\'')
      q += "'\\''";
    else
      q += *p;
  }
  q += "'";
  return q;
}

int systemX(const char* command, const char* judged) {
  if (oscalls_command_allowed(judged ? judged : command) != kOSCallsAllowed) return kErrRefusedByOSCalls;
  return run_with_screen_released([command] { return run_shell(command); });
}

int run_host_program(const char* const* argv, const char* judged) {
  if (oscalls_command_allowed(judged) != kOSCallsAllowed) return kErrRefusedByOSCalls;
  return run_with_screen_released([argv] { return run_program(argv); });
}

int run_system_program(const char* const* argv) {
  ChildSignalDefault child;
  if (!child.ok()) return kErrUnknownHostError;
  return run_program(argv);
}

int systemXNoAtt(const char* command) {
  ChildSignalDefault child;
  if (!child.ok()) return kErrUnknownHostError;
  return run_shell(command);
}

int uEXECUTE(const char* command) {
  bool keep_modes = setting_bits("BBPATCH") & 16;
  if (!keep_modes) uKBrestore();
  uCONflush();
  flush_print_buffer();
  int rc = systemX(command);
  if (!keep_modes) uKBinit();
  if (rc != kErrRefusedByOSCalls && rc != kErrUnknownHostError && (exec_return_bits & 2)) rc *= 256;
  return rc;
}

int uEXECPIPE(const char* command, std::string& out, std::size_t max_len) {
  out.clear();
  if (oscalls_command_allowed(command) != kOSCallsAllowed) return kErrRefusedByOSCalls;
  bool keep_modes = setting_bits("BBPATCH") & 16;
  if (!keep_modes) uKBrestore();
  uCONflush();
  flush_print_buffer();
  int status;
  {
    ChildSignalDefault child;
    status = run_piped(command, out, max_len);
  }
  if (!keep_modes) uKBinit();
  if (status < 0) return 10;
  return (exec_return_bits & 1) ? status : exit_status(status);
}

void read_exec_return_setting() { exec_return_bits = setting_bits("BBEXECRETURN"); }
