/*
 * Builds log records as text and appends them to the log file. uLOG looks up the message number,
 * writes a line with the time, a line with user, terminal and machine, then the message with the
 * tail its table entry asks for. The program name set by monitor_log_program chooses both the file
 * name and the first word, so it should be set before the first record. The two details functions
 * only format a record; the caller passes their result to uLOG.
 */
#include "common/monitor_log.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/job_texts.h"
#include "qrt/config_access.h"

namespace {

std::string g_program = "qrtmon500";
std::string g_path;

bool named_monitor() {
  // Without a "/" find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  // "/usr/bin/Monitor" becomes "monitor" after the loop below.
  std::string base = g_program.substr(g_program.find_last_of('/') + 1);
  for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return base == "monitor" || base == "monitor.exe";
}

// The tail says what follows the text: nothing, the error number, the value with the error number,
// or the value with the caller's details.
struct LogText {
  int number;
  const char* text;
  enum { kLine, kErrno, kCodeErrno, kNumberErrno, kNumberDetails } tail;
};

constexpr LogText kTexts[] = {
    {1, "Created shared file", LogText::kLine},
    {2, "Created shared memory", LogText::kLine},
    {3, "Error deleting the shared file ", LogText::kErrno},
    {4, "Deleted the shared file", LogText::kLine},
    {5, "Error deleting the shared memory ", LogText::kErrno},
    {6, "Error removing the semaphores ", LogText::kErrno},
    {7, "Deleted the shared memory", LogText::kLine},
    {13, "Fatal MONITOR error, code = ", LogText::kCodeErrno},
    {14, "Error deleting job number ", LogText::kNumberErrno},
    {15, "Deleted job number ", LogText::kNumberDetails},
    {16, "Error interrupting job number ", LogText::kNumberErrno},
    {17, "Interrupted job number ", LogText::kNumberDetails},
    {18, "Error terminating job number ", LogText::kNumberErrno},
    {19, "Terminated job number ", LogText::kNumberDetails},
    {20, "Deleted lock number ", LogText::kNumberDetails},
};

std::string set_or_empty(const char* name) {
  // A null pointer must not reach the std::string constructor, so an unset name becomes an empty
  // string.
  const char* v = uGETenv(name);
  return v ? v : "";
}

}  // namespace

void monitor_log_program(const char* argv0) {
  // A null or empty name leaves the default in place.
  if (argv0 && *argv0) g_program = argv0;
}

const char* monitor_program_name() { return g_program.c_str(); }

const char* monitor_log_path() {
  std::string dir = set_or_empty("BBMONLOGDIR");
  // The empty test comes first because back() needs at least one character. "/var/log" gets its
  // slash, while an empty directory stays empty and gives a name relative to the current
  // directory.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  g_path = dir + (named_monitor() ? "MONITOR.LOG" : "QRTMON.LOG");
  // The pointer belongs to g_path and is good only until the next call, which assigns the string
  // anew.
  return g_path.c_str();
}

void uLOG(int message, long value, int error_number, const char* details) {
  const LogText* entry = nullptr;
  for (const LogText& t : kTexts)
    if (t.number == message) entry = &t;
  // A number that is not in the table writes no record at all.
  if (!entry) return;

  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char line[256];
  std::string out;
  // The fields are padded with blanks, not zeros: five past nine and seven seconds reads " 9: 5:
  // 7". tm_year counts from 1900, so 125 gives 2025.
  std::snprintf(line, sizeof line, "%s operation at %2d:%2d:%2d on %2d/%3s/%4d.\n",
                named_monitor() ? "MONITOR" : "QRTMON", tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900);
  out += line;

  const std::string bbuser = set_or_empty("BBUSER");
  std::string login;
  if (const passwd* pw = ::getpwuid(::getuid())) login = pw->pw_name;
  // The login name of the real user id comes first, then BBUSER, then the question marks.
  std::string user = login.empty() ? (bbuser.empty() ? "?????" : bbuser) : login;
  std::string terminal = set_or_empty("BBTTYNO");
  if (terminal.empty()) {
    const char* tty = ::ttyname(0);
    terminal = tty ? tty : "?";
  }
  out += "Actioned by " + user + " ";
  // BBUSER is added in brackets only beside a login name; without one it already stands as the
  // user.
  if (!login.empty() && !bbuser.empty()) out += "(" + bbuser + ") ";
  out += "at terminal " + terminal + " ";
  if (const std::string machine = set_or_empty("BBMACHINE"); !machine.empty()) out += "on " + machine;
  out += "\n";

  out += entry->text;
  switch (entry->tail) {
    case LogText::kLine: out += "\n"; break;
    case LogText::kErrno:
      std::snprintf(line, sizeof line, "(Errno = %d)\n", error_number);
      out += line;
      break;
    case LogText::kCodeErrno:
    case LogText::kNumberErrno:
      std::snprintf(line, sizeof line, "%ld (Errno = %d)\n", value, error_number);
      out += line;
      break;
    case LogText::kNumberDetails:
      std::snprintf(line, sizeof line, "%ld\n", value);
      out += line;
      if (details) out += details;
      break;
  }
  out += "\n";

  // O_APPEND puts each write at the current end of the file, also when several programs log at
  // once. With O_NOFOLLOW the open fails if the log's name is a symbolic link, and the record is
  // dropped.
  int fd = ::open(monitor_log_path(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const char* p = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    // write may accept only part of the text, so the loop goes on from the first unwritten byte;
    // an error or a count of 0 gives up the rest.
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string log_job_details(int job, const JOBREC& rec) {
  std::string out = "JOB details are:\n\n";
  out += "Job Type  PID  Sys_4 Stmt Stat User       Program    Machine Device   BBUSER\n";
  out += "--- ----  ---  ----- ---- ---- ----       -------    ------- ------   ------\n\n";
  // The log names a record without type bits "Free".
  std::string type = job_type_text(rec.type, false);
  if (type == "FREE") type = "Free";
  char line[256];
  // The strings behind the c_str() calls are temporaries that live until the end of this
  // statement, so the pointers must not be kept for later use. Widths are minimums: a longer name
  // pushes the columns after it to the right.
  std::snprintf(line, sizeof line, "%3d %4s %5ld %3d %5s %5ld %-10s %-10s %-7s %-10s %-6s\n\n", job,
                type.c_str(), static_cast<long>(rec.pid), rec.sys4,
                job_stmt_text(rec, true).c_str(), static_cast<long>(rec.status),
                record_text(rec.login, sizeof rec.login).c_str(), record_text(rec.program, sizeof rec.program).c_str(),
                record_text(rec.machine, sizeof rec.machine).c_str(), record_text(rec.device, sizeof rec.device).c_str(),
                record_text(rec.bbuser, sizeof rec.bbuser).c_str());
  return out + line;
}

std::string log_lock_details(int entry, const LOCKREC& rec, const LOCKHIGH& high, bool large) {
  std::string out = "LOCK details are:\n\n\n";
  out += "File-Name     Start-Pos      Last-Byte Ident. SYS(9)  PID  No.\n";
  out += "---------     ---------      --------- ------ ------ ----- ---\n\n";
  char line[256];
  // The byte positions are cast to long long to match %lld, and a position of more than eight
  // digits widens its column instead of being cut.
  std::snprintf(line, sizeof line, "%-10s%8lld  %8lld  %6ld  %3d   %5ld  %3d\n\n",
                record_text(rec.name, sizeof rec.name).c_str(),
                static_cast<long long>(lock_first_byte(rec, high, large)),
                static_cast<long long>(lock_last_byte(rec, high, large)), static_cast<long>(rec.id), rec.job,
                static_cast<long>(rec.pid), entry);
  return out + line;
}
