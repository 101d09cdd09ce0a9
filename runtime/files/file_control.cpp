/*
 * Tracks which jobs hold which files, so that an exclusive open can be refused while the file is
 * in use. Each entry of a guarded table pairs a file's inode and device with a count of jobs, an
 * exclusive flag and a bit map of job numbers, while a per-process list notes the file of each
 * channel. An open goes through runtime_register, which picks the lock server, the table or just
 * the list; a close works from the inode and device noted for the channel. Places set aside by
 * uFreezeICB still count as uses when a file is released.
 */
#include "files/file_control.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>

#include "base/base_hooks.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/program_name.h"
#include "files/channels.h"
#include "files/lock_table.h"
#include "files/m47_client.h"
#include "qrt/byte_order.h"
#include "store/store_state.h"

namespace {

constexpr const char* kFullText = "The file control table has become full";

struct FcLayer {
  FcArea area;
  bool attached = false;
  int job = 0;
  FcInode* list = nullptr;  // null: the workspace's channel inode table
  int place_count = 0;
  // Gets the count so far and returns the new total; uFCshm installs uFCFreezeFileCount here.
  int (*count_more)(int so_far, uint32_t inode, uint32_t device) = nullptr;
  FILE* table_log = nullptr;
  // A registration found the table full: announced once the guard is back.
  bool table_full = false;
  bool table_log_failed = false;
};

FcLayer g;

// The inode list: the workspace's table moves with a new layout, so it is
// read each time.
std::span<FcInode> places() {
  FcInode* base = g.list ? g.list : reinterpret_cast<FcInode*>(uICB);
  if (!base) return {};
  return {base, static_cast<std::size_t>(g.place_count)};
}

// A multiple of 8 gets one byte more than it needs: 20 slots take 3 bytes, and 16 slots also take
// 3. job_map steps by this size, so a change moves every map after the first.
std::size_t map_size() { return static_cast<std::size_t>(g.area.slots) / 8 + 1; }

FCREC* entry(int i) { return reinterpret_cast<FCREC*>(g.area.area + kFcTableHeader) + i; }

// The maps lie after all the entries, one for each entry in the same order. With 100 slots a map
// has 13 bytes, so the map of entry 2 starts 26 bytes after the last FCREC.
uint8_t* job_map(int i) {
  return g.area.area + kFcTableHeader + static_cast<std::size_t>(g.area.files) * sizeof(FCREC) +
         static_cast<std::size_t>(i) * map_size();
}

// Job numbers start at 1: job 10 is bit 1 of byte 1. A number outside 1 to slots reads as not set,
// and set_bit and unset_bit ignore it.
bool test_bit(int i, int job) {
  if (job < 1 || job > g.area.slots) return false;
  return job_map(i)[(job - 1) / 8] & (1u << ((job - 1) % 8));
}
void set_bit(int i, int job) {
  if (job >= 1 && job <= g.area.slots) job_map(i)[(job - 1) / 8] |= static_cast<uint8_t>(1u << ((job - 1) % 8));
}
void unset_bit(int i, int job) {
  if (job >= 1 && job <= g.area.slots)
    job_map(i)[(job - 1) / 8] &= static_cast<uint8_t>(~(1u << ((job - 1) % 8)));
}
void clear_all_bits(int i) { std::memset(job_map(i), 0, map_size()); }

void recount(int i) {
  int n = 0;
  for (int job = 1; job <= g.area.slots; ++job) n += test_bit(i, job);
  entry(i)->count = static_cast<uint16_t>(n);
}

int take() { return g.area.take ? g.area.take() : 0; }
void give(bool changed) {
  if (g.area.give) g.area.give(changed);
}

// The entry of the file, else the first free one; -1 (announced) when the
// table is full. Inside the guard.
int find_entry(uint32_t inode, uint32_t device) {
  int free_at = -1;
  for (int i = 0; i < g.area.files; ++i) {
    FCREC* e = entry(i);
    // There cannot be more jobs than slots, so such a count is rebuilt from the bit map before it
    // is used.
    if (e->count > g.area.slots) recount(i);
    if (e->count == 0) {
      // The scan goes on past a free entry, since the file may have its entry further on; stopping
      // here could give one file two entries.
      if (free_at < 0) free_at = i;
    } else if (e->inode == inode && e->device == device) {
      return i;
    }
  }
  if (free_at < 0) g.table_full = true;
  return free_at;
}

// A channel of 0 or above is its own index. A negative one asks for a search: with inode and
// device both 0 it finds the first free place, otherwise the first place holding that file.
int place_of(int channel, uint32_t inode, uint32_t device) {
  std::span<FcInode> list = places();
  if (channel >= 0) return channel < static_cast<int>(list.size()) ? channel : -1;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const FcInode& p = list[k];
    if (inode == 0 && device == 0 ? p.inode == 0 && p.device == 0 : p.inode == inode && p.device == device)
      return static_cast<int>(k);
  }
  return -1;
}

void note_place(int channel, uint32_t inode, uint32_t device) {
  int k = place_of(channel, channel >= 0 ? inode : 0, channel >= 0 ? device : 0);
  if (k >= 0) places()[static_cast<std::size_t>(k)] = {inode, device};
}

// Places of this process holding the file, stopping above 1, with what the
// count callback adds.
int uFCno_open(uint32_t inode, uint32_t device) {
  int n = 0;
  for (const FcInode& p : places())
    if (p.inode == inode && p.device == device && ++n > 1) break;
  if (g.count_more && n <= 1) n = g.count_more(n, inode, device);
  return n;
}

void store_name(FCREC* e, const char* name) {
  std::memset(e->name, 0, sizeof e->name);
  if (name) std::memcpy(e->name, name, strnlen(name, sizeof e->name - 1));
}

int register_file(uint32_t inode, uint32_t device, const char* name, int channel, bool exclusive) {
  if (!g.attached) {
    note_place(channel, inode, device);
    return 0;
  }
  if (take() != 0) return -1;
  const int i = find_entry(inode, device);
  if (i < 0) {
    give(false);
    if (g.table_full && g.area.message) g.area.message(kFullText);
    g.table_full = false;
    return -1;
  }
  FCREC* e = entry(i);
  // Any holder blocks an exclusive open, and an exclusive holder blocks every open, even when that
  // holder is this same job.
  if (e->count > 0 && (exclusive || e->exclusive)) {
    give(false);
    return -1;
  }
  e->inode = inode;
  e->device = device;
  if (exclusive) {
    e->exclusive = 1;
    clear_all_bits(i);
    set_bit(i, g.job);
    e->count = 1;
  } else if (!test_bit(i, g.job)) {
    // count is the number of jobs, not of opens: a job sharing the file on two channels adds 1 in
    // all.
    set_bit(i, g.job);
    ++e->count;
  }
  store_name(e, name);
  give(true);
  // Noted only after success, so a refused open leaves the channel's place as it was.
  note_place(channel, inode, device);
  return 0;
}

const char* last_component(const char* name) {
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  return base;
}

const char* channel_name(int channel) {
  return uCCB && channel >= 0 && channel < MAX_CHAN ? uCCB[channel].name : "";
}

// Unset or exactly "Y" means on; any other value, a small "y" too, turns registration off.
bool registration_on() {
  const char* v = uGETenv("BBEXCL");
  return !v || std::strcmp(v, "Y") == 0;
}

// The lock server's key of a file: (device table index << 24) | inode; -1
// when the device table is full.
int64_t server_key(uint32_t inode, uint32_t device) {
  int error = 0;
  const int index = map_dev(device, &error);
  if (error || index < 0) return -1;
  // Device index 2 and inode 5 give 0x02000005. The 64-bit result keeps -1 apart from every 32-bit
  // key.
  return static_cast<int64_t>((static_cast<uint32_t>(index) << 24) | inode);
}

// With the lock server the file's use is registered there.
int uFCserver_open(int channel, const struct stat& status, bool exclusive) {
  const auto inode = static_cast<uint32_t>(status.st_ino), device = static_cast<uint32_t>(status.st_dev);
  const int64_t key = server_key(inode, device);
  if (key < 0 || m47_add_use_count(static_cast<uint32_t>(key), exclusive) != 0) return -1;
  note_place(channel, inode, device);
  return 0;
}

int runtime_register(int channel, const char* name, const struct stat& status, bool exclusive) {
  const auto inode = static_cast<uint32_t>(status.st_ino), device = static_cast<uint32_t>(status.st_dev);
  // The lock server is tested first, so BBEXCL plays no part in an open registered there.
  if (uM47LOCKS()) return uFCserver_open(channel, status, exclusive);
  if (!registration_on()) {
    note_place(channel, inode, device);
    return 0;
  }
  const char* base = last_component(name);
  if (uGETenv("BBLOGFILETABLE")) {
    char text[400];
    std::snprintf(text, sizeof text, exclusive ? " Exclusive open - fname is %s,inode is %d"
                                               : " Shared open - fname is %s,inode is %d",
                  base, static_cast<int>(inode));
    uLogFileTable(text);
  }
  return exclusive ? QFC_ExclusiveFile(inode, device, base, channel) : QFC_ShareFile(inode, device, base, channel);
}

}  // namespace

void QFC_Init(const FcArea& area, int job) {
  g.area = area;
  // An area without memory, files or slots leaves the layer detached: register_file then only
  // notes the place and returns 0.
  g.attached = area.area != nullptr && area.files > 0 && area.slots > 0;
  g.job = job;
}

void QFC_UserNumber(int job) { g.job = job; }

void QFC_Init_Ext(FcInode* list, int place_count, int (*count)(int, uint32_t, uint32_t)) {
  g.list = list;
  g.place_count = place_count > 0 ? place_count : 0;
  g.count_more = count;
}

int QFC_ShareFile(uint32_t inode, uint32_t device, const char* name, int channel) {
  return register_file(inode, device, name, channel, false);
}

int QFC_ExclusiveFile(uint32_t inode, uint32_t device, const char* name, int channel) {
  return register_file(inode, device, name, channel, true);
}

int QFC_ReleaseFile(uint32_t inode, uint32_t device, int channel) {
  const int k = place_of(channel, inode, device);
  if (!g.attached) {
    if (k >= 0) places()[static_cast<std::size_t>(k)] = {};
    return 0;
  }
  if (take() != 0) return -1;
  int found = -1;
  for (int i = 0; i < g.area.files && found < 0; ++i)
    if (entry(i)->count > 0 && entry(i)->inode == inode && entry(i)->device == device) found = i;
  if (found < 0) {
    give(false);
    return -1;
  }
  FCREC* e = entry(found);
  if (e->exclusive) {
    e->inode = e->device = 0;
    e->exclusive = 0;
    e->count = 0;
    clear_all_bits(found);
  } else if (uFCno_open(inode, device) == 1 && test_bit(found, g.job)) {
    // The place being released is still in the list, so a count of 1 means it is the last. With a
    // file shared on channels 2 and 5, closing 2 counts 2 and keeps the bit; closing 5 counts 1
    // and clears it. Emptying the place before the count would upset this.
    unset_bit(found, g.job);
    if (e->count > g.area.slots) recount(found);
    else if (e->count > 0) --e->count;
  }
  if (k >= 0) places()[static_cast<std::size_t>(k)] = {};
  give(true);
  return 0;
}

void QFC_Clear() {
  for (FcInode& p : places()) p = {};
  if (!g.attached || take() != 0) return;
  for (int i = 0; i < g.area.files; ++i) {
    if (!test_bit(i, g.job)) continue;
    FCREC* e = entry(i);
    if (e->exclusive) {
      e->inode = e->device = 0;
      e->exclusive = 0;
      clear_all_bits(i);
    }
    unset_bit(i, g.job);
    // For an exclusive entry the map is empty by now, so this brings the count to 0 and frees the
    // entry.
    recount(i);
  }
  give(true);
}

void QFC_Finish() {
  // Must come before the area is dropped: afterwards the job's bits in the table could no longer
  // be reached.
  QFC_Clear();
  g.area = FcArea{};
  g.attached = false;
}

int QFC_FindFile(uint32_t inode, uint32_t device) {
  if (!g.attached) return 0;
  for (int i = 0; i < g.area.files; ++i)
    if (entry(i)->count > 0 && entry(i)->inode == inode && entry(i)->device == device) return test_bit(i, g.job);
  return 0;
}

void uFCclean(const int* jobs, int n) {
  if (!g.attached || take() != 0) return;
  for (int i = 0; i < g.area.files; ++i) {
    // Each entry is recounted first, since the test for a free one relies on count. Counts may
    // change even when no job is removed, so the table is given back as changed.
    recount(i);
    FCREC* e = entry(i);
    if (e->count == 0) continue;
    bool removed = false;
    for (int k = 0; k < n; ++k) {
      if (!test_bit(i, jobs[k])) continue;
      if (e->exclusive) clear_all_bits(i);
      else unset_bit(i, jobs[k]);
      removed = true;
    }
    // A live job's exclusive entry stays whole.
    if (removed) {
      e->exclusive = 0;
      recount(i);
    }
  }
  give(true);
}

bool QFC_attached() { return g.attached; }
int QFC_files() { return g.attached ? g.area.files : 0; }
FCREC* uFCentry(int i) { return g.attached && i >= 0 && i < g.area.files ? entry(i) : nullptr; }
bool uFCtest_bit(int i, int job) { return g.attached && test_bit(i, job); }

// Lists job numbers in rising order, cut at max. It neither takes the guard nor checks i, so
// get_files holds the guard and passes an index that uFCentry accepted.
int uFC_get_sys9(int i, int* list, int max) {
  int n = 0;
  for (int job = 1; job <= g.area.slots && n < max; ++job)
    if (test_bit(i, job)) list[n++] = job;
  return n;
}

int uFCguard_take() { return g.attached ? take() : 0; }
void uFCguard_give(bool changed) {
  if (g.attached) give(changed);
}

void uFCshm(int channels) { QFC_Init_Ext(nullptr, channels, uFCFreezeFileCount); }

int uFCshare(int channel, int, const struct stat& st) {
  return runtime_register(channel, channel_name(channel), st, false);
}

int uFCexclusive(int channel, int, const struct stat& st) {
  return runtime_register(channel, channel_name(channel), st, true);
}

int uFileIsOpen(const struct stat& st) {
  const auto inode = static_cast<uint32_t>(st.st_ino), device = static_cast<uint32_t>(st.st_dev);
  if (g.attached) {
    if (take() != 0) return 0;
    int open = 0;
    for (int i = 0; i < g.area.files && !open; ++i)
      open = entry(i)->count > 0 && entry(i)->inode == inode && entry(i)->device == device;
    give(false);
    return open;
  }
  // Detached, only this process's own places can be searched; the zero pair marks a free place and
  // never matches.
  for (const FcInode& p : places())
    if (p.inode == inode && p.device == device && (inode || device)) return 1;
  return 0;
}

namespace {
// The channel's use at the lock server is given back: exclusive for the
// open modes outside 3 to 5.
void server_release(int channel, FcInode& place) {
  // kind must still be the one from the open: 14 gives mode 4, a shared use, and 12 gives mode 2,
  // an exclusive one. Without a channel table the mode is 0, so exclusive.
  const int mode = uCCB ? uCCB[channel].kind % 10 : 0;
  if (const int64_t key = server_key(place.inode, place.device); key >= 0)
    (void)m47_sub_use_count(static_cast<uint32_t>(key), mode < 3 || mode > 5);
  place = {};
}
}  // namespace

void uFCclose(int channel) {
  std::span<FcInode> list = places();
  if (channel < 0 || channel >= static_cast<int>(list.size())) return;
  FcInode& p = list[static_cast<std::size_t>(channel)];
  if (p.inode == 0 && p.device == 0) return;
  if (uM47LOCKS()) {
    server_release(channel, p);
    return;
  }
  // A release can fail because the table has no entry, as when BBEXCL turned registration off. The
  // place is then emptied here, or uFCno_open would go on counting a closed channel.
  if (QFC_ReleaseFile(p.inode, p.device, channel) != 0) p = {};
}

// With the lock server the job's uses are given back there; otherwise its
// bits leave the file control table.
void uFCclear() {
  // Done before QFC_Clear, which empties the places that the server's keys are made from.
  if (uM47LOCKS()) {
    std::span<FcInode> list = places();
    for (std::size_t c = 0; c < list.size(); ++c)
      if (list[c].inode != 0 || list[c].device != 0) server_release(static_cast<int>(c), list[c]);
  }
  QFC_Clear();
}

void uLogFileTable(const char* text) {
  const char* file = uGETenv("BBLOGFILETABLE");
  if (!file || g.table_log_failed) return;
  if (!g.table_log) {
    g.table_log = std::fopen(file, "a");
    if (!g.table_log) {
      // Remembered so that a log that cannot be opened is announced once, not at every call.
      g.table_log_failed = true;
      char msg[400];
      std::snprintf(msg, sizeof msg, "\n Could not open %s  BBLOGFILETABLE\n\n", file);
      uCONstr(msg);
      uCONflush();
      return;
    }
  }
  std::time_t t = std::time(nullptr);
  char when[32];
  std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", std::localtime(&t));
  int32_t node = 0, line = 0, label = 0;
  if (base_hooks().current_position) base_hooks().current_position(&node, &line, &label);
  std::fprintf(g.table_log, "%s Pid %d Line %d In %s  %s\n", when, static_cast<int>(getpid()), static_cast<int>(line),
               uUprognam(), text);
  std::fflush(g.table_log);
}

namespace {

int freeze_levels = 0;  // levels in use or below one in use

FcInode* frozen(int level) {
  return reinterpret_cast<FcInode*>(uFrozenICB) + static_cast<std::size_t>(level) * static_cast<std::size_t>(MAX_CHAN);
}

bool same_table(int level) {
  std::span<FcInode> list = places();
  for (std::size_t k = 0; k < list.size(); ++k)
    if (frozen(level)[k].inode != list[k].inode || frozen(level)[k].device != list[k].device) return false;
  return true;
}

}  // namespace

void uFreezeICB() {
  if (!uFrozenICB || !uUsedFrozenICB) uRTERR(kErrNoFreezeLevel);
  int level = -1;
  for (int i = 0; i < freeze_levels && level < 0; ++i)
    if (!uUsedFrozenICB[i]) level = i;
  if (level < 0) {
    if (freeze_levels >= MAX_FREEZE) uRTERR(kErrNoFreezeLevel);
    level = freeze_levels++;
  }
  std::span<FcInode> list = places();
  // Each level has room for MAX_CHAN places, so the list must not be longer.
  std::copy(list.begin(), list.end(), frozen(level));
  uUsedFrozenICB[level] = 1;
  // The channels start empty, but the job's bits stay in the table. uFCFreezeFileCount counts the
  // copies, so releasing a shared file opened again at this level does not drop the bit its frozen
  // channel needs.
  for (FcInode& p : list) p = {};
}

void uThawICB() {
  if (!uFrozenICB || !uUsedFrozenICB) return;
  for (int i = 0; i < freeze_levels; ++i) {
    // Nothing is copied back: the current places must already equal a frozen level, and the first
    // match is the one released. With no match nothing changes.
    if (!uUsedFrozenICB[i] || !same_table(i)) continue;
    std::fill(frozen(i), frozen(i) + MAX_CHAN, FcInode{});
    // With levels 0 and 2 in use the count is 3; thawing level 2 drops it to 1, passing the unused
    // level 1.
    uUsedFrozenICB[i] = 0;
    // The count stays above every level in use only.
    while (freeze_levels > 0 && !uUsedFrozenICB[freeze_levels - 1]) --freeze_levels;
    return;
  }
}

int uGetFreezeCount() { return freeze_levels; }

int uFCFreezeFileCount(int count, uint32_t inode, uint32_t device) {
  if (!uFrozenICB || !uUsedFrozenICB) return count;
  for (int i = 0; i < freeze_levels; ++i) {
    if (!uUsedFrozenICB[i]) continue;
    for (int k = 0; k < MAX_CHAN; ++k)
      if (frozen(i)[k].inode == inode && frozen(i)[k].device == device && ++count > 1) return count;
  }
  return count;
}

// Fills 8 bytes, the inode and then the device; a channel out of range gives zeros.
void uFCset_inode(unsigned char* buffer, int channel) {
  std::span<FcInode> list = places();
  const FcInode p = channel >= 0 && channel < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(channel)]
                                                                           : FcInode{};
  uDGstulong(p.inode, buffer, 4);
  uDGstulong(p.device, buffer + 4, 4);
}
