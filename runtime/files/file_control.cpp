// File control table, this job's part.
#include "files/file_control.h"

#include <cstring>

#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/dg_paths.h"

namespace {

// The status of the file open on a channel: its descriptor's while the pool
// holds it, its name's while it is parked (the old number may be another
// file's by now).
bool channel_status(int chan, struct stat* st) {
  if (uCCfind(chan) >= 0) return fstat(uCCB[chan].fd, st) == 0;
  char path[kDgPathBytes];
  std::memcpy(path, uCCB[chan].name, kCcbNameLen);
  path[kCcbNameLen - 1] = '\0';
  if (char* cut = std::strstr(path, " '")) *cut = '\0';
  uHOSTpath(path);
  return stat(path, st) == 0;
}

}  // namespace

int uFCshare(int, int, const struct stat&) { return 0; }

int uFCexclusive(int, int, const struct stat&) { return 0; }

void uFCclose(int) {}

int uFileIsOpen(const struct stat& st) {
  for (int c = 0; c < MAX_CHAN; ++c) {
    if (c == kTermChan || uCCB[c].fd == -1) continue;
    struct stat other {};
    if (channel_status(c, &other) && other.st_ino == st.st_ino && other.st_dev == st.st_dev) return 1;
  }
  return 0;
}
