// Day numbers and the calendar: the two conversions under the flag word, the
// day count from year 1, the 4-year conversion from 1968, the error function
// and the start-up settings.
#include "base/calendar.h"

#include "base/config.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "qrt/config_access.h"

#include <climits>
#include <cstdlib>

namespace {

// Days before each month in a common year, and the month lengths.
constexpr int16_t MONTH_T[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int days_in_mth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days the every-fourth-year count runs ahead of the plain one by 1968.
constexpr int kFourYearShift = 15;
// Zero-date day numbers.
constexpr int32_t kZeroDayM47 = 57418;
constexpr int32_t kZeroDayNative = 57449;
// Added to results below 1 by the no-gap flags, and the 16-bit range.
constexpr int64_t kOldDayBias = 16384;
constexpr int64_t kDay16 = 65536;
// Years beyond this cannot give a 32-bit day number; they are error 1 before
// any arithmetic that could overflow.
constexpr int64_t kYearLimit = 6000000;

DateErrorFunction UserErrorFunction = nullptr;

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t floor_mod(int64_t a, int64_t b) { return a - b * floor_div(a, b); }

// A date error: *I_J stays 0, the error function hears of it.
int to_julian_error(int eno) {
  DATE_Error(eno);
  return eno;
}

// Month and day of day d (1 to 365) of a common year; month 0 and day d when
// no month fits.
void month_of_common_day(int64_t d, int32_t* m, int32_t* day) {
  for (int k = 1; k <= 12; ++k) {
    if (d <= MONTH_T[k]) {
      *m = k;
      *day = static_cast<int32_t>(d - MONTH_T[k - 1]);
      return;
    }
  }
  *m = 0;
  *day = static_cast<int32_t>(d);
}

// A decimal setting made of digits only: 0 when unset or not a number, 1 with
// its value, 2 when it exceeds max (*out = max).
int decimal_setting(const char* name, int64_t max, int64_t* out) {
  const char* v = uGETenv(name);
  if (!v || *v == '\0') return 0;
  int64_t n = 0;
  bool over = false;
  for (const char* p = v; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    if (!over) n = n * 10 + (*p - '0');
    if (n > max) over = true;
  }
  *out = over ? max : n;
  return over ? 2 : 1;
}

}  // namespace

int FN_LEAPDAY(int64_t Y, int AllowAllCenturies) {
  if (Y % 4 != 0) return 0;
  if (AllowAllCenturies) return 1;
  return (Y % 100 != 0 || Y % 400 == 0) ? 1 : 0;
}

void YMDToJulian(int64_t* I_J, int64_t Y, int64_t M, int64_t D, int AllowAllCenturies) {
  const int64_t c = AllowAllCenturies ? 146100 : 146097;
  const int64_t h = AllowAllCenturies ? 36525 : 36524;
  Y += floor_div(M - 1, 12);
  M = floor_mod(M - 1, 12) + 1;
  const int64_t q400 = floor_div(Y - 1, 400);
  const int64_t q100 = (Y - 400 * q400 - 1) / 100;
  const int64_t r = Y - 400 * q400 - 100 * q100;
  const int64_t q4 = (r - 1) / 4;
  int64_t count = c * q400 + h * q100 + 1461 * q4 + 365 * (r - 4 * q4 - 1) + MONTH_T[M - 1] + D;
  if (M > 2 && FN_LEAPDAY(Y, AllowAllCenturies)) ++count;
  *I_J = count;
}

void JulianToYMD(int64_t I_J, int64_t* I_Y, int32_t* I_M, int32_t* I_D, int AllowAllCenturies) {
  const int64_t c = AllowAllCenturies ? 146100 : 146097;
  const int64_t h = AllowAllCenturies ? 36525 : 36524;
  int64_t n = I_J - 1;  // days since 1 January of year 1
  const int64_t q400 = floor_div(n, c);
  n -= q400 * c;
  int64_t q100 = n / h;
  if (q100 > 3) q100 = 3;
  n -= q100 * h;
  const int64_t q4 = n / 1461;
  n -= q4 * 1461;
  int64_t q1 = n / 365;
  if (q1 > 3) q1 = 3;
  n -= q1 * 365;
  const int64_t year = 400 * q400 + 100 * q100 + 4 * q4 + q1 + 1;
  int64_t d = n + 1;  // day of the year
  *I_Y = year;
  if (FN_LEAPDAY(year, AllowAllCenturies)) {
    if (d == 60) {
      *I_M = 2;
      *I_D = 29;
      return;
    }
    if (d > 60) --d;
  }
  month_of_common_day(d, I_M, I_D);
}

void DGJulianToYMD(int32_t jd, int32_t* ya, int32_t* ma, int32_t* da) {
  const int64_t q = floor_div(static_cast<int64_t>(jd) - 1, 1461);
  int64_t r = jd - 1461 * q;  // 1 to 1461
  const int64_t cycle_year = 68 + 4 * q;
  if (r == 60) {
    *ya = static_cast<int32_t>(cycle_year);
    *ma = 2;
    *da = 29;
    return;
  }
  if (r > 59) --r;
  const int64_t y = (r - 1) / 365;
  const int64_t d = r - 365 * y;
  *ya = static_cast<int32_t>(cycle_year + y);
  month_of_common_day(d, ma, da);
}

int DATE_ToJulian(int32_t* I_J, int32_t Y, int32_t M, int32_t D, int32_t BaseDate,
                  int32_t JulianOffset, int32_t CheckLevel, int32_t jdwindow) {
  *I_J = 0;
  const int32_t f = CheckLevel;
  int64_t y = Y;
  int64_t m = M;

  // The year.
  if ((f & kJdPivot1900) && Y >= 0) {
    if (Y < jdwindow) y += 100;
    y += 1900;
  } else if ((f & kJdFullYearIn) && Y >= 1000) {
    if (f & kJdWindow) {
      const int64_t low = static_cast<int64_t>(BaseDate) + jdwindow;
      if (y < low || y > low + 99) return to_julian_error(kDateErrYear);
    }
  } else if (!(f & kJdWindow)) {
    y += BaseDate;
  } else if (Y >= 0 && Y <= 99) {
    y = static_cast<int64_t>(BaseDate) + Y;
    if (Y < jdwindow) y += 100;
  } else {
    return to_julian_error(kDateErrYear);
  }

  // The zero date ends the conversion.
  if (D == 0 && M == 0 && y == 1900) {
    if (f & kJdZero57418)
      *I_J = kZeroDayM47;
    else if (f & kJdZero57449)
      *I_J = kZeroDayNative;
    return 0;
  }

  if (M < 1) return to_julian_error(kDateErrMonth);
  if (f & kJdCheck) {
    if (M > 12) return to_julian_error(kDateErrMonth);
    const int len = days_in_mth[M - 1] + ((M == 2 && FN_LEAPDAY(y, f & kJdFourYearLeap)) ? 1 : 0);
    const int first = (f & kJdDayZeroValid) ? 0 : 1;
    if (D < first || D > len) return to_julian_error(kDateErrDay);
  }

  if ((f & kJdMonth13) && m == 13) {
    m = 1;
    ++y;
  }
  if ((f & kJdMonthCarry) && m > 12) {
    y += (m - 1) / 12;
    m = (m - 1) % 12 + 1;
  }
  // A month that no flag brought into range has no table entry.
  if (m > 12) return to_julian_error(kDateErrMonth);
  if (y > kYearLimit || y < -kYearLimit) return to_julian_error(kDateErrYear);

  int64_t count = 0;
  YMDToJulian(&count, y, m, D, (f & kJdFourYearLeap) ? 1 : 0);
  int64_t r = count - JulianOffset;
  if (f & kJdFourYearLeap) r -= kFourYearShift;

  // There is no day 0: 31 December 1967 is day -1.
  if (r < 1 && !(f & (kJdNoGapAdd | kJdNoGapOld | kJdNoGap))) --r;
  if (r > INT32_MAX || r < INT32_MIN) return to_julian_error(kDateErrDay);

  if ((f & kJdClampNegative) && r < 0) r = 0;
  if ((f & kJdNoGapAdd) && r < 1) r += kOldDayBias;
  if ((f & kJdNoGapOld) && r < 1 && y < 1968) r += kOldDayBias;
  if (f & kJdResult16) r = floor_mod(r, kDay16);
  *I_J = static_cast<int32_t>(r);
  return 0;
}

int DATE_FromJulian(int32_t I_J, int32_t* I_Y, int32_t* I_M, int32_t* I_D, int32_t BaseDate,
                    int32_t JulianOffset, int32_t CheckLevel, int32_t jdwindow) {
  const int32_t f = CheckLevel;
  int64_t j = I_J;
  if ((f & kJdClampNegative) && j < 0) j = 0;
  if (f & kJdInput16) j &= 0xFFFF;

  if (j == 0 && !(f & kJdNoGap)) {
    *I_Y = 68;
    *I_M = (f & kJdDayZeroMonth0) ? 0 : 1;
    *I_D = 0;
    return 0;
  }
  if (j < 0 && !(f & (kJdNoGapAdd | kJdNoGapOld | kJdNoGap))) ++j;

  int64_t y = 0;
  int32_t m = 0;
  int32_t d = 0;
  if ((f & kJdFourYearLeap) && (f & kJdNoGapOld) && j < 0) {
    int32_t y32 = 0;
    DGJulianToYMD(static_cast<int32_t>(j), &y32, &m, &d);
    y = y32;
  } else {
    int64_t count = j + JulianOffset;
    if (f & kJdFourYearLeap) count += kFourYearShift;
    JulianToYMD(count, &y, &m, &d, (f & kJdFourYearLeap) ? 1 : 0);
    y -= BaseDate;
  }

  int err = 0;
  if (f & kJdFullYearOut) {
    y += BaseDate;
  } else if (f & kJdWindow) {
    if (y < jdwindow || y > static_cast<int64_t>(jdwindow) + 99)
      err = kDateErrYear;
    else if (y > 99)
      y -= 100;
  }
  *I_Y = static_cast<int32_t>(y);
  *I_M = m;
  *I_D = d;
  if (err != 0) DATE_Error(err);
  return err;
}

void DATE_SetErrorFunction(DateErrorFunction fn) { UserErrorFunction = fn; }

void DATE_ClearErrorFunction() { UserErrorFunction = nullptr; }

void DATE_Error(int eno) {
  if (UserErrorFunction) UserErrorFunction(eno);
}

void HandleDateErrors(int /*eno*/) { uRTERR(kErrBadDate); }

void uDateWindowInit() {
  int64_t n = 0;
  if (decimal_setting("BBDATEWINDOW", 99999, &n) == 1) {
    uBASEDATE = static_cast<int32_t>(n / 100 * 100);
    uJDWINDOW = static_cast<int32_t>(n % 100);
    date_window_given = 1;
  } else {
    uBASEDATE = 1900;
    uJDWINDOW = 68;
    date_window_given = 0;
  }
}

void uJulianFlagsInit() {
  int64_t n = 0;
  int32_t flags;
  if (decimal_setting("BBJULIANFLAGS", INT32_MAX, &n) == 1)
    flags = static_cast<int32_t>(n);
  else if (is_CLBX || uBBCLBXDATE)
    flags = kJdCheck | kJdFourYearLeap | kJdWindow | kJdDayZeroMonth0;
  else if (is_M47)
    flags = kJdMonthCarry | kJdResult16 | kJdInput16 | kJdZero57418 | kJdNoGapAdd;
  else
    flags = kJdMonth13 | kJdFourYearLeap | kJdResult16 | kJdZero57449 | kJdNoGapOld;

  if (date_window_given) flags |= kJdWindow;
  uBBZEROJD = setting_yes("BBZEROJD") ? 1 : 0;
  if (uBBZEROJD) flags &= ~(kJdZero57418 | kJdZero57449);
  uJulianFlags = flags;

  if (flags & kJdRaise)
    DATE_SetErrorFunction(HandleDateErrors);
  else
    DATE_ClearErrorFunction();

  int64_t digits = 0;
  if (decimal_setting("BBATINPYR", 4, &digits) != 0)
    uBBATINPYR = static_cast<int32_t>(digits < 2 ? 2 : (digits > 4 ? 4 : digits));
  else
    uBBATINPYR = (flags & kJdWindow) ? 2 : 3;
}

void calendar_clbx_date_reinit(const char* /*name*/, int /*at_startup*/) {
  uBBCLBXDATE = setting_yes("BBCLBXDATE") ? 1 : 0;
}

void calendar_settings_reinit(const char* /*name*/, int /*at_startup*/) {
  uDateWindowInit();
  uJulianFlagsInit();
}
