/*
 * Keeps general log files behind a handle and builds the time stamps and dated names.
 * HVOpenLogFile allocates the handle and opens the file; HVLogLine stamps the text and passes it
 * to write_line, which first checks the size limit and then appends under a lock. The handle's
 * file pointer is the shared state: it is null while the log is closed, and open_log leaves it
 * null when its attempts fail, so it is tested again after a reopen.
 */
#include "support/log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "support/os_locks.h"
#include "support/bounded_text.h"

namespace {

constexpr int kOpenAttempts = 5;
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string stamped(const char* text, char date_sep, char time_sep, bool millis) {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  struct tm t {};
  localtime_r(&tv.tv_sec, &t);
  char head[64];
  int n = std::snprintf(head, sizeof head, "%02d%c%s%c%04d%c%02d:%02d:%02d", t.tm_mday, date_sep,
                        kMonths[t.tm_mon], date_sep, t.tm_year + 1900, time_sep, t.tm_hour, t.tm_min, t.tm_sec);
  // Writes over the terminator at head + n; 123456 microseconds become ".123".
  if (millis) std::snprintf(head + n, sizeof head - static_cast<std::size_t>(n), ".%03d",
                            static_cast<int>(tv.tv_usec / 1000));
  std::string line = head;
  line += time_sep;
  line += text;
  return line;
}


// Opens the log's file: emptied on the first open with kLogTruncate, else
// for appending; five attempts a second apart. The file is made readable
// and writable for everybody on its descriptor.
void open_log(HVLog* log) {
  // The opened mark limits the emptying to the first open. Without it a kLogPerLine log, reopened
  // for each line, would lose its earlier lines.
  const bool truncate = (log->flags & kLogTruncate) && !log->opened;
  const int flags = truncate ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_RDWR | O_CREAT | O_APPEND);
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    int fd = ::open(log->path, flags | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::fchmod(fd, 0666);
      log->file = ::fdopen(fd, truncate ? "w" : "a+");
      if (log->file) {
        log->opened = 1;
        return;
      }
      ::close(fd);
    }
    // No wait follows the last attempt, so a failing open sleeps four seconds in total.
    if (attempt < kOpenAttempts) ::sleep(1);
  }
  std::fprintf(stderr, "Failed to open log file :%s. GetLastError = %d\n", log->path, errno);
}

void close_log(HVLog* log) {
  if (log->file) std::fclose(log->file);
  log->file = nullptr;
}

// A deleted file is opened again; one past the limit moves to ".prev" and a
// new file starts.
void check_size(HVLog* log) {
  struct stat st {};
  if (::fstat(fileno(log->file), &st) != 0) return;
  // With no links left the file has been deleted, and lines written to the old descriptor would
  // vanish with it, so the path is opened afresh.
  if (st.st_nlink == 0) {
    close_log(log);
    open_log(log);
  } else if (st.st_size > log->limit) {
    // The check runs before the write, so a file can pass the limit by one line: with a limit of
    // 1000 and a size of 990, a 50-byte line makes 1040, and the next call moves the file aside.
    // Only one ".prev" is kept.
    close_log(log);
    const std::string prev = std::string(log->path) + ".prev";
    ::unlink(prev.c_str());
    ::rename(log->path, prev.c_str());
    open_log(log);
  }
}

void write_line(HVLog* log, const std::string& line) {
  if (!log || !log->file) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return;
  }
  if (log->limit > 0) {
    check_size(log);
    // check_size may have closed the log and failed to open it again.
    if (!log->file) {
      std::fprintf(stderr, "%s\n", line.c_str());
      return;
    }
  }
  const int fd = fileno(log->file);
  const bool lock = !(log->flags & kLogNoLock);
  // A failed lock is noted in the log, and the line is still written without it.
  if (lock && HVlock_fcntl_write_block(fd, 0, 1) != 0) std::fprintf(log->file, "**** LOCK ERROR **** %d\n", errno);
  // A file opened with kLogTruncate is not in append mode, so the seek, made under the lock, puts
  // the line after those other processes added.
  std::fseek(log->file, 0, SEEK_END);
  std::fprintf(log->file, "%s\n", line.c_str());
  // Must come before the unlock, or the buffered line would reach the file outside the lock.
  std::fflush(log->file);
  if (lock) HVunlock_fcntl(fd, 0, 1);
  ++log->lines;
}

}  // namespace

extern "C" void TimeStampLogEx(const char* text, char* out, int size, char date_sep, char time_sep) {
  if (!text || !*text) return;
  copy_bounded(out, size, stamped(text, date_sep, time_sep, false));
}

extern "C" int HVTimeStampLogEx(const char* text, char* out, int size, char date_sep, char time_sep, int flags) {
  if (!text) return 0;
  return copy_bounded(out, size, stamped(text, date_sep, time_sep, (flags & kLogMillis) != 0));
}

extern "C" void TimeStampLog(const char* text, char* out, int size) { TimeStampLogEx(text, out, size, '/', ' '); }

extern "C" int HVTimeStampLog(const char* text, char* out, int size) {
  return HVTimeStampLogEx(text, out, size, '/', ' ', 0);
}

extern "C" void LogFileNameDate(const char* base, char* out, int size) {
  time_t now = std::time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  char date[16];
  std::snprintf(date, sizeof date, ".%02d%s%04d", t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900);
  copy_bounded(out, size, std::string(base) + date);
}

extern "C" void HVLogFileNameDate(const char* base, char* out, int size) { LogFileNameDate(base, out, size); }

extern "C" HVLog* HVOpenLogFile(const char* path, int limit, int flags, const char* second, int value) {
  auto* log = static_cast<HVLog*>(std::calloc(1, sizeof(HVLog)));
  if (!log) return nullptr;
  copy_bounded(log->path, sizeof log->path, path ? path : "");
  copy_bounded(log->second, sizeof log->second, second ? second : "");
  log->limit = limit;
  log->flags = flags;
  log->value = value;
  log->lines = 100;
  open_log(log);
  if (!log->file) {
    std::free(log);
    return nullptr;
  }
  // The first open still shows that the path can be opened; HVLogLine reopens it for each line.
  if (flags & kLogPerLine) close_log(log);
  return log;
}

extern "C" void HVLogLine(HVLog* log, const char* text, int) {
  const std::string line =
      (log && !(log->flags & kLogNoStamp)) ? stamped(text, '/', ' ', (log->flags & kLogMillis) != 0) : std::string(text);
  if (log && (log->flags & kLogPerLine)) {
    if (!log->file) open_log(log);
    write_line(log, line);
    close_log(log);
    return;
  }
  write_line(log, line);
}

extern "C" void HVCloseLogFile(HVLog* log) {
  if (!log || !log->file) return;
  close_log(log);
  std::free(log);
}

extern "C" int HVSubPidNo(char* path, int size) {
  char* at = std::strstr(path, "#p");
  if (!at) at = std::strstr(path, "#P");
  if (!at) return 0;
  // The result is built in a separate string because path is both source and destination. With
  // process id 4321, "app#p.log" becomes "app4321.log"; at + 2 skips the mark.
  const std::string s = std::string(path, static_cast<std::size_t>(at - path)) + std::to_string(::getpid()) + (at + 2);
  copy_bounded(path, size, s);
  return 1;
}

extern "C" long long LogFileSize(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

extern "C" void HVLogStrError(int error, char* out, int size) { copy_bounded(out, size, std::strerror(error)); }

extern "C" void HVWriteEventLog(void) {}
