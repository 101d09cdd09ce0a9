/*
 * Attaches, creates, shares and removes an installation, which lives either in System V segments
 * with semaphores or in one shared file, and moves single table records in and out of it.
 * tool_shm_keys has to fill in the keys before init_sm attaches an existing installation or
 * cr_shmem builds a new one; cr_shfile builds the file form from a path. Each of these three also
 * leaves a copy of the master header in inst.hdr when it succeeds. The record functions at the end
 * work on the one object from installation(), derive offsets from that header copy and pass
 * through read_at or write_at, which choose between memory and file.
 */
#include "common/installation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include "common/monitor_errors.h"
#include "common/monitor_log.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "qrt/lock_fronts.h"
#include "qrt/sem_ops.h"
#include "qrt/shared_modes.h"

namespace {

// shmat reports failure with this value, not with a null pointer.
void* const kShmFailed = reinterpret_cast<void*>(-1);

void read_at(Installation& inst, void* buffer, std::size_t n, std::size_t offset) {
  if (!inst.shared_file()) {
    std::memcpy(buffer, inst.main + offset, n);
    return;
  }
  ssize_t got;
  do got = ::pread(inst.fd, buffer, n, static_cast<off_t>(offset));
  while (got < 0 && errno == EINTR);
  // Whatever the file did not deliver is zeroed, so the caller never sees stale buffer contents:
  // if 60 of 100 bytes arrive, the last 40 become 0, and after an error all 100 do.
  if (got < static_cast<ssize_t>(n))
    std::memset(static_cast<unsigned char*>(buffer) + (got > 0 ? got : 0), 0, n - static_cast<std::size_t>(got > 0 ? got : 0));
}

void write_at(Installation& inst, const void* buffer, std::size_t n, std::size_t offset) {
  if (!inst.shared_file()) {
    std::memcpy(inst.main + offset, buffer, n);
    return;
  }
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  int not_tty = 0;
  // pwrite may take only part of the data, so the loop goes on from done until all n bytes are
  // written.
  while (done < n) {
    ssize_t put = ::pwrite(inst.fd, p + done, n - done, static_cast<off_t>(offset + done));
    // An interrupted call is repeated without limit, ENOTTY at most ten times over the whole
    // write; the eleventh is reported as an error.
    if (put < 0 && (errno == EINTR || (errno == ENOTTY && ++not_tty <= 10))) continue;
    // This relies on uMonRTERR not coming back: with put at -1 the addition below would move done
    // backwards. The second argument tells whether part of the record was already written.
    if (put <= 0) uMonRTERR(errno, done > 0);
    done += static_cast<std::size_t>(put);
  }
}

// Writes all of n bytes to a descriptor; false on failure.
bool write_all(int fd, const void* buffer, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Linux lists a System V segment in a process's maps under its key in eight hex digits, so key
// 0x2a is searched as /SYSV0000002a. Either of the two segments is enough. The flag unreadable is
// set only when the maps cannot be opened, so the caller must initialise it.
bool maps_segment(pid_t pid, const Installation& inst, bool& unreadable) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  if (!maps) {
    unreadable = errno == EACCES;
    return false;
  }
  char anchor[32], main[32];
  std::snprintf(anchor, sizeof anchor, "/SYSV%08x", static_cast<unsigned>(inst.keys.anchor));
  std::snprintf(main, sizeof main, "/SYSV%08x", static_cast<unsigned>(inst.keys.main));
  std::string line;
  while (std::getline(maps, line))
    if (line.find(anchor) != std::string::npos || line.find(main) != std::string::npos) return true;
  return false;
}

// Looks through the process's open descriptors for the shared file. Device and inode are compared
// instead of names, so a file opened through another path or link is recognised too.
bool holds_file(pid_t pid, const Installation& inst, bool& unreadable) {
  struct stat want{};
  if (::fstat(inst.fd, &want) != 0) return false;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    unreadable = errno == EACCES;
    return false;
  }
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    struct stat st{};
    // Leaves out the entries . and .. of the directory.
    if (e->d_name[0] == '.') continue;
    if (::stat((dir + "/" + e->d_name).c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

Installation& installation() {
  // Created on the first call and then shared by all callers in the process.
  static Installation inst;
  return inst;
}

bool tool_shm_keys(bool large, Installation& inst) {
  inst.large = large;
  const char* v = uGETenv("BBSHMKEY");
  // An unset, non-numeric or negative BBSHMKEY ends up as installation 0.
  inst.number = v ? std::atoi(v) : 0;
  if (inst.number < 0) inst.number = 0;
  const char* m = uGETenv("BBMAXMULTISHM");
  // An empty BBMAXMULTISHM counts as unset and gives the default.
  const int c = installation_key_range(m && *m ? std::atoi(m) : kDefaultMaxMultiShm);
  return SetShmKeys(large, inst.number, c, inst.keys);
}

// The anchor must be attached first because it holds the size of the main segment. A failure after
// that leaves the anchor attached in inst, and detach_installation releases it.
AttachResult init_sm(Installation& inst) {
  const int anchor_id = ::shmget(inst.keys.anchor, kAnchorSize, 0);
  if (anchor_id < 0) return AttachResult::kNotInstalled;
  void* a = ::shmat(anchor_id, nullptr, 0);
  if (a == kShmFailed) return AttachResult::kAnchorAttach;
  inst.anchor = static_cast<unsigned char*>(a);
  inst.main_size = static_cast<std::size_t>(be_get(inst.anchor + kAnchorMainSize, 4));
  inst.extra_sems = 0;
  inst.sem_saving = false;
  // Without the magic value the two settings behind it are not read, and the defaults of no extra
  // semaphores and no saving stay in force.
  if (be_get(inst.anchor + kAnchorMagic, 4) == kAnchorMagicValue) {
    inst.extra_sems = static_cast<int>(be_get(inst.anchor + kAnchorExtraSems, 4));
    // A count above the limit is treated as no extra semaphores, not cut down to the limit.
    if (inst.extra_sems > kMaxExtraSems) inst.extra_sems = 0;
    inst.sem_saving = be_get(inst.anchor + kAnchorSemSaving, 4) != 0;
  }
  // shmget also fails when the existing segment is smaller than the size asked for, and that too
  // is returned as kMainMissing.
  const int main_id = ::shmget(inst.keys.main, inst.main_size, 0);
  if (main_id < 0) return AttachResult::kMainMissing;
  void* m = ::shmat(main_id, nullptr, 0);
  if (m == kShmFailed) return AttachResult::kMainAttach;
  inst.main = static_cast<unsigned char*>(m);
  inst.semid = ::semget(inst.keys.sem, 0, 0);
  // No semaphore set under the key means that the semaphores are kept as records in the segment,
  // where extra ones do not exist.
  inst.use_recs = inst.semid < 0;
  if (inst.use_recs) inst.extra_sems = 0;
  // This is a snapshot; later changes to the header in the segment do not show up in inst.hdr.
  std::memcpy(&inst.hdr, inst.main, sizeof inst.hdr);
  return AttachResult::kAttached;
}

// Resetting the pointers and the descriptor makes a second call harmless, and also lets it follow
// a partly failed init_sm.
void detach_installation(Installation& inst) {
  if (inst.main) ::shmdt(inst.main);
  if (inst.anchor) ::shmdt(inst.anchor);
  inst.main = inst.anchor = nullptr;
  if (inst.fd >= 0) ::close(inst.fd);
  inst.fd = -1;
}

// Size 0 and no create flag make these calls pure lookups. One object found is enough, so remains
// of a half-removed installation count as well. The shared queue is left out because its presence
// says nothing about this installation.
bool installation_keys_exist(const ShmKeys& keys) {
  return ::shmget(keys.anchor, 0, 0) >= 0 || ::shmget(keys.main, 0, 0) >= 0 || ::semget(keys.sem, 0, 0) >= 0 ||
         (keys.queue != kJobMsgQueueKey && ::msgget(keys.queue, 0) >= 0);
}

void remove_installation(const ShmKeys& keys) {
  // The semaphore set disappears at once, while a segment marked for removal lives on until the
  // last process has detached from it.
  if (int id = ::semget(keys.sem, 0, 0); id >= 0) ::semctl(id, 0, IPC_RMID);
  if (int id = ::shmget(keys.main, 0, 0); id >= 0) ::shmctl(id, IPC_RMID, nullptr);
  if (int id = ::shmget(keys.anchor, 0, 0); id >= 0) ::shmctl(id, IPC_RMID, nullptr);
  // A numbered installation's own queue; 9998 is shared and stays.
  if (keys.queue != kJobMsgQueueKey)
    if (int id = ::msgget(keys.queue, 0); id >= 0) ::msgctl(id, IPC_RMID, nullptr);
}

// Creates and attaches both segments, then the semaphores, then fills in the contents, and only
// after that opens the installation to others. The code relies on uMonSPLAT not returning, since
// the steps after each check use the result.
void cr_shmem(Installation& inst, const InstallSettings& s, const M_HDR& hdr, std::size_t total,
              const CreateOptions& options) {
  monitor_error_size(total);
  const int anchor_id = ::shmget(inst.keys.anchor, kAnchorSize, IPC_CREAT | kSharedObjectMode);
  if (anchor_id < 0) uMonSPLAT(kMonSegmentCreate);
  void* a = ::shmat(anchor_id, nullptr, 0);
  if (a == kShmFailed) uMonSPLAT(kMonSegmentAttach);
  inst.anchor = static_cast<unsigned char*>(a);

  const int main_id = ::shmget(inst.keys.main, total, IPC_CREAT | kSharedObjectMode);
  if (main_id < 0) {
    // Removing the anchor may change errno, so the cause of the original failure is saved and put
    // back before it is reported.
    const int e = errno;
    ::shmctl(anchor_id, IPC_RMID, nullptr);
    errno = e;
    uMonSPLAT(kMonSegmentCreate);
  }
  void* m = ::shmat(main_id, nullptr, 0);
  if (m == kShmFailed) {
    const int e = errno;
    ::shmctl(anchor_id, IPC_RMID, nullptr);
    errno = e;
    uMonSPLAT(kMonSegmentAttach);
  }
  inst.main = static_cast<unsigned char*>(m);
  inst.main_size = total;
  inst.extra_sems = s.extra_sems;
  inst.sem_saving = s.sem_saving;

  // Extra semaphores always require a System V set: test_and_set with 3 extra ones still creates
  // kFixedSems + 3 semaphores.
  inst.use_recs = s.test_and_set && s.extra_sems == 0;
  inst.semid = -1;
  if (!inst.use_recs) {
    inst.semid = ::semget(inst.keys.sem, kFixedSems + s.extra_sems, IPC_CREAT | kSharedObjectMode);
    if (inst.semid < 0) uMonSPLAT(kMonSemaphoreCreate);
  }

  // IPC_CREAT without IPC_EXCL also accepts a segment that already exists, so old contents must be
  // cleared before the header goes in.
  std::memset(inst.main, 0, total);
  std::memset(inst.anchor, 0, kAnchorSize);
  std::memcpy(inst.main, &hdr, sizeof hdr);
  inst.hdr = hdr;
  // init_sm reads these four values back, so positions and widths must agree there.
  be_put(inst.anchor + kAnchorMainSize, total, 4);
  be_put(inst.anchor + kAnchorMagic, kAnchorMagicValue, 4);
  be_put(inst.anchor + kAnchorExtraSems, static_cast<uint64_t>(s.extra_sems), 4);
  be_put(inst.anchor + kAnchorSemSaving, s.sem_saving ? 1 : 0, 4);

  const TablePtrs t = shmem_ptr(inst.main, hdr);
  const std::size_t shlib_size = hdr.umem_off - hdr.shlib_off;
  // The area needs room for one block header and a 4-byte end mark; a smaller one is left zeroed
  // with its flag unset.
  if (s.shlib > 0 && shlib_size >= sizeof(SHLIBBLOCK) + 4) {
    inst.anchor[kAnchorShlibFlag] = 1;
    // One free block covers the whole area. If the header took 8 bytes, an area of 1000 bytes
    // would hold a free block of 988.
    const SHLIBBLOCK block{kShlibFree, static_cast<uint32_t>(shlib_size - sizeof(SHLIBBLOCK) - 4)};
    std::memcpy(t.shlib, &block, sizeof block);
    std::memcpy(t.shlib + shlib_size - 4, &kShlibEnd, 4);
  }

  const int sems = inst.use_recs ? kSemRecCount : kFixedSems + s.extra_sems;
  for (int n = 0; n < sems; ++n)
    if (uSEMctl(inst.use_recs, inst.semid, n, kSemCtlSetFree, t.sems, ::getpid()) != 0) uMonSPLAT(kMonSemaphoreInit);

  set_hdr_values(t, hdr, s.sys4_slots, s.umem);
  // The key -1 leaves the queue out; create_msg shares it when it is created below.
  share_with_group(inst, -1);
  // The daemon starts only once tables, semaphores and group rights are in place, so that it finds
  // a complete installation.
  if (options.start_daemon) start_obit(options.program_path, inst.number, options.daemon_wait);
  if (options.create_queue) (void)create_msg(inst.keys.queue);
  uLOG(kLogCreatedSharedMemory);
}

void cr_shfile(Installation& inst, const InstallSettings& s, const M_HDR& hdr, std::size_t total) {
  const char* path = s.share_file.c_str();
  // The file's group is the installer's (not a directory's), and its mode
  // the shared one whatever the umask.
  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, kSharedObjectMode);
  if (fd < 0) uMonSPLAT(kMonSegmentAttach);
  // The uid -1 leaves the owner unchanged.
  if (::fchown(fd, static_cast<uid_t>(-1), ::getegid()) != 0 || ::fchmod(fd, kSharedObjectMode) != 0)
    uMonSPLAT(kMonSegmentAttach);
  std::vector<unsigned char> zeros(kAnchorSize, 0);
  bool ok = write_all(fd, zeros.data(), kAnchorSize);
  zeros.assign(512, 0);
  // Rounds up to whole blocks of 512: a total of 1000 writes 1024 bytes, which makes the file 3124
  // bytes with the anchor. Writing real zeros brings out a lack of space now and not at a later
  // record write.
  for (std::size_t i = 0; ok && i < (total + 511) / 512; ++i) ok = write_all(fd, zeros.data(), 512);
  zeros.assign(kAnchorSize, 0);
  // Writing the anchor again from the start leaves the file position at byte 2100, exactly where
  // the header belongs.
  ok = ok && ::lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, zeros.data(), kAnchorSize) && write_all(fd, &hdr, sizeof hdr);
  if (!ok) uMonRTERR(errno, false);
  // From here inst owns the descriptor, and detach_installation closes it.
  inst.fd = fd;
  inst.share_file = s.share_file;
  inst.hdr = hdr;
  uLOG(kLogCreatedSharedFile);
}

int create_msg(int key) {
  int id = ::msgget(key, IPC_CREAT | kSharedObjectMode);
  // A failure is only printed, and the caller gets the negative id.
  if (id < 0) std::printf("Failed to create message queue\n");
  else share_queue(id, installation_gid(installation()));
  return id;
}

// The group is taken from the file or the anchor segment itself, so a tool run under another group
// still uses the installation's. If that lookup fails, the caller's effective group stands in.
gid_t installation_gid(const Installation& inst) {
  if (inst.shared_file()) {
    struct stat st{};
    if (::fstat(inst.fd, &st) == 0) return st.st_gid;
  } else if (inst.anchor) {
    struct shmid_ds ds{};
    if (const int id = ::shmget(inst.keys.anchor, 0, 0); id >= 0 && ::shmctl(id, IPC_STAT, &ds) == 0)
      return ds.shm_perm.gid;
  }
  return ::getegid();
}

void share_with_group(const Installation& inst, int queue_key) {
  const gid_t group = installation_gid(inst);
  if (inst.shared_file()) {
    share_file(inst.fd, group);
    return;
  }
  // A lookup that finds nothing passes its -1 straight on to the share function.
  share_segment(::shmget(inst.keys.anchor, 0, 0), group);
  share_segment(::shmget(inst.keys.main, 0, 0), group);
  share_semaphores(::semget(inst.keys.sem, 0, 0), group);
  if (queue_key >= 0) share_queue(::msgget(queue_key, 0), group);
}

namespace {
// The directory the daemon's script lies in: that of the path the program was
// started by, or, started through PATH, that of its own executable; never a
// PATH search, which could find another installation's script or a user's.
std::string script_directory(const char* program_path) {
  // For example /opt/bin/mon gives /opt/bin, ./mon gives the current directory and /mon gives the
  // root.
  if (const char* slash = std::strrchr(program_path, '/'))
    return slash == program_path ? std::string("/") : std::string(program_path, static_cast<std::size_t>(slash - program_path));
  char self[4096];
  // readlink does not terminate the text, so one byte is kept free for the null set below.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = '\0';
  const char* last = std::strrchr(self, '/');
  return last == nullptr || last == self ? std::string("/") : std::string(self, static_cast<std::size_t>(last - self));
}
}  // namespace

// The parent does not wait for the script's result. A script that cannot be started shows up only
// as a message on stderr.
void start_obit(const char* program_path, int number, int wait_seconds) {
  const std::string script = script_directory(program_path) + "/startobit.sh";
  pid_t child = ::fork();
  if (child < 0) {
    std::fprintf(stderr, "Fork to create startobit.sh failed\n");
    return;
  }
  if (child == 0) {
    ::setpgid(0, 0);
    const std::string n = std::to_string(number);
    // Installation 0 has no number to pass on, so its script runs without -m.
    if (number > 0) ::execl(script.c_str(), script.c_str(), "-m", n.c_str(), static_cast<char*>(nullptr));
    else ::execl(script.c_str(), script.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "Failed to execute %s\n", script.c_str());
    ::_exit(1);
  }
  // A fixed pause, not a check that the daemon is up.
  if (wait_seconds > 0) ::sleep(static_cast<unsigned>(wait_seconds));
}

pid_t get_obit_pid(const Installation& inst) {
  if (!inst.anchor) return 0;
  const auto pid = static_cast<pid_t>(be_get(inst.anchor + kAnchorObitPid, 4));
  // Signal 0 only tests for existence. Just ESRCH means the process is gone; a refusal for lack of
  // permission still proves that it runs.
  if (pid != 0 && ::kill(pid, 0) != 0 && errno == ESRCH) return 0;
  return pid;
}

bool is_installation_process(const Installation& inst, pid_t pid) {
  // Keeps out 0 and negative values, which kill would take as process groups, and process 1.
  if (pid < 2) return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  bool unreadable = false;
  const bool found = inst.shared_file() ? holds_file(pid, inst, unreadable) : maps_segment(pid, inst, unreadable);
  // A process whose details may not be read counts as belonging, so true means that it could not
  // be ruled out.
  return found || unreadable;
}

uint32_t* lock_partition_front(const Installation& inst, int partition) {
  // The front words are used directly in memory as 32-bit values, so a shared file, a missing
  // segment or an unaligned offset such as 4098 gives null.
  if (inst.shared_file() || !inst.main || inst.hdr.lockq_off == 0 || inst.hdr.lockq_off % alignof(uint32_t) != 0)
    return nullptr;
  return lock_front_word(inst.main + inst.hdr.lockq_off, partition);
}

// The number n is not checked here or in the functions below, so the caller must keep it within
// the table.
void uMonGETjob(int n, JOBREC& rec) { read_at(installation(), &rec, sizeof rec, job_record_offset(installation().hdr, n)); }
void uMonPUTjob(int n, const JOBREC& rec) { write_at(installation(), &rec, sizeof rec, job_record_offset(installation().hdr, n)); }

void uMonGETLK(int n, LOCKREC& rec, LOCKHIGH* high) {
  Installation& inst = installation();
  read_at(inst, &rec, sizeof rec, lock_entry_offset(inst.hdr, n));
  // The high part is cleared first, so callers get zeros in an installation that is not large.
  if (!high) return;
  *high = LOCKHIGH{};
  if (inst.large) read_at(inst, high, sizeof *high, lock_high_offset(inst.hdr, inst.lock_entries(), n));
}
void uMonPUTLK(int n, const LOCKREC& rec) { write_at(installation(), &rec, sizeof rec, lock_entry_offset(installation().hdr, n)); }

void uMonGETfc(int n, FCREC& rec) { read_at(installation(), &rec, sizeof rec, fc_entry_offset(installation().hdr, n)); }
void uMonPUTfc(int n, const FCREC& rec) { write_at(installation(), &rec, sizeof rec, fc_entry_offset(installation().hdr, n)); }

// The size follows from the job count in the header; buffers given to the two mask functions below
// must hold at least this many bytes.
std::size_t uGETfc_mask_size() { return fc_map_size(installation().hdr.njobs); }
void uGETfc_mask(int n, unsigned char* map) {
  read_at(installation(), map, uGETfc_mask_size(), fc_map_offset(installation().hdr, n));
}
void uPUTfc_mask(int n, const unsigned char* map) {
  write_at(installation(), map, uGETfc_mask_size(), fc_map_offset(installation().hdr, n));
}

int uMonFCtest_bit(const unsigned char* map, int job) { return fc_job_bit(map, job) ? 1 : 0; }
// Changes only the caller's copy of the map; uPUTfc_mask has to store it afterwards.
void uMonFCunset_bit(unsigned char* map, int job) { fc_clear_job_bit(map, job); }
