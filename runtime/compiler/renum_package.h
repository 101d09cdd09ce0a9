// The call package "RENUM": renumbering, the undefined-line report,
// renaming a variable, duplicating lines and line stripping, reached from
// the prompt or a program by their routine names. RENUMBB and RNAM hand the
// work to the BASIC utility programs RENUM and RNAM (found through BBLIB):
// the program goes out as source text to a work file, a hand-over block in
// COMMON names the file and the request, and the job SWAPs to the utility,
// which rewrites the file and calls FINISH_RENUM or FINISH_RNAM (ABORT_...
// when it gives up). The finish routines come back to the caller's level,
// erase the program and enter the rewritten file.
//
// The work file is job-private ("REN" with the process id and random
// letters, in the current directory) and removed once entered; the part of
// COMMON that the block covers is kept and put back.
#pragma once

// Routine numbers, in the order of the package's names.
namespace renum_routine {
constexpr int kRenum = 0, kUndef = 1, kRnam = 2, kDup = 3, kFinishRenum = 4, kAbortRenum = 5,
              kFinishRnam = 6, kAbortRnam = 7, kRenumbb = 8, kLstrip = 9;
}

// Registers the package: 0, or -1 when a name is taken (the job goes on
// without it).
int uRENUMinit();
// The package's dispatcher: the routine of the running CALL.
void uRENUM();
// The job's end: the work file of a request that no utility finished or gave
// up is removed.
void renum_end_of_job();

// The hand-over block of a request: each field followed by five NULs.
// Returns its length in bytes.
int renum_hand_over(const char* const* fields, int count, unsigned char* block, int size);
// True when name is a name RNAM accepts: a letter, then letters, digits,
// "_" and "?" ("#" too in the Calbrix dialect), and at most one final
// suffix "%", "#", "|" or "$".
bool rnam_name_ok(const char* name);
