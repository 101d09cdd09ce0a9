// The registry's locks: one-byte exclusive fcntl locks on the lock file,
// which every process of the framework opens once (close-on-exec) and keeps
// open for its handle's life, since closing any descriptor of the file would
// drop all of the process's locks. Bytes and names:
//
//   instance lists     4                        "lck_instances"
//   contexts           156                      "lck_contexts"
//   heap               the value of header word 16   "lck_shmem"
//   instance I         I (its registry offset)  "lck_instance_%d"
//   exit lock n of I   I + n (n = 1 or 2)       "lck_exit_%d_%d"
//   status of I        I + 10                   "lck_status_%d"
//
// The three global locks keep a depth per process: the byte is taken when
// the depth goes from 0 to 1 and released when it comes back to 0, so that
// an operation that takes a lock inside another's keeps the outer one. The
// instance, status and exit locks are plain, as the hand-over needs. A lock
// that cannot be taken or released ends the process (message 1005).
//
// With header word 148 set, every operation writes a line to "qcflock.log"
// in the temporary directory.
#pragma once

#include "registry/registry_segment.h"

constexpr int kLockInstancesByte = 4;
constexpr int kLockContextsByte = 156;
constexpr int kStatusLockOffset = 10;

extern "C" {
// Clears the lock words and creates the lock file (2,048 zeros, never
// through a symbolic link): 0, or -1 with message 1004. Broker only.
int LCK_InitLock(RegistryHandle* h);
// Opens the lock file named in the header, once: 0, or -1 with 1019.
int LCK_GetLockFD(RegistryHandle* h);
void LCK_apply_lock(RegistryHandle* h, int byte, const char* name, int* word, int flag);
void LCK_remove_lock(RegistryHandle* h, int byte, const char* name, int* word, int flag);
void LOCK_Instances(RegistryHandle* h);
void UNLOCK_Instances(RegistryHandle* h);
void LOCK_Contexts(RegistryHandle* h);
void UNLOCK_Contexts(RegistryHandle* h);
void LOCK_Shmem(RegistryHandle* h);
void UNLOCK_Shmem(RegistryHandle* h);
// Only with notify type 1.
void LOCK_Instance(RegistryHandle* h, InstanceRecord* instance);
void UNLOCK_Instance(RegistryHandle* h, InstanceRecord* instance);
void LOCK_InstanceStatus(RegistryHandle* h, InstanceRecord* instance);
void UNLOCK_InstanceStatus(RegistryHandle* h, InstanceRecord* instance);
// Nothing for n = 0.
void LOCK_InstanceExit(RegistryHandle* h, InstanceRecord* instance, int n);
void UNLOCK_InstanceExit(RegistryHandle* h, InstanceRecord* instance, int n);
// The critical section around the descriptor's position: empty here.
void LCK_GrabFD(void);
void LCK_ReleaseFD(void);
}

// A global lock held for a scope (or not taken at all when take is false);
// release() lets it go early.
template <void (*Take)(RegistryHandle*), void (*Release)(RegistryHandle*)>
class RegistryLockScope {
 public:
  explicit RegistryLockScope(RegistryHandle* h, bool take = true) : h_(h), held_(take) {
    if (held_) Take(h_);
  }
  ~RegistryLockScope() { release(); }
  RegistryLockScope(const RegistryLockScope&) = delete;
  RegistryLockScope& operator=(const RegistryLockScope&) = delete;
  void release() {
    if (held_) Release(h_);
    held_ = false;
  }

 private:
  RegistryHandle* h_;
  bool held_;
};
using InstancesLocked = RegistryLockScope<LOCK_Instances, UNLOCK_Instances>;
using ContextsLocked = RegistryLockScope<LOCK_Contexts, UNLOCK_Contexts>;
