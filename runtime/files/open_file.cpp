// OPEN.
#include "files/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base_state.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/host_services.h"
#include "base/job_state.h"
#include "files/channels.h"
#include "files/delete_rename.h"
#include "files/descriptor_pool.h"
#include "files/dg_paths.h"
#include "files/file_links.h"
#include "files/file_control.h"
#include "files/large_file.h"
#include "files/printers.h"
#include "files/record_io.h"
#include "files/temp_files.h"
#include "qrt/config_access.h"
#include "store/program_search.h"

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

// BBSTME10: names beginning "!" are taken as they stand.
bool stme10() {
  const char* v = uGETenv("BBSTME10");
  return v && (v[0] == 'Y' || v[0] == 'y');
}

// Link resolution of the open in progress: whether the table was asked
// already, whether symbolic links were followed.
struct Resolution {
  bool table_tried = false;
  bool symbolic_done = false;
};

bool resolve_first() {
  return setting_is("BBRESOLVE", 'Y') || (uLINKtype() == kLinkNone && !uBBLINKset());
}

bool table_links() { return uLINKtype() == kLinkTable || (uLINKtype() == kLinkNone && !uBBLINKset()); }

// A name a link gave, cleaned and made a host path again: 0 or the error.
int clean_again(std::string& name, std::string& host, int cls) {
  char n[kDgPathBytes], h[kDgPathBytes];
  std::snprintf(n, sizeof n, "%s", name.c_str());
  if (int e = uCleanDGpath(n, cls)) return e;
  if (uDGtoHOST(n, h) != 0) return kErrNotPermitted;
  name = n;
  host = h;
  return 0;
}

// Table links of the name into name and host: true when one was found (its
// target's cleaning error, if any, in *error).
bool table_link(std::string& name, std::string& host, int cls, int* error) {
  char n[kDgPathBytes], h[kDgPathBytes];
  std::snprintf(n, sizeof n, "%s", name.c_str());
  if (uOPEN_tresolve(n, h, error, cls) != 0) return false;
  name = n;
  host = h;
  return true;
}

// Symbolic links of the host path followed in place: true when one was.
bool symbolic_links(std::string& host, std::size_t size) {
  char h[kDgPathBytes];
  if (uSYMBOLICresolve(host.c_str(), h, size, 1) != 0) return false;
  host = h;
  return true;
}

// After a failed host open: true to try again (flags, name or host path may
// have changed, or s.fd may hold a descriptor found on the search path),
// false with s.error set to report.
bool retry_open(OpenState& s, Resolution& r, std::string& name, std::string& host, int host_error) {
  if (++s.attempts > kOpenAttempts) return false;
  if (host_error == ENOENT || host_error == ENOTDIR) {
    if (s.mode != 1 && !name.empty() && !std::strchr("!/:^=", name[0])) {
      std::string found = name;
      const int fd = uCHKsearch(&found, s.flags);
      if (fd >= 0) {
        host = found;
        s.fd = fd;
        return true;
      }
    }
    if (!r.table_tried && table_links()) {
      r.table_tried = true;
      int error = 0;
      if (table_link(name, host, s.cls, &error)) {
        if (error) {
          s.error = error;
          return false;
        }
        return true;
      }
    }
    if (s.mode >= 3) {
      s.error = kErrFileNotFound;
      return false;
    }
    if (uLINKtype() == kLinkSymbolic && symbolic_links(host, kDgPathMax)) r.symbolic_done = true;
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

// Whether the file just opened is a link file to follow: a file the open
// did not create that is no device, 128 bytes long (any size with link
// files of any size). Its target then replaces name and host.
bool follow_link_file(OpenState& s, std::string& name, std::string& host) {
  if ((s.flags & O_CREAT) || S_ISCHR(s.st.st_mode)) return false;
  if (s.st.st_size != static_cast<off_t>(kLinkFileBytes) && !uWASM47()) return false;
  char path[kDgPathBytes];
  std::snprintf(path, sizeof path, "%s", host.c_str());
  if (uOPlnkm47(path, &s.fd, s.flags) != 0) {
    LFS_lseek(s.fd, 0, SEEK_SET);
    return false;
  }
  char target[kDgPathBytes];
  uWBUFlink(target);
  name = target;
  return true;
}

// Name handling and the open loop: 0 with s.fd open, or the error in s.error.
int dg_open(const char* name_in, std::string& name, std::string& host, OpenState& s) {
  char n[kDgPathBytes], h[kDgPathBytes];
  std::snprintf(n, sizeof n, "%s", name_in);
  uCHGCASE(n);
  for (std::size_t k = std::strlen(n); k > 0 && n[k - 1] == ' ';) n[--k] = '\0';
  if (!(stme10() && n[0] == '!')) {
    if (int e = uCleanDGpath(n, s.cls)) return s.error = e;
  }
  if (uDGtoHOST(n, h) != 0) return s.error = kErrNotPermitted;
  name = n;
  host = h;
  if (s.cls != kPrnConsole) s.cls = chk_prn(host.c_str());
  s.flags = uMAPdgmode(s.mode);
  if (s.flags == -1) return s.error = kErrChannelRange;
  s.first_flags = s.flags;
  Resolution r;
  if (resolve_first() && s.cls != kPrnConsole) {
    if (table_links()) {
      r.table_tried = true;
      int error = 0;
      if (table_link(name, host, s.cls, &error) && error) return s.error = error;
    } else if (uLINKtype() == kLinkSymbolic && !uBBLINKset()) {
      r.symbolic_done = symbolic_links(host, kDgPathBytes);
    }
  }
  int link_files = 0;
  for (;;) {
    if (s.fd < 0) {
      char buf[kPathMax + 2];
      std::snprintf(buf, sizeof buf, "%s", host.c_str());
      int error = 0;
      errno = 0;
      const int fd = uOPENIT(buf, s.flags, uDEFacl(), s.cls, &s.open_cls, &error);
      const int host_error = errno;
      if (fd < 0) {
        if (host.size() > kPathMax - 1 || error == kErrNotPermitted) return s.error = kErrNotPermitted;
        s.error = error;
        if (!retry_open(s, r, name, host, host_error)) return s.error;
        continue;
      }
      if (buf[0] == '!') host = buf + 1;
      s.fd = fd;
    }
    if (fstat(s.fd, &s.st) != 0) {
      close(s.fd);
      s.fd = -1;
      return s.error = kErrUnknownHostError;
    }
    if (follow_link_file(s, name, host)) {
      close(s.fd);
      s.fd = -1;
      if (++link_files > kMaxLinkSteps) uRTERR(kErrLinkTarget);
      if (int e = clean_again(name, host, s.cls)) return s.error = e;
      s.flags = s.first_flags;
      continue;
    }
    if (uLINKtype() == kLinkSymbolic && !r.symbolic_done && !(s.flags & O_CREAT)) {
      // A link that cannot be followed (9153) leaves no descriptor behind.
      try {
        symbolic_links(host, kDgPathMax);
      } catch (...) {
        close(s.fd);
        s.fd = -1;
        throw;
      }
    }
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
  uICBclear(chan);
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
      char spool[kDgPathBytes];
      int fd = uMKTEMP(nullptr, "LPT", nullptr, spool, sizeof spool);
      if (fd < 0) {
        *error = uMAPerrno(errno, O_RDWR);
        return -1;
      }
      std::snprintf(path, kPathMax + 2, "!%s", spool);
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
  // The channel keeps the canonical name, or "!" and a host path outside
  // the root; with BBSTME10 a "!" name as it was given.
  char kept_buf[kDgPathBytes];
  if (stme10() && name[0] == '!')
    std::snprintf(kept_buf, sizeof kept_buf, "%s", name.c_str());
  else
    uCONV_dgname(kept_buf, host.c_str());
  std::string kept = kept_buf;
  fill_block(chan, mode, s.fd, kept);
  if (chan != kTermChan) uCClog(chan, s.fd);
  uICBput(chan, s.st);

  const char* excl = uGETenv("BBEXCL");
  if (!excl || excl[0] == 'Y') {
    bool exclusive = (s.first_flags & O_EXCL) || (is_CLBX && cls != 0);
    int r = exclusive ? uFCexclusive(chan, s.fd, s.st) : uFCshare(chan, s.fd, s.st);
    if (r == -1) {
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
