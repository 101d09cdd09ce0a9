/*
 * Wraps POSIX calls for the framework and sends the failures it reports down one of two paths.
 * Reports from HCA names go to the server log through hca_report; those from HV names go to the
 * hooks kept in support_state(), which hv_error and hv_warning look up at each report. Where both
 * layers need the same work, a helper in the unnamed namespace does it and the exported functions
 * differ in the report path. The hooks have to be installed before the first HV call whose failure
 * should be seen; until then a failure shows only in the result.
 */
#include "support/os_calls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "support/ini_reader.h"
#include "support/log_writer.h"
#include "support/registry_naming.h"
#include "support/bounded_text.h"

namespace {

constexpr int kSystemCallFailed = 1023;

// A text with one "%s" filled with the path.
std::string with_path(const char* format, const char* path) {
  // The format must hold one "%s" and no other conversion. A text longer than 511 characters is
  // cut, which shortens the report but not the path that was opened.
  char buf[512];
  std::snprintf(buf, sizeof buf, format, path);
  return buf;
}

int open_reporting_hca(const char* path, int flags, const char* format) {
  // The mode counts only when flags has O_CREAT, so the same call serves the plain opens as well.
  int fd = ::open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) hca_report(with_path(format, path).c_str(), errno);
  return fd;
}

int open_reporting_hv(const char* path, int flags, const char* format) {
  int fd = ::open(path, flags | O_CLOEXEC, 0666);
  // The temporary text lives until hv_error returns, so a hook that wants to keep it has to copy
  // it.
  if (fd < 0) hv_error(with_path(format, path).c_str(), errno);
  return fd;
}

constexpr int kCreate = O_RDWR | O_CREAT | O_TRUNC;
// With O_APPEND each write goes to the end of the file as it is at that moment, whatever an
// earlier lseek did.
constexpr int kAppend = O_RDWR | O_CREAT | O_APPEND;
constexpr const char* kCreateText = "open(%s, O_CREAT...)";
constexpr const char* kReadWriteText = "open(%s, O_RDWR...)";
constexpr const char* kReadText = "open(%s, O_RDONLY...)";
constexpr const char* kWriteText = "open(%s, O_WRONLY...)";

// A signal to a process named by a number that may come from a shared
// record: 0 and -1 (and below) would reach whole groups, so they are refused.
int signal_process(pid_t pid, int sig) {
  // ESRCH makes a refused pid look like a process that does not exist, and HVIsDead builds on
  // that: pid 0 gives -1 here and 1 there.
  if (pid < 2) {
    errno = ESRCH;
    return -1;
  }
  return ::kill(pid, sig);
}

int signal_storing_error(pid_t pid, int sig, int* error) {
  int r = signal_process(pid, sig);
  // error may be null and is written only on failure. After a success it keeps its old value, so a
  // caller tests the result first.
  if (r != 0 && error) *error = errno;
  return r;
}

void with_slash(std::string& dir) {
  // The test for an empty text must come first because back() is undefined on one. "/tmp" becomes
  // "/tmp/", "/tmp/" stays as it is and an empty text becomes "/".
  if (dir.empty() || dir.back() != '/') dir += '/';
}


void print_wait_status(int status) {
  // The status is the packed value that wait or waitpid stores. WEXITSTATUS, WTERMSIG and WSTOPSIG
  // have a meaning only after their own test has passed, so each is read inside its branch.
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) {
      std::printf("child exit status = 0\n");
    } else {
      std::printf("child process returned unexpected \t\t\t\texit status\n");
      std::printf("expected exit status 0, observed %d\n", WEXITSTATUS(status));
    }
  } else if (WIFSIGNALED(status)) {
    std::printf("child process terminated with signal %d\n", WTERMSIG(status));
  } else if (WIFSTOPPED(status)) {
    std::printf("child process stopped by signal %d", WSTOPSIG(status));
  } else {
    std::printf("can't decode child process exit status (%#x)\n", static_cast<unsigned>(status));
  }
}

// Sets the soft limit on open descriptors and returns the value set, which can be lower than n; -1
// means that nothing was changed. The report path is a parameter so that HCASetMaxFD and
// HVSetMaxFD can share the work.
int set_max_fd(int n, void (*report)(const char*, int)) {
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) {
    report("getrlimit", errno);
    return -1;
  }
  rlim_t want = static_cast<rlim_t>(n);
  // setrlimit refuses a soft limit above the hard one, so the wish is cut down first: 4096 with a
  // hard limit of 1024 sets and returns 1024. The hard limit itself is written back as it was
  // read.
  if (rl.rlim_max != RLIM_INFINITY && want > rl.rlim_max) want = rl.rlim_max;
  rl.rlim_cur = want;
  if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) {
    report("setrlimit", errno);
    return -1;
  }
  return static_cast<int>(want);
}

long cpu_ms(bool user) {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  const struct timeval& tv = user ? ru.ru_utime : ru.ru_stime;
  // Whole milliseconds, the rest dropped: 2 s and 345678 us give 2000 + 345 = 2345.
  return static_cast<long>(tv.tv_sec) * 1000 + static_cast<long>(tv.tv_usec / 1000);
}

void hca_report_int(const char* name, int number) { hca_report(name, number); }

void message_box(const char* text, const char* caption) {
  // The caption comes first and the text on the next line. A null pointer prints as an empty line,
  // since "%s" must not be given null.
  std::fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
}

void dotted(uint32_t address, char* out) {
  struct in_addr a {};
  a.s_addr = address;
  if (!::inet_ntop(AF_INET, &a, out, INET_ADDRSTRLEN)) out[0] = 0;
}

uint32_t from_dotted(const char* text) {
  struct in_addr a {};
  return text && ::inet_pton(AF_INET, text, &a) == 1 ? a.s_addr : INADDR_NONE;
}

void now_with_millis(HVTimeB* out) {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  out->time = tv.tv_sec;
  out->millitm = static_cast<unsigned short>(tv.tv_usec / 1000);
}

// Creates the file (empty, never through a symbolic link) when it is not
// there; the key takes the low byte of id.
key_t key_from_path(const char* path, int id) {
  // ftok fails on a path that does not exist, so the file is made first. The key comes from the
  // file's device and inode numbers, not from its content: deleting and recreating the file can
  // change the key, and processes that are to share one must name the same file.
  int fd = ::open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  // Ids that differ by a multiple of 256 give the same key: 0x141 counts as 0x41.
  return ::ftok(path, id & 0xff);
}

}  // namespace

void hca_report(const char* name, int number) { LogInfo(0, kSystemCallFailed, name, number); }

void hv_error(const char* text, int number) {
  if (HVReportFunc f = support_state().err_func) f(text, number);
}

void hv_warning(const char* text, int number) {
  if (HVReportFunc f = support_state().warn_func) f(text, number);
}

extern "C" {

ssize_t HCAread(int fd, void* buf, size_t size) {
  ssize_t n = ::read(fd, buf, size);
  // The cast keeps the comparison signed; without it -1 would turn into a huge unsigned number and
  // a failed read would pass as complete. A short read is reported too, end of file included, and
  // the number in the report is the size asked for, not errno.
  if (n < static_cast<ssize_t>(size)) hca_report("read", static_cast<int>(size));
  return n;
}
ssize_t HVread(int fd, void* buf, size_t size) {
  ssize_t n = ::read(fd, buf, size);
  if (n < static_cast<ssize_t>(size)) hv_warning("read", static_cast<int>(size));
  return n;
}
ssize_t HCAwrite(int fd, const void* buf, size_t size) {
  ssize_t n = ::write(fd, buf, size);
  // Only -1 is reported. A write that took fewer bytes returns its count silently, so the caller
  // has to compare it with size and send the rest.
  if (n == -1) hca_report("write", static_cast<int>(size));
  return n;
}
ssize_t HVwrite(int fd, const void* buf, size_t size) {
  ssize_t n = ::write(fd, buf, size);
  if (n == -1) hv_warning("write", static_cast<int>(size));
  return n;
}
off_t HCAlseek(int fd, off_t offset, int whence) {
  off_t r = ::lseek(fd, offset, whence);
  if (r == -1) hca_report("lseek", static_cast<int>(offset));
  return r;
}
off_t HVlseek(int fd, off_t offset, int whence) {
  off_t r = ::lseek(fd, offset, whence);
  if (r == -1) hv_warning("lseek", static_cast<int>(offset));
  return r;
}
int HCAexecv(const char* path, char* const argv[]) {
  int r = ::execv(path, argv);
  // execv returns only when it has failed, since a success replaces the running program. The
  // report therefore needs no test.
  hca_report("execv", 0);
  return r;
}
int HVexecv(const char* path, char* const argv[]) {
  int r = ::execv(path, argv);
  hv_warning("execv", 0);
  return r;
}
int HCAshmget(key_t key, size_t size, int flags) {
  int r = ::shmget(key, size, flags);
  if (r == -1) hca_report("shmget", static_cast<int>(key));
  return r;
}
int HCAshmget_nolog(key_t key, size_t size, int flags) { return ::shmget(key, size, flags); }
int HVshmget(key_t key, size_t size, int flags) {
  int r = ::shmget(key, size, flags);
  if (r == -1) hv_warning("shmget", static_cast<int>(key));
  return r;
}
void* HCAshmat(int id, const void* address, int flags) {
  void* p = ::shmat(id, address, flags);
  // shmat signals failure with the address -1 and not with null, so callers have to make this same
  // comparison before they use the pointer.
  if (p == reinterpret_cast<void*>(-1)) hca_report("shmat", id);
  return p;
}
void* HVshmat(int id, const void* address, int flags) {
  void* p = ::shmat(id, address, flags);
  if (p == reinterpret_cast<void*>(-1)) hv_warning("shmat", id);
  return p;
}
int HCAshmdt(const void* address) {
  int r = ::shmdt(address);
  if (r == -1) hca_report("shmdt", 0);
  return r;
}
int HVshmdt(const void* address) {
  int r = ::shmdt(address);
  if (r == -1) hv_warning("shmdt", 0);
  return r;
}
void* HCAmalloc(size_t size) {
  void* p = std::malloc(size);
  if (!p) hca_report("malloc", static_cast<int>(size));
  return p;
}
void* HCArealloc(void* p, size_t size) {
  void* q = std::realloc(p, size);
  // When a request for a non-zero size fails, the old block p is still valid and still the
  // caller's to free. Assigning the result straight over p would lose it.
  if (!q) hca_report("realloc", static_cast<int>(size));
  return q;
}
pid_t HVfork(void) {
  std::fflush(nullptr);  // no buffered output written twice
  pid_t p = ::fork();
  if (p == -1) hv_error("fork", errno);
  return p;
}

key_t HCAftok(const char* path, int id) {
  key_t k = key_from_path(path, id);
  // The report carries the id as the caller gave it, before key_from_path cuts it to its low byte.
  if (k == -1) hca_report("ftok", id);
  return k;
}
key_t HVftok(const char* path, int id) {
  key_t k = key_from_path(path, id);
  if (k == -1) hv_warning("ftok", id);
  return k;
}

void HCAfree(void* p) { std::free(p); }
int HCAclose(int fd) { return ::close(fd); }
int HVclose(int fd) { return ::close(fd); }
int HCAkill(pid_t pid, int sig) { return ::kill(pid, sig); }
int HVkill(pid_t pid, int sig) { return ::kill(pid, sig); }
pid_t HCAgetpid(void) { return ::getpid(); }
pid_t HVgetpid(void) { return ::getpid(); }
// Read this straight after a pass-through call. A wrapper that reports runs log or hook code
// before it returns, and that code may set errno again.
int HCAerrno(void) { return errno; }
int HVerrno(void) { return errno; }
void HCAexit(int status) { std::exit(status); }
void HVexit(int status) { std::exit(status); }
mode_t HCAumask(mode_t mask) { return ::umask(mask); }
mode_t HVumask(mode_t mask) { return ::umask(mask); }
char* HCAgetcwd(char* buf, size_t size) { return ::getcwd(buf, size); }
char* HVgetcwd(char* buf, size_t size) { return ::getcwd(buf, size); }
int HCAmkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int HVmkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int HCAchdir(const char* path) { return ::chdir(path); }
int HVchdir(const char* path) { return ::chdir(path); }
unsigned HCAsleep(unsigned seconds) { return ::sleep(seconds); }
unsigned HVsleep(unsigned seconds) { return ::sleep(seconds); }
DIR* HCAopendir(const char* path) { return ::opendir(path); }
int HCAclosedir(DIR* d) { return ::closedir(d); }
struct dirent* HCAreaddir(DIR* d) { return ::readdir(d); }
DIR* HVopendir(const char* path) { return ::opendir(path); }
int HVclosedir(DIR* d) { return ::closedir(d); }
struct dirent* HVreaddir(DIR* d) { return ::readdir(d); }
void HVrewinddir(DIR* d) { ::rewinddir(d); }
int HVrmdir(const char* path) { return ::rmdir(path); }
int HVchmod(const char* path, mode_t mode) { return ::chmod(path, mode); }
// Zero for both arguments means the calling process and its own pid, so the caller becomes the
// leader of a group of its own.
int HVChangeProcessGroup(void) { return ::setpgid(0, 0); }
int HVCloseExec(int fd) { return ::fcntl(fd, F_SETFD, FD_CLOEXEC); }
time_t HCAtime(time_t* out) { return std::time(out); }
time_t HVtime(time_t* out) { return std::time(out); }

int HCAopen_create(const char* path) { return open_reporting_hca(path, kCreate, kCreateText); }
int HVopen_create(const char* path) { return open_reporting_hv(path, kCreate, kCreateText); }
int HVopen_create_text(const char* path) { return open_reporting_hv(path, kCreate, kCreateText); }
int HCAopen_create_append(const char* path) { return open_reporting_hca(path, kAppend, kCreateText); }
int HVopen_create_append(const char* path) { return open_reporting_hv(path, kAppend, kCreateText); }
int HCAopen_read_write(const char* path) { return open_reporting_hca(path, O_RDWR, kReadWriteText); }
int HVopen_read_write(const char* path) { return open_reporting_hv(path, O_RDWR, kReadWriteText); }
int HVopen_read_write_text(const char* path) { return open_reporting_hv(path, O_RDWR, kReadWriteText); }
int HCAopen_read(const char* path) { return open_reporting_hca(path, O_RDONLY, kReadText); }
int HVopen_read(const char* path) { return open_reporting_hv(path, O_RDONLY, kReadText); }
int HVopen_read_text(const char* path) { return open_reporting_hv(path, O_RDONLY, kReadText); }
int HVopen_write(const char* path) { return open_reporting_hv(path, O_WRONLY, kWriteText); }
int HVopen_write_text(const char* path) { return open_reporting_hv(path, O_WRONLY, kWriteText); }
int HVopen_mode_binary(const char* path, int flags) {
  // Nothing is added to the caller's flags, so here the descriptor is close-on-exec only when the
  // caller passes O_CLOEXEC. The report shows the flags in octal.
  int fd = ::open(path, flags, 0666);
  if (fd < 0) {
    char text[512];
    std::snprintf(text, sizeof text, "open(%s, %o ...)", path, static_cast<unsigned>(flags));
    hv_error(text, errno);
  }
  return fd;
}
int HVopen_mode_binary_sh(const char* path, int flags) { return HVopen_mode_binary(path, flags); }

int HVsemop_with_wait(int semid, int seconds) {
  struct sembuf op {};
  op.sem_num = 0;
  // Taking one blocks while the semaphore is 0. SEM_UNDO is not set, so the kernel does not give
  // the unit back when the process ends; whoever took it has to release it.
  op.sem_op = -1;
  op.sem_flg = 0;
  // Zero means no time limit. An interruption by a signal starts the wait again, and any other
  // error ends it.
  if (seconds == 0) {
    int r;
    do r = ::semop(semid, &op, 1);
    while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : -1;
  }
  struct timespec end {};
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  // The end is fixed once and the time left is worked out anew on each pass, so signals that
  // interrupt the wait cannot lengthen it. The monotonic clock keeps changes of the system time
  // out of it.
  end.tv_sec += seconds;
  for (;;) {
    struct timespec now {}, left {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    left.tv_sec = end.tv_sec - now.tv_sec;
    left.tv_nsec = end.tv_nsec - now.tv_nsec;
    // Borrows a second when the nanoseconds go below zero. With the end at 105 s 200000000 ns and
    // now at 102 s 700000000 ns, the difference 3 s and -500000000 ns becomes 2 s and 500000000
    // ns.
    if (left.tv_nsec < 0) {
      left.tv_nsec += 1000000000L;
      --left.tv_sec;
    }
    // The end has passed. A negative seconds also arrives here on the first pass, without one
    // attempt at the semaphore.
    if (left.tv_sec < 0) return -1;
    if (::semtimedop(semid, &op, 1, &left) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

void HCATempDir(char* out) {
  std::string dir = server_setting("TMPDIR");
  // This has to come before with_slash, which would turn an empty setting into "/", the root
  // directory.
  if (dir.empty()) dir = "/tmp";
  with_slash(dir);
  copy_bounded(out, 256, dir);
}

void HVGetTempPath(int size, char* out) {
  const char* env = std::getenv("TMPDIR");
  // A variable that is set but empty counts as missing, for the same reason as in HCATempDir.
  std::string dir = env && *env ? env : "/tmp";
  with_slash(dir);
  copy_bounded(out, size, dir);
}

void HCAftime(HVTimeB* out) { now_with_millis(out); }
void HVUftime(HVTimeB* out) { now_with_millis(out); }
struct tm* HVlocaltime_r(const time_t* t, struct tm* out) { return ::localtime_r(t, out); }

void HCAabort(void) {
  // The report has to go out first because abort ends the process by SIGABRT and never returns.
  hca_report("HCAabort is called", 0);
  ::sleep(2);
  std::abort();
}
void HVabort(void) {
  hv_warning("HVabort is called", 0);
  ::sleep(2);
  std::abort();
}

int HCAkill_sigusr1(pid_t pid) { return signal_process(pid, SIGUSR1); }
int HVkill_sigusr1(pid_t pid) { return signal_process(pid, SIGUSR1); }
int HCAKillProcess(pid_t pid) { return signal_process(pid, SIGTERM); }
int HCAReallyKillProcess(pid_t pid) { return signal_process(pid, SIGKILL); }
int HVKillNice(pid_t pid, int* error) { return signal_storing_error(pid, SIGTERM, error); }
int HVKillProc(pid_t pid, int* error) { return signal_storing_error(pid, SIGTERM, error); }
int HVKillNasty(pid_t pid, int* error) { return signal_storing_error(pid, SIGKILL, error); }
// Signal 0 delivers nothing; the kernel only checks whether the pid could be signalled.
int HVIsDead(pid_t pid) { return signal_process(pid, 0) != 0 ? 1 : 0; }

void HCAWexitStatus(int status) { print_wait_status(status); }
void HVWexitStatus(int status) { print_wait_status(status); }

int HCASetMaxFD(int n) {
  int r = set_max_fd(n, hca_report_int);
  // Logs the limit that was really set, which set_max_fd may have cut below n.
  if (r >= 0) LogInfo(0, 1092, "", r);
  return r;
}
int HVSetMaxFD(int n) { return set_max_fd(n, hv_error); }

void HCAGetUserName(char* out) {
  const char* login = ::getlogin();
  std::string name = login ? login : "Unknown user";
  if (::isatty(0)) {
    const char* tty = ::ttyname(0);
    // The name, a space and the terminal must leave room for the NUL in 256 bytes, otherwise the
    // name stands alone. "ops" on "/dev/pts/3" needs 3 + 1 + 10 = 14 characters and is joined.
    if (tty && name.size() + 1 + std::strlen(tty) < 256) name = name + " " + tty;
  }
  copy_bounded(out, 256, name);
}

void HVGetUserName(char* out) {
  struct passwd pw {}, *found = nullptr;
  char buf[4096];
  // getpwuid_r also returns 0 when the user has no entry and then leaves found null, so both are
  // tested. pw_name points into buf, so it is copied out before the function returns.
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found) {
    copy_bounded(out, 256, found->pw_name);
    return;
  }
  const char* login = ::getlogin();
  copy_bounded(out, 256, login ? login : "Unknown_user");
}

void HCAMessageBox(void*, const char* text, const char* caption) { message_box(text, caption); }
void HCAMessageBoxSvc(void*, const char* text, const char* caption) { message_box(text, caption); }
void HVMessageBox(void*, const char* text, const char* caption) { message_box(text, caption); }
void HVMessageBoxSvc(void*, const char* text, const char* caption) { message_box(text, caption); }

void HCAmsleep(int ms) {
  // A signal can end this sleep early, and it is not resumed; HVMSsleep sleeps the full time.
  if (ms > 0) ::usleep(static_cast<useconds_t>(ms) * 1000);
}
void HVMSsleep(int ms) {
  if (ms <= 0) return;
  struct timespec ts {};
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // nanosleep stores the time still left in ts, so passing ts as both arguments resumes an
  // interrupted sleep where it stopped. 1500 ms starts as 1 s and 500000000 ns.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
// An ignored signal stays ignored across fork and exec, so programs started later inherit this.
void HVIgnoreHangUp(void) { std::signal(SIGHUP, SIG_IGN); }
long HVCPUusertime(void) { return cpu_ms(true); }
long HVCPUsystime(void) { return cpu_ms(false); }

void HCAStrIPaddr(uint32_t address, char* out) { dotted(address, out); }
void HVStrIPaddr(uint32_t address, char* out) { dotted(address, out); }
uint32_t HCAinet_addr(const char* text) { return from_dotted(text); }
uint32_t HVinet_addr(const char* text) { return from_dotted(text); }

int HCAshm_remove(void) {
  // Size 0 and no IPC_CREAT find an existing segment and never make one. After IPC_RMID the memory
  // lives on until the last attached process detaches.
  int id = ::shmget(cf_smkey(), 0, 0);
  if (id == -1 || ::shmctl(id, IPC_RMID, nullptr) != 0) {
    hca_report("shmctl", errno);
    return -1;
  }
  return 0;
}

int HCAUnix(void) { return 1; }
int HVUnix(void) { return 1; }
int HCAGetDesktopWindow(void) { return 0; }
int HVGetDesktopWindow(void) { return 0; }
void HCAEnableSigs(void) {}
void HVEnableSigs(void) {}
void HCAInitializeCriticalSection(void*) {}
void HCAEnterCriticalSection(void*) {}
void HCALeaveCriticalSection(void*) {}
void HVInitializeCriticalSection(void*) {}
void HVEnterCriticalSection(void*) {}
void HVLeaveCriticalSection(void*) {}
void HVDeleteCriticalSection(void*) {}
void HVendthread(void) {}
int HCAgetThreadId(void) { return 0; }
int HVgetThreadId(void) { return 0; }
int HVbeginthread(void) { return -1; }
void HVGetVerdaneDir(void*, int* length) {
  if (length) *length = 0;
}

// A new function replaces the one before, and null turns these reports off.
void HVSysSetErrFunc(HVReportFunc f) { support_state().err_func = f; }
void HVSysSetWarnFunc(HVReportFunc f) { support_state().warn_func = f; }

const char* HCF_revno(void) { return "3.41.0000"; }

}  // extern "C"
