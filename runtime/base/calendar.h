// Day numbers and the calendar. A day number counts days with 1 January 1968
// as day 1. One flag word, a base century and a two-digit-year window steer
// both directions of the conversion, so that every dialect's conventions for
// two-digit years, the zero date, dates before 1968 and 16-bit day numbers
// share this one implementation.
#pragma once

#include "base/base_state.h"

#include <cstdint>

// The offset every caller passes: the day count (from 1 January of year 1)
// of 31 December 1967.
constexpr int32_t kJulianOffset = 718431;

// Flag word bits.
constexpr int32_t kJdCheck = 0x1;            // month 1-12 and day within the month
constexpr int32_t kJdMonth13 = 0x2;          // month 13 is January of the next year
constexpr int32_t kJdMonthCarry = 0x4;       // months above 12 carry into years
constexpr int32_t kJdFourYearLeap = 0x8;     // every fourth year is a leap year
constexpr int32_t kJdWindow = 0x10;          // two-digit years through the window
constexpr int32_t kJdResult16 = 0x20;        // result taken modulo 65536
constexpr int32_t kJdInput16 = 0x40;         // day number taken modulo 65536 first
constexpr int32_t kJdZero57418 = 0x80;       // zero date gives day 57418
constexpr int32_t kJdZero57449 = 0x100;      // zero date gives day 57449
constexpr int32_t kJdDayZeroMonth0 = 0x200;  // day 0 gives month 0
constexpr int32_t kJdNoGapAdd = 0x400;       // no day-0 gap; results below 1 + 16384
constexpr int32_t kJdNoGapOld = 0x800;       // no day-0 gap; years before 1968 + 16384
constexpr int32_t kJdRaise = 0x1000;         // date errors raise run-time error 9874
constexpr int32_t kJdFullYearIn = 0x2000;    // years of 1000 and above are full years
constexpr int32_t kJdFullYearOut = 0x4000;   // returned year in full
constexpr int32_t kJdCenturyByte = 0x10000;  // packed dates carry a century byte
constexpr int32_t kJdNoGap = 0x20000;        // no day-0 gap; day 0 is an ordinary day
constexpr int32_t kJdPivot1900 = 0x40000;    // years from 0 up: +100 below the window, +1900
constexpr int32_t kJdClampNegative = 0x80000;  // negative day numbers become 0
constexpr int32_t kJdDayZeroValid = 0x100000;  // day 0 passes the day check

// Date error numbers.
constexpr int kDateErrYear = 1;
constexpr int kDateErrMonth = 2;
constexpr int kDateErrDay = 3;

// Stores in *I_J the day number of Y, M, D (0 after an error). Returns 0, or
// the date error 1 (year), 2 (month) or 3 (day).
int DATE_ToJulian(int32_t* I_J, int32_t Y, int32_t M, int32_t D, int32_t BaseDate,
                  int32_t JulianOffset, int32_t CheckLevel, int32_t jdwindow);
// Stores year, month and day of the day number I_J. Returns 0, or 1 when the
// year lies outside the window (the values computed so far are stored).
int DATE_FromJulian(int32_t I_J, int32_t* I_Y, int32_t* I_M, int32_t* I_D, int32_t BaseDate,
                    int32_t JulianOffset, int32_t CheckLevel, int32_t jdwindow);

// The day count from 1 January of year 1 (day 1) and back. With
// AllowAllCenturies every fourth year is a leap year. A month outside 1 to 12
// carries into the year.
void YMDToJulian(int64_t* I_J, int64_t Y, int64_t M, int64_t D, int AllowAllCenturies);
void JulianToYMD(int64_t I_J, int64_t* I_Y, int32_t* I_M, int32_t* I_D, int AllowAllCenturies);
// The conversion in 4-year cycles from 1968 (day 1 = 1 January 68, every
// fourth year a leap year); the year comes back counted from 1900.
void DGJulianToYMD(int32_t jd, int32_t* ya, int32_t* ma, int32_t* da);
// 1 for a leap year.
int FN_LEAPDAY(int64_t Y, int AllowAllCenturies);

// The error function that date errors go to; without one they are silent.
using DateErrorFunction = void (*)(int eno);
void DATE_SetErrorFunction(DateErrorFunction fn);
void DATE_ClearErrorFunction();
void DATE_Error(int eno);
// The error function of start-up: raises run-time error 9874.
void HandleDateErrors(int eno);

// Start-up: BBDATEWINDOW gives the base century, the window and the window
// flag; then BBJULIANFLAGS, the dialect, the BBCLBXDATE flag, BBZEROJD and
// BBATINPYR give the flag word, the error function and the input year
// digits. The window comes first: the flag word takes bit 0x10 from it.
void uDateWindowInit();
void uJulianFlagsInit();
// The configuration's re-run list (after every stored entry). BBCLBXDATE is
// read only there, at its own place in the list, not by start-up itself;
// the calendar entry runs both initialisers above in order.
void calendar_clbx_date_reinit(const char* name, int at_startup);
void calendar_settings_reinit(const char* name, int at_startup);
