// Host services: directory cache, home and root, process figures, allow-list.
#include "base/host_services.h"

#include "base/command_runner.h"
#include "base/error_numbers.h"
#include "base/signals.h"

#include "base/job_state.h"
#include "qrt/config_access.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

char g_cwd[257];        // the cache; empty until first asked
char g_home[101];       // remembered BBHOME
long g_st_elapse = 0;   // time of day at start, seconds
clock_t g_st_tick = 0;  // host clock ticks at start
unsigned g_unique_counter = 0;

struct OSCallsEntry {
  bool deny;
  std::string pattern;
};
bool g_list_loaded = false;
std::vector<OSCallsEntry> g_list;

// Asks the host for the current directory with the child-signal disposition
// at default for the time of the call.
bool host_getcwd(char* buf, std::size_t n) {
  ChildSignalDefault child;
  return getcwd(buf, n) != nullptr;
}

void set_cache_trimmed(const char* text) {
  uCWDset(text);
  std::size_t n = std::strlen(g_cwd);
  if (n > 1 && g_cwd[n - 1] == '/') g_cwd[n - 1] = '\0';
}

// Builtins of the shell (dash's, and bash's for a host whose sh is bash):
// they run inside the shell, where no search path applies, and many of them
// run, or change the meaning of, the words that follow.
bool shell_builtin(const char* w) {
  static const char* const kBuiltins[] = {
      ".", ":", "[", "alias", "bg", "bind", "break", "builtin", "caller", "cd", "chdir", "command",
      "compgen", "complete", "compopt", "continue", "declare", "dirs", "disown", "echo", "enable",
      "eval", "exec", "exit", "export", "false", "fc", "fg", "getopts", "hash", "help", "history",
      "jobs", "kill", "let", "local", "logout", "mapfile", "popd", "printf", "pushd", "pwd", "read",
      "readarray", "readonly", "return", "set", "shift", "shopt", "source", "suspend", "test",
      "times", "trap", "true", "type", "typeset", "ulimit", "umask", "unalias", "unset", "wait"};
  for (const char* b : kBuiltins)
    if (std::strcmp(w, b) == 0) return true;
  return false;
}

// Whether one of the "/"-separated components of w is "..".
bool holds_parent_component(const char* w) {
  for (const char* c = w; *c;) {
    const char* end = std::strchr(c, '/');
    const std::size_t n = end ? static_cast<std::size_t>(end - c) : std::strlen(c);
    if (n == 2 && c[0] == '.' && c[1] == '.') return true;
    if (!end) break;
    c = end + 1;
  }
  return false;
}

// Score of one pattern against a command word. An allowing pattern reaches a
// builtin only by being equal to it. It reaches a word holding "/" (a path,
// which the shell runs without the search path) only by spelling it whole,
// or by a "*" when the word holds no ".." component and the star's part of
// it holds no "/" unless the star stands right behind a "/" of the pattern:
// a prefix never extends a name into a directory the job may have made.
int pattern_score(const std::string& pat, const char* word, bool allowing) {
  std::size_t i = 0;
  while (i < pat.size() && word[i] && pat[i] == word[i]) ++i;
  const bool exact = i == pat.size() && word[i] == '\0';
  if (allowing && !exact) {
    if (shell_builtin(word)) return 0;
    if (std::strchr(word, '/')) {
      if (i == pat.size() || pat[i] != '*') return 0;
      if (std::strchr(word + i, '/') && (i == 0 || pat[i - 1] != '/')) return 0;
      if (holds_parent_component(word)) return 0;
    }
  }
  int score = static_cast<int>(i);
  if (i < pat.size()) return pat[i] == '*' ? score + 1 : 0;
  if (word[i] == '\0') score += 2;
  return score;
}

// A directory that only root can change: it and every directory above it
// owned by root and writable by neither group nor others. path is canonical
// (absolute, without links, "." or "..").
bool root_only_directory(const std::string& path) {
  std::size_t end = 0;  // where the directory's name ends; 0 for the root
  for (;;) {
    const std::string upto = end == 0 ? "/" : path.substr(0, end);
    struct stat st {};
    if (lstat(upto.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return false;
    if (end == path.size()) return true;
    end = path.find('/', end + 1);
    if (end == std::string::npos) end = path.size();
  }
}

// The directory that tests keep on the search path beside root's (canonical;
// empty: none).
std::string g_test_directory;

// The directories of a search path that root_only_directory keeps, each once
// in its canonical form, ":"-separated.
std::string root_only_directories(const char* path) {
  std::vector<std::string> kept;
  for (const char* p = path;;) {
    const char* colon = std::strchr(p, ':');
    const std::string dir(p, colon ? static_cast<std::size_t>(colon - p) : std::strlen(p));
    char real[PATH_MAX];
    if (!dir.empty() && dir[0] == '/' && realpath(dir.c_str(), real) &&
        (root_only_directory(real) || g_test_directory == real)) {
      bool seen = false;
      for (const auto& k : kept) seen = seen || k == real;
      if (!seen) kept.emplace_back(real);
    }
    if (!colon) break;
    p = colon + 1;
  }
  std::string joined;
  for (const auto& k : kept) joined += (joined.empty() ? "" : ":") + k;
  return joined;
}

// One line of the file: 0 for an entry or nothing, 5 for a format error.
int parse_line(const char* line, bool& has_entry, OSCallsEntry& entry) {
  has_entry = false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(line);
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  if (*p == '\0' || *p == '#' || *p == '\n') return 0;
  if (*p != '+' && *p != '-') return 5;
  entry.deny = *p == '-';
  ++p;
  const unsigned char* w = p;
  while (*p && !std::isspace(*p)) ++p;
  if (p == w) return 5;
  entry.pattern.assign(reinterpret_cast<const char*>(w), static_cast<std::size_t>(p - w));
  has_entry = true;
  return 0;
}

// Words the shell takes as the start of a compound command when they stand
// first: such a segment runs what the list never judges.
bool shell_keyword(const std::string& w) {
  static const char* const kKeywords[] = {"case", "coproc", "do", "done", "elif", "else",
                                          "esac", "fi", "for", "function", "if", "in",
                                          "select", "then", "time", "until", "while"};
  for (const char* k : kKeywords)
    if (w == k) return true;
  return false;
}

// A first word the shell runs as the command it names: letters, digits and
// "_", "-", ".", "/", "+" only. Anything else (an assignment, an expansion,
// a pattern, a keyword) lets the shell run something other than the word.
bool plain_command_name(const std::string& w) {
  if (w.empty() || shell_keyword(w)) return false;
  for (char c : w) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.' || c == '/' || c == '+';
    if (!plain) return false;
  }
  return true;
}

// The first word, without its quotes, of every segment of command between
// unquoted ";", "&", "|" and newline. False for a command whose run the
// first words do not decide: a backquote or "$(" anywhere; an unquoted
// redirection (it lets an allowed command read or write any file) or
// parenthesis (subshells, function definitions); "${" or "$'" outside single
// quotes, inside which the shell quotes by rules of its own; an unterminated
// quote. An unquoted "#" at the start of a word comments out the rest of its
// line, as the shell does.
bool first_words_of(const char* command, std::vector<std::string>& words) {
  if (std::strchr(command, '`') || std::strstr(command, "$(")) return false;
  enum class At { kNoWord, kFirstWord, kLaterWords } at = At::kNoWord;
  std::string first;
  bool word_start = true;
  char quote = 0;
  auto in_word = [&] {
    if (at == At::kNoWord) at = At::kFirstWord;
    word_start = false;
  };
  auto take = [&](char c) {
    in_word();
    if (at == At::kFirstWord) first += c;
  };
  for (const char* p = command; *p; ++p) {
    const char c = *p;
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        take(c);
      continue;
    }
    if (c == '\\' && p[1] == '\n') {  // a continued line
      ++p;
      continue;
    }
    if (c == '$' && (p[1] == '{' || (p[1] == '\'' && !quote))) return false;
    if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && p[1] && std::strchr("$`\"\\", p[1])) {
        take(*++p);
      } else {
        take(c);
      }
      continue;
    }
    if (c == '#' && word_start) {
      while (p[1] && p[1] != '\n') ++p;
      continue;
    }
    switch (c) {
      case '<': case '>': case '(': case ')':
        return false;
      case ';': case '&': case '|': case '\n':
        if (at != At::kNoWord) words.push_back(first);
        first.clear();
        at = At::kNoWord;
        word_start = true;
        break;
      case ' ': case '\t':
        if (at == At::kFirstWord) at = At::kLaterWords;
        word_start = true;
        break;
      case '\'': case '"':
        in_word();
        quote = c;
        break;
      case '\\':
        take(p[1] ? *++p : c);
        break;
      default:
        take(c);
    }
  }
  if (quote) return false;
  if (at != At::kNoWord) words.push_back(first);
  return true;
}

}  // namespace

void uCWDinit() { g_cwd[0] = '\0'; }

void uCWDset(const char* text) {
  // A longer text is cut at the buffer's size.
  const char* t = text ? text : "";
  const std::size_t n = std::min(std::strlen(t), sizeof g_cwd - 1);
  std::memcpy(g_cwd, t, n);
  g_cwd[n] = '\0';
}

void uGETCWD(char* buffer, std::size_t n) {
  if (g_cwd[0] == '\0') {
    char tmp[300];
    if (host_getcwd(tmp, sizeof tmp)) uCWDset(tmp);
  }
  if (n == 0) return;
  std::strncpy(buffer, g_cwd, n);
  buffer[n - 1] = '\0';
}

int path_under_root(const char* path, const char* root) {
  std::size_t n = std::strlen(root);
  if (n == 0) return 0;
  while (n > 1 && root[n - 1] == '/') --n;
  if (std::strncmp(path, root, n) != 0) return 0;
  if (n == 1 && root[0] == '/') return 1;
  return path[n] == '\0' || path[n] == '/';
}

int uCHDIR(const char* path, int check_root) {
  struct stat st {};
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (check_root && !path_under_root(path, glob_root())) return -1;
    if (int r = chdir(path); r != 0) return r;
    set_cache_trimmed(path);
    return 0;
  }
  if (int r = chdir(path); r != 0) return r;
  char now[300];
  bool named = host_getcwd(now, sizeof now);
  if (check_root && named && !path_under_root(now, glob_root())) {
    // Back to where the cache says we were; when even that fails, the root.
    if (g_cwd[0] && chdir(g_cwd) == 0) return -1;
    if (chdir(glob_root()) == 0) uCWDset(glob_root());
    return -1;
  }
  set_cache_trimmed(named ? now : path);
  return 0;
}

int init_home_and_root() {
  g_home[0] = '\0';
  if (const char* home = uGETenv("BBHOME")) {
    if (chdir(home) != 0) return kErrHomeDirectory;
    uCWDinit();
    std::snprintf(g_home, sizeof g_home, "%s", home);
  }
  const char* root = uGETenv("BBROOT");
  if (!root) {
    char here[300];
    if (!host_getcwd(here, sizeof here) || here[0] == '\0') return kErrNoRootName;
    glob_set_text(kGlobRootAt, kGlobRootMax, here);
  } else {
    if (chdir(root) != 0) return kErrRootDirectory;
    char here[300];
    if (host_getcwd(here, sizeof here) && here[0]) {
      glob_set_text(kGlobRootAt, kGlobRootMax, here);
      uCWDset(here);
    } else {
      glob_set_text(kGlobRootAt, kGlobRootMax, root);
      uCWDset(root);
    }
  }
  if (g_home[0]) {
    struct stat st {};
    if (stat(g_home, &st) != 0 || !S_ISDIR(st.st_mode)) return kErrHomeDirectory;
  }
  return 0;
}

const char* home_directory() { return g_home; }

void uUNIQUE(const char* directory, char* buffer, const char* extension) {
  for (;;) {
    unsigned c = g_unique_counter++;
    char letters[4] = {static_cast<char>('A' + c % 26), static_cast<char>('A' + c / 26 % 26),
                       static_cast<char>('A' + c / 676 % 26), '\0'};
    std::string name;
    if (directory) name = std::string(directory) + "/";
    name += letters;
    name += "a" + std::to_string(getpid());
    if (extension) name += std::string(".") + extension;
    struct stat st {};
    if (stat(name.c_str(), &st) != 0 && errno == ENOENT) {
      std::strcpy(buffer, name.c_str());
      return;
    }
  }
}

void set_unique_counter(unsigned value) { g_unique_counter = value; }

int uGETpid() { return static_cast<int>(getpid()); }

void uCPUinit() {
  g_st_elapse = static_cast<long>(std::time(nullptr));
  struct tms t {};
  g_st_tick = times(&t);
}

long uCPUtime(int user_only) {
  // Tenths of a second of CPU time, from the host's tick rate.
  struct tms t {};
  times(&t);
  long long cpu = static_cast<long long>(user_only ? t.tms_utime : t.tms_utime + t.tms_stime);
  long long rate = sysconf(_SC_CLK_TCK);
  if (rate <= 0) return 0;
  return static_cast<long>(cpu * 10 / rate);
}

namespace {

// command with its output discarded; the allow-list judges command alone.
int run_discarding_output(const std::string& command) {
  const std::string quiet = command + " >/dev/null 2>&1";
  return systemX(quiet.c_str(), command.c_str());
}

}  // namespace

int uMKDIR(const char* directory) { return run_discarding_output("mkdir -- " + uSHquote(directory)); }

int uDELDIR(const char* directory) { return run_discarding_output("rm -fr -- " + uSHquote(directory)); }

namespace {

int rename_failure(const char* from, const char* to) {
  struct stat st {};
  if (lstat(to, &st) == 0) return kErrFileExists;
  if (lstat(from, &st) != 0 && errno == ENOENT) return kErrFileNotFound;
  return kErrAccessDenied;
}

}  // namespace

int uDOrename(const char* from, const char* to) {
  struct stat src {};
  if (stat(from, &src) != 0) return errno == ENOENT ? kErrFileNotFound : kErrAccessDenied;
  if (link(from, to) != 0) {
    if (errno != EXDEV) return rename_failure(from, to);
    std::string cmd = "cp -- " + uSHquote(from) + " " + uSHquote(to) + " >/dev/null 2>&1";
    int st = systemXNoAtt(cmd.c_str());
    if (st != 0) return rename_failure(from, to);
  }
  struct stat dst {};
  if (stat(to, &dst) != 0) return errno == ENOENT ? kErrFileNotFound : kErrAccessDenied;
  if (static_cast<long long>(dst.st_size) != static_cast<long long>(src.st_size)) {
    std::string cmd = "rm -f -- " + uSHquote(to) + " >/dev/null 2>&1";
    systemXNoAtt(cmd.c_str());
    return kErrAccessDenied;
  }
  return unlink(from) == 0 ? 0 : kErrAccessDenied;
}

int OSCmdInitialize(const char* file) {
  if (g_list_loaded) {
    OSCmdCleanup();
    return 6;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file, "r"), std::fclose);
  if (!f) return 4;
  std::vector<OSCallsEntry> list;
  char line[256];
  while (std::fgets(line, sizeof line, f.get())) {
    bool has = false;
    OSCallsEntry e{};
    if (int rc = parse_line(line, has, e); rc != 0) return rc;
    if (has) list.push_back(std::move(e));
  }
  if (std::ferror(f.get())) return 4;
  g_list = std::move(list);
  g_list_loaded = true;
  return 0;
}

void oscalls_load_empty() {
  g_list.clear();
  g_list_loaded = true;
}

void OSCmdCleanup() {
  g_list.clear();
  g_list_loaded = false;
}

bool oscalls_list_loaded() { return g_list_loaded; }

int OSCmdIsAllowed(const char* word) {
  if (!g_list_loaded) return kOSCallsAllowed;
  int plus = 0, minus = 0;
  for (const auto& e : g_list) {
    int s = pattern_score(e.pattern, word, !e.deny);
    int& best = e.deny ? minus : plus;
    if (s > best) best = s;
  }
  return plus > minus ? kOSCallsAllowed : kOSCallsRefused;
}

int oscalls_command_allowed(const char* command) {
  if (!g_list_loaded) return kOSCallsAllowed;
  std::vector<std::string> words;
  if (!first_words_of(command, words) || words.empty()) return kOSCallsRefused;
  for (const auto& w : words)
    if (!plain_command_name(w) || OSCmdIsAllowed(w.c_str()) != kOSCallsAllowed) return kOSCallsRefused;
  return kOSCallsAllowed;
}

std::string secure_search_path(const char* path) {
  char standard[PATH_MAX] = "";
  confstr(_CS_PATH, standard, sizeof standard);
  std::string kept = root_only_directories(path ? path : standard);
  if (kept.empty()) kept = root_only_directories(standard);
  // An empty search path would mean the current directory.
  return kept.empty() ? "/dev/null" : kept;
}

void keep_search_directory_for_tests(const char* dir) {
  char real[PATH_MAX];
  g_test_directory = dir && realpath(dir, real) ? real : "";
}

const char* OSCmdGetErrorString(int code) {
  switch (code) {
    case 2: return "This command cannot be run due to OSCALLS restrictions";
    case 3: return "Memory allocation failure";
    case 4: return "File could not be opened or read";
    case 5: return "Format of the OSCALLS file is invalid";
    case 6: return "OSCALLS has already been initialized";
    case 7: return "OSCALLS has not been initialized";
    default: return "";
  }
}
