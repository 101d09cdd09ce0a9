/*
 * Converts dates between numeric values and text in both directions. Towards text, decode splits a
 * value into year, month and day, and m47_date_text lays these out in the edit form. Towards a
 * value, read_date parses the text, m47_vdate settles the century, real_date tests the day against
 * the calendar, and only then is the value packed. Both directions depend on the job's shared
 * settings uJulianFlags, uBASEDATE and uJDWINDOW, so the same input can give another result after
 * these change. The uM47 functions at the end only move register contents in and out of these
 * cores.
 */
#include "packages/m47/m47_dates.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/base_state.h"
#include "base/calendar.h"
#include "interp/registers.h"
#include "packages/m47/m47_support.h"

namespace {

constexpr int kDateIn = 3, kDateOut = 4, kDateEdit = 5;
constexpr int kTextMax = 80;
constexpr int32_t kPackedCentury = 16777216;
const char* const kMonths[13] = {"XXX", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Ymd {
  int64_t year = 0;  // in full
  int64_t month = 0;
  int64_t day = 0;
};

bool window_on() { return (uJulianFlags & kJdWindow) != 0; }

// d as year (in full), month and day by input form in.
Ymd decode(int64_t d, int in) {
  Ymd r;
  // Form 1 has two layouts, chosen by kJdCenturyByte. Without the flag everything above the low 16
  // bits is the year, so 132645647 gives 2024, 3, 15.
  if (in == 1 && !(uJulianFlags & kJdCenturyByte)) {
    r.year = d / 65536;
    r.month = (d / 256) % 256;
    r.day = d % 256;
  } else if (in == 1 || in == 2001) {
    // The top byte counts centuries and the next one holds the year within the century: 337117967
    // splits into 20, 24, 3 and 15, which is 15 March 2024.
    r.year = (d / kPackedCentury) * 100 + (d / 65536) % 256;
    r.month = (d / 256) % 256;
    r.day = d % 256;
  } else if (in == 2 || in == 2002) {
    // The year is whatever stands above the last four digits, so 20240315 gives 2024 but 240315
    // gives year 24; no century is added here.
    r.year = d / 10000;
    r.month = (d / 100) % 100;
    r.day = d % 100;
  } else {
    // Clearing kJdFullYearOut makes the calendar hand back the year relative to uBASEDATE, which
    // the next step relies on when it adds the base.
    int32_t y = 0, m = 0, dd = 0;
    (void)DATE_FromJulian(static_cast<int32_t>(d), &y, &m, &dd, uBASEDATE, kJulianOffset,
                          uJulianFlags & ~kJdFullYearOut, uJDWINDOW);
    // With base 1900 and window 50, a returned 24 lies below the window and becomes 2024, while 75
    // becomes 1975.
    r.year = uBASEDATE + y + (window_on() && y < uJDWINDOW ? 100 : 0);
    r.month = m;
    r.day = dd;
  }
  // Month 0 selects "XXX" and prints as 00. This also keeps the index into kMonths within its 13
  // entries, whatever value was passed in.
  if (r.month < 0 || r.month > 12) r.month = 0;
  return r;
}

std::string two(int64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%02lld", static_cast<long long>(v));
  return b;
}
std::string four(int64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%04lld", static_cast<long long>(v));
  return b;
}

// The date errors of the calendar never reach the job's error function
// here: a bad text is a status, never an error.
struct QuietCalendar {
  // Lives for one scope: the destructor puts HandleDateErrors back only if the job's flags ask for
  // raised errors, so every return path restores the setting.
  QuietCalendar() { DATE_ClearErrorFunction(); }
  ~QuietCalendar() {
    if (uJulianFlags & kJdRaise) DATE_SetErrorFunction(HandleDateErrors);
  }
};

// Compares three letters without regard to case; 0 means no such month, which callers treat as a
// bad text.
int month_lookup(const char* name) {
  for (int m = 1; m <= 12; ++m)
    if (strncasecmp(name, kMonths[m], 3) == 0) return m;
  return 0;
}

// The "fields" reading of the two-digit edit forms 0 to 4.
class Fields {
 public:
  // Only a reference to the text is kept, so the string must outlive the Fields object.
  explicit Fields(const std::string& s) : s_(s) {}
  bool number(int64_t* v) {
    if (!digit()) return false;
    *v = s_[p_++] - '0';
    if (digit()) *v = *v * 10 + (s_[p_++] - '0');
    return true;
  }
  // Takes one to four digits. In the forms 0 to 4 the result is later added to uBASEDATE, so with
  // base 1900 a typed 124 stands for 2024.
  bool year(int64_t* v) {
    if (!number(v)) return false;
    for (int k = 0; k < 2 && digit(); ++k) *v = *v * 10 + (s_[p_++] - '0');
    return true;
  }
  // Skips anything that is not a letter before the name, then needs three letters in a row. The
  // position moves past them even if they name no month.
  bool month_name(int64_t* v) {
    while (p_ < s_.size() && !std::isalpha(static_cast<unsigned char>(s_[p_]))) ++p_;
    if (p_ + 3 > s_.size()) return false;
    char name[4] = {s_[p_], s_[p_ + 1], s_[p_ + 2], 0};
    for (int k = 0; k < 3; ++k)
      if (!std::isalpha(static_cast<unsigned char>(name[k]))) return false;
    p_ += 3;
    *v = month_lookup(name);
    return *v != 0;
  }
  // Skips at most one character and accepts none, so form 0 reads both "3/15/24" and "031524" as
  // 15 March.
  void separator() {
    if (p_ < s_.size() && !std::isalnum(static_cast<unsigned char>(s_[p_]))) ++p_;
  }
  // A blank ends the date and whatever follows it is ignored; any other leftover character makes
  // the text bad.
  bool ends() const { return p_ == s_.size() || s_[p_] == ' '; }

 private:
  bool digit() const { return p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_])); }
  const std::string& s_;
  size_t p_ = 0;
};

// Reads day, month and year (the year as typed) from text in edit form.
bool read_date(const std::string& text, int edit, int64_t* day, int64_t* month, int64_t* year) {
  const char* t = text.c_str();
  int a = 0, b = 0, c = 0;
  char mon[4] = {};
  auto done = [&](int64_t* x, int64_t* y, int64_t* z) {
    *x = a;
    *y = b;
    *z = c;
    return true;
  };
  switch (edit) {
    case 5: return std::sscanf(t, "%2d%2d%3d", &a, &b, &c) == 3 && done(day, month, year);
    case 6: return std::sscanf(t, "%2d%2d%3d", &a, &b, &c) == 3 && done(month, day, year);
    case 7:
      // The length decides how wide the year is: "240315" starts with year 24, "1240315" with year
      // 124. Form 8 does the same from 9 characters on, because of its two hyphens.
      return std::sscanf(t, text.size() >= 7 ? "%3d%2d%2d" : "%2d%2d%2d", &a, &b, &c) == 3 && done(year, month, day);
    case 8:
      return std::sscanf(t, text.size() >= 9 ? "%3d-%2d-%2d" : "%2d-%2d-%2d", &a, &b, &c) == 3 &&
             done(year, month, day);
    case 2000: return std::sscanf(t, "%2d/%2d/%4d", &a, &b, &c) == 3 && done(month, day, year);
    case 2001: return std::sscanf(t, "%2d/%2d/%4d", &a, &b, &c) == 3 && done(day, month, year);
    case 2002: return std::sscanf(t, "%4d/%2d/%2d", &a, &b, &c) == 3 && done(year, month, day);
    case 2003:
      if (std::sscanf(t, "%2d-%3s-%4d", &a, mon, &c) != 3) return false;
      b = month_lookup(mon);
      return b != 0 && done(day, month, year);
    case 2004:
      if (std::sscanf(t, "%3s %2d/%4d", mon, &a, &c) != 3) return false;
      b = month_lookup(mon);
      return b != 0 && done(day, month, year);
    case 2005: return std::sscanf(t, "%2d%2d%4d", &a, &b, &c) == 3 && done(day, month, year);
    case 2006: return std::sscanf(t, "%2d%2d%4d", &a, &b, &c) == 3 && done(month, day, year);
    case 2007: return std::sscanf(t, "%4d%2d%2d", &a, &b, &c) == 3 && done(year, month, day);
    case 2008: return std::sscanf(t, "%4d-%2d-%2d", &a, &b, &c) == 3 && done(year, month, day);
    default: break;
  }
  // The fields forms: 0 (and every other value) MM/DD/YY, 1 DD/MM/YY,
  // 2 YY/MM/DD, 3 DD-MON-YY, 4 MON DD/YY.
  Fields f(text);
  // The && chain stops at the first field that fails, and the comma expression steps over a
  // separator before the next field is read.
  bool ok = false;
  switch (edit) {
    case 1: ok = f.number(day) && (f.separator(), f.number(month)) && (f.separator(), f.year(year)); break;
    case 2: ok = f.year(year) && (f.separator(), f.number(month)) && (f.separator(), f.number(day)); break;
    case 3: ok = f.number(day) && (f.separator(), f.month_name(month)) && (f.separator(), f.year(year)); break;
    case 4: ok = f.month_name(month) && (f.separator(), f.number(day)) && (f.separator(), f.year(year)); break;
    default: ok = f.number(month) && (f.separator(), f.number(day)) && (f.separator(), f.year(year)); break;
  }
  return ok && f.ends();
}

// The date survives the calendar's round trip.
bool real_date(int64_t year, int64_t month, int64_t day) {
  // A day that does not exist is refused either by the conversion itself or by the comparison
  // after converting back.
  QuietCalendar quiet;
  // Of the job's flags only the leap-year rule is kept. Years go in and come out in full, so the
  // two-digit window cannot alter the comparison.
  const int32_t f = uJulianFlags & kJdFourYearLeap;
  int32_t jd = 0;
  if (DATE_ToJulian(&jd, static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day),
                    uBASEDATE, kJulianOffset, f + kJdFullYearIn, uJDWINDOW) != 0)
    return false;
  int32_t y = 0, m = 0, d = 0;
  (void)DATE_FromJulian(jd, &y, &m, &d, uBASEDATE, kJulianOffset, f + kJdFullYearOut, uJDWINDOW);
  return y == year && m == month && d == day;
}

// The packed century of the forms 2001 and 2002 when the text gave none.
void make_century(int64_t* century, int64_t* year) {
  if (*century != 0) return;
  // Without a window the year counts on from 1900, so 124 becomes century 20 and year 24. With
  // base 1900 and window 50, year 24 gets century 20 and year 75 gets century 19.
  if (!window_on()) {
    *century = 19 + *year / 100;
    *year %= 100;
  } else {
    *century = uBASEDATE / 100 + (*year < uJDWINDOW ? 1 : 0);
  }
}

}  // namespace

std::string m47_date_text(int64_t d, int in, int out) {
  if (in == -1) in = m47_option(kDateIn);
  if (out == -1) out = m47_option(kDateOut);
  const Ymd r = decode(d, in);
  const int64_t yy = r.year % 100;
  const std::string mon = kMonths[r.month], day = two(r.day), month = two(r.month);
  switch (out) {
    case 1: return day + "/" + month + "/" + two(yy);
    case 2: return two(yy) + "/" + month + "/" + day;
    case 3: return day + "-" + mon + "-" + two(yy);
    case 4: return mon + " " + day + "/" + two(yy);
    case 5: return day + month + two(yy);
    case 6: return month + day + two(yy);
    case 7: return two(yy) + month + day;
    case 8: return two(yy) + "-" + month + "-" + day;
    case 2000: return month + "/" + day + "/" + four(r.year);
    case 2001: return day + "/" + month + "/" + four(r.year);
    case 2002: return four(r.year) + "/" + month + "/" + day;
    case 2003: return day + "-" + mon + "-" + four(r.year);
    case 2004: return mon + " " + day + "/" + four(r.year);
    case 2005: return day + month + four(r.year);
    case 2006: return month + day + four(r.year);
    case 2007: return four(r.year) + month + day;
    case 2008: return four(r.year) + "-" + month + "-" + day;
    default: return month + "/" + day + "/" + two(yy);
  }
}

int m47_vdate(const std::string& given, int edit, int in, int64_t* value) {
  if (edit == -1) edit = m47_option(kDateEdit);
  if (in == -1) in = m47_option(kDateIn);
  std::string text = given.substr(0, kTextMax);
  // Restores a leading zero lost from a run of digits: in form 6 "31524" becomes "031524", where
  // the fixed widths would otherwise take 31 as the month.
  if (edit > 4 && text.size() == 5) text = "0" + text;
  int64_t day = 0, month = 0, year = 0;
  if (!read_date(text, edit, &day, &month, &year)) return 1;
  const bool four_digit = edit >= 2000 && edit <= 2008;
  const int64_t full = year;
  int64_t century = 0;
  if (four_digit) {
    // Input forms other than 0 take any century and split it off for packing. Form 0 with the
    // window on accepts only the hundred years the window covers: base 1900 and window 50 allow
    // 1950 to 2049.
    if (in != 0) {
      century = year / 100;
      year %= 100;
    } else if (window_on()) {
      const int64_t low = uBASEDATE + uJDWINDOW;
      if (year < low || year > low + 99) return 1;
      year %= 100;
    } else {
      year = full - uBASEDATE;
    }
  }
  // real_date needs the year in full, so a two-digit year is completed by the same base and window
  // rule that decode uses: 24 is tested as 2024 with base 1900 and window 50.
  const int64_t check = four_digit ? full : year + (window_on() && year < uJDWINDOW ? 100 : 0) + uBASEDATE;
  if (!real_date(check, month, day)) return 1;
  switch (in) {
    // A text without a century leaves century at 0. "03/15/24" thus packs to 1573647 without the
    // century byte, and "03/15/2024" to 132645647.
    case 1:
      *value = (uJulianFlags & kJdCenturyByte) ? century * kPackedCentury + year * 65536 + month * 256 + day
                                                : (century * 100 + year) * 65536 + month * 256 + day;
      return 0;
    case 2: *value = century * 1000000 + year * 10000 + month * 100 + day; return 0;
    case 2001:
      // Forms 2001 and 2002 always carry a century, so a missing one is filled in before packing;
      // forms 1 and 2 leave it out.
      make_century(&century, &year);
      *value = century * kPackedCentury + year * 65536 + month * 256 + day;
      return 0;
    case 2002:
      make_century(&century, &year);
      *value = century * 1000000 + year * 10000 + month * 100 + day;
      return 0;
    default: {
      // The guard inside real_date has already ended, so this conversion needs its own. It runs
      // with the job's full flag word, plus kJdFullYearIn when the text gave four digits.
      QuietCalendar quiet;
      int32_t jd = 0;
      (void)DATE_ToJulian(&jd, static_cast<int32_t>(four_digit ? full : year), static_cast<int32_t>(month),
                          static_cast<int32_t>(day), uBASEDATE, kJulianOffset,
                          uJulianFlags | (four_digit ? kJdFullYearIn : 0), uJDWINDOW);
      *value = jd;
      return 0;
    }
  }
}

std::string m47_date_operand() {
  return m47_date_text(var_get(uA), static_cast<int>(var_get(B)), static_cast<int>(var_get(ARG[3])));
}

void uM47date() {
  const std::string text = m47_date_operand();
  str_cat_bytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

void uM47vdate() {
  const std::string text(reinterpret_cast<const char*>(str_data(str2)), str2.length);
  int64_t value = 0;
  const int status = m47_vdate(text, static_cast<int>(var_get(ARG[2])), static_cast<int>(var_get(ARG[3])), &value);
  uA = var_make(status);
  // The value register is written only for a good date; after a bad one it keeps its former
  // content.
  if (status == 0) NRES[2] = var_make(value);
}
