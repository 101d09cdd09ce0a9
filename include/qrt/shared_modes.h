// Giving an object the users of an installation share the shared mode
// (kSharedObjectMode) and the installation's group, shared by the run-time
// (for what its jobs make) and the monitor (for what it installs, and what
// an earlier install left open): files through their descriptor, System V
// objects through their permission record. Each keeps the object as it is
// where the caller may not change it; a group of -1 leaves the group.
#pragma once

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qrt/shared_area.h"

namespace shared_modes_detail {

template <typename Perm>
void set(Perm& perm, gid_t group) {
  if (group != static_cast<gid_t>(-1)) perm.gid = group;
  perm.mode = static_cast<decltype(perm.mode)>((perm.mode & ~0777u) | kSharedObjectMode);
}

}  // namespace shared_modes_detail

inline void share_file(int fd, gid_t group) {
  if (fd < 0) return;
  if (group != static_cast<gid_t>(-1)) (void)::fchown(fd, static_cast<uid_t>(-1), group);
  (void)::fchmod(fd, kSharedObjectMode);
}

inline void share_queue(int id, gid_t group) {
  struct msqid_ds ds{};
  if (id < 0 || ::msgctl(id, IPC_STAT, &ds) != 0) return;
  shared_modes_detail::set(ds.msg_perm, group);
  (void)::msgctl(id, IPC_SET, &ds);
}

inline void share_segment(int id, gid_t group) {
  struct shmid_ds ds{};
  if (id < 0 || ::shmctl(id, IPC_STAT, &ds) != 0) return;
  shared_modes_detail::set(ds.shm_perm, group);
  (void)::shmctl(id, IPC_SET, &ds);
}

inline void share_semaphores(int id, gid_t group) {
  struct semid_ds ds{};
  if (id < 0 || ::semctl(id, 0, IPC_STAT, &ds) != 0) return;
  shared_modes_detail::set(ds.sem_perm, group);
  (void)::semctl(id, 0, IPC_SET, &ds);
}
