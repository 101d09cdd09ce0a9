// OPEN.
#include "files/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/base_state.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/host_services.h"
#include "base/job_state.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/exclusive_log.h"
#include "files/file_control.h"
#include "files/large_file.h"
#include "files/printers.h"
#include "files/record_io.h"
#include "qrt/config_access.h"

namespace {

// Names and host paths hold at most 334 characters.
constexpr std::size_t kPathMax = 334;
constexpr std::size_t kShortPathMax = 257;
constexpr int kOpenAttempts = 11;
constexpr int kFormFeed = 0x0C;

bool setting_is(const char* name, char first) {
  const char* v = uGETenv(name);
  return v && std::toupper(static_cast<unsigned char>(v[0])) == first;
}

// BBDEVICE: L 1 (a name's class decides), A 2 (the host open's class
// decides only for plain names), else 0 (the host open's class decides).
int device_rule() {
  if (setting_is("BBDEVICE", 'L')) return 1;
  if (setting_is("BBDEVICE", 'A')) return 2;
  return 0;
}

// ---- DG names: canonical form, host path, the name a channel keeps ----

std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  std::size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

std::string host_cwd() {
  char b[kPathMax + 1] = {};
  uGETCWD(b, sizeof b);
  return b;
}

// The host path with the root prefix removed, in DG form; empty when the
// path is not under the root.
bool strip_root(const std::string& host, std::string& dg) {
  const std::string root = glob_root();
  if (root.empty() || !path_under_root(host.c_str(), root.c_str())) return false;
  std::string rest = root == "/" ? host : host.substr(root.size());
  for (char& c : rest)
    if (c == '/' || c == '\\') c = ':';
  if (rest.empty() || rest[0] != ':') rest.insert(0, ":");
  dg = rest;
  return true;
}

std::string dg_cwd() {
  std::string dg;
  return strip_root(host_cwd(), dg) ? dg : ":";
}

// "." and ".." components of a host path removed.
std::string remove_dots(std::string p) {
  for (char& c : p)
    if (c == ':') c = '/';
  std::string out;
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    std::string comp = p.substr(i, j == std::string::npos ? std::string::npos : j - i);
    bool last = j == std::string::npos;
    if (comp == "." && !last) {
    } else if (comp == ".." && !last) {
      std::size_t k = out.size() > 1 ? out.find_last_of('/', out.size() - 2) : std::string::npos;
      out = k == std::string::npos ? std::string() : out.substr(0, k + 1);
    } else {
      out += comp;
      if (!last) out += '/';
    }
    if (last) break;
    i = j + 1;
  }
  return out;
}

// The BBCASE rule for a file name.
std::string change_case(std::string name) {
  if (name.empty() || name[0] == '!' || name[0] == '/' || name[0] == '.') return name;
  const char* v = uGETenv("BBCASE");
  char first = v ? static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))) : 'D';
  bool lower_last = v && first == 'D' && std::toupper(static_cast<unsigned char>(v[1])) == 'L';
  auto apply = [](std::string& s, std::size_t from, bool upper) {
    for (std::size_t i = from; i < s.size(); ++i)
      s[i] = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(s[i]))
                                     : std::tolower(static_cast<unsigned char>(s[i])));
  };
  if (first == 'O') return name;
  if (first == 'U' || first == 'L') {
    apply(name, 0, first == 'U');
    return name;
  }
  char end = name.back();
  if (end == ':' || end == '/') return name;
  std::size_t sep = name.find_last_of(":/");
  apply(name, sep == std::string::npos ? 0 : sep + 1, !lower_last);
  return name;
}

// Cleans a name for OPEN: 0, -1 unusable or too long, -43 above the root.
int clean_name(std::string& name) {
  std::string n = trim(name);
  if (!n.empty() && (n[0] == '!' || n[0] == '/')) {
    std::string p = n[0] == '!' ? trim(n.substr(1)) : n;
    if (p.empty()) return kErrNotPermitted;
    if (p[0] != '/') {
      p = host_cwd() + "/" + p;
      if (p.size() > kPathMax - 1) return kErrNotPermitted;
    }
    p = remove_dots(p);
    if (p.size() >= kPathMax) return kErrNotPermitted;
    name = "!" + p;
    return 0;
  }
  if (!n.empty() && (n[0] == '=' || n[0] == '^')) {
    std::string dir = dg_cwd();
    std::string rest;
    if (n[0] == '=') {
      rest = trim(n.substr(1));
    } else {
      std::size_t i = 0;
      for (; i < n.size() && n[i] == '^'; ++i) {
        std::size_t c = dir.find_last_of(':');
        if (dir == ":" || c == std::string::npos) return kErrAboveRoot;
        dir = c == 0 ? ":" : dir.substr(0, c);
      }
      rest = n.substr(i);
    }
    if (rest.find('^') != std::string::npos) return kErrNotPermitted;
    if (rest.empty() || rest[0] != ':') rest.insert(0, ":");
    if (dir != ":") rest = dir + rest;
    if (rest.size() > kPathMax) return kErrNotPermitted;
    name = rest;
    return 0;
  }
  if (n.empty() || n.find('^') != std::string::npos) return kErrNotPermitted;
  name = n;
  return 0;
}

// The host path of a cleaned name: 0, or -1 when it would be too long.
int to_host(const std::string& name, std::string& host) {
  if (name[0] == '!') {
    host = name.substr(1);
  } else if (name[0] == ':') {
    const std::string root = glob_root();
    host = root == "/" ? name : root + name;
  } else {
    std::string d = host_cwd();
    host = d + (d == "/" ? "" : "/") + name;
  }
  if (host.size() >= kPathMax + 1) return kErrNotPermitted;
  for (char& c : host)
    if (c == ':') c = '/';
  return 0;
}

// The name a channel keeps: the DG form under the root, else "!" + path.
std::string kept_name(const std::string& host) {
  std::string p = remove_dots(host[0] == '!' ? trim(host.substr(1)) : host);
  std::string dg;
  if (strip_root(p, dg)) return dg;
  return "!" + p;
}

// ---- the spool file ----

// A new job-private file in BBTMP (else the current directory) named
// prefix and six random characters, created 0600; -1 when none can be made.
int make_temp_file(const char* prefix, std::string& path) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 gen{std::random_device{}()};
  const char* tmp = uGETenv("BBTMP");
  std::string dir = tmp ? tmp : host_cwd();
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kChars[pick(gen)];
    path = dir + "/" + name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The printer name of the spooled open in progress.
std::string g_log_name;

// ---- the open loop ----

struct OpenState {
  int mode = 0;
  int flags = 0;
  int first_flags = 0;
  int cls = 0;
  int open_cls = 0;
  int attempts = 0;
  int fd = -1;
  int error = 0;
  bool too_long = false;
  struct stat st {};
};

// After a failed host open: true to try again (flags may have changed),
// false with st.error set to report.
bool retry_open(OpenState& s, int host_error) {
  if (++s.attempts > kOpenAttempts) return false;
  if (host_error == ENOENT || host_error == ENOTDIR) {
    if (s.mode >= 3) {
      s.error = kErrFileNotFound;
      return false;
    }
    if (host_error == ENOENT && !(s.flags & O_CREAT)) {
      s.flags |= O_CREAT | O_EXCL;
      if (s.mode == 1) s.flags |= O_TRUNC;
      return true;
    }
    return false;
  }
  if (host_error == EEXIST) {
    // The file appeared between the two opens: open it as it is.
    s.flags = s.first_flags;
    return true;
  }
  if (host_error == EACCES && (s.mode == 1 || s.mode == 2) && (s.flags & O_ACCMODE) == O_RDWR) {
    s.flags = (s.flags & ~O_ACCMODE) | O_WRONLY;
    return true;
  }
  return false;
}

// Name handling and the open loop: 0 with s.fd open, or the error in s.error.
int dg_open(const char* name_in, std::string& name, std::string& host, OpenState& s) {
  name = change_case(name_in);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (int e = clean_name(name)) return s.error = e;
  if (int e = to_host(name, host)) return s.error = e;
  if (s.cls != kPrnConsole) s.cls = chk_prn(host.c_str());
  s.flags = uMAPdgmode(s.mode);
  if (s.flags == -1) return s.error = kErrChannelRange;
  s.first_flags = s.flags;
  for (;;) {
    std::string path = host;
    char buf[kPathMax + 2];
    std::snprintf(buf, sizeof buf, "%s", path.c_str());
    int error = 0;
    errno = 0;
    int fd = uOPENIT(buf, s.flags, uDEFacl(), s.cls, &s.open_cls, &error);
    int host_error = errno;
    if (fd < 0) {
      if (path.size() > kPathMax - 1 || error == kErrNotPermitted) return s.error = kErrNotPermitted;
      s.error = error;
      if (!retry_open(s, host_error)) return s.error;
      continue;
    }
    if (buf[0] == '!') host = buf + 1;
    if (fstat(fd, &s.st) != 0) {
      close(fd);
      return s.error = kErrUnknownHostError;
    }
    s.fd = fd;
    return 0;
  }
}

void fill_block(int chan, int kind, int fd, const std::string& name) {
  CCB& c = uCCB[chan];
  c.kind = kind;
  c.fd = fd;
  c.column = c.line_state = c.at_eof = 0;
  c.flags = 0;
  c.saved_pos = -1;
  std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
  if (isatty(fd)) {
    c.flags |= kCcbTerminal;
  } else {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) c.flags |= kCcbPipe;
  }
}

void close_block(int chan) {
  CCB& c = uCCB[chan];
  if (uCCfind(chan) >= 0) uCCclose(chan);
  else if (c.fd >= 0) close(c.fd);
  c.fd = -1;
  c.kind = 0;
}

bool throw_page() {
  const char* v = uGETenv("BBTHROW");
  if (v) return v[0] == 'Y';
  return setting_is("THROW", 'Y');
}

}  // namespace

int uDEFacl() {
  const char* v = uGETenv("BBDEFACL");
  if (!v) return 0666;
  int bits = 0;
  for (int i = 0; i < 9 && v[i]; ++i)
    if (v[i] != '-') bits |= 0400 >> i;
  return bits;
}

int uMAPdgmode(int mode) {
  switch (mode) {
    case 0: case 1: case 6: return O_RDWR | O_EXCL;
    case 2: return O_RDWR | O_APPEND | O_EXCL;
    case 3: case 4: return O_RDONLY;
    case 5: return O_RDWR;
    default: return -1;
  }
}

int uOPENIT(char* path, int flags, int permissions, int cls, int* open_cls, int* error) {
  uCONflush();
  int use_cls = cls;
  if (cls != kPrnConsole) {
    *open_cls = chk_fname(path);
    int rule = device_rule();
    if (!(rule == 1 || (rule == 2 && cls != 0))) use_cls = *open_cls;
    if ((use_cls & kPrnClassMask) == kPrnSpooled) {
      const char* slash = std::strrchr(path, '/');
      g_log_name = printer_log_name(slash ? slash + 1 : path);
      std::string spool;
      int fd = make_temp_file("LPT", spool);
      if (fd < 0) {
        *error = uMAPerrno(errno, O_RDWR);
        return -1;
      }
      std::snprintf(path, kPathMax + 2, "!%s", spool.c_str());
      return fd;
    }
    if ((use_cls & kPrnClassMask) == kPrnDirect) flags = (flags & ~(O_ACCMODE | O_CREAT | O_EXCL)) | O_WRONLY;
  }
  bool device = (use_cls & kPrnClassMask) == kPrnDirect || std::strncmp(path, "/dev/", 5) == 0;
  bool long_names = setting_is("BBLONGFNAME", 'Y');
  std::size_t len = std::strlen(path);
  const char* last = std::strrchr(path, '/');
  std::size_t last_len = last ? std::strlen(last + 1) : len;
  if ((long_names && (len > kPathMax || last_len > kShortPathMax)) || (!long_names && len > kShortPathMax)) {
    *error = kErrNotPermitted;
    return -1;
  }
  int host_flags = flags;
  if (!(host_flags & O_CREAT)) host_flags &= ~O_EXCL;
  int fd = LFS_open(path, host_flags | O_CLOEXEC, permissions);
  if (fd < 0 && device) fd = LFS_open(path, (host_flags & ~O_ACCMODE) | O_RDWR | O_CLOEXEC, permissions);
  if (fd < 0) {
    int e = errno;
    *error = uMAPerrno(e, flags);
    errno = e;
    return -1;
  }
  close_on_exec(fd);
  return fd;
}

int uOPENF(const char* name_in, int chan, int32_t mode_operand) {
  if (chan < 0 || chan >= MAX_CHAN) return kErrChannelRange;
  if (uCCB[chan].fd != -1) return kErrChannelOpen;
  uCHDEF[4] = chan;
  int mode = mode_operand % 10;
  if (mode < 0) return kErrChannelRange;
  bool at_end = mode == 9;
  if (at_end) mode = 6;
  // Tapes are not served by this host.
  if (mode == 7) return kErrDeviceNotAvailable;
  if (is_M47 && mode == 8) mode = 0;

  // The pool must have a free entry before the host open.
  if (chan != kTermChan) uCCcheck();
  OpenState s;
  s.mode = mode;
  std::string name, host;
  if (dg_open(name_in, name, host, s) != 0) return s.error;

  int rule = device_rule();
  int cls = rule == 2 && (s.cls & kPrnClassMask) == 0 ? s.open_cls : s.cls;
  if (rule == 0) cls = s.open_cls;
  std::string kept = kept_name(host);
  fill_block(chan, mode, s.fd, kept);
  if (chan != kTermChan) uCClog(chan, s.fd);

  const char* excl = uGETenv("BBEXCL");
  if (!excl || excl[0] == 'Y') {
    bool exclusive = (s.first_flags & O_EXCL) || (is_CLBX && cls != 0);
    int r = exclusive ? uFCexclusive(chan, s.fd, s.st) : uFCshare(chan, s.fd, s.st);
    if (r == -1) {
      if (const char* log = uGETenv("BBLOGEXFAIL"); log && exclusive)
        uLogExclusiveError((std::string(log) + "." + std::to_string(getpid())).c_str(), chan, s.fd, host.c_str(), s.st);
      close_block(chan);
      return is_CLBX ? ((cls & kPrnClassMask) ? 10 : kErrChannelOpen) : kErrFileBusy;
    }
  }

  // Mode 1 empties an existing file that the open did not truncate.
  if (mode == 1 && !(s.flags & O_TRUNC) && !S_ISCHR(s.st.st_mode)) {
    int t = LFS_open(host.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (t < 0) {
      close_block(chan);
      return kErrFileNotFound;
    }
    close(t);
  }
  if (mode == 2) LFS_lseek(s.fd, 0, SEEK_END);

  int kind = mode;
  int printer = cls & kPrnClassMask;
  if (is_CLBX && printer) kind = 0;
  if (printer == kPrnSpooled || printer == kPrnDirect) {
    if (throw_page()) {
      const char ff = kFormFeed;
      channel_write(s.fd, &ff, 1);
    }
    if (printer == kPrnSpooled) {
      kept = host + " '" + g_log_name + "'";
      kind += 10;
    } else {
      const std::string& open_string = printer_open_string();
      if (!open_string.empty()) channel_write(s.fd, open_string.data(), open_string.size());
      kind += 20;
    }
  }
  fill_block(chan, kind, s.fd, kept);
  uGETfd(chan);  // the channel of the last activation
  if (uGETenv("BBPTYPE")) uStorePrtType(chan, cls & kPrnTypeMask);
  if (at_end) LFS_lseek(s.fd, 0, SEEK_END);
  return 0;
}
