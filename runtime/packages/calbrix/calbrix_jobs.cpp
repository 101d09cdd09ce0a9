// COMMON, job control, REPLY, STMA9, XCALL and SECURITY of the dialect.
#include "packages/calbrix/calbrix_jobs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/job_state.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "files/job_table.h"
#include "interp/job_messages.h"
#include "packages/calbrix/calbrix_files.h"
#include "packages/calbrix/calbrix_mode.h"
#include "qrt/usr_interface.h"
#include "store/string_store.h"

namespace {

constexpr const char* kCommonVar = "#COMM$";
constexpr int kForceTextMax = 79;
constexpr int kForceConvertedMax = 255;
constexpr int kReplyMax = 94;
constexpr int kXcallCase = 16;
constexpr int kProgramNameItem = 2;

std::vector<unsigned char> common;  // allocated once, com_len bytes
int com_len = 0;
int com_cur = 0;
int com_clen = 0;

// COMMON size.
void common_routine() {
  uUSRachk("ee");
  const int size = USRnget(1);
  if (size < 1) uCXerror(cx::kCommonSize);
  if (com_len > 0) {
    if (size > com_len) uCXerror(cx::kCommonTooBig);
    com_cur = size;
  } else {
    try {
      common.assign(static_cast<size_t>(size), 0);
    } catch (...) {
      uCXerror(cx::kNotFound);
    }
    com_cur = com_len = size;
  }
  uCXcommon_dim(size);
}

// The target of JOBBYE, JOBIKEY and JOBINT: nothing for an unused slot or a
// number outside the table; a slot whose process is no job of this run-time
// is Calbrix error 81, and so is a failed signal.
void signal_job(int sig) {
  uUSRachk("ee");
  const int job = USRnget(1);
  job_table_refresh();
  const long pid = uJOBlkup(job, nullptr);
  if (pid <= 0) return;
  if (!is_runtime_process(static_cast<uint32_t>(pid))) uCXerror(cx::kSignalFailed);
  if (kill(static_cast<pid_t>(pid), sig) != 0) uCXerror(cx::kSignalFailed);
}

void jobbye() { signal_job(SIGKILL); }
void jobikey() { signal_job(SIGTERM); }
void jobint() { signal_job(SIGINT); }

// The run-time's own program file.
std::string own_program() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<size_t>(n));
}

// The new job: a process group of its own, no terminal, this run-time's
// program as job n running the command. Does not return.
[[noreturn]] void become_forced_job(const std::string& program, int job, const std::string& command) {
  setpgid(0, 0);
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) close(null);
  }
  const std::string slot = "-t" + std::to_string(job);
  char* argv[] = {const_cast<char*>("qrt500"), const_cast<char*>(slot.c_str()),
                  const_cast<char*>(command.c_str()), nullptr};
  execv(program.c_str(), argv);
  std::fprintf(stderr, "exec failed errno=%d\n", errno);
  _exit(1);
}

}  // namespace

std::string calbrix_force_text(const char* text, int length) {
  const int n = std::clamp(length, 0, kForceTextMax);
  std::string command = uBtoA(reinterpret_cast<const unsigned char*>(text), n);
  if (command.size() > kForceConvertedMax) command.resize(kForceConvertedMax);
  return command;
}

namespace {

// FORCE job, command$.
void force() {
  uUSRachk("eex");
  const int job = USRnget(1);
  const std::string command = calbrix_force_text(USRaddr(2), USRalen(2));
  job_table_refresh();
  if (job < 1 || job > uGETmax_jobs() || job == uPROCno()) uCXerror(cx::kJobNumber);
  if (uJOBin_use(job) != 0) uCXerror(cx::kJobInUse);
  const std::string program = own_program();
  int pids[2];
  if (program.empty() || pipe(pids) != 0) uCXerror(cx::kJobNumber);
  pid_t job_pid = -1;
  {
    // The middle process forks the job and ends at once: the job is nobody's
    // child here, and the middle one is reaped now.
    ChildSignalDefault child_signal;
    const pid_t middle = fork();
    if (middle < 0) {
      std::perror("fork");
    } else if (middle == 0) {
      close(pids[0]);
      const pid_t grandchild = fork();
      if (grandchild == 0) {
        close(pids[1]);
        become_forced_job(program, job, command);
      }
      const int32_t sent = grandchild;
      (void)!write(pids[1], &sent, sizeof sent);
      _exit(grandchild < 0 ? 1 : 0);
    } else {
      close(pids[1]);
      int32_t got = -1;
      if (read(pids[0], &got, sizeof got) == static_cast<ssize_t>(sizeof got)) job_pid = got;
      int status = 0;
      while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
      }
    }
    close(pids[0]);
    if (middle < 0) close(pids[1]);
  }
  if (job_pid <= 0 || uJOBsys9(static_cast<uint32_t>(job_pid)) < 0) uCXerror(cx::kJobNumber);
}

// REPLY job, text$: typed into that job's keyboard (into this job's own
// when it is this job).
void reply() {
  uUSRachk("eex");
  const int job = USRnget(1);
  const int n = std::min(USRalen(2), kReplyMax);
  const char* text = n > 0 ? USRaddr(2) : "";
  if (job == uPROCno()) {
    (void)uIPCcpy(text, n);
    return;
  }
  const int r = uSTMBreply(job, text, n);
  if (r != 0) uRTERR(r);
}

// SECURITY x, n.
void security() {
  uUSRachk("een");
  USRnput(2, 1);
}

// XCALL function, s$, mode.
void xcall() {
  uUSRachk("eese");
  if (USRnget(1) != kXcallCase) return;
  const int lower = USRnget(3);
  const int n = USRalen(2);
  char* s = USRaddr(2);
  for (int i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (lower == 0) s[i] = static_cast<char>(std::toupper(c));
    else if (lower == 1) s[i] = static_cast<char>(std::tolower(c));
  }
}

void nothing() {}

}  // namespace

int uCXcommon_clen() { return com_cur; }

void uCXcommon_dim(int size) {
  if (com_cur == 0 || size <= 0) return;
  const int v = cx_string_var(kCommonVar);
  if (v >= 0 && uSSTloc(v) == 0) uSdim(v, size, 0);
}

void uCXcommon_save() {
  if (com_cur == 0) return;
  const int v = cx_string_var(kCommonVar);
  if (v < 0 || uSSTloc(v) == 0) return;
  com_clen = static_cast<int>(uSSTclen(v));
  const int n = std::min(com_cur, static_cast<int>(uSSTmlen(v)));
  std::memcpy(common.data(), uSpos(v), static_cast<size_t>(n));
}

void uCXcommon_load() {
  if (com_cur == 0) return;
  const int v = cx_string_var(kCommonVar);
  if (v < 0) return;
  if (uSSTloc(v) == 0) uSdim(v, com_cur, 0);
  const int n = std::min(com_cur, static_cast<int>(uSSTmlen(v)));
  std::memcpy(uSpos(v), common.data(), static_cast<size_t>(n));
  uSSTpclen(v, static_cast<uint32_t>(std::min(com_clen, static_cast<int>(uSSTmlen(v)))));
}

void uCXstma9() {
  uUSRachk("eese");
  const int item = USRnget(1);
  const int job = USRnget(3);
  job_table_refresh();
  if (job < 1 || job > uGETmax_jobs()) uRTERR(kReplyBadJob);
  const int room = USRsout(2);
  if (uJOBin_use(job) == 0 || item != kProgramNameItem) {
    USRsfix(2, 0);
    return;
  }
  char name[64] = {};
  uGETprog_name(job, name);
  int n = static_cast<int>(std::strlen(name));
  while (n > 0 && name[n - 1] == ' ') --n;
  n = std::min(n, room);
  char* out = USRaddr(2);
  for (int i = 0; i < n; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  USRsfix(2, n);
}

void calbrix_jobs_reset() {
  common.clear();
  com_len = com_cur = com_clen = 0;
}

void calbrix_job_routines(CalbrixRoutine* t) {
  t[4] = common_routine;
  t[13] = force;
  t[20] = jobbye;
  t[21] = jobikey;
  t[22] = jobint;
  t[30] = reply;
  t[41] = security;
  t[48] = xcall;
  t[72] = nothing;  // GETSYSA
}
