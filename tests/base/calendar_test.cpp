// Day-number conversions in both directions under the flag word.
#include "base/calendar.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

// The flag words of the three dialects, as start-up builds them.
constexpr int32_t kNative = 0x92A;
constexpr int32_t kCalbrix = 0x219;
constexpr int32_t kM47 = 0x4E4;

// Days from 1 January 1970 of a proleptic-Gregorian date (civil-date
// arithmetic in 400-year eras, independent of the code under test).
int64_t civil_days(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Day number with the day-0 gap: 31 December 1967 is -1.
int64_t reference_day(int64_t y, int64_t m, int64_t d) {
  const int64_t n = civil_days(y, m, d) - civil_days(1967, 12, 31);
  return n <= 0 ? n - 1 : n;
}

int month_length(int64_t y, int m, bool every_fourth) {
  static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = y % 4 == 0 && (every_fourth || y % 100 != 0 || y % 400 == 0);
  return len[m - 1] + (m == 2 && leap ? 1 : 0);
}

struct ToCase {
  int32_t y, m, d, flags, base, window;
  int32_t day;
  int rc;
};

// Records the errors that reach the error function.
std::vector<int> g_seen;
void record_error(int eno) { g_seen.push_back(eno); }

class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    DATE_SetErrorFunction(record_error);
  }
  void TearDown() override { DATE_ClearErrorFunction(); }
};

TEST_F(Conversion, ToDayNumber) {
  const ToCase cases[] = {
      // Day 1 and its neighbours; the missing day 0.
      {68, 1, 1, 0, 1900, 0, 1, 0},
      {68, 12, 31, 0, 1900, 0, 366, 0},
      {70, 1, 1, 0, 1900, 0, 732, 0},
      {67, 12, 31, 0, 1900, 0, -1, 0},
      {67, 12, 30, 0, 1900, 0, -2, 0},
      {67, 12, 31, kJdNoGap, 1900, 0, 0, 0},
      {67, 12, 30, kJdNoGap, 1900, 0, -1, 0},
      {67, 12, 31, kJdNoGapAdd, 1900, 0, 16384, 0},
      {67, 12, 30, kJdNoGapAdd, 1900, 0, 16383, 0},
      {67, 12, 31, kJdNoGapOld, 1900, 0, 16384, 0},
      {67, 12, 31, kJdClampNegative, 1900, 0, 0, 0},
      {0, 1, 1, kJdClampNegative, 1900, 0, 0, 0},
      // Leap years under the plain rule and the every-fourth-year rule.
      {100, 2, 29, kJdCheck, 1900, 0, 11748, 0},
      {100, 3, 1, 0, 1900, 0, 11749, 0},
      {0, 2, 29, kJdCheck, 1900, 0, 0, kDateErrDay},
      {0, 2, 29, kJdCheck | kJdFourYearLeap, 1900, 0, -24778, 0},
      {0, 3, 1, 0, 1900, 0, -24777, 0},
      {0, 3, 1, kJdFourYearLeap, 1900, 0, -24777, 0},
      {200, 2, 29, kJdCheck, 1900, 0, 0, kDateErrDay},
      {68, 2, 29, kJdCheck, 1900, 0, 60, 0},
      {69, 2, 29, kJdCheck | kJdFourYearLeap, 1900, 0, 0, kDateErrDay},
      // The zero date of each dialect, and with the zero-date bits removed.
      {0, 0, 0, kNative, 1900, 68, 57449, 0},
      {0, 0, 0, kM47, 1900, 68, 57418, 0},
      {0, 0, 0, kJdZero57418 | kJdZero57449, 1900, 0, 57418, 0},
      {0, 0, 0, kNative & ~(kJdZero57418 | kJdZero57449), 1900, 68, 0, 0},
      {0, 0, 0, kM47 & ~(kJdZero57418 | kJdZero57449), 1900, 68, 0, 0},
      {0, 0, 0, 0, 1900, 0, 0, 0},
      // Two-digit years through the window 1950.
      {49, 1, 1, kJdWindow, 1900, 50, 29587, 0},
      {50, 1, 1, kJdWindow, 1900, 50, -6574, 0},
      {99, 12, 31, kJdWindow, 1900, 50, 11688, 0},
      {0, 1, 1, kJdWindow, 1900, 50, 11689, 0},
      {100, 1, 1, kJdWindow, 1900, 50, 0, kDateErrYear},
      {-1, 1, 1, kJdWindow, 1900, 50, 0, kDateErrYear},
      // Full years, alone and checked against the window.
      {1968, 1, 1, kJdFullYearIn, 1900, 0, 1, 0},
      {68, 1, 1, kJdFullYearIn, 1900, 0, 1, 0},  // below 1000: relative
      {2049, 1, 1, kJdFullYearIn | kJdWindow, 1900, 50, 29587, 0},
      {1950, 1, 1, kJdFullYearIn | kJdWindow, 1900, 50, -6574, 0},
      {2050, 1, 1, kJdFullYearIn | kJdWindow, 1900, 50, 0, kDateErrYear},
      {1949, 12, 31, kJdFullYearIn | kJdWindow, 1900, 50, 0, kDateErrYear},
      // Years from 0 up around the window, then 1900.
      {5, 6, 15, kJdPivot1900, 1900, 68, 13681, 0},
      {68, 1, 1, kJdPivot1900, 1900, 68, 1, 0},
      {67, 12, 31, kJdPivot1900, 1900, 68, 36525, 0},
      // Month and day checks; month 0 is always an error.
      {68, 0, 5, 0, 1900, 0, 0, kDateErrMonth},
      {68, -3, 5, kJdMonthCarry, 1900, 0, 0, kDateErrMonth},
      {68, 13, 1, kJdCheck, 1900, 0, 0, kDateErrMonth},
      {68, 4, 31, kJdCheck, 1900, 0, 0, kDateErrDay},
      {68, 4, 0, kJdCheck, 1900, 0, 0, kDateErrDay},
      {68, 4, 0, kJdCheck | kJdDayZeroValid, 1900, 0, 91, 0},
      {68, 4, 31, 0, 1900, 0, 122, 0},  // unchecked: runs into 1 May
      // Months beyond December.
      {68, 13, 1, kJdMonth13, 1900, 0, 367, 0},
      {68, 14, 1, kJdMonth13, 1900, 0, 0, kDateErrMonth},
      {68, 13, 1, 0, 1900, 0, 0, kDateErrMonth},
      {68, 25, 1, kJdMonthCarry, 1900, 0, 732, 0},
      {68, 24, 31, kJdMonthCarry, 1900, 0, 731, 0},
      // 16-bit results.
      {247, 6, 1, 0, 1900, 0, 65531, 0},
      {247, 6, 6, 0, 1900, 0, 65536, 0},
      {247, 6, 6, kJdResult16, 1900, 0, 0, 0},
      {247, 6, 7, kJdResult16, 1900, 0, 1, 0},
      {67, 12, 31, kJdResult16, 1900, 0, 65535, 0},
      // Base century other than 1900.
      {5, 6, 15, 0, 2000, 0, 13681, 0},
      {5, 6, 15, kJdWindow, 2000, 0, 13681, 0},
      // Values that cannot make a 32-bit day number are errors, not overflow.
      {INT32_MAX, 1, 1, 0, 1900, 0, 0, kDateErrYear},
      {INT32_MIN, 1, 1, 0, 1900, 0, 0, kDateErrYear},
      {68, INT32_MAX, 1, kJdMonthCarry, 1900, 0, 0, kDateErrYear},
      {68, 2, INT32_MAX, 0, 1900, 0, 0, kDateErrDay},
      {68, 1, INT32_MIN, 0, 1900, 0, 0, kDateErrDay},
  };
  for (const ToCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.y << "-" << c.m << "-" << c.d << " flags 0x" << std::hex
                                      << c.flags << std::dec << " base " << c.base << " window "
                                      << c.window);
    g_seen.clear();
    int32_t day = 12345;
    const int rc = DATE_ToJulian(&day, c.y, c.m, c.d, c.base, kJulianOffset, c.flags, c.window);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(day, c.day);
    const std::vector<int> reported = c.rc == 0 ? std::vector<int>{} : std::vector<int>{c.rc};
    EXPECT_EQ(g_seen, reported);
  }
}

struct FromCase {
  int32_t day, flags, base, window;
  int32_t y, m, d;
  int rc;
};

TEST_F(Conversion, FromDayNumber) {
  const FromCase cases[] = {
      {1, 0, 1900, 0, 68, 1, 1, 0},
      {366, 0, 1900, 0, 68, 12, 31, 0},
      {60, 0, 1900, 0, 68, 2, 29, 0},
      {-1, 0, 1900, 0, 67, 12, 31, 0},
      {-2, 0, 1900, 0, 67, 12, 30, 0},
      {-1, kJdNoGap, 1900, 0, 67, 12, 30, 0},
      {-1, kJdNoGapAdd, 1900, 0, 67, 12, 30, 0},
      // Day 0: the no-date value, unless it is an ordinary day.
      {0, 0, 1900, 0, 68, 1, 0, 0},
      {0, kJdDayZeroMonth0, 1900, 0, 68, 0, 0, 0},
      {0, kJdNoGap, 1900, 0, 67, 12, 31, 0},
      {-7, kJdClampNegative, 1900, 0, 68, 1, 0, 0},
      // 16-bit input.
      {65537, kJdInput16, 1900, 0, 68, 1, 1, 0},
      {-65535, kJdInput16, 1900, 0, 68, 1, 1, 0},
      {65536, kJdInput16, 1900, 0, 68, 1, 0, 0},
      // Full years out, the base century, and the window.
      {1, kJdFullYearOut, 1900, 0, 1968, 1, 1, 0},
      {13681, kJdFullYearOut, 2000, 0, 2005, 6, 15, 0},
      {13681, 0, 2000, 0, 5, 6, 15, 0},
      {13681, kJdWindow, 1900, 68, 5, 6, 15, 0},
      {36525, kJdWindow, 1900, 68, 67, 12, 31, 0},
      {36526, kJdWindow, 1900, 68, 168, 1, 1, kDateErrYear},
      {-6574, kJdWindow, 1900, 50, 50, 1, 1, 0},
      {-6575, kJdWindow, 1900, 50, 49, 12, 31, kDateErrYear},
      {29587, kJdWindow, 1900, 50, 49, 1, 1, 0},
      // The every-fourth-year rule: 2100 has a 29 February.
      {48273, kJdFourYearLeap, 1900, 0, 200, 2, 29, 0},
      {48273, 0, 1900, 0, 200, 3, 1, 0},
      // Negative numbers in 4-year cycles.
      {-5, kJdFourYearLeap | kJdNoGapOld, 1900, 0, 67, 12, 26, 0},
      {-1, kJdFourYearLeap | kJdNoGapOld, 1900, 0, 67, 12, 30, 0},
  };
  for (const FromCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "day " << c.day << " flags 0x" << std::hex << c.flags
                                      << std::dec << " base " << c.base << " window " << c.window);
    g_seen.clear();
    int32_t y = -99, m = -99, d = -99;
    const int rc = DATE_FromJulian(c.day, &y, &m, &d, c.base, kJulianOffset, c.flags, c.window);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    const std::vector<int> reported = c.rc == 0 ? std::vector<int>{} : std::vector<int>{c.rc};
    EXPECT_EQ(g_seen, reported);
  }
}

// Every day from 1600 to 2400 against the Gregorian reference, both ways.
TEST_F(Conversion, AgreesWithGregorianReferenceEveryDay) {
  int64_t expected_prev = 0;
  for (int64_t y = 1600; y <= 2400; ++y) {
    for (int m = 1; m <= 12; ++m) {
      const int len = month_length(y, m, false);
      for (int d = 1; d <= len; ++d) {
        const int64_t want = reference_day(y, m, d);
        int32_t day = 0;
        ASSERT_EQ(DATE_ToJulian(&day, static_cast<int32_t>(y - 1900), m, d, 1900, kJulianOffset,
                                kJdCheck, 0),
                  0);
        ASSERT_EQ(day, want) << y << "-" << m << "-" << d;
        int32_t fy = 0, fm = 0, fd = 0;
        ASSERT_EQ(DATE_FromJulian(day, &fy, &fm, &fd, 1900, kJulianOffset, kJdFullYearOut, 0), 0);
        ASSERT_EQ(fy, y);
        ASSERT_EQ(fm, m);
        ASSERT_EQ(fd, d);
        if (expected_prev != 0) {
          ASSERT_EQ(want - expected_prev, want == 1 ? 2 : 1);
        }
        expected_prev = want;
      }
    }
  }
  EXPECT_TRUE(g_seen.empty());
}

// Under the every-fourth-year rule each year from 1700 to 2300 is counted from
// day 1 = 1 January 1968 with 366 days in every fourth year; both directions.
TEST_F(Conversion, FourYearRuleCountsEveryFourthYearLeap) {
  for (int32_t flags : {kJdFourYearLeap, kJdFourYearLeap | kJdNoGap}) {
    int64_t first = 1;  // day number of 1 January 1968, counted without a gap
    for (int64_t y = 1967; y >= 1700; --y) first -= (y % 4 == 0) ? 366 : 365;
    int64_t n = first;
    for (int64_t y = 1700; y <= 2300; ++y) {
      for (int m = 1; m <= 12; ++m) {
        const int len = month_length(y, m, true);
        for (int d = 1; d <= len; ++d, ++n) {
          const int64_t want = (n <= 0 && !(flags & kJdNoGap)) ? n - 1 : n;
          int32_t day = 0;
          ASSERT_EQ(DATE_ToJulian(&day, static_cast<int32_t>(y - 1900), m, d, 1900, kJulianOffset,
                                  flags | kJdCheck, 0),
                    0);
          ASSERT_EQ(day, want) << y << "-" << m << "-" << d;
          int32_t fy = 0, fm = 0, fd = 0;
          DATE_FromJulian(day, &fy, &fm, &fd, 1900, kJulianOffset, flags | kJdFullYearOut, 0);
          ASSERT_EQ(fy, y);
          ASSERT_EQ(fm, m);
          ASSERT_EQ(fd, d);
        }
      }
    }
  }
}

// Each dialect's flag word takes every day of its range back to itself.
TEST_F(Conversion, DialectFlagsRoundTrip) {
  struct Range {
    int32_t flags, window, first, last;
  };
  const Range ranges[] = {
      {kNative, 0, -16383, 65535},      // native: 16-bit results
      {kM47, 0, 1, 65535},              // M47: 16-bit both ways
      {kCalbrix, 68, 1, 36525},         // Calbrix: the window's hundred years
      {kCalbrix & ~kJdWindow, 0, -30000, 60000},
  };
  for (const Range& r : ranges) {
    for (int32_t day = r.first; day <= r.last; ++day) {
      if (day == 0) continue;
      int32_t y = 0, m = 0, d = 0;
      ASSERT_EQ(DATE_FromJulian(day, &y, &m, &d, 1900, kJulianOffset, r.flags, r.window), 0)
          << std::hex << r.flags << std::dec << " day " << day;
      int32_t back = 0;
      ASSERT_EQ(DATE_ToJulian(&back, y, m, d, 1900, kJulianOffset, r.flags, r.window), 0);
      // The native word keeps years before 1968 above 16384.
      const int32_t want = (r.flags == kNative && day < 0) ? day + 16384 : day;
      ASSERT_EQ(back, want) << std::hex << r.flags << std::dec << " day " << day;
    }
  }
}

// The ends of the 32-bit range come back to themselves, gap or not.
TEST_F(Conversion, EndsOfTheRange) {
  for (int32_t flags : {0, kJdNoGap}) {
    for (int32_t day : {INT32_MAX, INT32_MIN, INT32_MIN + 1}) {
      int32_t y = 0, m = 0, d = 0;
      ASSERT_EQ(DATE_FromJulian(day, &y, &m, &d, 1900, kJulianOffset, flags, 0), 0);
      int32_t back = 0;
      EXPECT_EQ(DATE_ToJulian(&back, y, m, d, 1900, kJulianOffset, flags, 0), 0);
      EXPECT_EQ(back, day) << "flags " << flags << " " << y << "-" << m << "-" << d;
    }
  }
  // One day past the end is an error, not a wrapped number.
  int32_t y = 0, m = 0, d = 0;
  DATE_FromJulian(INT32_MAX, &y, &m, &d, 1900, kJulianOffset, 0, 0);
  int32_t back = 7;
  EXPECT_EQ(DATE_ToJulian(&back, y, m, d + 1, 1900, kJulianOffset, 0, 0), kDateErrDay);
  EXPECT_EQ(back, 0);
}

TEST(CalendarCycles, LeapYears) {
  struct Case {
    int64_t y;
    int plain, every_fourth;
  };
  const Case cases[] = {{1968, 1, 1}, {1969, 0, 0}, {2000, 1, 1}, {1900, 0, 1},
                        {2100, 0, 1}, {2400, 1, 1}, {0, 1, 1},    {-4, 1, 1},
                        {-100, 0, 1}, {1, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(FN_LEAPDAY(c.y, 0), c.plain) << c.y;
    EXPECT_EQ(FN_LEAPDAY(c.y, 1), c.every_fourth) << c.y;
  }
}

// The day count from year 1: day 1 is 1 January of year 1 under both rules,
// and the count runs on without a break through years before 1.
TEST(CalendarCycles, DayCountFromYearOne) {
  for (int all : {0, 1}) {
    int64_t n = 0;
    YMDToJulian(&n, 1, 1, 1, all);
    EXPECT_EQ(n, 1);
    YMDToJulian(&n, 1967, 12, 31, all);
    EXPECT_EQ(n, all ? kJulianOffset + 15 : kJulianOffset);
    YMDToJulian(&n, 0, 12, 31, all);
    EXPECT_EQ(n, 0);
    YMDToJulian(&n, 0, 1, 1, all);
    EXPECT_EQ(n, -365);  // year 0 is a leap year
    for (int64_t count = -800; count <= 800; ++count) {
      int64_t y = 0;
      int32_t m = 0, d = 0;
      JulianToYMD(count, &y, &m, &d, all);
      int64_t back = 0;
      YMDToJulian(&back, y, m, d, all);
      ASSERT_EQ(back, count) << "all " << all;
    }
  }
  // Plain rule against the reference at the ends of 400-year cycles.
  for (int64_t y : {400, 401, 1600, 2000, 2001}) {
    int64_t n = 0;
    YMDToJulian(&n, y, 12, 31, 0);
    EXPECT_EQ(n, civil_days(y, 12, 31) - civil_days(0, 12, 31)) << y;
  }
}

// The 4-year conversion agrees with the every-fourth-year count on both
// sides of 1968.
TEST(CalendarCycles, FourYearCyclesFrom1968) {
  for (int32_t jd = -4000; jd <= 4000; ++jd) {
    int32_t y = 0, m = 0, d = 0;
    DGJulianToYMD(jd, &y, &m, &d);
    int64_t ry = 0;
    int32_t rm = 0, rd = 0;
    JulianToYMD(static_cast<int64_t>(jd) + kJulianOffset + 15, &ry, &rm, &rd, 1);
    ASSERT_EQ(y + 1900, ry) << jd;
    ASSERT_EQ(m, rm) << jd;
    ASSERT_EQ(d, rd) << jd;
  }
  int32_t y = 0, m = 0, d = 0;
  DGJulianToYMD(60, &y, &m, &d);
  EXPECT_EQ((std::vector<int32_t>{y, m, d}), (std::vector<int32_t>{68, 2, 29}));
  DGJulianToYMD(-5, &y, &m, &d);
  EXPECT_EQ((std::vector<int32_t>{y, m, d}), (std::vector<int32_t>{67, 12, 26}));
}

TEST_F(Conversion, ErrorsAreSilentWithoutAnErrorFunction) {
  DATE_ClearErrorFunction();
  int32_t day = 5;
  EXPECT_EQ(DATE_ToJulian(&day, 68, 2, 30, 1900, kJulianOffset, kJdCheck, 0), kDateErrDay);
  EXPECT_EQ(day, 0);
  int32_t y = 0, m = 0, d = 0;
  EXPECT_EQ(DATE_FromJulian(-7000, &y, &m, &d, 1900, kJulianOffset, kJdWindow, 68), kDateErrYear);
  EXPECT_TRUE(g_seen.empty());
}

}  // namespace
