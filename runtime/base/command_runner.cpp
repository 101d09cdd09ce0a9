// The shell-command runner.
#include "base/command_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/console.h"
#include "base/host_services.h"
#include "base/terminal.h"
#include "qrt/config_access.h"

namespace {

int setting_bits(const char* name) {
  const char* v = uGETenv(name);
  return v ? std::atoi(v) : 0;
}

// SIGCHLD at its default from before the fork to after the wait, so the
// wait sees the child's status; ignored again afterwards.
class ChildWait {
 public:
  ChildWait() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ok_ = sigaction(SIGCHLD, &dfl, nullptr) == 0;
  }
  ~ChildWait() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGCHLD, &ign, nullptr);
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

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

int run_shell(const char* command) {
  int st = std::system(command);
  return st < 0 ? 127 << 8 : st;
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
  uCONflush();
  screen_release();
  uCONflush();
  int status;
  {
    ChildWait child;
    if (!child.ok()) {
      screen_resume();
      return kErrUnknownHostError;
    }
    status = run_shell(command);
  }
  screen_resume();
  uCONflush();
  return exit_status(status);
}

int systemXNoAtt(const char* command) {
  ChildWait child;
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
    ChildWait child;
    FILE* pipe = popen(command, "r");
    if (!pipe) {
      if (!keep_modes) uKBinit();
      return 10;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
      size_t room = max_len > out.size() ? max_len - out.size() : 0;
      out.append(buf, n < room ? n : room);
    }
    status = pclose(pipe);
  }
  if (!keep_modes) uKBinit();
  if (status < 0) return 10;
  return (exec_return_bits & 1) ? status : exit_status(status);
}

void read_exec_return_setting() { exec_return_bits = setting_bits("BBEXECRETURN"); }
