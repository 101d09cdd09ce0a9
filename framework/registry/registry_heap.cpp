/*
 * Hands out and takes back blocks of the shared segment, all by offset from h->base. Allocation,
 * free and the memory check each take the heap lock and walk the ring from its first block through
 * HeapWalk, which vets each link before it is used. Allocation and free let the lock go before
 * they report a failure. The sign of a block's size is the sole record of whether it is in use, so
 * both work by flipping it and relinking neighbours.
 */
#include "registry/registry_heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "registry/registry_locks.h"
#include "support/log_writer.h"

namespace {

constexpr int kNoSharedMemory = 1017;
constexpr int kInternalError = 1102;
constexpr int32_t kBlockHeader = static_cast<int32_t>(sizeof(HeapBlock));

// Rounds up to a multiple of 8: 13 gives 16, 16 stays 16. Block offsets stay aligned because
// payload sizes are.
int32_t align8(int32_t n) { return (n + 7) & ~7; }
int32_t magnitude(int32_t size) { return size < 0 ? -size : size; }

void internal_error(const char* format, int n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  LogInfo(kLogAlways, kInternalError, text, 0);
}

// The walk over the heap's blocks, every link checked: a block is aligned,
// inside the heap with its payload, its links point into the heap, and the
// next block points back at it.
struct HeapWalk {
  RegistryHandle* h;
  int32_t first;
  int32_t size;
  // A header alone takes 16 bytes, so a sound heap cannot hold more blocks than this.
  int32_t limit;
  int32_t steps = 0;

  explicit HeapWalk(RegistryHandle* handle)
      : h(handle), first(handle->header->first_block), size(handle->header->size), limit(handle->header->size / 16) {}

  bool in_heap(int32_t b) const { return b >= first && b % 8 == 0 && b <= size - kBlockHeader; }

  HeapBlock* at(int32_t b) const {
    if (first <= 0 || !in_heap(b)) return nullptr;
    auto* blk = reinterpret_cast<HeapBlock*>(h->base + b);
    // INT32_MIN has no positive counterpart, so it is ruled out before magnitude negates it; the
    // sum is 64-bit so that a wild size cannot wrap past the test.
    if (blk->size == INT32_MIN || static_cast<int64_t>(b) + kBlockHeader + magnitude(blk->size) > size) return nullptr;
    if (!in_heap(blk->next) || !in_heap(blk->prev)) return nullptr;
    return blk;
  }

  // The block after b, or -1 when the heap is damaged there.
  int32_t next_of(int32_t b) {
    HeapBlock* blk = at(b);
    // The step count spans the whole walk, which ends a loop of links that never comes back to the
    // first block.
    if (!blk || ++steps > limit) return -1;
    HeapBlock* n = at(blk->next);
    if (!n || n->prev != b) return -1;
    return blk->next;
  }
};

}  // namespace

extern "C" {

void* SHM_mballoc(RegistryHandle* h, int n) {
  if (n < 0) {
    internal_error("SHM_mballoc (x, %d)", n);
    return nullptr;
  }
  LogInfo(10, 1152, "", n);
  LOCK_Shmem(h);
  const int32_t want = align8(n);
  HeapWalk w(h);
  int32_t b = w.first;
  HeapBlock* blk = w.at(b);
  bool damaged = !blk;
  while (blk) {
    if (blk->size < 0 && -blk->size >= want) break;
    const int32_t nb = w.next_of(b);
    if (nb < 0) {
      damaged = true;
      blk = nullptr;
      break;
    }
    b = nb;
    // Back at the first block with no fit means the heap is full, not damaged: blk is null while
    // damaged stays false.
    blk = b == w.first ? nullptr : w.at(b);
  }
  if (!blk) {
    UNLOCK_Shmem(h);
    if (damaged) internal_error("SHM_mballoc : heap damaged at %d", b);
    else LogInfo(kLogAlways, kNoSharedMemory, "SHM_mballoc", n);
    return nullptr;
  }
  const int32_t m = -blk->size;
  // With 72 bytes wanted, a free block of 96 would leave 24 and is given whole; one of 104 leaves
  // 32, which becomes a header and a free payload of 16.
  if (m - want < kSplitRemainder) {
    blk->size = m;
  } else {
    const int32_t nb = b + kBlockHeader + want;
    auto* fresh = reinterpret_cast<HeapBlock*>(h->base + nb);
    fresh->size = -(m - want - kBlockHeader);
    fresh->next = blk->next;
    fresh->prev = b;
    fresh->unused = 0;
    // blk->next must still be the old neighbour here. If blk is the only block, that neighbour is
    // blk itself, and the ring still closes.
    reinterpret_cast<HeapBlock*>(h->base + blk->next)->prev = nb;
    blk->next = nb;
    blk->size = want;
  }
  UNLOCK_Shmem(h);
  return h->base + b + kBlockHeader;
}

void* SHM_mbcalloc(RegistryHandle* h, int n) {
  void* p = SHM_mballoc(h, n);
  // The lock is already released, but the block is marked in use and belongs to this caller.
  if (p) std::memset(p, 0, static_cast<std::size_t>(n));
  return p;
}

void SHM_mbfree(RegistryHandle* h, void* payload) {
  if (!payload) return;
  const int64_t at = static_cast<char*>(payload) - h->base - kBlockHeader;
  // A pointer outside the segment becomes -1, which matches no block, so the search below ends in
  // a refusal.
  const int32_t b = at > 0 && at < h->header->size ? static_cast<int32_t>(at) : -1;
  LOCK_Shmem(h);
  HeapWalk w(h);
  // Only a payload of a block on the list, and one in use, is freed.
  int32_t c = w.first;
  bool found = w.at(c) != nullptr;
  while (found && c != b) {
    c = w.next_of(c);
    found = c >= 0 && c != w.first;
  }
  HeapBlock* blk = found ? w.at(b) : nullptr;
  if (!blk || blk->size <= 0) {
    UNLOCK_Shmem(h);
    internal_error("SHM_mbfree (x, %d)", static_cast<int>(at + kBlockHeader));
    return;
  }
  blk->size = -blk->size;
  // The next block is absorbed unless it is the first (the list wraps).
  if (blk->next != w.first) {
    HeapBlock* n = w.at(blk->next);
    if (n && n->size < 0) {
      // The neighbour's header becomes payload too: freeing 48 bytes before a free 32 gives 48 +
      // 16 + 32 = 96, stored as -96.
      blk->size = -(magnitude(blk->size) + kBlockHeader + magnitude(n->size));
      blk->next = n->next;
      reinterpret_cast<HeapBlock*>(h->base + blk->next)->prev = b;
    }
  }
  // The previous block absorbs this one unless this is the first.
  if (b != w.first) {
    HeapBlock* p = w.at(blk->prev);
    if (p && p->size < 0) {
      p->size = -(magnitude(p->size) + magnitude(blk->size) + kBlockHeader);
      // Runs after the forward merge, so blk->next already skips an absorbed neighbour and three
      // free blocks become one.
      p->next = blk->next;
      reinterpret_cast<HeapBlock*>(h->base + blk->next)->prev = blk->prev;
    }
  }
  UNLOCK_Shmem(h);
}

int SVC_MemCheck(RegistryHandle* h, int* used_bytes, int* free_bytes, int* largest_free, int* used_count, int print) {
  int used = 0, free = 0, largest = 0, count = 0, free_blocks = 0;
  LOCK_Shmem(h);
  HeapWalk w(h);
  int32_t b = w.first;
  while (HeapBlock* blk = w.at(b)) {
    if (blk->size >= 0) {
      used += blk->size;
      ++count;
      if (print) std::printf("Mem block : %x %d bytes\n", static_cast<unsigned>(b), blk->size);
    } else {
      free += -blk->size;
      if (-blk->size > largest) largest = -blk->size;
      ++free_blocks;
    }
    b = w.next_of(b);
    if (b < 0) {
      // b is already -1 here, so the message carries the number of links followed. The totals
      // gathered so far are still returned.
      internal_error("SVC_MemCheck : heap damaged at %d", w.steps);
      break;
    }
    if (b == w.first) break;
  }
  UNLOCK_Shmem(h);
  if (used_bytes) *used_bytes = used;
  if (free_bytes) *free_bytes = free;
  if (largest_free) *largest_free = largest;
  if (used_count) *used_count = count;
  return free_blocks;
}

}  // extern "C"
