// The host descriptor pool.
#include "files/descriptor_pool.h"

#include "files/channels.h"
#include "files/dg_paths.h"
#include "files/files_hooks.h"
#include "files/index_blocks.h"
#include "files/large_file.h"
#include "files/print_buffer.h"

#include "base/console.h"
#include "base/error_reports.h"
#include "base/errors.h"
#include "qrt/config_access.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Descriptors kept back for the run-time's own files.
constexpr int kKeptBack = 6;
constexpr int kDefaultWanted = 32;

std::vector<PoolEntry> ring;
int fdhead = 0;
int max_chused = -1;
int WantMaxFds = kDefaultWanted;
int maxfds = 0;
bool dumped_before = false;

bool in_table(int chan) { return uCCB && chan >= 0 && chan < MAX_CHAN; }

int tail() { return ring[static_cast<std::size_t>(fdhead)].prev; }

void free_entry(PoolEntry& e) {
  e.fd = -1;
  e.channel = -1;
}

// Keeps the position of the entry's channel and closes its descriptor.
void park(PoolEntry& e) {
  uCCB[e.channel].saved_pos = LFS_lseek(e.fd, 0, SEEK_CUR);
  ::close(e.fd);
  IC_Close_cache(e.fd);
  free_entry(e);
}

// Plain files and devices whose channel the Calbrix layer lets go.
bool eligible(const PoolEntry& e) {
  if (e.channel < 0) return false;
  const CCB& c = uCCB[e.channel];
  if (c.kind > 9 || (c.flags & (kCcbTerminal | kCcbPipe))) return false;
  return files_hooks().CanDeactivateChan(e.channel) != 0;
}

// The host path of a channel name: the printer part of a spool name (from
// the first blank followed by an apostrophe) is cut.
std::string reopen_path(const char* name) {
  char path[kDgPathBytes];
  std::snprintf(path, sizeof path, "%s", name);
  if (char* cut = std::strstr(path, " '")) *cut = '\0';
  uHOSTpath(path);
  return path;
}

// Opens the parked channel's file again at its kept position; -1 when it
// cannot be opened.
int reopen_descriptor(int chan) {
  const CCB& c = uCCB[chan];
  int mode = c.kind >= 10 ? c.kind % 10 : c.kind;
  int flags;
  switch (mode) {
    case 1: flags = O_WRONLY; break;
    // An append channel goes on appending, also after another process
    // wrote to the file while it was parked.
    case 2: flags = O_WRONLY | O_APPEND; break;
    case 3: case 4: case 7: case 8: flags = O_RDONLY; break;
    default: flags = O_RDWR; break;
  }
  // A terminal reopened never becomes the job's controlling terminal.
  int fd = LFS_open(reopen_path(c.name).c_str(), flags | O_NOCTTY, 0666);
  if (fd < 0) return -1;
  close_on_exec(fd);
  if (c.saved_pos >= 0) LFS_lseek(fd, c.saved_pos, SEEK_SET);
  return fd;
}

// The report of a recovery that cannot go on: the host error text with its
// prefix, the error report, then the run-time error.
[[noreturn]] void recovery_fails(const char* prefix, const char* text, int value, std::size_t length, int error) {
  int e = errno;
  std::perror(prefix);
  errno = e;
  uQRBlog_err_msg(text, value, static_cast<int>(length));
  uRTERR(error);
}

}  // namespace

namespace {

// True when at least wanted descriptor numbers below the process's limit
// are free, known from one poll of the lowest numbers (a closed one answers
// POLLNVAL) without opening any: then a probe that opens descriptors until
// it has wanted or none is left would reach wanted.
bool free_descriptors_reach(int wanted) {
  constexpr int kPolled = 512;
  rlimit limit{};
  if (wanted < 0 || getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const rlim_t cap = limit.rlim_cur == RLIM_INFINITY ? kPolled : std::min<rlim_t>(limit.rlim_cur, kPolled);
  const int n = std::min(static_cast<int>(cap), wanted + 64);
  if (n < wanted) return false;
  pollfd fds[kPolled];
  for (int i = 0; i < n; ++i) fds[i] = pollfd{i, 0, 0};
  if (poll(fds, static_cast<nfds_t>(n), 0) < 0) return false;
  int free_numbers = 0;
  for (int i = 0; i < n; ++i)
    if (fds[i].revents & POLLNVAL) ++free_numbers;
  return free_numbers >= wanted;
}

}  // namespace

int uCCmaxfd() {
  // Where enough numbers are free, the probe below would reach its want.
  const int wanted = WantMaxFds + kKeptBack;
  if (wanted > 0 && free_descriptors_reach(wanted)) {
    maxfds = wanted;
    return maxfds;
  }
  // Descriptor 0 is the one duplicated; without it a descriptor of the null
  // device stands in, itself counted.
  std::vector<int> held;
  int source = 0;
  if (fcntl(0, F_GETFD) == -1) {
    source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (source >= 0) held.push_back(source);
  }
  maxfds = static_cast<int>(held.size());
  while (source >= 0 && maxfds < WantMaxFds + kKeptBack) {
    int d = fcntl(source, F_DUPFD_CLOEXEC, 0);
    if (d < 0) break;
    held.push_back(d);
    ++maxfds;
  }
  for (int d : held) ::close(d);
  return maxfds;
}

void uCCinit() {
  uCCcleanup();
  WantMaxFds = kDefaultWanted;
  if (const char* v = uGETenv("BBPHYSCHAN")) WantMaxFds = std::atoi(v);
  fdhead = 0;
  maxfds = 0;
  if (uCCmaxfd() <= kKeptBack) uFATAL(kErrTooFewDescriptors);
  int n = maxfds - kKeptBack;
  ring.assign(static_cast<std::size_t>(n), PoolEntry{0, 0, -1, -1});
  for (int i = 0; i < n; ++i) {
    ring[static_cast<std::size_t>(i)].next = (i + 1) % n;
    ring[static_cast<std::size_t>(i)].prev = (i + n - 1) % n;
  }
}

int uCCfind(int chan) {
  for (std::size_t i = 0; i < ring.size(); ++i)
    if (ring[i].channel == chan && ring[i].fd != -1) return static_cast<int>(i);
  return -1;
}

int uCCfree() {
  if (ring.empty()) return -1;
  int i = fdhead;
  do {
    if (ring[static_cast<std::size_t>(i)].fd == -1) return i;
    i = ring[static_cast<std::size_t>(i)].next;
  } while (i != fdhead);
  return -1;
}

void uCCtop(int index) {
  if (index == fdhead) return;
  PoolEntry& e = ring[static_cast<std::size_t>(index)];
  ring[static_cast<std::size_t>(e.prev)].next = e.next;
  ring[static_cast<std::size_t>(e.next)].prev = e.prev;
  PoolEntry& head = ring[static_cast<std::size_t>(fdhead)];
  e.next = fdhead;
  e.prev = head.prev;
  ring[static_cast<std::size_t>(head.prev)].next = index;
  head.prev = index;
  fdhead = index;
}

int uCCremove() {
  if (ring.empty()) uRTERR(kErrTooManyFiles);
  int start = tail();
  int i = start;
  while (!eligible(ring[static_cast<std::size_t>(i)])) {
    i = ring[static_cast<std::size_t>(i)].prev;
    if (i == start) uRTERR(kErrTooManyFiles);
  }
  PoolEntry& e = ring[static_cast<std::size_t>(i)];
  // The entries passed over now count as more recently used than the old
  // head; the chosen one is the tail.
  fdhead = e.next;
  uPRTflush(e.channel);
  park(e);
  return i;
}

int uCCcheck() {
  int i = uCCfree();
  return i >= 0 ? i : uCCremove();
}

int uCClog(int chan, int fd) {
  // What the block cache knew of this descriptor's number was of another open.
  IC_Close_cache(fd);
  if (chan > max_chused) max_chused = chan;
  int i = uCCcheck();
  PoolEntry& e = ring[static_cast<std::size_t>(i)];
  e.fd = fd;
  e.channel = chan;
  uCCB[chan].saved_pos = -1;
  uCCtop(i);
  return fd;
}

int uCCactivate(int chan) {
  if (!in_table(chan) || uCCB[chan].fd == -1) return -1;
  last_io_chan = chan;
  if (int i = uCCfind(chan); i >= 0) {
    uCCtop(i);
    return uCCB[chan].fd;
  }
  int i = uCCcheck();
  int fd = uCCreopen(chan);
  IC_Close_cache(fd);
  PoolEntry& e = ring[static_cast<std::size_t>(i)];
  e.fd = fd;
  e.channel = chan;
  uCCB[chan].fd = fd;
  uCCB[chan].saved_pos = -1;
  uCCtop(i);
  // Parking another channel may have written its print buffer through it.
  last_io_chan = chan;
  return fd;
}

int uCCreopen(int chan) {
  int fd = chan == kTermChan ? -1 : reopen_descriptor(chan);
  if (fd < 0) uRTERR(kErrReopenFailed);
  return fd;
}

void uCCclose(int chan) {
  int i = uCCfind(chan);
  if (i < 0) return;
  uPRTflush(chan);
  PoolEntry& e = ring[static_cast<std::size_t>(i)];
  ::close(e.fd);
  IC_Close_cache(e.fd);
  free_entry(e);
}

void uCCshutdown() {
  if (!uCCB) return;
  uCLRprtbuf();
  for (PoolEntry& e : ring)
    if (e.fd != -1) park(e);
}

void uCHANGEfds_fdesc(int index, int fd) { ring[static_cast<std::size_t>(index)].fd = fd; }

void uCCcleanup() {
  for (PoolEntry& e : ring)
    if (e.fd != -1) ::close(e.fd);
  ring.clear();
  fdhead = 0;
}

int uCHmax_used() { return max_chused; }

void uCCdump() {
  uCONflush();
  uCLRprtbuf();
  std::printf("\nhead=%d\np  nxt  prev  fd   chan\n", fdhead);
  if (!ring.empty()) {
    int i = fdhead;
    do {
      const PoolEntry& e = ring[static_cast<std::size_t>(i)];
      std::printf("%d   %d    %d   %d    %d\n", i, e.next, e.prev, e.fd, e.channel);
      i = e.next;
    } while (i != fdhead);
  }
  std::fflush(stdout);
  if (!dumped_before) {
    dumped_before = true;
    sleep(5);
  }
}

void uOFFLINEfix(ssize_t written, int* fd, const void* data, std::size_t length) {
  int chan = -1;
  for (int c = 0; uCCB && c < MAX_CHAN; ++c) {
    if (uCCB[c].fd != *fd) continue;
    chan = c;
    if (c == kTermChan) break;
  }
  int count = static_cast<int>(written);
  if (chan < 0) recovery_fails("write", nullptr, count, length, kErrOfflineNoChannel);
  if (!(uCCB[chan].flags & kCcbTerminal)) recovery_fails("write", nullptr, count, length, kErrPrinterWrite);
  int index = uCCfind(chan);
  if (index < 0) recovery_fails("write", nullptr, count, length, kErrOfflineNotPooled);

  uCCB[chan].saved_pos = LFS_lseek(*fd, 0, SEEK_CUR);
  int fresh = reopen_descriptor(chan);
  if (fresh < 0) {
    uCCB[chan].saved_pos = -1;
    recovery_fails("open", "uCCreopen (v1)", chan, static_cast<std::size_t>(count), kErrOfflineReopen);
  }
  if (::close(*fd) != 0) {
    uCCB[chan].saved_pos = -1;
    recovery_fails("close", "Cannot close file descriptor (v1)", *fd, static_cast<std::size_t>(count),
                   kErrOfflineReopen);
  }
  uCCB[chan].fd = fresh;
  uCHANGEfds_fdesc(index, fresh);
  *fd = fresh;
  uCCB[chan].saved_pos = -1;

  std::size_t skip = written > 0 ? static_cast<std::size_t>(written) : 0;
  const char* rest = static_cast<const char*>(data) + skip;
  std::size_t left = length - skip;
  std::size_t done = channel_write_some(fresh, rest, left);
  if (done == left) return;
  int e = errno;
  if (e == EBADF) uRTERR(kErrCannotCreate);
  if (e == EFBIG || e == 0 || done > 0) uRTERR(kErrShortWrite);
  recovery_fails("write", nullptr, static_cast<int>(done), left, kErrOfflineRewrite);
}

int pool_ring_size() { return static_cast<int>(ring.size()); }
int pool_head() { return fdhead; }
const PoolEntry& pool_entry(int index) { return ring[static_cast<std::size_t>(index)]; }
