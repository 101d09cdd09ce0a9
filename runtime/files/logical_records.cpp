#include "files/logical_records.h"

#include <algorithm>
#include <cstring>

#include "base/base_state.h"
#include "base/config.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/key_access.h"
#include "files/linked_records.h"

namespace {

constexpr int kLockSpan = 14;  // bytes of record 0 the chain lock covers at most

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

int64_t uGRbody(int chan, const char* name, int64_t start, int reclen, int64_t highest, int package) {
  const int fd = channel_fd(chan);
  int code = 0;
  int64_t record = 0;
  {
    ChainLock lock(chan, name, start, reclen, package);
    record = QRTI_Getrec_LFS(fd, reclen, 0, start, highest, options_of(package), setting_yes("BBDELREC"),
                             is_CLBX, &code);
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
    (void)QRTI_Delrec(fd, reclen, 0, start, record, setting_yes("BBDELREC"), is_M47, is_CLBX,
                      options_of(package), &code);
  }
  raise_code(code);
}

int64_t uLRbody(int chan, int64_t start, int reclen, int64_t record, unsigned char* buffer, int package) {
  const int fd = channel_fd(chan);
  int short_read = 0;
  int64_t got = QRTI_Lread(fd, start, reclen, record, buffer, reclen, 0, &short_read);
  uCCB[chan].at_eof = short_read;
  if (got < 0) got = 0;
  if (got < reclen && !package && new_records_zero()) {
    std::memset(buffer + got, 0, static_cast<std::size_t>(reclen - got));
    got = reclen;
  }
  return got;
}

void uLWbody(int chan, int64_t start, int reclen, int64_t record, const unsigned char* buffer, int length,
             int) {
  const int fd = channel_fd(chan);
  switch (QRTI_Lwrite(fd, start, reclen, record, buffer, length, 0)) {
    case 0: return;
    case 7: uRTERR(kErrCannotCreate);
    case 8: uRTERR(kErrPrinterWrite);
    default: uRTERR(kErrShortWrite);
  }
}
