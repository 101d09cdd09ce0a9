/*
 * Turns the registry's named locks into byte locks on h->lock_fd. All of them pass through
 * LCK_apply_lock and LCK_remove_lock, which also write the trace and hand a failure to
 * SVC_sys_error. The global locks reach these through a depth count in the handle, while instance,
 * status and exit locks go straight there with a byte computed from the record's offset.
 * LCK_GetLockFD must have opened the descriptor before a lock is taken; LCK_InitLock creates the
 * file but does not open it.
 */
#include "registry/registry_locks.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "registry/registry_state.h"
#include "support/bounded_text.h"
#include "support/log_writer.h"
#include "support/os_calls.h"
#include "support/os_locks.h"
#include "support/registry_naming.h"

namespace {

// The values index kGlobalNames, h->lock_depth and h->lock_words, so the order of all four must
// agree.
enum GlobalLock { kInstances = 0, kContexts = 1, kShmem = 2 };

const char* const kGlobalNames[] = {"lck_instances", "lck_contexts", "lck_shmem"};

void trace(RegistryHandle* h, const char* op, int byte, const char* name, int word) {
  if (!h->header || !h->header->lock_log) return;
  RegistryState& st = registry_state();
  // A forked child inherits the parent's trace_pid, sees the mismatch and opens the log for
  // itself. A log that cannot be opened is passed over, and locking goes on without it.
  if (st.trace_fd < 0 || st.trace_pid != ::getpid()) {
    char dir[256];
    HCATempDir(dir);
    const std::string path = std::string(dir) + "qcflock.log";
    st.trace_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    st.trace_pid = ::getpid();
    if (st.trace_fd < 0) return;
  }
  char line[256];
  const int n = std::snprintf(line, sizeof line, "%5d %5d %-6s  %d %s handle=%x\n", static_cast<int>(::getpid()), 0, op,
                              byte, name, static_cast<unsigned>(word));
  if (n > 0 && ::write(st.trace_fd, line, static_cast<std::size_t>(n)) < 0) return;
}

std::string global_name(GlobalLock which) {
  char name[kLockNameMax];
  copy_bounded(name, sizeof name, kGlobalNames[which]);
  HVAddProjName(name, sizeof name);
  return name;
}

int global_byte(RegistryHandle* h, GlobalLock which) {
  switch (which) {
    case kInstances: return kLockInstancesByte;
    case kContexts: return kLockContextsByte;
    // Instances are heap payloads and so begin at least one block header above this offset, which
    // keeps their lock bytes apart from the heap's.
    default: return h->header->first_block;
  }
}

void take_global(RegistryHandle* h, GlobalLock which) {
  // fcntl locks do not nest: one unlock frees the byte however often it was taken. Hence the
  // count: a second take only moves the depth from 1 to 2, and the first release back to 1 leaves
  // the byte locked.
  if (h->lock_depth[which]++ == 0)
    LCK_apply_lock(h, global_byte(h, which), global_name(which).c_str(), &h->lock_words[which], 0);
}

void release_global(RegistryHandle* h, GlobalLock which) {
  if (h->lock_depth[which] == 0) return;  // not held: nothing to release
  if (--h->lock_depth[which] == 0)
    LCK_remove_lock(h, global_byte(h, which), global_name(which).c_str(), &h->lock_words[which], 0);
}

// The process's id, asked of the system once: every instance lock needs it.
// A forked child asks again.
pid_t own_pid() {
  static pid_t pid = 0;
  // A static initialiser runs once, so a single fork handler is registered however often this is
  // called.
  static const bool once = [] {
    pthread_atfork(nullptr, nullptr, [] { pid = 0; });
    return true;
  }();
  (void)once;
  if (pid == 0) pid = ::getpid();
  return pid;
}

// The handle word of an instance: the component's own when the caller is
// its process, else the broker's.
int* instance_word(InstanceRecord* in) {
  // The choice affects only the handle value shown in the trace, not which byte is locked.
  return in->component_pid == own_pid() ? &in->component_lock_word : &in->broker_lock_word;
}

std::string instance_name(int offset) {
  char name[kLockNameMax];
  HVNameInstance(offset, name);
  return name;
}

std::string status_name(int offset) {
  char name[kLockNameMax];
  HVNameInstanceStatus(offset, name);
  return name;
}

std::string exit_name(int offset, int n) {
  char name[kLockNameMax];
  HVNameInstanceExit(offset, n, name);
  return name;
}

}  // namespace

extern "C" {

int LCK_InitLock(RegistryHandle* h) {
  h->lock_words[0] = h->lock_words[1] = h->lock_words[2] = 0;
  if (HCAlock_create(h->header->lock_path) == 0) return 0;
  LogInfo(kLogAlways, 1004, "HCAlock_create", errno);
  return -1;
}

int LCK_GetLockFD(RegistryHandle* h) {
  h->lock_words[0] = h->lock_words[1] = h->lock_words[2] = 0;
  // An open descriptor is kept, but the lock words have been cleared by then even so.
  if (h->lock_fd >= 0) return 0;
  h->lock_fd = HVCheckLockFile(h->header->lock_path);
  if (h->lock_fd >= 0) return 0;
  LogInfo(kLogAlways, 1019, h->header->lock_path, errno);
  return -1;
}

// APPLY is written before the attempt and GOT after it, so an APPLY without its GOT shows a
// process still waiting or ended by the failure. The last parameter is ignored, so the 1 passed
// for exit locks changes nothing.
void LCK_apply_lock(RegistryHandle* h, int byte, const char* name, int* word, int) {
  trace(h, "APPLY", byte, name, word ? *word : 0);
  if (ApplyLock(h->lock_fd, byte, name) != 0) {
    char text[256];
    std::snprintf(text, sizeof text, "ApplyLock : %s count=%d", name, kApplyLockAttempts);
    SVC_sys_error(text);
  }
  trace(h, "GOT", byte, name, word ? *word : 0);
}

void LCK_remove_lock(RegistryHandle* h, int byte, const char* name, int* word, int) {
  if (RemoveLock(h->lock_fd, byte, name) != 0) {
    const std::string text = std::string("UNLOCK : ") + name;
    SVC_sys_error(text.c_str());
  }
  // Written after the byte is free, so another process's GOT can stand in the log ahead of this
  // REMOVE.
  trace(h, "REMOVE", byte, name, word ? *word : 0);
}

void LOCK_Instances(RegistryHandle* h) { take_global(h, kInstances); }
void UNLOCK_Instances(RegistryHandle* h) { release_global(h, kInstances); }
void LOCK_Contexts(RegistryHandle* h) { take_global(h, kContexts); }
void UNLOCK_Contexts(RegistryHandle* h) { release_global(h, kContexts); }
void LOCK_Shmem(RegistryHandle* h) { take_global(h, kShmem); }
void UNLOCK_Shmem(RegistryHandle* h) { release_global(h, kShmem); }

// No depth is kept here: a second take by the same process succeeds at once, and a single release
// then frees the byte.
void LOCK_Instance(RegistryHandle* h, InstanceRecord* in) {
  if (h->notify_type != kNotifyByLocks) return;
  const int off = reg_off(h, in);
  LCK_apply_lock(h, off, instance_name(off).c_str(), instance_word(in), 0);
}

void UNLOCK_Instance(RegistryHandle* h, InstanceRecord* in) {
  if (h->notify_type != kNotifyByLocks) return;
  const int off = reg_off(h, in);
  LCK_remove_lock(h, off, instance_name(off).c_str(), instance_word(in), 0);
}

// Taken whatever the notify type, unlike the instance lock. For an instance at 4096 the byte is
// 4106, still inside the 136-byte record, so no two instances share it.
void LOCK_InstanceStatus(RegistryHandle* h, InstanceRecord* in) {
  const int off = reg_off(h, in);
  LCK_apply_lock(h, off + kStatusLockOffset, status_name(off).c_str(), instance_word(in), 0);
}

void UNLOCK_InstanceStatus(RegistryHandle* h, InstanceRecord* in) {
  const int off = reg_off(h, in);
  LCK_remove_lock(h, off + kStatusLockOffset, status_name(off).c_str(), instance_word(in), 0);
}

void LOCK_InstanceExit(RegistryHandle* h, InstanceRecord* in, int n) {
  // With n = 0 the byte would be off itself, the instance lock. The same test in
  // UNLOCK_InstanceExit keeps a call for no exit lock from releasing the instance.
  if (n == 0) return;
  const int off = reg_off(h, in);
  LCK_apply_lock(h, off + n, exit_name(off, n).c_str(), instance_word(in), 1);
}

void UNLOCK_InstanceExit(RegistryHandle* h, InstanceRecord* in, int n) {
  if (n == 0) return;
  const int off = reg_off(h, in);
  LCK_remove_lock(h, off + n, exit_name(off, n).c_str(), instance_word(in), 1);
}

void LCK_GrabFD(void) {}
void LCK_ReleaseFD(void) {}

}  // extern "C"
