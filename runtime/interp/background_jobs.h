// Jobs that leave the terminal: a background job started by STMB 12, and
// the detach of STMA 16 in place or by forking. Both start this run-time's
// own program file again (never a search of PATH) with "-s" and "hello": a
// job without a terminal that runs the program hello.
#pragma once

// STMB 12: starts a background job and returns its job number, or -1 when
// the start failed or no job record of it came within 20 seconds.
int uSTMB12();
// STMA 16: v 0 goes on without the terminal; any other v forks: the child
// keeps the job (its record, locks and program) in the background and goes
// on with the program, the parent gives the terminal its start modes back
// after 5 seconds and becomes a fresh run-time on it.
void uSTMA16(int v);

// The fatal report "ABORT.<pid>" with text (opened without following a link
// in its place); nothing when it cannot be made.
void write_abort_report(const char* text);
// "Error reopening device %s. UNIX error number is %d\n" to the report, then
// the process ends with status 1.
[[noreturn]] void uReopenError(const char* device);
// Standard input for reading, output and error for writing, on device; a
// failure ends the process through uReopenError.
void reopen_standard_streams(const char* device);
