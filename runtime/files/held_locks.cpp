// The held-lock list of this process.
#include "files/held_locks.h"

#include <cstddef>
#include <new>
#include <vector>

namespace {

// One held byte range. Ranges are not merged, so the same range added twice gives two records and
// needs two removals.
struct HeldLock {
  int32_t id;
  int64_t offset;
  int64_t length;
  uint32_t inode;
  uint32_t device;
};

// Oldest first: the newest record is at the back.
std::vector<HeldLock> held;

// Puts the two 32-bit halves together: low 0 and high 1 give 4294967296.
int64_t join(uint32_t low, uint32_t high) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

}  // namespace

int HVAddLockRecordPos(int fd, int64_t offset, int64_t length, uint32_t inode, uint32_t device) {
  try {
    held.push_back({fd, offset, length, inode, device});
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int HVAddLockRecord(int32_t id, uint32_t offset_low, uint32_t offset_high, int64_t length, uint32_t inode,
                    uint32_t device) {
  return HVAddLockRecordPos(id, join(offset_low, offset_high), length, inode, device);
}

int HVFreeLockRecordPos(int fd, int64_t offset, int64_t length) {
  // Walks back from the newest record, so of two equal ranges the later one goes first. erase
  // keeps the order of the rest, which HVGetNextLock relies on.
  for (std::size_t i = held.size(); i-- > 0;) {
    const HeldLock& h = held[i];
    if (h.id == fd && h.offset == offset && h.length == length) {
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
      return 1;
    }
  }
  return 0;
}

int HVFreeLockRecord(int32_t id, uint32_t offset_low, uint32_t offset_high, int64_t length) {
  return HVFreeLockRecordPos(id, join(offset_low, offset_high), length);
}

void HVFreeAllLockRecords() { held.clear(); }

int HVAreOutstandingLocks(int32_t id) {
  for (const HeldLock& h : held)
    if (h.id == id) return 1;
  return 0;
}

int HVAreLocksOnFile(uint32_t inode, uint32_t device) {
  for (const HeldLock& h : held)
    if (h.inode == inode && h.device == device) return 1;
  return 0;
}

// The cursor is a position, not a record, so the list must not change between the calls of one
// walk. With ids 5, 7, 5 in the list, calls for id 5 leave the cursor at 1, then at 3. A null
// cursor gives the newest match each time.
int HVGetNextLock(int32_t id, int64_t* offset, int64_t* length, int* cursor) {
  // The cursor counts records from the newest.
  for (int k = cursor ? *cursor : 0; k < static_cast<int>(held.size()); ++k) {
    const HeldLock& h = held[held.size() - 1 - static_cast<std::size_t>(k)];
    if (h.id != id) continue;
    if (offset) *offset = h.offset;
    if (length) *length = h.length;
    if (cursor) *cursor = k + 1;
    return 1;
  }
  return 0;
}
