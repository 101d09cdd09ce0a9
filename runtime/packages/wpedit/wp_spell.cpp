// The spell check through the host's "/usr/bin/spell", and the message line
// that pages its words.
#include "packages/wpedit/wp_spell.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/signals.h"
#include "files/temp_files.h"
#include "screen/terminal_verbs.h"

extern char** environ;

namespace {

constexpr char kSpell[] = "/usr/bin/spell";
constexpr int kLastColumn = 80;
constexpr std::size_t kPageText = 65;   // characters of words a page holds
constexpr std::size_t kReportLine = 80;  // characters of a report line taken at a time
constexpr int kReturn = 10;
constexpr int kStop = '.';

// A job-private file that is removed when the holder goes.
class TempFile {
 public:
  explicit TempFile(const char* prefix) {
    char path[PATH_MAX];
    fd_ = uMKTEMP(nullptr, prefix, "", path, sizeof path);
    if (fd_ >= 0) path_ = path;
  }
  ~TempFile() { remove(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void remove() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    fd_ = -1;
    path_.clear();
  }

 private:
  int fd_ = -1;
  std::string path_;
};

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The host program on document, its standard output into report, its input
// and error output on the null device; the wait is made with SIGCHLD at its
// default action.
void run_spell(const std::string& document, int report) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, report, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = kSpell, argument = document;
  char* argv[] = {program.data(), argument.data(), nullptr};
  ChildSignalDefault child;
  pid_t pid = -1;
  const int started = posix_spawn(&pid, kSpell, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The report's lines, each cut at a line feed or a NUL and taken at most
// kReportLine characters at a time.
std::vector<std::string> report_lines(int fd) {
  std::string bytes;
  if (::lseek(fd, 0, SEEK_SET) == 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n' || c == '\0') {
      lines.push_back(line);
      line.clear();
      continue;
    }
    line += c;
    if (line.size() == kReportLine) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

void WpMessageLine::blank() const {
  if (!on_) return;
  uCUP(row_, column_);
  for (int c = column_; c <= kLastColumn; ++c) uCONbuf(' ');
  uCONflush();
}

void WpMessageLine::display(const std::string& text) const {
  if (!on_) return;
  blank();
  uCUP(row_, column_);
  const int room = std::max(kLastColumn - column_ + 1, 0);
  uCONbufn(text.data(), std::min(static_cast<int>(text.size()), room));
  uCONflush();
}

void wp_spell(const WpDocument& document, const WpMessageLine& message, const std::function<int()>& key) {
  TempFile checked("spin"), report("spou");
  message.display("checking main dictionary...");
  if (!checked.ok()) {
    message.display("error:cannot open temporary file");
  } else {
    write_all(checked.fd(), document.text() + "\n");
    if (report.ok()) run_spell(checked.path(), report.fd());
  }
  checked.remove();
  if (!report.ok()) {
    message.display("error:cannot open temp file");
    return;
  }
  const std::vector<std::string> words = report_lines(report.fd());
  const std::string count =
      words.empty() ? "0 words not found <NL> to return:"
                    : std::to_string(words.size()) + " word(s) not found <NL> to display:";
  for (;;) {
    message.display(count);
    const int k = key();
    if (k == kStop || words.empty()) {
      message.blank();
      return;
    }
    if (k == kReturn) break;
  }
  // Return goes on, "." ends the check.
  auto go_on = [&key] {
    for (;;) {
      const int k = key();
      if (k == kReturn) return true;
      if (k == kStop) return false;
    }
  };
  std::string page;
  for (const std::string& word : words) {
    if (!page.empty() && page.size() + 1 + word.size() > kPageText) {
      message.display(page + " - More");
      if (!go_on()) {
        message.blank();
        return;
      }
      page = word;
    } else {
      page += (page.empty() ? "" : ",") + word;
    }
  }
  message.display(page + " - That's all");
  go_on();
  message.blank();
}
