#include "files/block_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "files/shared_area.h"

namespace {

// Files a job keeps copies of, and copies over all of them; past either
// bound the least recently used file's copies go.
constexpr std::size_t kMaxFiles = 8;
constexpr std::size_t kMaxCopies = 16384;

struct FileCopies {
  uint64_t device = 0, inode = 0;
  int fd = -1;      // the descriptor the copies were read through
  int entry = 0;    // its change counter
  uint32_t stamp = 0;  // the counter's value the copies are valid under
  std::map<int64_t, std::vector<unsigned char>> blocks;  // by file offset
  uint64_t used = 0;
};

struct Cache {
  std::vector<std::unique_ptr<FileCopies>> files;
  FileCopies* session = nullptr;
  int session_fd = -1;
  // The descriptor of an operation whose session opens at its first use of
  // the file: a step inside the position block's leaf copy reads nothing.
  int pending_fd = -1;
  bool keep = false;   // the copies may outlive the operation
  bool moved = false;  // this operation moved the counter
  std::size_t copies = 0;
  uint64_t tick = 0;
  BlockCacheStats stats;
};
Cache g;

// Where a counter lies: in the attached segment, or at an offset of the
// shared file; false for a single user.
struct CounterPlace {
  uint32_t* word = nullptr;
  int64_t file_offset = -1;
};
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

void drop(FileCopies& f) {
  if (!f.blocks.empty()) ++g.stats.drops;
  g.copies -= f.blocks.size();
  f.blocks.clear();
}

FileCopies* find(uint64_t device, uint64_t inode) {
  for (auto& f : g.files)
    if (f->device == device && f->inode == inode) return f.get();
  return nullptr;
}

FileCopies* find_fd(int fd) {
  if (g.session && g.session_fd == fd) return g.session;
  struct stat st{};
  if (::fstat(fd, &st) != 0) return nullptr;
  return find(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

FileCopies* add_file(uint64_t device, uint64_t inode) {
  if (g.files.size() >= kMaxFiles) {
    auto oldest = std::min_element(g.files.begin(), g.files.end(),
                                   [](const auto& a, const auto& b) { return a->used < b->used; });
    drop(**oldest);
    g.files.erase(oldest);
  }
  auto f = std::make_unique<FileCopies>();
  f->device = device;
  f->inode = inode;
  f->entry = change_counter_entry(device, inode);
  g.files.push_back(std::move(f));
  return g.files.back().get();
}

// The copies of f that overlap [offset, offset + n).
template <typename Fn>
void overlapping(FileCopies& f, int64_t offset, int64_t n, Fn fn) {
  auto it = f.blocks.lower_bound(offset - 2048);
  while (it != f.blocks.end() && it->first < offset + n) {
    auto next = std::next(it);
    const int64_t end = it->first + static_cast<int64_t>(it->second.size());
    if (end > offset) fn(it);
    it = next;
  }
}

void remove_range(FileCopies& f, int64_t offset, int64_t n) {
  overlapping(f, offset, n, [&](auto it) {
    f.blocks.erase(it);
    --g.copies;
  });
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

namespace {

// Identifies the file, compares its counter and drops copies taken under
// another value (all of them for a single user).
void open_session(int fd) {
  g.pending_fd = -1;
  struct stat st{};
  if (::fstat(fd, &st) != 0) return;
  const auto device = static_cast<uint64_t>(st.st_dev), inode = static_cast<uint64_t>(st.st_ino);
  FileCopies* f = find(device, inode);
  if (!f) f = add_file(device, inode);
  // Another descriptor may be another open of a file since replaced.
  if (f->fd != fd) {
    drop(*f);
    f->fd = fd;
  }
  CounterPlace p;
  uint32_t now = 0;
  g.keep = counter_place(f->entry, &p) && read_counter(p, &now);
  if (!g.keep || now != f->stamp) drop(*f);
  f->stamp = now;
  f->used = ++g.tick;
  g.session = f;
  g.session_fd = fd;
}

// The session of fd, opened now when it is the pending one; nullptr for any
// other descriptor.
FileCopies* session_for(int fd) {
  if (g.session && g.session_fd == fd) return g.session;
  if (g.pending_fd == fd && fd >= 0) open_session(fd);
  return g.session && g.session_fd == fd ? g.session : nullptr;
}

}  // namespace

void IC_Begin(int fd) {
  g.session = nullptr;
  g.session_fd = -1;
  g.moved = false;
  g.pending_fd = fd;
}

void IC_End() {
  if (g.session && !g.keep) drop(*g.session);
  g.session = nullptr;
  g.session_fd = -1;
  g.pending_fd = -1;
}

bool IC_Read(int fd, int64_t offset, unsigned char* buffer, std::size_t n) {
  FileCopies* f = session_for(fd);
  if (!f) return false;
  auto it = f->blocks.find(offset);
  if (it == f->blocks.end() || it->second.size() < n) {
    ++g.stats.misses;
    return false;
  }
  ++g.stats.hits;
  std::memcpy(buffer, it->second.data(), n);
  return true;
}

void IC_Store(int fd, int64_t offset, const unsigned char* data, std::size_t n) {
  FileCopies* session = session_for(fd);
  if (!session || n == 0) return;
  FileCopies& f = *session;
  remove_range(f, offset, static_cast<int64_t>(n));
  if (g.copies >= kMaxCopies) {
    for (auto& other : g.files) drop(*other);
  }
  f.blocks.emplace(offset, std::vector<unsigned char>(data, data + n));
  ++g.copies;
}

void IC_Writing(int fd) {
  FileCopies* session = session_for(fd);
  if (!session) {
    IC_Changed(fd);
    return;
  }
  if (g.moved) return;
  g.moved = true;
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
  overlapping(*session, offset, static_cast<int64_t>(n), [&](auto it) {
    const int64_t from = std::max(offset, it->first);
    const int64_t to = std::min(offset + static_cast<int64_t>(n), it->first + static_cast<int64_t>(it->second.size()));
    std::memcpy(it->second.data() + (from - it->first), data + (from - offset), static_cast<std::size_t>(to - from));
  });
}

void IC_Close_cache(int fd) {
  for (auto& f : g.files)
    if (f->fd == fd) drop(*f);
}

void IC_Remove(int fd, int64_t offset, int64_t length) {
  if (FileCopies* f = find_fd(fd)) remove_range(*f, offset, length);
}

void IC_Changed(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return;
  const auto device = static_cast<uint64_t>(st.st_dev), inode = static_cast<uint64_t>(st.st_ino);
  CounterPlace p;
  uint32_t before = 0;
  if (counter_place(change_counter_entry(device, inode), &p)) (void)move_counter(p, &before);
  if (FileCopies* f = find(device, inode)) drop(*f);
}

BlockCacheStats block_cache_stats() { return g.stats; }

void block_cache_reset() {
  g.files.clear();
  g.session = nullptr;
  g.session_fd = -1;
  g.pending_fd = -1;
  g.copies = 0;
  g.stats = BlockCacheStats{};
}
