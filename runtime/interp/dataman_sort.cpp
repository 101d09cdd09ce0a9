/*
 * Sorts fixed-length records inside an open file with little memory. uDATAMAN decodes the control
 * string and finds the descriptor; sort_file_records then checks the request, sorts buffer-sized
 * runs in place and merges pairs of runs, with the data file and the work file swapping roles
 * after each pass. Each pass doubles the run length until one run is left, which is copied back if
 * it ended in the work file. The checks have to come first, because the key offsets and the run
 * arithmetic rely on them. While merging, active_work lets a failed write close the work file
 * before the error is raised.
 */
#include "interp/dataman_sort.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/error_numbers.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/temp_files.h"
#include "interp/engine.h"
#include "interp/interp_state.h"
#include "interp/registers.h"
#include "store/opcodes.h"

namespace {

// The keys start behind the key count at byte 12; byte 11 is not read.
constexpr std::size_t kHeader = 13;
constexpr std::size_t kKeyBytes = 5;
constexpr std::size_t kSmallestBuffer = 7168;
constexpr uint8_t kDescending = 1, kNumeric = 2;
constexpr int kSubSort = 1;

uint32_t be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// The signed big-endian integer of n bytes (at most 8).
int64_t signed_be(const uint8_t* p, std::size_t n) {
  // Starting from all ones carries the sign into short values: FF FE gives -2. The first byte is
  // read unconditionally, so n must be at least 1.
  uint64_t v = p[0] & 0x80 ? ~uint64_t{0} : 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | p[i];
  return static_cast<int64_t>(v);
}

// A key as the comparison uses it: offset from 0 and length.
struct Key {
  std::size_t at, length;
  bool descending, numeric;
};

class Order {
 public:
  // Turns positions counted from 1, both ends included, into offset and length: 3 to 6 becomes
  // offset 2, length 4. The unsigned subtraction would wrap for a key with last below first, so
  // check_control must have passed the keys.
  explicit Order(const std::vector<SortKey>& keys) {
    for (const SortKey& k : keys)
      keys_.push_back({k.first - 1u, std::size_t{k.last} - k.first + 1u, (k.flags & kDescending) != 0,
                       (k.flags & kNumeric) != 0});
  }
  // <0, 0, >0: record a against record b.
  int compare(const uint8_t* a, const uint8_t* b) const {
    // Keys count in the order of the control string, and the first that differs decides.
    for (const Key& k : keys_) {
      int c;
      if (k.numeric) {
        // A numeric key longer than 8 bytes is compared by its first 8 only.
        const std::size_t n = std::min<std::size_t>(k.length, 8);
        const int64_t x = signed_be(a + k.at, n), y = signed_be(b + k.at, n);
        c = x < y ? -1 : x > y;
      } else {
        c = std::memcmp(a + k.at, b + k.at, k.length);
      }
      if (c != 0) return k.descending ? -c : c;
    }
    return 0;
  }
  bool less(const uint8_t* a, const uint8_t* b) const { return compare(a, b) < 0; }

 private:
  std::vector<Key> keys_;
};

// The sort buffer: as large as 100000 bytes, halved while it cannot be had
// and stays above the smallest size, else a buffer of that smallest size.
class SortBuffer {
 public:
  SortBuffer() {
    // The sizes tried are 100000, 50000, 25000 and 12500; 6250 would be below the smallest, so the
    // loop ends there.
    for (std::size_t n = kSortBuffer; n > kSmallestBuffer; n /= 2) {
      own_.reset(new (std::nothrow) uint8_t[n]);
      if (own_) {
        data = own_.get();
        size = n;
        return;
      }
    }
    data = fallback_;
    size = sizeof fallback_;
  }
  uint8_t* data = nullptr;
  std::size_t size = 0;

 private:
  std::unique_ptr<uint8_t[]> own_;
  // One static area for the whole process: two SortBuffers alive together must not both fall back
  // to it.
  static inline uint8_t fallback_[kSmallestBuffer];
};

// The work file: private, unlinked at once, closed on every way out.
class WorkFile {
 public:
  WorkFile() {
    char path[4096];
    fd = uMKTEMP(nullptr, "SORT", nullptr, path, sizeof path);
    if (fd < 0) uRTERR(kErrSwapFile);
    // The open descriptor keeps the file usable without a name, so nothing stays in the directory
    // even if the process dies.
    unlink(path);
  }
  ~WorkFile() { close_file(); }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  // May be called twice: fd becomes -1, so the destructor does nothing after write_at has closed
  // the file.
  void close_file() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fd = -1;
};

// Set only while the merge phase runs; null during sort_runs, when no work file exists yet.
WorkFile* active_work = nullptr;

void read_at(int fd, uint64_t at, uint8_t* p, std::size_t n) {
  // A short read is not reported: what was not read stays as it was.
  while (n > 0) {
    // pread leaves the file offset alone, whereas write_at moves it, so a sort that writes changes
    // the data file's offset.
    const ssize_t r = pread(fd, p, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    p += r;
    n -= static_cast<std::size_t>(r);
    at += static_cast<uint64_t>(r);
  }
}

// Writes through the channel layer's host write (which tests replace),
// repeating interrupted writes; a short one ends the sort with 9146.
void write_at(int fd, uint64_t at, const uint8_t* p, std::size_t n) {
  ssize_t w = 0;
  if (lseek(fd, static_cast<off_t>(at), SEEK_SET) >= 0) {
    do w = channel_host_write(fd, p, n);
    while (w < 0 && errno == EINTR);
  }
  if (w == static_cast<ssize_t>(n)) return;
  // A short write sets no errno, so ENOSPC is reported for it. The value is saved because closing
  // the work file may change errno before perror uses it.
  const int saved = w < 0 ? errno : ENOSPC;
  if (active_work) active_work->close_file();
  errno = saved;
  std::perror("$SORT,write failed");
  uRTERR(kErrSortWrite);
}

// One side of a merge: a run of records read in blocks.
class RunReader {
 public:
  RunReader(int fd, uint64_t base, std::size_t length, uint8_t* buffer, std::size_t capacity)
      : fd_(fd), base_(base), length_(length), buffer_(buffer), capacity_(capacity) {}
  void start(uint64_t first, uint64_t end) {
    next_ = first;
    end_ = end;
    have_ = used_ = 0;
    fill();
  }
  // Null once the run is used up. The pointer leads into the block buffer, so it holds only until
  // advance, which may refill that buffer.
  const uint8_t* current() const { return have_ > used_ ? buffer_ + used_ * length_ : nullptr; }
  void advance() {
    if (++used_ == have_) fill();
  }

 private:
  void fill() {
    have_ = used_ = 0;
    // An empty range reads nothing, which is how a last run without a partner is merged.
    if (next_ >= end_) return;
    have_ = static_cast<std::size_t>(std::min<uint64_t>(capacity_, end_ - next_));
    read_at(fd_, base_ + next_ * length_, buffer_, have_ * length_);
    next_ += have_;
  }
  int fd_;
  uint64_t base_;
  std::size_t length_;
  uint8_t* buffer_;
  std::size_t capacity_;
  uint64_t next_ = 0, end_ = 0;
  std::size_t have_ = 0, used_ = 0;
};

// Collects records and writes them in blocks, one behind the other from base. written_ goes on
// across all pairs of a pass, so merged runs land at the same record numbers they had in the
// source. The last partial block reaches the file only through flush.
class RunWriter {
 public:
  RunWriter(int fd, uint64_t base, std::size_t length, uint8_t* buffer, std::size_t capacity)
      : fd_(fd), base_(base), length_(length), buffer_(buffer), capacity_(capacity) {}
  void put(const uint8_t* record) {
    std::memcpy(buffer_ + held_ * length_, record, length_);
    if (++held_ == capacity_) flush();
  }
  void flush() {
    if (held_ == 0) return;
    write_at(fd_, base_ + written_ * length_, buffer_, held_ * length_);
    written_ += held_;
    held_ = 0;
  }

 private:
  int fd_;
  uint64_t base_;
  std::size_t length_;
  uint8_t* buffer_;
  std::size_t capacity_;
  uint64_t written_ = 0;
  std::size_t held_ = 0;
};

void refuse() { uRTERR(kErrBadArguments); }

void check_control(int fd, const SortControl& c, std::size_t buffer) {
  // Each of the three merge buffers must hold at least one record, or a reader would never get
  // past its start. The full buffer allows 33333 bytes, the smallest 2389.
  if (c.length == 0 || c.length > buffer / 3) refuse();
  for (const SortKey& k : c.keys)
    if (k.first < 1 || k.last < k.first || k.last > c.length) refuse();
  struct stat st {};
  if (fstat(fd, &st) != 0) refuse();
  // Computed in 64 bits, as count times length can exceed 32.
  const uint64_t end = c.position + uint64_t{c.count} * c.length;
  if (end > static_cast<uint64_t>(st.st_size)) refuse();
}

// Step 3: every run of the file sorted in memory and written back in place.
void sort_runs(int fd, const SortControl& c, const Order& order, uint8_t* buffer, uint64_t per_run) {
  std::vector<const uint8_t*> records;
  // Pointers are sorted instead of records; the records are then gathered in this second area,
  // because copying them within the buffer would overwrite ones still needed.
  std::vector<uint8_t> sorted(per_run * c.length);
  for (uint64_t first = 0; first < c.count; first += per_run) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(per_run, c.count - first));
    const uint64_t at = c.position + first * c.length;
    read_at(fd, at, buffer, n * c.length);
    records.resize(n);
    for (std::size_t i = 0; i < n; ++i) records[i] = buffer + i * c.length;
    std::sort(records.begin(), records.end(),
              [&order](const uint8_t* a, const uint8_t* b) { return order.less(a, b); });
    for (std::size_t i = 0; i < n; ++i) std::memcpy(sorted.data() + i * c.length, records[i], c.length);
    write_at(fd, at, sorted.data(), n * c.length);
  }
}

// One pass: runs 0 and 1, 2 and 3 ... of the source merged into the target.
void merge_pass(const SortControl& c, const Order& order, RunReader& a, RunReader& b, RunWriter& out,
                uint64_t run) {
  // With 2500 records and runs of 1000, the pairs are 0-1000-2000 and 2000-2500-2500; the second
  // has an empty right side and is simply copied.
  for (uint64_t first = 0; first < c.count; first += 2 * run) {
    const uint64_t middle = std::min<uint64_t>(first + run, c.count);
    const uint64_t end = std::min<uint64_t>(first + 2 * run, c.count);
    a.start(first, middle);
    b.start(middle, end);
    for (;;) {
      const uint8_t* x = a.current();
      const uint8_t* y = b.current();
      if (!x && !y) break;
      // On equal keys the left run goes first. Within a run std::sort promises no order for equal
      // records, so the sort as a whole is not stable.
      if (x && (!y || !order.less(y, x))) {
        out.put(x);
        a.advance();
      } else {
        out.put(y);
        b.advance();
      }
    }
  }
  out.flush();
}

}  // namespace

bool read_sort_control(const uint8_t* text, std::size_t length, SortControl* c) {
  if (length < kHeader) return false;
  c->channel = text[0];
  c->count = be(text + 1, 4);
  c->length = be(text + 5, 2);
  c->position = be(text + 7, 4);
  // Read as signed, so count bytes from 128 up become negative and are rejected. No keys at all is
  // valid, and then all records compare equal.
  const int keys = static_cast<int8_t>(text[12]);
  if (keys < 0 || keys > kSortMaxKeys || length < kHeader + kKeyBytes * static_cast<std::size_t>(keys))
    return false;
  c->keys.clear();
  for (int i = 0; i < keys; ++i) {
    const uint8_t* k = text + kHeader + kKeyBytes * static_cast<std::size_t>(i);
    c->keys.push_back({static_cast<uint16_t>(be(k, 2)), static_cast<uint16_t>(be(k + 2, 2)), k[4]});
  }
  return true;
}

void sort_file_records(int fd, const SortControl& c) {
  // Made before the check, since the longest record allowed depends on the buffer obtained.
  SortBuffer buffer;
  check_control(fd, c, buffer.size);
  // Must precede the run count below, where count - 1 would wrap for 0.
  if (c.count == 0) return;
  const Order order(c.keys);
  uint64_t run = buffer.size / c.length;
  sort_runs(fd, c, order, buffer.data, run);

  WorkFile work;
  active_work = &work;
  // Declared after work and so destroyed before it: active_work is null by the time the work file
  // goes away.
  struct Clear {
    ~Clear() { active_work = nullptr; }
  } clear;
  const std::size_t third = buffer.size / 3;
  const std::size_t per_part = third / c.length;
  uint8_t* in_a = buffer.data;
  uint8_t* in_b = buffer.data + third;
  uint8_t* out = buffer.data + 2 * third;
  // The records lie in the data file from position, or in the work file from 0.
  bool in_data = true;
  // Rounded up: 2500 records of 100 bytes make runs of 1000, so 3 runs, then 2, then 1. After
  // these two passes the result is back in the data file; 1500 records need one pass and the copy
  // below.
  uint64_t runs = (c.count - 1) / run + 1;
  while (runs > 1) {
    const int from = in_data ? fd : work.fd, to = in_data ? work.fd : fd;
    const uint64_t from_base = in_data ? c.position : 0, to_base = in_data ? 0 : c.position;
    RunReader a(from, from_base, c.length, in_a, per_part);
    RunReader b(from, from_base, c.length, in_b, per_part);
    RunWriter w(to, to_base, c.length, out, per_part);
    merge_pass(c, order, a, b, w, run);
    in_data = !in_data;
    run *= 2;
    runs = (runs - 1) / 2 + 1;
  }
  if (!in_data) {
    const uint64_t total = uint64_t{c.count} * c.length;
    for (uint64_t done = 0; done < total;) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(buffer.size, total - done));
      read_at(work.fd, done, buffer.data, n);
      write_at(fd, c.position + done, buffer.data, n);
      done += n;
    }
  }
}

int uDATAMAN() {
  const int sub = *uPC++;
  // Other sub-ops have used up just their own byte.
  if (sub != kSubSort) return 0;
  const uint8_t* text = str_data(strA);
  SortControl c;
  if (!read_sort_control(text, strA.length, &c)) {
    // The channel is checked first when the string names one.
    if (strA.length > 0) uCHKCH(text[0]);
    refuse();
  }
  uCHKCH(c.channel);
  const int fd = uGETfd(c.channel);
  if (fd < 0) refuse();
  sort_file_records(fd, c);
  // The result goes into a string variable's characters; a literal is part
  // of the program's code and an expression's text is gone, so neither gets one.
  if (strA.area == StrArea::Strings) {
    uint8_t* result = const_cast<uint8_t*>(str_data(strA));
    // Two bytes are there, as an accepted control string has at least 13. They overwrite the
    // channel and the top byte of the count, so the program must set these again before sorting
    // with the same string.
    result[0] = result[1] = 0;
  }
  return 0;
}

void dataman_sort_install() { set_escape(op::esc(op::DATAMAN), uDATAMAN); }
