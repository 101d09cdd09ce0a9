/*
 * Appends a report on a refused exclusive open to a text log: the caller's position, the file
 * control entries matching the file's inode and device, the jobs holding it, and the ps output for
 * those jobs. uLogExclusiveError drives the work; get_files copies entries and job records under
 * the table guard, prints them after giving it back, and hands over the pids. The stream is closed
 * before run_ps starts, because the child opens the log again by name and its output must follow
 * the buffered text.
 */
#include "files/exclusive_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/base_hooks.h"
#include "base/console.h"
#include "base/signals.h"
#include "base/program_name.h"
#include "files/file_control.h"

namespace {

// Bounds both the jobs collected for one entry and the pids passed to ps; holders beyond it are
// left out.
constexpr int kMaxHolders = 256;

// The record's character arrays need not hold a terminator: strnlen stops at n, so a full array
// gives all n characters.
std::string field(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

// The text lives in out, so the pointer is good only while out is unchanged. A job with the
// foreground and focus bits shows " FOC"; with the graphical client bit as well it shows " FOC*",
// as that test alone appends.
const char* show_type(uint16_t type, std::string& out) {
  // A later test wins.
  out = "FREE";
  if (type & kJobForeground) out = " FG ";
  if (type & kJobBackground) out = " BG ";
  if (type & kJobFocus) out = " FOC";
  if (type & kJobScreenManager) out = "QWM";
  if (type & kJobQuery) out = "QSQL";
  if (type & kJobComponent) out = " HCF";
  if (type & kJobGraphicalClient) out += "*";
  return out.c_str();
}

// "ps -f -p<pid> ..." with its output appended to the log: no shell reads
// the log's name or the pids.
void run_ps(const char* log, const long* pids, int n) {
  std::vector<std::string> args = {"ps", "-f"};
  for (int i = 0; i < n; ++i) args.push_back("-p" + std::to_string(pids[i]));
  std::vector<char*> argv;
  // Taken only once args is complete: a later push_back could move the strings and leave stale
  // pointers in argv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ChildSignalDefault child_signal;
  pid_t child = fork();
  if (child == 0) {
    int fd = open(log, O_WRONLY | O_APPEND | O_CLOEXEC);
    // The child ends with _exit so that stdio buffers copied from the parent are not written a
    // second time.
    if (fd < 0) _exit(127);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    execvp("ps", argv.data());
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

void show_job(FILE* out, int job, const JOBREC& r) {
  std::string type;
  show_type(r.type, type);
  char stmt[16];
  if (r.type & kJobStatementFields) std::snprintf(stmt, sizeof stmt, "%5d%s", r.cur_line, r.physical ? "%" : "");
  else std::snprintf(stmt, sizeof stmt, "%5d", r.prev_line);
  // A job with both status bits set shows LOCK, not KBD.
  const char* stat = (r.status & kJobWaitingForLock) ? " LOCK" : (r.status & kJobAtKeyboard) ? "  KBD" : "";
  std::fprintf(out, "%3d %4s %5ld %3d %5s %-5s %-10s %-10s %-7s %-8s %-6s\n", job, type.c_str(),
               static_cast<long>(r.pid), static_cast<int>(static_cast<int16_t>(r.sys4)), stmt, stat,
               field(r.login, sizeof r.login).c_str(), field(r.program, sizeof r.program).c_str(),
               field(r.machine, sizeof r.machine).c_str(), field(r.device, sizeof r.device).c_str(),
               field(r.bbuser, sizeof r.bbuser).c_str());
}

int get_files(FILE* out, const struct stat& status, long* pids, int max) {
  const auto inode = static_cast<uint32_t>(status.st_ino), device = static_cast<uint32_t>(status.st_dev);
  // The entries and records are copied under the guard and written after it.
  struct Holder {
    int entry;
    FCREC rec;
    std::vector<std::pair<int, JOBREC>> jobs;
  };
  std::vector<Holder> holders;
  // If the guard is refused, no entry is collected: the heading is still printed, the count is 0
  // and ps is not run.
  if (uFCguard_take() == 0) {
    for (int i = 0; i < QFC_files(); ++i) {
      const FCREC* e = uFCentry(i);
      // A released shared entry keeps its old inode and device, so an entry with a zero count must
      // not be matched by them.
      if (!e || e->count == 0 || e->inode != inode || e->device != device) continue;
      Holder h{i, *e, {}};
      int jobs[kMaxHolders];
      int n = uFC_get_sys9(i, jobs, kMaxHolders);
      for (int k = 0; k < n; ++k) {
        JOBREC r{};
        // A job whose record cannot be read gets neither a line nor a pid.
        if (uREADjob_copy(jobs[k], &r)) h.jobs.emplace_back(jobs[k], r);
      }
      holders.push_back(std::move(h));
    }
    uFCguard_give(false);
  }
  std::fprintf(out, "\nFile Table contents for this file:\n\n");
  int count = 0;
  for (const Holder& h : holders) {
    std::fprintf(out, "%d, fc_inode = %d, fc_dev = %d, fc_fname = %s, fc_excl = %d\n", h.entry,
                 static_cast<int>(h.rec.inode), static_cast<int>(h.rec.device),
                 field(h.rec.name, sizeof h.rec.name).c_str(), h.rec.exclusive);
    std::fprintf(out, "\nDetails of jobs using this file:\n\n");
    std::fprintf(out, "Job Type  PID  Sys_4 Stmt Stat User       Program    Machine Device   BBUSER\n");
    std::fprintf(out, "--- ----  ---  ----- ---- ---- ----       -------    ------- ------   ------\n");
    for (const auto& [job, r] : h.jobs) {
      show_job(out, job, r);
      if (count < max) pids[count++] = r.pid;
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "\n");
  return count;
}

void uLogExclusiveError(const char* log, int channel, int fd, const char* name, const struct stat& status) {
  int lfd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  FILE* out = lfd >= 0 ? fdopen(lfd, "a") : nullptr;
  if (!out) {
    // fdopen takes over lfd only when it succeeds; otherwise it is closed here.
    if (lfd >= 0) close(lfd);
    char msg[600];
    std::snprintf(msg, sizeof msg, "\n Could not open %s to log exclusive file opening errors for BBLOGEXFAIL\n\n", log);
    uCONstr(msg);
    uCONflush();
    return;
  }
  std::time_t t = std::time(nullptr);
  char when[32] = {};
  ctime_r(&t, when);
  if (char* nl = std::strchr(when, '\n')) *nl = '\0';
  int32_t node = 0, line = 0, label = 0;
  if (base_hooks().current_position) base_hooks().current_position(&node, &line, &label);
  std::fprintf(out,
               "\nBBLOGEXFAIL Error : %s\n - From Pid %d - At Line %d In %s\n\nchan = %d, fd = %d, fname = %s, "
               "inode = %u, dev = %u\n",
               when, static_cast<int>(getpid()), static_cast<int>(line), uUprognam(), channel, fd, name,
               static_cast<unsigned>(status.st_ino), static_cast<unsigned>(status.st_dev));
  long pids[kMaxHolders];
  int n = get_files(out, status, pids, kMaxHolders);
  if (n > 0) {
    std::string list;
    for (int i = 0; i < n; ++i) list += " -p" + std::to_string(pids[i]) + " ";
    std::fprintf(out, "result of  ps -f %s :\n\n", list.c_str());
  }
  std::fclose(out);
  if (n > 0) run_ps(log, pids, n);
}
