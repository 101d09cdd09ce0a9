#include "interp/keyed_escapes.h"

#include <algorithm>
#include <cstring>

#include "base/base_state.h"
#include "base/config.h"
#include "base/errors.h"
#include "files/files_hooks.h"
#include "files/key_access.h"
#include "files/lock_table.h"
#include "files/logical_files.h"
#include "interp/engine.h"
#include "interp/registers.h"
#include "interp/string_target.h"
#include "qrt/byte_order.h"
#include "store/opcodes.h"
#include "store/string_store.h"
#include "store/workspace.h"

namespace {

constexpr int kErrNotAnIndex = 89;
constexpr int kKeyBufferLen = 256;
constexpr int kDescriptorLen = 18;
constexpr int kBigBlock = 2048;

// The 18-byte key descriptor: channel, index number or start offset, the
// no-automatic-lock word and the lock name (big-endian numbers).
struct KeyDescriptor {
  int chan = 0;
  int64_t index = 0;
  bool auto_lock = true;
  char lock_name[kLockNameLen] = {};
};

KeyDescriptor read_descriptor(const StrReg& r) {
  unsigned char d[kDescriptorLen] = {};
  std::memcpy(d, str_data(r), std::min<uint32_t>(r.length, kDescriptorLen));
  KeyDescriptor k;
  k.chan = static_cast<int>(be_get(d, 2));
  k.index = static_cast<int64_t>(be_get(d + 2, 4));
  k.auto_lock = be_get(d + 6, 2) == 0;
  std::memcpy(k.lock_name, d + 8, kLockNameLen);
  return k;
}

// Room of the key variable the key string register names: what a find may
// copy back.
uint32_t key_room(const StrReg& r) {
  if (r.area != StrArea::Strings) return r.length;
  const uint32_t mlen = uSSTmlen(static_cast<int>(r.variable));
  switch (r.kind) {
    case 0: return mlen;
    case 1: return mlen >= r.start ? mlen - r.start + 1 : 0;
    default: return r.length;
  }
}

// The work block of the operation: the shared buffer, or with BB2048=RESIZE
// the 2048 bytes after the position block's first 544, the variable grown to
// hold them for an add, delete or find.
unsigned char g_work[kBigBlock];

struct WorkChoice {
  unsigned char* posblk;
  unsigned char* work;
  bool resident;
};

WorkChoice work_block(int op, const StrReg& block) {
  unsigned char* pb = uSTR + block.data;
  const char* resize = uGETenv("BB2048");
  if (!resize || std::strcmp(resize, "RESIZE") != 0) return {pb, g_work, false};
  if (block.length >= kPosBlockResident) return {pb, pb + kPosBlockSize, true};
  if (op == kKeyNext || op == kKeyPrevious || block.kind != 0) return {pb, g_work, false};
  // A new area of its own for the variable, its old bytes copied.
  const int v = static_cast<int>(block.variable);
  const int32_t area = uSalloc(kPosBlockResident);
  if (area < 0) return {uSTR + block.data, g_work, false};
  unsigned char* grown = uSloc(static_cast<uint32_t>(area));
  std::memset(grown, 0, kPosBlockResident);
  std::memcpy(grown, uSTR + block.data, block.length);
  uSSTploc(v, static_cast<uint32_t>(area));
  uSSTpdlen(v, kPosBlockResident);
  uSSTpmlen(v, kPosBlockResident);
  uSSTpclen(v, kPosBlockResident);
  return {grown, grown + kPosBlockSize, true};
}

// Drops a held automatic lock however the operation ends.
struct KeyLockScope {
  ~KeyLockScope() { uKunlk(); }
};

// Where the operation goes: channel, index start, lock name and whether the
// automatic lock is wanted.
struct KeyTarget {
  int chan = 0;
  int64_t start = 0;
  bool auto_lock = true;
  char lock_name[kLockNameLen] = {};
};

// The channel form's target from its descriptor, after the database layer
// declined the channel: false when that layer did the operation.
bool descriptor_target(int op, unsigned char* key, int keylen, int64_t* record, KeyTarget* t) {
  const KeyDescriptor d = read_descriptor(str3);
  (void)key_channel_fd(d.chan);
  if (int e = files_hooks().DTV_Kroutine(op, d.chan, -1, key, keylen, record); e != kErrNotDatabaseChannel) {
    if (e != 0) uRTERR(e);
    return false;
  }
  t->chan = d.chan;
  t->start = key_index_start(d.chan, d.index);
  t->auto_lock = d.auto_lock;
  std::memcpy(t->lock_name, d.lock_name, kLockNameLen);
  return true;
}

// The logical-file form's target: an index file's channel and start, its
// name as the lock name; flag bit 0 asks for no automatic lock.
bool logical_target(int op, unsigned char* key, int keylen, int64_t* record, KeyTarget* t) {
  const int n = uNarg2();
  if (files_hooks().uQDMkroutine(op, n, record) == 0) return false;
  if (int e = files_hooks().DTV_Kroutine(op, -1, n, key, keylen, record); e != kErrNotDatabaseChannel) {
    if (e != 0) uRTERR(e);
    return false;
  }
  const LogicalFile f = uLFentry(n);
  if (f.type != 'I' && !is_CLBX) uRTERR(kErrNotAnIndex);
  (void)key_channel_fd(f.chan);
  t->chan = f.chan;
  t->start = f.start;
  t->auto_lock = (f.flags & 1) == 0;
  std::memcpy(t->lock_name, f.name, kLockNameLen);
  return true;
}

int key_statement(int op, bool logical) {
  const StrReg block = str2;
  const StrReg key = strA;
  const int64_t recno = var_get(uA);
  if (block.length < static_cast<uint32_t>(kPosBlockSize)) uRTERR(kErrShortKeyBlock);
  if (block.area != StrArea::Strings) uRTERR(kErrBadOperand);

  unsigned char kbuf[kKeyBufferLen] = {};
  const int keylen = static_cast<int>(std::min<uint32_t>(key.length, kKeyBufferLen));
  std::memcpy(kbuf, str_data(key), static_cast<size_t>(keylen));
  // The database layer takes the record number in and gives it back, and
  // gives a found key back in kbuf.
  int64_t record = recno;
  KeyTarget t;
  if (!(logical ? logical_target(op, kbuf, keylen, &record, &t) : descriptor_target(op, kbuf, keylen, &record, &t))) {
    if ((op == kKeyFind || op == kKeyNext || op == kKeyPrevious) && key.area == StrArea::Strings) {
      StrReg target = key;
      target.length = static_cast<uint32_t>(keylen);
      store_into(target, kbuf, target.length);
    }
    uA = var_make(record);
    return 0;
  }
  const WorkChoice w = work_block(op, block);  // may move P$: nothing of it is read from block after
  KeyLockScope scope;
  if (QRTI_AutoLock(op, t.auto_lock, w.posblk, w.resident))
    uKlock(t.chan, t.start, t.lock_name, 0, kKeyLockBytes);
  const uint32_t room = key_room(key);
  KeyCall call{op, t.chan, t.start, kbuf, w.posblk, w.work, recno, keylen, static_cast<int>(room), w.resident};
  const int64_t result = uKdg_routine(call);
  uKunlk();
  if (op == kKeyFind || op == kKeyNext || op == kKeyPrevious) {
    uint16_t index_keylen = 0;  // the index's key length, in the machine's order
    std::memcpy(&index_keylen, w.posblk + 2, 2);
    const uint32_t n = std::min<uint32_t>(index_keylen, kKeyBufferLen);
    if (key.area == StrArea::Strings) {
      StrReg target = key;
      target.length = std::min(n, room);
      store_into(target, kbuf, target.length);
    }
  }
  uA = var_make(result);
  return 0;
}

}  // namespace

void install_keyed_escapes() {
  set_escape(op::esc(op::KADD), [] { return key_statement(kKeyAdd, false); });
  set_escape(op::esc(op::KDEL), [] { return key_statement(kKeyDelete, false); });
  set_escape(op::esc(op::KFIND), [] { return key_statement(kKeyFind, false); });
  set_escape(op::esc(op::KNEXT), [] { return key_statement(kKeyNext, false); });
  set_escape(op::esc(op::KPREV), [] { return key_statement(kKeyPrevious, false); });
  set_escape(op::esc(op::KADDL), [] { return key_statement(kKeyAdd, true); });
  set_escape(op::esc(op::KDELL), [] { return key_statement(kKeyDelete, true); });
  set_escape(op::esc(op::KFINDL), [] { return key_statement(kKeyFind, true); });
  set_escape(op::esc(op::KNEXTL), [] { return key_statement(kKeyNext, true); });
  set_escape(op::esc(op::KPREVL), [] { return key_statement(kKeyPrevious, true); });
}
