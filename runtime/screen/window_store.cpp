// The window store: allocation at the fill point, compaction on free.
#include "screen/window_store.h"

#include <cstring>

#include "base/errors.h"
#include "base/error_numbers.h"
#include "store/store_state.h"

namespace {

// Hands out numbered blocks from one memory area at uWBASE, which begins with the tables of
// offsets and lengths and holds the data from kWsTables on. A block keeps its number for life, but
// a free slides the blocks above it down, so an address from uWSlocation must be fetched again
// after uWSdeallocate. uWSinit has to run before the first allocation.
constexpr uint32_t kFree = 0xFFFFFFFFu;

// Block numbers ever handed out, the fill point and its high-water mark.
struct StoreState {
  int nblk = 0;
  int sptr = kWsTables;
  int max_wnum = kWsTables;
};
StoreState g;

uint32_t* offsets() { return reinterpret_cast<uint32_t*>(uWBASE); }
uint32_t* lengths() { return reinterpret_cast<uint32_t*>(uWBASE) + kWsBlocks; }

bool usable() { return uWBASE && MAX_WSTORE >= kWsTables; }

}  // namespace

void uWSinit() {
  if (!uWBASE || MAX_WSTORE < kWsTables) uFATAL(kErrMemoryFault);
  g.nblk = 0;
  g.sptr = kWsTables;
  g.max_wnum = kWsTables;
  // Filling with 0xFF makes every offset equal to kFree.
  std::memset(uWBASE, 0xFF, kWsBlocks * 4);
  std::memset(uWBASE + kWsBlocks * 4, 0, kWsBlocks * 4);
}

int uWSallocate(int size) {
  if (!usable() || size < 0) return -1;
  // The size is rounded up to a multiple of 4 before the spare is added: 10 counts as 12.
  const int length = size + kWsSpare + (size % 4 ? 4 - size % 4 : 0);
  if (static_cast<long>(g.sptr) + length > MAX_WSTORE) return -1;
  int number = -1;
  // The number of a freed block is reused before a new one is taken.
  for (int b = 0; b < g.nblk; ++b)
    if (offsets()[b] == kFree) {
      number = b;
      break;
    }
  if (number < 0) {
    if (g.nblk >= kWsBlocks) return -1;
    number = g.nblk++;
  }
  offsets()[number] = static_cast<uint32_t>(g.sptr);
  lengths()[number] = static_cast<uint32_t>(length);
  g.sptr += length;
  if (g.sptr > g.max_wnum) g.max_wnum = g.sptr;
  return number;
}

void uWSdeallocate(int block) {
  if (!usable() || block < 0 || block >= g.nblk || offsets()[block] == kFree) return;
  offsets()[block] = kFree;
  // Every live block is moved down once, in address order; a moved block is
  // marked by a negative length until the walk ends.
  auto* off = reinterpret_cast<int32_t*>(offsets());
  auto* len = reinterpret_cast<int32_t*>(lengths());
  int dest = kWsTables, threshold = kWsTables;
  for (;;) {
    int best = -1;
    for (int b = 0; b < g.nblk; ++b)
      if (off[b] >= 0 && len[b] >= 0 && off[b] >= threshold && (best < 0 || off[b] < off[best])) best = b;
    if (best < 0) break;
    // The old and new places may overlap, hence memmove.
    if (off[best] != dest) std::memmove(uWBASE + dest, uWBASE + off[best], static_cast<size_t>(len[best]));
    // Taken from the old offset, before the next line overwrites it.
    threshold = off[best] + len[best];
    off[best] = dest;
    dest += len[best];
    len[best] = -len[best];
  }
  g.sptr = dest;
  for (int b = 0; b < g.nblk; ++b)
    if (off[b] >= 0 && len[b] < 0) len[b] = -len[b];
}

uint8_t* uWSlocation(int block) {
  if (!usable() || block < 0 || block >= g.nblk || offsets()[block] == kFree) return nullptr;
  return uWBASE + offsets()[block];
}

int uGETfree_win() { return g.sptr; }
int uGETused_win() { return g.max_wnum; }
int uGETmax_win() { return g.max_wnum; }

int window_block_length(int block) {
  if (!uWSlocation(block)) return 0;
  return static_cast<int>(lengths()[block]);
}
