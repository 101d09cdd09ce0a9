// The one orderly exit of a job: uEXIT runs the clean-up sequence once
// (the layers above register it as a hook), restores the keyboard unless the
// line hung up, and unwinds to main, which ends the process.
#pragma once

// Thrown by uEXIT after the clean-up; main ends the process with status.
struct JobExit {
  int status;
};

// The exit code of the hang-up exit: no terminal-control call on the line.
constexpr int kHangupExit = 7777;

// The one orderly exit: the clean-up sequence, the keyboard restored unless
// code is 7777 (the hang-up exit), then the process ends with code.
[[noreturn]] void uEXIT(int code);
// The same exit, the process ended from here: for an exit whose callers hold
// nothing that outlives the process (the clean-up sequence frees every
// resource of the job), so that nothing is unwound on the way to main.
[[noreturn]] void uEXITnow(int code);
// Runs the clean-up sequence unless it has run already.
void uCleanupOnExit();
// The code the exit in progress was given (0 before any).
int job_exit_code();
