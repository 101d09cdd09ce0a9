#include "common/removal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/monitor_log.h"
#include "qrt/sem_ops.h"

namespace {

constexpr const char* kSuperUser = "Insufficient privileges retry as super user ";

void read_operator_line() {
  std::fflush(stdout);
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace

bool any_active_jobs(const Installation& inst) {
  for (int n = 0; n < inst.hdr.njobs; ++n) {
    JOBREC rec;
    uMonGETjob(n, rec);
    if (rec.in_use && rec.pid != 0 && is_installation_process(inst, static_cast<pid_t>(rec.pid))) return true;
  }
  return false;
}

void kill_obit(const Installation& inst) {
  const pid_t pid = get_obit_pid(inst);
  if (pid == 0 || !is_installation_process(inst, pid)) return;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) ::sleep(1);
    if (::kill(pid, SIGKILL) == 0) return;
  }
}

void kill_msg(int key) {
  const int id = ::msgget(key, 0666);
  int error_number = ENOENT;
  if (id >= 0) {
    if (::msgctl(id, IPC_RMID, nullptr) == 0) return;
    error_number = errno;
  }
  std::printf("\t\tWarning. Cannot remove message queue. Error code = %d\n", error_number);
  if (error_number == EPERM) std::printf("\t\t%s\n", kSuperUser);
}

bool kill_shm(Installation& inst, const RemovalOptions& options) {
  if (options.stop_daemon) kill_obit(inst);
  bool removed = true;
  int error_number = 0;
  const int anchor_id = ::shmget(inst.keys.anchor, 0, 0);
  if (anchor_id < 0 || ::shmctl(anchor_id, IPC_RMID, nullptr) != 0) {
    error_number = errno;
  } else if (const int main_id = ::shmget(inst.keys.main, 0, 0);
             main_id < 0 || ::shmctl(main_id, IPC_RMID, nullptr) != 0) {
    error_number = errno;
  }
  if (error_number != 0) {
    removed = false;
    uLOG(kLogErrorDeletingSharedMemory, 0, error_number);
    std::printf("\n\t\tWarning. Cannot remove shared memory. Error code = %d\n", error_number);
    if (error_number == EPERM) std::printf("\t\t%s\n", kSuperUser);
    std::printf("\n");
  }
  if (!inst.use_recs && inst.semid >= 0 && ::semctl(inst.semid, 0, IPC_RMID) != 0) {
    const int e = errno;
    removed = false;
    uLOG(kLogErrorRemovingSemaphores, 0, e);
    std::printf("\n\t\tWarning. Cannot remove semaphores. Error code=  %d\n", e);
    if (e == EPERM) std::printf("\t\t%s\n", kSuperUser);
    std::printf("\n");
  }
  if (options.remove_queue) kill_msg(kJobMsgQueueKey);
  if (!removed) {
    std::printf("\n\t\t\tHit <CR> to continue ...");
    read_operator_line();
    return false;
  }
  detach_installation(inst);
  uLOG(kLogDeletedSharedMemory);
  return true;
}

bool kill_shfile(Installation& inst) {
  const std::string path = inst.share_file;
  ::close(inst.fd);
  inst.fd = -1;
  if (::unlink(path.c_str()) == 0) {
    uLOG(kLogDeletedSharedFile);
    return true;
  }
  const int e = errno;
  std::printf("\nError deleting Shared File: Errno = %d\n", e);
  inst.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  uLOG(kLogErrorDeletingSharedFile, 0, e);
  return false;
}

namespace {

// Takes semaphore n within seconds: true when taken.
bool take_within(Installation& inst, int n, int seconds) {
  if (!inst.use_recs) {
    sembuf op{static_cast<unsigned short>(n), -1, SEM_UNDO};
    timespec limit{seconds, 0};
    while (::semtimedop(inst.semid, &op, 1, &limit) != 0)
      if (errno != EINTR) return false;
    return true;
  }
  for (int waited = 0; waited <= seconds; ++waited) {
    if (uSEMctl(true, -1, n, kSemCtlValue, inst.sems()) == 1)
      return uSEMv_xmem(n, inst.sems(), ::getpid(), true, -1, 0) == 0;
    if (waited < seconds) ::sleep(1);
  }
  return false;
}

void free_by_force(Installation& inst, int n) {
  if (!inst.use_recs) {
    sembuf op{static_cast<unsigned short>(n), 1, IPC_NOWAIT};
    while (::semop(inst.semid, &op, 1) != 0 && errno == EINTR) {
    }
    return;
  }
  uSEMctl(true, -1, n, kSemCtlSetFree, inst.sems(), ::getpid());
}

}  // namespace

int reset_semaphores(Installation& inst, const SemClearTimes& times, std::FILE* out, RemovalWindow* window) {
  const int count = inst.use_recs ? kSemRecCount : kFixedSems + inst.extra_sems;
  int cleared = 0;
  for (int n = 0; n < count; ++n) {
    if (uSEMctl(inst.use_recs, inst.semid, n, kSemCtlValue, inst.sems()) != 0) continue;
    if (cleared > 0) ::sleep(static_cast<unsigned>(times.between));
    char text[96];
    std::snprintf(text, sizeof text, "     Semaphore %d is being cleared. Waiting for %d seconds ...", n, times.alarm);
    if (window) {
      window->say(1, 1, text);
    } else {
      std::fprintf(out, "\n\n%s", text);
      std::fflush(out);
    }
    while (!take_within(inst, n, times.alarm)) {
      free_by_force(inst, n);
      ::sleep(static_cast<unsigned>(times.retry));
    }
    uSEMp_xmem(n, inst.sems(), ::getpid(), inst.use_recs, inst.semid, inst.use_recs ? 0 : SEM_UNDO);
    ++cleared;
  }
  return cleared;
}
