#include "registry/string_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "registry/registry_locks.h"
#include "support/registry_naming.h"

namespace {

bool pread_full(int fd, void* buf, std::size_t n, off_t at) {
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, at);
    if (r <= 0) return false;
    p += r;
    at += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool pwrite_full(int fd, const void* buf, std::size_t n, off_t at) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, at);
    if (w <= 0) return false;
    p += w;
    at += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The length of the record at id, or -1 when the file does not hold it whole.
int record_length(RegistryHandle* h, int id) {
  if (id < kStringStoreStart || h->lock_fd < 0) return -1;
  struct stat st {};
  int16_t len = 0;
  if (::fstat(h->lock_fd, &st) != 0 || !pread_full(h->lock_fd, &len, sizeof len, id)) return -1;
  if (len < 0 || static_cast<off_t>(id) + static_cast<off_t>(sizeof len) + len > st.st_size) return -1;
  return len;
}

}  // namespace

extern "C" {

int SVC_WriteStr(RegistryHandle* h, const char* text) {
  const std::size_t n = std::strlen(text ? text : "");
  if (n > static_cast<std::size_t>(kStringMax) || h->lock_fd < 0) return -1;
  const off_t at = ::lseek(h->lock_fd, 0, SEEK_END);
  if (at < kStringStoreStart || at > INT32_MAX - static_cast<off_t>(n) - 2) return -1;
  const int16_t len = static_cast<int16_t>(n);
  if (!pwrite_full(h->lock_fd, &len, sizeof len, at) || !pwrite_full(h->lock_fd, text ? text : "", n, at + 2)) return -1;
  return static_cast<int>(at);
}

int SVC_ReadStr(RegistryHandle* h, int id, char* buffer, int size) {
  LCK_GrabFD();
  const int len = record_length(h, id);
  const bool ok = len >= 0 && len < size && pread_full(h->lock_fd, buffer, static_cast<std::size_t>(len), id + 2);
  if (ok) buffer[len] = 0;
  LCK_ReleaseFD();
  return ok ? 0 : -1;
}

char* SVC_GetStr(RegistryHandle* h, int id) {
  LCK_GrabFD();
  const int len = record_length(h, id);
  char* text = len >= 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(len) + 1)) : nullptr;
  if (text && !pread_full(h->lock_fd, text, static_cast<std::size_t>(len), id + 2)) {
    std::free(text);
    text = nullptr;
  }
  if (text) text[len] = 0;
  LCK_ReleaseFD();
  return text;
}

long SVC_BackupStrs(RegistryHandle* h, char** copy) {
  *copy = nullptr;
  LCK_GrabFD();
  struct stat st {};
  long size = 0;
  if (h->lock_fd >= 0 && ::fstat(h->lock_fd, &st) == 0 && st.st_size > 0) {
    char* data = static_cast<char*>(std::malloc(static_cast<std::size_t>(st.st_size)));
    if (data && pread_full(h->lock_fd, data, static_cast<std::size_t>(st.st_size), 0)) {
      *copy = data;
      size = static_cast<long>(st.st_size);
    } else {
      std::free(data);
    }
  }
  if (h->lock_fd >= 0) ::lseek(h->lock_fd, 0, SEEK_SET);
  LCK_ReleaseFD();
  return size;
}

int SVC_RestoreStrs(RegistryHandle* h, const char* data, long length) {
  LCK_GrabFD();
  const bool ok = h->lock_fd >= 0 && length >= 0 && pwrite_full(h->lock_fd, data, static_cast<std::size_t>(length), 0);
  LCK_ReleaseFD();
  return ok ? 0 : -1;
}

}  // extern "C"
