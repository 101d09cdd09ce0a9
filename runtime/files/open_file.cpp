// OPEN.
#include "files/open_file.h"

#include "base/dialects.h"
#include "files/tape.h"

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
#include "files/channels.h"
#include "files/delete_rename.h"
#include "files/descriptor_pool.h"
#include "files/dg_paths.h"
#include "files/exclusive_log.h"
#include "files/file_control.h"
#include "files/file_links.h"
#include "files/files_hooks.h"
#include "files/large_file.h"
#include "files/printers.h"
#include "files/temp_files.h"
#include "qrt/config_access.h"
#include "store/program_search.h"

namespace {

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
  bool tables_tried = false;
  bool done_symbolic = false;
  int found_fd = -1;  // a descriptor the search path gave, to be taken
  struct stat st {};
};

// Copies a name into a kDgPathBytes buffer, cut at kDgPathMax characters.
void put(char* to, const char* from) {
  const std::size_t n = strnlen(from, kDgPathMax);
  std::memmove(to, from, n);
  to[n] = '\0';
}

bool table_links_apply() {
  const int type = uLINKtype();
  return type == kLinkTable || (type == kLinkNone && !uBBLINKset());
}

// Cleans name and makes its host path: 0 or the error to report.
int name_to_host(char* name, char* host, int cls) {
  if (!(setting_is("BBSTME10", 'Y') && name[0] == '!')) {
    if (int e = uCleanDGpath(name, cls)) return e;
  }
  return uDGtoHOST(name, host) != 0 ? kErrNotPermitted : 0;
}

// After a failed host open: true to try again (flags, name or host path may
// have changed), false with s.error set to report.
bool retry_open(OpenState& s, int host_error, char* name, char* host) {
  if (++s.attempts > kOpenAttempts) return false;
  if (host_error == ENOENT || host_error == ENOTDIR) {
    // A plain relative name may stand in a directory of the search path.
    if (s.mode != 1 && name[0] != '\0' && !std::strchr("!/:^=", name[0])) {
      std::string found = name;
      const int fd = uCHKsearch(&found, s.flags);
      if (fd >= 0) {
        put(host, found.c_str());
        s.found_fd = fd;
        return true;
      }
    }
    if (!s.tables_tried && table_links_apply()) {
      s.tables_tried = true;
      int error = 0;
      if (uOPEN_tresolve(name, host, &error, s.cls) == 0) {
        if (error) s.error = error;
        return error == 0;
      }
    }
    if (s.mode >= 3) {
      s.error = kErrFileNotFound;
      return false;
    }
    // A dangling symbolic link is created at its target.
    if (uLINKtype() == kLinkSymbolic && !s.done_symbolic) {
      char resolved[kDgPathBytes];
      if (uSYMBOLICresolve(host, resolved, kDgPathMax, 1) == 0) put(host, resolved);
      s.done_symbolic = true;
    }
    if (host_error == ENOENT && !(s.flags & O_CREAT)) {
      // One exclusive create: a file made meanwhile is opened as it is.
      s.flags |= O_CREAT | O_EXCL;
      if (s.mode == 1) s.flags |= O_TRUNC;
      return true;
    }
    return false;
  }
  if (host_error == EEXIST) {
    s.flags = s.first_flags;
    return true;
  }
  if (host_error == EROFS && (s.flags & O_ACCMODE) == O_RDWR && uLINKtype() == kLinkPseudo) {
    s.flags &= ~O_ACCMODE;
    return true;
  }
  if (host_error == EACCES && (s.flags & O_ACCMODE) == O_RDWR) {
    if (s.mode == 1 || s.mode == 2) {
      s.flags = (s.flags & ~O_ACCMODE) | O_WRONLY;
      return true;
    }
    if (uLINKtype() == kLinkPseudo) {
      s.flags &= ~O_ACCMODE;
      return true;
    }
  }
  return false;
}

// Name handling, link resolution and the open loop: 0 with s.fd open, or
// the error in s.error.
int dg_open(const char* name_in, char* name, char* host, OpenState& s) {
  put(name, name_in);
  uCHGCASE(name);
  for (std::size_t n = std::strlen(name); n > 0 && name[n - 1] == ' '; --n) name[n - 1] = '\0';
  if (int e = name_to_host(name, host, s.cls)) return s.error = e;
  if (s.cls != kPrnConsole) s.cls = chk_prn(host);
  s.flags = uMAPdgmode(s.mode);
  if (s.flags == -1) return s.error = kErrChannelRange;
  s.first_flags = s.flags;
  const bool resolve_first = setting_is("BBRESOLVE", 'Y') || (uLINKtype() == kLinkNone && !uBBLINKset());
  if (resolve_first && s.cls != kPrnConsole) {
    if (table_links_apply()) {
      s.tables_tried = true;
      int error = 0;
      if (uOPEN_tresolve(name, host, &error, s.cls) == 0 && error) return s.error = error;
    } else if (uLINKtype() == kLinkSymbolic && !uBBLINKset()) {
      char resolved[kDgPathBytes + 1];
      if (uSYMBOLICresolve(host, resolved, sizeof resolved, 1) == 0) {
        put(host, resolved);
        s.done_symbolic = true;
      }
    }
  }
  int link_steps = 0;
  for (;;) {
    char path[kDgPathBytes + 2];
    put(path, host);
    int error = 0;
    errno = 0;
    int fd = s.found_fd;
    s.found_fd = -1;
    if (fd < 0) fd = uOPENIT(path, s.flags, uDEFacl(), s.cls, &s.open_cls, &error);
    const int host_error = errno;
    if (fd < 0) {
      s.error = error;
      if (error == kErrNotPermitted) return s.error;
      if (!retry_open(s, host_error, name, host)) return s.error;
      continue;
    }
    if (path[0] == '!') put(host, path + 1);
    if (fstat(fd, &s.st) != 0) {
      std::perror("uDGopen, fstat()");
      close(fd);
      return s.error = kErrUnknownHostError;
    }
    // A small file may be a link file that names the file to open.
    if (!(s.flags & O_CREAT) && !S_ISCHR(s.st.st_mode) &&
        (s.st.st_size == static_cast<off_t>(kLinkFileBytes) || uWASM47())) {
      int link_fd = fd;
      if (uOPlnkm47(host, &link_fd, s.flags) == 0) {
        close(fd);
        if (++link_steps > kMaxLinkSteps) uRTERR(kErrLinkTarget);
        uWBUFlink(name);
        if (int e = name_to_host(name, host, s.cls)) return s.error = e;
        s.flags = s.first_flags;
        continue;
      }
      LFS_lseek(fd, 0, SEEK_SET);
    }
    if (uLINKtype() == kLinkSymbolic && !s.done_symbolic && !(s.flags & O_CREAT)) {
      char resolved[kDgPathBytes];
      if (uSYMBOLICresolve(host, resolved, kDgPathMax, 1) == 0) put(host, resolved);
    }
    s.fd = fd;
    return 0;
  }
}

void fill_block(int chan, int kind, int fd, const char* name) {
  CCB& c = uCCB[chan];
  c.kind = kind;
  c.fd = fd;
  c.column = c.line_state = c.at_eof = 0;
  c.flags = 0;
  std::snprintf(c.name, sizeof c.name, "%s", name);
  if (isatty(fd)) {
    c.flags |= kCcbTerminal;
  } else {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) c.flags |= kCcbPipe;
  }
}

// A failure after the descriptor entered the pool closes the channel again.
void close_block(int chan) {
  uCCclose(chan);
  uCCB[chan].fd = -1;
  uCCB[chan].kind = 0;
  uICBclear(chan);
}

bool throw_page() {
  const char* v = uGETenv("BBTHROW");
  if (v) return v[0] == 'Y';
  return setting_is("THROW", 'Y');
}

constexpr int kTraceOpen = 4;

}  // namespace

void uOPEN_trace(const char* path, int value, int which) {
  const char* bits = uGETenv("BBTRACE");
  if (!bits || !(std::atoi(bits) & kTraceOpen)) return;
  const int saved = errno;
  char text[kDgPathBytes + 64];
  if (which == 1) std::snprintf(text, sizeof text, "\nOpening '%s' omode=%d\n", path, value);
  else std::snprintf(text, sizeof text, "Open failed. errno=%d\n", value);
  uCONstr(text);
  errno = saved;
}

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
  // The Calbrix mode opens a printer for reading and writing, whatever the
  // mode asked (a direct printer's own flags follow below).
  const int read_write = (flags & ~O_ACCMODE) | O_RDWR;
  if (cls == kPrnConsole && is_CLBX) flags = read_write;
  if (cls != kPrnConsole) {
    *open_cls = chk_fname(path);
    int rule = device_rule();
    if (!(rule == 1 || (rule == 2 && cls != 0))) {
      use_cls = *open_cls;
      if (is_CLBX && cls != 0) flags = read_write;
    }
    if ((use_cls & kPrnClassMask) == kPrnSpooled) {
      const char* slash = std::strrchr(path, '/');
      g_log_name = printer_log_name(slash ? slash + 1 : path);
      char spool[kDgPathBytes];
      int fd = uMKTEMP(nullptr, "LPT", nullptr, spool, sizeof spool);
      if (fd < 0) {
        *error = uMAPerrno(errno, O_RDWR);
        return -1;
      }
      std::snprintf(path, kDgPathBytes + 1, "!%s", spool);
      return fd;
    }
    if ((use_cls & kPrnClassMask) == kPrnDirect) flags = (flags & ~(O_ACCMODE | O_CREAT | O_EXCL)) | O_WRONLY;
  }
  bool device = (use_cls & kPrnClassMask) == kPrnDirect || std::strncmp(path, "/dev/", 5) == 0;
  if (!host_path_fits(path)) {
    *error = kErrNotPermitted;
    return -1;
  }
  int host_flags = flags;
  if (!(host_flags & O_CREAT)) host_flags &= ~O_EXCL;
  uOPEN_trace(path, host_flags, 1);
  int fd = LFS_open(path, host_flags | O_CLOEXEC, permissions);
  if (fd < 0 && device) {
    uOPEN_trace(path, (host_flags & ~O_ACCMODE) | O_RDWR, 1);
    fd = LFS_open(path, (host_flags & ~O_ACCMODE) | O_RDWR | O_CLOEXEC, permissions);
  }
  if (fd < 0) {
    int e = errno;
    uOPEN_trace(path, e, 0);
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
  // A tape device; the tens of the mode count the files to skip.
  if (mode == 7) return mtdio_open(chan, name_in, mode_operand / 10);
  if (is_M47 && mode == 8) mode = 0;

  uCCcheck();
  // The database layer may take the file.
  int32_t db_fd = -1;
  const int db = files_hooks().DTV_Open_File(chan, name_in, &db_fd);
  if (db == 0) {
    fill_block(chan, mode, db_fd, name_in);
    uCClog(chan, db_fd);
    uCCactivate(chan);
    return 0;
  }
  if (db != kErrNotDatabaseChannel) return db;

  OpenState s;
  s.mode = mode;
  char name[kDgPathBytes], host[kDgPathBytes];
  if (dg_open(name_in, name, host, s) != 0) return s.error;

  // The name the channel keeps: canonical, or "!" and a host path outside
  // the root (BBSTME10 keeps a "!" name as it was given).
  char kept[kDgPathBytes];
  if (setting_is("BBSTME10", 'Y') && name[0] == '!') put(kept, name);
  else uCONV_dgname(kept, host);
  const int rule = device_rule();
  int cls = rule == 2 && (s.cls & kPrnClassMask) == 0 ? s.open_cls : s.cls;
  fill_block(chan, mode, s.fd, kept);
  uCClog(chan, s.fd);
  uICBput(chan, s.st);

  const char* excl = uGETenv("BBEXCL");
  if (!excl || excl[0] == 'Y') {
    bool exclusive = (s.first_flags & O_EXCL) || (is_CLBX && cls != 0);
    int r = exclusive ? uFCexclusive(chan, s.fd, s.st) : uFCshare(chan, s.fd, s.st);
    if (r == -1) {
      if (const char* log = uGETenv("BBLOGEXFAIL"); log && exclusive)
        uLogExclusiveError((std::string(log) + "." + std::to_string(getpid())).c_str(), chan, s.fd, host, s.st);
      close_block(chan);
      return is_CLBX ? ((cls & kPrnClassMask) ? kErrPrinterInUse : kErrChannelOpen) : kErrFileBusy;
    }
  }

  // Mode 1 empties an existing file that the open did not truncate.
  if (mode == 1 && !(s.flags & O_TRUNC) && !S_ISCHR(s.st.st_mode)) {
    int t = LFS_open(host, O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (t < 0) {
      // Reported as an unknown host error: logged, and -10 to the program.
      close_block(chan);
      return kErrUnknownHostError;
    }
    close(t);
  }
  if (mode == 2) LFS_lseek(s.fd, 0, SEEK_END);

  if (rule == 0) cls = s.open_cls;
  int kind = mode;
  int printer = cls & kPrnClassMask;
  std::string channel_name = kept;
  if (is_CLBX && printer) kind = 0;
  if (printer == kPrnSpooled || printer == kPrnDirect) {
    int fd = s.fd;
    if (throw_page()) {
      const char ff = kFormFeed;
      channel_write(&fd, &ff, 1);
    }
    if (printer == kPrnSpooled) {
      channel_name = std::string(host) + " '" + g_log_name + "'";
      kind += 10;
    } else {
      const std::string& open_string = printer_open_string();
      if (!open_string.empty()) channel_write(&fd, open_string.data(), open_string.size());
      kind += 20;
    }
    s.fd = fd;
  }
  fill_block(chan, kind, s.fd, channel_name.c_str());
  uCCactivate(chan);  // the channel of the last activation
  // A printer channel takes its printer's character map.
  if ((printer == kPrnSpooled || printer == kPrnDirect) && files_hooks().printer_map_open)
    files_hooks().printer_map_open(chan, printer == kPrnSpooled ? g_log_name.c_str() : host);
  if (uGETenv("BBPTYPE")) {
    const int type = cls & kPrnTypeMask;
    uStorePrtType(chan, type);
    if (type != 0) uPTYPEopen(chan, type);
  }
  if (at_end) LFS_lseek(s.fd, 0, SEEK_END);
  // The Calbrix layer reads what kind of file the channel holds.
  if (is_CLBX && !(uCCB[chan].flags & (kCcbTerminal | kCcbPipe))) {
    char none[1] = {};
    uCXintface(1, chan, none);
  }
  return 0;
}
