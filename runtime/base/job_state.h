// The job-state block behind SYS(): 229 u32 words kept for the life of the job.
#pragma once

#include "base/base_state.h"

#include <cstddef>
#include <cstdint>


// Word numbers of uGLOB that several modules share.
constexpr int kGlobIntrPending = 0;   // an interrupt is waiting
constexpr int kGlobStma = 1;          // state of the STMA group
constexpr int kGlobLastError = 3;     // SYS(7)
constexpr int kGlobErrNode = 4;       // line node of the last error
constexpr int kGlobErrLine = 5;       // SYS(20)
constexpr int kGlobErrLabel = 6;      // label number of the last error
constexpr int kGlobIntrKind = 7;      // SYS(10)
constexpr int kGlobSys26 = 8;         // SYS(26)
constexpr int kGlobIkeyState = 9;     // interrupt-key state
constexpr int kGlobPort = 30;         // SYS(4): terminal port, -1 none
constexpr int kGlobSerial = 51;       // SYS(29) counter
constexpr int kGlobTimeLeft = 228;    // SYS(22), tenths of a second

// Text fields by byte position, with the longest text each may hold.
constexpr std::size_t kGlobRootAt = 208, kGlobRootMax = 256;
constexpr std::size_t kGlobPerAt = 465, kGlobPerMax = 256;
constexpr std::size_t kGlobPtypeAt = 722, kGlobPtypeMax = 127;
constexpr std::size_t kGlobBackupAt = 850, kGlobBackupMax = 61;

// Zeroes the whole block (start of the job).
void glob_init();
int32_t glob_get(int word);
void glob_set(int word, int32_t value);
// Text fields: set copies at most the field's limit and NUL-ends it; get
// returns the NUL-ended text in place.
void glob_set_text(std::size_t at, std::size_t max, const char* text);
const char* glob_text(std::size_t at);

// The job's root directory (bytes 208 on), as start-up set it.
const char* glob_root();
// SYS(26) cleared.
void uCLRsys26();
// Word 3 (the last run-time error).
void uSETsys7(int e);

// This job's number, its slot in the job table (SYS(9)).
int uPROCno();
void set_job_number(int number);
// Years added to dates (BBYROFFSET, 0 when unset or negative).
int year_offset();
void set_year_offset(int years);
