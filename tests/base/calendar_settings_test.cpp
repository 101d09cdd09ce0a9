// Start-up calendar settings: the window, the flag word, the error function
// and the input year digits.
#include "base/calendar.h"
#include "base/dialects.h"
#include "base/errors.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// What a test puts in the environment and the dialect switches before start-up is run. A null
// pointer leaves the variable unset, which differs from an empty string.
struct Settings {
  const char* window;     // BBDATEWINDOW
  const char* flags;      // BBJULIANFLAGS
  const char* zero;       // BBZEROJD
  const char* clbx_date;  // BBCLBXDATE
  const char* in_years;   // BBATINPYR
  int clbx, m47;          // dialect
};

struct Expected {
  int32_t flags, base, window, window_set, in_years, zero;
};

void put(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// The settings live in the environment and in globals, so both are cleared after a test. The error
// function must go too, or a later test's bad date would raise instead of returning its code.
class CalendarSettings : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* n : {"BBDATEWINDOW", "BBJULIANFLAGS", "BBZEROJD", "BBCLBXDATE", "BBATINPYR"})
      unsetenv(n);
    is_CLBX = 0;
    is_M47 = 0;
    uBBCLBXDATE = 0;
    DATE_ClearErrorFunction();
  }
  // Replays the start-up reading. BBCLBXDATE is read first because it can change which dialect's
  // flag word applies, and the window comes before the flags because a given window adds bit 0x10
  // to that word.
  void apply(const Settings& s) {
    put("BBDATEWINDOW", s.window);
    put("BBJULIANFLAGS", s.flags);
    put("BBZEROJD", s.zero);
    put("BBCLBXDATE", s.clbx_date);
    put("BBATINPYR", s.in_years);
    is_CLBX = s.clbx;
    is_M47 = s.m47;
    calendar_clbx_date_reinit("BBCLBXDATE", 1);
    uDateWindowInit();
    uJulianFlagsInit();
  }
};

TEST_F(CalendarSettings, FlagWordWindowAndYearDigits) {
  struct Case {
    Settings in;
    Expected out;
  };
  // Where BBATINPYR is unset, the year digits follow bit 0x10 of the final flag word: 2 when it is
  // set, otherwise 3. That is why the explicit word 2 gives 3 digits even with clbx on. A window
  // of 1950 turns 0x92A into 0x93A, and the bit is added to an explicit word of 0 as well. The
  // zero-date bits are 0x100 and 0x80: BBZEROJD turns 0x92A into 0x82A, 0x4E4 into 0x464 and 384
  // into 0.
  const Case cases[] = {
      // Dialect defaults.
      {{nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0}, {0x92A, 1900, 68, 0, 3, 0}},
      {{nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0}, {0x219, 1900, 68, 0, 2, 0}},
      {{nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1}, {0x4E4, 1900, 68, 0, 3, 0}},
      {{nullptr, nullptr, nullptr, "Y", nullptr, 0, 1}, {0x219, 1900, 68, 0, 2, 0}},
      {{nullptr, nullptr, nullptr, "N", nullptr, 0, 0}, {0x92A, 1900, 68, 0, 3, 0}},
      // The window: base century, two digits, and bit 0x10.
      {{"1950", nullptr, nullptr, nullptr, nullptr, 0, 0}, {0x93A, 1900, 50, 1, 2, 0}},
      {{"2030", nullptr, nullptr, nullptr, nullptr, 0, 1}, {0x4F4, 2000, 30, 1, 2, 0}},
      {{"1999", "0", nullptr, nullptr, nullptr, 0, 0}, {0x10, 1900, 99, 1, 2, 0}},
      {{"19x0", nullptr, nullptr, nullptr, nullptr, 0, 0}, {0x92A, 1900, 68, 0, 3, 0}},
      {{"", nullptr, nullptr, nullptr, nullptr, 0, 0}, {0x92A, 1900, 68, 0, 3, 0}},
      // An explicit flag word wins over the dialect; a bad one is ignored.
      {{nullptr, "2", nullptr, nullptr, nullptr, 1, 0}, {0x2, 1900, 68, 0, 3, 0}},
      {{nullptr, "0x10", nullptr, nullptr, nullptr, 0, 0}, {0x92A, 1900, 68, 0, 3, 0}},
      {{nullptr, "99999999999", nullptr, nullptr, nullptr, 0, 1}, {0x4E4, 1900, 68, 0, 3, 0}},
      // BBZEROJD removes the zero-date bits.
      {{nullptr, nullptr, "Y", nullptr, nullptr, 0, 0}, {0x82A, 1900, 68, 0, 3, 1}},
      {{nullptr, nullptr, "Y", nullptr, nullptr, 0, 1}, {0x464, 1900, 68, 0, 3, 1}},
      {{nullptr, "384", "Y", nullptr, nullptr, 0, 0}, {0, 1900, 68, 0, 3, 1}},
      // Input year digits, clamped to 2..4.
      {{nullptr, nullptr, nullptr, nullptr, "4", 0, 0}, {0x92A, 1900, 68, 0, 4, 0}},
      {{nullptr, nullptr, nullptr, nullptr, "1", 0, 0}, {0x92A, 1900, 68, 0, 2, 0}},
      {{nullptr, nullptr, nullptr, nullptr, "0", 0, 0}, {0x92A, 1900, 68, 0, 2, 0}},
      {{nullptr, nullptr, nullptr, nullptr, "7", 0, 0}, {0x92A, 1900, 68, 0, 4, 0}},
      {{nullptr, nullptr, nullptr, nullptr, "123456789012345678901", 0, 0},
       {0x92A, 1900, 68, 0, 4, 0}},
      {{"1950", nullptr, nullptr, nullptr, "3", 0, 0}, {0x93A, 1900, 50, 1, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "window " << (c.in.window ? c.in.window : "-") << " flags "
                 << (c.in.flags ? c.in.flags : "-") << " zero " << (c.in.zero ? c.in.zero : "-")
                 << " years " << (c.in.in_years ? c.in.in_years : "-") << " clbx " << c.in.clbx
                 << " m47 " << c.in.m47);
    apply(c.in);
    EXPECT_EQ(uJulianFlags, c.out.flags);
    EXPECT_EQ(uBASEDATE, c.out.base);
    EXPECT_EQ(uJDWINDOW, c.out.window);
    EXPECT_EQ(date_window_given, c.out.window_set);
    EXPECT_EQ(uBBATINPYR, c.out.in_years);
    EXPECT_EQ(uBBZEROJD, c.out.zero);
  }
}

// The settings as start-up leaves them steer the conversions: the window 1950
// splits the two-digit years, and BBZEROJD makes the zero date day 0.
TEST_F(CalendarSettings, SettingsSteerTheConversions) {
  apply({"1950", nullptr, nullptr, nullptr, nullptr, 1, 0});
  struct Case {
    int32_t two_digits, day, full_year;
  };
  // Two-digit years below the window's 50 fall in the next century. Counting 1 January 1968 as day
  // 1 gives 29587 for 2049. 1 January 1950 lies 6574 days before that date, so its value of -6574
  // leaves day 0 unused in between.
  for (const Case& c : {Case{49, 29587, 2049}, Case{50, -6574, 1950}}) {
    int32_t day = 0;
    int32_t y = 0, m = 0, d = 0;
    ASSERT_EQ(DATE_ToJulian(&day, c.two_digits, 1, 1, uBASEDATE, kJulianOffset, uJulianFlags,
                            uJDWINDOW),
              0);
    EXPECT_EQ(day, c.day);
    EXPECT_EQ(DATE_FromJulian(day, &y, &m, &d, uBASEDATE, kJulianOffset, uJulianFlags, uJDWINDOW),
              0);
    EXPECT_EQ(y, c.two_digits);
    // The same day is converted again with the full-year bit added, since the flag word in force
    // returns the year in two digits.
    DATE_FromJulian(day, &y, &m, &d, uBASEDATE, kJulianOffset, uJulianFlags | kJdFullYearOut,
                    uJDWINDOW);
    EXPECT_EQ(y, c.full_year);
  }

  int32_t day = 0;
  for (int m47 : {0, 1}) {
    apply({nullptr, nullptr, nullptr, nullptr, nullptr, 0, m47});
    DATE_ToJulian(&day, 0, 0, 0, uBASEDATE, kJulianOffset, uJulianFlags, uJDWINDOW);
    EXPECT_EQ(day, m47 ? 57418 : 57449);
    apply({nullptr, nullptr, "Y", nullptr, nullptr, 0, m47});
    // Set to a nonzero value first, so that the 0 expected below must come from the conversion.
    day = 1;
    DATE_ToJulian(&day, 0, 0, 0, uBASEDATE, kJulianOffset, uJulianFlags, uJDWINDOW);
    EXPECT_EQ(day, 0);
  }
}

// Bit 0x1000 installs the start-up error function: a bad date becomes
// run-time error 9874; without the bit the error is silent.
TEST_F(CalendarSettings, RaiseBitMakesDateErrorsRunTimeErrors) {
  // The word is given in decimal because the hexadecimal form is ignored, as the "0x10" row of the
  // table shows.
  apply({nullptr, "4097", nullptr, nullptr, nullptr, 0, 0});  // 0x1000 | 0x1
  int32_t day = 3;
  try {
    DATE_ToJulian(&day, 68, 2, 30, uBASEDATE, kJulianOffset, uJulianFlags, uJDWINDOW);
    ADD_FAILURE() << "no run-time error";
  } catch (const LoopJump& j) {
    EXPECT_EQ(j.error, kErrBadDate);
  }
  // The day is set to 0 even though the call ended by raising.
  EXPECT_EQ(day, 0);

  // apply() does not clear the error function, so this also shows that a word without the bit
  // silences errors after one that had it.
  apply({nullptr, "1", nullptr, nullptr, nullptr, 0, 0});
  EXPECT_EQ(DATE_ToJulian(&day, 68, 2, 30, uBASEDATE, kJulianOffset, uJulianFlags, uJDWINDOW),
            kDateErrDay);
}

// The re-run after a stored entry picks up a changed window. BBCLBXDATE
// counts only once its re-run entry has read it.
TEST_F(CalendarSettings, ReinitReadsTheSettingsAgain) {
  apply({nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0});
  setenv("BBDATEWINDOW", "2010", 1);
  calendar_settings_reinit("BBDATEWINDOW", 0);
  EXPECT_EQ(uBASEDATE, 2000);
  EXPECT_EQ(uJDWINDOW, 10);
  // The dialect's 0x92A with bit 0x10 for the window that is now given.
  EXPECT_EQ(uJulianFlags, 0x93A);

  unsetenv("BBDATEWINDOW");
  setenv("BBCLBXDATE", "Y", 1);
  uDateWindowInit();
  uJulianFlagsInit();
  // The two init calls alone leave BBCLBXDATE unnoticed, so the word is the plain dialect default
  // again.
  EXPECT_EQ(uJulianFlags, 0x92A);
  // The order matters: this call reads the variable, and the next one recomputes the flag word
  // from what was read, giving 0x219.
  calendar_clbx_date_reinit("BBCLBXDATE", 0);
  calendar_settings_reinit("BBCLBXDATE", 0);
  EXPECT_EQ(uJulianFlags, 0x219);
}

}  // namespace
