/*
 * Takes an installation apart and frees semaphores that are stuck. kill_shm can stop the daemon,
 * then removes the segments, the semaphore set and, on request, the queue, and detaches only if
 * segments and set are gone; kill_shfile does the same job for a shared file. any_active_jobs
 * tells a caller whether live jobs remain, but the removals do not call it themselves.
 * reset_semaphores removes nothing: it works on the set or on the test-and-set records in the
 * attached segment.
 */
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

// A warning of a removal step: at row, column 2 of the window, else printed
// in the step's own format.
void show(RemovalWindow* window, int row, const char* format, const std::string& text) {
  if (window) window->say(row, 2, text);
  else std::printf(format, text.c_str());
}

// A step's warning with the error number, at row (the super-user hint, for
// error 1, on the row below); the segment and set warnings end with a
// blank line in text mode.
void show_failure(RemovalWindow* window, int row, const char* text, int error_number, bool segment = true) {
  // In text mode the segment flag also puts a blank line before the warning; the window ignores
  // the format and places the text by row.
  show(window, row, segment ? "\n\t\t%s\n" : "\t\t%s\n", text + std::to_string(error_number));
  if (error_number == EPERM) show(window, row + 1, "\t\t%s\n", kSuperUser);
  if (segment && !window) std::printf("\n");
}

}  // namespace

bool any_active_jobs(const Installation& inst) {
  for (int n = 0; n < inst.hdr.njobs; ++n) {
    JOBREC rec;
    uMonGETjob(n, rec);
    // A record left behind by a dead process does not count, since its pid must also pass the
    // process check.
    if (rec.in_use && rec.pid != 0 && is_installation_process(inst, static_cast<pid_t>(rec.pid))) return true;
  }
  return false;
}

void kill_obit(const Installation& inst) {
  const pid_t pid = get_obit_pid(inst);
  // The pid comes from shared memory and may by now belong to another process, so it is checked
  // before SIGKILL is sent.
  if (pid == 0 || !is_installation_process(inst, pid)) return;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) ::sleep(1);
    // A successful kill means the signal was sent, not that the daemon has already ended. A
    // failure is tried again after a second, three attempts in all.
    if (::kill(pid, SIGKILL) == 0) return;
  }
}

void kill_msg(int key, RemovalWindow* window) {
  // Found whatever its mode; whether it may be removed is the removal's.
  const int id = ::msgget(key, 0);
  // When msgget finds no queue, this value is reported, not the errno of the lookup.
  int error_number = ENOENT;
  if (id >= 0) {
    if (::msgctl(id, IPC_RMID, nullptr) == 0) return;
    error_number = errno;
  }
  // A missing queue is told one row higher than a failed removal.
  show_failure(window, id >= 0 ? 8 : 7, "Warning. Cannot remove message queue. Error code = ", error_number, false);
}

bool kill_shm(Installation& inst, const RemovalOptions& options) {
  RemovalWindow* const window = options.window;
  if (options.stop_daemon) kill_obit(inst);
  if (window) window->clear();
  bool removed = true;
  int error_number = 0;
  const int anchor_id = ::shmget(inst.keys.anchor, 0, 0);
  // The main segment is tried only after the anchor was removed, so a failure here leaves the main
  // segment in place and one error number covers both steps. IPC_RMID only marks a segment that is
  // still attached; the mapping stays usable until it is detached.
  if (anchor_id < 0 || ::shmctl(anchor_id, IPC_RMID, nullptr) != 0) {
    error_number = errno;
  } else if (const int main_id = ::shmget(inst.keys.main, 0, 0);
             main_id < 0 || ::shmctl(main_id, IPC_RMID, nullptr) != 0) {
    error_number = errno;
  }
  if (error_number != 0) {
    removed = false;
    uLOG(kLogErrorDeletingSharedMemory, 0, error_number);
    show_failure(window, 2, "Warning. Cannot remove shared memory. Error code = ", error_number);
  }
  // With test-and-set records there is no set to remove, as the records lie in the main segment.
  if (!inst.use_recs && inst.semid >= 0 && ::semctl(inst.semid, 0, IPC_RMID) != 0) {
    // Saved at once because logging and printing can change errno.
    const int e = errno;
    removed = false;
    uLOG(kLogErrorRemovingSemaphores, 0, e);
    show_failure(window, 5, "Warning. Cannot remove semaphores. Error code=  ", e);
  }
  // The queue's outcome does not enter the result: a failure gives a warning, yet the function can
  // still return true.
  if (options.remove_queue) kill_msg(inst.keys.queue, window);
  if (!removed) {
    if (window) {
      window->say(13, 15, "Hit any key to continue...");
      window->wait_key();
    } else {
      std::printf("\n\t\t\tHit <CR> to continue ...");
      read_operator_line();
    }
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
  // The file still exists, so it is opened again to keep the installation in shared-file mode for
  // the caller.
  inst.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  uLOG(kLogErrorDeletingSharedFile, 0, e);
  return false;
}

namespace {

// Takes semaphore n within seconds: true when taken.
bool take_within(Installation& inst, int n, int seconds) {
  if (!inst.use_recs) {
    // SEM_UNDO makes the kernel give the semaphore back if this program ends while holding it.
    sembuf op{static_cast<unsigned short>(n), -1, SEM_UNDO};
    timespec limit{seconds, 0};
    while (::semtimedop(inst.semid, &op, 1, &limit) != 0)
      if (errno != EINTR) return false;
    return true;
  }
  // The value is looked at once more than the loop sleeps: with 4 seconds there are five looks and
  // four pauses.
  for (int waited = 0; waited <= seconds; ++waited) {
    if (uSEMctl(true, -1, n, kSemCtlValue, inst.sems()) == 1)
      return uSEMv_xmem(n, inst.sems(), ::getpid(), true, -1, 0) == 0;
    if (waited < seconds) ::sleep(1);
  }
  return false;
}

void free_by_force(Installation& inst, int n) {
  if (!inst.use_recs) {
    // No SEM_UNDO here: the added unit has to stay when this program ends.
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
    // Only a value of 0, a semaphore that is held, is worked on; a free one is left alone.
    if (uSEMctl(inst.use_recs, inst.semid, n, kSemCtlValue, inst.sems()) != 0) continue;
    // The pause comes before the second and later cleared semaphores, so clearing a single one
    // costs no extra wait.
    if (cleared > 0) ::sleep(static_cast<unsigned>(times.between));
    char text[96];
    std::snprintf(text, sizeof text, "     Semaphore %d is being cleared. Waiting for %d seconds ...", n, times.alarm);
    if (window) {
      window->say(1, 1, text);
    } else {
      std::fprintf(out, "\n\n%s", text);
      std::fflush(out);
    }
    // The holder first gets the alarm time to let go by itself. Only then is the semaphore freed
    // by force, and after the retry pause it is tried again until it is taken.
    while (!take_within(inst, n, times.alarm)) {
      free_by_force(inst, n);
      ::sleep(static_cast<unsigned>(times.retry));
    }
    // The flag matches the one used for the take: the kernel noted +1 for that, and a release with
    // SEM_UNDO brings the note back to 0, so the program's exit does not raise the semaphore a
    // second time.
    uSEMp_xmem(n, inst.sems(), ::getpid(), inst.use_recs, inst.semid, inst.use_recs ? 0 : SEM_UNDO);
    ++cleared;
  }
  return cleared;
}
