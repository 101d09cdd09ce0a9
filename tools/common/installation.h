// One installation as the administration programs see it: its keys, the
// attached segments (or the shared file), the semaphore set or test-and-set
// records, and the copy of the master header; the creation of a new one,
// the start of its clean-up daemon, and the 0-based table accessors that
// work the same on segments and on the shared file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/shared_area_layout.h"
#include "qrt/shared_area.h"

struct Installation {
  ShmKeys keys;
  bool large = false;
  int number = 0;  // BBSHMKEY, 0 without one
  unsigned char* anchor = nullptr;
  unsigned char* main = nullptr;
  std::size_t main_size = 0;
  int semid = -1;
  bool use_recs = false;  // test-and-set records stand in for the set
  int extra_sems = 0;
  bool sem_saving = false;
  M_HDR hdr{};
  int fd = -1;  // shared-file mode
  std::string share_file;
  bool shared_file() const { return fd >= 0; }
  int lock_entries() const { return (1 + extra_sems) * hdr.nlocks; }
  SEMREC* sems() const { return main ? reinterpret_cast<SEMREC*>(main + hdr.tas_off) : nullptr; }
};

// The program's one installation.
Installation& installation();

// Keys from the large flag, BBSHMKEY and BBMAXMULTISHM; false when the
// installation number is beyond the number of installations.
bool tool_shm_keys(bool large, Installation& inst);

enum class AttachResult { kAttached, kNotInstalled, kAnchorAttach, kMainMissing, kMainAttach };
// Attaches an existing shared-memory installation under inst.keys: both
// segments, the anchor's semaphore fields, the set (test-and-set records
// when it is missing) and the master header.
AttachResult init_sm(Installation& inst);
void detach_installation(Installation& inst);
// True when any of the three keys names an existing object.
bool installation_keys_exist(const ShmKeys& keys);
// Removes the semaphore set and both segments under the keys, and a
// numbered installation's own job-message queue.
void remove_installation(const ShmKeys& keys);

struct CreateOptions {
  const char* program_path = "qrtmon500";  // the daemon's script lies beside it
  bool start_daemon = true;
  int daemon_wait = 4;  // seconds the daemon gets to attach
  bool create_queue = true;
};
// Creates the shared-memory installation laid out by hdr (total bytes):
// fatal 9125 to 9128 as the step fails. Logs "Created shared memory".
void cr_shmem(Installation& inst, const InstallSettings& s, const M_HDR& hdr, std::size_t total,
              const CreateOptions& options);
// Creates the shared file: the anchor image, ceil(total / 512) zero blocks,
// then the master header at 2100. Logs "Created shared file".
void cr_shfile(Installation& inst, const InstallSettings& s, const M_HDR& hdr, std::size_t total);
// The message queue between jobs, with the shared mode and the
// installation's group (also when it was there before); -1 and a message
// when it cannot be made.
int create_msg(int key);
// The group of the installation: its anchor's, or its shared file's; the
// program's own while neither is attached.
gid_t installation_gid(const Installation& inst);
// Gives the installation's objects that exist (both segments and the set,
// or the shared file, and the queue of queue_key when not -1) the shared
// mode kSharedObjectMode and the installation's group: what an earlier
// install left open to everyone is closed again.
void share_with_group(const Installation& inst, int queue_key);
// Starts startobit.sh beside program_path (beside the program's own
// executable when program_path holds no "/"), with "-m" n for installation n.
void start_obit(const char* program_path, int number, int wait_seconds);
// The running daemon's pid from the anchor, 0 when none runs.
pid_t get_obit_pid(const Installation& inst);

// A pid of this installation: at least 2, alive, and with one of the
// installation's segments mapped (or the shared file open); a process whose
// /proc entry cannot be read counts as one.
bool is_installation_process(const Installation& inst, pid_t pid);

// The front of lock partition p's guard (qrt/lock_fronts.h), which keeps
// the jobs out of the partition once the program holds its semaphore;
// nullptr for a shared file.
uint32_t* lock_partition_front(const Installation& inst, int partition);

// Table accessors, entries counted from 0. Writes to the shared file retry
// while interrupted; a failure ends the program (uMonRTERR).
void uMonGETjob(int n, JOBREC& rec);
void uMonPUTjob(int n, const JOBREC& rec);
void uMonGETLK(int n, LOCKREC& rec, LOCKHIGH* high);
void uMonPUTLK(int n, const LOCKREC& rec);
void uMonGETfc(int n, FCREC& rec);
void uMonPUTfc(int n, const FCREC& rec);
std::size_t uGETfc_mask_size();
void uGETfc_mask(int n, unsigned char* map);
void uPUTfc_mask(int n, const unsigned char* map);
// Bits of job n (from 1) in a map.
int uMonFCtest_bit(const unsigned char* map, int job);
void uMonFCunset_bit(unsigned char* map, int job);
