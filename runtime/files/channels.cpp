// Channel table and channel control blocks.
#include "files/channels.h"

#include "files/files_hooks.h"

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
std::vector<CCB> g_table;
int g_last_io_chan = -1;
int g_open_err = 0;

constexpr int kDefaultChanBlocks = 18;

void clear_block(CCB& c) {
  std::memset(&c, 0, sizeof c);
  c.fd = -1;
  c.saved_pos = -1;
}

bool valid(int chan) { return chan >= 0 && chan < MAX_CHAN; }
}  // namespace

void size_channel_table() {
  std::size_t bytes = kDefaultChanBlocks * 512;
  if (const char* v = uGETenv("BBCHAN")) {
    long n = std::strtol(v, nullptr, 10);
    if (n > kTermChan) bytes = (static_cast<std::size_t>(n) * sizeof(CCB) + 511) / 512 * 512;
  }
  g_table.assign(bytes / sizeof(CCB), CCB{});
  uCCB = g_table.data();
  MAX_CHAN = static_cast<int>(g_table.size());
  for (auto& c : g_table) clear_block(c);
}

void uIOinit() {
  if (!uCCB) size_channel_table();
  for (int i = 0; i < MAX_CHAN; ++i) {
    if (i != kTermChan && uCCB[i].fd > 2) close(uCCB[i].fd);
    clear_block(uCCB[i]);
  }
  CCB& t = uCCB[kTermChan];
  t.fd = STDOUT_FILENO;
  if (isatty(STDOUT_FILENO)) t.flags |= kCcbTerminal;
  uCHDEF[0] = uCHDEF[1] = kTermChan;
  uCHDEF[2] = uCHDEF[3] = uCHDEF[4] = -1;
  const char* term = uGETenv("BBTERM");
  FilesHooks& h = files_hooks();
  if (h.read_terminal_definition && h.read_terminal_definition(term ? term : "ansi.tdf") != 0) uFATAL(kErrTerminalDefinition);
  if (const char* p = uGETenv("BBPPTTYP")) uStorePrtType(kTermChan, std::atoi(p));
  // The printer definitions are read with the printer layer; a file that
  // cannot even be opened ends the job now, as a failed read would.
  if (const char* pdf = uGETenv("BBPDF")) {
    int fd = open(pdf, O_RDONLY | O_CLOEXEC);
    if (fd < 0) uFATAL(kErrPrinterDefinition);
    close(fd);
  }
  // The terminal input state takes the interrupt key from the definition.
  if (h.terminal_input_setup) h.terminal_input_setup();
}

void uCLOSEall() {
  for (int i = 0; i < MAX_CHAN; ++i) {
    if (i == kTermChan) continue;
    if (uCCB[i].fd > 2) close(uCCB[i].fd);
    clear_block(uCCB[i]);
  }
}

int uCHKCH(int chan) {
  if (!valid(chan)) uRTERR(kErrChannelRange);
  if (uCCB[chan].fd == -1) uRTERR(kErrChannelNotOpen);
  return uCCB[chan].fd;
}

int uGETfd(int chan) {
  if (!valid(chan) || uCCB[chan].fd == -1) return -1;
  g_last_io_chan = chan;
  return uCCB[chan].fd;
}

void uCCBcf_get(int chan, char* buffer) { std::memcpy(buffer, uCCB[chan].name, kCcbNameLen); }

void uCCBcf_put(int chan, const char* buffer) {
  std::memcpy(uCCB[chan].name, buffer, kCcbNameLen);
  uCCB[chan].name[kCcbNameLen - 1] = '\0';
}

int uIsRegularFile(int chan) {
  if (!valid(chan) || uCCB[chan].fd == -1) return 0;
  struct stat st {};
  return fstat(uCCB[chan].fd, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int uIsPipe(int chan) { return valid(chan) && (uCCB[chan].flags & kCcbPipe) ? 1 : 0; }

void uStorePrtType(int chan, int type) {
  if (valid(chan)) uCCB[chan].flags |= static_cast<uint8_t>(type << 2);
}

int uGetPrtType(int chan) { return valid(chan) ? uCCB[chan].flags >> 2 : 0; }

int uGetLastChan() { return g_last_io_chan; }

void close_on_exec(int fd) {
  int fl = fcntl(fd, F_GETFD);
  if (fl != -1) fcntl(fd, F_SETFD, fl | FD_CLOEXEC);
}

int uMAPerrno(int host_error, int open_flags) {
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
  g_open_err = e;
  return e;
}

// The record layer's codes as run-time errors; 77, 67, 68, -135, 81 and 34
// have no text of their own yet.
int ConvertIOErr(int code) {
  switch (code) {
    case 1: return 77;
    case 2: return 67;
    case 3: return kErrEndOfData;
    case 4: return 68;
    case 5: return kErrAccessDenied;
    case 6: return kErrFileExists;
    case 7: return kErrCannotCreate;
    case 8: return kErrPrinterWrite;
    case 9: return -135;
    case 10: return 81;
    case 11: return kErrShortWrite;
    case 12: return kErrPrinterWrite;
    case 15: return 34;
    default: return code - 1;
  }
}
