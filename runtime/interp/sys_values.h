// SYS(n): the numbers a program reads about its job, its state and the
// system; the time and date values; the mapping of error codes to and from
// the host convention that SYS(7) and SYS(31) use.
#pragma once

#include "interp/interp_state.h"

#include <cstdint>
#include <ctime>

// The value of SYS(n); every n outside the table gives 0. SYS never raises
// an error.
int64_t uSYSdo(int32_t n);
// Time and date values of the current time (0 seconds since midnight,
// 1 day, 2 month, 3 year, 12/13/14 seconds/minutes/hours, 27 hhmmss,
// 28 mmddyy, 152 day number, 999 yymmdd, 2028 mmddyyyy); others give 0.
int64_t uSYStod(int32_t n);

// The clock behind the time values (the host's by default).
using SysClock = std::time_t (*)();
void sys_set_clock(SysClock clock);

// Error-code maps: host-convention code to run-time error (SYS(31)) and
// back (SYS(7)).
int32_t uMAPsys31(int32_t e);
int32_t uMAPsys7(int32_t e);
// 1, 2 or 4 for precision 4, 6 or 8.
int32_t uGETprec();
// The cursor, 1-based: its column for 164, else its row (a row of 0 as -1).
int32_t uCURS_pos(int32_t n);
// Lowest channel without a host descriptor, channel 16 excepted; -1 none.
int32_t uNXTchan();

// The last two GOTOs (origin and target line numbers) for SYS(154) to
// SYS(157); flow statements note each jump.
void sys_note_goto(int32_t origin, int32_t target);
void sys_clear_gotos();
