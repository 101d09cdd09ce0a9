// Value buffers of an ODBC cursor: binding sizes and the conversions between
// record fields and buffer values.
#include "packages/odbc/odbc_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qrt/byte_order.h"

namespace {

constexpr int kDateText = 23;   // characters of a date text sent
constexpr int kDateValue = 24;  // bytes of a date value in a buffer
constexpr int kMaxDecimal = 10;
constexpr double tento[kMaxDecimal + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

// The environment switches, looked up once per job (-1: not yet).
struct Switches {
  int us = -1, us_out = -1, debug = -1;
} g_switches;

bool env_switch(int& cached, const char* name) {
  if (cached < 0) cached = std::getenv(name) ? 1 : 0;
  return cached == 1;
}

bool is_number(const SQL_FIELD& f) { return f.type == kFieldUnsigned || f.type == kFieldSigned; }
bool is_long(const SQL_FIELD& f) { return is_number(f) && f.decimal == 0 && f.length < 5; }
bool is_date(const SQL_FIELD& f) { return f.type >= kFieldDate && f.type <= kFieldDateTimeX; }
bool has_time(const SQL_FIELD& f) { return f.type == kFieldDateTime || f.type == kFieldDateTimeX; }
double scale(const SQL_FIELD& f) { return tento[std::min<int>(f.decimal, kMaxDecimal)]; }

// The bytes a field's value takes in a buffer, and its alignment.
std::size_t slot_size(const SQL_FIELD& f) {
  if (is_number(f)) return is_long(f) ? 4 : 8;
  if (is_date(f)) return kDateValue;
  return static_cast<std::size_t>(f.length) + 1;
}
std::size_t slot_align(const SQL_FIELD& f) { return is_number(f) ? slot_size(f) : 1; }

// A record number field of n bytes: unsigned, or two's complement.
double record_number(const unsigned char* p, int n, bool is_signed) {
  if (n <= 0) return 0;
  if (n <= 8) {
    const uint64_t u = be_get(p, n);
    if (!is_signed) return static_cast<double>(u);
    const int shift = 64 - 8 * n;
    const int64_t s = static_cast<int64_t>(u << shift) >> shift;
    return static_cast<double>(s);
  }
  // Wider than 64 bits: a negative value is read through its complement, so
  // that small magnitudes stay exact.
  const bool negative = is_signed && (p[0] & 0x80);
  double v = 0;
  for (int i = 0; i < n; ++i) v = v * 256 + (negative ? 255 - p[i] : p[i]);
  return negative ? -(v + 1) : v;
}

// value stored in a field of n bytes, the low bytes kept; a field wider
// than 8 bytes is filled with the sign.
void put_number(unsigned char* p, int n, uint64_t value, bool negative) {
  if (n <= 0) return;
  const int low = std::min(n, 8);
  std::memset(p, negative ? 0xFF : 0, static_cast<std::size_t>(n - low));
  be_put(p + (n - low), value, low);
}

// Rounds v x 10^d to an integer, clamped to what the field's sign allows
// (NaN gives 0), and stores it.
void store_double(unsigned char* p, const SQL_FIELD& f, double v) {
  const double scaled = v * scale(f);
  if (f.type == kFieldUnsigned) {
    double r = std::floor(scaled + 0.5);
    uint64_t u = 0;
    if (!(r > 0)) u = 0;  // also NaN and negatives
    else if (r >= 18446744073709551615.0) u = UINT64_MAX;
    else u = static_cast<uint64_t>(r);
    put_number(p, f.length, u, false);
    return;
  }
  double m = std::floor(std::fabs(scaled) + 0.5);
  uint64_t mag = 0;
  if (!(m > 0)) mag = 0;
  else if (m >= 9223372036854775807.0) mag = INT64_MAX;
  else mag = static_cast<uint64_t>(m);
  const bool negative = scaled < 0 && mag != 0;
  put_number(p, f.length, negative ? ~mag + 1 : mag, negative);
}

int two_digits(const char* text, int n, int at) {
  if (at + 1 >= n) return 0;
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
  return (a - '0') * 10 + (b - '0');
}

// Copies a fetched string into a field of its own length, filled first with
// fill; unless NULL at most the returned length, then trailing NULs and
// blanks become end.
void store_text(unsigned char* field, int length, const unsigned char* value, SQLLEN returned, bool null, char fill,
                char end) {
  std::memset(field, static_cast<unsigned char>(fill), static_cast<std::size_t>(length));
  if (!null) {
    SQLLEN n = length;
    if (returned >= 0 && returned < n) n = returned;
    // The value's own terminator ends it too: a driver that wrote fewer
    // characters than it reported leaves no stale bytes behind.
    const void* nul = std::memchr(value, 0, static_cast<std::size_t>(n));
    if (nul) n = static_cast<const unsigned char*>(nul) - value;
    std::memcpy(field, value, static_cast<std::size_t>(n));
  }
  for (int i = length - 1; i >= 0 && (field[i] == 0 || field[i] == ' '); --i) field[i] = static_cast<unsigned char>(end);
}

}  // namespace

SQLSMALLINT ConvertTypeToODBC_C(const SQL_FIELD& f) {
  if (is_number(f)) return is_long(f) ? SQL_C_LONG : SQL_C_DOUBLE;
  return SQL_C_CHAR;
}

SQLSMALLINT ConvertCtoSQL(const SQL_FIELD& f) {
  if (is_number(f)) return is_long(f) ? SQL_INTEGER : SQL_DOUBLE;
  if (f.type == kFieldVariable || f.type == kFieldBoolean) return SQL_VARCHAR;
  return SQL_CHAR;
}

int input_value_size(const SQL_FIELD& f) {
  if (is_number(f)) return is_long(f) ? 4 : 8;
  if (is_date(f)) return kDateText;
  if (f.type == kFieldVariable) return f.length + 1;
  if (f.type == kFieldBoolean) return 1;
  return f.length;
}

int output_value_size(const SQL_FIELD& f) {
  if (is_number(f)) return is_long(f) ? 4 : 8;
  if (is_date(f)) return kDateValue;
  if (f.type == kFieldBoolean) return 2;
  return f.length + 1;
}

std::size_t buffer_layout(int n, const SQL_FIELD* fields, std::size_t* offsets) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    const std::size_t a = slot_align(fields[i]);
    at = (at + a - 1) / a * a;
    if (offsets) offsets[i] = at;
    at += slot_size(fields[i]);
  }
  return at;
}

std::size_t buffer_size(int n, const SQL_FIELD* fields) { return buffer_layout(n, fields, nullptr); }

SQLLEN bound_length(const SQL_FIELD& f) {
  if (f.type == kFieldVariable) return SQL_NTS;
  if (is_date(f)) return kDateText;
  return f.length;
}

void load_date(int type, int32_t date, int32_t time, char* text) {
  const bool timed = type == kFieldDateTime || type == kFieldDateTimeX;
  // The second forms carry no date text yet.
  if (type == kFieldDateJ || type == kFieldDateTimeX || (date == 0 && (!timed || time == 0))) {
    std::memset(text, ' ', kDateText);
    text[kDateText] = '\0';
    return;
  }
  if (!timed) time = 0;
  int century = 19, year = 0, month = 1, day = 1;
  if (date != 0) {
    century = date / 1000000;
    year = date / 10000 % 100;
    month = date % 10000 / 100;
    day = date % 100;
  }
  if (env_switch(g_switches.us, "ExportUS")) std::swap(month, day);
  // Out-of-range numbers give a text of the same width, never more.
  auto two = [](int v) { return std::abs(v) % 100; };
  std::snprintf(text, kDateValue, "%02d%02d-%02d-%02d %02d:%02d:%02d.000", two(century), two(year), two(month),
                two(day), two(time / 10000), two(time / 100 % 100), two(time % 100));
  if (env_switch(g_switches.debug, "ExportDebug"))
    std::printf("Load Date - dateval is %d, timeval is %d, date is %s\r\n", date, time, text);
}

void store_date(int type, const char* text, int n, int32_t* date, int32_t* time) {
  const bool debug = env_switch(g_switches.debug, "ExportDebug");
  if (debug) std::printf("Store Date - date is %.*s\r\n", std::clamp(n, 0, 19), text);
  int32_t d = 0, t = 0;
  if (n > 0) {
    const int century = two_digits(text, n, 0), year = two_digits(text, n, 2);
    const int month = two_digits(text, n, 5), day = two_digits(text, n, 8);
    if (env_switch(g_switches.us_out, "ExportUSOut")) d = ((century * 100 + year) * 100 + day) * 100 + month;
    else d = ((century * 100 + year) * 100 + month) * 100 + day;
    if (type == kFieldDateTime || type == kFieldDateTimeX)
      t = (two_digits(text, n, 11) * 100 + two_digits(text, n, 14)) * 100 + two_digits(text, n, 17);
  }
  // The second date forms keep no date yet.
  if (type == kFieldDateJ || type == kFieldDateTimeX) d = 0;
  if (debug) std::printf("Store Date - dateval is %d timeval is %d\r\n", d, t);
  *date = d;
  *time = t;
}

void unpack(const unsigned char* record, int n, const SQL_FIELD* fields, const std::size_t* offsets,
            unsigned char* buffer, SQLLEN* lengths, const ValueModes& modes) {
  for (int i = 0; i < n; ++i) {
    const SQL_FIELD& f = fields[i];
    unsigned char* v = buffer + offsets[i];
    if (f.isNull) lengths[i] = SQL_NULL_DATA;
    switch (f.type) {
      case kFieldFixed:
        std::memcpy(v, record, f.length);
        break;
      case kFieldVariable: {
        std::memset(v, 0, static_cast<std::size_t>(f.length) + 1);
        std::memcpy(v, record, f.length);
        if (modes.qdm_to_odbc || modes.trim_varchar)
          for (int k = f.length - 1; k >= 0 && (v[k] == 0 || v[k] == ' '); --k) v[k] = 0;
        break;
      }
      case kFieldUnsigned:
      case kFieldSigned:
        if (is_long(f)) {
          const uint64_t u = be_get(record, f.length);
          int32_t l = static_cast<int32_t>(static_cast<uint32_t>(u));
          if (f.type == kFieldSigned && f.length > 0 && f.length < 4) {
            const int shift = 32 - 8 * f.length;
            l = static_cast<int32_t>(static_cast<uint32_t>(u) << shift) >> shift;
          }
          std::memcpy(v, &l, sizeof l);
        } else {
          const double d = record_number(record, f.length, f.type == kFieldSigned) / scale(f);
          std::memcpy(v, &d, sizeof d);
        }
        break;
      case kFieldDate:
      case kFieldDateJ:
      case kFieldDateTime:
      case kFieldDateTimeX: {
        std::memset(v, 0, kDateValue);
        const int32_t date = f.length >= 4 ? static_cast<int32_t>(be_get(record, 4)) : 0;
        const int32_t time = has_time(f) && f.length >= 8 ? static_cast<int32_t>(be_get(record + 4, 4)) : 0;
        load_date(f.type, date, time, reinterpret_cast<char*>(v));
        break;
      }
      case kFieldBoolean:
        v[0] = f.length > 0 && record[0] == 'Y' ? '1' : '0';
        break;
      default:
        break;
    }
    record += f.length;
  }
}

void pack(unsigned char* record, int n, SQL_FIELD* fields, const std::size_t* offsets, const unsigned char* buffer,
          const SQLLEN* returned, const ValueModes& modes) {
  for (int i = 0; i < n; ++i) {
    SQL_FIELD& f = fields[i];
    const unsigned char* v = buffer + offsets[i];
    const bool null = returned[i] == SQL_NULL_DATA;
    f.isNull = null ? 1 : 0;
    switch (f.type) {
      case kFieldFixed:
        store_text(record, f.length, v, returned[i], null, ' ', ' ');
        break;
      case kFieldVariable:
        store_text(record, f.length, v, returned[i], null, f.PadChar, modes.qdm_to_odbc ? '\0' : f.PadChar);
        break;
      case kFieldUnsigned:
      case kFieldSigned:
        if (is_long(f)) {
          int32_t l = 0;
          if (!null) std::memcpy(&l, v, sizeof l);
          put_number(record, f.length, static_cast<uint32_t>(l), false);
        } else {
          double d = 0;
          if (!null) std::memcpy(&d, v, sizeof d);
          store_double(record, f, d);
        }
        break;
      case kFieldDate:
      case kFieldDateJ:
      case kFieldDateTime:
      case kFieldDateTimeX: {
        int len = 0;
        if (!null) {
          // The text ends at its terminator, the returned length or the
          // value's room, whichever comes first.
          const void* nul = std::memchr(v, 0, kDateValue);
          len = nul ? static_cast<int>(static_cast<const unsigned char*>(nul) - v) : kDateValue;
          if (returned[i] >= 0 && returned[i] < len) len = static_cast<int>(returned[i]);
        }
        int32_t date = 0, time = 0;
        store_date(f.type, reinterpret_cast<const char*>(v), len, &date, &time);
        std::memset(record, 0, f.length);
        if (f.length >= 4) be_put(record, static_cast<uint32_t>(date), 4);
        if (has_time(f) && f.length >= 8) be_put(record + 4, static_cast<uint32_t>(time), 4);
        break;
      }
      case kFieldBoolean:
        if (f.length > 0) record[0] = !null && returned[i] != 0 && v[0] == '1' ? 'Y' : 'N';
        break;
      default:
        break;
    }
    record += f.length;
  }
}

void odbc_values_reset() { g_switches = Switches{}; }
