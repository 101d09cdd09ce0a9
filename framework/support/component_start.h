// How a component process is started (executable, arguments, working
// directory, environment, per-service log), how a crashing server leaves a
// core file, how component and broker signal each other, and a few look-ups:
// the machine's address, the installation directory and an executable's
// version text. Programs are always started by fork and exec, never through
// a shell, so that no name is ever read as shell text.
#pragma once

#include <sys/types.h>

constexpr int kStartErrorMax = 256;  // the error text of HVNewServer
constexpr int kExeVersionMax = 32;   // HVgetExeVersion's text with its NUL
constexpr int kCoreCallsMax = 10;    // the tenth call of HVHandleCore aborts at once

extern "C" {
// Starts argv (argv[0] stands for the executable) in dir (null: here) with
// the environment block env (name=value texts, each NUL-ended, ended by an
// empty text; null: none): 0 with the child's pid, 1 with error set.
int HVNewServer(const char* exe, char* const argv[], const char* dir, const char* env, char* error, pid_t* pid,
                int instance);
// Leaves a core file under ./cfacoredump/<pid> (directories 0700) by
// aborting; with fork set a child does it while the caller waits.
void HVHandleCore(int signal, int fork);
// SIGUSR1 to the broker; 0.
int NotifySlaveFinished(pid_t broker);
// 1 when the process is gone (a pid below 2 counts as gone).
int IsDead(pid_t pid);
// An empty program search list becomes "." (the current directory is
// searched only when no list is set); a set one stays as it is. 0.
int HVAddSysBin(char* list, int size);
// 0 with the installation directory (one holding "SysSDLFiles") in out.
int HVServerInstDir(char* out, int size);
// 1 with the machine's first IPv4 address, dotted, in out (16 bytes).
int GetIPAddress(char* out);
int HVGetIPAddress(char* out);
// 1 with the first line (at most 31 characters) that "<exe> -v" writes.
int HVgetExeVersion(const char* exe, char* out);
int HVIsThreaded(void);
void HCAGetVerdaneDir(void* unused, int* length);
}
