#include "files/logical_records.h"

#include <algorithm>
#include <cstring>

#include "base/base_state.h"
#include "base/config.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/files_hooks.h"
#include "files/key_access.h"
#include "files/large_file.h"
#include "files/linked_records.h"

namespace {

constexpr int kLockSpan = 14;  // bytes of record 0 the chain lock covers at most
// The record layer's code of a record already marked deleted, and the
// dialect's error it becomes.
constexpr int kCodeDeletedTwice = 13;
constexpr int kCalbrixDeletedTwice = 8;

bool new_records_zero() {
  const char* v = uGETenv("BBNEWRECZERO");
  return !(v && (v[0] == 'N' || v[0] == 'n'));
}

// The record layer's option bits of a statement (none from a package).
int options_of(int package) { return package ? kRecMarker : 0; }

int channel_fd(int chan) {
  (void)uCHKCH(chan);
  return uCCactivate(chan);
}

void raise_code(int code) {
  if (code != 0) uRTERR(ConvertIOErr(code));
}

// The chain lock is released before any error of the operation is raised.
struct ChainLock {
  ChainLock(int chan, const char* name, int64_t start, int reclen, int package) {
    const int span = std::min(reclen, kLockSpan);
    uKlock(chan, start, name, package ? -span : 0, span);
  }
  ~ChainLock() { uKunlk(); }
};

}  // namespace

namespace {

// The Calbrix mode keeps the descriptor's position across a record
// operation. The record layer reads and writes at explicit offsets and the
// chain lock lives in the shared lock table, so nothing here moves the
// position: it is kept without asking the system for it. A step that
// moved it would have to put it back.
// The record layout of the channel's file: the Calbrix control block.
int layout_of(int chan) { return is_CLBX ? files_hooks().uCXnew_fcb(chan) : 0; }

// Option bits of a read or write: the control block, and BBNEWRECZERO for a
// statement.
int rw_options(int chan, int package) {
  return (layout_of(chan) ? kLayoutCalbrix : 0) | (!package && new_records_zero() ? kLayoutFromZero : 0);
}

}  // namespace

int64_t uGRbody(int chan, const char* name, int64_t start, int reclen, int64_t highest, int package) {
  const int fd = channel_fd(chan);
  int code = 0;
  int64_t record = 0;
  {
    ChainLock lock(chan, name, start, reclen, package);
    record = QRTI_Getrec_LFS(fd, reclen, layout_of(chan), start, highest, options_of(package),
                             setting_yes("BBDELREC"), is_CLBX, &code);
  }
  raise_code(code);
  return record;
}

void uDRbody(int chan, const char* name, int64_t start, int reclen, int64_t record, int package) {
  if (record < 1) uRTERR(kErrBadDelrec);
  const int fd = channel_fd(chan);
  int code = 0;
  {
    ChainLock lock(chan, name, start, reclen, package);
    (void)QRTI_Delrec(fd, reclen, layout_of(chan), start, record, setting_yes("BBDELREC"), is_M47, is_CLBX,
                      options_of(package), &code);
  }
  // A record deleted twice is the dialect's error 8.
  if (code == kCodeDeletedTwice && is_CLBX && files_hooks().uCXerror) files_hooks().uCXerror(kCalbrixDeletedTwice);
  raise_code(code);
}

int64_t uLRbody(int chan, int64_t start, int reclen, int64_t record, unsigned char* buffer, int package) {
  if (is_CLBX && record == 0) {
    std::memset(buffer, 0, static_cast<std::size_t>(reclen));
    uRTERR(kErrRecordRange);
  }
  const int fd = channel_fd(chan);
  int short_read = 0;
  int64_t got = QRTI_Lread(fd, start, reclen, record, buffer, reclen, rw_options(chan, package), &short_read);
  uCCB[chan].at_eof = short_read;
  if (got < 0) got = 0;
  if (got < reclen && !package && new_records_zero()) {
    std::memset(buffer + got, 0, static_cast<std::size_t>(reclen - got));
    got = reclen;
  }
  return got;
}

void uLWbody(int chan, int64_t start, int reclen, int64_t record, const unsigned char* buffer, int length,
             int package) {
  const int fd = channel_fd(chan);
  if (is_CLBX && record == 0) uRTERR(kErrRecordRange);
  switch (QRTI_Lwrite(fd, start, reclen, record, buffer, length, rw_options(chan, package))) {
    case 0: return;
    case 7: uRTERR(kErrCannotCreate);
    case 8: uRTERR(kErrPrinterWrite);
    default: uRTERR(kErrShortWrite);
  }
}
