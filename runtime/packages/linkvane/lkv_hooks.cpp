// The Linkvane interface: the library binding, the record-number store and
// the hooks the file statements call after their work.
#include "packages/linkvane/lkv_hooks.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/error_numbers.h"
#include "files/channels.h"
#include "files/logical_files.h"
#include "files/logical_records.h"

namespace {

constexpr const char* kLibrary = "liblkvBB.so";
constexpr int kStoreSlots = 50;

extern "C" {
using SendLKVMessage_fn = int (*)(int kind, const char* name, long record, const void* data, int length, long offset);
using SetIdString_fn = int (*)(const char* text);
}

// Assigning a default pair is how a slot is freed, both by clear_store and by the write that uses
// the pair up.
struct RecnoPair {
  int32_t n = -1;
  int32_t record = -1;
};

// The two switches act independently: uBBLKV lets the file hooks do their work, while useLkv lets
// send() pass a message on. With the first on and the second off, the hooks still fill the store
// and read old records, but no message goes out.
struct Linkvane {
  bool uBBLKV = false;
  bool useLkv = false;
  bool bound = false;
  SendLKVMessage_fn send = nullptr;
  SetIdString_fn set_id = nullptr;
  RecnoPair recnoStore[kStoreSlots];
  int recnoIdx = 0;
  bool delrecErr = false;
  std::vector<unsigned char> old_record;
};
Linkvane g;

// A failed dlopen leaves bound false, so the next LKV_Init tries again. Once the library is open,
// its names are not looked up a second time, even if one was missing.
int loadLKVDLL() {
  if (g.bound) return 0;
  void* h = dlopen(kLibrary, RTLD_LAZY);
  if (!h) {
    std::fprintf(stderr, "\nFailed to load dynamic library: %s\n", kLibrary);
    return -1;
  }
  // A missing name leaves it and those after it unset; the calls through
  // them are skipped.
  g.send = reinterpret_cast<SendLKVMessage_fn>(dlsym(h, "SendLKVMessage"));
  if (!g.send) {
    std::fprintf(stderr, "Failed get function: %s\n", "SendLKVMessage");
  } else {
    g.set_id = reinterpret_cast<SetIdString_fn>(dlsym(h, "LKV_BB_SETIDSTRING"));
    if (!g.set_id) std::fprintf(stderr, "Failed get function: %s\n", "LKV_BB_SETIDSTRING");
  }
  g.bound = true;
  return 0;
}

void clear_store() {
  for (RecnoPair& p : g.recnoStore) p = RecnoPair{};
  g.recnoIdx = 0;
}

// Gives 0 whenever useLkv is on, even if SendLKVMessage was not found, so a 0 does not prove that
// a message went out.
int send(int kind, const char* name, int64_t record, const char* data, int length, int64_t offset) {
  if (!g.useLkv) return kErrNotDatabaseChannel;
  if (g.send) g.send(kind, name, static_cast<long>(record), data, length, static_cast<long>(offset));
  return 0;
}

std::string lf_name(int n) { return uLFentry(n).name; }

}  // namespace

void LKV_SetSync(bool on) { g.uBBLKV = on; }

int LKV_Init(int on) {
  if (!on) {
    g.useLkv = false;
    return 0;
  }
  if (loadLKVDLL() != 0) {
    g.useLkv = false;
    return -1;
  }
  g.useLkv = true;
  return 0;
}

int LKV_IDString(const char* text, int length) {
  if (!g.useLkv) return kErrNotDatabaseChannel;
  if (g.set_id) {
    // The copy is built from the given length, so text needs no terminator; a null text or a
    // length of 0 or less passes an empty string.
    const std::string t(text ? text : "", text && length > 0 ? static_cast<std::size_t>(length) : 0);
    g.set_id(t.c_str());
  }
  return 0;
}

void LKV_QRTInit() { clear_store(); }
void LKV_CloseAll() { clear_store(); }

void LKV_GetRec(int n, int64_t record) {
  if (!g.uBBLKV) return;
  // The index only moves forward, so the 51st pair replaces the first. A record whose pair was
  // replaced before its first write is then reported as an update.
  g.recnoStore[g.recnoIdx] = RecnoPair{n, static_cast<int32_t>(record)};
  g.recnoIdx = (g.recnoIdx + 1) % kStoreSlots;
}

// Must run while the record can still be read: it saves the body that LKV_DelRecP2 sends later. A
// short read or a length of 0 or less sets delrecErr, and the second part then sends nothing.
void LKV_DelRecP1(int64_t record, int chan, int start, int record_length) {
  if (!g.uBBLKV) return;
  g.old_record.assign(static_cast<std::size_t>(record_length > 0 ? record_length : 0), 0);
  g.delrecErr = record_length <= 0 ||
                uLRbody(chan, start, record_length, record, g.old_record.data(), 0) != record_length;
}

void LKV_DelRecP2(int n, int64_t record, int record_length) {
  if (!g.uBBLKV || g.delrecErr) return;
  // The length is capped at what the first part saved, so a larger record_length cannot read past
  // the buffer.
  const int len = std::min<int>(record_length, static_cast<int>(g.old_record.size()));
  LKV_Delrec(lf_name(n).c_str(), record, reinterpret_cast<const char*>(g.old_record.data()), len, 0);
}

void LKV_LWrite(int n, int64_t record, const char* data, int length) {
  if (!g.uBBLKV) return;
  const std::string name = lf_name(n);
  for (RecnoPair& p : g.recnoStore) {
    if (p.n == n && p.record == record) {
      // Freeing the slot makes the insert a one-time event: a second write of the same record
      // finds no pair and goes out as an update.
      p = RecnoPair{};
      LKV_Insrec(name.c_str(), record, data, length, 0);
      return;
    }
  }
  LKV_Updrec(name.c_str(), record, data, length, 0);
}

void LKV_Write(int chan, const char* data, int length) {
  if (!g.uBBLKV || !uCCB || chan < 0 || chan >= MAX_CHAN) return;
  const CCB& c = uCCB[chan];
  int64_t position = c.saved_pos;
  // A negative saved_pos means that the position has to be asked of the channel. Either way it is
  // the position after the write, so the block's start is position - length: 1512 after 512 bytes
  // gives 1000.
  if (position < 0) position = c.fd >= 0 ? uLseek(chan, 0, SEEK_CUR) : 0;
  LKV_WriteFile(c.name, position - length, data, length);
}

int LKV_Insrec(const char* name, int64_t record, const char* data, int length, int offset) {
  return send(kLkvInsert, name, record, data, length, offset);
}
int LKV_Updrec(const char* name, int64_t record, const char* data, int length, int offset) {
  return send(kLkvUpdate, name, record, data, length, offset);
}
int LKV_Delrec(const char* name, int64_t record, const char* data, int length, int offset) {
  return send(kLkvDelete, name, record, data, length, offset);
}
int LKV_WriteFile(const char* name, int64_t offset, const char* data, int length) {
  return send(kLkvFileWrite, name, 0, data, length, offset);
}

// The function pointers and bound are kept, so a later LKV_Init(1) does not load the library
// again.
void lkv_hooks_reset() {
  g.uBBLKV = false;
  g.useLkv = false;
  clear_store();
  g.delrecErr = false;
}
