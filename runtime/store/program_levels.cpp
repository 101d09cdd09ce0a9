// Program levels: the saved levels' chain, their state records and the swap
// file that takes the oldest ones when the pool runs short.
#include "store/program_levels.h"

#include "store/code_store.h"
#include "store/labels.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/program_file.h"
#include "store/store_hooks.h"
#include "store/string_store.h"

#include "base/console.h"
#include "base/errors.h"
#include "base/program_key.h"
#include "base/program_name.h"
#include "base/run_mode.h"
#include "qrt/config_access.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kTraceLevels = 2;  // BBTRACE bit: level moves are shown
constexpr unsigned kTracePause = 2;  // seconds

// Saved levels, oldest first; the newest is the chain's head.
std::vector<uTabLevel> WorkHead;
// State records of the levels below the current one, and whether the SWAP
// that left each was typed at the prompt.
std::unique_ptr<LevelStateRec> spos[MAX_SWAP];
int restart[MAX_SWAP] = {};
// Place mark of the current level: uTabPushInfo copies it into the saved entry, so a lock set
// while a level runs stays with it once it is saved.
long CurPosOnFile = kSwapInMemory;
unsigned long MaxSwapFileSize = 0;
int swap_fd = -1;

// The value is taken as a set of bits and read again on each call: "2" and "3" show level moves,
// "1" does not.
bool tracing() {
  const char* bits = uGETenv("BBTRACE");
  return bits && (std::atoi(bits) & kTraceLevels);
}

void trace(const char* text, bool pause) {
  if (!tracing()) return;
  uCONstr(text);
  uCONflush();
  if (pause) sleep(kTracePause);
}

uint32_t level_bytes(const TabDesc (&tabs)[kLevelTabs]) {
  uint32_t n = 0;
  for (const TabDesc& d : tabs) n += d.current * kBlock;
  return n;
}

// Levels lie packed in the swap file in chain order, so this sum is also the offset for the next
// write: with levels of 4 and 6 blocks on disk, the next one starts after 10 blocks.
unsigned long disk_bytes() {
  unsigned long n = 0;
  for (const uTabLevel& l : WorkHead)
    if (l.pos >= 0) n += level_bytes(l.tabs);
  return n;
}

// A null base stays null, so a table without memory is not given a false address.
void move_bases(TabDesc (&tabs)[kLevelTabs], long distance) {
  for (TabDesc& d : tabs)
    if (d.base) d.base += distance;
}

// The swap file, made on first need: 65 when it cannot be.
void uSWPopen() {
  if (swap_fd >= 0) return;
  // Cleared so that the message does not show an old errno when no make_temp hook is installed.
  errno = 0;
  const int fd = store_hooks().make_temp ? store_hooks().make_temp("BBSWAP") : -1;
  if (fd < 0) {
    char text[96];
    std::snprintf(text, sizeof text, "\nSWAP_ERR4: open failed  fd=%d  errno=%d\n", fd, errno);
    uCONstr(text);
    uCONflush();
    uRTERR(kErrTooManyLevels);
  }
  swap_fd = fd;
}

// pwrite may take only part of the data, so the loop continues from what was written and retries
// after a signal. The file's own offset, which uSWwint and uSWrint use, does not move.
bool write_at(const uint8_t* from, uint32_t n, unsigned long offset) {
  while (n > 0) {
    const ssize_t k = pwrite(swap_fd, from, n, static_cast<off_t>(offset));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    from += k;
    offset += static_cast<unsigned long>(k);
    n -= static_cast<uint32_t>(k);
  }
  return true;
}

bool read_at(uint8_t* to, uint32_t n, unsigned long offset) {
  while (n > 0) {
    const ssize_t k = pread(swap_fd, to, n, static_cast<off_t>(offset));
    if (k < 0 && errno == EINTR) continue;
    // Zero means the file ended before n bytes arrived; a partly read level counts as a failure.
    if (k <= 0) return false;
    to += k;
    offset += static_cast<unsigned long>(k);
    n -= static_cast<uint32_t>(k);
  }
  return true;
}

// A level that cannot be read back leaves the job without its tables.
[[noreturn]] void read_back_failed() {
  fatal_diagnostic = "SWAP read failed";
  uFATAL(kErrSwapFile);
}

// The program name at the start of a state record.
const char* record_name(const LevelStateRec& r) { return reinterpret_cast<const char*>(r.image); }

// Level state the store modules keep, into and out of a state record.
void save_store_state(LevelStateRec& r) {
  r.code_size = uCsize();
  r.line_count = uLTnlno();
  r.node_count = uLTnnode();
  r.current_line = uLTcur();
  r.qrt_node = uLTQRTnode();
  r.npool_fill = uSSTg_npptr();
  r.numeric_names = uNSTnum();
  r.string_names = uSSTnum();
  r.sxtra_fill = uSSTg_nxtra();
  r.number_fill = number_fill;
  r.array_base = array_base;
  r.string_fill = uSgetptr();
  r.label_fill = QRT_LabelUsed();
}

void restore_store_state(const LevelStateRec& r) {
  uCsetsize(r.code_size);
  uLTsetnl(r.line_count);
  uLTsetnn(r.node_count);
  uLTset(r.current_line);
  uLTsetQRTnode(r.qrt_node);
  // Hints gathered in the level being left do not apply to the restored line table.
  line_table_forget_hints();
  uSSTp_npptr(r.npool_fill);
  uNSTsetnum(r.numeric_names);
  uSSTsetnum(r.string_names);
  uSSTp_nxtra(r.sxtra_fill);
  number_fill = r.number_fill;
  array_base = r.array_base;
  uSputptr(r.string_fill);
  QRT_SetLabelSize(r.label_fill);
}

void fill_state_record(LevelStateRec& r) {
  // The whole record is cleared first, so short names and keys are followed by zeros and fields
  // not set below have a known value.
  std::memset(&r, 0, sizeof r);
  std::snprintf(reinterpret_cast<char*>(r.image), kLevelNameBytes, "%s", uUprognam());
  // The remainder keeps the number to two digits: level 7 gives "SWAPLEV=07".
  std::snprintf(r.marker, sizeof r.marker, "SWAPLEV=%02u", static_cast<unsigned>(swaplev) % 100u);
  std::snprintf(r.key, sizeof r.key, "%s", current_program_key());
  // The key is held scrambled in the record; restore_state_record turns it back in a local copy
  // and leaves the record as it was.
  uSECkey(reinterpret_cast<unsigned char*>(r.key), 1);
  r.run_mode = uUNImode();
  save_store_state(r);
  if (store_hooks().level_save) store_hooks().level_save(&r);
}

void restore_state_record(const LevelStateRec& r) {
  restore_store_state(r);
  push_program_name(std::string(record_name(r), strnlen(record_name(r), kLevelNameBytes)));
  char key[sizeof r.key];
  std::memcpy(key, r.key, sizeof key);
  uSECkey(reinterpret_cast<unsigned char*>(key), 0);
  set_program_key(key);
  if (store_hooks().level_restore) store_hooks().level_restore(&r);
  uUNIsetmode(r.run_mode);
}

// Back to the level the current one returns to, without the monitor's
// record.
void uSWPinMem() {
  // The target can lie several levels down: with swaplev 3 and SwapBackTo[3] equal to 1, two
  // entries are popped and record 1 is restored. Entry i of the chain and spos[i] both belong to
  // level i.
  const int target = std::max(0, static_cast<int>(SwapBackTo[swaplev]));
  while (static_cast<int>(WorkHead.size()) > target)
    if (uTabPopInfo() != 0) break;
  // Taken out before the loop below, which clears the target's slot as well.
  std::unique_ptr<LevelStateRec> rec = std::move(spos[target]);
  for (int i = target; i < swaplev; ++i) spos[i].reset();
  swaplev = target;
  if (rec) restore_state_record(*rec);
}

void swap_stack_changed() {
  if (store_hooks().swap_stack_changed) store_hooks().swap_stack_changed();
}

}  // namespace

// Level stack.

void uSWPout() {
  if (swaplev + 1 >= MAX_SWAP) {
    char text[80];
    std::snprintf(text, sizeof text, "\nSWAP_ERR2: swaplev (%d)  >= MAX_SWAP (%d)\n", swaplev, MAX_SWAP);
    trace(text, false);
    uRTERR(kErrTooManyLevels);
  }
  // Must come before the record is filled, since it can lower swaplev, which numbers the marker
  // and the slot used below.
  uSWPfix();
  std::unique_ptr<LevelStateRec> rec(new (std::nothrow) LevelStateRec);
  if (!rec) uRTERR(kErrMemoryFault);
  fill_state_record(*rec);
  trace("memory swap out.\n", true);
  // The mode has to be read here, before it is set to 2 for the new level.
  restart[swaplev] = uUNImode() == 1 ? 1 : 0;
  // The record is already complete at this point, because pushing detaches the tables whose counts
  // it holds.
  if (uTabPushInfo() != 0) uRTERR(kErrMemoryFault);
  spos[swaplev] = std::move(rec);
  ++swaplev;
  SwapBackTo[swaplev] = static_cast<signed char>(swaplev - 1);
  uUNIsetmode(2);
  int laid_out = kErrMemoryFault;
  // The caller's level is already saved, so a failure to lay out the new one, thrown or returned,
  // must first bring the caller back.
  try {
    laid_out = uTabSetEmpty();
  } catch (...) {
    uSWPinMem();
    throw;
  }
  if (laid_out != 0) {
    uSWPinMem();
    uRTERR(kErrMemoryFault);
  }
  uNSTinit();
  uSSTinit();
  uSinit();
  uVinit();
  uLTinit();
  uCinit();
  swap_stack_changed();
}

void uSWPin() {
  if (swaplev < 1) {
    char text[64];
    std::snprintf(text, sizeof text, "\nSWAP_ERR3: swaplev (%d) < 1\n", swaplev);
    trace(text, false);
    uRTERR(kErrTooManyLevels);
  }
  uSWPinMem();
  swap_stack_changed();
}

// Level number as the program sees it. With SwapBackTo 0, 0, 1, 2 and swaplev 3 the walk ends at L
// = 1 and the answer is 3 less the library depth. With 0, 0, 1, 1 the current level returns to 1,
// so the answer is 3 - 3 + 1 + 1 = 2.
int uSWPlev() {
  const signed char* B = SwapBackTo;
  int L = swaplev;
  if (B[L] != 0 && L != 0 && B[L] - B[L - 1] == 1) {
    while (L > 0 && B[L] != 0 && B[L] - B[L - 1] == 1) --L;
  }
  if (B[L] != 0 && L != 0) {
    if (L == B[L] + 1) --L;
    return swaplev - L + B[L] + 1;
  }
  return swaplev - (store_hooks().library_depth ? store_hooks().library_depth() : 0);
}

// Makes the current level count as level n, returning to n - 1; the levels in between stay saved
// until uSWPfix drops them or a return pops them.
void uSWPset(int n) { SwapBackTo[swaplev] = static_cast<signed char>(n - 1); }

// Drops saved levels that the current one will not return to. With swaplev 4 and SwapBackTo[4]
// equal to 1, levels 3 and 2 are purged in turn and the current level becomes 2, still returning
// to 1.
void uSWPfix() {
  while (swaplev > 0 && swaplev > SwapBackTo[swaplev] + 1) {
    uTabPurgeInfo();
    // The current level's slot is normally empty, so this move also frees the purged level's
    // record.
    spos[swaplev - 1] = std::move(spos[swaplev]);
    restart[swaplev - 1] = restart[swaplev];
    SwapBackTo[swaplev - 1] = SwapBackTo[swaplev];
    restart[swaplev] = 0;
    --swaplev;
  }
}

// On entry length is the buffer size including the NUL, on return the name's length without
// trailing blanks. A size of 21 leaves room for 20 characters; with no caller the name is empty
// and the length 0.
void uLAST_swap(char* buffer, int* length) {
  const int user = uSWPlev();
  if (user < 1 || swaplev < 1 || !spos[swaplev - 1] || *length < 1) {
    if (*length > 0) buffer[0] = '\0';
    *length = 0;
    return;
  }
  std::size_t n = strnlen(record_name(*spos[swaplev - 1]), kLevelNameBytes);
  n = std::min(n, static_cast<std::size_t>(*length - 1));
  std::memcpy(buffer, record_name(*spos[swaplev - 1]), n);
  while (n > 0 && buffer[n - 1] == ' ') --n;
  buffer[n] = '\0';
  *length = static_cast<int>(n);
}

int level_restart(int n) { return n >= 0 && n < MAX_SWAP ? restart[n] : 0; }

const LevelStateRec* level_state(int n) {
  return n >= 0 && n < swaplev ? spos[n].get() : nullptr;
}

// Table manager side.

int uTabPushInfo() {
  // The entry is added before anything else changes, so running out of memory leaves the current
  // level as it was.
  try {
    WorkHead.push_back(uTabLevel{});
  } catch (const std::bad_alloc&) {
    return kErrMemoryFault;
  }
  uTabLevel& l = WorkHead.back();
  std::copy(std::begin(TabCtrl), std::end(TabCtrl), std::begin(l.tabs));
  l.pos = CurPosOnFile;
  CurPosOnFile = kSwapInMemory;
  detach_current_level();
  return 0;
}

// Replaces the current level with the newest saved one; the current level's tables are given up
// first, even if the read then fails.
int uTabPopInfo() {
  if (WorkHead.empty()) return -1;
  uTabLevel l = WorkHead.back();
  release_current_level();
  if (l.pos >= 0) {
    // The entry must still be in the chain here, as uTabSwapInALevel finds the level's size by its
    // position.
    if (uTabSwapInALevel(l.pos) != 0) return -1;
    l.pos = kSwapInMemory;
  }
  WorkHead.pop_back();
  attach_current_level(l.tabs);
  CurPosOnFile = l.pos;
  return 0;
}

// Removes the newest saved level while the current one keeps running. In memory it lies directly
// below the current level, which is moved down over it.
void uTabPurgeInfo() {
  if (WorkHead.empty()) return;
  const uTabLevel l = WorkHead.back();
  WorkHead.pop_back();
  if (l.pos >= 0) return;  // its file space is reused by the next write
  const uint32_t size = level_bytes(l.tabs);
  uint8_t* from = l.tabs[kTabCode].base;
  std::memmove(from, from + size, static_cast<std::size_t>(WkSpc.next - (from + size)));
  // The current level's bytes have moved, so its pointers must follow before the freed tail is
  // given back.
  MovePointers(-static_cast<long>(size));
  uWkSpcMakeFree(size);
  CurPosOnFile = l.pos;
}

// Answers 1 when a level went to disk and its memory was freed, 0 when nothing could be moved.
int uTabSwapOutALevel() {
  int oldest = -1;
  // Levels on disk form the old end of the chain, so the walk from the newest stops at the first
  // of them. A locked level at that point blocks the move, even if newer ones are unlocked, which
  // keeps this order.
  for (int i = static_cast<int>(WorkHead.size()) - 1; i >= 0 && WorkHead[i].pos < 0; --i) oldest = i;
  if (oldest < 0 || WorkHead[oldest].pos == kSwapLocked) return 0;
  uSWPopen();
  uTabLevel& l = WorkHead[oldest];
  const uint32_t size = level_bytes(l.tabs);
  const unsigned long offset = disk_bytes();
  uint8_t* from = l.tabs[kTabCode].base;
  trace("Swapping level to disk.\n", true);
  // Nothing has been changed yet, so after a failed write the level simply stays in memory.
  if (!write_at(from, size, offset)) return 0;
  l.pos = static_cast<long>(offset);
  MaxSwapFileSize = std::max(MaxSwapFileSize, offset + size);
  std::memmove(from, from + size, static_cast<std::size_t>(WkSpc.next - (from + size)));
  SizeMemMoved -= size;
  // Newer saved levels lie above the gap and slide down with the current one, so their stored
  // bases move by the same distance.
  for (std::size_t i = static_cast<std::size_t>(oldest) + 1; i < WorkHead.size(); ++i)
    move_bases(WorkHead[i].tabs, -static_cast<long>(size));
  MovePointers(-static_cast<long>(size));
  uWkSpcMakeFree(size);
  return 1;
}

int uTabSwapInALevel(long position) {
  const uTabLevel* level = nullptr;
  for (const uTabLevel& l : WorkHead)
    if (l.pos == position) level = &l;
  if (!level || position < 0) return -1;
  const uint32_t size = level_bytes(level->tabs);
  // Empties the whole pool above the fixed part. This relies on the current level being released
  // and on no saved level being in memory, which holds because older levels go to disk first.
  uWkSpcMakeFree(static_cast<uint32_t>(WkSpc.next - EndFixedLoc));
  uint8_t* at = nullptr;
  if (uWkSpcGetMem(size, &at) != 0) read_back_failed();
  trace("Reading level from disk.\n", false);
  if (!read_at(at, size, static_cast<unsigned long>(position))) {
    uWkSpcMakeFree(size);
    // The memory was just given back, so no table may keep an address in it.
    for (TabDesc& d : TabCtrl) d.base = nullptr;
    read_back_failed();
  }
  return 0;
}

// Brings the caller's level back beneath the running one. Answers 0 when it is in memory or there
// is none, 1 when room is short or the read fails.
int uTabPreviousInMem() {
  if (WorkHead.empty() || WorkHead.back().pos < 0) return 0;
  for (const uTabLevel& l : WorkHead)
    if (l.pos < 0) return 0;
  uTabLevel& l = WorkHead.back();
  const uint32_t size = level_bytes(l.tabs);
  uint8_t* room = nullptr;
  if (uWkSpcGetMem(size, &room) != 0) return 1;
  uint8_t* bottom = EndFixedLoc;
  const std::size_t current = static_cast<std::size_t>(room - bottom);
  // The new room is at the top, but the caller belongs at the bottom, so the current level moves
  // up by the caller's size first.
  std::memmove(bottom + size, bottom, current);
  if (!read_at(bottom, size, static_cast<unsigned long>(l.pos))) {
    // Undoes the shift; the pointers were not yet changed, so the current level goes on as before.
    std::memmove(bottom, bottom + size, current);
    uWkSpcMakeFree(size);
    return 1;
  }
  l.pos = kSwapInMemory;
  MovePointers(static_cast<long>(size));
  return 0;
}

void uTabLockLevel() { CurPosOnFile = kSwapLocked; }
void uTabUnLockLevel() { CurPosOnFile = kSwapInMemory; }
// Needed once the locked level has been pushed, since uTabUnLockLevel changes only the mark of the
// current one.
void uTabUnlockPrevLevel() {
  if (!WorkHead.empty() && WorkHead.back().pos == kSwapLocked) WorkHead.back().pos = kSwapInMemory;
}

// Bases in the caller's level, in the order numbers, nvar, svar, sxtra, strings; all null without
// a saved level. They are usable only while that level is in memory, which uTabPreviousInMem
// arranges.
void uTabNextSwapPtrs(uint8_t* bases[5]) {
  const LevelTab which[5] = {kTabNumbers, kTabNvar, kTabSvar, kTabSxtra, kTabStrings};
  for (int i = 0; i < 5; ++i) bases[i] = WorkHead.empty() ? nullptr : WorkHead.back().tabs[which[i]].base;
}

int uTabSwapsOnDisk() {
  return static_cast<int>(std::count_if(WorkHead.begin(), WorkHead.end(), [](const uTabLevel& l) { return l.pos >= 0; }));
}
// The one added is the current level, which is not in the chain: three saved levels with one on
// disk give 3.
int uTabSwapsInMemory() { return static_cast<int>(WorkHead.size()) - uTabSwapsOnDisk() + 1; }
unsigned long uTabMaxBytesOnDisk() { return MaxSwapFileSize; }
int saved_level_count() { return static_cast<int>(WorkHead.size()); }
const uTabLevel& saved_level(int i) { return WorkHead.at(static_cast<std::size_t>(i)); }

// Swap file.

int uSWwint(int value) {
  if (swap_fd < 0) return -1;
  return write(swap_fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value) ? 0 : -1;
}

int uSWrint(int* value) {
  if (swap_fd < 0) return -1;
  return read(swap_fd, value, sizeof *value) == static_cast<ssize_t>(sizeof *value) ? 0 : -1;
}

int swap_file_descriptor() { return swap_fd; }

// Takes over fd and closes a different one held before; -1 leaves no swap file, and uSWPopen makes
// a new one when next needed.
void swap_file_adopt(int fd) {
  if (swap_fd >= 0 && swap_fd != fd) close(swap_fd);
  swap_fd = fd;
}

void program_levels_reset() {
  swap_file_adopt(-1);
  WorkHead.clear();
  for (auto& r : spos) r.reset();
  std::fill(std::begin(restart), std::end(restart), 0);
  CurPosOnFile = kSwapInMemory;
  MaxSwapFileSize = 0;
}
