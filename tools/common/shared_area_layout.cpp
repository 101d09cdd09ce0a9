/*
 * Turns configuration values into settings, settings into a map of consecutive tables, and the map
 * into pointers and headers. The order matters: read_install_settings gives the settings,
 * calc_mem_required derives the offsets in M_HDR and the total size, shmem_ptr applies those
 * offsets to the segment's address, and set_hdr_values writes through the resulting pointers.
 * M_HDR carries the layout between the last three, so its offsets and counts must come from the
 * same calculation.
 */
#include "common/shared_area_layout.h"

#include <cstdlib>
#include <cstring>

#include "qrt/config_access.h"

namespace {

// The whole text must be a number: "12x" is refused, though n is then already 12, so callers use n
// only after a true result. Null or empty text leaves n unset.
bool setting_number(const char* text, long& n) {
  if (!text || !*text) return false;
  char* end = nullptr;
  n = std::strtol(text, &end, 10);
  return *end == '\0';
}

bool begins_yes(const char* name) {
  const char* v = uGETenv(name);
  return v && (v[0] == 'Y' || v[0] == 'y');
}

// Works for any positive step: round_up(513, 512) is 1024, while 0 and exact multiples stay as
// they are.
std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Copying bytes lets p have any alignment.
void put16(unsigned char* p, int v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, sizeof w);
}

}  // namespace

void raise_setting(int& value, const char* text) {
  long n;
  if (setting_number(text, n) && n > value) value = static_cast<int>(n);
}

InstallSettings read_install_settings() {
  InstallSettings s;
  if (const char* v = uGETenv("BBSHARE")) s.share_file = v;
  if (const char* v = uGETenv("BBLARGEFILES")) s.large = v[0] == 'Y';
  // Unlike the raised settings below, this one replaces the default and can lower it: "8" gives 8
  // instead of 16.
  if (const char* v = uGETenv("BBNUSERS"); v && *v) s.users = std::atoi(v);
  // Both names raise one value, so the largest wins: from 100, BBCHAN 200 and BBNFILES 150 give
  // 200.
  raise_setting(s.files, uGETenv("BBCHAN"));
  raise_setting(s.files, uGETenv("BBNFILES"));
  raise_setting(s.locks, uGETenv("BBNLOCKS"));
  raise_setting(s.umem, uGETenv("BBSMEMORY"));
  raise_setting(s.jobs, uGETenv("BBNJOBS"));
  if (const char* v = uGETenv("BBSHLIB"); v && *v) s.shlib = std::atol(v);
  if (const char* v = uGETenv("BBSYS4SLOT"); v && *v) s.sys4_slots = std::atoi(v);
  if (begins_yes("BBSHLIBTRACE")) s.flags |= kMhdrShlibTrace;
  if (begins_yes("BBMONSWAPSTACK")) s.flags |= kMhdrSwapStacks;
  long n;
  if (setting_number(uGETenv("BBNUMSEMS"), n) && n >= 0 && n <= kMaxExtraSems) {
    s.extra_sems = static_cast<int>(n);
    s.sem_saving = true;
  }
  // Tested after BBNUMSEMS so that it has the last word on saving; the number of extra semaphores
  // stays.
  if (const char* v = uGETenv("BBSEMOPT")) {
    if (v[0] == 'Y') s.sem_saving = true;
    if (v[0] == 'N') s.sem_saving = false;
  }
  if (s.shared_file()) {
    s.extra_sems = 0;
    s.sem_saving = false;
  }
  if (const char* v = uGETenv("BBTESTANDSET")) s.test_and_set = v[0] == 'Y';
  return s;
}

std::size_t calc_mem_required(const InstallSettings& s, M_HDR& hdr) {
  hdr = M_HDR{};
  const int users = s.users;
  int jobs = s.jobs;
  int fixed = s.fixed_bg;
  // Without a job count a quarter of the users is taken: 16 users give 4 jobs and 20 slots, while
  // 8 users would give 2, so the fixed count 4 steps in and makes 12 slots.
  if (jobs == 0) {
    jobs = users / 4;
    if (jobs < 4) fixed = 4;
  }
  if (users == 0) fixed = 0;
  int slots = users + jobs;
  int background = jobs;
  if (fixed > 0) {
    slots = users + fixed;
    background = fixed;
  }
  int locks = s.locks;
  if (s.shared_file() && locks > kSharedFileMaxLocks) locks = kSharedFileMaxLocks;
  // The lock count applies to each partition: 50 locks with 3 extra semaphores reserve 200
  // entries, but the header records 50.
  const std::size_t partitions = 1 + static_cast<std::size_t>(s.extra_sems);
  const std::size_t lock_entry = sizeof(LOCKREC) + (s.large ? sizeof(LOCKHIGH) : 0);

  // Each offset is taken before its table's size is added, so the order of these steps is the
  // layout. In shared-file mode the offsets count from the start of the anchor.
  std::size_t at = (s.shared_file() ? kAnchorSize : 0) + sizeof(M_HDR);
  hdr.job_off = static_cast<uint32_t>(at);
  at += kJobTableHeader + sizeof(JOBREC) * static_cast<std::size_t>(slots);
  hdr.lock_off = static_cast<uint32_t>(at);
  at += kLockTableHeader + partitions * static_cast<std::size_t>(locks) * lock_entry;
  hdr.lockq_off = static_cast<uint32_t>(at);
  at += kLockQueueSize;
  hdr.fc_off = static_cast<uint32_t>(at);
  at += round_up(kFcTableHeader + static_cast<std::size_t>(s.files) * (fc_map_size(slots) + sizeof(FCREC)), 4);
  hdr.shlib_off = static_cast<uint32_t>(at);
  at += round_up(round_up(static_cast<std::size_t>(s.shlib > 0 ? s.shlib : 0), 512), 4);
  hdr.umem_off = static_cast<uint32_t>(at);
  at += 4 + round_up(static_cast<std::size_t>(s.umem), 4);
  hdr.tas_off = static_cast<uint32_t>(at);
  at += kSemRecArea;
  // The swap area exists only under this flag; shmem_ptr tests the same flag before using
  // swap_off.
  if (s.flags & kMhdrSwapStacks) {
    hdr.swap_off = static_cast<uint32_t>(at);
    at += kSwapStackRec * static_cast<std::size_t>(slots);
  }
  hdr.njobs = static_cast<uint16_t>(slots);
  hdr.nlocks = static_cast<uint16_t>(locks);
  hdr.nfiles = static_cast<uint16_t>(s.files);
  hdr.nlockq = kLockQueueEntries;
  hdr.umem_size = static_cast<uint16_t>(s.umem);
  hdr.nfg = static_cast<uint16_t>(users);
  hdr.nbg = static_cast<uint16_t>(background);
  hdr.flags = s.flags & (kMhdrShlibTrace | kMhdrSwapStacks);
  return at;
}

TablePtrs shmem_ptr(unsigned char* main, const M_HDR& hdr) {
  TablePtrs t;
  t.job = main + hdr.job_off;
  t.lock = main + hdr.lock_off;
  t.lockq = main + hdr.lockq_off;
  t.fc = main + hdr.fc_off;
  t.shlib = main + hdr.shlib_off;
  t.umem = main + hdr.umem_off;
  t.sems = reinterpret_cast<SEMREC*>(main + hdr.tas_off);
  t.swap = (hdr.flags & kMhdrSwapStacks) ? main + hdr.swap_off : nullptr;
  return t;
}

void set_hdr_values(const TablePtrs& t, const M_HDR& hdr, int sys4_slots, int umem_bytes) {
  put16(t.job, hdr.njobs);
  put16(t.job + kJobTableReserved, sys4_slots);
  put16(t.job + 4, 0);
  put16(t.job + kJobTableForeground, hdr.nfg);
  put16(t.lock, hdr.nlocks);
  put16(t.lock + kLockTableActive, 0);
  put16(t.lockq, hdr.nlockq);
  put16(t.fc, hdr.nfiles);
  const uint32_t size = static_cast<uint32_t>(umem_bytes);
  std::memcpy(t.umem, &size, sizeof size);
}
