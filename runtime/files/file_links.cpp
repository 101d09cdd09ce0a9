// File links: the link table file, symbolic links and link files.
#include "files/file_links.h"

#include "files/byte_locks.h"
#include "files/dg_paths.h"
#include "files/files_state.h"
#include "files/large_file.h"
#include "files/shared_area.h"

#include "base/error_numbers.h"
#include "base/errors.h"
#include "qrt/config_access.h"
#include "store/program_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kLinkMark[] = "@LINK:";
// sizeof counts the terminating NUL, so 1 is taken off and 6 characters remain to be compared.
constexpr std::size_t kLinkMarkLen = sizeof kLinkMark - 1;

// Copies text into a kDgPathBytes buffer, cut to kDgPathMax characters.
void put(char* buffer, const std::string& text) {
  const std::size_t n = std::min(text.size(), kDgPathMax);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string host_path(const std::string& name) {
  char p[kDgPathBytes];
  put(p, name);
  uHOSTpath(p);
  return p;
}

// A descriptor above the standard three, so that 0 keeps meaning "not yet
// opened" even when the job runs with its standard input closed.
int kept_above_standard(int fd) {
  // A failed open passes through with its errno untouched, which uOPNlnk needs to tell a missing
  // table from one it may not write.
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

int open_table(int flags) {
  return kept_above_standard(LFS_open(lnfnam, flags | O_CLOEXEC, kSharedObjectMode));
}

// The table open for a change: -1 when it cannot be had at all.
int table_for_change() {
  // The name is settled first, so a changed BBLINK drops the old table before the test. uOPNlnk
  // does nothing while lnfd is -1, so a table marked unavailable earlier goes on to uCRElnk, which
  // sets lnfd back to 0 and tries again.
  uLINKinit();
  if (lnfd <= 0) uOPNlnk();
  if (lnfd < 0) uCRElnk();
  return lnfd;
}

// Holds the table's byte lock from the search to the write. The release
// cannot fail in a way that matters: the lock ends with the descriptor.
struct TableLock {
  int fd;
  explicit TableLock(int d) : fd(d) { uANYlock(fd, 0); }
  ~TableLock() {
    // lockf works from the current file position, so the position must be byte 0 for the one byte
    // released to be the one that was locked.
    if (LFS_lseek(fd, 0, SEEK_SET) == 0) LFS_lockf(fd, F_ULOCK, 1);
  }
  // A copy would release the lock when it went out of scope, while the first holder was still
  // changing the table.
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
};

std::string record_text(std::size_t at, std::size_t n) {
  const char* p = reinterpret_cast<const char*>(lnrec + at);
  // The length is bounded by the field width, so a field filled without a NUL does not run on into
  // the next one.
  return std::string(p, strnlen(p, n));
}

// Kind kLinkNone without BBLINK counts as symbolic here, so uADDlnk and uRMlnk work on host links
// for it.
bool is_symbolic_creation() { return uLINKtype() == kLinkSymbolic || (uLINKtype() == kLinkNone && !uBBLINKset()); }

// The whole file read into the link text when it is a link file.
int read_link_text(int fd) {
  if (!uWASM47()) {
    struct stat st {};
    // Without BBLINKTYPE B or M a link file has exactly 128 bytes, so files of another size are
    // turned away before anything is read.
    if (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(kLinkFileBytes)) return -1;
  }
  char* text = files_state.link_text;
  const ssize_t got = large_file_pread(fd, text, kLinkFileBytes, 0);
  // The terminator goes right after the bytes read, since a full 128-byte link file need not
  // contain a NUL and uWBUFlink scans for the end of the text.
  text[got > 0 ? got : 0] = '\0';
  // The length test comes first: after a read of 3 bytes, say, the comparison would otherwise take
  // in what an earlier file left in the buffer.
  return got >= static_cast<ssize_t>(kLinkMarkLen) && std::memcmp(text, kLinkMark, kLinkMarkLen) == 0 ? 0
                                                                                                   : -1;
}

// A host path under the root in DG form, else "!" and the path.
std::string dg_or_host(const std::string& host) {
  char n[kDgPathBytes];
  put(n, host);
  if (uREMroot(n)) {
    uUXtoDG(n);
    return n;
  }
  return "!" + host;
}

}  // namespace

int uLINKtype() {
  if (uBBLINKset()) return kLinkTable;
  const char* t = uGETenv("BBLINKTYPE");
  if (!t) return kLinkSymbolic;
  switch (t[0]) {
    case 'T': return kLinkTable;
    case 'S': return kLinkSymbolic;
    case 'P': case 'B': case 'M': return kLinkPseudo;
    default: return kLinkNone;
  }
}

bool uWASM47() {
  const char* t = uGETenv("BBLINKTYPE");
  return t && (t[0] == 'B' || t[0] == 'M');
}

bool uBBLINKset() { return uGETenv("BBLINK") != nullptr; }

void uLINKinit() {
  const char* name = uGETenv("BBLINK");
  const std::string wanted = name ? name : "BBLINK";
  // A new name is a new table.
  if (wanted != lnfnam) {
    // Closing also restarts the search position, which means nothing in another table.
    uLINKclose();
    std::snprintf(lnfnam, sizeof lnfnam, "%s", wanted.c_str());
  }
}

void uLINKclose() {
  // Neither 0 nor -1 is a descriptor to close. Setting lnfd to 0 afterwards also lets an
  // unavailable table be tried again.
  if (lnfd > 0) close(lnfd);
  lnfd = 0;
  slno = 0;
  lkbeg = 0;
}

void uOPNlnk() {
  if (lnfd != 0) return;
  uLINKinit();
  int fd = open_table(O_RDWR);
  // Read-only only where writing is refused: a table that did not exist a
  // moment ago may be one another job is making, and must be had for writing.
  if (fd < 0 && errno != ENOENT) fd = open_table(O_RDONLY);
  lnfd = fd > 0 ? fd : -1;
}

void uCRElnk() {
  uLINKinit();
  // Every job of the installation writes the table: a new one gets the
  // shared mode and group whatever the umask; one another job made
  // meanwhile is left as it is.
  const int fd = open_table(O_RDWR | O_CREAT | O_EXCL);
  if (fd >= 0) {
    share_file_with_installation(fd);
    close(fd);
  }
  // lnfd must be 0 before uOPNlnk is called, as it returns at once for any other value. The table
  // is then opened the same way whether this job or another one made it.
  if (lnfd > 0) close(lnfd);
  lnfd = 0;
  uOPNlnk();
}

int link_table_fd() { return lnfd; }

unsigned char* link_record() { return lnrec; }

// slno is the next record to read and lkbeg the value slno had after the last hit. If record 41 of
// 100 was found last, both are 42: the search reads 42 to 99, wraps to 0 and gives up after record
// 41, when slno is 42 again. With both at 0 it is one pass from the start.
int uFNDlnk(const char* name) {
  if (lnfd <= 0) return -1;
  unsigned char block[kLinkSearchBlock];
  bool wrapped = false;
  for (;;) {
    ssize_t got = large_file_pread(lnfd, block, sizeof block, static_cast<int64_t>(slno) * kLinkRecordBytes);
    std::size_t records = got > 0 ? static_cast<std::size_t>(got) / kLinkRecordBytes : 0;
    if (records == 0) {
      // The end of the table (a part record counts as none): from the start
      // again, unless the whole table has been seen.
      slno = 0;
      // With lkbeg 0 there is no earlier hit to come round to, so the end of the table ends the
      // search. The wrapped flag stops an endless loop when lkbeg lies past the end of the table.
      if (lkbeg == 0 || wrapped) return -1;
      wrapped = true;
      got = large_file_pread(lnfd, block, sizeof block, 0);
      records = got > 0 ? static_cast<std::size_t>(got) / kLinkRecordBytes : 0;
      if (records == 0) return -1;
    }
    for (std::size_t r = 0; r < records; ++r) {
      ++slno;
      // The record is copied before it is tested, so after a hit lnrec holds the link for
      // uTABLEresolve and uRMlnk. A miss leaves some other record there.
      std::memcpy(lnrec, block + r * kLinkRecordBytes, kLinkRecordBytes);
      if (lnrec[0] == 1 && record_text(kLinkNameAt, kLinkNameBytes) == name) {
        lkbeg = slno;
        // slno has already moved past the record, hence the 1 taken off.
        return slno - 1;
      }
      if (slno == lkbeg) return -1;
    }
  }
}

// Reads by number without moving the search position. It overwrites the current record, so a
// record being built in lnrec would be lost.
int uGETlnk(int n) {
  if (lnfd <= 0 || n < 0) return -1;
  const ssize_t got = large_file_pread(lnfd, lnrec, kLinkRecordBytes, static_cast<int64_t>(n) * kLinkRecordBytes);
  return got == static_cast<ssize_t>(kLinkRecordBytes) ? 0 : -1;
}

void uPUTlnk(int n) {
  const ssize_t put_bytes =
      large_file_pwrite(lnfd, lnrec, kLinkRecordBytes, static_cast<int64_t>(n) * kLinkRecordBytes);
  if (put_bytes != static_cast<ssize_t>(kLinkRecordBytes)) uRTERR(kErrLinkWrite);
}

// Scans from record 0, so freed places are used again before the file grows. With records 0 to 2
// in use and no more it gives 3, and writing that at byte 480 extends the table. Each probe
// overwrites lnrec.
int uNEWlnk() {
  int n = 0;
  while (uGETlnk(n) == 0 && lnrec[0] == 1) ++n;
  return n;
}

int uTABLEresolve(char* name) {
  uLINKinit();
  if (lnfd == -1) return -1;
  if (lnfd == 0) uOPNlnk();
  if (uFNDlnk(name) < 0) return -1;
  // The target comes from the record uFNDlnk left in lnrec. It has at most 79 characters, so name
  // needs room for 80 bytes.
  put(name, record_text(kLinkTargetAt, kLinkTargetBytes));
  return 0;
}

int uSYMBOLICresolve(const char* source, char* result, std::size_t size, int host_form) {
  std::string path = host_form ? std::string(source) : host_path(source);
  char target[kSymbolicTargetMax + 1];
  ssize_t n = readlink(path.c_str(), target, sizeof target);
  // readlink fails for a path that is missing or no link. The part of the path from uISpath's
  // offset is then tried on the search path, and the place found is tested once more.
  if (n < 0) {
    std::string last = path.substr(static_cast<std::size_t>(uISpath(path.c_str())));
    if (uCHKsearch(&last, -1) != 0) return 1;
    path = last;
    n = readlink(path.c_str(), target, sizeof target);
  }
  int steps = 0;
  // Each round follows one link, and the first path that readlink refuses is the final one.
  // readlink writes no terminator, so n alone gives the length. 79 characters is the longest
  // target taken, and the 41st step raises the error.
  for (; n >= 0; n = readlink(path.c_str(), target, sizeof target)) {
    // A target that fills the buffer is too long to be taken; a chain
    // without end is a cycle.
    if (static_cast<std::size_t>(n) >= kSymbolicTargetMax || ++steps > kMaxLinkSteps) uRTERR(kErrLinkTarget);
    const std::string t(target, static_cast<std::size_t>(n));
    if (t[0] == '/') {
      path = t;
    } else {
      char joined[kDgPathBytes];
      // A relative target counts from the directory of the link: /a/b/link pointing to ../c
      // becomes /a/b/../c before uRemoveDots works on it.
      put(joined, path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1) + t);
      uRemoveDots(joined);
      path = joined;
    }
  }
  if (steps == 0) return 1;
  if (!host_form) path = dg_or_host(path);
  // A path too long for result is cut to leave room for the terminator; with size 0 nothing is
  // written.
  const std::size_t k = size == 0 ? 0 : std::min(path.size(), size - 1);
  std::memcpy(result, path.data(), k);
  if (size) result[k] = '\0';
  return 0;
}

int uOPlnkm47(char* path, int* fd, int flags) {
  if (*fd < 0) {
    *fd = LFS_open(path, flags | O_CLOEXEC, 0);
    if (*fd < 0) {
      std::string found = path + uISpath(path);
      *fd = uCHKsearch(&found, flags);
      if (*fd < 0) return -1;
      put(path, found);
    }
  }
  // The descriptor stays open even when the file proves to be no link, so the caller has to close
  // it on both answers.
  return read_link_text(*fd);
}

void uWBUFlink(char* name) {
  // Skips the mark without checking it, so this is valid just after read_link_text has accepted a
  // file. From "@LINK:DATA X" it takes DATA.
  const char* t = files_state.link_text + kLinkMarkLen;
  std::size_t n = std::strcspn(t, " \n");
  put(name, std::string(t, std::min(n, kDgPathMax)));
}

int uPSEUDOresolve(int* fd, char* path, int flags, char* result) {
  char name[kDgPathBytes];
  put(name, path);
  int followed = 0;
  std::string host;
  for (;;) {
    char h[kDgPathBytes];
    put(h, name);
    uHOSTpath(h);
    const bool link = uOPlnkm47(h, fd, flags) == 0;
    // Taken after the call because uOPlnkm47 may have replaced h with the path found on the search
    // path.
    host = h;
    // Closed in every round, before the error for a long chain can be raised, so the caller gets
    // *fd back as -1.
    if (*fd >= 0) close(*fd);
    *fd = -1;
    if (!link) break;
    if (++followed > kMaxLinkSteps) uRTERR(kErrLinkTarget);
    uWBUFlink(name);
    uDGconv(name);
  }
  if (followed == 0) return -1;
  put(result, dg_or_host(host));
  return 0;
}

int uRESOLVE(char* name) {
  switch (uLINKtype()) {
    case kLinkNone:
    case kLinkTable:
      return uTABLEresolve(name);
    case kLinkSymbolic: {
      char out[kDgPathBytes];
      const int r = uSYMBOLICresolve(name, out, sizeof out, 0);
      if (r == 0) put(name, out);
      return r;
    }
    case kLinkPseudo: {
      char first[kLinkTargetBytes + 1] = {};
      // Copies at most 79 characters into a zeroed array of 80, so the last byte stays as the
      // terminator.
      std::strncpy(first, name, kLinkTargetBytes);
      char out[kDgPathBytes];
      int fd = -1;
      const int r = uPSEUDOresolve(&fd, first, O_RDONLY, out);
      if (r == 0) put(name, out);
      return r;
    }
    default:
      return 0;
  }
}

// A name without a leading separator is put under the current directory, since table links are
// stored by full name: FILE in :UDD is looked up as :UDD:FILE. The search works on a copy, so name
// and host are unchanged when the answer is 1.
int uOPEN_tresolve(char* name, char* host, int* error, int printer_class) {
  *error = 0;
  std::string n = name;
  if (n.empty() || n[0] != '!') {
    if (n.empty() || !uISsep(static_cast<unsigned char>(n[0]))) {
      char dir[kDgPathBytes];
      uCWD(dir, kDgPathMax - 1);
      std::string d = dir;
      if (d.empty() || d.back() != ':') d += ':';
      n = d + n;
    }
    while (n.size() > 1 && uISsep(static_cast<unsigned char>(n[0])) && uISsep(static_cast<unsigned char>(n[1])))
      n.erase(0, 1);
  }
  char target[kDgPathBytes];
  put(target, n);
  if (uTABLEresolve(target) != 0) return 1;
  const char* stme10 = uGETenv("BBSTME10");
  if (stme10 && (stme10[0] == 'Y' || stme10[0] == 'y') && target[0] == '!') {
    // With BBSTME10 set to Y, a target starting with "!" is taken as a host path as it stands,
    // without cleaning or conversion.
    put(host, target + 1);
    put(name, target);
    return 0;
  }
  put(name, target);
  // The link was found, so the answer is still 0 and the failure travels in *error. host is not
  // replaced in this case.
  if (const int e = uCleanDGpath(name, printer_class)) {
    *error = e;
    return 0;
  }
  if (uDGtoHOST(name, host) != 0) *error = kErrNotPermitted;
  return 0;
}

// The host path of a program's file name as OPEN finds it (the case rule,
// the current directory, BBROOT, table links): 0, or -1.
int uOPENhost_path(const char* name, char* host, int size) {
  char n[kDgPathBytes];
  std::snprintf(n, sizeof n, "%s", name);
  uCHGCASE(n);
  for (std::size_t k = std::strlen(n); k > 0 && n[k - 1] == ' '; --k) n[k - 1] = '\0';
  char h[kDgPathBytes];
  if (uCleanDGpath(n, 0) != 0 || uDGtoHOST(n, h) != 0) return -1;
  int error = 0;
  // h already holds the plain translation, which stands when the name is no table link; a link
  // overwrites it with the target's path.
  if (uOPEN_tresolve(n, h, &error, 0) == 0 && error != 0) return -1;
  // snprintf returns the full length wanted, so a path that would be cut is refused.
  if (std::snprintf(host, static_cast<size_t>(size), "%s", h) >= size) return -1;
  return 0;
}

bool program_table_link(std::string* name) {
  const int type = uLINKtype();
  if (type != kLinkNone && type != kLinkTable) return false;
  char n[kDgPathBytes];
  put(n, *name);
  uDGconv(n);
  // All steps work on the copy n, so *name keeps its value whenever false is returned.
  if (uTABLEresolve(n) != 0 || uCleanDGpath(n, 0) != 0) return false;
  char host[kDgPathBytes];
  if (uDGtoHOST(n, host) != 0) return false;
  *name = host;
  return true;
}

int uADDlnk(const char* link, const char* target, const char* typed) {
  if (is_symbolic_creation())
    return symlink(host_path(target).c_str(), host_path(link).c_str()) == 0 ? 0 : -2;
  if (uLINKtype() == kLinkPseudo) return uADDm47lnk(link, typed);
  // Leaves room for a NUL in each field: at most 79 characters of link name and 78 of target.
  if (std::strlen(link) >= kLinkNameBytes || std::strlen(target) >= kLinkTargetBytes) return -1;
  const int fd = table_for_change();
  if (fd < 0) return -1;
  TableLock lock(fd);
  // Both are reset under the lock so that the duplicate check covers the whole table, including
  // records other jobs added since the last search.
  slno = lkbeg = 0;
  if (uFNDlnk(link) >= 0) return -1;
  const int at = uNEWlnk();
  // The duplicate check and uNEWlnk have both left old records in lnrec, so it is cleared just
  // before it is filled.
  std::memset(lnrec, 0, sizeof lnrec);
  lnrec[0] = 1;
  std::memcpy(lnrec + kLinkNameAt, link, std::strlen(link));
  std::memcpy(lnrec + kLinkTargetAt, target, std::strlen(target));
  uPUTlnk(at);
  return 0;
}

int uADDm47lnk(const char* link, const char* target) {
  char t[kDgPathBytes];
  put(t, target);
  uCHGCASE(t);
  const std::string text = std::string(kLinkMark) + t;
  // The mark takes 6 of the 128 bytes, which leaves 122 for the target.
  if (!uWASM47() && text.size() > kLinkFileBytes) return -1;
  const int fd = LFS_open(host_path(link).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return -1;
  std::string bytes = text;
  // The padding brings the file to the exact size read_link_text demands.
  if (!uWASM47()) bytes.resize(kLinkFileBytes, '\0');
  const bool whole = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return whole ? 0 : -1;
}

int uRMlnk(const char* link) {
  if (is_symbolic_creation()) {
    const std::string p = host_path(link);
    struct stat st {};
    // lstat looks at the link itself, so an ordinary file of that name is refused, not deleted.
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
    return unlink(p.c_str()) == 0 ? 0 : -1;
  }
  switch (uLINKtype()) {
    case kLinkPseudo: {
      const std::string p = host_path(link);
      const int fd = LFS_open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
      if (fd < 0) return -1;
      // The contents decide: a file without the mark is left in place.
      const bool is_link = read_link_text(fd) == 0;
      close(fd);
      if (!is_link) return -1;
      return unlink(p.c_str()) == 0 ? 0 : -1;
    }
    case kLinkNone:
    case kLinkTable: {
      uLINKinit();
      if (lnfd == 0) uOPNlnk();
      if (lnfd < 0) return -1;
      TableLock lock(lnfd);
      slno = lkbeg = 0;
      const int at = uFNDlnk(link);
      if (at < 0) return -1;
      // Clearing byte 0 frees the record for uNEWlnk; the other records keep their numbers.
      lnrec[0] = 0;
      uPUTlnk(at);
      return 0;
    }
    default:
      return 0;
  }
}
