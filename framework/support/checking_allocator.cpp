#include "support/checking_allocator.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/os_calls.h"
#include "support/bounded_text.h"

namespace {

// The head before a checked block's data; the start marker comes last, so
// that a write just before the data damages it.
struct BlockHead {
  BlockHead* newer;
  BlockHead* older;
  size_t length;
  uint32_t unused;
  uint32_t start;
};
static_assert(sizeof(BlockHead) % 16 == 0, "the data keeps malloc's alignment");

struct Allocator {
  int level = 0;
  BlockHead* newest = nullptr;
  long count = 0;
};
Allocator allocator;

unsigned char* data_of(BlockHead* h) { return reinterpret_cast<unsigned char*>(h + 1); }
BlockHead* head_of(void* data) { return static_cast<BlockHead*>(data) - 1; }

uint32_t read_word(const unsigned char* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

void write_word(unsigned char* p, uint32_t w) { std::memcpy(p, &w, sizeof w); }

// The fault of a block, empty when it is sound.
std::string block_fault(BlockHead* h) {
  char text[256];
  unsigned char* d = data_of(h);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(&h->start);
  if (h->start != kStartMarker) {
    std::snprintf(text, sizeof text, "Invalid start marker for %lx Contains %02x %02x %02x %02x",
                  reinterpret_cast<unsigned long>(d), s[0], s[1], s[2], s[3]);
    return text;
  }
  const unsigned char* e = d + h->length;
  if (read_word(e) != kEndMarker) {
    std::snprintf(text, sizeof text, "Invalid end marker for %lx bytes = %d Contains %02x %02x %02x %02x",
                  reinterpret_cast<unsigned long>(d), static_cast<int>(h->length), e[0], e[1], e[2], e[3]);
    return text;
  }
  return {};
}

std::string all_blocks_fault() {
  long walked = 0;
  for (BlockHead* h = allocator.newest; h; h = h->older) {
    if (++walked > allocator.count) {
      char text[256];
      std::snprintf(text, sizeof text, "DbgValidateMallocs linked list corruption. Found more than %ld in list.",
                    allocator.count);
      return text;
    }
    std::string f = block_fault(h);
    if (!f.empty()) return f;
  }
  return {};
}

[[noreturn]] void fail(const char* format, const std::string& detail, size_t size) {
  char text[512];
  if (std::strstr(format, "%d")) std::snprintf(text, sizeof text, format, static_cast<int>(size), detail.c_str());
  else std::snprintf(text, sizeof text, format, detail.c_str());
  hv_error(text, 0);
  std::exit(1);
}

void* checked_malloc(size_t size) {
  if ((allocator.level & kCheckAllOnAlloc) && !all_blocks_fault().empty()) return nullptr;
  auto* h = static_cast<BlockHead*>(std::malloc(sizeof(BlockHead) + size + sizeof(uint32_t)));
  if (!h) fail("Malloc of %d bytes failed: %s", std::strerror(errno), size);
  h->length = size;
  h->unused = 0;
  h->start = kStartMarker;
  h->newer = nullptr;
  h->older = allocator.newest;
  if (allocator.newest) allocator.newest->newer = h;
  allocator.newest = h;
  ++allocator.count;
  std::memset(data_of(h), kNewFill, size);
  write_word(data_of(h) + size, kEndMarker);
  char text[128];
  std::snprintf(text, sizeof text, "Allocated %d bytes at %lx", static_cast<int>(size),
                reinterpret_cast<unsigned long>(data_of(h)));
  hv_warning(text, 0);
  return data_of(h);
}

void checked_free(void* data) {
  if (allocator.level & kCheckAllOnFree) {
    std::string f = all_blocks_fault();
    if (!f.empty()) fail("free failed: %s", f, 0);
  }
  BlockHead* h = head_of(data);
  std::string f = block_fault(h);
  if (!f.empty()) fail("free failed: %s", f, 0);
  if (h->newer) h->newer->older = h->older;
  else allocator.newest = h->older;
  if (h->older) h->older->newer = h->newer;
  --allocator.count;
  h->start = kFreedMarker;
  write_word(data_of(h) + h->length, kFreedMarker);
  std::free(h);
}

}  // namespace

extern "C" void* HVmalloc(size_t size) {
  if (allocator.level) return checked_malloc(size);
  void* p = std::malloc(size);
  if (!p) hv_warning("malloc", static_cast<int>(size));
  return p;
}

extern "C" void HVfree(void* data) {
  if (!data) return;
  if (allocator.level) checked_free(data);
  else std::free(data);
}

extern "C" void* HVrealloc(void* data, size_t size) {
  if (!allocator.level) {
    void* q = std::realloc(data, size);
    if (!q) hv_warning("realloc", static_cast<int>(size));
    return q;
  }
  if (!data) return checked_malloc(size);
  BlockHead* h = head_of(data);
  std::string f = block_fault(h);
  if (!f.empty()) fail("REalloc of %d bytes failed: %s", f, size);
  void* q = checked_malloc(size);
  if (!q) fail("REalloc of %d bytes failed: %s", std::strerror(errno), size);
  std::memcpy(q, data, h->length < size ? h->length : size);
  checked_free(data);
  return q;
}

extern "C" void* HVcalloc(size_t count, size_t size) {
  if (size && count > SIZE_MAX / size) {
    hv_warning("calloc", 0);
    return nullptr;
  }
  void* p = HVmalloc(count * size);
  if (p) std::memset(p, 0, count * size);
  else hv_warning("calloc", 0);
  return p;
}

extern "C" void HVMallocCheck(int level) { allocator.level = level; }

extern "C" int HVCheckMallocs(char* out) {
  if (!allocator.level) return 0;
  std::string f = all_blocks_fault();
  copy_bounded(out, 256, f);
  return f.empty() ? 0 : -1;
}
