// The held-lock list: the byte-range locks this process holds on files
// through the host's record locks (the Calbrix record locks), newest first.
// The host drops such locks when any descriptor of the file closes, so the
// descriptor pool asks here before it closes one (HVAreLocksOnFile).
#pragma once

#include <cstdint>

// Adds a held lock: 1, or 0 when there is no memory for it.
int HVAddLockRecord(int32_t id, uint32_t offset_low, uint32_t offset_high, int64_t length, uint32_t inode,
                    uint32_t device);
// The same with the 64-bit offset (the descriptor as the id).
int HVAddLockRecordPos(int fd, int64_t offset, int64_t length, uint32_t inode, uint32_t device);
// Removes the newest record of that id, offset and length: 1 when found.
int HVFreeLockRecord(int32_t id, uint32_t offset_low, uint32_t offset_high, int64_t length);
int HVFreeLockRecordPos(int fd, int64_t offset, int64_t length);
// Empties the list.
void HVFreeAllLockRecords();
// 1 when a record with that id is held.
int HVAreOutstandingLocks(int32_t id);
// 1 when a record on that file (inode, device) is held.
int HVAreLocksOnFile(uint32_t inode, uint32_t device);
// The next record of that id after the cursor (0: from the newest): 1 with
// its offset and length and the cursor moved on, 0 at the end.
int HVGetNextLock(int32_t id, int64_t* offset, int64_t* length, int* cursor);
