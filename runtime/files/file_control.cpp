// File control table, this job's part.
#include "files/file_control.h"

#include "files/channels.h"

int uFCshare(int, int, const struct stat&) { return 0; }

int uFCexclusive(int, int, const struct stat&) { return 0; }

void uFCclose(int) {}

int uFileIsOpen(const struct stat& st) {
  for (int c = 0; c < MAX_CHAN; ++c) {
    if (c == kTermChan || uCCB[c].fd < 0) continue;
    struct stat other {};
    if (fstat(uCCB[c].fd, &other) == 0 && other.st_ino == st.st_ino && other.st_dev == st.st_dev) return 1;
  }
  return 0;
}
