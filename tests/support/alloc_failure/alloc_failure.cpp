// Preloaded into a job: malloc of exactly ALLOC_FAILURE_SIZE bytes gives
// no memory (ENOMEM); every other request is the C library's. operator new
// takes its memory from malloc, so it throws std::bad_alloc for that size.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

// The size that fails, read once; 0 fails none. The reading allocates
// nothing.
std::size_t failing_size() {
  static std::size_t size = [] {
    const char* v = std::getenv("ALLOC_FAILURE_SIZE");
    return v ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : 0;
  }();
  return size;
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (size != 0 && size == failing_size()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
