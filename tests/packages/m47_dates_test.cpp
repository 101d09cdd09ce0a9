// M47 dates against the run-time calendar: every edit form of $DATE$ from a
// day number and from the packed and decimal input forms, $VDATE's reading
// of each form back to the same day, and the texts it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "base/base_state.h"
#include "base/calendar.h"
#include "packages/m47/m47_dates.h"

namespace {

// The day number of a date as the job's calendar gives it.
int64_t day_number(int year, int month, int day) {
  int32_t jd = 0;
  EXPECT_EQ(DATE_ToJulian(&jd, year, month, day, uBASEDATE, kJulianOffset, uJulianFlags | kJdFullYearIn, uJDWINDOW),
            0);
  return jd;
}

// The calendar's settings as a test changes them, put back after.
struct CalendarSettings {
  int32_t flags = uJulianFlags, base = uBASEDATE, window = uJDWINDOW;
  ~CalendarSettings() {
    uJulianFlags = flags;
    uBASEDATE = base;
    uJDWINDOW = window;
  }
};

const struct Form {
  int out;
  const char* dec31;  // 31 December 1999
  const char* mar07;  // 7 March 2005
} kForms[] = {
    {0, "12/31/99", "03/07/05"},          {1, "31/12/99", "07/03/05"},          {2, "99/12/31", "05/03/07"},
    {3, "31-Dec-99", "07-Mar-05"},        {4, "Dec 31/99", "Mar 07/05"},        {5, "311299", "070305"},
    {6, "123199", "030705"},              {7, "991231", "050307"},              {8, "99-12-31", "05-03-07"},
    {2000, "12/31/1999", "03/07/2005"},   {2001, "31/12/1999", "07/03/2005"},   {2002, "1999/12/31", "2005/03/07"},
    {2003, "31-Dec-1999", "07-Mar-2005"}, {2004, "Dec 31/1999", "Mar 07/2005"}, {2005, "31121999", "07032005"},
    {2006, "12311999", "03072005"},       {2007, "19991231", "20050307"},       {2008, "1999-12-31", "2005-03-07"},
    // A form not in the list writes MM/DD/YY.
    {9, "12/31/99", "03/07/05"},
};

TEST(M47Dates, EveryEditFormOfADayNumber) {
  const int64_t dec31 = day_number(1999, 12, 31), mar07 = day_number(2005, 3, 7);
  for (const Form& f : kForms) {
    EXPECT_EQ(m47_date_text(dec31, 0, f.out), f.dec31) << f.out;
    EXPECT_EQ(m47_date_text(mar07, 0, f.out), f.mar07) << f.out;
    // -1 takes the default input and output forms (0 and 0).
    if (f.out == 0) {
      EXPECT_EQ(m47_date_text(dec31, -1, -1), f.dec31);
    }
  }
}

TEST(M47Dates, PackedAndDecimalInputForms) {
  CalendarSettings keep;
  const struct {
    int64_t d;
    int in, out;
    const char* text;
  } cases[] = {
      {1999 * 65536 + 12 * 256 + 31, 1, 2008, "1999-12-31"},
      {19 * 16777216 + 99 * 65536 + 12 * 256 + 31, 2001, 2008, "1999-12-31"},
      {19991231, 2, 2002, "1999/12/31"},
      {991231, 2, 2002, "0099/12/31"},
      {20050307, 2002, 1, "07/03/05"},
      // Month 13: the name XXX, the number 00.
      {19991331, 2, 3, "31-XXX-99"},
      {19991331, 2, 2004, "XXX 31/1999"},
      {19991331, 2, 1, "31/00/99"},
      {1999 * 65536 + 13 * 256 + 31, 1, 6, "003199"},
  };
  for (const auto& c : cases) EXPECT_EQ(m47_date_text(c.d, c.in, c.out), c.text) << c.d << " " << c.in;
  // With the century byte, input form 1 is read as 2001 is.
  uJulianFlags |= kJdCenturyByte;
  EXPECT_EQ(m47_date_text(20 * 16777216 + 5 * 65536 + 3 * 256 + 7, 1, 2008), "2005-03-07");
}

TEST(M47Dates, EachFormReadsBackToTheSameDay) {
  for (const Form& f : kForms) {
    for (const auto& [y, m, d] : {std::tuple{1999, 12, 31}, std::tuple{2005, 3, 7}, std::tuple{1972, 2, 29}}) {
      const std::string text = m47_date_text(day_number(y, m, d), 0, f.out);
      int64_t back = -7;
      ASSERT_EQ(m47_vdate(text, f.out, 0, &back), 0) << text << " form " << f.out;
      // Without the window a two-digit year is one of the base century.
      const bool full = f.out >= 2000 && f.out <= 2008;
      EXPECT_EQ(back, day_number(full ? y : uBASEDATE + y % 100, m, d)) << text << " form " << f.out;
    }
  }
}

TEST(M47Dates, VdateTextsAndValues) {
  const struct {
    const char* text;
    int edit, in;
    int status;
    int64_t value;
  } cases[] = {
      // Any one non-alphanumeric separator, or none.
      {"25.12.99", 1, 2, 0, 991225},
      {"2512 99", 1, 2, 0, 991225},
      {"25/12/99 and more", 1, 2, 0, 991225},
      {"25/12/99x", 1, 2, 1, 0},
      {"25/12", 1, 2, 1, 0},
      // Five characters in the run-together forms get a leading 0.
      {"12599", 6, 2, 0, 990125},
      {"02/31/99", 0, 2, 1, 0},
      {"02/29/99", 0, 2, 1, 0},
      {"02/29/96", 0, 2, 0, 960229},
      {"31-DEC-99", 3, 2, 0, 991231},
      {"dec 31/99", 4, 2, 0, 991231},
      {"31-Foo-99", 3, 2, 1, 0},
      {"31-Foo-1999", 2003, 2, 1, 0},
      // The four-digit forms keep their century in the decimal and packed
      // values; two-digit texts get one only in 2001 and 2002.
      {"12/31/1999", 2000, 2, 0, 19991231},
      {"1999-12-31", 2008, 2002, 0, 19991231},
      {"31/12/99", 1, 2002, 0, 19991231},
      {"31/12/99", 1, 2001, 0, 19 * 16777216 + 99 * 65536 + 12 * 256 + 31},
      {"31/12/99", 1, 1, 0, 99 * 65536 + 12 * 256 + 31},
      {"31-Dec-1999", 2003, 1, 0, 1999 * 65536 + 12 * 256 + 31},
  };
  for (const auto& c : cases) {
    int64_t v = -7;
    EXPECT_EQ(m47_vdate(c.text, c.edit, c.in, &v), c.status) << c.text << " form " << c.edit;
    if (c.status == 0) {
      EXPECT_EQ(v, c.value) << c.text << " form " << c.edit;
    }
  }
}

TEST(M47Dates, FullYearsOutsideTheWindowAreRefused) {
  CalendarSettings keep;
  uJulianFlags |= kJdWindow;
  uJDWINDOW = 68;
  int64_t v = 0;
  EXPECT_EQ(m47_vdate("12/31/1968", 2000, 0, &v), 0);
  EXPECT_EQ(v, day_number(1968, 12, 31));
  EXPECT_EQ(m47_vdate("12/31/2067", 2000, 0, &v), 0);
  EXPECT_EQ(m47_vdate("12/31/1967", 2000, 0, &v), 1);
  EXPECT_EQ(m47_vdate("01/01/2068", 2000, 0, &v), 1);
  // Two-digit years below the window are the next century's.
  EXPECT_EQ(m47_vdate("03/07/05", 0, 2002, &v), 0);
  EXPECT_EQ(v, 20050307);
  EXPECT_EQ(m47_date_text(day_number(2005, 3, 7), 0, 2008), "2005-03-07");
}

}  // namespace
