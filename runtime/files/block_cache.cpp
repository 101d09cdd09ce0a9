#include "files/block_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "files/large_file.h"
#include "files/shared_area.h"

namespace {

// Files a job keeps copies of; past this the least recently used file's
// copies go.
constexpr int kMaxFiles = 8;
// Copies are 512 or 2048 bytes: block 0, 512- and 2048-byte index blocks,
// data pages.
constexpr uint32_t kSmallCopy = 512, kLargeCopy = 2048;
static_assert(kDataPageBytes == kLargeCopy);

// One copy. Copies of a file are valid while their generation is the
// file's: dropping a file's copies is a new generation, and copies of an
// old one are taken again by the next copy at their offset or by eviction.
struct Frame {
  int file = -1;  // the file slot, -1 when free
  uint64_t gen = 0;
  int64_t offset = 0;
  uint32_t len = 0;   // bytes held
  uint32_t span = 0;  // bytes of the file the copy stands for (a data page: the whole page)
  uint32_t cap = 0;
  bool ref = false;  // used since the clock hand passed
  std::unique_ptr<unsigned char[]> data;
};

// Frames by file offset: open addressing over a power of two of slots, so
// that a look-up costs a mask and a few compares.
class OffsetMap {
 public:
  bool empty() const { return size_ == 0; }
  // The frame at offset, or kNone.
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint32_t find(int64_t offset) const {
    if (slots_.empty()) return kNone;
    for (std::size_t i = slot(offset);; i = (i + 1) & mask_) {
      if (slots_[i].offset == offset) return slots_[i].frame;
      if (slots_[i].offset == kEmpty) return kNone;
    }
  }
  void put(int64_t offset, uint32_t frame) {
    if ((size_ + gone_ + 1) * 4 > slots_.size() * 3) grow();
    std::size_t i = slot(offset), gone = slots_.size();
    for (;; i = (i + 1) & mask_) {
      if (slots_[i].offset == offset) {
        slots_[i].frame = frame;
        return;
      }
      if (slots_[i].offset == kGone && gone == slots_.size()) gone = i;
      if (slots_[i].offset == kEmpty) break;
    }
    if (gone != slots_.size()) {
      i = gone;
      --gone_;
    }
    slots_[i] = Slot{offset, frame};
    ++size_;
  }
  void erase(int64_t offset) {
    if (slots_.empty()) return;
    for (std::size_t i = slot(offset);; i = (i + 1) & mask_) {
      if (slots_[i].offset == offset) {
        slots_[i].offset = kGone;
        --size_;
        ++gone_;
        return;
      }
      if (slots_[i].offset == kEmpty) return;
    }
  }
  void clear() {
    slots_.clear();
    size_ = gone_ = 0;
    mask_ = 0;
  }

 private:
  static constexpr int64_t kEmpty = -1, kGone = -2;  // offsets are never negative
  struct Slot {
    int64_t offset;
    uint32_t frame;
  };
  std::size_t slot(int64_t offset) const {
    return static_cast<std::size_t>((static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    const std::size_t n = std::max<std::size_t>(64, size_ * 4 > old.size() ? old.size() * 2 : old.size());
    slots_.assign(n, Slot{kEmpty, 0});
    mask_ = n - 1;
    size_ = gone_ = 0;
    for (const Slot& e : old)
      if (e.offset >= 0) put(e.offset, e.frame);
  }
  std::vector<Slot> slots_;
  std::size_t size_ = 0, gone_ = 0, mask_ = 0;
};

struct FileCopies {
  bool in_use = false;
  uint64_t device = 0, inode = 0;
  int fd = -1;         // the descriptor the copies were read through
  int entry = 0;       // its change counter
  uint32_t stamp = 0;  // the counter's value the copies are valid under
  uint64_t gen = 0;
  uint64_t used = 0;
  int64_t eof_page = -1;  // a data page copy that ended at the file's end when read, -1 none
  uint32_t* word = nullptr;  // the counter in the attached area named by word_main and word_area
  const unsigned char* word_main = nullptr;
  std::size_t word_area = 0;
  OffsetMap at;                              // frame by offset, for reads
  std::map<int64_t, uint32_t> order;         // the same, in offset order, for writes over ranges
};

// Where a counter lies: in the attached segment, or at an offset of the
// shared file; false for a single user.
struct CounterPlace {
  uint32_t* word = nullptr;
  int64_t file_offset = -1;
};

// A session: the file of one operation.
struct Session {
  int slot = -1;
  int fd = -1;
  // The descriptor of a key operation whose session opens at its first use
  // of the file: a step inside the position block's leaf copy reads nothing.
  int pending_fd = -1;
  bool keep = false;   // the copies may outlive the operation
  bool moved = false;  // this operation moved the counter
  uint32_t expected = 0;  // record calls: the counter's value while no other job wrote
  uint32_t* word = nullptr;
};

// What the job knows of a descriptor it has written through a channel.
struct HostFile {
  enum : uint8_t { kUnknown, kRegular, kOther } kind = kUnknown;
  int entry = 0;
  uint64_t device = 0, inode = 0;
};

struct Cache {
  FileCopies files[kMaxFiles];
  std::vector<Frame> frames;
  std::vector<uint32_t> free_small, free_large, empty;  // free frames with memory of each size, and without
  std::size_t bytes = 0;
  std::size_t hand = 0;
  std::vector<int8_t> fd_slot;  // descriptor -> file slot + 1, 0 unknown
  std::vector<HostFile> host;   // descriptor -> what a channel write found
  Session key, rec;
  uint64_t tick = 0;
  uint64_t next_gen = 0;
  BlockCacheStats stats;
};
Cache g;

bool counter_place(int entry, CounterPlace* p) {
  if (!Net_User()) return false;
  const M_HDR& h = uSHMhdr();
  if (h.lockq_off == 0) return false;
  const std::size_t at = h.lockq_off + 4 + static_cast<std::size_t>(entry) * 8;
  if (uUSEshm()) {
    unsigned char* main = uSHMpos();
    if (!main || at % alignof(uint32_t) != 0) return false;
    p->word = reinterpret_cast<uint32_t*>(main + at);
    return true;
  }
  if (uSHMfile() && uSHMfd() >= 0) {
    p->file_offset = static_cast<int64_t>(at);
    return true;
  }
  return false;
}

bool read_counter(const CounterPlace& p, uint32_t* value) {
  if (p.word) {
    *value = __atomic_load_n(p.word, __ATOMIC_ACQUIRE);
    return true;
  }
  return ::pread(uSHMfd(), value, 4, p.file_offset) == 4;
}

// Moves the counter: in the shared file under a record lock on its 4 bytes,
// so that two movers never lose a step. The value before the move.
bool move_counter(const CounterPlace& p, uint32_t* before) {
  ++g.stats.moves;
  if (p.word) {
    *before = __atomic_fetch_add(p.word, 1u, __ATOMIC_ACQ_REL);
    return true;
  }
  const int fd = uSHMfd();
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = p.file_offset;
  fl.l_len = 4;
  if (::fcntl(fd, F_SETLKW, &fl) != 0) return false;
  uint32_t v = 0;
  bool ok = ::pread(fd, &v, 4, p.file_offset) == 4;
  const uint32_t next = v + 1;
  ok = ok && ::pwrite(fd, &next, 4, p.file_offset) == 4;
  fl.l_type = F_UNLCK;
  (void)::fcntl(fd, F_SETLK, &fl);
  *before = v;
  return ok;
}

uint32_t word_move(uint32_t* word) {
  ++g.stats.moves;
  return __atomic_fetch_add(word, 1u, __ATOMIC_ACQ_REL);
}

// The counter of an entry as a word of the attached segment: data pages are
// kept only there.
uint32_t* shared_word(int entry) {
  CounterPlace p;
  return counter_place(entry, &p) ? p.word : nullptr;
}

void drop(FileCopies& f) {
  if (!f.at.empty()) ++g.stats.drops;
  f.gen = ++g.next_gen;
  f.eof_page = -1;
}

bool valid(const FileCopies& f, const Frame& fr) { return fr.file >= 0 && fr.gen == f.gen; }

// Gives a frame back: out of its file's maps, its memory kept for the next copy.
void evict(uint32_t i) {
  Frame& fr = g.frames[i];
  if (fr.file < 0) return;
  FileCopies& f = g.files[fr.file];
  if (f.at.find(fr.offset) == i) f.at.erase(fr.offset);
  if (auto it = f.order.find(fr.offset); it != f.order.end() && it->second == i) f.order.erase(it);
  if (f.eof_page == fr.offset) f.eof_page = -1;
  fr.file = -1;
  fr.ref = false;
  (fr.cap == kSmallCopy ? g.free_small : g.free_large).push_back(i);
}

// Frees every frame of a file slot that is given to another file.
void release_slot(int slot) {
  FileCopies& f = g.files[slot];
  std::vector<uint32_t> held;
  for (const auto& [offset, i] : f.order) held.push_back(i);
  for (uint32_t i : held) evict(i);
  f.at.clear();
  f.order.clear();
  for (int8_t& s : g.fd_slot)
    if (s == slot + 1) s = 0;
  f = FileCopies{};
}

// A frame with room for n bytes (n at most kLargeCopy), within the budget:
// a free one, new memory, or one the clock takes from a copy used least of late.
uint32_t take_frame(uint32_t n) {
  const uint32_t cap = n <= kSmallCopy ? kSmallCopy : kLargeCopy;
  std::vector<uint32_t>& pool = cap == kSmallCopy ? g.free_small : g.free_large;
  for (int round = 0;; ++round) {
    if (!pool.empty()) {
      const uint32_t i = pool.back();
      pool.pop_back();
      return i;
    }
    if (g.bytes + cap <= kBlockCacheBytes || round > 2 || g.frames.empty()) {
      uint32_t i;
      if (!g.empty.empty()) {
        i = g.empty.back();
        g.empty.pop_back();
      } else {
        i = static_cast<uint32_t>(g.frames.size());
        g.frames.emplace_back();
      }
      Frame& fr = g.frames[i];
      fr.data.reset(new unsigned char[cap]);
      fr.cap = cap;
      g.bytes += cap;
      return i;
    }
    // The clock: copies of dropped generations go first, then those not
    // used since the hand last passed.
    const std::size_t count = g.frames.size();
    for (std::size_t steps = 0; steps < 2 * count + 1; ++steps) {
      const uint32_t i = static_cast<uint32_t>(g.hand++ % count);
      Frame& fr = g.frames[i];
      if (fr.file < 0) continue;
      if (valid(g.files[fr.file], fr) && fr.ref) {
        fr.ref = false;
        continue;
      }
      evict(i);
      if (fr.cap == cap) break;
      // Memory of the other size is given up, so that the new size fits.
      std::vector<uint32_t>& other = fr.cap == kSmallCopy ? g.free_small : g.free_large;
      other.pop_back();
      g.bytes -= fr.cap;
      fr.data.reset();
      fr.cap = 0;
      g.empty.push_back(i);
      if (g.bytes + cap <= kBlockCacheBytes) break;
    }
  }
}

Frame* lookup(FileCopies& f, int64_t offset) {
  const uint32_t i = f.at.find(offset);
  if (i == OffsetMap::kNone) return nullptr;
  Frame& fr = g.frames[i];
  return valid(f, fr) ? &fr : nullptr;
}

// The frames of f whose span overlaps [offset, offset + n), valid or not.
template <typename Fn>
void overlapping(FileCopies& f, int64_t offset, int64_t n, Fn fn) {
  auto it = f.order.lower_bound(offset - static_cast<int64_t>(kLargeCopy) + 1);
  while (it != f.order.end() && it->first < offset + n) {
    const uint32_t i = it->second;
    ++it;
    Frame& fr = g.frames[i];
    if (fr.offset + static_cast<int64_t>(fr.span) > offset) fn(i, fr);
  }
}

void remove_range(FileCopies& f, int64_t offset, int64_t n) {
  overlapping(f, offset, n, [&](uint32_t i, Frame&) { evict(i); });
}

// Keeps a copy of n bytes at offset; page: a data page, whose span is the
// whole page even when the file ended inside it.
void store(int slot, int64_t offset, const unsigned char* data, std::size_t n, bool page) {
  if (n == 0 || n > kLargeCopy) return;
  FileCopies& f = g.files[slot];
  const uint32_t span = page ? kLargeCopy : static_cast<uint32_t>(n);
  // A data page grows in place up to the whole page as records are added.
  const uint32_t room = page ? kLargeCopy : static_cast<uint32_t>(n);
  // Frames of a file never overlap (each new one removes those it would):
  // one at this offset with this span and room is the only one there.
  uint32_t i = f.at.find(offset);
  if (i == OffsetMap::kNone || g.frames[i].span != span || g.frames[i].cap < room) {
    overlapping(f, offset, span, [&](uint32_t j, Frame& fr) {
      if (fr.offset != offset || fr.cap < room) evict(j);
    });
    i = f.at.find(offset);
  }
  if (i == OffsetMap::kNone) {
    i = take_frame(room);
    f.at.put(offset, i);
    f.order.emplace(offset, i);
  }
  Frame& fr = g.frames[i];
  fr.file = slot;
  fr.gen = f.gen;
  fr.offset = offset;
  fr.len = static_cast<uint32_t>(n);
  fr.span = span;
  fr.ref = true;
  std::memcpy(fr.data.get(), data, n);
  if (page && n < kLargeCopy) {
    if (f.eof_page >= 0 && f.eof_page != offset)
      if (const uint32_t e = f.at.find(f.eof_page); e != OffsetMap::kNone) evict(e);
    f.eof_page = offset;
  }
}

int slot_of(const FileCopies* f) { return static_cast<int>(f - g.files); }

FileCopies* find(uint64_t device, uint64_t inode) {
  for (FileCopies& f : g.files)
    if (f.in_use && f.device == device && f.inode == inode) return &f;
  return nullptr;
}

FileCopies* add_file(uint64_t device, uint64_t inode) {
  int slot = -1;
  for (int s = 0; s < kMaxFiles && slot < 0; ++s)
    if (!g.files[s].in_use) slot = s;
  if (slot < 0) {
    slot = 0;
    for (int s = 1; s < kMaxFiles; ++s)
      if (g.files[s].used < g.files[slot].used) slot = s;
    release_slot(slot);
  }
  FileCopies& f = g.files[slot];
  f.in_use = true;
  f.device = device;
  f.inode = inode;
  f.entry = change_counter_entry(device, inode);
  f.gen = ++g.next_gen;
  return &f;
}

void remember_fd(int fd, int slot) {
  if (fd < 0) return;
  if (static_cast<std::size_t>(fd) >= g.fd_slot.size()) g.fd_slot.resize(static_cast<std::size_t>(fd) + 1, 0);
  g.fd_slot[static_cast<std::size_t>(fd)] = static_cast<int8_t>(slot + 1);
}

// The file of a descriptor: known from its first use, else identified now.
FileCopies* file_of(int fd) {
  if (fd < 0) return nullptr;
  if (static_cast<std::size_t>(fd) < g.fd_slot.size())
    if (const int s = g.fd_slot[static_cast<std::size_t>(fd)]; s > 0 && g.files[s - 1].in_use) return &g.files[s - 1];
  struct stat st{};
  if (::fstat(fd, &st) != 0) return nullptr;
  const auto device = static_cast<uint64_t>(st.st_dev), inode = static_cast<uint64_t>(st.st_ino);
  FileCopies* f = find(device, inode);
  if (!f) f = add_file(device, inode);
  remember_fd(fd, slot_of(f));
  return f;
}

// The file of fd for a session: another descriptor may be another open of a
// file since replaced, so copies read through one descriptor serve only it.
FileCopies* session_file(int fd) {
  FileCopies* f = file_of(fd);
  if (!f) return nullptr;
  if (f->fd != fd) {
    drop(*f);
    f->fd = fd;
  }
  f->used = ++g.tick;
  return f;
}

// Identifies the file, compares its counter and drops copies taken under
// another value (all of them for a single user).
void open_session(int fd) {
  g.key.pending_fd = -1;
  FileCopies* f = session_file(fd);
  if (!f) return;
  CounterPlace p;
  uint32_t now = 0;
  g.key.keep = counter_place(f->entry, &p) && read_counter(p, &now);
  if (!g.key.keep || now != f->stamp) drop(*f);
  f->stamp = now;
  g.key.slot = slot_of(f);
  g.key.fd = fd;
}

// The session of fd, opened now when it is the pending one; nullptr for any
// other descriptor.
FileCopies* session_for(int fd) {
  if (g.key.slot >= 0 && g.key.fd == fd) return &g.files[g.key.slot];
  if (g.key.pending_fd == fd && fd >= 0) open_session(fd);
  return g.key.slot >= 0 && g.key.fd == fd ? &g.files[g.key.slot] : nullptr;
}

// Copies a write of n bytes at offset into the data pages it covers. A page
// copy the write reaches only past its end, and the copy that held the
// file's end when the write goes beyond it, are dropped: what lies between
// is a hole the copies do not show.
void apply_write(FileCopies& f, int64_t offset, const unsigned char* data, std::size_t n) {
  const int64_t end = offset + static_cast<int64_t>(n);
  for (int64_t p = offset - offset % kDataPageBytes; p < end; p += kDataPageBytes) {
    const uint32_t i = f.at.find(p);
    if (i == OffsetMap::kNone || !valid(f, g.frames[i])) continue;
    Frame& fr = g.frames[i];
    const int64_t a = std::max(offset, p) - p, b = std::min(end, p + kDataPageBytes) - p;
    if (a > fr.len) {
      evict(i);
      continue;
    }
    std::memcpy(fr.data.get() + a, data + (p + a - offset), static_cast<std::size_t>(b - a));
    if (b > fr.len) fr.len = static_cast<uint32_t>(b);
  }
  if (f.eof_page >= 0) {
    Frame* e = lookup(f, f.eof_page);
    if (!e || e->len == kLargeCopy) f.eof_page = -1;
    else if (end > f.eof_page + e->len) evict(f.at.find(f.eof_page));
  }
}

}  // namespace

int change_counter_entry(uint64_t device, uint64_t inode) {
  const uint64_t mix = (inode * 0x9E3779B97F4A7C15ull) ^ (device * 0xC2B2AE3D27D4EB4Full);
  return static_cast<int>((mix >> 32) % kLockQueueEntries);
}

uint32_t change_counter(int entry) {
  CounterPlace p;
  uint32_t v = 0;
  if (entry < 0 || entry >= kLockQueueEntries || !counter_place(entry, &p) || !read_counter(p, &v)) return 0;
  return v;
}

void IC_Begin(int fd) {
  g.key = Session{};
  g.key.pending_fd = fd;
}

void IC_End() {
  if (g.key.slot >= 0 && !g.key.keep) drop(g.files[g.key.slot]);
  g.key = Session{};
}

bool IC_Read(int fd, int64_t offset, unsigned char* buffer, std::size_t n) {
  const unsigned char* copy = IC_View(fd, offset, n);
  if (copy) std::memcpy(buffer, copy, n);
  return copy != nullptr;
}

const unsigned char* IC_View(int fd, int64_t offset, std::size_t n) {
  FileCopies* f = session_for(fd);
  if (!f) return nullptr;
  Frame* fr = lookup(*f, offset);
  if (!fr || fr->len < n) {
    ++g.stats.misses;
    return nullptr;
  }
  ++g.stats.hits;
  fr->ref = true;
  return fr->data.get();
}

void IC_Store(int fd, int64_t offset, const unsigned char* data, std::size_t n) {
  FileCopies* f = session_for(fd);
  if (f) store(slot_of(f), offset, data, n, false);
}

void IC_Writing(int fd) {
  FileCopies* session = session_for(fd);
  if (!session) {
    IC_Changed(fd);
    return;
  }
  if (g.key.moved) return;
  g.key.moved = true;
  FileCopies& f = *session;
  CounterPlace p;
  uint32_t before = 0;
  if (!counter_place(f.entry, &p)) return;
  if (!move_counter(p, &before) || before != f.stamp) {
    // Someone else moved it since the session began: what this job holds
    // may be older than the file.
    drop(f);
  }
  f.stamp = before + 1;
}

void IC_Written(int fd, int64_t offset, const unsigned char* data, std::size_t n) {
  FileCopies* session = session_for(fd);
  if (!session) return;
  overlapping(*session, offset, static_cast<int64_t>(n), [&](uint32_t, Frame& fr) {
    if (!valid(*session, fr)) return;
    const int64_t from = std::max(offset, fr.offset);
    const int64_t to = std::min(offset + static_cast<int64_t>(n), fr.offset + static_cast<int64_t>(fr.len));
    if (to > from)
      std::memcpy(fr.data.get() + (from - fr.offset), data + (from - offset), static_cast<std::size_t>(to - from));
  });
}

void IC_Close_cache(int fd) {
  for (FileCopies& f : g.files)
    if (f.in_use && f.fd == fd) {
      drop(f);
      f.fd = -1;
    }
  if (fd >= 0 && static_cast<std::size_t>(fd) < g.fd_slot.size()) g.fd_slot[static_cast<std::size_t>(fd)] = 0;
  if (fd >= 0 && static_cast<std::size_t>(fd) < g.host.size()) g.host[static_cast<std::size_t>(fd)] = HostFile{};
}

void IC_Remove(int fd, int64_t offset, int64_t length) {
  FileCopies* f = g.key.slot >= 0 && g.key.fd == fd ? &g.files[g.key.slot] : file_of(fd);
  if (f) remove_range(*f, offset, length);
}

void IC_Changed(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return;
  const auto device = static_cast<uint64_t>(st.st_dev), inode = static_cast<uint64_t>(st.st_ino);
  CounterPlace p;
  uint32_t before = 0;
  if (counter_place(change_counter_entry(device, inode), &p)) (void)move_counter(p, &before);
  if (fd >= 0 && static_cast<std::size_t>(fd) < g.fd_slot.size()) g.fd_slot[static_cast<std::size_t>(fd)] = 0;
  if (fd >= 0 && static_cast<std::size_t>(fd) < g.host.size()) g.host[static_cast<std::size_t>(fd)] = HostFile{};
  if (FileCopies* f = find(device, inode)) {
    drop(*f);
    remember_fd(fd, slot_of(f));
  }
}

RecordSession::RecordSession(int fd) {
  g.rec.slot = -1;
  g.rec.moved = false;
  unsigned char* const main = uSHMpos();
  if (!main || !uUSEshm() || !Net_User()) return;
  FileCopies* f = session_file(fd);
  if (!f) return;
  // The counter's address, found again only when another area is attached.
  const std::size_t area = uSHMhdr().lockq_off;
  if (f->word_main != main || f->word_area != area) {
    f->word = shared_word(f->entry);
    f->word_main = main;
    f->word_area = area;
  }
  uint32_t* const word = f->word;
  if (!word) return;
  const uint32_t now = __atomic_load_n(word, __ATOMIC_ACQUIRE);
  if (now != f->stamp) drop(*f);
  f->stamp = now;
  g.rec.slot = slot_of(f);
  g.rec.fd = fd;
  g.rec.word = word;
  g.rec.expected = now;
}

RecordSession::~RecordSession() {
  if (g.rec.slot >= 0 && g.rec.moved) {
    FileCopies& f = g.files[g.rec.slot];
    // The second move: a copy another job took while this one wrote goes.
    const uint32_t before = word_move(g.rec.word);
    if (before != g.rec.expected) drop(f);
    f.stamp = before + 1;
  }
  g.rec.slot = -1;
  g.rec.moved = false;
}

ssize_t record_pread(int fd, void* buffer, std::size_t n, int64_t offset) {
  if (g.rec.slot < 0 || g.rec.fd != fd || offset < 0 || n > 2 * kLargeCopy ||
      (offset + static_cast<int64_t>(n) > (int64_t{1} << 31) && !LFS_LargeFilesAllowed()))
    return large_file_pread(fd, buffer, n, offset);
  FileCopies& f = g.files[g.rec.slot];
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const int64_t at = offset + static_cast<int64_t>(done);
    const int64_t p = at - at % kDataPageBytes;
    const auto in = static_cast<std::size_t>(at - p);
    std::size_t held;
    const unsigned char* from;
    unsigned char page[kLargeCopy];
    if (Frame* fr = lookup(f, p)) {
      ++g.stats.hits;
      fr->ref = true;
      held = fr->len;
      from = fr->data.get();
    } else {
      ++g.stats.misses;
      const ssize_t r = large_file_pread(fd, page, kLargeCopy, p);
      if (r < 0) return done > 0 ? static_cast<ssize_t>(done) : large_file_pread(fd, buffer, n, offset);
      held = static_cast<std::size_t>(r);
      from = page;
      // Kept only when no other job moved the counter while it was read.
      if (__atomic_load_n(g.rec.word, __ATOMIC_ACQUIRE) == g.rec.expected) store(g.rec.slot, p, page, held, true);
    }
    const std::size_t take = held > in ? std::min(held - in, n - done) : 0;
    std::memcpy(out + done, from + in, take);
    done += take;
    if (held < kLargeCopy || take == 0) break;  // the file ends in this page
  }
  return static_cast<ssize_t>(done);
}

bool record_copy_read(int fd, void* buffer, std::size_t n, int64_t offset) {
  const unsigned char* const main = uSHMpos();
  if (!main || fd < 0 || offset < 0 || static_cast<std::size_t>(fd) >= g.fd_slot.size()) return false;
  const int s = g.fd_slot[static_cast<std::size_t>(fd)];
  if (s <= 0) return false;
  FileCopies& f = g.files[s - 1];
  // The counter's address as the last session found it, for this area.
  if (!f.in_use || f.fd != fd || !f.word || f.word_main != main || f.word_area != uSHMhdr().lockq_off) return false;
  if (__atomic_load_n(f.word, __ATOMIC_ACQUIRE) != f.stamp) return false;
  const int64_t p = offset - offset % kDataPageBytes;
  if (offset + static_cast<int64_t>(n) > p + kDataPageBytes) return false;
  Frame* fr = lookup(f, p);
  if (!fr || fr->len < static_cast<std::size_t>(offset - p) + n) return false;
  ++g.stats.hits;
  fr->ref = true;
  f.used = ++g.tick;
  std::memcpy(buffer, fr->data.get() + (offset - p), n);
  return true;
}

ssize_t record_pwrite(int fd, const void* buffer, std::size_t n, int64_t offset) {
  if (g.rec.slot < 0 || g.rec.fd != fd) return large_file_pwrite(fd, buffer, n, offset);
  FileCopies& f = g.files[g.rec.slot];
  if (!g.rec.moved) {
    // The first move, before the first write: a job killed in the middle of
    // its writes still invalidates the others' copies.
    g.rec.moved = true;
    const uint32_t before = word_move(g.rec.word);
    if (before != g.rec.expected) drop(f);
    g.rec.expected = before + 1;
  }
  const ssize_t r = large_file_pwrite(fd, buffer, n, offset);
  if (r != static_cast<ssize_t>(n)) {
    remove_range(f, offset, static_cast<int64_t>(n));
    return r;
  }
  apply_write(f, offset, static_cast<const unsigned char*>(buffer), n);
  return r;
}

void IC_Host_writing(int fd) {
  if (fd < 0 || !uUSEshm() || !Net_User()) return;
  if (static_cast<std::size_t>(fd) >= g.host.size()) g.host.resize(static_cast<std::size_t>(fd) + 1);
  HostFile& h = g.host[static_cast<std::size_t>(fd)];
  if (h.kind == HostFile::kUnknown) {
    struct stat st{};
    h.kind = HostFile::kOther;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      h.kind = HostFile::kRegular;
      h.device = static_cast<uint64_t>(st.st_dev);
      h.inode = static_cast<uint64_t>(st.st_ino);
      h.entry = change_counter_entry(h.device, h.inode);
    }
  }
  if (h.kind != HostFile::kRegular) return;
  if (uint32_t* word = shared_word(h.entry)) (void)word_move(word);
  if (FileCopies* f = find(h.device, h.inode)) drop(*f);
}

void IC_Host_written(int fd) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= g.host.size()) return;
  const HostFile& h = g.host[static_cast<std::size_t>(fd)];
  if (h.kind != HostFile::kRegular) return;
  if (uint32_t* word = shared_word(h.entry)) (void)word_move(word);
}

void IC_Jobs_died() {
  for (int e = 0; e < kLockQueueEntries; ++e) {
    CounterPlace p;
    uint32_t before = 0;
    if (counter_place(e, &p)) (void)move_counter(p, &before);
  }
}

BlockCacheStats block_cache_stats() { return g.stats; }

void block_cache_reset() {
  for (FileCopies& f : g.files) {
    f.at.clear();
    f.order.clear();
    f = FileCopies{};
  }
  g.frames.clear();
  g.free_small.clear();
  g.free_large.clear();
  g.empty.clear();
  g.bytes = 0;
  g.hand = 0;
  g.fd_slot.clear();
  g.host.clear();
  g.key = Session{};
  g.rec = Session{};
  g.stats = BlockCacheStats{};
}
