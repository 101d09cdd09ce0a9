// The job's one shell-command runner (under the OSCALLS allow-list), the run
// side of EXECUTE and EXECPIPE, and the quoting of names passed to the shell.
#pragma once

#include "base/error_numbers.h"

#include <cstddef>
#include <string>

// name as one POSIX single-quoted shell word ("'" written as '\'').
std::string uSHquote(const char* name);

// Runs command through the shell with the screen handed over: its exit
// status (0 to 255; 128 + the signal when it was killed), 9873 when the
// allow-list refuses it, 9151 when SIGCHLD cannot be set to its default.
// The list judges judged when given: the command without the redirections
// that a service of the run-time adds to it (its output discarded).
int systemX(const char* command, const char* judged = nullptr);
// A program found on PATH, started without a shell with argv as its
// arguments (argv[0] its name, nullptr after the last), the screen handed
// over as by systemX. The allow-list judges judged, the same command as shell
// text with every argument quoted. Its exit status, 9873 when refused, 9151.
int run_host_program(const char* const* argv, const char* judged);
// The same without the allow-list and the screen hand-over: the raw wait
// status, or 9151.
int systemXNoAtt(const char* command);
// A program the system runs for its own work (the decompressor), argv as for
// run_host_program, found as host commands find theirs (on the secure search
// path while an allow-list is loaded, so never a program the job put on its
// PATH), without the list's judgement or the screen hand-over: the raw wait
// status (127 as the exit status when it could not start), or 9151.
int run_system_program(const char* const* argv);

// EXECUTE: the keyboard in its found modes around systemX (unless BBPATCH
// has bit 16); the status, times 256 when BBEXECRETURN has bit 2.
// BBEXECRETURN is taken by read_exec_return_setting, which only the re-run
// after a stored setting calls: without a stored entry it has no effect.
int uEXECUTE(const char* command);
// EXECPIPE: runs command with its standard output read into out, at most
// max_len bytes kept (the rest is read and dropped). The exit status (the raw
// wait status when BBEXECRETURN has bit 1), 9873 when refused, 10 when the
// pipe cannot be opened.
int uEXECPIPE(const char* command, std::string& out, std::size_t max_len);
void read_exec_return_setting();
