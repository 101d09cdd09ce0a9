#include "interp/background_jobs.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/job_state.h"
#include "base/terminal.h"
#include "files/job_table.h"

namespace {

constexpr const char* kNullDevice = "/dev/null";
constexpr int kJobSearchPasses = 20;     // one second apart
constexpr unsigned kDetachPauseSeconds = 5;
// Test seam, read from the process environment: the program file started in
// place of this run-time's own.
constexpr const char* kTestExec = "QRTTEST_EXEC";

// Starts this run-time's program file as a job without a terminal running
// hello; returns only when the start failed (errno tells why).
void exec_runtime() {
  char path[PATH_MAX];
  const char* test = std::getenv(kTestExec);
  if (test) {
    std::snprintf(path, sizeof path, "%s", test);
  } else {
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) return;
    path[n] = '\0';
  }
  char* const argv[] = {const_cast<char*>("qrt500"), const_cast<char*>("-s"), const_cast<char*>("hello"), nullptr};
  execv(path, argv);
}

// The job record of pid: its number, searched once a second while the
// process lives, at most 20 times; -1 when none came.
int job_of_child(pid_t pid) {
  for (int pass = 0; pass < kJobSearchPasses; ++pass) {
    if (int n = job_of_pid(static_cast<uint32_t>(pid)); n > 0) return n;
    if (kill(pid, 0) != 0 && errno == ESRCH) return -1;
    if (pass + 1 < kJobSearchPasses) sleep(1);
  }
  return -1;
}

void report_fork_failure(int e) { std::fprintf(stderr, "fork failed errno=%d\n", e); }

}  // namespace

void write_abort_report(const char* text) {
  char name[32];
  std::snprintf(name, sizeof name, "ABORT.%d", static_cast<int>(getpid()));
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  ssize_t w = ::write(fd, text, std::strlen(text));
  (void)w;
  ::close(fd);
}

void uReopenError(const char* device) {
  const int e = errno;
  char text[512];
  std::snprintf(text, sizeof text, "Error reopening device %s. UNIX error number is %d\n", device, e);
  write_abort_report(text);
  _exit(1);
}

void reopen_standard_streams(const char* device) {
  const int in = ::open(device, O_RDONLY);
  if (in < 0) uReopenError(device);
  const int out = ::open(device, O_WRONLY);
  if (out < 0) uReopenError(device);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) uReopenError(device);
  if (in > 2) ::close(in);
  if (out > 2) ::close(out);
}

int uSTMB12() {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    report_fork_failure(errno);
    return -1;
  }
  if (child == 0) {
    setpgid(0, 0);
    reopen_standard_streams(kNullDevice);
    exec_runtime();
    char text[64];
    std::snprintf(text, sizeof text, "execlp failed errno=%d\n", errno);
    write_abort_report(text);
    _exit(1);
  }
  return job_of_child(child);
}

void uSTMA16(int v) {
  std::fflush(nullptr);
  if (v == 0) {
    reopen_standard_streams(kNullDevice);
    uAllRedirected();
    for (int fd = 0; fd <= 2; ++fd) SetTTYName(fd);
    return;
  }
  const uint32_t old_pid = static_cast<uint32_t>(getpid());
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    reopen_standard_streams(kNullDevice);
    uAllRedirected();
    for (int fd = 0; fd <= 2; ++fd) SetTTYName(fd);
    // The job, its locks and its record go on in this process.
    uNEWpid(old_pid, static_cast<uint32_t>(getpid()));
    uBGsys4();
    glob_set(kGlobPort, -1);
    return;
  }
  sleep(kDetachPauseSeconds);
  if (child < 0) report_fork_failure(errno);
  if (!in_redirected) tcsetattr(0, TCSANOW, &save_tio);
  exec_runtime();
  std::fprintf(stderr, "execlp failed errno=%d\n", errno);
  _exit(1);
}
