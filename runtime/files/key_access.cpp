/*
 * Runs key operations on a channel's index and tracks the one automatic lock that goes with them.
 * A KeyCall becomes a KeyRequest on the channel's active descriptor, kroutine carries it out, and
 * a nonzero code is raised as a run-time error after the lock is given back. The operations do not
 * take the lock themselves: the caller asks for it beforehand, and the position block tells
 * whether a step needs it. All lock routes share g_key_lock_entry, so a lock must be released by
 * the route that took it.
 */
#include "files/key_access.h"

#include <unistd.h>

#include <cstring>

#include "base/base_state.h"
#include "base/config.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/keyed_create.h"
#include "files/lock_front_end.h"
#include "files/lock_table.h"
#include "files/m47_client.h"

namespace {

constexpr int64_t kMaxIndexNumber = 511;

// The lock-table entry of the held automatic lock, -1 for none.
int g_key_lock_entry = -1;
void (*g_probe)() = nullptr;

KeyRequest request_of(const KeyCall& c, int fd) {
  KeyRequest r;
  r.op = c.op;
  r.fd = fd;
  r.start = c.start;
  r.key = c.key;
  r.posblk = c.posblk;
  r.work = c.work;
  r.recno = c.recno;
  r.keylen = c.keylen;
  r.keyvarlen = c.keyvarlen;
  r.resident = c.resident;
  r.lastkey = key_settings().lastkey;
  r.highkey = key_settings().highkey;
  r.calbrix = is_CLBX != 0;
  r.m47 = is_M47 != 0;
  return r;
}

// Words of the position block: most in the machine's order, a few big-endian.
int host_word(const unsigned char* p) {
  // Copied bytewise because p need not be aligned; the result is signed, so FF FF gives -1.
  uint16_t v;
  std::memcpy(&v, p, 2);
  return static_cast<int16_t>(v);
}
int big_word(const unsigned char* p) { return p[0] << 8 | p[1]; }

}  // namespace

int key_channel_fd(int chan) {
  (void)uCHKCH(chan);
  return uCCactivate(chan);
}

// Only 1 to 511 are looked up as index numbers; anything else, 0 and 512 included, comes back
// unchanged as an offset.
int64_t index_start_offset(int fd, int64_t index) {
  if (index < 1 || index > kMaxIndexNumber) return index;
  int block_size = 512;
  return IB_IndexnoOffset(fd, static_cast<int>(index), &block_size);
}

int64_t key_index_start(int chan, int64_t index) {
  if (index < 1 || index > kMaxIndexNumber) return index;
  const int64_t at = index_start_offset(key_channel_fd(chan), index);
  if (at < 0) {
    uKunlk();
    uRTERR(ConvertIOErr(kKeyBadIndex));
  }
  return at;
}

int64_t uK_routine(const KeyCall& call) {
  const int fd = key_channel_fd(call.chan);
  if (g_probe) g_probe();
  int code = 0;
  const int64_t r = kroutine(request_of(call, fd), &code);
  // The lock goes first, so that a failed operation does not leave it held; uKunlk does nothing
  // when none is held.
  if (code != 0) {
    uKunlk();
    uRTERR(ConvertIOErr(code));
  }
  return r;
}

int64_t uKdg_routine(const KeyCall& call) {
  const int64_t r = uK_routine(call);
  if (call.op == kKeyFind && r == 0 && key_settings().highkey) {
    // The copy shares the caller's key and posblk buffers, so the step back writes into them,
    // while the caller still gets the find's result.
    KeyCall back = call;
    back.op = kKeyPrevious;
    (void)uK_routine(back);  // only its key is kept: the find still reached the end
  }
  return r;
}

int64_t uKroutine(int op, int chan, int64_t start, unsigned char* key, unsigned char* posblk,
                  unsigned char* work, int64_t recno, int keylen, int keyvarlen) {
  KeyCall c{op, chan, start, key, posblk, work, recno, keylen, keyvarlen, false};
  return uK_routine(c);
}

int64_t uKclbx_routine(int op, int chan, int64_t start, unsigned char* key, unsigned char* posblk,
                       unsigned char* work, int64_t recno, int keylen, int keyvarlen) {
  KeyCall c{op, chan, start, key, posblk, work, recno, keylen, keyvarlen, false};
  return uKdg_routine(c);
}

// Tells whether the operation needs the lock. A step that stays inside the leaf block already held
// in memory can do without it; every doubtful case answers true.
bool QRTI_AutoLock(int op, bool wanted, const unsigned char* posblk, bool resident) {
  if (!wanted) return false;
  if (op != kKeyNext && op != kKeyPrevious) return true;
  if (host_word(posblk + 12) != 3) return true;
  const int block_size = big_word(posblk + 28);
  if (block_size != 512 && !resident) return true;
  const unsigned char* copy = block_size == 512 ? posblk + 32 : posblk + kPosBlockSize;
  const int entries = big_word(copy);  // a leaf's entry count leads it
  const int position = host_word(posblk + 6);
  // With 10 entries, next from position 9 gives 10 and needs no lock, but from 10 gives 11 and
  // does; previous needs it from position 1.
  return op == kKeyNext ? position + 1 > entries : position - 1 < 1;
}

int QRTI_KLock(const char* name, int64_t first, int32_t length, int type, int tries) {
  // With tries 3 the wait limit is 2000, with 1 it is 0, and with 0 or less there is none.
  const bool own_table = type == DS_LOCK_QRB || type == DS_LOCK_QRT || type == DS_LOCK_QRT_LFS;
  // tries > 0: that many seconds of tries, the first at once.
  LockWait w(tries > 0 ? int64_t{tries - 1} * 1000 : LockWait::kNoLimit);
  for (;;) {
    int r = 0;
    if (own_table) {
      r = w.try_lock(kKeyLockId, name, first, length);
    } else {
      const DS_LOCK_RQST request{name, first, length};
      r = DS_LOCK_LockFullIF(type, kKeyLockId, 0, &request) == kKeyLockId ? 0 : -1;
      // No lock manager of that type: waiting would never end.
      if (r < 0 && DS_LOCK_Error(nullptr, 0) != kDsLocksRefused) return -1;
    }
    if (r >= 0) {
      // For the other lock managers r is just 0; any value from 0 up means held.
      g_key_lock_entry = r;
      return 0;
    }
    if (r == -2) uRTERR(kErrLockHeld);
    if (w.expired()) return -1;
    w.wait();
  }
}

// The type must be the one the lock was taken with, since it selects the release call; the entry
// number itself is not used.
void QRTI_KUnlock(int type) {
  if (g_key_lock_entry < 0) return;
  g_key_lock_entry = -1;
  if (type == DS_LOCK_QRB || type == DS_LOCK_QRT || type == DS_LOCK_QRT_LFS)
    (void)qrb_unlock(kKeyLockId);
  else
    (void)DS_LOCK_Unlock(type, 1, kKeyLockId);
}

void uKlock(int, int64_t, const char* name, int64_t first, int32_t length) {
  char n[kLockNameLen + 1] = {};
  // Reads the full kLockNameLen bytes, so a shorter name must be padded by the caller; the extra
  // byte of n ends it.
  std::memcpy(n, name, kLockNameLen);
  if (uM47LOCKS()) {
    // Starts as a failure, so the lock counts as taken only if the call sets 0.
    int error = -1;
    m47_Lock(kKeyLockId, n, first, length, &error, kLockNameLen);
    if (error != 0) uRTERR(error);
    g_key_lock_entry = 0;
    return;
  }
  (void)QRTI_KLock(n, first, length, kKeyLockRunTime, -1);
}

void uKunlk() {
  if (uM47LOCKS()) {
    if (g_key_lock_entry >= 0) (void)m47_Unlock(kKeyLockId);
    g_key_lock_entry = -1;
    return;
  }
  QRTI_KUnlock(kKeyLockRunTime);
}

bool key_lock_held() { return g_key_lock_entry >= 0; }

void uKcxlock(int chan, const char* name, int64_t offset, int32_t length, int op, const unsigned char* posblk) {
  if (QRTI_AutoLock(op, true, posblk, false)) uKlock(chan, offset, name, offset, length);
}

void uKcxunlk() { uKunlk(); }

// Copies at most n bytes of the part after the last ':' or '/' and returns the count, 0 for a path
// ending in either. No ending zero is written.
int uKGetLockName(const char* path, int n, char* out) {
  const char* last = path;
  for (const char* p = path; *p; ++p)
    if (*p == ':' || *p == '/') last = p + 1;
  int k = 0;
  while (k < n && last[k]) {
    out[k] = last[k];
    ++k;
  }
  return k;
}

void set_key_operation_probe(void (*probe)()) { g_probe = probe; }
