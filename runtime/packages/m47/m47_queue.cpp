/*
 * Keeps a first-in, first-out queue as a ring of fixed-length records inside a file. Record 0
 * holds the header, record 1 is a guard that stays zero, and entries occupy slot 2 up to capacity
 * - 1. Each operation reads and checks the header afresh, changes a local copy and writes it back,
 * so no state lives in memory between calls. The M47_ functions do no locking themselves;
 * uM47queue takes the lock around the one it calls. Enqueue writes the slot before the header and
 * dequeue writes the header before freeing the slot, so an interruption leaves only an uncounted
 * slot.
 */
#include "packages/m47/m47_queue.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/channels.h"
#include "files/key_access.h"
#include "files/large_file.h"
#include "files/logical_files.h"
#include "interp/registers.h"
#include "interp/string_target.h"
#include "packages/m47/m47_support.h"
#include "qrt/byte_order.h"
#include "store/string_store.h"

namespace {

constexpr int kHeaderLen = 32;
constexpr int16_t kMagic = -30, kMarker = -31;
constexpr int kFirstSlot = 2;
constexpr int kZeroPiece = 128;
constexpr int kDequeueSub = 9;

// tail and head are slot numbers, both -1 when the queue is empty. wrap is 1 while the tail has
// gone round to the low slots and the head has not yet followed.
struct Header {
  int32_t tail = -1, head = -1, count = 0, capacity = 0;
  int16_t sequence = 0, wrap = 0;
};

int16_t q_short(const unsigned char* p) { return static_cast<int16_t>(be_get(p, 2)); }
int32_t q_INT32(const unsigned char* p) { return static_cast<int32_t>(be_get(p, 4)); }
void q_stshort(unsigned char* p, int16_t v) { be_put(p, static_cast<uint16_t>(v), 2); }
void q_stINT32(unsigned char* p, int32_t v) { be_put(p, static_cast<uint32_t>(v), 4); }

// Byte offset of record n: with start 0 and reclen 100, slot 2 begins at byte 200.
int64_t at(int64_t start, int reclen, int64_t n) { return start + n * reclen; }

bool read_exact(int fd, void* buffer, size_t n, int64_t offset) {
  return large_file_pread(fd, buffer, n, offset) == static_cast<ssize_t>(n);
}
bool write_exact(int fd, const void* buffer, size_t n, int64_t offset) {
  return large_file_pwrite(fd, buffer, n, offset) == static_cast<ssize_t>(n);
}

// The upper bound is exclusive: a capacity of 10 gives slots 2 to 9.
bool slot_in_ring(const Header& h, int32_t n) { return n >= kFirstSlot && n < h.capacity; }

// The header, its invariants checked: 0, kQueueDamaged, or -1.
int q_getrec0(int fd, int64_t start, Header* h) {
  unsigned char b[kHeaderLen];
  if (!read_exact(fd, b, sizeof b, start)) return -1;
  h->tail = q_INT32(b + 2);
  h->head = q_INT32(b + 6);
  h->count = q_INT32(b + 10);
  h->capacity = q_INT32(b + 14);
  h->sequence = q_short(b + 18);
  h->wrap = q_short(b + 20);
  // At most capacity - 3 entries fit into the capacity - 2 slots, so one slot always stays free.
  // M47_QCheck relies on this when it looks for a free neighbour at both ends.
  if (q_short(b) != kMagic || h->capacity < kFirstSlot + 1 || h->count < 0 || h->count > h->capacity - 3 ||
      (h->wrap != 0 && h->wrap != 1))
    return kQueueDamaged;
  if (h->count == 0) return h->head == -1 && h->tail == -1 && h->wrap == 0 ? 0 : kQueueDamaged;
  if (!slot_in_ring(*h, h->head) || !slot_in_ring(*h, h->tail)) return kQueueDamaged;
  if (h->wrap == 0) return h->tail >= h->head && h->count == h->tail - h->head + 1 ? 0 : kQueueDamaged;
  // The wrapped count adds the slots from head to the end and those from 2 to tail. With capacity
  // 10, head 8 and tail 3 the entries are 8, 9, 2 and 3, and 3 + 10 - 8 - 1 = 4.
  return h->tail <= h->head && h->count == h->tail + h->capacity - h->head - 1 ? 0 : kQueueDamaged;
}

bool q_putrec0(int fd, int64_t start, const Header& h) {
  unsigned char b[kHeaderLen] = {};
  q_stshort(b, kMagic);
  q_stINT32(b + 2, h.tail);
  q_stINT32(b + 6, h.head);
  q_stINT32(b + 10, h.count);
  q_stINT32(b + 14, h.capacity);
  q_stshort(b + 18, h.sequence);
  q_stshort(b + 20, h.wrap);
  return write_exact(fd, b, sizeof b, start);
}

// The first 4 bytes of record n; a read at the end of the file leaves them
// 0. False for a failed read.
bool q_getstat(int fd, int64_t start, int reclen, int64_t n, unsigned char* stat) {
  // Clearing first matters because the file may end before this slot; a slot not yet written then
  // counts as free.
  std::memset(stat, 0, 4);
  return large_file_pread(fd, stat, 4, at(start, reclen, n)) >= 0;
}

bool is_free(const unsigned char* stat) { return q_INT32(stat) == 0; }

// A slot outside the counted entries that holds the marker is what a job
// killed inside an operation left: an append's slot written before its
// header, or a take's slot not yet freed after its header. No count covers
// it, so it is free: the next append that reaches it writes over it.
bool is_free_or_left(const unsigned char* stat) { return is_free(stat) || q_short(stat) == kMarker; }

}  // namespace

// Writes the header alone. Slots that already hold data stay as they are, and a later append
// accepts one only if it starts with zeros or the marker.
int M47_QInitRec0(int fd, int64_t start, int capacity) {
  Header h;
  h.capacity = capacity;
  return q_putrec0(fd, start, h) ? 0 : -1;
}

// The first 4 bytes of the caller's record are overwritten with the marker and the sequence
// number, hence the minimum length of 5. The caller must keep that space free of data.
int M47_Enqueue(int fd, int64_t start, unsigned char* record, int length, int reclen) {
  if (length < 5 || length > reclen) return kQueueBadLength;
  Header h;
  if (const int r = q_getrec0(fd, start, &h); r != 0) return r;
  ++h.count;
  ++h.tail;
  // Counting in unsigned arithmetic lets the sequence run on from 32767 to -32768.
  h.sequence = static_cast<int16_t>(static_cast<uint16_t>(h.sequence) + 1);
  // The header was changed only in memory so far, so returning here leaves the file untouched.
  if (h.count > h.capacity - 3) return kQueueFull;
  // An empty queue has tail -1, so the increment gives 0, and both ends start at slot 2.
  if (h.tail == 0) {
    h.tail = h.head = kFirstSlot;
  } else if (h.tail > h.capacity - 1) {
    h.tail = kFirstSlot;
    h.wrap = 1;
  }
  unsigned char stat[4];
  if (!q_getstat(fd, start, reclen, h.tail, stat)) return -1;
  if (!is_free_or_left(stat)) return kQueueDamaged;
  q_stshort(record, kMarker);
  q_stshort(record + 2, h.sequence);
  const int64_t slot = at(start, reclen, h.tail);
  if (!write_exact(fd, record, static_cast<size_t>(length), slot)) return -1;
  static const unsigned char zeros[kZeroPiece] = {};
  // Fills the rest of the slot so that nothing of an earlier, longer entry remains: 40 bytes in a
  // slot of 300 are followed by pieces of 128, 128 and 4 zeros.
  for (int done = length; done < reclen;) {
    const int n = std::min(kZeroPiece, reclen - done);
    if (!write_exact(fd, zeros, static_cast<size_t>(n), slot + done)) return -1;
    done += n;
  }
  return q_putrec0(fd, start, h) ? 0 : -1;
}

int M47_Dequeue(int fd, int64_t start, unsigned char* target, int capacity, int reclen) {
  // The whole slot is read, marker and sequence included, so the target must hold a full record.
  if (capacity < reclen) return kQueueBadLength;
  Header h;
  if (const int r = q_getrec0(fd, start, &h); r != 0) return r;
  if (h.count == 0) return kQueueEmpty;
  const int32_t slot = h.head;
  if (!read_exact(fd, target, static_cast<size_t>(reclen), at(start, reclen, slot))) return -1;
  if (q_short(target) != kMarker) return kQueueDamaged;
  --h.count;
  ++h.head;
  if (h.count == 0) {
    h.tail = h.head = -1;
    h.wrap = 0;
  } else if (h.head > h.capacity - 1) {
    // Once the head goes round as well, it is behind the tail again and the ring is no longer
    // wrapped.
    h.head = kFirstSlot;
    h.wrap = 0;
  }
  if (!q_putrec0(fd, start, h)) return -1;
  static const unsigned char zeros[4] = {};
  // Four zero bytes are enough to free a slot, since only the start is tested.
  return write_exact(fd, zeros, sizeof zeros, at(start, reclen, slot)) ? 0 : -1;
}

int M47_QCheck(int fd, int64_t start, int reclen) {
  Header h;
  if (const int r = q_getrec0(fd, start, &h); r != 0) return r;
  unsigned char stat[4];
  int32_t head = h.head, tail = h.tail;
  if (h.count > 0) {
    if (!q_getstat(fd, start, reclen, tail, stat)) return -1;
    // The last entry must carry the header's sequence number, which ties the newest slot to the
    // last append.
    if (q_short(stat) != kMarker || q_short(stat + 2) != h.sequence) return kQueueDamaged;
    if (!q_getstat(fd, start, reclen, head, stat)) return -1;
    if (q_short(stat) != kMarker) return kQueueDamaged;
  } else {
    head = tail = kFirstSlot;
  }
  // Both neighbours of the used stretch must be free. For capacity 10, head 8 and tail 3 these are
  // slots 7 and 4; a head at slot 2 leads to the guard, not to the last slot.
  const int32_t before = head - 1;
  const int32_t after = tail + 1 > h.capacity - 1 ? kFirstSlot : tail + 1;
  for (const int32_t n : {before, after}) {
    if (!q_getstat(fd, start, reclen, n, stat)) return -1;
    // The guard (record 1, before a head at slot 2) is never written.
    if (n < kFirstSlot ? !is_free(stat) : !is_free_or_left(stat)) return kQueueDamaged;
  }
  return 0;
}

void uM47queue(int sub) {
  // The accumulator brings in the logical file number and later carries the result out, so it is
  // read first.
  const int n = static_cast<int>(var_get(uA));
  const LogicalFile f = uLFvars(n);
  if (f.type != 'Q' || uBADchan(f.chan)) {
    uA = var_make(kNotAQueue);
    return;
  }
  const int fd = uCCB[f.chan].fd;
  // The lock is released by the destructor, after the result has been stored, so the queue stays
  // locked through the whole operation.
  struct KeyLock {
    KeyLock(const LogicalFile& f) { uKlock(f.chan, f.start, f.name, f.start, f.reclen); }
    ~KeyLock() { uKunlk(); }
  } lock(f);
  int status;
  if (sub == kDequeueSub) {
    std::vector<unsigned char> slot(static_cast<size_t>(std::max(f.reclen, 1)));
    // The capacity passed is the target string's length, not the buffer's, so a target too short
    // for a record is refused before anything is taken from the queue.
    status = M47_Dequeue(fd, f.start, slot.data(), static_cast<int>(strA.length), f.reclen);
    const uint32_t kept = status == 0 ? static_cast<uint32_t>(f.reclen) : 0;
    if (kept > 0) (void)store_into(strA, slot.data(), kept);
    // The target's length is the logical file's fourth number, whatever the
    // result.
    if (strA.area == StrArea::Strings && strA.kind == 0) {
      const int v = static_cast<int>(strA.variable);
      uSSTpclen(v, static_cast<uint32_t>(std::clamp<int64_t>(f.highest, 0, uSSTmlen(v))));
    }
  } else {
    unsigned char* data = const_cast<unsigned char*>(str_data(strA));
    const int length = static_cast<int>(strA.length);
    if (strA.area == StrArea::Strings) {
      // The string itself is handed over, so the program's variable holds the marker and sequence
      // number afterwards.
      status = M47_Enqueue(fd, f.start, data, length, f.reclen);
    } else {
      // A literal of the code is never written: its copy takes the marker.
      std::vector<unsigned char> copy(data, data + length);
      status = M47_Enqueue(fd, f.start, copy.data(), length, f.reclen);
    }
  }
  uA = var_make(status);
}
