/*
 * Fetches a terminal's termcap entry through a child infocmp process and turns it into lookup
 * tables. load_asked_entry picks the name and calls load, which captures the child's output,
 * flattens it to one line with join_entry and hands it to parse. parse splits the text at its
 * colons first and resolves escapes afterwards, so an escaped colon can't end a field. Padding
 * stays in the stored strings until a caller passes them to strip_padding.
 */
#include "termdef/termcap_entry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace termdef {
namespace {

// Also stands for a failed pipe or fork and for a child ended by a signal, so load reports all of
// these as kNoDatabase.
constexpr int kExecFailed = 127;

// What infocmp prints for the name on standard output, and its exit status
// (kExecFailed when it could not be run).
int run_infocmp(const std::string& name, std::string& out) {
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of infocmp; the copy dup2 makes on standard
  // output does not inherit the flag and stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return kExecFailed;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return kExecFailed;
  }
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDERR_FILENO);
    // execvp returns only on failure, and _exit then ends the child without flushing stdio buffers
    // copied from the parent.
    const char* argv[] = {"infocmp", "-C", name.c_str(), nullptr};
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(kExecFailed);
  }
  ::close(fds[1]);
  char buf[4096];
  // Reads to the end before waiting: a child with more output than the pipe holds would block on
  // writing and never exit. The end is seen only because the parent has closed its own write end.
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kExecFailed;
}

// Drops "#" lines and joins continuation lines (the tab that begins the
// next line stays), without the last line end.
std::string join_entry(const std::string& raw) {
  std::string text;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t end = raw.find('\n', pos);
    if (end == std::string::npos) end = raw.size();
    std::string line = raw.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line[0] == '#') continue;
    // "vt|x:\", then a tab and ":co#80:" on the next line, become "vt|x:", the tab and ":co#80:".
    // The field holding only the tab is later dropped by parse.
    if (!line.empty() && line.back() == '\\') {
      line.pop_back();
      text += line;
    } else {
      text += line;
      text += '\n';
    }
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Resolves the escapes of a string value.
std::string unescape(const std::string& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c == '^' && i + 1 < v.size()) {
      char x = v[++i];
      // Keeping the low five bits gives the control character: "^[" is 0x5b, which becomes 0x1b,
      // escape.
      out += x == '?' ? '\x7f' : static_cast<char>(x & 0x1f);
      continue;
    }
    if (c != '\\' || i + 1 >= v.size()) {
      out += c;
      continue;
    }
    c = v[++i];
    switch (c) {
      case 'E': case 'e': out += '\x1b'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      default:
        if (is_octal(c)) {
          int n = 0;
          // Takes at most three digits: "\072" gives 7 * 8 + 2 = 58, a colon. The loop stops one
          // past the last digit, so i steps back for the outer loop's increment.
          for (int k = 0; k < 3 && i < v.size() && is_octal(v[i]); ++k) n = n * 8 + (v[i++] - '0');
          --i;
          out += static_cast<char>(n == 0200 ? 0 : n & 0xff);
        } else {
          out += c;  // \\ \^ \: and any other character stand for themselves
        }
    }
  }
  return out;
}

}  // namespace

LoadStatus TermcapEntry::load(const std::string& name) {
  std::string raw;
  int rc = run_infocmp(name, raw);
  if (rc == kExecFailed) return LoadStatus::kNoDatabase;
  if (rc != 0) return LoadStatus::kNotFound;
  parse(join_entry(raw));
  return LoadStatus::kOk;
}

void TermcapEntry::parse(const std::string& text) {
  text_ = text;
  strings_.clear();
  numbers_.clear();
  // Fields are split at each ":" that no backslash escapes; the first one
  // holds the names.
  std::string field;
  bool first = true;
  auto take = [&] {
    if (first) {
      first = false;
      return;
    }
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    std::size_t j = field.find_first_of("#=@", i);
    std::string cap = field.substr(i, j == std::string::npos ? std::string::npos : j - i);
    // Skips empty fields, flags without a value and capabilities cancelled with "@".
    if (cap.empty() || j == std::string::npos || field[j] == '@') return;
    if (field[j] == '#') {
      numbers_[cap] = static_cast<int>(std::strtol(field.c_str() + j + 1, nullptr, 0));
    } else {
      // emplace keeps the first value when a string capability is repeated.
      strings_.emplace(cap, unescape(field.substr(j + 1)));
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      field += c;
      field += text[++i];
    } else if (c == ':') {
      take();
      field.clear();
    } else {
      field += c;
    }
  }
  // Takes the last field when the text doesn't end in a colon; after a closing colon the field is
  // empty and is skipped.
  take();
}

bool TermcapEntry::get_string(const std::string& cap, std::string& value) const {
  auto it = strings_.find(cap);
  if (it == strings_.end()) return false;
  value = it->second;
  return true;
}

int TermcapEntry::get_number(const std::string& cap) const {
  auto it = numbers_.find(cap);
  return it == numbers_.end() ? -1 : it->second;
}

std::string strip_padding(const std::string& value) {
  std::size_t i = 0;
  auto digits = [&] {
    while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) ++i;
  };
  digits();
  // Without leading digits nothing is padding, so a value starting with "." or "*" is returned
  // whole, while "5*" before an escape is removed.
  if (i == 0) return value;
  if (i < value.size() && value[i] == '.') {
    ++i;
    digits();
  }
  if (i < value.size() && value[i] == '*') ++i;
  return value.substr(i);
}

const char* load_message(LoadStatus status) {
  switch (status) {
    case LoadStatus::kNoDatabase: return "Can not find Termcap\n";
    case LoadStatus::kNotFound: return "Terminal not found in Termcap\n";
    case LoadStatus::kOk: break;
  }
  return "";
}

const char* load_asked_entry(int argc, char** argv, TermcapEntry& entry) {
  const char* name = argc > 1 ? argv[1] : std::getenv("TERM");
  // An empty first argument fails here too; it does not fall back to TERM.
  if (name == nullptr || *name == '\0') {
    std::fputs("TERM variable is not set. Can not continue.\n", stderr);
    return nullptr;
  }
  const LoadStatus st = entry.load(name);
  if (st != LoadStatus::kOk) {
    std::fputs(load_message(st), stderr);
    return nullptr;
  }
  // The pointer belongs to argv or the environment, so the caller must not free it.
  return name;
}

}  // namespace termdef
