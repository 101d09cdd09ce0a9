/*
 * Turns numbered messages into lines of the server log. LogInfo filters by level, gets the format
 * from GetText, fills it in and hands the line to AddToMessageLog, which stamps it, appends it
 * under a lock and rotates the log once it is over the limit. The log level and the size limit
 * live in the shared support state; the limit is read once, while the log's name is looked up for
 * each line.
 */
#include "support/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "support/ini_reader.h"
#include "support/log_files.h"
#include "support/message_catalogue.h"
#include "support/support_state.h"

namespace {

constexpr int kTimePrefixBit = 32;
constexpr long long kMegabyte = 1048576;

// The bit of the log level that lets a level through; 0 for the levels
// that always pass.
int level_bit(int level) {
  switch (level) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 8;
    case 3: return 2;
    case 4: return 16;
    case 5: return 1024;
    case 9: return 64;
    case 10: return 128;
    default: return 0;
  }
}

// The catalogue text with the caller's text for each "%s" and number for
// each "%d"; "%%" is one "%".
std::string fill(const char* format, const char* text, int number) {
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    const char c = p[1];
    if (c == 's') out += text ? text : "";
    else if (c == 'd') out += std::to_string(number);
    else if (c == '%') out += '%';
    else {
      // An unknown conversion is kept as it stands: only the "%" is added here and the loop copies
      // the next character. This also keeps a "%" at the end of the format from stepping past the
      // terminator.
      out += '%';
      continue;
    }
    ++p;
  }
  return out;
}

bool ends_with(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string server_log_name() {
  std::string name = server_setting("ServerLog");
  return name.empty() ? std::string("appserver.log") : name;
}

long long max_log_bytes() {
  SupportState& st = support_state();
  if (!st.max_log_size_read) {
    // The setting counts megabytes: "5" gives 5242880 bytes. An empty or non-numeric value gives
    // 0, which turns rotation off.
    st.max_log_bytes = std::atoll(server_setting("MaxLogSize").c_str()) * kMegabyte;
    st.max_log_size_read = true;
  }
  return st.max_log_bytes;
}

// Opens the server log for appending; a log that this open creates gets
// mode 0666 on its descriptor, whatever the umask.
int open_server_log(const std::string& name) {
  for (int tries = 0; tries < 3; ++tries) {
    // O_EXCL makes the open succeed only for the process that creates the file, so the mode of an
    // existing log is left alone.
    int fd = ::open(name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::fchmod(fd, 0666);
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = ::open(name.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    // ENOENT means the log was renamed or removed between the two opens, so creating it is tried
    // again, up to three times.
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return -1;
}

void rotate(const std::string& name) {
  const int n = std::atoi(server_setting("MaxLogBackups").c_str());
  // Goes from the oldest down so that no backup is overwritten before it has moved: with 2
  // backups, ".1" becomes ".2", then the log becomes ".1". With 0 nothing is renamed and the log
  // keeps growing.
  for (int i = n; i >= 1; --i) {
    const std::string from = i == 1 ? name : name + "." + std::to_string(i - 1);
    const std::string to = name + "." + std::to_string(i);
    ::rename(from.c_str(), to.c_str());
  }
}

}  // namespace

bool log_level_passes(int level, int log_level) {
  const int bit = level_bit(level);
  return bit == 0 || (log_level & bit) != 0;
}

extern "C" int LogDebugInfo(int level) { return support_state().Debug = level; }

extern "C" int GetLogDebugFlag(void) { return support_state().Debug; }

extern "C" int UpdateLogLevel(void) {
  char buf[5];
  int size = sizeof buf;
  HCAgetenv("LOGLEVEL", buf, &size);
  if (size) support_state().Debug = std::atoi(buf);
  return 0;
}

extern "C" void AddToMessageLog(const char* line, int, int) {
  if (!line || !*line) return;
  const std::string name = server_log_name();
  std::string stamped(std::strlen(line) + 64, '\0');
  TimeStampLog(line, stamped.data(), static_cast<int>(stamped.size()));
  stamped.resize(std::strlen(stamped.c_str()));
  stamped += '\n';
  const int fd = open_server_log(name);
  if (fd < 0) {
    std::fputs(stamped.c_str(), stderr);
    return;
  }
  ::lseek(fd, 0, SEEK_SET);
  // lockf counts from the current offset, so the seek above places the lock on byte 0. O_APPEND
  // still sends the writes to the end.
  while (::lockf(fd, F_LOCK, 1) != 0 && errno == EINTR) {
  }
  const char* p = stamped.data();
  std::size_t left = stamped.size();
  // A write may take only part of the line, so the rest is sent in further rounds under the same
  // lock.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  struct stat st {};
  const bool over = max_log_bytes() > 0 && ::fstat(fd, &st) == 0 && st.st_size > max_log_bytes();
  ::close(fd);  // releases the lock
  if (over) rotate(name);
}

extern "C" void LogInfo(int level, int code, const char* text, int number) {
  if (!log_level_passes(level, support_state().Debug)) return;
  // Saved before the calls below can change it; it is used for the explanation and put back for
  // the caller.
  const int kept_errno = errno;
  char format[kMessageTextMax];
  GetText(code, format);
  std::string line;
  if (support_state().Debug & kTimePrefixBit) {
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    struct tm t {};
    ::localtime_r(&tv.tv_sec, &t);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "(%d.%03d s) ", t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
    line = prefix;
  }
  line += fill(format, text, number);
  // Catalogue texts ending in "errno=" leave a bracket open, which is closed here: code 1005 with
  // text "db" and errno 2 gives "System error (db errno=2 : No such file or directory)".
  if (ends_with(line, "errno=")) line += std::to_string(kept_errno) + " : " + std::strerror(kept_errno) + ")";
  line += " (pid = " + std::to_string(::getpid()) + ", tid = 0)";
  AddToMessageLog(line.c_str(), level, 0);
  errno = kept_errno;
  if (level == kLogFatal) std::exit(1);
}
