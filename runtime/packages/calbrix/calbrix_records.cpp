// Calbrix record routines: free records, reads and writes by number and
// after the last one used, deletes, and the routines that pair a record with
// its key in a key file on a second channel. The records and keys are the
// record bodies' and key operations' of the file layer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/key_access.h"
#include "files/logical_records.h"
#include "packages/calbrix/calbrix_files.h"
#include "packages/calbrix/calbrix_locks.h"
#include "packages/calbrix/calbrix_mode.h"
#include "qrt/usr_interface.h"

namespace {

constexpr int64_t kMaxRecord = 0xFFFFFFFFLL;
constexpr int kKeyBuffer = 256;
constexpr int kWorkBlock = 2048;
constexpr int kSmallRecord = 25;
// The status values of the key routines.
constexpr int kExact = 0, kInexact = 1, kNothing = 4, kPastLast = 10;

struct DataChannel {
  int chan = 0;
  char name[kBaseNameLen + 1] = {};
  int size = 0;
  int last = 0;
};

DataChannel data_channel(int chan) {
  DataChannel d;
  d.chan = chan;
  uCXfinfo(chan, d.name, &d.size, &d.last);
  return d;
}

// The count argument at n: its low 8 bits, 0 to 255, or negative for a
// negative argument; 1 when the call has none.
int count_arg(int n) {
  if (USRnarg() < n) return 1;
  const int32_t v = USRnget(n);
  return v < 0 ? (v & 0xff) - 256 : (v & 0xff);
}

// A 64-bit result into numeric argument n.
void USRnputLFS(int n, int64_t value) {
  const uint64_t v = static_cast<uint64_t>(value);
  uUSRnputLFS(n + 1, static_cast<uint32_t>(v), static_cast<int32_t>(v >> 32));
}

bool beyond(int64_t rec, int last) { return rec > last || rec > kMaxRecord; }

// The room of a string argument: a variable's capacity, any other string's
// length.
int capacity_of(int n) {
  if (USRatype(n) == kArgStringVar || USRatype(n) == kArgString) return USRsout(n);
  return USRalen(n);
}

void read_records(const DataChannel& d, int64_t from, int count, int target) {
  if (count <= 0) {
    USRsout(target);
    USRsfix(target, 0);
    return;
  }
  const int room = USRsout(target);
  const int64_t want = static_cast<int64_t>(d.size) * count;
  const bool small = !uCXnew_fcb(d.chan) && count == 1 && d.size == kSmallRecord && room < kSmallRecord;
  if (want > room && !small) uRTERR(kErrRecordsTooShort);
  std::vector<unsigned char> buffer(static_cast<size_t>(std::max<int64_t>(want, 1)));
  for (int i = 0; i < count; ++i) {
    uCXautolk(d.chan, d.size, from + i);
    (void)uLRbody(d.chan, 0, d.size, from + i, buffer.data() + static_cast<size_t>(i) * d.size, 1);
  }
  const int n = static_cast<int>(small ? room : want);
  std::memcpy(USRaddr(target), buffer.data(), static_cast<size_t>(n));
  USRsfix(target, n);
}

void write_records(const DataChannel& d, int64_t from, int count, int source) {
  if (count <= 0) return;
  // The string's own bytes; what it lacks is written as zeros.
  const int have = USRalen(source);
  const int room = capacity_of(source);
  const int64_t want = static_cast<int64_t>(d.size) * count;
  const bool small = !uCXnew_fcb(d.chan) && count == 1 && d.size == kSmallRecord && room < kSmallRecord;
  if (want > room && !small) uRTERR(kErrRecordsTooShort);
  std::vector<unsigned char> bytes(static_cast<size_t>(want), 0);
  std::memcpy(bytes.data(), USRaddr(source), static_cast<size_t>(std::min<int64_t>(std::min(have, room), want)));
  for (int i = 0; i < count; ++i) {
    uCXwritelk(d.chan, d.size, from + i);
    uLWbody(d.chan, 0, d.size, from + i, bytes.data() + static_cast<size_t>(i) * d.size, d.size, 1);
  }
}

int64_t take_record(const DataChannel& d) { return uGRbody(d.chan, d.name, 0, d.size, d.last, 1); }

// The automatic key lock is given back however the key operation ends.
struct KeyLock {
  KeyLock(int chan, const char* name, int op, const unsigned char* ctl) {
    uKcxlock(chan, name, 0, kKeyLockBytes, op, ctl);
  }
  ~KeyLock() { uKcxunlk(); }
};

struct KeyArgs {
  int chan = 0;
  char name[kBaseNameLen + 1] = {};
  unsigned char* ctl = nullptr;
  unsigned char key[kKeyBuffer] = {};
  int keylen = 0;
  int keyroom = 0;
};

// The key channel, the control string and the key of a key routine whose
// key channel, control and key arguments start at n.
KeyArgs key_args(int n) {
  KeyArgs k;
  k.chan = USRnget(n);
  (void)uCXftype(k.chan);
  std::memcpy(k.name, cx_file(k.chan).base_name, kBaseNameLen);
  if (USRsout(n + 1) < kPosBlockSize) uRTERR(kErrShortKeyBlock);
  k.ctl = reinterpret_cast<unsigned char*>(USRaddr(n + 1));
  k.keylen = std::min(USRalen(n + 2), kKeyBuffer);
  std::memcpy(k.key, USRaddr(n + 2), static_cast<size_t>(k.keylen));
  k.keyroom = capacity_of(n + 2);
  return k;
}

int64_t key_operation(int op, KeyArgs& k, int64_t record) {
  static unsigned char work[kWorkBlock];
  KeyLock lock(k.chan, k.name, op, k.ctl);
  return uKclbx_routine(op, k.chan, 0, k.key, k.ctl, work, record, k.keylen, k.keyroom);
}

// Deletes the record again, its errors kept from the caller's error path.
void give_back(const DataChannel& d, int64_t record) {
  try {
    uDRbody(d.chan, d.name, 0, d.size, record, 1);
  } catch (...) {
    // The key operation's own error is the one reported.
  }
}

// GETRNO chan, rec.
void getrno() {
  uUSRachk("een");
  const DataChannel d = data_channel(USRnget(1));
  const int64_t r = take_record(d);
  if (r == -1) uCXerror(cx::kNoFreeRecord);
  USRnputLFS(2, r);
}

// RADD chan, rec, data.
void radd() {
  uUSRachk("eenx");
  const DataChannel d = data_channel(USRnget(1));
  const int64_t r = take_record(d);
  USRnputLFS(2, r);
  if (r == -1) uCXerror(cx::kNoFreeRecord);
  const int n = std::min(USRalen(3), d.size);
  uLWbody(d.chan, 0, d.size, r, reinterpret_cast<const unsigned char*>(USRaddr(3)), n, 1);
}

// RDEL chan, rec.
void rdel() {
  uUSRachk("eee");
  const DataChannel d = data_channel(USRnget(1));
  const int64_t rec = USRngetLFS(2);
  if (beyond(rec, d.last)) uCXerror(cx::kRecordRange);
  (void)uCCactivate(d.chan);
  uDRbody(d.chan, d.name, 0, d.size, rec, 1);
}

// RKADD chan, rec, keychan, ctl, key, status, data.
void rkadd() {
  uUSRachk("eenessnx");
  const DataChannel d = data_channel(USRnget(1));
  const int64_t r = take_record(d);
  USRnputLFS(2, r);
  if (r < 0) uCXerror(cx::kNoFreeRecord);
  const int n = std::min(USRalen(7), d.size);
  uLWbody(d.chan, 0, d.size, r, reinterpret_cast<const unsigned char*>(USRaddr(7)), n, 1);
  KeyArgs k = key_args(3);
  int64_t result = 0;
  try {
    result = key_operation(kKeyAdd, k, r);
  } catch (...) {
    give_back(d, r);
    throw;
  }
  if (result == 0) give_back(d, r);
  USRnput(6, result != 0 ? kExact : kInexact);
}

// RKDEL chan, rec, keychan, ctl, key, status.
void rkdel() {
  uUSRachk("eeeessn");
  const DataChannel d = data_channel(USRnget(1));
  const int64_t rec = USRngetLFS(2);
  if (beyond(rec, d.last)) uRTERR(kErrRecordRange);
  (void)uCCactivate(d.chan);
  uDRbody(d.chan, d.name, 0, d.size, rec, 1);
  KeyArgs k = key_args(3);
  const int64_t result = key_operation(kKeyDelete, k, rec);
  USRnput(6, result != 0 ? kExact : kInexact);
}

// RKREAD, RKNEXT, RKPREV chan, rec, keychan, ctl, key, status, data [, count].
void key_read(int op) {
  uUSRachk("eenessns");
  const DataChannel d = data_channel(USRnget(1));
  const int count = count_arg(8);
  const int keychan = USRnget(3);
  (void)uCXftype(keychan);
  if (static_cast<int64_t>(count) * d.size > capacity_of(7)) uCXerror(cx::kShortString);
  KeyArgs k = key_args(3);
  const int64_t r = key_operation(op, k, 0);
  const int back = std::min(std::max(cx_file(keychan).rec_size, 0), k.keyroom);
  const int keep = std::min(back, USRsout(5));
  std::memcpy(USRaddr(5), k.key, static_cast<size_t>(std::min(keep, kKeyBuffer)));
  USRsfix(5, std::min(keep, kKeyBuffer));
  int64_t record = r;
  int status = kExact;
  if (op == kKeyFind) {
    if (r < 0) {
      status = kInexact;
      record = -r;
    }
  } else if (r <= 0) {
    USRnput(6, kNothing);
    USRsout(7);
    USRsfix(7, 0);
    return;
  }
  if (record == 0 || beyond(record, d.last)) {
    USRnput(6, kNothing);
    return;
  }
  USRnputLFS(2, record);
  uCXputlrread(d.chan, static_cast<int>(record));
  if (count > 0 && record + count - 1 > d.last) {
    USRnput(6, kPastLast);
    USRsout(7);
    USRsfix(7, std::min(static_cast<int>(static_cast<int64_t>(d.size) * count), USRsout(7)));
    return;
  }
  USRnput(6, status);
  read_records(d, record, count, 7);
}

void rkread() { key_read(kKeyFind); }
void rknext() { key_read(kKeyNext); }
void rkprev() { key_read(kKeyPrevious); }

// RREAD and RWRITE chan, rec, data [, count]: a record number outside the
// file only stores 10 in #ERR, also with #ERRJMP on.
void by_number(bool write) {
  uUSRachk(write ? "eeex" : "eees");
  const DataChannel d = data_channel(USRnget(1));
  const int64_t rec = USRngetLFS(2);
  const int count = count_arg(4);
  if (rec < 1 || beyond(rec, d.last)) {
    (void)uCXset_err(cx::kRecordRange);
    return;
  }
  if (write) {
    write_records(d, rec, count, 3);
    uCXputlrwritten(d.chan, static_cast<int>(rec));
  } else {
    read_records(d, rec, count, 3);
    uCXputlrread(d.chan, static_cast<int>(rec));
  }
}

// RRNEXT and RWNEXT chan, rec, data [, count]: from the record after the
// last one read or written (the first record of the last batch).
void after_last(bool write) {
  uUSRachk(write ? "eenx" : "eens");
  const DataChannel d = data_channel(USRnget(1));
  const int count = count_arg(4);
  const int64_t rec = static_cast<int64_t>(write ? uCXlrwritten(d.chan) : uCXlrread(d.chan)) + 1;
  USRnputLFS(2, rec);
  if (write) {
    write_records(d, rec, count, 3);
    uCXputlrwritten(d.chan, static_cast<int>(rec));
  } else {
    read_records(d, rec, count, 3);
    uCXputlrread(d.chan, static_cast<int>(rec));
  }
}

void rread() { by_number(false); }
void rwrite() { by_number(true); }
void rrnext() { after_last(false); }
void rwnext() { after_last(true); }

}  // namespace

void calbrix_record_routines(CalbrixRoutine* t) {
  t[17] = getrno;
  t[26] = radd;
  t[27] = rdel;
  t[32] = rkadd;
  t[33] = rkdel;
  t[34] = rknext;
  t[35] = rkprev;
  t[36] = rkread;
  t[37] = rread;
  t[38] = rrnext;
  t[39] = rwnext;
  t[40] = rwrite;
}
