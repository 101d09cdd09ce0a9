// The texts of job records and lock entries that the monitor's reports and
// its log both show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qrt/shared_area.h"

// Type bit of a focus job, which the reports count with the background.
constexpr uint16_t kJobTypeFocus = 8;

// A fixed-width text field up to its first NUL.
std::string record_text(const char* field, std::size_t size);
// Four characters from the type bits, "FREE" without one; with markers the
// fourth becomes "i" for a browser job, else "*" for a graphical client.
std::string job_type_text(uint16_t type, bool markers);
// The traced statement: the previous line as "%5d", or with statement
// fields the current one, marked "%" when it is a physical line. In the log
// the marked number takes five places.
std::string job_stmt_text(const JOBREC& rec, bool log_width);
// " LOCK", "  KBD" or four blanks.
std::string job_stat_text(uint32_t status);
// First and last byte of a lock entry: 64-bit with the high halves of a
// large-file installation, else the low halves as signed values.
int64_t lock_first_byte(const LOCKREC& rec, const LOCKHIGH& high, bool large);
int64_t lock_last_byte(const LOCKREC& rec, const LOCKHIGH& high, bool large);
