// Calbrix record locks and their routines.
#include "packages/calbrix/calbrix_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/base_state.h"
#include "base/config.h"
#include "base/console.h"
#include "base/job_end.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/held_locks.h"
#include "files/large_file.h"
#include "packages/calbrix/calbrix_files.h"
#include "packages/calbrix/calbrix_mode.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"

namespace {

constexpr int kUnlock = 0, kLock = 2, kTest = 14;
constexpr int kNothingInTheWay = 3;
constexpr int kControlBlock = 512;
constexpr int64_t kMaxRecord = 0xFFFFFFFFLL;

// Read when the package starts: BBSLOCK=Y takes the fcntl locks and tests
// every record read and written; BBDEACTIVATE's first letter, N (1) never
// closes a pooled channel, S (2) keeps channels with held locks open in the
// mode.
bool uSLOCK = false;
int uBBDEACTIVATE = 0;

bool fcntl_locks() { return uSLOCK; }

int deactivate_rule() {
  const char* v = uGETenv("BBDEACTIVATE");
  if (!v) return 0;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
  return c == 'N' ? 1 : c == 'S' ? 2 : 0;
}

int set_lock(int fd, short type, int64_t length) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_CUR;
  l.l_start = 0;
  l.l_len = static_cast<off_t>(length);
  return fcntl(fd, F_SETLK, &l);
}

// The lock type another process holds in the way, by the dialect's numbers.
int test_lock(int fd, int64_t length) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_CUR;
  l.l_start = 0;
  l.l_len = static_cast<off_t>(length);
  if (fcntl(fd, F_GETLK, &l) != 0) return -1;
  switch (l.l_type) {
    case F_UNLCK: return kNothingInTheWay;
    case F_RDLCK: return 1;
    case F_WRLCK: return 2;
    default: return -1;
  }
}

// An unlock of [at, at + length) (length 0: to the end of the file) frees
// every lock of fd that lies wholly inside it: those leave the held-lock
// list. A lock it covers only in part stays listed, and the file open.
void forget_covered(int fd, int64_t at, int64_t length) {
  std::vector<std::pair<int64_t, int64_t>> covered;
  int cursor = 0;
  int64_t offset = 0, bytes = 0;
  while (HVGetNextLock(fd, &offset, &bytes, &cursor)) {
    if (offset >= at && (length == 0 || (bytes != 0 && offset + bytes <= at + length)))
      covered.emplace_back(offset, bytes);
  }
  for (const auto& [o, n] : covered) (void)HVFreeLockRecordPos(fd, o, n);
}

// The primitive on the channel's descriptor fd, whose position is at.
int lock_at(int chan, int fd, int64_t at, int op, int count, int size) {
  const int64_t length = static_cast<int64_t>(count) * size;
  const ChannelInode id = channel_inode(chan);
  if (fcntl_locks()) {
    switch (op) {
      case kLock:
        if (set_lock(fd, F_WRLCK, length) != 0) return -1;
        (void)HVAddLockRecordPos(fd, at, length, id.inode, id.device);
        return set_lock(fd, F_RDLCK, length);
      case kUnlock:
        if (set_lock(fd, F_UNLCK, length) != 0) return -1;
        forget_covered(fd, at, length);
        return 0;
      case kTest: return test_lock(fd, length);
      default:
        uCONstr("lock type not supported\n\r");
        uCONflush();
        uEXIT(1);
    }
  }
  if (LFS_lockf(fd, op, length) != 0) return -1;
  if (op == F_LOCK || op == F_TLOCK) (void)HVAddLockRecordPos(fd, at, length, id.inode, id.device);
  if (op == F_ULOCK) forget_covered(fd, at, length);
  return 0;
}

// Positions the channel's file at record rec and runs the primitive there;
// the position is known, so it is not asked for again.
int at_record(int chan, int64_t rec, int size, int op, int count) {
  const int fd = uCCactivate(chan);
  if (fd < 0) return -1;
  const int64_t at = calbrix_record_at(chan, rec, size);
  if (LFS_lseek(fd, at, SEEK_SET) != at) return -1;
  return lock_at(chan, fd, at, op, count, size);
}

void set_switch(int bit) {
  uUSRachk("eee");
  CxFile& f = cx_file(USRnget(1));
  if (USRnget(2) != 0) f.locks |= bit;
  else f.locks &= ~bit;
}

bool out_of_range(int64_t rec) { return rec < 1 || rec > kMaxRecord; }

// SLOCK chan, rec [, count].
void slock() {
  uUSRachk("eee");
  const int chan = USRnget(1);
  const int64_t rec = USRngetLFS(2);
  const int count = USRnarg() >= 3 ? USRnget(3) : 1;
  const int type = uCXftype(chan);
  if (type == 'I' || type == 'J') return;
  // The type first: the terminal channel is no pooled file to activate.
  int size = 0;
  uCXfinfo(chan, nullptr, &size, nullptr);
  (void)uCCactivate(chan);
  if (out_of_range(rec)) {
    (void)uCXseterr(cx::kLockRefused);
    return;
  }
  if (at_record(chan, rec, size, kLock, count) == -1) uCXerror(cx::kLockRefused);
}

// SUNLOCK [chan [, rec [, count]]].
void sunlock() {
  const int n = USRnarg();
  int first = 0, last = MAX_CHAN - 1;
  int64_t rec = 0;
  int count = 0;
  if (n >= 1) first = last = USRnget(1);
  if (n >= 2) {
    rec = USRngetLFS(2);
    count = 1;
  }
  if (n >= 3) count = USRnget(3);
  if (!calbrix_table_exists() || rec < 0 || rec > kMaxRecord) return;
  for (int chan = first; chan <= last; ++chan) {
    if (chan < 0 || chan >= MAX_CHAN || chan == kTermChan || uCCB[chan].fd == -1) continue;
    if (uCXftype(chan) != 'D') continue;
    (void)uCCactivate(chan);
    int size = 0;
    uCXfinfo(chan, nullptr, &size, nullptr);
    (void)at_record(chan, rec, size, kUnlock, count);
  }
}

void autolock() { set_switch(kAutoLock); }
void filelock() { set_switch(kFileLock); }
void readlock() { set_switch(kReadLock); }
void nothing() {}

}  // namespace

int64_t calbrix_record_at(int chan, int64_t rec, int size) {
  if (uCXnew_fcb(chan)) return kControlBlock + (rec - 1) * size;
  return rec * size;
}

int qrblockf(int chan, int op, int count, int size) {
  const int fd = uCCactivate(chan);
  if (fd < 0) return -1;
  return lock_at(chan, fd, LFS_lseek(fd, 0, SEEK_CUR), op, count, size);
}

void uCXautolk(int chan, int size, int64_t rec) {
  const int locks = cx_file(chan).locks;
  if (locks & kReadLock) return;
  if (locks & kAutoLock) {
    if (at_record(chan, rec, size, kLock, 1) == -1) uCXerror(cx::kLockRefused);
    return;
  }
  if (!fcntl_locks()) return;
  const int r = at_record(chan, rec, size, kTest, 1);
  if (r != kNothingInTheWay && r != 0) uCXerror(cx::kLockRefused);
}

void uCXwritelk(int chan, int size, int64_t rec) {
  if (!fcntl_locks()) return;
  const int r = at_record(chan, rec, size, kTest, 1);
  if (r != kNothingInTheWay && r != 0) uCXerror(cx::kLockRefused);
}

void calbrix_locks_reset() {
  uSLOCK = false;
  uBBDEACTIVATE = 0;
}

void calbrix_locks_init() {
  uSLOCK = setting_yes("BBSLOCK");
  uBBDEACTIVATE = deactivate_rule();
}

int CanDeactivateChan(int chan) {
  const int rule = uBBDEACTIVATE;
  if (rule == 1) return 0;
  if (!is_CLBX || rule != 2) return 1;
  const ChannelInode id = channel_inode(chan);
  return HVAreLocksOnFile(id.inode, id.device) ? 0 : 1;
}

void calbrix_lock_routines(CalbrixRoutine* t) {
  t[2] = autolock;
  t[11] = filelock;
  t[28] = readlock;
  t[46] = slock;
  t[47] = sunlock;
  t[103] = nothing;  // FLOCK
  t[104] = nothing;  // FUNLOCK
}
