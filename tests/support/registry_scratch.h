// A registry of a test's own inside its framework scratch installation: the
// segment made under the test's key as the broker makes it (its size in word
// 0, a marker in word 164), formatted by SVC_New, and removed with its lock
// file at the end, also when the test fails.
#pragma once

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "registry/registry_segment.h"
#include "registry/registry_state.h"
#include "support/framework_scratch.h"
#include "support/registry_naming.h"
#include "support/support_state.h"

namespace qrt_test {

constexpr int32_t kTestMarker = 0x54455354;  // "TEST"

// Makes the segment under the key of the current settings: its id, or -1.
inline int make_registry_segment(int size) {
  const int id = shmget(cf_smkey(), static_cast<size_t>(size), IPC_CREAT | IPC_EXCL | 0600);
  if (id < 0) return -1;
  void* at = shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) return -1;
  static_cast<int32_t*>(at)[0] = size;
  static_cast<int32_t*>(at)[41] = kTestMarker;
  shmdt(at);
  return id;
}

// Removes the segment under the key of the current settings, if any.
inline void remove_registry_segment() {
  const int id = shmget(cf_smkey(), 0, 0);
  if (id >= 0) shmctl(id, IPC_RMID, nullptr);
}

struct RegistryScratch {
  FrameworkScratch scratch;
  int id = -1;
  RegistryHandle* h = nullptr;

  explicit RegistryScratch(int size = 1 << 16, const std::string& extra = "") : scratch(extra) {
    reset_registry_state();
    id = make_registry_segment(size);
    if (id >= 0) h = SVC_New();
  }
  ~RegistryScratch() {
    if (h) {
      if (h->lock_fd >= 0) close(h->lock_fd);
      void* base = h->base;
      SHM_detatch(&base);
      std::free(h);
    }
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    unlink(scratch.lock_file().c_str());
    reset_registry_state();
  }
  RegistryScratch(const RegistryScratch&) = delete;
  RegistryScratch& operator=(const RegistryScratch&) = delete;
};

}  // namespace qrt_test
