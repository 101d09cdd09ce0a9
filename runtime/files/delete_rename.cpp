// DELETE and RENAME, side links of files deleted while open.
#include "files/delete_rename.h"

#include "files/files_hooks.h"

#include "files/channels.h"
#include "files/dg_paths.h"
#include "files/file_control.h"
#include "files/file_links.h"

#include "base/base_state.h"
#include "base/error_numbers.h"
#include "base/host_services.h"
#include "base/job_state.h"
#include "qrt/config_access.h"
#include "store/store_state.h"
#include "store/workspace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kSymbolicDeleteMax = 100;

void put(char* buffer, const char* text) { std::snprintf(buffer, kDgPathBytes, "%s", text); }

const char* deleted_file_base() {
  const char* v = uGETenv("BBDELFILE");
  return v && *v ? v : nullptr;
}

bool valid(int chan) { return uCCB && chan >= 0 && chan < MAX_CHAN; }

struct InodeEntry {
  uint32_t inode = 0;
  uint32_t device = 0;
};

InodeEntry icb_entry(int chan) {
  InodeEntry e;
  if (uICB && valid(chan)) {
    std::memcpy(&e.inode, uICB + static_cast<std::size_t>(chan) * kInodeBytes, 4);
    std::memcpy(&e.device, uICB + static_cast<std::size_t>(chan) * kInodeBytes + 4, 4);
  }
  return e;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

// The channels of this job that have the file open: every open channel but
// the terminal whose file was not deleted under it already.
template <class F>
void for_channels_with(const struct stat& st, F&& each) {
  if (!uCCB) return;
  for (int c = 0; c < MAX_CHAN; ++c) {
    if (c == kTermChan || uCCB[c].fd == -1 || uCCB[c].kind >= kKindDeletedOpen) continue;
    if (channel_has_file(c, st)) each(c);
  }
}

// Symbolic links are followed in host form; other kinds of link by their
// own resolution. The result is a canonical name.
void resolve_links(char* name) {
  if (uLINKtype() == kLinkSymbolic) {
    char host[kDgPathBytes];
    put(host, name);
    uHOSTpath(host);
    uSYMBOLICresolve(host, host, kSymbolicDeleteMax, 1);
    uCONV_dgname(name, host);
  } else {
    uRESOLVE(name);
  }
}

// The error of a failed symbolic link creation.
int link_creation_error(int host_error) {
  switch (host_error) {
    case ENOENT: return kErrFileNotFound;
    case EACCES: return kErrAccessDenied;
    case EEXIST: return kErrFileExists;
    default: return kErrRenameFailed;
  }
}

}  // namespace

void uICBput(int chan, const struct stat& st) {
  if (!uICB || !valid(chan)) return;
  const uint32_t inode = static_cast<uint32_t>(st.st_ino), device = static_cast<uint32_t>(st.st_dev);
  std::memcpy(uICB + static_cast<std::size_t>(chan) * kInodeBytes, &inode, 4);
  std::memcpy(uICB + static_cast<std::size_t>(chan) * kInodeBytes + 4, &device, 4);
}

void uICBclear(int chan) {
  if (uICB && valid(chan)) std::memset(uICB + static_cast<std::size_t>(chan) * kInodeBytes, 0, kInodeBytes);
}

bool channel_has_file(int chan, const struct stat& st) {
  if (!valid(chan) || uCCB[chan].fd == -1) return false;
  const InodeEntry e = icb_entry(chan);
  if (e.inode != 0)
    return e.inode == static_cast<uint32_t>(st.st_ino) && e.device == static_cast<uint32_t>(st.st_dev);
  struct stat here {};
  return fstat(uCCB[chan].fd, &here) == 0 && same_file(here, st);
}

void uMakeDelBase(const char* name, char* base, std::size_t size) {
  const char* slash = std::strrchr(name, '/');
  const std::string dir = slash ? std::string(name, static_cast<std::size_t>(slash - name + 1)) : std::string();
  const char* text = deleted_file_base();
  std::snprintf(base, size, "%s.%s", dir.c_str(), text ? text : "");
}

void side_link_name(const char* host, int chan, char* out, std::size_t size) {
  char base[kDgPathBytes];
  uMakeDelBase(host, base, sizeof base);
  // A name longer than the buffer is cut at its end.
  if (std::snprintf(out, size, "%s.%d.%d", base, uPROCno(), chan) < 0) out[0] = '\0';
}

int uINUSE(const char* path) {
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  char cwd[kDgPathBytes];
  uGETCWD(cwd, sizeof cwd);
  return std::strncmp(cwd, p.c_str(), p.size()) == 0 ? 1 : 0;
}

int uUNLINK(const char* path) { return unlink(path); }

namespace {

// The dialect's own code of a file still open somewhere.
constexpr int kCalbrixInUse = 24;

// A Calbrix DELETE that fails: the dialect's code goes into its error
// variable; while its errors are only stored the statement ends quietly,
// otherwise with error.
int calbrix_report(int code, int error) {
  (void)files_hooks().uCXseterr(code);
  return files_hooks().uCXno_err() ? 0 : error;
}

}  // namespace

int uDELETEit(const char* given) {
  char name[kDgPathBytes];
  put(name, given);
  if (name[0] == '\0') return kErrNotPermitted;
  uDGpath1(name);
  resolve_links(name);
  uHOSTpath(name);
  const std::size_t n = std::strlen(name);
  if (n == 0 || name[n - 1] == '/') return kErrNotPermitted;
  struct stat st {};
  if (stat(name, &st) != 0) return is_CLBX ? calbrix_report(kErrCalbrixNotFound, kErrCalbrixNotFound) : kErrFileNotFound;
  if (S_ISDIR(st.st_mode)) {
    if (uINUSE(name)) return kErrIsDirectory;
    return uDELDIR(name) == 0 ? 0 : kErrFileNotFound;
  }
  // The channels that have the file keep their descriptors open.
  std::vector<int> held;
  for_channels_with(st, [&](int c) {
    uGETfd(c);
    uCCB[c].kind += kKindDeletedOpen;
    held.push_back(c);
  });
  // A file this job holds is open in some job, whatever the file control
  // table (which may not be attached) says.
  const bool open_somewhere = !held.empty() || uFileIsOpen(st);
  if (is_CLBX && open_somewhere) return calbrix_report(kCalbrixInUse, kErrCalbrixFileOpen);
  if (deleted_file_base() && st.st_nlink == 1 && open_somewhere) {
    for (const int c : held) {
      char side[kDgPathBytes];
      side_link_name(name, c, side, sizeof side);
      link(name, side);
    }
  }
  if (uUNLINK(name) != 0) return is_CLBX ? calbrix_report(kErrCalbrixNotFound, kErrCalbrixNotFound) : kErrFileNotFound;
  return 0;
}

int uRENAMEit(const char* old_given, const char* new_given) {
  char old_name[kDgPathBytes], new_name[kDgPathBytes];
  put(old_name, old_given);
  put(new_name, new_given);
  if (old_name[0] == '\0' || new_name[0] == '\0') return kErrNotPermitted;
  if (const int at = uISpath(old_name); at > 0 && uISpath(new_name) == 0) {
    const std::string joined = std::string(old_name, static_cast<std::size_t>(at)) + new_name;
    put(new_name, joined.c_str());
  }
  uDGpath1(old_name);
  char kept[kDgPathBytes];
  put(kept, old_name);
  char target[kDgPathBytes];
  put(target, old_name);
  if (uRESOLVE(target) != 0) {
    uHOSTpath(old_name);
    uDpath1(new_name);
    return uDOrename(old_name, new_name);
  }
  uDGconv(new_name);
  // The new link names the old one's target, so that it still leads there
  // once the old link is gone.
  const int made = uADDlnk(new_name, target, target);
  if (made == -2) return link_creation_error(errno);
  if (made != 0) return kErrRenameFailed;
  return uRMlnk(kept) == 0 ? 0 : kErrLinkNotRemoved;
}
