// The shared program libraries' area: the shared one or the private one of
// BBSHLIBFILE, the block chain and the library file.
#include "files/procedure_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/byte_locks.h"
#include "files/semaphores.h"
#include "files/shared_area.h"
#include "qrt/config_access.h"

namespace {

constexpr std::size_t kHeader = sizeof(SHLIBBLOCK);
constexpr std::size_t kEndMark = 4;
constexpr uint32_t kMinRest = 100;  // a split leaves at least this much free
constexpr std::size_t kAreaUnit = 512;

struct Private {
  bool file_mode = false;  // BBSHLIBFILE was set at start
  std::vector<unsigned char> area;
};
Private g;
// The private area's change count: never reset, so an area loaded again at
// the same address never reads as unchanged.
uint32_t private_changes = 0;

// The change count in the shared area's master header, or nullptr when the
// job has no shared library area.
uint32_t* shared_changes() {
  unsigned char* main = uSHMpos();
  if (g.file_mode || !main || !uSHMLIB()) return nullptr;
  static_assert(offsetof(M_HDR, shlib_changes) % std::atomic_ref<uint32_t>::required_alignment == 0);
  return reinterpret_cast<uint32_t*>(main + offsetof(M_HDR, shlib_changes));
}

const char* library_file() {
  const char* v = uGETenv("BBSHLIBFILE");
  return v && *v ? v : nullptr;
}

// Writes n bytes at the current position; false on a short write.
bool write_all(int fd, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

std::size_t read_all(int fd, unsigned char* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t k = read(fd, p + got, n - got);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    got += static_cast<std::size_t>(k);
  }
  return got;
}

// Opens the library file read-write, made with the installation's shared
// mode and group when new (whatever the umask), and locks its byte 0; -1
// when it cannot be opened.
int open_locked() {
  const char* path = library_file();
  if (!path) return -1;
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kSharedObjectMode);
    if (fd >= 0) share_file_with_installation(fd);
    else if (errno == EEXIST) fd = open(path, O_RDWR | O_CLOEXEC);
  }
  if (fd < 0) return -1;
  uANYlock(fd, 0);
  return fd;
}

void close_locked(int fd) {
  uANYunlock(fd, 0);
  close(fd);
}

// The file's chain copied into the area: every block inside the file, the
// last header (the free rest) stretched to the area's end. False when the
// chain does not hold together; the area is then left for clearing.
bool take_file_chain(const unsigned char* file, std::size_t n, const ProcLibArea& area) {
  if (n < kHeader || n > area.size - kEndMark || n % 4 != 0) return false;
  std::size_t at = 0;
  for (;;) {
    if (at + kHeader > n) return false;
    const uint32_t state = proc_u32(file + at);
    const uint32_t length = proc_u32(file + at + 4);
    if (at + kHeader == n) {
      if (state != kShlibFree) return false;
      break;
    }
    if ((state != kShlibFree && state != kShlibModule) || length % 4 != 0 ||
        length > n - at - 2 * kHeader)
      return false;
    at += kHeader + length;
  }
  std::memcpy(area.base, file, n);
  proc_put_u32(area.base + at + 4, static_cast<uint32_t>(area.size - kEndMark - at - kHeader));
  proc_put_u32(area.base + area.size - kEndMark, kShlibEnd);
  return true;
}

}  // namespace

uint32_t proc_u32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void proc_put_u32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }

ProcLibArea proc_library_area() {
  if (g.file_mode) return g.area.empty() ? ProcLibArea{} : ProcLibArea{g.area.data(), g.area.size()};
  unsigned char* base = uSHMLIB();
  if (!base) return {};
  const M_HDR& h = uSHMhdr();
  if (h.umem_off <= h.shlib_off) return {};
  const std::size_t size = h.umem_off - h.shlib_off;
  if (size < kHeader + kEndMark) return {};
  return {base, size};
}

bool proc_library_private() { return g.file_mode; }

uint32_t proc_library_changes() {
  if (uint32_t* shared = shared_changes()) return std::atomic_ref<uint32_t>(*shared).load(std::memory_order_acquire);
  return private_changes;
}

void proc_library_changing(const ProcLibArea& area) {
  uint32_t* shared = shared_changes();
  if (shared && area.base == uSHMLIB())
    std::atomic_ref<uint32_t>(*shared).fetch_add(1, std::memory_order_acq_rel);
  else
    ++private_changes;
}

ProcLibGuard::ProcLibGuard() {
  if (g.file_mode || !uSHMLIB()) return;
  uSEMv(kSemSproc);
  held_ = true;
}

ProcLibGuard::~ProcLibGuard() {
  if (held_) uSEMp(kSemSproc);
}

void proc_library_load() {
  g = Private{};
  ++private_changes;
  if (!library_file()) return;
  g.file_mode = true;
  const char* bytes = uGETenv("BBSHLIB");
  const long wanted = bytes ? std::atol(bytes) : 0;
  if (wanted <= 0) return;
  const std::size_t size = (static_cast<std::size_t>(wanted) + kAreaUnit - 1) / kAreaUnit * kAreaUnit;
  g.area.assign(size, 0);
  const ProcLibArea area{g.area.data(), g.area.size()};
  proc_library_clear(area);
  const int fd = open(library_file(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  uANYlock(fd, 0);
  struct stat st {};
  std::vector<unsigned char> file;
  // The file must fit into BBSHLIB less the end marker.
  if (fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<unsigned long>(st.st_size) <= static_cast<unsigned long>(wanted) - kEndMark) {
    file.resize(static_cast<std::size_t>(st.st_size));
    if (lseek(fd, 0, SEEK_SET) != 0 || read_all(fd, file.data(), file.size()) != file.size()) file.clear();
  }
  close_locked(fd);
  if (!file.empty() && !take_file_chain(file.data(), file.size(), area)) proc_library_clear(area);
}

void uSL_cleanup() {
  g = Private{};
  ++private_changes;
}

bool proc_block(const ProcLibArea& area, std::size_t at, uint32_t* state, uint32_t* length) {
  if (!area.base || at % 4 != 0 || at + kHeader + kEndMark > area.size) return false;
  *state = proc_u32(area.base + at);
  *length = proc_u32(area.base + at + 4);
  if (*state == kShlibEnd) return false;
  return *length <= area.size - kEndMark - at - kHeader;
}

void proc_library_clear(const ProcLibArea& area) {
  if (!area.base || area.size < kHeader + kEndMark) return;
  proc_library_changing(area);
  proc_put_u32(area.base, kShlibFree);
  proc_put_u32(area.base + 4, static_cast<uint32_t>(area.size - kHeader - kEndMark));
  proc_put_u32(area.base + area.size - kEndMark, kShlibEnd);
}

long slib_alloc(const ProcLibArea& area, uint32_t size) {
  uint32_t state, length;
  for (std::size_t at = 0; proc_block(area, at, &state, &length); at += kHeader + length) {
    if (state == kShlibModule || length < size) continue;
    proc_library_changing(area);
    if (length - size >= kMinRest) {
      proc_put_u32(area.base + at + 4, size);
      proc_put_u32(area.base + at + kHeader + size, kShlibFree);
      proc_put_u32(area.base + at + kHeader + size + 4, length - size - static_cast<uint32_t>(kHeader));
    }
    proc_put_u32(area.base + at, kShlibModule);
    return static_cast<long>(at);
  }
  return -1;
}

int proc_library_file_append(const ProcLibArea& area, std::size_t at) {
  uint32_t state, length;
  if (!proc_block(area, at, &state, &length)) return -1;
  const std::size_t bytes = 2 * kHeader + length;
  if (at + bytes > area.size) return -1;
  const int fd = open_locked();
  if (fd < 0) return -1;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  const off_t to = ok && st.st_size >= static_cast<off_t>(kHeader) ? st.st_size - static_cast<off_t>(kHeader) : 0;
  ok = ok && lseek(fd, to, SEEK_SET) == to && write_all(fd, area.base + at, bytes);
  close_locked(fd);
  return ok ? 0 : -1;
}

int proc_library_file_reset(const ProcLibArea& area) {
  if (!area.base) return -1;
  const int fd = open_locked();
  if (fd < 0) return -1;
  const bool ok = ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, area.base, kHeader);
  close_locked(fd);
  return ok ? 0 : -1;
}
