/*
 * Turns the type bits, status bits and fixed-width fields of job records and lock entries into
 * column texts and byte positions. The functions work from their arguments alone and share no
 * state.
 */
#include "common/job_texts.h"

#include <cstdio>
#include <cstring>

std::string record_text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

std::string job_type_text(uint16_t type, bool markers) {
  std::string t = "FREE";
  // The first matching bit wins: a type with both the component and the query bit reads "HCF ".
  if (type & kJobComponent) t = "HCF ";
  else if (type & kJobQuery) t = "QSQL";
  else if (type & kJobScreenManager) t = "QWM ";
  else if (type & kJobTypeFocus) t = "FOC ";
  else if (type & kJobBackground) t = " BG ";
  else if (type & kJobForeground) t = " FG ";
  if (markers) {
    // Each text above has four characters, so index 3 exists; "FOC " becomes "FOCi".
    if (type & kJobBrowser) t[3] = 'i';
    else if (type & kJobGraphicalClient) t[3] = '*';
  }
  return t;
}

std::string job_stmt_text(const JOBREC& rec, bool log_width) {
  char text[16];
  if (!(rec.type & kJobStatementFields)) std::snprintf(text, sizeof text, "%5d", rec.prev_line);
  else if (rec.physical) std::snprintf(text, sizeof text, log_width ? "%5d%%" : "%4d%%", rec.cur_line);
  else std::snprintf(text, sizeof text, "%5d", rec.cur_line);
  return text;
}

std::string job_stat_text(uint32_t status) {
  if (status & kJobWaitingForLock) return " LOCK";
  if (status & kJobAtKeyboard) return "  KBD";
  return "    ";
}

namespace {
int64_t lock_byte(uint32_t low, uint32_t high, bool large) {
  if (large) return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  // The cast brings in the sign: 0xFFFFFFFF gives -1 here, but 4294967295 in a large installation
  // whose high half is 0.
  return static_cast<int32_t>(low);
}
}  // namespace

int64_t lock_first_byte(const LOCKREC& rec, const LOCKHIGH& high, bool large) {
  return lock_byte(rec.first, high.first_high, large);
}
int64_t lock_last_byte(const LOCKREC& rec, const LOCKHIGH& high, bool large) {
  return lock_byte(rec.last, high.last_high, large);
}
