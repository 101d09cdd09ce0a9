// Channel table and channel control blocks.
#include "files/channels.h"

#include "base/dialects.h"

#include "files/block_cache.h"
#include "files/descriptor_pool.h"
#include "files/files_hooks.h"
#include "files/large_file.h"
#include "files/print_buffer.h"

#include "base/error_reports.h"
#include "base/errors.h"
#include "qrt/config_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Owns the memory uCCB points into, so whoever resizes it must set uCCB and MAX_CHAN again, as
// size_channel_table does.
std::vector<CCB> g_table;
HostWrite g_host_write = nullptr;

constexpr int kDefaultChanBlocks = 18;

void clear_block(CCB& c) {
  // Zero is a valid descriptor, so after the memset a closed channel needs fd set to -1, the value
  // the other functions test for.
  std::memset(&c, 0, sizeof c);
  c.fd = -1;
  c.saved_pos = -1;
}

bool valid(int chan) { return uCCB && chan >= 0 && chan < MAX_CHAN; }

constexpr std::size_t kInodeEntry = sizeof(ChannelInode);
static_assert(kInodeEntry == kInodeBytes);

}  // namespace

void size_channel_table() {
  std::size_t bytes = kDefaultChanBlocks * 512;
  if (const char* v = uGETenv("BBCHAN")) {
    long n = std::strtol(v, nullptr, 10);
    // A number that is not above kTermChan, or text strtol reads as 0, keeps the default size, so
    // BBCHAN cannot cut the terminal's channel out of the table. The size is rounded up to whole
    // 512-byte blocks, so there may be more channels than asked for.
    if (n > kTermChan) bytes = (static_cast<std::size_t>(n) * sizeof(CCB) + 511) / 512 * 512;
  }
  g_table.assign(bytes / sizeof(CCB), CCB{});
  uCCB = g_table.data();
  MAX_CHAN = static_cast<int>(g_table.size());
  for (auto& c : g_table) clear_block(c);
}

void set_channel_inode(int chan, ChannelInode id) {
  // uICB is addressed in bytes, kInodeEntry per channel; without the area, or for a channel out of
  // range, nothing is stored and channel_inode answers {0, 0}.
  if (uICB && valid(chan)) std::memcpy(uICB + static_cast<std::size_t>(chan) * kInodeEntry, &id, kInodeEntry);
}

ChannelInode channel_inode(int chan) {
  ChannelInode id{0, 0};
  if (uICB && valid(chan)) std::memcpy(&id, uICB + static_cast<std::size_t>(chan) * kInodeEntry, kInodeEntry);
  return id;
}

void uIOinit() {
  // An existing table keeps its size; its blocks are reset below without closing their
  // descriptors.
  if (!uCCB) size_channel_table();
  for (int i = 0; i < MAX_CHAN; ++i) {
    clear_block(uCCB[i]);
    set_channel_inode(i, {0, 0});
    if (is_CLBX && i != kTermChan) uCCB[i].kind = kKindNeverOpened;
  }
  CCB& t = uCCB[kTermChan];
  t.fd = STDOUT_FILENO;
  if (isatty(STDOUT_FILENO)) t.flags |= kCcbTerminal;
  uCHDEF[0] = uCHDEF[1] = kTermChan;
  uCHDEF[2] = uCHDEF[3] = uCHDEF[4] = -1;
  last_io_chan = last_file = -1;
  open_err = 0;
  uCCinit();
  const char* term = uGETenv("BBTERM");
  FilesHooks& h = files_hooks();
  // A hook that is not installed is skipped, but one that returns nonzero ends the start with a
  // fatal error.
  if (h.read_terminal_definition && h.read_terminal_definition(term ? term : "ansi.tdf") != 0) uFATAL(kErrTerminalDefinition);
  if (const char* p = uGETenv("BBPPTTYP")) uStorePrtType(kTermChan, std::atoi(p));
  // The terminal input state takes the interrupt key from the definition.
  if (h.terminal_input_setup) h.terminal_input_setup();
}

// The plain close that close_all_channels falls back on when a channel's close raises an error: it
// sends no printer strings and calls no database hooks, and leaves the terminal's block as it is.
void uCLOSEall() {
  for (int i = 0; i < MAX_CHAN; ++i) {
    if (i == kTermChan) continue;
    // A parked channel's fd is an old number that may be another file's by
    // now: only the pool closes descriptors.
    if (uCCB[i].fd != -1) uCCclose(i);
    clear_block(uCCB[i]);
    set_channel_inode(i, {0, 0});
  }
}

// The number returned is the one recorded in the block, which for a parked channel may be stale;
// callers about to transfer bytes take theirs from uGETfd.
int uCHKCH(int chan) {
  if (!valid(chan)) uRTERR(kErrChannelRange);
  if (uCCB[chan].fd == -1) uRTERR(kErrChannelNotOpen);
  return uCCB[chan].fd;
}

// Raises no range or closed error itself but returns -1, so callers wanting the error call uCHKCH
// first. The terminal's descriptor does not go through the pool.
int uGETfd(int chan) {
  if (!valid(chan) || uCCB[chan].fd == -1) return -1;
  uPRTflush(chan);
  if (chan == kTermChan) return uCCB[chan].fd;
  return uCCactivate(chan);
}

void uCCBcf_get(int chan, char* buffer) { std::memcpy(buffer, uCCB[chan].name, kCcbNameLen); }

void uCCBcf_put(int chan, const char* buffer) {
  std::memcpy(uCCB[chan].name, buffer, kCcbNameLen);
  // A name that fills the whole field loses its last byte to the terminator.
  uCCB[chan].name[kCcbNameLen - 1] = '\0';
}

int uIsRegularFile(int chan) {
  if (!valid(chan) || uCCB[chan].fd == -1) return 0;
  struct stat st {};
  return LFS_fstat(uCCB[chan].fd, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int uIsPipe(int chan) { return valid(chan) && (uCCB[chan].flags & kCcbPipe) ? 1 : 0; }

void uStorePrtType(int chan, int type) {
  // The type sits above the two low flag bits: type 5 is or'ed in as 20, and uGetPrtType shifts it
  // back to 5.
  if (valid(chan)) uCCB[chan].flags |= static_cast<uint8_t>(type << 2);
}

int uGetPrtType(int chan) { return valid(chan) ? uCCB[chan].flags >> 2 : 0; }

int uGetLastChan() { return last_io_chan; }
int uEglastfile() { return last_file; }
void uEplastfile(int value) { last_file = value; }

void close_on_exec(int fd) {
  int fl = fcntl(fd, F_GETFD);
  // Adds to the descriptor flags already set; when they cannot be read, the descriptor is left
  // unchanged.
  if (fl != -1) fcntl(fd, F_SETFD, fl | FD_CLOEXEC);
}

int uSHopen(const char* path, int flags, int mode) {
  int fd = LFS_open(path, flags, mode);
  if (fd >= 0) close_on_exec(fd);
  return fd;
}

FILE* uSHfopen(const char* path, const char* mode) {
  FILE* f = LFS_fopen(path, mode);
  if (f) close_on_exec(fileno(f));
  return f;
}

// With returning nonzero the caller gets the translated code back instead of a raised error. An
// unknown host error is logged first, because it is then reported as a missing file.
int uIOERR(int error, int returning) {
  if (is_CLBX && error == kErrFileBusy) error = kErrChannelOpen;
  if (error == kErrUnknownHostError) {
    uQRBlog_err_msg("Unknown UNIX error opening file", error, 0);
    error = kErrFileNotFound;
  }
  if (!returning) uRTERR(error);
  return error;
}

int uMAPerrno(int host_error, int open_flags) {
  // Flags of -1 mean the open mode is not known; that counts as not read-only, so EACCES then
  // gives kErrAccessDenied rather than kErrReadDenied.
  bool read_only = open_flags != -1 && (open_flags & O_ACCMODE) == O_RDONLY;
  int e;
  switch (host_error) {
    case ENOENT: e = kErrFileNotFound; break;
    case ENXIO: e = kErrDeviceNotAvailable; break;
    case EACCES: e = read_only ? kErrReadDenied : kErrAccessDenied; break;
    case EBUSY: case ETXTBSY: e = kErrFileBusy; break;
    case ENOTDIR: e = kErrAboveRoot; break;
    case EISDIR: e = kErrIsDirectory; break;
    case ENFILE: e = kErrSystemFilesFull; break;
    case EMFILE: e = kErrTooManyFiles; break;
    case EROFS: e = read_only ? kErrUnknownHostError : kErrAccessDenied; break;
    default: e = kErrUnknownHostError; break;
  }
  // The code is also kept in open_err, which uIOinit resets to 0.
  open_err = e;
  return e;
}

// The record layer's codes as run-time errors; -135 has no text of its own
// yet.
int ConvertIOErr(int code) {
  // Codes without a case of their own come out one lower, so 20 becomes 19.
  switch (code) {
    case 1: return kErrRecordRange;
    case 2: return kErrBadIndex;
    case 3: return kErrEndOfData;
    case 4: return kErrIndexFull;
    case 5: return kErrAccessDenied;
    case 6: return kErrFileExists;
    case 7: return kErrCannotCreate;
    case 8: return kErrPrinterWrite;
    case 9: return -135;
    case 10: return kErrQueueDamaged;
    case 11: return kErrShortWrite;
    case 12: return kErrPrinterWrite;
    case 15: return kErrLockId;
    default: return code - 1;
  }
}

void set_channel_host_write(HostWrite write_fn) { g_host_write = write_fn; }

ssize_t channel_host_write(int fd, const void* data, std::size_t length) {
  // Without an installed replacement, bytes go straight to the system's write.
  return g_host_write ? g_host_write(fd, data, length) : ::write(fd, data, length);
}

// Repeats partial writes until all bytes are out or a write fails: if 60 of 100 bytes are taken,
// the next attempt offers the other 40. The count returned may be short, and channel_write then
// turns errno into an error.
std::size_t channel_write_some(int fd, const void* data, std::size_t length) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  // Other jobs' copies of the file's records go (the block cache).
  IC_Host_writing(fd);
  while (done < length) {
    // Cleared before each attempt so that the test below sees this attempt's errno and not an
    // older one.
    errno = 0;
    ssize_t w = channel_host_write(fd, p + done, length - done);
    if (w < 0) {
      // An interrupted write is made again.
      if (errno == EINTR || errno == ENOTTY) continue;
      break;
    }
    if (w == 0) {
      // A write that takes nothing is no host error; channel_write takes errno 0 as a short write.
      errno = 0;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  // Reached after a failed write too, since part of the data may already be in the file.
  IC_Host_written(fd);
  return done;
}

void channel_write(int* fd, const void* data, std::size_t length) {
  std::size_t done = channel_write_some(*fd, data, length);
  if (done == length) return;
  int e = errno;
  if (e == EIO) {
    // Tested before the other errors, so an I/O error after a partial write also goes to
    // uOFFLINEfix, which gets the whole buffer with the count already written, or -1 if none was.
    uOFFLINEfix(done ? static_cast<ssize_t>(done) : -1, fd, data, length);
    return;
  }
  if (e == EBADF) uRTERR(kErrCannotCreate);
  if (e == EFBIG || e == 0 || done > 0) uRTERR(kErrShortWrite);
  std::perror("write");
  // perror may change errno, so the saved value is put back before the error report.
  errno = e;
  uQRBlog_err_msg(nullptr, -1, static_cast<int>(length));
  uRTERR(kErrPrinterWrite);
}

// The Calbrix branch returns 0 and not the new position, so callers can rely only on a negative
// result meaning failure.
int64_t uLseek(int chan, int64_t offset, int whence) {
  // In the Calbrix mode a position counts from the file's record 1.
  if (is_CLBX && whence == SEEK_SET) {
    int64_t position = offset;
    uCXintface(5, chan, reinterpret_cast<char*>(&position));
    return 0;
  }
  return LFS_lseek(uCCB[chan].fd, offset, whence);
}

void seek_channel(int chan, int64_t position) {
  // Buffered output belongs at the old position and must be written before the descriptor moves.
  // Activation comes next because uLseek uses the descriptor in the block.
  uPRTflush(chan);
  if (uCCactivate(chan) < 0) uCHKCH(chan);
  if (position < -1) uRTERR(kErrSubscript);
  // Position -1 stands for the end of the file; anything lower was refused above.
  int64_t at = position == -1 ? uLseek(chan, 0, SEEK_END) : uLseek(chan, position, SEEK_SET);
  if (at < 0) uRTERR(kErrSubscript);
  // Cleared only after a successful seek, so a refused position leaves the end-of-file state as it
  // was.
  uCCB[chan].at_eof = 0;
}
