// The shared area of an installation: the records and offsets that every job,
// the monitor and the clean-up daemon agree on.
//
// An installation is an anchor segment of 2100 bytes (fields big-endian), a
// main segment that begins with the master header M_HDR and holds the tables
// in a fixed order, and a semaphore set of 6 + E semaphores; or one shared
// file holding the anchor image in its first 2100 bytes and the main segment
// after it. The master header and the table records are in the machine's own
// byte order. Offsets in the header count from the start of the main segment
// (from the start of the file in shared-file mode).
//
// Main segment, each table where the one before ends (S job slots, L lock
// entries a partition, P partitions, F file control entries):
//   M_HDR 160 | job table 8 + 100 S | lock table 4 + P L 32 (40 with large
//   files: the 8-byte high halves follow all partitions) | lock queue 404 |
//   file control 4 + F (S/8 + 33), rounded up to 4 | procedure library |
//   user memory 4 + size rounded up to 4 | six SEMREC, 144 | swap stacks
//   340 S (only with kMhdrSwapStacks).
//
// A reader could break: any size or offset below is read by other processes,
// also by programs of other builds; they are fixed by the static_asserts.
#pragma once

#include <cstddef>
#include <cstdint>

// Keys. A numbered installation n (BBSHMKEY) with C = 2 x BBMAXMULTISHM
// uses 8000 + n (+ C/2 with large files), that + C and that + 2C, and for
// the message queue between its jobs that + 3C, a queue of its own. The
// installation of the default keys, and every shared-file installation,
// use queue 9998.
constexpr int kAnchorKeyDefault = 7010;
constexpr int kAnchorKeyLarge = 7020;
constexpr int kNumberedKeyBase = 8000;
constexpr int kDefaultMaxMultiShm = 100;
constexpr int kJobMsgQueueKey = 9998;

// The mode of every object the users of an installation share (the
// segments, the semaphore set, the shared file, the job-message queue, port
// queues and port files, the link table, the procedure-library file): the
// owner and the installation's group only. The group is the anchor's, or
// the shared file's; whoever makes one of these objects gives it that group.
constexpr unsigned kSharedObjectMode = 0660;

struct ShmKeys {
  int anchor = kAnchorKeyDefault;
  int main = kAnchorKeyDefault + 1;
  int sem = kAnchorKeyDefault + 2;
  int queue = kJobMsgQueueKey;  // the job-message queue of a shared-memory installation
};

// C of the key arithmetic from the BBMAXMULTISHM value (0 when unset).
inline int installation_key_range(int max_multi_shm) {
  return 2 * (max_multi_shm < 1 ? 1 : max_multi_shm);
}

// The keys of an installation: large selects the large-file range, n > 0 an
// installation number with c as above. false when n is beyond c / 2.
inline bool SetShmKeys(bool large, int n, int c, ShmKeys& keys) {
  const int plain = large ? kAnchorKeyLarge : kAnchorKeyDefault;
  keys = {plain, plain + 1, plain + 2};
  if (n <= 0) return true;
  if (n > c / 2) return false;
  const int anchor = kNumberedKeyBase + n + (large ? c / 2 : 0);
  keys = {anchor, anchor + c, anchor + 2 * c, anchor + 3 * c};
  return true;
}

// Anchor segment: byte offsets of its big-endian fields.
constexpr std::size_t kAnchorSize = 2100;
constexpr std::size_t kAnchorShlibFlag = 2000;  // u8
constexpr std::size_t kAnchorMainSize = 2004;   // u32
constexpr std::size_t kAnchorObitPid = 2008;    // u32, written by the daemon
constexpr std::size_t kAnchorMagic = 2012;      // u32, validates the next two
constexpr std::size_t kAnchorExtraSems = 2016;  // u32, 0..kMaxExtraSems
constexpr std::size_t kAnchorSemSaving = 2020;  // u32, 0 or 1
constexpr uint32_t kAnchorMagicValue = 123456789;
constexpr int kMaxExtraSems = 1024;

// Master header flags.
constexpr uint32_t kMhdrShlibTrace = 4;
constexpr uint32_t kMhdrSwapStacks = 8;
constexpr uint32_t kMhdrRealInodes = 16;

struct M_HDR {
  uint32_t job_off;     // job table
  uint32_t lock_off;    // lock table
  uint32_t lockq_off;   // lock queue area
  uint32_t fc_off;      // file control table
  uint32_t shlib_off;   // shared procedure library
  uint32_t umem_off;    // user memory
  uint16_t njobs;       // job slots
  uint16_t nlocks;      // lock entries a partition
  uint16_t nfiles;      // file control entries
  uint16_t nlockq;      // lock queue entries, always 50
  uint16_t umem_size;   // user memory bytes, low 16 bits
  uint16_t nfg;         // foreground job slots
  uint8_t reserved36[80];
  uint32_t tas_off;     // the six SEMREC records
  uint8_t reserved120[6];
  uint16_t nbg;         // background job slots
  uint32_t serial;      // serial counter, under semaphore kSemSign
  uint32_t flags;       // kMhdr... bits
  uint32_t swap_off;    // swap-stack area (with kMhdrSwapStacks)
  uint32_t shlib_changes;  // moves before every change of the procedure
                           // library, under semaphore kSemSproc
  uint8_t reserved144[16];
};
static_assert(sizeof(M_HDR) == 160);
static_assert(offsetof(M_HDR, lock_off) == 4 && offsetof(M_HDR, lockq_off) == 8);
static_assert(offsetof(M_HDR, fc_off) == 12 && offsetof(M_HDR, shlib_off) == 16);
static_assert(offsetof(M_HDR, umem_off) == 20 && offsetof(M_HDR, njobs) == 24);
static_assert(offsetof(M_HDR, nlocks) == 26 && offsetof(M_HDR, nfiles) == 28);
static_assert(offsetof(M_HDR, nlockq) == 30 && offsetof(M_HDR, umem_size) == 32);
static_assert(offsetof(M_HDR, nfg) == 34 && offsetof(M_HDR, tas_off) == 116);
static_assert(offsetof(M_HDR, nbg) == 126 && offsetof(M_HDR, serial) == 128);
static_assert(offsetof(M_HDR, flags) == 132 && offsetof(M_HDR, swap_off) == 136);
static_assert(offsetof(M_HDR, shlib_changes) == 140);

// Job table: header {u16 slots, u16 slots reserved for fixed terminal
// numbers, u16 0, u16 foreground slots}; job n (from 1) at 8 + (n - 1) 100.
constexpr std::size_t kJobTableHeader = 8;
constexpr std::size_t kJobTableReserved = 2;  // u16 in the header
constexpr std::size_t kJobTableForeground = 6;

// Job type bits.
constexpr uint16_t kJobForeground = 1;
constexpr uint16_t kJobQuery = 2;
constexpr uint16_t kJobBackground = 4;
constexpr uint16_t kJobScreenManager = 16;
constexpr uint16_t kJobGraphicalClient = 32;
constexpr uint16_t kJobComponent = 64;
constexpr uint16_t kJobStatementFields = 128;
constexpr uint16_t kJobBrowser = 0x100;
// Job status bits.
constexpr uint32_t kJobAtKeyboard = 1;
constexpr uint32_t kJobWaitingForLock = 2;
constexpr uint16_t kJobNoTerminal = 65535;

struct JOBREC {
  uint32_t pid;
  uint32_t status;      // kJobAtKeyboard, kJobWaitingForLock
  uint16_t in_use;      // 1 in use
  uint16_t type;        // kJob... type bits
  char login[16];
  char program[16];     // "NONE" at start
  char device[10];      // terminal without "/dev/", "REDIRECT", "TCP", ...
  uint16_t sys4;        // terminal number, kJobNoTerminal when none
  uint16_t prev_line;   // previous traced line
  char bbuser[10];
  char machine[10];
  uint16_t physical;    // 1 when the traced value is a physical line
  uint16_t cur_line;    // current traced line or position
  uint8_t shproc[14];   // current shared procedure, packed
  uint8_t reserved[4];
};
static_assert(sizeof(JOBREC) == 100);
static_assert(offsetof(JOBREC, status) == 4 && offsetof(JOBREC, in_use) == 8);
static_assert(offsetof(JOBREC, type) == 10 && offsetof(JOBREC, login) == 12);
static_assert(offsetof(JOBREC, program) == 28 && offsetof(JOBREC, device) == 44);
static_assert(offsetof(JOBREC, sys4) == 54 && offsetof(JOBREC, prev_line) == 56);
static_assert(offsetof(JOBREC, bbuser) == 58 && offsetof(JOBREC, machine) == 68);
static_assert(offsetof(JOBREC, physical) == 78 && offsetof(JOBREC, cur_line) == 80);
static_assert(offsetof(JOBREC, shproc) == 82 && offsetof(JOBREC, reserved) == 96);

// Lock table: header {u16 entries a partition, u16 active count}, then the
// partitions, partition 0 first; with large files one LOCKHIGH per entry of
// all partitions after them, entry k of partition p at p L + k.
constexpr std::size_t kLockTableHeader = 4;
constexpr std::size_t kLockTableActive = 2;  // u16 in the header
constexpr int kSharedFileMaxLocks = 224;

struct LOCKREC {
  uint32_t pid;
  int32_t id;           // 1..32767 from LOCK, -2 the automatic key lock
  uint32_t first;       // first byte, low 32 bits
  uint32_t last;        // last byte (inclusive), low 32 bits
  uint16_t in_use;
  uint16_t job;         // owner's job number, from 1
  char name[10];        // prefix and upper-cased name, not terminated
  uint8_t unused[2];
};
static_assert(sizeof(LOCKREC) == 32);
static_assert(offsetof(LOCKREC, id) == 4 && offsetof(LOCKREC, first) == 8);
static_assert(offsetof(LOCKREC, last) == 12 && offsetof(LOCKREC, in_use) == 16);
static_assert(offsetof(LOCKREC, job) == 18 && offsetof(LOCKREC, name) == 20);

struct LOCKHIGH {
  uint32_t first_high;
  uint32_t last_high;
};
static_assert(sizeof(LOCKHIGH) == 8);

// Lock queue area: header {u16 50}, 50 entries of 8 bytes. Jobs use the
// first word of an entry as a key file's change counter (files/block_cache.h)
// and the second for lock waits and guard fronts (files/lock_table.h).
constexpr int kLockQueueEntries = 50;
constexpr std::size_t kLockQueueSize = 4 + kLockQueueEntries * 8;

// File control table: header {u16 F}; F FCREC; then F job maps of
// S/8 + 1 bytes. Job n is bit (n - 1) mod 8 of byte (n - 1) / 8.
constexpr std::size_t kFcTableHeader = 4;

struct FCREC {
  uint32_t inode;
  uint32_t device;
  uint16_t exclusive;
  uint16_t count;       // jobs whose bit is set
  char name[20];        // last path component, terminated
};
static_assert(sizeof(FCREC) == 32);
static_assert(offsetof(FCREC, device) == 4 && offsetof(FCREC, exclusive) == 8);
static_assert(offsetof(FCREC, count) == 10 && offsetof(FCREC, name) == 12);

inline std::size_t fc_map_size(int job_slots) { return static_cast<std::size_t>(job_slots / 8 + 1); }
inline bool fc_job_bit(const unsigned char* map, int job) {
  return (map[(job - 1) / 8] >> ((job - 1) % 8)) & 1;
}
inline void fc_set_job_bit(unsigned char* map, int job) {
  map[(job - 1) / 8] = static_cast<unsigned char>(map[(job - 1) / 8] | (1u << ((job - 1) % 8)));
}
inline void fc_clear_job_bit(unsigned char* map, int job) {
  map[(job - 1) / 8] = static_cast<unsigned char>(map[(job - 1) / 8] & ~(1u << ((job - 1) % 8)));
}

// Procedure library: a chain of blocks, each this header and length body
// bytes, the next at 8 + length; the area's last u32 is 0xFFFFFFFF. A new
// area is one free block of the area's size - 12.
constexpr uint32_t kShlibFree = 0;
constexpr uint32_t kShlibModule = 1;
constexpr uint32_t kShlibEnd = 0xFFFFFFFFu;
struct SHLIBBLOCK {
  uint32_t state;       // kShlibFree or kShlibModule
  uint32_t length;      // body bytes
};
static_assert(sizeof(SHLIBBLOCK) == 8);
static_assert(offsetof(SHLIBBLOCK, length) == 4);

// Test-and-set record: one for each of semaphores 0 to 5.
constexpr uint32_t kSemRecMagic = 77777777;
constexpr int kSemRecCount = 6;

struct SEMREC {
  uint32_t magic;       // kSemRecMagic: the record is valid only with it
  uint32_t spin;        // exchanged atomically with 1
  uint32_t holder;      // process id, 0 free
  uint32_t last;        // last holder
  uint32_t ops;         // operation count
  uint32_t waiting;     // waiting count
};
static_assert(sizeof(SEMREC) == 24);
static_assert(offsetof(SEMREC, spin) == 4 && offsetof(SEMREC, holder) == 8);
static_assert(offsetof(SEMREC, last) == 12 && offsetof(SEMREC, ops) == 16);
static_assert(offsetof(SEMREC, waiting) == 20);
constexpr std::size_t kSemRecArea = kSemRecCount * sizeof(SEMREC);
static_assert(kSemRecArea == 144);

// Swap-stack record of one job: 20 entries of a type byte and 16 name bytes.
constexpr std::size_t kSwapStackEntry = 17;
constexpr std::size_t kSwapStackRec = 20 * kSwapStackEntry;
static_assert(kSwapStackRec == 340);

// Semaphores of the set: 1 when free; lock partition p (from 1) is 5 + p.
constexpr int kSemLock = 0;
constexpr int kSemJob = 1;
constexpr int kSemSproc = 2;
constexpr int kSemFile = 3;
constexpr int kSemSign = 4;
constexpr int kSemMsg = 5;
constexpr int kFixedSems = 6;
inline int lock_partition_sem(int partition) { return partition == 0 ? kSemLock : 5 + partition; }

// Offsets from the start of the main segment (of the file in shared-file
// mode), entries counted from 0; locks over all partitions, whose count is
// lock_entries.
inline std::size_t job_record_offset(const M_HDR& h, int n) {
  return h.job_off + kJobTableHeader + static_cast<std::size_t>(n) * sizeof(JOBREC);
}
inline std::size_t lock_entry_offset(const M_HDR& h, int n) {
  return h.lock_off + kLockTableHeader + static_cast<std::size_t>(n) * sizeof(LOCKREC);
}
inline std::size_t lock_high_offset(const M_HDR& h, int lock_entries, int n) {
  return lock_entry_offset(h, lock_entries) + static_cast<std::size_t>(n) * sizeof(LOCKHIGH);
}
inline std::size_t fc_entry_offset(const M_HDR& h, int n) {
  return h.fc_off + kFcTableHeader + static_cast<std::size_t>(n) * sizeof(FCREC);
}
inline std::size_t fc_map_offset(const M_HDR& h, int n) {
  return fc_entry_offset(h, h.nfiles) + static_cast<std::size_t>(n) * fc_map_size(h.njobs);
}

// Shared-file mode: the guards are one-byte record locks beyond the data.
constexpr long kShareGuardLocks = 300002;
constexpr long kShareGuardJobs = 300004;
constexpr long kShareGuardFiles = 300006;
