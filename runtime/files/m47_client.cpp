/*
 * Takes and releases record locks and file use counts in shared memory kept by a lock server of
 * one of two revisions. m47_Init_Locks recognises the revision, attaches the areas, takes a
 * process slot and leaves all this in the one static Client, which the other calls need. m47_Lock
 * and m47_Unlock work on the locks area inside buffer_enter and buffer_leave. A blocked request
 * joins a waiting list, and the process that unlocks hands the lock over itself and sends a
 * message. Use counts and device numbers lie in the control area, under its semaphore.
 * m47_Finish_Locks gives the slot back and detaches.
 */
#include "files/m47_client.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Where each revision keeps its fields. Words are in machine order.
struct Layout {
  // The two tables below fill these fields by position, so a field added or moved here has to be
  // added or moved in both.
  int version;
  key_t base, control, locks, process, sems, holder;  // holder 0: the words lie in the control area
  // Control area: process slots (16-bit pids, or a bitmap), use-entry
  // capacity and counts, the device table, shared use entries from
  // shared_from, exclusive entry j at exclusive_base + 8 x (capacity - j).
  bool slot_bitmap;
  int slots_at, slot_first, slot_last;
  int holder_at, capacity_at, shared_at, exclusive_at, devices_at, shared_from, exclusive_base;
  // Locks area: counts, capacity and 28-byte entries; active entries from
  // the start, waiting entry w at capacity - w - 1.
  bool method_word;
  int lk_active, lk_waiting, lk_capacity, lk_entries;
  // Offsets within one lock entry; e_pid_bytes is the width of the pid field, 2 or 4.
  int e_pid, e_pid_bytes, e_slot, e_id, e_name, e_first, e_last, e_wait;
};

// The parts adjoin: 20 device words from 724 end at 804, where the shared use entries begin, and
// exclusive_base is one 8-byte entry below that.
constexpr Layout kRev300 = {300, 32000, 32001, 32002, 32003, 32011, 0, false, 96, 8, 299, 700, 716, 718, 720,
                            724, 804, 796, true, 16, 18, 20, 24, 0, 2, 2, 4, 6, 16, 20, 24};
// Here the slots are bits: slot 1007, the last, is in byte 220, just below the capacity word at
// 224.
constexpr Layout kRev210 = {210, 0, 1, 2, 4, 3, 5, true, 96, 8, 125 * 8 + 7, 0, 224, 226, 228,
                            232, 312, 304, false, 4, 6, 8, 12, 0, 4, 4, 6, 8, 20, 24, 18};

constexpr int kEntryBytes = 28;
constexpr int kUseBytes = 8;
constexpr int kNameBytes = 10;
constexpr int kDevices = 20;
constexpr int kSemaphores = 2;
constexpr int kAreaControl = 0, kAreaLocks = 1;
constexpr std::size_t kRev210LocksBytes = 2048, kHolderBytes = 32;
// Top bit of an active entry's id, set while others may be waiting for its range. Ids themselves
// therefore have 15 bits.
constexpr uint16_t kOthersWait = 0x8000;
constexpr uint16_t kUnlimitedWait = 65535;
constexpr uint32_t kMethodSemaphore = 100, kMethodExchange = 101, kMethodClaim = 102;
constexpr int kKindGranted = 0, kKindTimedOut = 1, kKindRetry = 3;
// The sender's pid in bytes 0 to 3 and the kind in 4 to 7; send_kind leaves the last four zero.
constexpr int kBodyBytes = 12;
// Limits the wait for the exchange and claim methods; the semaphore method waits without a limit.
constexpr auto kBufferPatience = std::chrono::seconds(30);

// A view of one attached area. A read past its end gives 0 and a write there is dropped, so
// callers test capacities and counts before they rely on the values.
struct Area {
  unsigned char* p = nullptr;
  std::size_t size = 0;
  bool fits(std::size_t at, std::size_t n) const { return p && at + n <= size; }
  uint16_t u16(int at) const {
    uint16_t v = 0;
    if (fits(static_cast<std::size_t>(at), 2)) std::memcpy(&v, p + at, 2);
    return v;
  }
  uint32_t u32(int at) const {
    uint32_t v = 0;
    if (fits(static_cast<std::size_t>(at), 4)) std::memcpy(&v, p + at, 4);
    return v;
  }
  void put16(int at, uint16_t v) {
    if (fits(static_cast<std::size_t>(at), 2)) std::memcpy(p + at, &v, 2);
  }
  void put32(int at, uint32_t v) {
    if (fits(static_cast<std::size_t>(at), 4)) std::memcpy(p + at, &v, 4);
  }
};

struct Client {
  bool attached = false;
  const Layout* rev = nullptr;
  pid_t pid = 0;
  int slot = 0;
  Area control, locks, holder;
  // check_fd stays open as long as the process is attached: closing it would drop the file lock on
  // this process's slot.
  int semid = -1, queue = -1, check_fd = -1;
  // Which semaphores this process has taken; m47_sdenter and m47_sdleave do nothing when the state
  // is already as asked.
  bool held[kSemaphores] = {};
  bool polling = false;
  bool during_attach = false;
  M47Abort abort = nullptr;
  int abort_value = 0;
};
Client c;

// Where the server is: the check files' directory and the offset of its keys.
struct Place {
  std::string directory = kM47Directory;
  key_t offset = 0;
};
Place place;

std::string check_file(const Layout* rev) {
  // The path constants begin with kM47Directory. That prefix is skipped and place.directory put
  // before the rest, so both constants must keep it.
  return place.directory + ((rev == &kRev300 ? kM47Rev3Check : kM47Rev2Check) + std::strlen(kM47Directory));
}

struct Message {
  long mtype;
  unsigned char body[kBodyBytes];
};

int abort_with(const char* text) {
  std::printf(c.during_attach ? "lock_ini_abort: %s\n\r" : "lock_abort: %s\n\r", text);
  std::fflush(stdout);
  if (c.during_attach) std::this_thread::sleep_for(std::chrono::seconds(2));
  // The callback may return. Its value is then passed back, and m47_Init_Locks gives it to its
  // caller.
  return c.abort ? c.abort(c.abort_value) : -1;
}

void say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// A server area by key: attached with its size, or nullptr when absent.
bool attach_area(key_t key, std::size_t create_size, Area* area) {
  key += place.offset;
  int id = shmget(key, 0, 0666);
  // Only an area with a create_size is created when missing; 0 means that the area has to exist
  // already.
  if (id < 0 && create_size > 0) id = shmget(key, create_size, 0666 | IPC_CREAT);
  if (id < 0) return false;
  shmid_ds ds{};
  if (shmctl(id, IPC_STAT, &ds) != 0) return false;
  void* p = shmat(id, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) return false;
  area->p = static_cast<unsigned char*>(p);
  // The size the system reports, not the one asked for, is what later range tests go by.
  area->size = ds.shm_segsz;
  return true;
}

void detach(Area* area) {
  if (area->p) shmdt(area->p);
  *area = Area{};
}

// Whether another process holds the 4 bytes at offset 4 of the file.
bool server_lock_held(int fd) {
  // lockf works from the file position, so the position is set first. A lock of this process
  // itself would not show in the test.
  if (lseek(fd, 4, SEEK_SET) < 0) return false;
  return lockf(fd, F_TEST, 4) != 0 && (errno == EACCES || errno == EAGAIN);
}

// The revision whose check file is locked by its server; 0 when neither is,
// -1 when neither check file opens.
int recognise() {
  bool opened = false;
  for (const Layout* rev : {&kRev300, &kRev210}) {
    // Opened for writing because m47_Init_Locks later locks a slot's bytes in this file and writes
    // the pid there.
    const int fd = open(check_file(rev).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    opened = true;
    if (server_lock_held(fd)) {
      c.rev = rev;
      c.check_fd = fd;
      return rev->version;
    }
    close(fd);
  }
  return opened ? 0 : -1;
}

// The control area's key gives 0 and the locks area's key gives 1, in both revisions: 32002 - 1 -
// 32000 = 1. The same number picks the semaphore.
int area_index(key_t key) { return static_cast<int>(key - 1 - c.rev->base); }

// The holder word of semaphore k.
void note_holder(int k, uint32_t slot) {
  Area& a = c.rev->holder ? c.holder : c.control;
  a.put32((c.rev->holder ? 0 : c.rev->holder_at) + 4 * k, slot);
}

// --- control area ---
int use_capacity() {
  const int cap = static_cast<int16_t>(c.control.u16(c.rev->capacity_at));
  const std::size_t room = static_cast<std::size_t>(c.rev->shared_from);
  // A capacity that is not positive or would run past the area counts as 0, which
  // m47_add_use_count treats as a full table.
  if (cap <= 0 || room + static_cast<std::size_t>(cap) * kUseBytes > c.control.size) return 0;
  return cap;
}
int shared_at(int j) { return c.rev->shared_from + kUseBytes * j; }
// Exclusive entries grow down from the end towards the shared ones. With revision 300 and a
// capacity of 10, entry 0 is at 876, the last place, and entry 1 at 868.
int exclusive_at(int j) { return c.rev->exclusive_base + kUseBytes * (use_capacity() - j); }

// Call it with the control semaphore held: the test for a free slot and the taking of it are
// separate steps.
bool take_slot() {
  const Layout& r = *c.rev;
  for (int s = r.slot_first; s <= r.slot_last; ++s) {
    if (r.slot_bitmap) {
      // The map starts with slot 8, hence the - 1: slot 8 is bit 128 of byte 96, slot 13 is bit 4
      // of the same byte.
      const int byte = r.slots_at + s / 8 - 1, bit = 128 >> (s % 8);
      if (!c.control.fits(static_cast<std::size_t>(byte), 1)) return false;
      if (c.control.p[byte] & bit) continue;
      c.control.p[byte] = static_cast<unsigned char>(c.control.p[byte] | bit);
    } else {
      const int at = r.slots_at + 2 * s;
      if (!c.control.fits(static_cast<std::size_t>(at), 2)) return false;
      if (c.control.u16(at) != 0) continue;
      c.control.put16(at, static_cast<uint16_t>(c.pid & 0xFFFF));
    }
    c.slot = s;
    return true;
  }
  return false;
}

// Needs the control semaphore too, since the bits of eight processes share one byte.
void free_slot() {
  const Layout& r = *c.rev;
  if (r.slot_bitmap) {
    const int byte = r.slots_at + c.slot / 8 - 1;
    if (c.control.fits(static_cast<std::size_t>(byte), 1))
      c.control.p[byte] = static_cast<unsigned char>(c.control.p[byte] & ~(128 >> (c.slot % 8)));
  } else {
    c.control.put16(r.slots_at + 2 * c.slot, 0);
  }
}

// --- locks area ---
struct Entry {
  uint32_t pid = 0;
  uint16_t slot = 0, id = 0, wait = 0;
  char name[kNameBytes] = {};
  uint32_t first = 0, last = 0;
};

int lock_capacity() {
  const int cap = static_cast<int16_t>(c.locks.u16(c.rev->lk_capacity));
  const std::size_t end = static_cast<std::size_t>(c.rev->lk_entries) + static_cast<std::size_t>(cap) * kEntryBytes;
  // Gives 0 unless all the entries fit in the area, which is what keeps the entry functions below
  // within it.
  return cap > 0 && end <= c.locks.size ? cap : 0;
}
int entry_at(int i) { return c.rev->lk_entries + kEntryBytes * i; }

Entry read_entry(int i) {
  const Layout& r = *c.rev;
  const int at = entry_at(i);
  Entry e;
  e.pid = r.e_pid_bytes == 2 ? c.locks.u16(at + r.e_pid) : c.locks.u32(at + r.e_pid);
  e.slot = c.locks.u16(at + r.e_slot);
  e.id = c.locks.u16(at + r.e_id);
  // The name is copied without the range test of u16 and u32, so i has to be below lock_capacity.
  std::memcpy(e.name, c.locks.p + at + r.e_name, kNameBytes);
  e.first = c.locks.u32(at + r.e_first);
  e.last = c.locks.u32(at + r.e_last);
  e.wait = c.locks.u16(at + r.e_wait);
  return e;
}

void write_entry(int i, const Entry& e) {
  const Layout& r = *c.rev;
  const int at = entry_at(i);
  std::memset(c.locks.p + at, 0, kEntryBytes);
  if (r.e_pid_bytes == 2) c.locks.put16(at + r.e_pid, static_cast<uint16_t>(e.pid));
  else c.locks.put32(at + r.e_pid, e.pid);
  c.locks.put16(at + r.e_slot, e.slot);
  c.locks.put16(at + r.e_id, e.id);
  std::memcpy(c.locks.p + at + r.e_name, e.name, kNameBytes);
  c.locks.put32(at + r.e_first, e.first);
  c.locks.put32(at + r.e_last, e.last);
  c.locks.put16(at + r.e_wait, e.wait);
}

void clear_entry(int i) { std::memset(c.locks.p + entry_at(i), 0, kEntryBytes); }

int active() { return static_cast<int16_t>(c.locks.u16(c.rev->lk_active)); }
int waiting() { return static_cast<int16_t>(c.locks.u16(c.rev->lk_waiting)); }
void set_active(int n) { c.locks.put16(c.rev->lk_active, static_cast<uint16_t>(n)); }
void set_waiting(int n) { c.locks.put16(c.rev->lk_waiting, static_cast<uint16_t>(n)); }
// Waiters fill the table from its end: with a capacity of 70, waiter 0 is entry 69 and waiter 1 is
// entry 68. Active entries grow towards them, and the table is full when the two lists meet.
int waiting_index(int w) { return lock_capacity() - w - 1; }

// The counts are the server's: usable only when they fit its capacity.
bool counts_sound() {
  const int cap = lock_capacity();
  return cap > 0 && active() >= 0 && waiting() >= 0 && active() + waiting() <= cap;
}

bool same_name(const Entry& a, const Entry& b) { return std::memcmp(a.name, b.name, kNameBytes) == 0; }
// Both ends belong to a range: 0-13 and 13-20 overlap, 0-13 and 14-20 do not.
bool overlap(const Entry& a, const Entry& b) { return a.first <= b.last && b.first <= a.last; }
bool own(const Entry& e) { return e.slot == c.slot; }
uint16_t bare_id(uint16_t id) { return id & static_cast<uint16_t>(~kOthersWait); }

// The identification a waiter's messages carry.
long ident_of(uint32_t pid) { return c.rev->version == 300 ? static_cast<long>(pid & 0xFFFF) : static_cast<long>(pid); }
// Revision 300 keeps 16 bits of the pid, so 70000 is stored as 4464. ident_of cuts it the same
// way, so a sender who knows only the entry still reaches the waiter.
uint32_t own_pid_field() { return c.rev->e_pid_bytes == 2 ? (static_cast<uint32_t>(c.pid) & 0xFFFF) : static_cast<uint32_t>(c.pid); }

// --- the lock buffer ---
uint32_t* claim_word(int k) { return reinterpret_cast<uint32_t*>(c.locks.p + 4 + 4 * k); }

uint32_t method() { return c.rev->method_word ? c.locks.u32(0) : kMethodSemaphore; }

bool buffer_enter() {
  const uint32_t m = method();
  // The semaphore way reports success without looking at the outcome of m47_sdenter; the other two
  // can give up and return false.
  if (m == kMethodSemaphore) {
    m47_sdenter(c.rev->locks);
    return true;
  }
  const auto give_up = std::chrono::steady_clock::now() + kBufferPatience;
  const uint32_t me = static_cast<uint32_t>(c.pid);
  while (std::chrono::steady_clock::now() < give_up) {
    if (m == kMethodExchange) {
      // The word is set to 1 whatever it was; an old value of 0 means that this process took it.
      if (__atomic_exchange_n(claim_word(0), 1u, __ATOMIC_ACQ_REL) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // Three claim words, each taken when free; all three held is the buffer.
    bool all = true;
    for (int k = 0; k < 3; ++k) {
      uint32_t zero = 0;
      __atomic_compare_exchange_n(claim_word(k), &zero, me, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
      all = all && __atomic_load_n(claim_word(k), __ATOMIC_ACQUIRE) == me;
    }
    if (all) return true;
    // Gives back the words this process did get. If two processes each kept a part, neither could
    // ever hold all three.
    for (int k = 0; k < 3; ++k) {
      uint32_t mine = me;
      __atomic_compare_exchange_n(claim_word(k), &mine, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return false;
}

bool buffer_leave() {
  const uint32_t m = method();
  if (m == kMethodSemaphore) {
    m47_sdleave(c.rev->locks);
    return true;
  }
  if (m == kMethodExchange) {
    __atomic_store_n(claim_word(0), 0u, __ATOMIC_RELEASE);
    return true;
  }
  // The last word must still carry this pid. Otherwise nothing is released, and
  // leave_buffer_checked prints a message.
  if (__atomic_load_n(claim_word(2), __ATOMIC_ACQUIRE) != static_cast<uint32_t>(c.pid)) return false;
  for (int k = 2; k >= 0; --k) __atomic_store_n(claim_word(k), 0u, __ATOMIC_RELEASE);
  return true;
}

void leave_buffer_checked() {
  if (!buffer_leave()) say("LOCK: lock lock failure\n\r");
}

void remove_active(int i) {
  const int n = active();
  // Later entries move down one place, so the list stays without gaps and in order. m47_Unlock
  // relies on this and looks at the same index again.
  for (int k = i; k + 1 < n; ++k) write_entry(k, read_entry(k + 1));
  clear_entry(n - 1);
  set_active(n - 1);
}

void remove_waiting(int w) {
  const int n = waiting();
  // Moves the newer waiters one place towards the end of the table, so a higher w still means a
  // later request.
  for (int k = w; k + 1 < n; ++k) write_entry(waiting_index(k), read_entry(waiting_index(k + 1)));
  clear_entry(waiting_index(n - 1));
  set_waiting(n - 1);
}

// The waiting place of this process's request, -1 when it is no longer
// waiting (it was handed the lock).
int own_waiting(const Entry& request) {
  for (int w = 0; w < waiting(); ++w) {
    const Entry e = read_entry(waiting_index(w));
    // The waiting flag is masked out of the id, and the slot tells this process's requests from
    // others with the same id.
    if (own(e) && bare_id(e.id) == request.id && same_name(e, request) && e.first == request.first) return w;
  }
  return -1;
}

void send_kind(long type, int kind) {
  Message m{type, {}};
  const uint32_t sender = static_cast<uint32_t>(c.pid), k = static_cast<uint32_t>(kind);
  std::memcpy(m.body, &sender, 4);
  std::memcpy(m.body + 4, &k, 4);
  // Sent while the lock buffer is held, so it must not block on a full queue; a failure is only
  // printed.
  if (msgsnd(c.queue, &m, kBodyBytes, IPC_NOWAIT) != 0) say("UNLOCK: Unable to send wake-up message\n\r");
}

// One message for this process: its kind, or -1 when none came (no wait)
// or the receive failed.
int receive_kind(bool wait) {
  Message m{};
  for (;;) {
    const ssize_t n = msgrcv(c.queue, &m, kBodyBytes, ident_of(static_cast<uint32_t>(c.pid)), wait ? 0 : IPC_NOWAIT);
    if (n >= 0) break;
    // A signal does not end the wait. ENOMSG is the normal answer when nothing has come and no
    // wait was asked for.
    if (errno == EINTR) continue;
    if (errno != ENOMSG) say("LOCK: msgrcv error\n");
    return -1;
  }
  uint32_t kind = 0;
  std::memcpy(&kind, m.body + 4, 4);
  return static_cast<int>(kind);
}

// Hands the released active entry i to the newest waiter for its range
// when nothing else blocks that waiter; true when it was handed over.
bool hand_over(int i) {
  const Entry released = read_entry(i);
  for (int w = waiting() - 1; w >= 0; --w) {
    Entry waiter = read_entry(waiting_index(w));
    if (own(waiter) || !same_name(waiter, released) || !overlap(waiter, released)) continue;
    bool blocked = false;
    for (int k = 0; k < active() && !blocked; ++k) {
      if (k == i) continue;
      const Entry other = read_entry(k);
      // The waiter's own active locks do not block it, the same rule m47_Lock applies.
      blocked = other.slot != waiter.slot && same_name(other, waiter) && overlap(other, waiter);
    }
    if (blocked) continue;
    // Taken out before the search for further waiters, or the waiter would find itself there.
    remove_waiting(w);
    bool more = false;
    for (int v = 0; v < waiting() && !more; ++v) {
      const Entry e = read_entry(waiting_index(v));
      more = same_name(e, waiter) && overlap(e, waiter);
    }
    // The mark is worked out anew for the new holder: with it, the next unlock looks for waiters
    // again; without it, that search is skipped.
    waiter.id = static_cast<uint16_t>(bare_id(waiter.id) | (more ? kOthersWait : 0));
    // The waiter takes the released entry's place, so the active count does not change.
    write_entry(i, waiter);
    send_kind(ident_of(waiter.pid), kKindGranted);
    return true;
  }
  return false;
}

}  // namespace

int m47ServerVersion() { return c.attached ? c.rev->version : 0; }
bool m47_attached() { return c.attached; }
int m47_process_slot() { return c.slot; }

void m47_sdenter(key_t key) {
  const int k = area_index(key);
  // Entering twice does not nest: the second call does nothing, and the first m47_sdleave releases
  // the semaphore.
  if (k < 0 || k >= kSemaphores || c.held[k]) return;
  // Waits for 0 and adds 1 in one atomic step, so 0 is free and 1 is taken. SEM_UNDO has the
  // system take the 1 back if the process ends while holding it.
  sembuf ops[2] = {{static_cast<unsigned short>(k), 0, 0}, {static_cast<unsigned short>(k), 1, SEM_UNDO}};
  while (semop(c.semid, ops, 2) != 0) {
    if (errno == EINTR) continue;
    std::printf("m47_sdenter: semop failure, errno = %d\n\r", errno);
    abort_with("m47_sdenter");
    return;
  }
  c.held[k] = true;
  note_holder(k, static_cast<uint32_t>(c.slot));
}

void m47_sdleave(key_t key) {
  const int k = area_index(key);
  if (k < 0 || k >= kSemaphores || !c.held[k]) return;
  // Cleared while the semaphore is still held; afterwards it could wipe out the number of the next
  // holder.
  note_holder(k, 0);
  sembuf op{static_cast<unsigned short>(k), -1, SEM_UNDO};
  while (semop(c.semid, &op, 1) != 0) {
    if (errno == EINTR) continue;
    std::printf("m47_sdleave: semop failure, errno = %d\n\r", errno);
    abort_with("m47_sdleave");
    return;
  }
  c.held[k] = false;
}

void m47_place_for_tests(const char* directory, key_t key_offset) {
  // These two are read only while attaching, so a change takes effect with the next
  // m47_Init_Locks.
  place.directory = directory;
  place.offset = key_offset;
}

int m47_Init_Locks(M47Abort abort, int value) {
  // A second call keeps the first attachment, together with its abort callback and value.
  if (c.attached) return 0;
  c = Client{};
  c.abort = abort;
  c.abort_value = value;
  c.during_attach = true;
  c.pid = getpid();
  const int found = recognise();
  if (found < 0) return abort_with("Opening m47 check file");
  if (found == 0) return abort_with("INIT_LOCKS: id server version");
  // Undoes what has been attached so far; detach passes over an area that was never attached. A
  // slot already taken must be given back first, because free_slot writes to the control area.
  auto fail = [](const char* said, const char* step) {
    if (said) say(said);
    detach(&c.control);
    detach(&c.locks);
    detach(&c.holder);
    if (c.check_fd >= 0) close(c.check_fd);
    c.check_fd = -1;
    return abort_with(step);
  };
  const Layout& r = *c.rev;
  if (!attach_area(r.control, 0, &c.control)) return fail("lock server  not running\n\r", "INIT_LOCKS: open control");
  if (c.control.size < static_cast<std::size_t>(r.shared_from) || c.control.p[0] == 255)
    return fail("Unable to attach to control area\n\r", "INIT_LOCKS: open control");
  c.semid = semget(r.sems + place.offset, kSemaphores, 0666);
  if (c.semid < 0) return fail("Unable to open semaphore area\n\r", "INIT_LOCKS: open control");
  if (r.holder && !attach_area(r.holder, kHolderBytes, &c.holder))
    return fail("Unable to open semaphore area\n\r", "INIT_LOCKS: open control");
  if (!attach_area(r.locks, r.version == 210 ? kRev210LocksBytes : 0, &c.locks))
    return fail("Unable to open locks area\n\r", "INIT_LOCKS: open locks");
  if (c.locks.size < static_cast<std::size_t>(r.lk_entries) || lock_capacity() == 0)
    return fail("Unable to attach to locks area\n\r", "INIT_LOCKS: open locks");
  if (r.method_word) {
    const uint32_t m = c.locks.u32(0);
    // buffer_enter treats a method that is neither semaphore nor exchange as the claim method, so
    // other values have to be turned away here.
    if (m != kMethodSemaphore && m != kMethodExchange && m != kMethodClaim)
      return fail("m47_open_locks: invalid lock_lock method\n\r", "INIT_LOCKS: open locks");
  }
  m47_sdenter(r.control);
  const bool slot = take_slot();
  m47_sdleave(r.control);
  if (!slot) return fail("m47_ini_pid: table full\n\r", "INIT_LOCKS: m47_pid");
  auto give_slot_back = [] {
    m47_sdenter(c.rev->control);
    free_slot();
    m47_sdleave(c.rev->control);
  };
  // Asked again because the server may have ended since recognise found its lock.
  if (!server_lock_held(c.check_fd)) {
    give_slot_back();
    return fail("lock server  not running\n\r", "INIT_LOCKS: m47_pid");
  }
  // Each slot has 4 bytes in the check file. The lowest slot, 8, starts at byte 32, clear of bytes
  // 4 to 7 that carry the server's lock.
  const off_t at = static_cast<off_t>(c.slot) * 4;
  if (lseek(c.check_fd, at, SEEK_SET) < 0 || lockf(c.check_fd, F_TLOCK, 4) != 0) {
    give_slot_back();
    return fail(nullptr, "Locking m47 check file");
  }
  const uint32_t pid = static_cast<uint32_t>(c.pid);
  if (pwrite(c.check_fd, &pid, 4, at) != 4) {
    give_slot_back();
    return fail(nullptr, "Writing to m47 check file");
  }
  c.queue = msgget(kM47QueueKey + place.offset, 0777);
  if (c.queue < 0) {
    give_slot_back();
    return fail(nullptr, "INIT_LOCKS: msgget");
  }
  // From here on abort_with uses its other label and does not pause.
  c.during_attach = false;
  c.attached = true;
  return 0;
}

void m47_Finish_Locks() {
  if (!c.attached) return;
  // Withdraws this process's waiting requests, for revision 210 only. Active locks are not
  // touched; m47_Unlock(0) releases them and has to be called while still attached.
  if (c.rev->version == 210 && buffer_enter()) {
    // Goes from the newest down, since a removal shifts only waiters that have been looked at
    // already.
    for (int w = waiting() - 1; counts_sound() && w >= 0; --w)
      if (own(read_entry(waiting_index(w)))) remove_waiting(w);
    buffer_leave();
  }
  for (int k = 0; k < kSemaphores; ++k)
    if (c.held[k]) m47_sdleave(c.rev->base + 1 + k);
  m47_sdenter(c.rev->control);
  free_slot();
  m47_sdleave(c.rev->control);
  close(c.check_fd);
  detach(&c.control);
  detach(&c.locks);
  detach(&c.holder);
  c = Client{};
}

void m47_Lock(int id, const char* name, int64_t first, int64_t length, int* error, int name_length) {
  if (!c.attached) {
    *error = kM47NotAttached;
    return;
  }
  // On entry *error holds the time to wait in tenths of a second; on return it holds the result.
  const int tenths = *error;
  // Rounded down to whole seconds: 25 tenths wait 2 seconds, 1 to 9 do not wait at all, and a
  // negative time waits without limit.
  int seconds = tenths > 0 ? tenths / 10 : tenths;
  Entry request;
  request.pid = own_pid_field();
  request.slot = static_cast<uint16_t>(c.slot);
  request.id = static_cast<uint16_t>(id & 0x7FFF);
  // Id 0 is refused because m47_Unlock takes it to mean all locks of this process. 0x8000 is
  // refused as well, since its top bit is cut off.
  if (request.id == 0) {
    *error = kM47IdZero;
    return;
  }
  const int n = std::min(name_length, kNameBytes);
  // Names are compared byte by byte, so case and padding are made uniform here: "acct  " is stored
  // as ACCT followed by NULs.
  for (int i = 0; i < n && name[i] && name[i] != ' '; ++i)
    request.name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  request.first = static_cast<uint32_t>(first);
  // The last byte is part of the range: first 0 and length 14 give 0-13.
  request.last = static_cast<uint32_t>(first + length - 1);
  request.wait = seconds < 0 ? kUnlimitedWait : static_cast<uint16_t>(std::min(seconds, 65534));
  // Set once before the loop, so a retry does not start the waiting time again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 0);
  for (;;) {
    if (!buffer_enter()) {
      *error = kM47NotAttached;
      return;
    }
    if (!counts_sound()) {
      leave_buffer_checked();
      *error = kM47NotAttached;
      return;
    }
    if (active() + waiting() >= lock_capacity()) {
      leave_buffer_checked();
      *error = kM47TableFull;
      return;
    }
    bool blocked = false;
    for (int i = 0; i < active(); ++i) {
      Entry e = read_entry(i);
      if (own(e) && bare_id(e.id) == request.id) {
        leave_buffer_checked();
        *error = kM47HeldId;
        return;
      }
      if (!own(e) && same_name(e, request) && overlap(e, request)) {
        // The loop goes on after the first blocker so that each one is marked: whichever is
        // released must look for waiters. A mark left by a request that did not wait costs the
        // unlock no more than a search.
        e.id |= kOthersWait;
        write_entry(i, e);
        blocked = true;
      }
    }
    if (!blocked) {
      write_entry(active(), request);
      set_active(active() + 1);
      leave_buffer_checked();
      *error = kM47Granted;
      return;
    }
    if (seconds == 0) {
      leave_buffer_checked();
      *error = kM47TimedOut;
      return;
    }
    if (c.polling) {
      leave_buffer_checked();
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (seconds > 0 && --seconds == 0) {
        *error = kM47TimedOut;
        return;
      }
      continue;
    }
    // Entered before the buffer is left; otherwise an unlock in between would find no waiter and
    // send no message.
    write_entry(waiting_index(waiting()), request);
    set_waiting(waiting() + 1);
    leave_buffer_checked();
    // An unlimited wait blocks on the queue; a timed one looks for its
    // message until the time is up and then takes its request back, unless
    // it was handed the lock meanwhile.
    int kind = -1;
    if (seconds < 0) {
      kind = receive_kind(true);
    } else {
      while ((kind = receive_kind(false)) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (kind < 0 && buffer_enter()) {
        const int w = own_waiting(request);
        // Still in the list means that nobody granted the request, so it is withdrawn and has
        // timed out.
        if (w >= 0) remove_waiting(w);
        leave_buffer_checked();
        // Gone from the list means that hand_over gave this process the lock. It sends its message
        // before leaving the buffer, so this receive waits for one that should already be in the
        // queue.
        kind = w >= 0 ? kKindTimedOut : receive_kind(true);
      }
    }
    if (kind == kKindGranted) {
      *error = kM47Granted;
      return;
    }
    if (kind == kKindRetry) continue;
    *error = kM47TimedOut;
    return;
  }
}

// Id 0 releases all locks of this process, another id just that one. The result is 1 when
// something was released.
int m47_Unlock(int id) {
  if (!c.attached || !buffer_enter()) return 0;
  if (!counts_sound()) {
    leave_buffer_checked();
    return 0;
  }
  bool any = false;
  for (int i = 0; i < active();) {
    const Entry e = read_entry(i);
    if (!own(e) || (id != 0 && bare_id(e.id) != (id & 0x7FFF))) {
      ++i;
      continue;
    }
    any = true;
    // After a hand-over entry i belongs to the waiter and is stepped over. After a removal the
    // next entry has moved into place i, so i stays.
    if ((e.id & kOthersWait) && waiting() > 0 && hand_over(i)) ++i;
    else remove_active(i);
    // One entry is enough, as m47_Lock refuses an id this process already holds.
    if (id != 0) break;
  }
  leave_buffer_checked();
  return any ? 1 : 0;
}

int m47_add_use_count(uint32_t key, bool exclusive) {
  if (!c.attached) return kM47UseTableFull;
  m47_sdenter(c.rev->control);
  const int cap = use_capacity();
  const int shared = static_cast<int16_t>(c.control.u16(c.rev->shared_at));
  const int excl = static_cast<int16_t>(c.control.u16(c.rev->exclusive_at));
  int result = 0;
  if (cap == 0 || shared < 0 || excl < 0 || shared + excl > cap) {
    result = kM47UseTableFull;
  } else {
    // An exclusive use of the file refuses both kinds of request, with a different code for each.
    for (int j = 0; j < excl && result == 0; ++j)
      if (c.control.u32(exclusive_at(j) + 4) == key) result = exclusive ? kM47UseExclusiveHeld : kM47UseSharedRefused;
    // Shared uses stand in the way of an exclusive request only. Slots are not compared, so a use
    // by this same process counts too.
    for (int j = 0; exclusive && j < shared && result == 0; ++j)
      if (c.control.u32(shared_at(j) + 4) == key) result = kM47UseExclusiveHeld;
    if (result == 0 && shared + excl >= cap) {
      say("m47_add_use_count: table full\n\r");
      result = kM47UseTableFull;
    }
  }
  if (result == 0) {
    // The count is the index of the next free place, in the list growing up or in the one growing
    // down.
    const int at = exclusive ? exclusive_at(excl) : shared_at(shared);
    c.control.put32(at, static_cast<uint32_t>(c.slot));
    c.control.put32(at + 4, key);
    c.control.put16(exclusive ? c.rev->exclusive_at : c.rev->shared_at,
                    static_cast<uint16_t>((exclusive ? excl : shared) + 1));
  }
  m47_sdleave(c.rev->control);
  return result;
}

int m47_sub_use_count(uint32_t key, bool exclusive) {
  if (!c.attached) return 1;
  m47_sdenter(c.rev->control);
  const int cap = use_capacity();
  const int count_at = exclusive ? c.rev->exclusive_at : c.rev->shared_at;
  const int n = static_cast<int16_t>(c.control.u16(count_at));
  auto place = [exclusive](int j) { return exclusive ? exclusive_at(j) : shared_at(j); };
  int found = -1;
  for (int j = 0; cap > 0 && n <= cap && j < n && found < 0; ++j)
    if (c.control.u32(place(j)) == static_cast<uint32_t>(c.slot) && c.control.u32(place(j) + 4) == key) found = j;
  if (found >= 0) {
    // The last entry fills the gap and its old place is cleared, as the order of uses does not
    // matter. If the last entry is the one found, it is copied onto itself and then cleared.
    c.control.put32(place(found), c.control.u32(place(n - 1)));
    c.control.put32(place(found) + 4, c.control.u32(place(n - 1) + 4));
    c.control.put32(place(n - 1), 0);
    c.control.put32(place(n - 1) + 4, 0);
    c.control.put16(count_at, static_cast<uint16_t>(n - 1));
  }
  m47_sdleave(c.rev->control);
  if (found >= 0) return 0;
  say(exclusive ? "m47_sub_use_count: inode not found [1]\n\r" : "m47_sub_use_count: inode not found [2]\n\r");
  return 1;
}

// Turns a device number into its place in the shared table, 0 to 19, so that processes using the
// same areas get the same small number for it.
int map_dev(uint32_t device, int* error) {
  *error = 0;
  if (!c.attached) {
    *error = 1;
    return -1;
  }
  m47_sdenter(c.rev->control);
  int index = -1, free_place = -1;
  for (int i = 0; i < kDevices && index < 0; ++i) {
    const uint32_t d = c.control.u32(c.rev->devices_at + 4 * i);
    if (d == device) index = i;
    else if (d == 0 && free_place < 0) free_place = i;
  }
  // A new device takes the first free place, and nothing here frees it again. With all 20 taken
  // the result is -1 and *error is 1.
  if (index < 0 && free_place >= 0) {
    c.control.put32(c.rev->devices_at + 4 * free_place, device);
    index = free_place;
  }
  m47_sdleave(c.rev->control);
  if (index < 0) *error = 1;
  return index;
}
