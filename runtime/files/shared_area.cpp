/*
 * Attaches the process to its installation's shared tables and gives access to jobs, locks, file
 * control, user memory and swap stacks. uSHMinitkeys computes the keys, then uLattach picks the
 * mode: the file named by BBSHARE, shared memory, or a single user when that file cannot be
 * opened. All state sits in g, whose header copy supplies the table offsets. In shared memory
 * callers work on the segment in place; in shared-file mode the lock and file control areas are
 * read into buffers when their guard is taken and written back before it is released if changed.
 */
#include "files/shared_area.h"

#include "files/files_hooks.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error_numbers.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "base/program_name.h"
#include "files/semaphores.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "qrt/lock_fronts.h"
#include "qrt/shared_modes.h"
#include "store/program_levels.h"

namespace {

enum class Mode { kSingleUser, kSharedMemory, kSharedFile };

// One instance serves the process. hdr is a copy made by uSETsm_sf, so sizes and offsets are those
// of that moment.
struct ShmState {
  ShmKeys keys;
  bool large = false;
  Mode mode = Mode::kSingleUser;
  int fd = -1;
  std::string share_name;
  dev_t share_dev = 0;
  ino_t share_ino = 0;
  unsigned char* anchor = nullptr;
  unsigned char* main = nullptr;
  int semid = -1;
  // True when no semaphore set was found at attach; the guards then use the records inside the
  // main segment.
  bool use_recs = false;
  int sem_flags = 0;
  int extra_sems = 0;
  int sem_saving = 0;
  int partition = 0;
  pid_t pid = 0;
  // The value -1 stands for no known group.
  gid_t group = static_cast<gid_t>(-1);
  M_HDR hdr{};
  // Shared-file mode: the lock and file control areas while their guards
  // are held.
  std::vector<unsigned char> lock_buf;
  std::vector<unsigned char> fc_buf;
};

ShmState g;

// Looks at the first character alone: "Yes" counts, "y" does not.
bool is_y(const char* name) {
  const char* v = uGETenv(name);
  return v && v[0] == 'Y';
}

// The byte range of the lock area and of the file control area: from the
// table's offset to the next table's.
std::size_t lock_area_size() { return g.hdr.lockq_off - g.hdr.lock_off; }
std::size_t fc_area_size() { return g.hdr.shlib_off - g.hdr.fc_off; }

// Jobs are numbered from 1 by the callers, while job_record_offset counts from 0.
std::size_t job_offset(int n) { return job_record_offset(g.hdr, n - 1); }
// Partition 0 and the extra ones have nlocks entries each: 3 extra partitions of 1000 locks make
// 4000.
int all_locks() { return (1 + g.extra_sems) * g.hdr.nlocks; }
// Opens the shared file and notes which file it is.
int open_share(const char* name) {
  const int fd = ::open(name, O_RDWR | O_CLOEXEC);
  struct stat st{};
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    g.share_dev = st.st_dev;
    g.share_ino = st.st_ino;
    g.group = st.st_gid;
  }
  return fd;
}

// The descriptor stays the one open of the process; should it have been
// closed under the layer (or now name another file), the file is opened
// again by its name.
void ensure_share_open() {
  struct stat st{};
  // Comparing device and inode catches a descriptor number that was closed and then reused for
  // another file.
  if (::fstat(g.fd, &st) == 0 && st.st_dev == g.share_dev && st.st_ino == g.share_ino) return;
  g.fd = open_share(g.share_name.c_str());
  if (g.fd < 0) uFATAL(kErrSharedFileReopen);
}

// The diagnostic of a job record that cannot be reached, read or written,
// shown with the fatal report.
char g_job_diagnostic[96];

// Reads exactly n bytes or ends in a fatal error; a short count is not continued, since it means
// that the file ends inside the table.
void file_read(void* buffer, std::size_t n, std::size_t offset, int fatal) {
  ensure_share_open();
  ssize_t got;
  do got = ::pread(g.fd, buffer, n, static_cast<off_t>(offset));
  while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(n)) {
    // Job records alone get a diagnostic text, which must be in place before uFATAL reports it.
    if (fatal == kErrSharedJobRead) {
      // The positioned read failing on its offset is the seek that failed.
      if (got < 0 && (errno == EINVAL || errno == ESPIPE || errno == EOVERFLOW)) {
        std::snprintf(g_job_diagnostic, sizeof g_job_diagnostic, "lseek (shm_fd, %ld, 0) returned %ld\n\r",
                      static_cast<long>(offset), -1L);
        fatal = kErrSharedJobSeek;
      } else {
        std::snprintf(g_job_diagnostic, sizeof g_job_diagnostic, "Only read %d bytes from %ld on.\n\r",
                      static_cast<int>(got), static_cast<long>(offset));
      }
      fatal_diagnostic = g_job_diagnostic;
    }
    uFATAL(fatal);
  }
}

// Continues after a partial write until all n bytes are out, moving both the buffer and the file
// offset by done.
void file_write(const void* buffer, std::size_t n, std::size_t offset, int fatal) {
  ensure_share_open();
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::pwrite(g.fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (fatal == kErrSharedJobWrite) {
        std::snprintf(g_job_diagnostic, sizeof g_job_diagnostic, "Only wrote %d bytes from %ld on.\n\r",
                      static_cast<int>(done), static_cast<long>(offset));
        fatal_diagnostic = g_job_diagnostic;
      }
      // This number, used for user memory, is raised as a run-time error; the others are fatal.
      if (fatal == kErrSharedFileWrite) uRTERR(fatal);
      uFATAL(fatal);
    }
    done += static_cast<std::size_t>(put);
  }
}

// Reads n bytes at a main-segment offset (a file offset in shared-file mode);
// zeros for a single user.
void area_read(void* buffer, std::size_t n, std::size_t offset, int fatal) {
  switch (g.mode) {
    case Mode::kSharedMemory: std::memcpy(buffer, g.main + offset, n); break;
    case Mode::kSharedFile: file_read(buffer, n, offset, fatal); break;
    // Zeroed so that a single user sees empty records and never an uninitialized buffer.
    case Mode::kSingleUser: std::memset(buffer, 0, n); break;
  }
}

void area_write(const void* buffer, std::size_t n, std::size_t offset, int fatal) {
  switch (g.mode) {
    case Mode::kSharedMemory: std::memcpy(g.main + offset, buffer, n); break;
    case Mode::kSharedFile: file_write(buffer, n, offset, fatal); break;
    case Mode::kSingleUser: break;
  }
}

// One-byte blocking record lock of the shared file.
void byte_lock(long offset, bool take) {
  // Record locks belong to the open file's inode and the process, so the descriptor must name the
  // right file before one is taken or released.
  ensure_share_open();
  struct flock fl{};
  fl.l_type = static_cast<short>(take ? F_WRLCK : F_UNLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  // Taking waits for the present holder. Releasing never has to wait, so F_SETLK is enough.
  while (::fcntl(g.fd, take ? F_SETLKW : F_SETLK, &fl) != 0)
    if (errno != EINTR) uFATAL(kErrSemaphore);
}

void detach_segments() {
  if (g.main) ::shmdt(g.main);
  if (g.anchor) ::shmdt(g.anchor);
  // Cleared so that the position functions give null and a second detach does nothing.
  g.main = g.anchor = nullptr;
}

// Takes the lock partition from BBSEMNO. With 3 extra semaphores 1 to 3 are accepted, while 4 or
// "2x" is refused; a refused value is fatal or leaves the partition as it was. It needs
// extra_sems, so the attach must come first.
void apply_semno(bool fatal) {
  const char* v = uGETenv("BBSEMNO");
  if (!v || !*v) return;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  if (*end != '\0' || n < 1 || n > g.extra_sems) {
    if (fatal) uFATAL(kErrSemaphore);
    return;
  }
  g.partition = static_cast<int>(n);
}

}  // namespace

// Unset, negative or non-numeric text gives 0.
int GetBBShmKey() {
  const char* v = uGETenv("BBSHMKEY");
  int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 0;
}

int GetBBMaxMultiShm() {
  const char* v = uGETenv("BBMAXMULTISHM");
  // Unset or empty text gives the default, whereas text that is no number gives 0.
  return v && *v ? std::atoi(v) : kDefaultMaxMultiShm;
}

// Attaches nothing: it computes the three keys and returns the key range, or 0 when no
// installation number is set. On -1 the outputs are not written.
int AttachMultiShmBanArea(bool large, int* anchor, int* main, int* sem) {
  const int n = GetBBShmKey();
  const int c = installation_key_range(GetBBMaxMultiShm());
  ShmKeys keys;
  if (!SetShmKeys(large, n, c, keys)) return -1;
  *anchor = keys.anchor;
  *main = keys.main;
  *sem = keys.sem;
  return n > 0 ? c : 0;
}

// Has to run before uSHMattach, which finds the segments and the semaphore set by these keys.
void uSHMinitkeys() {
  g.large = is_y("BBLARGEFILES");
  if (!SetShmKeys(g.large, GetBBShmKey(), installation_key_range(GetBBMaxMultiShm()), g.keys))
    uFATAL(kErrInstallationNumber);
}

int job_message_queue_key() { return g.mode == Mode::kSharedFile ? kJobMsgQueueKey : g.keys.queue; }

const ShmKeys& shm_keys() { return g.keys; }

uint32_t uSHMsize() {
  // The anchor stores the size big-endian, whatever the host's order.
  return g.anchor ? static_cast<uint32_t>(be_get(g.anchor + kAnchorMainSize, 4)) : 0;
}

// Returns 1 with both segments attached, or 0 with neither. It does not read the header, so
// uSETsm_sf must follow before any offset in g.hdr is used.
int uSHMattach() {
  g.sem_flags = is_y("BBSEMUNDO") ? SEM_UNDO : 0;
  // Opened with the bits they were made with: the owner's and the group's.
  int anchor_id = ::shmget(g.keys.anchor, kAnchorSize, kSharedObjectMode);
  if (anchor_id < 0) return 0;
  void* a = ::shmat(anchor_id, nullptr, 0);
  if (a == reinterpret_cast<void*>(-1)) return 0;
  g.anchor = static_cast<unsigned char*>(a);
  struct shmid_ds anchor_ds{};
  if (::shmctl(anchor_id, IPC_STAT, &anchor_ds) == 0) g.group = anchor_ds.shm_perm.gid;
  // The main segment's size is known only from the anchor, which is why the anchor is attached
  // first.
  const uint32_t size = static_cast<uint32_t>(be_get(g.anchor + kAnchorMainSize, 4));
  int main_id = ::shmget(g.keys.main, size, kSharedObjectMode);
  void* m = main_id < 0 ? reinterpret_cast<void*>(-1) : ::shmat(main_id, nullptr, 0);
  if (m == reinterpret_cast<void*>(-1)) {
    // The anchor is already attached here and must not stay behind on failure.
    detach_segments();
    return 0;
  }
  g.main = static_cast<unsigned char*>(m);
  g.extra_sems = 0;
  g.sem_saving = 0;
  // Without the magic number the two fields are not read, and both settings stay 0.
  if (be_get(g.anchor + kAnchorMagic, 4) == kAnchorMagicValue) {
    // A count beyond the range an installer writes names no partition.
    const uint64_t extra = be_get(g.anchor + kAnchorExtraSems, 4);
    g.extra_sems = extra <= kMaxExtraSems ? static_cast<int>(extra) : 0;
    g.sem_saving = be_get(g.anchor + kAnchorSemSaving, 4) ? 1 : 0;
  }
  // Size 0 and no IPC_CREAT: an existing set is looked up and none is made.
  g.semid = ::semget(g.keys.sem, 0, 0);
  g.use_recs = g.semid < 0;
  // The records offer no partitions, so only partition 0 remains.
  if (g.use_recs) g.extra_sems = 0;
  g.mode = Mode::kSharedMemory;
  return 1;
}

void uSETsm_sf() {
  // Fields that are not filled below, such as offsets and flags, are then zero.
  g.hdr = M_HDR{};
  switch (g.mode) {
    case Mode::kSharedMemory: std::memcpy(&g.hdr, g.main, sizeof g.hdr); break;
    // In the file the header follows the anchor's bytes; in shared memory it begins the main
    // segment.
    case Mode::kSharedFile: file_read(&g.hdr, sizeof g.hdr, kAnchorSize, kErrSharedFileRead); break;
    case Mode::kSingleUser:
      g.hdr.njobs = g.hdr.nlocks = g.hdr.nfiles = g.hdr.umem_size = 1;
      break;
  }
}

// BBSHARE wins over shared memory. A share that cannot be opened leaves a single user without an
// error, while a failed shared-memory attach is fatal.
void uLattach() {
  g.pid = ::getpid();
  g.group = static_cast<gid_t>(-1);
  g.large = is_y("BBLARGEFILES");
  g.partition = 0;
  const char* share = uGETenv("BBSHARE");
  if (share && *share) {
    g.share_name = share;
    g.fd = open_share(share);
    g.mode = g.fd < 0 ? Mode::kSingleUser : Mode::kSharedFile;
    uSETsm_sf();
    if (g.mode == Mode::kSharedFile) {
      // The sizes are differences of header offsets, so the buffers can be made only after
      // uSETsm_sf.
      g.lock_buf.assign(lock_area_size(), 0);
      g.fc_buf.assign(fc_area_size(), 0);
    }
    return;
  }
  if (!uSHMattach()) uFATAL(kErrSharedMemoryAttach);
  // Fatal for a bad BBSEMNO at the start; uSETbbsemno later ignores one and keeps the partition.
  apply_semno(true);
  uSETsm_sf();
}

void uSETbbsemno() {
  if (g.mode == Mode::kSharedMemory) apply_semno(false);
}

void uLrlse() {
  // Must come first: giving back needs the mode, the semaphore id and, with records, the attached
  // segment, all of which are reset below.
  release_held_semaphores();
  detach_segments();
  if (g.fd >= 0) ::close(g.fd);
  g.fd = -1;
  g.semid = -1;
  g.use_recs = false;
  g.mode = Mode::kSingleUser;
  g.lock_buf.clear();
  g.fc_buf.clear();
}

// A single user has no installation to share with, whatever group was noted earlier.
gid_t installation_group() { return g.mode == Mode::kSingleUser ? static_cast<gid_t>(-1) : g.group; }

void share_file_with_installation(int fd) { share_file(fd, installation_group()); }

void share_queue_with_installation(int qid) { share_queue(qid, installation_group()); }

int uUSEshm() { return g.mode == Mode::kSharedMemory; }
int Net_User() { return g.mode != Mode::kSingleUser; }
int uSHMfile() { return g.mode == Mode::kSharedFile; }
const M_HDR& uSHMhdr() { return g.hdr; }
unsigned char* uSHMpos() { return g.main; }
int uSHMfd() { return g.fd; }

int shm_semid() { return g.semid; }
bool shm_use_testandset() { return g.mode == Mode::kSharedMemory && g.use_recs; }
// Depends on tas_off, so the header must have been read before a record guard is used.
SEMREC* shm_semrecs() {
  return g.main ? reinterpret_cast<SEMREC*>(g.main + g.hdr.tas_off) : nullptr;
}
int shm_sem_flags() { return g.sem_flags; }
int shm_extra_sems() { return g.extra_sems; }
int shm_sem_saving() { return g.sem_saving; }
int shm_partition() { return g.partition; }
pid_t shm_pid() { return g.pid ? g.pid : ::getpid(); }
bool shm_large_files() { return g.large; }

unsigned char* uJTpos() { return g.main ? g.main + job_offset(1) : nullptr; }
// In shared-file mode this is the process's own buffer, current only between uLTLOCKsem and
// uLTUNLKsem.
unsigned char* uLThdr_pos() {
  if (g.main) return g.main + g.hdr.lock_off;
  return g.mode == Mode::kSharedFile ? g.lock_buf.data() : nullptr;
}
unsigned char* lock_queue_pos() {
  // The queue holds 32-bit words, so an offset that is absent or not a multiple of their alignment
  // counts as no queue.
  if (g.mode != Mode::kSharedMemory || !g.main || g.hdr.lockq_off == 0 || g.hdr.lockq_off % alignof(uint32_t) != 0)
    return nullptr;
  return g.main + g.hdr.lockq_off;
}
unsigned char* uLTpos() {
  unsigned char* h = uLThdr_pos();
  return h ? h + kLockTableHeader : nullptr;
}
unsigned char* uLTposHigh() {
  unsigned char* h = uLThdr_pos();
  if (!h || !g.large) return nullptr;
  // The helper's offset counts from the segment's start and h already stands at lock_off, hence
  // the subtraction.
  return h + (lock_high_offset(g.hdr, all_locks(), 0) - g.hdr.lock_off);
}
unsigned char* uFCpos() {
  if (g.main) return g.main + g.hdr.fc_off + kFcTableHeader;
  return g.mode == Mode::kSharedFile ? g.fc_buf.data() + kFcTableHeader : nullptr;
}
unsigned char* uUMpos() { return g.main ? g.main + g.hdr.umem_off : nullptr; }
unsigned char* uSHMLIB() {
  return g.main && g.anchor && g.anchor[kAnchorShlibFlag] == 1 ? g.main + g.hdr.shlib_off : nullptr;
}
int uSHMsys4_MaxJobSlots() {
  if (!g.main) return 0;
  uint16_t n;
  // Copied bytewise, so the offset need not be aligned for a 16-bit read.
  std::memcpy(&n, g.main + g.hdr.job_off + kJobTableReserved, sizeof n);
  return n;
}
int uIsMonSwapStack() { return Net_User() && (g.hdr.flags & kMhdrSwapStacks) ? 1 : 0; }
int IsNTRealInodes() { return (g.hdr.flags & kMhdrRealInodes) ? 1 : 0; }

void uLKjobs() {
  // Shared memory uses a semaphore and a shared file a one-byte record lock. A single user has no
  // one to exclude and takes nothing.
  if (g.mode == Mode::kSharedMemory) uSEMv(kSemJob);
  else if (g.mode == Mode::kSharedFile) byte_lock(kShareGuardJobs, true);
}
void uUNLKjobs() {
  if (g.mode == Mode::kSharedMemory) uSEMp(kSemJob);
  else if (g.mode == Mode::kSharedFile) byte_lock(kShareGuardJobs, false);
}

void uLTLOCKsem(int partition) {
  if (g.mode == Mode::kSharedMemory) {
    // The semaphore comes before the front word, and uLTUNLKsem gives them back in the opposite
    // order, so the front word is changed by the semaphore's holder.
    uSEMv(lock_partition_sem(partition));
    if (uint32_t* front = lock_front_word(lock_queue_pos(), partition))
      (void)lock_front_take(front, static_cast<uint32_t>(::getpid()));
  } else if (g.mode == Mode::kSharedFile) {
    // One byte guards the whole table here and the partition is ignored. The buffer is refilled
    // after the lock is held, so that it includes the last holder's changes.
    byte_lock(kShareGuardLocks, true);
    uSMin_locks();
  }
}
void uLTUNLKsem(int changed, int partition) {
  if (g.mode == Mode::kSharedMemory) {
    if (uint32_t* front = lock_front_word(lock_queue_pos(), partition)) lock_front_give(front);
    uSEMp(lock_partition_sem(partition));
  } else if (g.mode == Mode::kSharedFile) {
    // Written before the unlock, or the next process would read the old table. With changed 0,
    // edits made in the buffer are lost at the next take.
    if (changed) uSMout_locks();
    byte_lock(kShareGuardLocks, false);
  }
}
void uLTLOCK() { uLTLOCKsem(0); }
void uLTUNLK(int changed) { uLTUNLKsem(changed, 0); }

void uLOCKfc() {
  if (g.mode == Mode::kSharedMemory) {
    uSEMv(kSemFile);
  } else if (g.mode == Mode::kSharedFile) {
    // Same order as for the lock table: lock, then read; in uUNLKfc write, then unlock.
    byte_lock(kShareGuardFiles, true);
    uSMin_fc();
  }
}
void uUNLKfc(int changed) {
  if (g.mode == Mode::kSharedMemory) {
    uSEMp(kSemFile);
  } else if (g.mode == Mode::kSharedFile) {
    if (changed) uSMout_fc();
    byte_lock(kShareGuardFiles, false);
  }
}

// Does nothing outside shared memory, where the serial number is not kept.
void uLOCKserno() {
  if (g.mode == Mode::kSharedMemory) uSEMv(kSemSign);
}
void uUNLKserno() {
  if (g.mode == Mode::kSharedMemory) uSEMp(kSemSign);
}

void uSMin_locks() {
  if (g.mode == Mode::kSharedFile) file_read(g.lock_buf.data(), g.lock_buf.size(), g.hdr.lock_off, kErrSharedFileRead);
}
void uSMout_locks() {
  if (g.mode == Mode::kSharedFile) file_write(g.lock_buf.data(), g.lock_buf.size(), g.hdr.lock_off, kErrSharedLockWrite);
}
void uSMin_fc() {
  if (g.mode == Mode::kSharedFile) file_read(g.fc_buf.data(), g.fc_buf.size(), g.hdr.fc_off, kErrSharedFileRead);
}
void uSMout_fc() {
  if (g.mode == Mode::kSharedFile) file_write(g.fc_buf.data(), g.fc_buf.size(), g.hdr.fc_off, kErrSharedFileControlWrite);
}
void uSMin_umem(unsigned char* buffer, std::size_t offset, std::size_t n) {
  // Offsets count from 4 bytes past umem_off, while uUMpos points at umem_off itself.
  area_read(buffer, n, g.hdr.umem_off + 4 + offset, kErrSharedFileRead);
}
void uSMout_umem(const unsigned char* buffer, std::size_t offset, std::size_t n) {
  area_write(buffer, n, g.hdr.umem_off + 4 + offset, kErrSharedFileWrite);
}

// The result is one static record that the next call overwrites; a caller who needs two jobs at
// once should use uREADjob with its own buffers.
const JOBREC* uGETjob(int n) {
  static JOBREC copy;
  uREADjob(n, &copy);
  return &copy;
}
void uREADjob(int n, JOBREC* buffer) {
  // A number outside 1 to njobs reads as an empty record and is no error. No guard is taken here,
  // so a caller who needs a consistent view takes uLKjobs first.
  if (n < 1 || n > g.hdr.njobs || g.mode == Mode::kSingleUser) {
    std::memset(buffer, 0, sizeof *buffer);
    return;
  }
  area_read(buffer, sizeof *buffer, job_offset(n), kErrSharedJobRead);
}
void uWRITEjob(int n, const JOBREC* buffer) {
  if (n < 1 || n > g.hdr.njobs) return;
  area_write(buffer, sizeof *buffer, job_offset(n), kErrSharedJobWrite);
}
void uWRITEline(int n, uint16_t value) {
  if (g.mode != Mode::kSharedFile || n < 1 || n > g.hdr.njobs) return;
  // Writes the one field and leaves the rest of the record alone, so that other changes to it are
  // not overwritten.
  file_write(&value, sizeof value, job_offset(n) + offsetof(JOBREC, prev_line), kErrSharedJobWrite);
}

// Entry n counts from 0 through all partitions. The outputs large and high are set before the
// range test, so they are defined even for an entry that does not exist.
void uGETLK(int n, LOCKREC* rec, LOCKHIGH* high, bool* large) {
  if (large) *large = g.large;
  if (high) std::memset(high, 0, sizeof *high);
  if (n < 0 || n >= all_locks()) {
    std::memset(rec, 0, sizeof *rec);
    return;
  }
  area_read(rec, sizeof *rec, lock_entry_offset(g.hdr, n), kErrSharedFileRead);
  if (g.large && high) area_read(high, sizeof *high, lock_high_offset(g.hdr, all_locks(), n), kErrSharedFileRead);
}
void uPUTLK(int n, const LOCKREC* rec) {
  if (n < 0 || n >= all_locks()) return;
  // In shared-file mode this goes straight to the file, and lock_buf keeps the copy it had.
  area_write(rec, sizeof *rec, lock_entry_offset(g.hdr, n), kErrSharedLockWrite);
}

void uGETfc(int n, FCREC* rec) {
  // File entries count from 0, unlike jobs, and a number out of range again reads as zeros.
  if (n < 0 || n >= g.hdr.nfiles) {
    std::memset(rec, 0, sizeof *rec);
    return;
  }
  area_read(rec, sizeof *rec, fc_entry_offset(g.hdr, n), kErrSharedFileRead);
}
void uPUTfc(int n, const FCREC* rec) {
  if (n < 0 || n >= g.hdr.nfiles) return;
  area_write(rec, sizeof *rec, fc_entry_offset(g.hdr, n), kErrSharedFileControlWrite);
}

// Stores one level of a job's swap stack: a type byte and then the name, at record job - 1, entry
// i. Job 2 with i = 3 lies one record and three entries past swap_off.
void uWriteMonSwapStackRec(int job, int i, char type, const char* name) {
  if (!uIsMonSwapStack() || job < 1 || job > g.hdr.njobs || i < 0 || i >= 20) return;
  unsigned char entry[kSwapStackEntry] = {};
  entry[0] = static_cast<unsigned char>(type);
  // NUL-padded, unterminated at 16.
  std::memcpy(entry + 1, name, strnlen(name, kSwapStackEntry - 1));
  area_write(entry, sizeof entry,
             g.hdr.swap_off + static_cast<std::size_t>(job - 1) * kSwapStackRec + static_cast<std::size_t>(i) * kSwapStackEntry,
             kErrSharedJobWrite);
}
void uClearMonSwapStackRec(int job) {
  if (!uIsMonSwapStack() || job < 1 || job > g.hdr.njobs) return;
  unsigned char rec[kSwapStackRec] = {};
  area_write(rec, sizeof rec, g.hdr.swap_off + static_cast<std::size_t>(job - 1) * kSwapStackRec, kErrSharedJobWrite);
}

void uMonSwapStackUpd() {
  const int job = uPROCno();
  if (!uIsMonSwapStack() || job < 1) return;
  // Cleared first, so that levels the job has since left do not remain on show.
  uClearMonSwapStackRec(job);
  for (int level = 0; level <= swaplev && level < MAX_SWAP; ++level) {
    const LevelStateRec* r = level_state(level);
    // The current level takes its name from the running program, lower levels from their saved
    // state; a level without a state shows an empty name.
    const char* name = level == swaplev ? uUprognam() : r ? reinterpret_cast<const char*>(r->image) : "";
    char entry[20];
    // A level of a shared-library call shows its entry.
    if (files_hooks().library_level && files_hooks().library_level(level, entry))
      uWriteMonSwapStackRec(job, level, '2', entry);
    else
      uWriteMonSwapStackRec(job, level, '1', name);
  }
}

// Returns the next serial number, or -1 outside shared memory. The read and the write are under
// one guard, so two jobs cannot draw the same number.
long uRDOS_serno() {
  if (g.mode != Mode::kSharedMemory) return -1;
  uLOCKserno();
  auto* word = reinterpret_cast<int32_t*>(g.main + offsetof(M_HDR, serial));
  int32_t v = *word;
  // Starts again at 0 after INT32_MAX, which avoids signed overflow, and also after a negative
  // value: 41 gives 42, 2147483647 gives 0.
  v = v < 0 || v == INT32_MAX ? 0 : v + 1;
  *word = v;
  uUNLKserno();
  return v;
}
// The first number drawn after a reset is 1, because uRDOS_serno increments before it returns.
void uResetRDOS_serno() {
  if (g.mode != Mode::kSharedMemory) return;
  uLOCKserno();
  *reinterpret_cast<int32_t*>(g.main + offsetof(M_HDR, serial)) = 0;
  uUNLKserno();
}
