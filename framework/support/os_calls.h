// The framework's two thin layers over the operating system. An HCA
// wrapper reports a failing call through the server log (message 1023 at
// level 0, with the call's name and a number); an HV wrapper reports
// through the error and warning hooks that its user installs (none
// installed: silent). Both give back the system's result unchanged: the
// report is their only addition. Every framework process is single-threaded,
// so the thread and critical-section calls do nothing.
//
// Files the wrappers create get mode 0666 (less the umask) and are opened
// close-on-exec, so that a component started by the broker inherits none of
// them.
#pragma once

#include <dirent.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include "support/support_state.h"

// Seconds and milliseconds of a moment (HCAftime, HVUftime).
struct HVTimeB {
  time_t time;
  unsigned short millitm;
};

extern "C" {

// ---- reporting wrappers (same arguments and result as the system call) ----
ssize_t HCAread(int fd, void* buf, size_t size);
ssize_t HVread(int fd, void* buf, size_t size);
ssize_t HCAwrite(int fd, const void* buf, size_t size);
ssize_t HVwrite(int fd, const void* buf, size_t size);
off_t HCAlseek(int fd, off_t offset, int whence);
off_t HVlseek(int fd, off_t offset, int whence);
int HCAexecv(const char* path, char* const argv[]);
int HVexecv(const char* path, char* const argv[]);
int HCAshmget(key_t key, size_t size, int flags);
int HCAshmget_nolog(key_t key, size_t size, int flags);
int HVshmget(key_t key, size_t size, int flags);
void* HCAshmat(int id, const void* address, int flags);
void* HVshmat(int id, const void* address, int flags);
int HCAshmdt(const void* address);
int HVshmdt(const void* address);
void* HCAmalloc(size_t size);
void* HCArealloc(void* p, size_t size);
pid_t HVfork(void);
key_t HCAftok(const char* path, int id);
key_t HVftok(const char* path, int id);

// ---- plain pass-through ----
void HCAfree(void* p);
int HCAclose(int fd);
int HVclose(int fd);
int HCAkill(pid_t pid, int sig);
int HVkill(pid_t pid, int sig);
pid_t HCAgetpid(void);
pid_t HVgetpid(void);
int HCAerrno(void);
int HVerrno(void);
[[noreturn]] void HCAexit(int status);
[[noreturn]] void HVexit(int status);
mode_t HCAumask(mode_t mask);
mode_t HVumask(mode_t mask);
char* HCAgetcwd(char* buf, size_t size);
char* HVgetcwd(char* buf, size_t size);
int HCAmkdir(const char* path, mode_t mode);
int HVmkdir(const char* path, mode_t mode);
int HCAchdir(const char* path);
int HVchdir(const char* path);
unsigned HCAsleep(unsigned seconds);
unsigned HVsleep(unsigned seconds);
DIR* HCAopendir(const char* path);
int HCAclosedir(DIR* d);
struct dirent* HCAreaddir(DIR* d);
DIR* HVopendir(const char* path);
int HVclosedir(DIR* d);
struct dirent* HVreaddir(DIR* d);
void HVrewinddir(DIR* d);
int HVrmdir(const char* path);
int HVchmod(const char* path, mode_t mode);
int HVChangeProcessGroup(void);
int HVCloseExec(int fd);
time_t HCAtime(time_t* out);
time_t HVtime(time_t* out);

// ---- opening files: the descriptor, or -1 with the failure reported ----
int HCAopen_create(const char* path);          // read-write, create, truncate
int HVopen_create(const char* path);
int HVopen_create_text(const char* path);
int HCAopen_create_append(const char* path);   // read-write, create, append
int HVopen_create_append(const char* path);
int HCAopen_read_write(const char* path);
int HVopen_read_write(const char* path);
int HVopen_read_write_text(const char* path);
int HCAopen_read(const char* path);
int HVopen_read(const char* path);
int HVopen_read_text(const char* path);
int HVopen_write(const char* path);
int HVopen_write_text(const char* path);
int HVopen_mode_binary(const char* path, int flags);  // the caller's flags
int HVopen_mode_binary_sh(const char* path, int flags);

// ---- semaphores, temporary directory, time ----
// Waits to take one from semaphore 0 of the set, at most seconds when not 0:
// 0 done, -1 failed or timed out. The wait never touches the alarm.
int HVsemop_with_wait(int semid, int seconds);
// The setting TmpDir (default "/tmp"), ending in "/"; out holds 256 bytes.
void HCATempDir(char* out);
// The environment variable TMPDIR (default "/tmp"), ending in "/".
void HVGetTempPath(int size, char* out);
void HCAftime(HVTimeB* out);
void HVUftime(HVTimeB* out);
struct tm* HVlocaltime_r(const time_t* t, struct tm* out);

// ---- processes ----
[[noreturn]] void HCAabort(void);
[[noreturn]] void HVabort(void);
// Signals to a process: a pid below 2 is refused (-1, ESRCH) and never
// signalled, since 0 and -1 would reach a whole group.
int HCAkill_sigusr1(pid_t pid);
int HVkill_sigusr1(pid_t pid);
int HCAKillProcess(pid_t pid);
int HCAReallyKillProcess(pid_t pid);
int HVKillNice(pid_t pid, int* error);
int HVKillProc(pid_t pid, int* error);
int HVKillNasty(pid_t pid, int* error);
// 1 when the process is gone (a signal 0 fails, or the pid is below 2).
int HVIsDead(pid_t pid);
void HCAWexitStatus(int status);
void HVWexitStatus(int status);
int HCASetMaxFD(int n);
int HVSetMaxFD(int n);
// The login name (with the terminal's name when standard input is one);
// out holds 256 bytes.
void HCAGetUserName(char* out);
void HVGetUserName(char* out);
void HCAMessageBox(void* unused, const char* text, const char* caption);
void HCAMessageBoxSvc(void* unused, const char* text, const char* caption);
void HVMessageBox(void* unused, const char* text, const char* caption);
void HVMessageBoxSvc(void* unused, const char* text, const char* caption);
void HCAmsleep(int ms);
void HVMSsleep(int ms);
void HVIgnoreHangUp(void);
long HVCPUusertime(void);
long HVCPUsystime(void);

// ---- addresses: the dotted form of an address in network order (out
// holds 16 bytes), and back; a text that is no dotted address gives
// INADDR_NONE ----
void HCAStrIPaddr(uint32_t address, char* out);
void HVStrIPaddr(uint32_t address, char* out);
uint32_t HCAinet_addr(const char* text);
uint32_t HVinet_addr(const char* text);

// Removes the registry segment of cf_smkey; failure reports "shmctl".
int HCAshm_remove(void);

// ---- fixed results ----
int HCAUnix(void);
int HVUnix(void);
int HCAGetDesktopWindow(void);
int HVGetDesktopWindow(void);
void HCAEnableSigs(void);
void HVEnableSigs(void);
void HCAInitializeCriticalSection(void* section);
void HCAEnterCriticalSection(void* section);
void HCALeaveCriticalSection(void* section);
void HVInitializeCriticalSection(void* section);
void HVEnterCriticalSection(void* section);
void HVLeaveCriticalSection(void* section);
void HVDeleteCriticalSection(void* section);
void HVendthread(void);
int HCAgetThreadId(void);
int HVgetThreadId(void);
int HVbeginthread(void);
void HVGetVerdaneDir(void* unused, int* length);

// ---- the HV hooks ----
void HVSysSetErrFunc(HVReportFunc f);
void HVSysSetWarnFunc(HVReportFunc f);

// The library's revision text.
const char* HCF_revno(void);
}

// The two report paths, for the framework's own modules.
void hca_report(const char* name, int number);
void hv_error(const char* text, int number);
void hv_warning(const char* text, int number);
