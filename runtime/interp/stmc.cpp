#include "interp/stmc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/config.h"
#include "base/host_services.h"
#include "files/delete_rename.h"
#include "files/dg_paths.h"
#include "files/file_links.h"
#include "files/open_file.h"
#include "files/print_buffer.h"
#include "files/status_blocks.h"
#include "files/printers.h"
#include "interp/engine.h"
#include "interp/registers.h"
#include "interp/string_target.h"
#include "store/opcodes.h"
#include "store/string_store.h"
#include "store/workspace.h"

namespace {

constexpr int32_t kDone = -1;
constexpr int32_t kNoStatus = 0;
constexpr int32_t kExists = 9;
constexpr int32_t kCannotCreate = 8;
constexpr int32_t kSizeFailed = 44;
constexpr int32_t kLinkFailed = 9;
constexpr int32_t kUnlinkFailed = 51;
constexpr int32_t kNotFound = 10;
constexpr int kBlockBytes = 512;
constexpr int kTerminalChannel = 16;

// OPEN modes of selectors 39 to 42, and of the kinds of name of 44.
constexpr int kModeExclusiveAtEnd = 9, kModeExclusive = 6, kModeReadOnly = 3, kModeExisting = 5;

// A string register's text as a NUL-ended name of at most kDgPathMax bytes.
std::string name_of(const StrReg& r) {
  const uint32_t n = std::min<uint32_t>(r.length, kDgPathMax);
  std::string s(reinterpret_cast<const char*>(str_data(r)), n);
  const size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

// The host path of a name: canonical form, links resolved.
std::string host_of(const StrReg& r) {
  char path[kDgPathBytes];
  const std::string name = name_of(r);
  std::snprintf(path, sizeof path, "%s", name.c_str());
  uDpath1(path);
  return path;
}

// 0 and 52 (exclusive) and 45: a new file of blocks 512-byte blocks.
int32_t create_sized(bool exclusive) {
  const std::string host = host_of(str2);
  const int64_t blocks = var_get(uA);
  int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
  if (exclusive) flags |= O_EXCL;
  const int fd = ::open(host.c_str(), flags, uDEFacl());
  if (fd < 0) return exclusive && errno == EEXIST ? kExists : kNoStatus;
  int32_t status = kDone;
  if (blocks > 0) {
    const char zero = 0;
    if (::pwrite(fd, &zero, 1, static_cast<off_t>(blocks) * kBlockBytes - 1) != 1) status = kSizeFailed;
  }
  ::close(fd);
  return status;
}

// 6, 7, 46 and 47: an empty file when none exists by that name, in one
// exclusive create.
int32_t create_empty() {
  const std::string host = host_of(strA);
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, uDEFacl());
  if (fd < 0) return errno == EEXIST ? kExists : kCannotCreate;
  ::close(fd);
  return kDone;
}

int32_t make_directory() { return uMKDIR(host_of(strA).c_str()) == 0 ? kDone : kNoStatus; }

int32_t change_directory() {
  std::string name = name_of(strA);
  return uDIRit(name.c_str(), 0) == 1 ? kDone : kNoStatus;
}

int32_t negated(int status) { return status == 0 ? kDone : -status; }

int32_t delete_file() { return negated(uDELETEit(name_of(strA).c_str())); }
int32_t rename_file() { return negated(uRENAMEit(name_of(strA).c_str(), name_of(str2).c_str())); }

// Stores bytes into the variable behind a string operand that the statement
// does not pass as receiving, cut to its DIM length.
void store_into_variable(const StrReg& r, const void* bytes, int n) {
  if (r.area != StrArea::Strings) return;
  StrReg target = r;
  const uint32_t mlen = uSSTmlen(static_cast<int>(r.variable));
  target.length = mlen >= r.start ? mlen - r.start + 1 : 0;
  store_into(target, static_cast<const uint8_t*>(bytes), static_cast<uint32_t>(std::max(n, 0)));
}

// 17: the current directory in the system's form into string argument 2's
// variable, cut to its DIM length.
int32_t current_directory() {
  char cwd[kDgPathBytes];
  const int n = uCWD(cwd, sizeof cwd);
  store_into_variable(str2, cwd, n);
  return kDone;
}

// 4: the RDOS status block of the channel in ARG[2] into the receiving
// string 2.
int32_t channel_status() {
  unsigned char block[kRdosBlockBytes];
  if (uSTchan(static_cast<int>(var_get(ARG[2])), block) != 0) return kNoStatus;
  store_into(str2, block, kRdosBlockBytes);
  return kDone;
}

// 33 and 51: the RDOS status block of the file named by string 2, its links
// resolved, into string 3.
int32_t file_status(bool receiving) {
  char name[kDgPathBytes];
  std::snprintf(name, sizeof name, "%s", name_of(str2).c_str());
  uDpath2(name);
  unsigned char block[kRdosBlockBytes];
  if (uSTrdos(name, block) != 0) return kNoStatus;
  if (receiving) store_into(str3, block, kRdosBlockBytes);
  else store_into_variable(str3, block, kRdosBlockBytes);
  return kDone;
}

int32_t make_link() {
  char link[kDgPathBytes], target[kDgPathBytes];
  const std::string typed = name_of(str2);
  std::snprintf(link, sizeof link, "%s", name_of(strA).c_str());
  std::snprintf(target, sizeof target, "%s", typed.c_str());
  uDGconv(link);
  uDGpath1(target);
  return uADDlnk(link, target, typed.c_str()) == 0 ? kDone : kLinkFailed;
}

int32_t empty_string() {
  if (strA.area == StrArea::Strings) uSSTpclen(static_cast<int>(strA.variable), strA.start - 1);
  return kDone;
}

int32_t remove_link() {
  char link[kDgPathBytes];
  std::snprintf(link, sizeof link, "%s", name_of(strA).c_str());
  uDGconv(link);
  return uRMlnk(link) == 0 ? kDone : kUnlinkFailed;
}

int32_t flush_channel() {
  const int64_t channel = var_get(uA);
  if (channel != kTerminalChannel && channel >= 0 && channel < MAX_CHAN) {
    uPRTflush(static_cast<int>(channel));
    ::sync();
  }
  return kDone;
}

int32_t open_with(const std::string& name, int mode) {
  const int status = uOPENF(name.c_str(), static_cast<int>(var_get(ARG[2])), mode);
  return status == 0 ? kDone : std::abs(status);
}

bool is_printer(const char* name) { return chk_prn(name) != kPrnPlain; }

// 44: the open mode by what the name is: a printer 5, a directory 3, any
// other existing file 5; a name that is not found 10.
int32_t open_by_kind() {
  char name[kDgPathBytes];
  std::snprintf(name, sizeof name, "%s", name_of(str2).c_str());
  uDGconv(name);
  if (setting_yes("BBRESOLVE")) uRESOLVE(name);
  for (int pass = 0;; ++pass) {
    char host[kDgPathBytes];
    std::snprintf(host, sizeof host, "%s", name);
    uHOSTpath(host);
    if (is_printer(name)) return open_with(name, kModeExisting);
    struct stat st;
    if (::stat(host, &st) == 0) break;
    if (uSRCHpath(name, F_OK) == 0) break;
    if (pass == 1) return kNotFound;
    uREMroot(name);
    uUXtoDG(name);
    uRESOLVE(name);
  }
  std::string found = name;
  if (!found.empty() && found[0] == '!') found[0] = ' ';
  found.erase(0, found.find_first_not_of(' '));
  if (is_printer(found.c_str())) return open_with(found, kModeExisting);
  char host[kDgPathBytes];
  std::snprintf(host, sizeof host, "%s", found.c_str());
  uHOSTpath(host);
  struct stat st;
  if (::stat(host, &st) != 0) return open_with(found, kModeExisting);
  return open_with(found, S_ISDIR(st.st_mode) ? kModeReadOnly : kModeExisting);
}

// The operation of each selector; none for the selectors without one.
int32_t run_selector(int selector, bool* done) {
  *done = true;
  switch (selector) {
    case 0: case 52: return create_sized(true);
    case 45: return create_sized(false);
    case 1: return make_directory();
    case 2: case 3: case 20: return kDone;
    case 4: return channel_status();
    case 33: return file_status(true);
    case 51: return file_status(false);
    case 6: case 7: case 46: case 47: return create_empty();
    case 8: return delete_file();
    case 9: return change_directory();
    case 17: return current_directory();
    case 21: return make_link();
    case 22: return empty_string();
    case 25: return rename_file();
    case 35: return remove_link();
    case 36: return flush_channel();
    case 39: return open_with(name_of(str2), kModeExclusiveAtEnd);
    case 40: return open_with(name_of(str2), kModeExclusive);
    case 41: return open_with(name_of(str2), kModeReadOnly);
    case 42: return open_with(name_of(str2), kModeExisting);
    case 44: return open_by_kind();
    default: *done = false; return 0;
  }
}

}  // namespace

void stmc_run(int selector) {
  bool done = false;
  const int32_t status = run_selector(selector, &done);
  if (done) uA = var_make(status);
}

int uSTMC() {
  stmc_run(*uPC++);
  return 0;
}

void install_stmc_escapes() { set_escape(op::esc(op::STMC), uSTMC); }
