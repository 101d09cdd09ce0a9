// Console warnings and error report files.
#include "base/error_reports.h"

#include "base/errors.h"
#include "base/job_state.h"
#include "base/signals.h"
#include "base/messages.h"
#include "base/program_name.h"
#include "qrt/config_access.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Sends warnings to a console device and writes error details to a file named after the process
// id. Both paths build a string and hand it to one write loop, and a report file that cannot be
// created falls back to the console path. After a warning, a configured log command may run; the
// two variables here keep its last text and start time, so that a quick repeat does not run it
// again.
std::string last_text;
time_t last_time = 0;

// Loops because write may take only part of the string. A failure other than an interrupting
// signal drops the rest silently, so a full console opened with O_NONBLOCK cannot hold up the job.
void put_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t w = ::write(fd, s.data() + done, s.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

const char* device_name() {
  const char* t = ::ttyname(STDIN_FILENO);
  return t ? t : "none";
}

// Runs the configured command with text as its one argument. The command
// is shell text from the configuration; the text is passed as a positional
// parameter and never becomes part of the command line.
void run_log_command(const char* command, const char* text) {
  ChildSignalDefault child;
  pid_t pid = ::fork();
  if (pid == 0) {
    std::string script = std::string(command) + " \"$1\"";
    ::execl("/bin/sh", "sh", "-c", script.c_str(), "sh", text, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid > 0) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

void uQRBerr_msg(const char* text) {
  const char* dev = uGETenv("BBCONSOLE");
  if (!dev || !*dev) dev = "/dev/console";
  int fd = ::open(dev, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_APPEND);
  char head[256];
  std::snprintf(head, sizeof head, "\n\rQ/RT Warning : From UNIX Pid %d Device %s\n\r",
                static_cast<int>(::getpid()), device_name());
  std::string msg = head;
  msg += "\n\r ";
  msg += text;
  msg += "\n\r\n\r";
  put_all(fd >= 0 ? fd : STDOUT_FILENO, msg);
  if (fd >= 0) ::close(fd);

  const char* cmd = uGETenv("BBERRLOGCMD");
  if (!cmd || !*cmd) return;
  time_t now = ::time(nullptr);
  // The time kept is that of the last run, not of the last warning: the same text at seconds 0, 3
  // and 5 runs the command at 0 and 5.
  if (last_text == text && now - last_time < kErrLogRepeatSeconds) return;
  last_text = text;
  last_time = now;
  run_log_command(cmd, text);
}

void uQRBlog_err_msg(const char* text, int value1, int value2) {
  // Read first, because the calls below may change errno.
  int host_error = errno;
  int pid = static_cast<int>(::getpid());
  std::string name = "QRTERROR." + std::to_string(pid);
  // O_TRUNC makes a later report of the same process replace the earlier one.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    uQRBerr_msg(text ? text : "Write failed");
    return;
  }
  char buf[1024];
  std::string out;
  std::snprintf(buf, sizeof buf, "\n\rQ/RT Error : From Pid %d - %s errno=%d (v1=%d v2=%d)\n\r", pid,
                text ? text : "", host_error, value1, value2);
  out += buf;
  const char* host_text = host_error ? std::strerror(host_error) : nullptr;
  std::snprintf(buf, sizeof buf, "\n\r DG Error message is %s", host_text ? host_text : "null message");
  out += buf;
  const char* prog = uUprognam();
  std::snprintf(buf, sizeof buf, "\n\rProgram: %s\n\rLineNo: %d\n\rPhysicalLineNo: %d\n\r", prog ? prog : "",
                static_cast<int>(glob_get(kGlobErrLine)),
                static_cast<int>(report_physical_line(glob_get(kGlobErrNode))));
  out += buf;
  put_all(fd, out);
  ::close(fd);
}
