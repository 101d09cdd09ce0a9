// Workspace pool: a stack of 512-byte blocks holding the fixed tables, the
// saved program levels and the current level's ten tables.
#include "store/workspace.h"

#include "store/store_hooks.h"

#include "base/console.h"
#include "base/errors.h"
#include "qrt/config_access.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Hands out one zeroed pool as a bump stack: fixed tables at the bottom, saved levels above them,
// the current level's ten tables on top. uTabSetEmpty creates the pool on its first call and lays
// out an empty level; uTabSetLoad replaces that level with one sized for a program. The growers go
// through TabExtend, which opens a gap by shifting the tables above. Descriptors in TabCtrl are
// the source, and uTabUpdatePointers copies them into the globals used by the tables' owners, so
// it must follow any change of base or size.
const LevelTab kPoolOrder[kLevelTabs] = {kTabCode, kTabLines, kTabLabels, kTabNpool, kTabNvar,
                                         kTabInit, kTabSvar,  kTabSxtra,  kTabNumbers, kTabStrings};

namespace {

constexpr uint32_t kDefaultChanBlocks = 18;
constexpr uint32_t kDefaultHmemBlocks = 6;
constexpr uint32_t kHtextExtraBlocks = 64;
constexpr long kDefaultHtext = 5;
constexpr long kDefaultFreeze = 5;
constexpr uint32_t kDefaultWindowBlocks = 59;
constexpr unsigned long kLevelReserve = 57344;
constexpr uint32_t kMaxLevelBlocks = 194;
// A range of the pool this long or longer is cleared by giving its whole
// pages back to the system.
constexpr std::size_t kReleasedClear = 16 * 1024;

// Zeroes n bytes of the pool at p. The pool is private anonymous memory
// (from the allocator's heap or a mapping of its own), whose pages read as
// zero again once given back: the whole pages inside a long range are given
// back, so that pages never used are not touched.
void clear_pool(uint8_t* p, std::size_t n) {
  // Only whole pages can be given back. With 4096-byte pages, a range from 0x1100 to 0x6100
  // releases 0x2000 to 0x6000, and the two partial pages at its ends are cleared by hand. If
  // madvise refuses, the whole range is cleared with memset instead.
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (n >= kReleasedClear && page > 0) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (at + page - 1) & ~(page - 1);
    const uintptr_t last = (at + n) & ~(page - 1);
    if (last > first && madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
      std::memset(p, 0, first - at);
      std::memset(reinterpret_cast<void*>(last), 0, at + n - last);
      return;
    }
  }
  std::memset(p, 0, n);
}
// Offsets in a numeric name entry: element count, first cell.
constexpr std::size_t kNvarCountAt = 4;
// The first cell is an index into uVAR, not an address, so it survives a move of the table but
// must be corrected when the array area shifts within it.
constexpr std::size_t kNvarFirstCellAt = 16;

// True while TabCtrl describes memory that belongs to the current level. It keeps release_level
// from giving the same memory back twice, or from freeing a level that was detached and is now a
// saved one.
bool level_laid_out = false;

// Rounds up to whole blocks: 0 bytes give 0 blocks, 512 give 1 and 513 give 2.
uint32_t blocks_for(unsigned long bytes) { return static_cast<uint32_t>((bytes + kBlock - 1) / kBlock); }
uint32_t bytes_of(const TabDesc& d) { return d.current * kBlock; }

// The fallback applies only when the setting is absent; text that does not start with a number
// yields 0, as strtol does.
long setting_number(const char* name, long fallback) {
  const char* v = uGETenv(name);
  if (!v) return fallback;
  return std::strtol(v, nullptr, 10);
}

// Describes a table without placing it; the base stays null until allocate_fixed runs. The growth
// step is 0 because fixed tables are not grown.
void set_fixed(FixedTab t, uint32_t blocks) {
  Fixed[t] = TabDesc{nullptr, blocks, blocks, 0, blocks, 0, 0};
}

int allocate_fixed(FixedTab t, uint32_t allocated_blocks) {
  uint8_t* at = nullptr;
  if (uWkSpcGetMem(allocated_blocks * kBlock, &at) != 0) return kErrMemoryFault;
  Fixed[t].base = at;
  return 0;
}

// Lays out the seven fixed tables right after the pool is created.
int SetFixedAlloc() {
  // Settings use different units: BBCHAN counts channels, BBHMEM and BBWINDOWS bytes, BBHTEXT
  // blocks and BBFREEZE copies of the inode table. Sizes are settled first because the inode and
  // freeze tables depend on the channel count.
  uint32_t chan_bytes = kDefaultChanBlocks * kBlock;
  if (const char* v = uGETenv("BBCHAN")) {
    long n = std::strtol(v, nullptr, 10);
    if (n > 0) chan_bytes = blocks_for(static_cast<unsigned long>(n) * kCcbBytes) * kBlock;
  }
  set_fixed(kTabChan, blocks_for(chan_bytes));
  // The count comes from the rounded size, so it can exceed the request: BBCHAN=20 needs 5760
  // bytes, takes 12 blocks or 6144 bytes, and gives 21 channels. The default 18 blocks give 32.
  int32_t channels = static_cast<int32_t>(chan_bytes / kCcbBytes);

  const char* hmem = uGETenv("BBHMEM");
  set_fixed(kTabHmem, hmem ? blocks_for(static_cast<unsigned long>(std::max(0L, std::strtol(hmem, nullptr, 10))))
                           : kDefaultHmemBlocks);
  long htext = std::max(0L, setting_number("BBHTEXT", kDefaultHtext));
  set_fixed(kTabHtext, static_cast<uint32_t>(htext) + kHtextExtraBlocks);

  uint32_t com_cap = blocks_for(static_cast<unsigned long>(uMAX_COMSIZE));
  uint32_t com_now = blocks_for(static_cast<unsigned long>(uCOMSIZE));
  // The descriptor's current size follows uCOMSIZE, while the loop below reserves the full
  // uMAX_COMSIZE, so the common block has room up to its maximum without moving.
  Fixed[kTabCommon] = TabDesc{nullptr, com_cap, com_now, 0, com_now, 0, 0};

  uint32_t inode_bytes = static_cast<uint32_t>(channels) * kInodeBytes;
  set_fixed(kTabInodes, blocks_for(inode_bytes));
  long freeze = std::max(0L, setting_number("BBFREEZE", kDefaultFreeze));
  // Each frozen copy takes the inode bytes plus one extra byte. With 32 channels and 5 copies that
  // is 5 * 257 = 1285 bytes, or 3 blocks; uQRBSetBaseFreeze places the extra bytes after all the
  // copies.
  set_fixed(kTabFreeze, blocks_for(static_cast<unsigned long>(freeze) * (inode_bytes + 1)));

  uint32_t win = kDefaultWindowBlocks;
  if (const char* w = uGETenv("BBWINDOWS")) {
    // A value starting with N gives the window table no blocks, a leading digit is read as a byte
    // count, and anything else leaves the default.
    if (w[0] == 'N')
      win = 0;
    else if (std::isdigit(static_cast<unsigned char>(w[0])))
      win = blocks_for(static_cast<unsigned long>(std::strtol(w, nullptr, 10)));
  }
  set_fixed(kTabWindows, win);

  for (int t = 0; t < kFixedTabs; ++t) {
    uint32_t alloc = t == kTabCommon ? com_cap : Fixed[t].current;
    if (allocate_fixed(static_cast<FixedTab>(t), alloc) != 0) return kErrMemoryFault;
  }
  // MAX_FREEZE and the channel count must both be set before uQRBSetBaseFreeze below, which
  // multiplies them to find the end of the frozen copies.
  MAX_FREEZE = static_cast<int32_t>(freeze);
  uQRBSetBaseChan(Fixed[kTabChan].base);
  uQRBSetMaxChan(static_cast<int32_t>(chan_bytes));
  uQRBSetBaseHMem(Fixed[kTabHmem].base);
  uQRBSetMaxHMem(static_cast<int32_t>(bytes_of(Fixed[kTabHmem])));
  hbuf = Fixed[kTabHtext].base;
  uQRBSetMaxHText(static_cast<int32_t>(bytes_of(Fixed[kTabHtext])));
  uQRBSetBaseCommon(Fixed[kTabCommon].base);
  uQRBSetMaxCommon(uCOMSIZE);
  uQRBSetBaseInodes(Fixed[kTabInodes].base);
  uQRBSetBaseFreeze(Fixed[kTabFreeze].base);
  uQRBSetBaseWindows(Fixed[kTabWindows].base);
  uQRBSetMaxWindows(static_cast<int32_t>(bytes_of(Fixed[kTabWindows])));
  // Marks the floor of the level area. uTabSwapStackSize measures the saved levels from here.
  EndFixedLoc = WkSpc.next;
  return 0;
}

// Gives the current level's memory back (it is the top of the pool) and
// clears its descriptors; initial blocks and growth steps stay.
void release_level() {
  if (!level_laid_out) return;
  // CODE is the lowest table of a level, so everything from its base to the next free address
  // belongs to the level. This holds only while the level is the top of the pool.
  uint8_t* bottom = TabCtrl[kPoolOrder[0]].base;
  if (bottom) {
    uWkSpcMakeFree(static_cast<uint32_t>(WkSpc.next - bottom));
    // Cleared at once, the level's memory counts as never handed out: the
    // tables laid out next clear nothing, and touch no page they do not use.
    if (WkSpc.zero_from > WkSpc.next) {
      clear_pool(WkSpc.next, static_cast<std::size_t>(WkSpc.zero_from - WkSpc.next));
      WkSpc.zero_from = WkSpc.next;
    }
  }
  for (TabDesc& d : TabCtrl) {
    d.base = nullptr;
    d.current = d.used = d.free = d.reorg = 0;
  }
  level_laid_out = false;
}

// Each successful swap-out may free memory, so the free count is read again on every pass. The
// loop ends when there is room, when no hook is installed, or when the hook reports that it moved
// nothing; callers must therefore check the free count again.
void move_out_saved_levels_until(uint32_t need) {
  while (need > WkSpc.free && store_hooks().swap_out && store_hooks().swap_out()) {
  }
}

// INIT holds one byte per name the NVAR table can hold. A block of NVAR holds 16 names, so 9
// blocks make 144 names and need 1 block of INIT. NVAR's size must be set before this is called.
uint32_t init_blocks() {
  uint32_t names = TabCtrl[kTabNvar].current * kBlock / kNvarEntryBytes;
  return blocks_for(names);
}

// Gives every level table but INIT its blocks for a load; INIT follows the
// name capacity.
void set_load_blocks(const uint32_t (&blocks)[kLevelTabs]) {
  for (int t = 0; t < kLevelTabs; ++t) {
    if (t == kTabInit) continue;
    TabCtrl[t].current = TabCtrl[t].free = blocks[t];
    TabCtrl[t].used = TabCtrl[t].reorg = 0;
  }
  uint32_t init = init_blocks();
  TabCtrl[kTabInit].current = TabCtrl[kTabInit].free = init;
}

int TabAllocateMem() {
  uint32_t need = 0;
  // The whole level is checked against the free space before the first table is placed. The
  // requests below therefore cannot fail halfway, and a refused layout leaves nothing to undo.
  for (const TabDesc& d : TabCtrl) need += d.current * kBlock;
  move_out_saved_levels_until(need);
  if (need > WkSpc.free) return kErrMemoryFault;
  for (LevelTab t : kPoolOrder) {
    uint8_t* at = nullptr;
    uWkSpcGetMem(TabCtrl[t].current * kBlock, &at);
    TabCtrl[t].base = at;
  }
  level_laid_out = true;
  return 0;
}

// Counts successful growths, whether or not other tables had to move; the moves are counted
// separately in the descriptor's reorg field.
int grow_counted(LevelTab t, long bytes, uint32_t* counter) {
  int r = TabExtend(&TabCtrl[t], bytes);
  if (r == 0) ++*counter;
  return r;
}

// A count below one becomes 0 bytes, which TabExtend takes as a request for one growth step.
long count_bytes(long count, uint32_t entry) { return count < 1 ? 0 : count * static_cast<long>(entry); }

// Moves the array cells in use up by delta cells and corrects the first
// cell of every array name.
void uQRBUpdateVectRef(int32_t delta, int32_t names) {
  for (int32_t i = 0; i < names; ++i) {
    uint8_t* e = uNVAR + static_cast<std::size_t>(i) * kNvarEntryBytes;
    int32_t count, first;
    std::memcpy(&count, e + kNvarCountAt, 4);
    // Only names with a positive element count own array cells. The others have no first cell to
    // correct.
    if (count <= 0) continue;
    std::memcpy(&first, e + kNvarFirstCellAt, 4);
    first += delta;
    std::memcpy(e + kNvarFirstCellAt, &first, 4);
  }
}

// uVAR holds one scalar cell per possible name, then the array cells from array_base to
// number_fill. More names mean more scalars, so the arrays must make way: going from 144 to 240
// names moves them up by 96 cells. The number table is enlarged first if the scalars and the
// arrays in use no longer fit.
int uQRBReorgNumbers(int32_t old_names, int32_t new_names, int32_t in_use) {
  int32_t delta = new_names - old_names;
  if (new_names + in_use > MAX_VAR) {
    if (uTabExtendNumbers(new_names + in_use - MAX_VAR) != 0) {
      MAX_NVAR = 0;
      return kErrMemoryFault;
    }
  }
  if (in_use > 0)
    std::memmove(uVAR + array_base + delta, uVAR + array_base,
                 static_cast<std::size_t>(in_use) * kCellBytes);
  // The cells between the old and the new name capacity are new scalars.
  std::memset(uVAR + old_names, 0, static_cast<std::size_t>(delta) * kCellBytes);
  // Both marks move by the same distance, so the number of array cells in use stays the same.
  array_base += delta;
  number_fill += delta;
  uQRBUpdateVectRef(delta, old_names);
  return 0;
}

}  // namespace

// Pool.

uint8_t* uWkSpcCreate(unsigned long size) {
  if (WkSpc.base) {
    std::fputs("SERIOUS internal structure fault !\n\rWorkspace cannot be recreated\n\r", stderr);
    return nullptr;
  }
  // The pool record keeps sizes in 32 bits, so a larger pool is refused rather than cut short.
  if (size == 0 || size > 0xFFFFFFFFul) return nullptr;
  auto* base = static_cast<uint8_t*>(std::calloc(size, 1));
  if (!base) return nullptr;
  WkSpc = WkSpcRec{base, static_cast<uint32_t>(size), base, static_cast<uint32_t>(size), base, base};
  return base;
}

void uWkSpcDestroy() {
  if (!WkSpc.base) {
    std::fputs("\n\r\n\rSERIOUS internal structure fault !\n\rCannot Destroy table before creation\n\r",
               stderr);
    return;
  }
  std::free(WkSpc.base);
  WkSpc = WkSpcRec{};
  for (TabDesc& d : Fixed) d = TabDesc{};
  for (TabDesc& d : TabCtrl) d = TabDesc{};
  EndFixedLoc = nullptr;
  level_laid_out = false;
  // No owner keeps an address into the released memory.
  uQRBSetBaseChan(nullptr);
  uQRBSetMaxChan(0);
  uQRBSetBaseHMem(nullptr);
  hbuf = nullptr;
  uQRBSetBaseCommon(nullptr);
  uQRBSetBaseInodes(nullptr);
  uQRBSetBaseFreeze(nullptr);
  uQRBSetBaseWindows(nullptr);
  // Cleared by hand because uQRBSetBaseCode leaves the program counter alone when the new base is
  // null. The call after it turns the level globals to null and their capacities to 0, since the
  // descriptors are already empty.
  uPC = nullptr;
  uTabUpdatePointers();
}

// Takes n bytes from the top of the stack and hands them out zeroed. A request for 0 bytes
// succeeds and yields the next free address; a refused request leaves the address and the record
// unchanged.
int uWkSpcGetMem(uint32_t n, uint8_t** address) {
  if (n > WkSpc.free) return kErrMemoryFault;
  *address = WkSpc.next;
  // The workspace comes zeroed from calloc, and nothing writes past what was
  // handed out: only bytes below zero_from can need clearing, and the pages
  // above it stay untouched until they are used.
  if (WkSpc.next < WkSpc.zero_from)
    clear_pool(WkSpc.next, static_cast<std::size_t>(std::min(WkSpc.zero_from - WkSpc.next, static_cast<std::ptrdiff_t>(n))));
  WkSpc.next += n;
  WkSpc.free -= n;
  if (WkSpc.next > WkSpc.high) WkSpc.high = WkSpc.next;
  if (WkSpc.next > WkSpc.zero_from) WkSpc.zero_from = WkSpc.next;
  return 0;
}

// Only the top of the stack can be given back. The bytes are not cleared here: zero_from stays
// where it was, so uWkSpcGetMem clears them when they are handed out again. Descriptors pointing
// into the freed part are the caller's concern.
int uWkSpcMakeFree(uint32_t n) {
  if (n > uWkSpcUsed()) return kErrMemoryFault;
  WkSpc.next -= n;
  WkSpc.free += n;
  return 0;
}

uint32_t uWkSpcSize() { return WkSpc.size; }
uint32_t uWkSpcFree() { return WkSpc.free; }
uint32_t uWkSpcUsed() { return WkSpc.size - WkSpc.free; }
uint8_t* uWkSpcNextAddr() { return WkSpc.next; }
// The high-water mark is not lowered when memory is given back, so this is the peak since the pool
// was created.
uint32_t uWkSpcMaxBytesUsed() { return static_cast<uint32_t>(WkSpc.high - WkSpc.base); }

// Layout.

int uTabSetEmpty() {
  if (!WkSpc.base) {
    if (!uWkSpcCreate(TotMem)) {
      uCONstr("\n\nSerious memory fault. Unable to allocate enough memory.  Decrease BBMEMPOOL.\n\n");
      uCONflush();
      uFATAL(kErrMemoryFault);
    }
    if (SetFixedAlloc() != 0) return kErrMemoryFault;
  } else {
    release_level();
  }
  // Worked out in floating point so that a pool smaller than the reserve gives a negative value,
  // and thus 0, instead of wrapping. The default pool of 524288 bytes gives 228, capped to 194;
  // the minimum of 104448 gives 23.
  double quotient = (static_cast<double>(TotMem) - kLevelReserve) * 0.25 / kBlock;
  uint32_t L = quotient <= 0 ? 0 : static_cast<uint32_t>(quotient);
  if (L > kMaxLevelBlocks) L = kMaxLevelBlocks;

  struct Share {
    LevelTab t;
    uint32_t blocks;
    uint32_t step;
  };
  const Share shares[] = {
      {kTabCode, L * 34 / 100, 20},   {kTabLines, L * 25 / 100, 6}, {kTabLabels, L / 100 + 1, 1},
      {kTabNpool, L * 2 / 100 + 1, 1}, {kTabNvar, L * 5 / 100, 6},  {kTabSvar, L * 5 / 100, 6},
      {kTabSxtra, L * 6 / 100, 2},    {kTabNumbers, L * 9 / 100, 12}, {kTabStrings, L * 13 / 100, 20}};
  for (const Share& s : shares) TabCtrl[s.t] = TabDesc{nullptr, s.blocks, s.blocks, 0, s.blocks, s.step, 0};
  uint32_t init = init_blocks();
  TabCtrl[kTabInit] = TabDesc{nullptr, init, init, 0, init, 1, 0};
  if (TabAllocateMem() != 0) return kErrMemoryFault;
  // Must come before uQRBInitArrayBase and uQRBSetVP, which read the MAX_NVAR that this call
  // derives from the new NVAR size.
  uTabUpdatePointers();
  // An empty level has no array cells: they start at the name capacity.
  uQRBInitArrayBase();
  uQRBSetVP();
  return 0;
}

// Lays out a level sized for a known program in an existing pool. The growth steps are read from
// the descriptors, where release_level leaves them, so a level must have been set up before.
int uTabSetLoad(const TabLoadCounts& c) {
  if (!WkSpc.base) return kErrMemoryFault;
  release_level();
  auto step = [](LevelTab t) { return TabCtrl[t].step; };
  uint32_t blocks[kLevelTabs];
  // The division rounds down and the added step covers the remainder and leaves spare room: 10000
  // bytes of code take 19 + 20 = 39 blocks with the step from uTabSetEmpty.
  blocks[kTabCode] = c.code_bytes / kBlock + step(kTabCode);
  blocks[kTabLines] = c.lines * kLineNodeBytes / kBlock + step(kTabLines);
  blocks[kTabLabels] = step(kTabLabels);
  blocks[kTabNpool] = 3 * step(kTabNpool);
  blocks[kTabNvar] = c.numeric_names * kNvarEntryBytes / kBlock + step(kTabNvar);
  blocks[kTabSvar] = c.string_names * kSvarEntryBytes / kBlock + step(kTabSvar);
  blocks[kTabSxtra] = 3 * step(kTabSxtra);
  // The number table needs a scalar cell for every name NVAR can hold, including its spare room.
  // NVAR's extra step of 6 blocks adds 96 names, which is 1.5 blocks of cells, well within the two
  // steps of 12 blocks added here.
  blocks[kTabNumbers] = c.numeric_names * kCellBytes / kBlock + 2 * step(kTabNumbers);
  blocks[kTabStrings] = c.string_names * 128 / kBlock + step(kTabStrings);
  set_load_blocks(blocks);
  if (TabAllocateMem() != 0) {
    // The growth steps may not fit where the program was made: the tables
    // at the sizes the program needs (one block at least each; the rest
    // grows on demand) always fit the pool it was saved from.
    const uint32_t names_blocks = blocks_for(uint64_t{c.numeric_names} * kNvarEntryBytes);
    blocks[kTabCode] = blocks_for(c.code_bytes);
    blocks[kTabLines] = blocks_for(uint64_t{c.lines} * kLineNodeBytes);
    blocks[kTabLabels] = blocks[kTabNpool] = blocks[kTabSxtra] = blocks[kTabStrings] = 1;
    blocks[kTabNvar] = names_blocks;
    blocks[kTabSvar] = blocks_for(uint64_t{c.string_names} * kSvarEntryBytes);
    // The cells of every name the table can hold.
    blocks[kTabNumbers] = blocks_for(uint64_t{names_blocks} * kBlock / kNvarEntryBytes * kCellBytes);
    for (uint32_t& b : blocks) b = std::max(b, 1u);
    set_load_blocks(blocks);
    if (TabAllocateMem() != 0) return kErrMemoryFault;
  }
  uTabUpdatePointers();
  uQRBInitArrayBase();
  uQRBSetVP();
  return 0;
}

// Grows one level table in place. The new memory is taken at the top of the pool, then everything
// above the table slides up so that the gap lies at the table's end. The descriptor must be an
// element of TabCtrl, because the tables to correct are found by comparing its address.
int TabExtend(TabDesc* d, long n) {
  uint32_t step = d->step ? d->step : 1;
  if (n < 1) n = static_cast<long>(step) * kBlock;
  // In 64 bits: a request larger than any pool must fail, not wrap to a
  // small one.
  const uint64_t wanted = (static_cast<uint64_t>(n) + kBlock - 1) / kBlock;
  // Rounds up to whole growth steps: 5000 bytes need 10 blocks, and with a step of 6 the table
  // grows by 12.
  const uint64_t grow = step * ((wanted + step - 1) / step);
  if (grow * kBlock > WkSpc.free) {
    // The swap-out helper takes a 32-bit size, so it is asked only when the request fits; a larger
    // one fails at the next check.
    if (grow * kBlock <= UINT32_MAX) move_out_saved_levels_until(static_cast<uint32_t>(grow * kBlock));
    if (grow * kBlock > WkSpc.free) return kErrMemoryFault;
  }
  uint32_t take = static_cast<uint32_t>(grow);
  if (take < 1) return kErrMemoryFault;

  // Read only after any swap-out, which can shift the current level and change its bases. The old
  // top is kept too, because it bounds the bytes to be moved.
  uint8_t* old_end = d->base + d->current * kBlock;
  uint8_t* top = WkSpc.next;
  uint8_t* fresh = nullptr;
  uWkSpcGetMem(take * kBlock, &fresh);
  uint32_t by = take * kBlock;
  // If the table already ends at the old top, the new memory adjoins it and nothing moves.
  // Otherwise the gap still holds the old bytes of the tables that moved, so it is cleared after
  // the move; the ranges may overlap, hence memmove.
  if (old_end < fresh) {
    ++d->reorg;
    std::memmove(old_end + by, old_end, static_cast<std::size_t>(top - old_end));  // uTabShuntMem
    std::memset(old_end, 0, by);
  }
  d->current += take;
  // Every table above the grown one in the pool moves up.
  bool above = false;
  // Walks the pool from the bottom, so only tables after the grown one are shifted. Growing NVAR
  // moves INIT, SVAR, SXTRA, NUMBERS and STRINGS; the base of NVAR itself stays.
  for (LevelTab t : kPoolOrder) {
    if (above && t != kTabCode) TabCtrl[t].base += by;
    if (&TabCtrl[t] == d) above = true;
  }
  uTabUpdatePointers();
  return 0;
}

int uTabExtendCode(long bytes) { return grow_counted(kTabCode, bytes < 1 ? 0 : bytes, &CodeRe); }
int uTabExtendLines(long nodes) { return grow_counted(kTabLines, count_bytes(nodes, kLineNodeBytes), &LineRe); }
int uTabExtendLabels(long bytes) { return grow_counted(kTabLabels, bytes < 1 ? 0 : bytes, &LabRe); }
int uTabExtendNPool(long bytes) { return grow_counted(kTabNpool, bytes < 1 ? 0 : bytes, &NPoolRe); }
int uTabExtendInit(long bytes) { return grow_counted(kTabInit, bytes < 1 ? 0 : bytes, &InitRe); }
int uTabExtendSVar(long n) { return grow_counted(kTabSvar, count_bytes(n, kSvarEntryBytes), &SVarRe); }
int uTabExtendSxtra(long n) { return grow_counted(kTabSxtra, count_bytes(n, kSxtraEntryBytes), &SXRe); }
int uTabExtendNumbers(long n) { return grow_counted(kTabNumbers, count_bytes(n, kCellBytes), &NumRe); }

// Unlike the other growers, this adds only the moves that the growth caused. STRINGS is the
// highest table of its level, so growing it at the top of the pool adds nothing.
int uTabExtendStrings(long bytes) {
  uint32_t before = TabCtrl[kTabStrings].reorg;
  int r = TabExtend(&TabCtrl[kTabStrings], bytes < 1 ? 0 : bytes);
  if (r == 0) StrRe += TabCtrl[kTabStrings].reorg - before;
  return r;
}

// The name table, its INIT bytes and the scalar cells share the name as index, so all three are
// enlarged together. The old capacity and the array cells in use are saved first, because
// TabExtend changes MAX_NVAR.
int uTabExtendNVar(long names) {
  int32_t old_names = MAX_NVAR;
  int32_t in_use = number_fill - array_base;
  if (TabExtend(&TabCtrl[kTabNvar], count_bytes(names, kNvarEntryBytes)) != 0) return kErrMemoryFault;
  int32_t new_names = MAX_NVAR;
  if (TabExtend(&TabCtrl[kTabInit], new_names - old_names) != 0) return kErrMemoryFault;
  // Names added to the capacity start out as not initialised.
  std::memset(initialized + old_names, 0, static_cast<std::size_t>(new_names - old_names));
  if (uQRBReorgNumbers(old_names, new_names, in_use) != 0) return kErrMemoryFault;
  ++NVarRe;
  return 0;
}

// Republishes the level tables only; the globals of the fixed tables are set when those are laid
// out. Capacities are derived from the current block counts, so a level without memory shows null
// bases and zero sizes. INIT has no capacity of its own, since MAX_NVAR bounds it.
void uTabUpdatePointers() {
  const TabDesc* L = TabCtrl;
  // The base goes before the size: uQRBSetBaseCode checks the program counter against the old base
  // and the old MAX_CODE.
  uQRBSetBaseCode(L[kTabCode].base);
  uQRBSetMaxCode(static_cast<int32_t>(bytes_of(L[kTabCode])));
  uQRBSetBaseLines(L[kTabLines].base);
  uQRBSetMaxLines(static_cast<int32_t>(bytes_of(L[kTabLines])));
  uQRBSetBaseLabels(L[kTabLabels].base);
  uQRBSetMaxLabels(static_cast<int32_t>(bytes_of(L[kTabLabels])));
  uQRBSetBaseNPool(L[kTabNpool].base);
  uQRBSetMaxNPool(static_cast<int32_t>(bytes_of(L[kTabNpool])));
  uQRBSetBaseNVar(L[kTabNvar].base);
  uQRBSetMaxNVar(static_cast<int32_t>(bytes_of(L[kTabNvar])));
  uQRBSetBaseInit(L[kTabInit].base);
  uQRBSetBaseSVar(L[kTabSvar].base);
  uQRBSetMaxSVar(static_cast<int32_t>(bytes_of(L[kTabSvar])));
  uQRBSetBaseSxtra(L[kTabSxtra].base);
  uQRBSetMaxSxtra(static_cast<int32_t>(bytes_of(L[kTabSxtra])));
  uQRBSetBaseNumbers(L[kTabNumbers].base);
  uQRBSetMaxNumbers(static_cast<int32_t>(bytes_of(L[kTabNumbers])));
  uQRBSetBaseStrings(L[kTabStrings].base);
  uQRBSetMaxStrings(static_cast<int32_t>(bytes_of(L[kTabStrings])));
}

// Forgets the tables without giving memory back, so the pool top stays above them and the next
// layout lands there. The caller must have copied TabCtrl beforehand. The owners' globals keep the
// old addresses until the next layout.
void detach_current_level() {
  for (TabDesc& d : TabCtrl) {
    d.base = nullptr;
    d.current = d.used = d.free = d.reorg = 0;
  }
  level_laid_out = false;
}

// The copied descriptors bring their own growth steps and reorg counts. The level must lie at the
// top of the pool, because release_level later frees everything from its CODE base upward.
void attach_current_level(const TabDesc (&tabs)[kLevelTabs]) {
  std::copy(std::begin(tabs), std::end(tabs), std::begin(TabCtrl));
  level_laid_out = true;
  uTabUpdatePointers();
}

void release_current_level() { release_level(); }

// Corrects addresses only; the bytes are moved by the caller. Null bases are skipped so that a
// table without memory does not acquire an address, and the program counter follows through
// uQRBSetBaseCode.
void MovePointers(long distance) {
  for (TabDesc& d : TabCtrl)
    if (d.base) d.base += distance;
  uTabUpdatePointers();
}

// Read-outs.

uint32_t uTabFixedSize() {
  uint32_t n = 0;
  for (const TabDesc& d : Fixed) n += bytes_of(d);
  return n;
}

uint32_t uTabVariableSize() {
  const TabDesc& s = TabCtrl[kTabStrings];
  if (!s.base) return 0;
  // NPOOL to STRINGS lie side by side in pool order, so the span between their ends is the sum of
  // their sizes. The three tables below them are counted by uTabProgSize.
  return static_cast<uint32_t>(s.base + bytes_of(s) - TabCtrl[kTabNpool].base);
}

uint32_t uTabProgSize() {
  return bytes_of(TabCtrl[kTabCode]) + bytes_of(TabCtrl[kTabLines]) + bytes_of(TabCtrl[kTabLabels]);
}

// Saved levels fill the space between the fixed tables and the current level's CODE, so this
// distance is their total size, 0 when there are none.
uint32_t uTabSwapStackSize() {
  if (!level_laid_out || !EndFixedLoc) return 0;
  return static_cast<uint32_t>(TabCtrl[kTabCode].base - EndFixedLoc);
}

void uInitSizeMemMoved() { SizeMemMoved = 0; }
unsigned long uGetSizeMemMoved() { return SizeMemMoved; }

// Fills ten pairs in pool order: the growth counter, then the table's move count. The counters
// array must follow kPoolOrder, with SXTRA before NUMBERS. STRINGS reports StrRe twice. The reorg
// counts restart with each new level, while the counters are not reset by a release.
void uTabGetReorgData(uint32_t words[20]) {
  const uint32_t counters[kLevelTabs] = {CodeRe, LineRe, LabRe, NPoolRe, NVarRe,
                                         InitRe, SVarRe, SXRe,  NumRe,   StrRe};
  for (int i = 0; i < kLevelTabs; ++i) {
    LevelTab t = kPoolOrder[i];
    words[2 * i] = counters[i];
    words[2 * i + 1] = t == kTabStrings ? StrRe : TabCtrl[t].reorg;
  }
}

unsigned long uQRBGetTotMem() { return TotMem; }
void uQRBSetTotMem(unsigned long size) { TotMem = size; }
// Returns 0 for an acceptable size, otherwise the smallest accepted one: 100000 yields 104448.
int uChkMemSize(unsigned long size) { return size < kMinPool ? static_cast<int>(kMinPool) : 0; }
void uQRBInitArrayBase() { array_base = MAX_NVAR; }
// Equal to array_base right after uQRBInitArrayBase, which means no array cells are in use.
void uQRBSetVP() { number_fill = MAX_NVAR; }

// Builds the whole table as text before writing it, to the console layer for stdout or straight to
// any other stream. Setting BBREPREORGS, to whatever value, adds the address and reorg columns.
// Sizes are in each table's own unit, entries for some and bytes for others.
void uQRBShowGlobs(FILE* stream) {
  bool reorgs = uGETenv("BBREPREORGS") != nullptr;
  // Starts at zero, so without a hook the use counts read from it print as 0.
  WorkspaceUse use{};
  if (store_hooks().workspace_use) store_hooks().workspace_use(&use);
  std::string out;
  char line[160];
  int width = reorgs ? 70 : 55;
  out += "\n  Table                     Size      Used      Free";
  out += reorgs ? "      Addr Reorg\n" : "\n";
  std::string rule = " " + std::string(static_cast<std::size_t>(width), '-') + "\n";
  out += rule;
  auto fixed_row = [&](const char* name, long size, long used, const uint8_t* base) {
    if (reorgs)
      std::snprintf(line, sizeof line, " %-21s %9ld %9ld %9ld %9lX   -\n", name, size, used, size - used,
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(base)));
    else
      std::snprintf(line, sizeof line, " %-21s %9ld %9ld %9ld\n", name, size, used, size - used);
    out += line;
  };
  long inode_bytes = static_cast<long>(MAX_CHAN) * kInodeBytes;
  fixed_row("CHANNELS", MAX_CHAN, use.channels, Fixed[kTabChan].base);
  fixed_row("HELP MEMORY (BBHMEM)", MAX_HMEM, use.hmem, Fixed[kTabHmem].base);
  fixed_row("HELP MEMORY (BBHTEXT)", MAX_HTEXT, use.htext, Fixed[kTabHtext].base);
  fixed_row("COMMON BLOCK", uMAX_COMSIZE, uCOMSIZE, Fixed[kTabCommon].base);
  fixed_row("INODE CACHE", MAX_CHAN, use.channels, Fixed[kTabInodes].base);
  fixed_row("CHFREEZE MEMORY", inode_bytes * MAX_FREEZE, use.frozen * inode_bytes, Fixed[kTabFreeze].base);
  fixed_row("WINDOWS", MAX_WSTORE, use.windows, Fixed[kTabWindows].base);
  out += " ";
  for (int i = 0; i < width / 2; ++i) out += "- ";
  out += "\n";
  auto level_row = [&](const char* name, long size, long used, const uint8_t* base, uint32_t reorg,
                       uint32_t counter) {
    if (reorgs)
      std::snprintf(line, sizeof line, " %-21s %9ld %9ld %9ld %9lX %2u,%2u\n", name, size, used, size - used,
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(base)), reorg, counter);
    else
      std::snprintf(line, sizeof line, " %-21s %9ld %9ld %9ld\n", name, size, used, size - used);
    out += line;
  };
  const TabDesc* L = TabCtrl;
  level_row("CODE", MAX_CODE, use.code, L[kTabCode].base, L[kTabCode].reorg, CodeRe);
  level_row("LINES", MAX_LINES, use.lines, L[kTabLines].base, L[kTabLines].reorg, LineRe);
  level_row("LABELS", MAX_LABELS, use.labels, L[kTabLabels].base, L[kTabLabels].reorg, LabRe);
  level_row("NPOOL", MAX_NPOOL, use.npool, L[kTabNpool].base, L[kTabNpool].reorg, NPoolRe);
  level_row("NUMERIC COUNT", MAX_NVAR, use.nvar, L[kTabNvar].base, L[kTabNvar].reorg, NVarRe);
  level_row("INITIALISED", MAX_NVAR, use.nvar, L[kTabInit].base, L[kTabNvar].reorg, NVarRe);
  level_row("STRING COUNT", MAX_SVAR, use.svar, L[kTabSvar].base, L[kTabSvar].reorg, SVarRe);
  level_row("STRING EXTRA", MAX_SXTRA, use.sxtra, L[kTabSxtra].base, L[kTabSxtra].reorg, SXRe);
  level_row("SCALAR NUMBERS", MAX_NVAR, use.nvar, L[kTabNumbers].base, L[kTabNumbers].reorg, NumRe);
  // Scalars and arrays share the NUMBERS table, so the array row shows what remains after one cell
  // per name, and its address is that of the first array cell.
  level_row("VECTOR NUMBERS", MAX_VAR - MAX_NVAR, use.array_cells,
            uVAR ? reinterpret_cast<const uint8_t*>(uVAR + array_base) : nullptr, L[kTabNumbers].reorg, NumRe);
  level_row("STRING DATA", MAX_STR, use.strings, L[kTabStrings].base, StrRe, StrRe);
  out += rule;
  if (stream == stdout) {
    uCONstr(out.c_str());
    uCONflush();
  } else {
    std::fputs(out.c_str(), stream);
  }
}

// Setters.

void uQRBSetBaseChan(uint8_t* base) { uCCB = reinterpret_cast<CCB*>(base); }
// The remainder is dropped, so a partial control block at the end of the table is not counted.
void uQRBSetMaxChan(int32_t bytes) { MAX_CHAN = bytes / static_cast<int32_t>(kCcbBytes); }
void uQRBSetBaseHMem(uint8_t* base) { menu_desc = base; }
void uQRBSetMaxHMem(int32_t bytes) { MAX_HMEM = bytes; }
void uQRBSetMaxHText(int32_t bytes) { MAX_HTEXT = bytes; }
void uQRBSetBaseCommon(uint8_t* base) { uCOM_BUF = base; }
void uQRBSetMaxCommon(int32_t bytes) { uCOMSIZE = bytes; }
void uQRBSetBaseInodes(uint8_t* base) { uICB = base; }
void uQRBSetBaseFreeze(uint8_t* base) {
  uFrozenICB = base;
  // The bytes after the last frozen copy hold one mark per copy. For 5 copies of 32 channels they
  // start at offset 1280.
  uUsedFrozenICB = base ? base + static_cast<std::size_t>(MAX_FREEZE) * MAX_CHAN * kInodeBytes : nullptr;
}
void uQRBSetBaseWindows(uint8_t* base) { uWBASE = base; }
void uQRBSetMaxWindows(int32_t bytes) { MAX_WSTORE = bytes; }

void uQRBSetBaseCode(uint8_t* base) {
  // The program counter moves with the code it points into.
  if (uPC && uCSEG && base && uPC >= uCSEG && uPC <= uCSEG + MAX_CODE) uPC = base + (uPC - uCSEG);
  uCSEG = base;
}
void uQRBSetMaxCode(int32_t bytes) { MAX_CODE = bytes; }
void uQRBSetBaseLines(uint8_t* base) { uLINET = base; }
void uQRBSetMaxLines(int32_t bytes) { MAX_LINES = bytes / static_cast<int32_t>(kLineNodeBytes); }
void uQRBSetBaseLabels(uint8_t* base) { uLABELS = base; }
void uQRBSetMaxLabels(int32_t bytes) { MAX_LABELS = bytes; }
void uQRBSetBaseNPool(uint8_t* base) { uNpool = base; }
void uQRBSetMaxNPool(int32_t bytes) { MAX_NPOOL = bytes; }
void uQRBSetBaseNVar(uint8_t* base) { uNVAR = base; }
void uQRBSetMaxNVar(int32_t bytes) { MAX_NVAR = bytes / static_cast<int32_t>(kNvarEntryBytes); }
void uQRBSetBaseInit(uint8_t* base) { initialized = base; }
void uQRBSetBaseSVar(uint8_t* base) { uSVAR = base; }
void uQRBSetMaxSVar(int32_t bytes) { MAX_SVAR = bytes / static_cast<int32_t>(kSvarEntryBytes); }
void uQRBSetBaseSxtra(uint8_t* base) { uSSTxtra = base; }
void uQRBSetMaxSxtra(int32_t bytes) { MAX_SXTRA = bytes / static_cast<int32_t>(kSxtraEntryBytes); }
void uQRBSetBaseNumbers(uint8_t* base) { uVAR = reinterpret_cast<VAR*>(base); }
// Counts all cells, the scalars below array_base as well as the array cells above it.
void uQRBSetMaxNumbers(int32_t bytes) { MAX_VAR = bytes / static_cast<int32_t>(kCellBytes); }
void uQRBSetBaseStrings(uint8_t* base) { uSTR = base; }
void uQRBSetMaxStrings(int32_t bytes) { MAX_STR = bytes; }
