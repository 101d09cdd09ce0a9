// Tape channels: their open and the MTDIO operations.
#include "files/tape.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/config.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/delete_rename.h"
#include "files/descriptor_pool.h"
#include "files/dg_paths.h"
#include "files/file_control.h"

namespace {

// Opens a tape device on a channel and runs single operations on it, through MTIOCTOP requests or,
// with the generic driver, plain reads. The open positions the device, fills the channel's block
// and claims the device, and only then gives the channel a fresh TapeState. Each operation takes
// its descriptor from uCCactivate, gets a bare result from a system call or helper, and keeps it
// in the state with the status bits added. The generic switch is shared by the channels, so
// changing it also affects those already open.
constexpr int kTapeKind = 7;
constexpr int kStatusBits = 0x840;
constexpr int kDone = 1;
constexpr int kEndOfFile = 0x8101;
constexpr int kIoError = 0x8400;
constexpr int kRewound = 0x8081;
constexpr int kForwardShort = 0x8100;
constexpr int kBackwardShort = 0x8080;
constexpr int kGenericRefuses = 0x9000;
constexpr int kDefaultCount = 4096;
constexpr int kGenericBlock = 512;

// The generic driver switch: -1 until set, then from BBGENTAPE.
int g_generic = -1;

// What a tape channel keeps beside its block: its last status word and
// whether it was written since its open.
struct TapeState {
  int status = kDone | kStatusBits;
  bool written = false;
};
std::map<int, TapeState> g_tapes;

int control(int fd, short op, int count) {
  struct mtop request{};
  request.mt_op = op;
  request.mt_count = count;
  return ::ioctl(fd, MTIOCTOP, &request);
}

int open_device(const char* host, int* fd) {
  *fd = ::open(host, O_RDWR | O_CLOEXEC | O_NOCTTY);
  // Only ENXIO leads to a second, read-only try; after any other failure the open gives up.
  if (*fd < 0 && errno == ENXIO) *fd = ::open(host, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  return *fd < 0 ? -1 : 0;
}

// A plain 1 becomes 0x841, and 0x8101 becomes 0x8941.
int with_bits(int result) { return result | kStatusBits; }

// The generic driver cannot do it: the message and its status word.
int refused_by_generic(const char* what) {
  std::fprintf(stderr, "mtdio: %s not possible with the generic tape driver\n", what);
  return kGenericRefuses;
}

int host_failure(const char* text, bool* einval) {
  // errno is saved first because perror may change it.
  const int e = errno;
  std::perror(text);
  if (e == EINVAL) *einval = true;
  return kIoError;
}

// Moves forward count records (the generic driver reads blocks instead).
int forward(int fd, int count, int* done, bool* einval) {
  *done = 0;
  // One record per request keeps *done exact: with count 5 and EIO on the fourth request, *done is
  // 3 and the result 0x8100.
  for (int i = 0; i < count; ++i) {
    if (MT_UseGenericDriver()) {
      // The bytes read are dropped; only the new position matters. A short block counts as a whole
      // one: 1100 bytes give three moves, then a read of 0 ends the walk.
      unsigned char block[kGenericBlock];
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n < 0) return host_failure("mtdio read", einval);
      if (n == 0) return kForwardShort;
    } else if (control(fd, MTFSR, 1) != 0) {
      if (errno == EIO) return kForwardShort;
      return host_failure("can't skip file", einval);
    }
    ++*done;
  }
  return kDone;
}

int backward(int fd, int count, int* done, bool* einval) {
  *done = 0;
  if (MT_UseGenericDriver()) return refused_by_generic("moving back");
  for (int i = 0; i < count; ++i) {
    if (control(fd, MTBSR, 1) != 0) {
      // EIO counts as an early stop, not a failure: no message is printed and *einval stays as it
      // was.
      if (errno == EIO) return kBackwardShort;
      return host_failure("can't skip file", einval);
    }
    ++*done;
  }
  return kDone;
}

}  // namespace

void MT_SetGenTapeType(int flag) { g_generic = flag ? 1 : 0; }

int MT_UseGenericDriver() {
  // The setting is looked up once, at the first question; after that only MT_SetGenTapeType
  // changes the answer.
  if (g_generic < 0) g_generic = setting_is("BBGENTAPE", 'Y') ? 1 : 0;
  return g_generic;
}

int mtdio_open(int channel, const char* name, int files_to_skip) {
  char host[kDgPathBytes];
  std::snprintf(host, sizeof host, "%s", name);
  uDpath1(host);
  // The channel keeps the device's name to reopen it by.
  if (std::strlen(host) >= kCcbNameLen) return kErrFileNotFound;
  int fd = -1;
  if (open_device(host, &fd) != 0) return kErrFileNotFound;
  const bool generic = MT_UseGenericDriver() != 0;
  // Under the generic driver nothing is rewound, and a request to skip files fails the open.
  if ((!generic && control(fd, MTREW, 1) != 0) || (files_to_skip > 0 && (generic || control(fd, MTFSF, files_to_skip) != 0))) {
    ::close(fd);
    return kErrFileNotFound;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return kErrFileNotFound;
  }
  uCCcheck();
  CCB& c = uCCB[channel];
  c.kind = kTapeKind;
  c.fd = fd;
  c.column = c.line_state = c.at_eof = 0;
  c.flags = 0;
  // The length check above guarantees that the name and its NUL fit.
  std::memcpy(c.name, host, std::strlen(host) + 1);
  uCClog(channel, fd);
  uICBput(channel, st);
  // When the claim fails, the channel is closed and its block cleared again, so no half-open tape
  // channel stays behind.
  if (uFCexclusive(channel, fd, st) != 0) {
    uCCclose(channel);
    c.fd = -1;
    c.kind = 0;
    uICBclear(channel);
    return kErrFileBusy;
  }
  g_tapes[channel] = TapeState{};
  return 0;
}

int tape_operation(int channel, int op, unsigned char* data, int* length, int count, int* done, bool* einval) {
  TapeState& t = g_tapes[channel];
  *einval = false;
  int fd = uCCactivate(channel);
  if (count == 0) count = kDefaultCount;
  int result = kDone;
  switch (op) {
    case kTapeRead: {
      const ssize_t n = ::read(fd, data, static_cast<std::size_t>(*length));
      if (n < 0) result = host_failure("mtdio read", einval);
      else if (n == 0) result = kEndOfFile;
      *length = n > 0 ? static_cast<int>(n) : 0;
      break;
    }
    case kTapeRewind:
      // A written channel gets a new read-only descriptor here, so later writes on it fail. If the
      // reopening fails, -10 is returned bare and t.status keeps the word of the operation before.
      if (t.written) {
        uCCclose(channel);
        fd = ::open(uCCB[channel].name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
          std::fprintf(stderr, "cannot open device\n");
          uCCB[channel].fd = -1;
          uCCB[channel].kind = 0;
          return kErrFileNotFound;
        }
        uCCcheck();
        uCCB[channel].fd = fd;
        uCClog(channel, fd);
        t.written = false;
      }
      if (MT_UseGenericDriver()) result = refused_by_generic("rewinding");
      else if (control(fd, MTREW, 1) != 0) result = host_failure("can't rewind", einval);
      else result = kRewound;
      break;
    case kTapeForward: result = forward(fd, count, done, einval); break;
    case kTapeBackward: result = backward(fd, count, done, einval); break;
    case kTapeWrite: {
      const ssize_t n = ::write(fd, data, static_cast<std::size_t>(*length));
      if (n != *length) result = host_failure("mtdio write", einval);
      // Set even when the write failed, so the next rewind reopens the device in that case too.
      t.written = true;
      break;
    }
    case kTapeEof:
      if (MT_UseGenericDriver()) result = refused_by_generic("writing file marks");
      else if (control(fd, MTWEOF, 2) != 0) result = host_failure("can't write eof", einval);
      break;
    // kTapeNothing and unknown numbers touch no device and return the last status word unchanged.
    default: return t.status;
  }
  t.status = with_bits(result);
  return t.status;
}
