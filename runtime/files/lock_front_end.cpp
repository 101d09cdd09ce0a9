/*
 * Offers one set of lock calls over two lock managers, the M47 server and the installation's
 * shared lock table, plus a type that grants everything without locking. Each request branches on
 * its type, and the outcome goes through ok or failed, which keep the detailed code for
 * DS_LOCK_Error. For the table types DS_LOCK_Connect attaches the shared area if needed and takes
 * a job slot, and DS_LOCK_Disconnect gives back what the connect took. Job, next lock id and trace
 * switch live in one structure for the whole process.
 */
#include "files/lock_front_end.h"

#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "files/file_control.h"
#include "files/job_table.h"
#include "files/lock_table.h"
#include "files/m47_client.h"
#include "files/shared_area.h"
#include "files/table_attach.h"
#include "qrt/config_access.h"

namespace {

constexpr int kMaxLockId = 32767;
constexpr int kTenthsPerSecond = 10;

// The server's lock call for a request: 0 granted, else the front end's
// code for the server's error.
int server_request(int id, int wait, const DS_LOCK_RQST& r) {
  // error goes in as the time to wait, in tenths of a second, and comes back as the server's
  // answer: a wait of 3 is passed as 30, and zero or less as 0.
  int error = wait > 0 ? wait * kTenthsPerSecond : 0;
  m47_Lock(id, r.name, r.start, r.length, &error, static_cast<int>(std::strlen(r.name)));
  switch (error) {
    case kM47Granted: return 0;
    case kM47HeldId: return kDsIdInUse;
    case kM47NotAttached: return kDsSharedFacility;
    default: return kDsLocksRefused;
  }
}

// job is 0 while no table type is connected; last_error holds the code of the latest outcome, 0
// after a success.
struct FrontEnd {
  int last_error = 0;
  int method_error = 0;
  int job = 0;
  int next_id = 1;
  bool trace = false;
  // The shared area was attached by the connect (and goes with the disconnect).
  bool attached_here = false;
};
FrontEnd g;

bool table_type(int type) { return type == DS_LOCK_QRB || type == DS_LOCK_QRT || type == DS_LOCK_QRT_LFS; }

// Callers get the general failure code, with the precise one kept for DS_LOCK_Error. Only an
// unknown manager is returned as itself.
int failed(int code) {
  g.last_error = code;
  return code == kDsUnknownManager ? kDsUnknownManager : kDsGeneralFailure;
}

int ok(int value) {
  g.last_error = 0;
  return value;
}

// Reserves n ids in a row and starts again at 1 when they would run past the limit: with next_id
// 32760 and n 10, the first id is 1.
int next_ids(int n) {
  if (g.next_id + n > kMaxLockId) g.next_id = 1;
  const int first = g.next_id;
  g.next_id += n;
  return first;
}

// One request without the error bookkeeping: 0 granted, else the code.
int apply_request(int type, int id, int wait, const DS_LOCK_RQST& r) {
  if (type == DS_LOCK_NONE) return 0;
  if (type == DS_LOCK_M47) return server_request(id, wait, r);
  if (!table_type(type)) return kDsUnknownManager;
  // The table gets a terminated copy of the name, cut to kLockNameLen characters.
  char name[kLockNameLen + 1] = {};
  std::snprintf(name, sizeof name, "%s", r.name);
  const int got = qrb_lock_t(id, name, r.start, r.length, wait);
  return got == 0 ? 0 : kDsLocksRefused;
}

// Returns the precise code and leaves last_error alone, so that DS_LOCK_Lock can still undo
// earlier locks before it settles on a code.
int apply(int type, int id, int wait, const DS_LOCK_RQST& r) {
  if (g.trace)
    std::fprintf(stderr, "ApplyLock: %5s %10s %5lld %4d\n", StrLockType(type), r.name,
                 static_cast<long long>(r.start), r.length);
  const int e = apply_request(type, id, wait, r);
  if (g.trace) std::fprintf(stderr, "Return %d\n", e == 0 ? id : kDsGeneralFailure);
  return e;
}

int remove_lock(int type, int id) {
  if (type == DS_LOCK_NONE) return 0;
  // The two managers report success differently: m47_Unlock with 1, qrb_unlock with 0.
  if (type == DS_LOCK_M47) return m47_Unlock(id) == 1 ? 0 : kDsUnlockFailed;
  if (!table_type(type)) return kDsUnknownManager;
  return qrb_unlock(id) == 0 ? 0 : kDsUnlockFailed;
}

int remove(int type, int id) {
  if (g.trace) std::fprintf(stderr, "RemoveLock: %5s %4d\n", StrLockType(type), id);
  const int e = remove_lock(type, id);
  if (g.trace) std::fprintf(stderr, "RemoveLock: Return %d\n", e == 0 ? 0 : kDsGeneralFailure);
  return e;
}

// A process without the shared area attaches its installation as the
// run-time would, from its settings; false when the installation is not
// there (shared memory) or its file cannot be opened (shared file).
bool attach_installation() {
  int anchor = 0, main = 0, sem = 0;
  const char* large = uGETenv("BBLARGEFILES");
  if (AttachMultiShmBanArea(large && large[0] == 'Y', &anchor, &main, &sem) < 0) return false;
  const char* share = uGETenv("BBSHARE");
  // With size 0 and no flags shmget only looks for an existing segment, so nothing is created when
  // the installation is not running. With BBSHARE set there is a file instead, and the test is
  // left out.
  if (!(share && *share) && ::shmget(anchor, 0, 0) < 0) return false;
  uSHMinitkeys();
  uLattach();
  if (!Net_User()) {
    // The attach is undone here because attached_here is not yet set, so detach_installation would
    // do nothing.
    uLrlse();
    return false;
  }
  shared_tables_attach();
  g.attached_here = true;
  return true;
}

void detach_installation() {
  // An area that was attached before the connect belongs to someone else in the process and stays
  // attached.
  if (!g.attached_here) return;
  shared_tables_detach();
  uLrlse();
  g.attached_here = false;
}

struct ErrorText {
  int code;
  const char* text;
};
constexpr ErrorText kTexts[] = {
    {-1000, "General failure"},
    {-1002, "Unknown lock manager"},
    {-1003, "Failed to connect to lock manager"},
    {-1004, "Failed to disconnect from lock manager"},
    {-1005, "Unlock operation failed after lock sequence failed"},
    {-1006, "Failed to obtain locks"},
    {-1007, "Lock id already in use"},
    {-1008, "Problem with shared facility"},
    {-1009, "Unlock failed"},
    {-1010, "Failed to map device"},
    {-1011, "File already open"},
    {-1012, "Problem locking file"},
    {-1013, "Problem unlocking file"},
    {0, "No error"},
};

const char* text_of(int code) {
  for (const ErrorText& t : kTexts)
    if (t.code == code) return t.text;
  // A negative code without a text of its own is still a failure.
  return code < 0 ? "General failure" : "No error";
}

}  // namespace

// Returns 0 or a failure code. A failed M47 connect returns kDsConnectFailed itself rather than
// the general failure.
int DS_LOCK_Connect(int type, int) {
  if (type == DS_LOCK_NONE) return ok(0);
  if (type == DS_LOCK_M47) {
    if (m47_Init_Locks([](int value) { return value; }, kDsConnectFailed) == 0) return ok(0);
    g.last_error = kDsConnectFailed;
    return kDsConnectFailed;
  }
  if (!table_type(type)) return failed(kDsUnknownManager);
  if (!qrb_lock_attached() && !attach_installation()) return failed(kDsConnectFailed);
  qrb_lock_SetPid(static_cast<uint32_t>(getpid()));
  const int job = take_program_job(kDsProgramName, kDsJobType);
  // Without a free job slot the connect leaves nothing behind: an area attached a moment ago is
  // released again.
  if (job == 0) {
    detach_installation();
    return failed(kDsNoJobSlot);
  }
  g.job = job;
  qrb_lock_SetJobNo(job);
  QFC_UserNumber(job);
  return ok(0);
}

int DS_LOCK_Disconnect(int type) {
  if (type == DS_LOCK_NONE) return ok(0);
  if (type == DS_LOCK_M47) {
    if (!m47_attached()) return failed(kDsDisconnectFailed);
    m47_Finish_Locks();
    return ok(0);
  }
  if (!table_type(type)) return failed(kDsUnknownManager);
  // A job of 0 means there was no connect, or a disconnect has already been done.
  if (g.job == 0) return failed(kDsDisconnectFailed);
  (void)qrb_unlock_all();
  QFC_Clear();
  // The slot is freed only after the locks and file entries are released, because they were taken
  // under this job number.
  free_program_job(g.job);
  g.job = 0;
  detach_installation();
  return ok(0);
}

// Grants all n requests or none, without waiting, and returns the first of n consecutive ids. If
// the third of three requests starting at id 10 is refused, locks 10 and 11 are removed again.
int DS_LOCK_Lock(int type, int n, const DS_LOCK_RQST* requests) {
  const int first = next_ids(n);
  for (int i = 0; i < n; ++i) {
    if (const int e = apply(type, first + i, 0, requests[i]); e != 0) {
      int code = e;
      for (int k = 0; k < i; ++k)
        if (remove(type, first + k) != 0) code = kDsUnlockAfterFailure;
      return failed(code);
    }
  }
  return ok(first);
}

// Uses the caller's own id and waiting time; the id counter behind DS_LOCK_Lock does not move.
int DS_LOCK_LockFullIF(int type, int id, int wait, const DS_LOCK_RQST* request) {
  if (const int e = apply(type, id, wait, *request); e != 0) return failed(e);
  return ok(id);
}

// Goes on after a failure so that the remaining ids are still released; the last failure is the
// one reported.
int DS_LOCK_Unlock(int type, int n, int first_id) {
  int code = 0;
  for (int i = 0; i < n; ++i)
    if (const int e = remove(type, first_id + i); e != 0) code = e;
  return code ? failed(code) : ok(0);
}

int DS_LOCK_UnlockAll(int type) {
  if (type == DS_LOCK_NONE) return ok(0);
  if (type == DS_LOCK_M47) {
    (void)m47_Unlock(0);
    return ok(0);
  }
  if (!table_type(type)) return failed(kDsUnknownManager);
  (void)qrb_unlock_all();
  return ok(0);
}

int DS_LOCK_FileLock(int type, const char* name, const struct stat& status, int exclusive) {
  if (type == DS_LOCK_NONE) return ok(0);
  if (type == DS_LOCK_M47) {
    int error = 0;
    const long key = InodeDevM47(type, status, &error);
    if (error) return failed(kDsMapDeviceFailed);
    const int r = m47_add_use_count(static_cast<uint32_t>(key), exclusive != 0);
    if (r == 0) return ok(0);
    // Both use-count conflicts mean the file is in use in a way that rules this request out, so
    // they are told apart from other failures.
    return failed(r == kM47UseExclusiveHeld || r == kM47UseSharedRefused ? kDsFileOpen : kDsFileLockFailed);
  }
  if (!table_type(type)) return failed(kDsUnknownManager);
  // The table knows a file by inode and device, each cut to 32 bits; DS_LOCK_FileUnlock has to cut
  // them the same way to find the entry again.
  const auto inode = static_cast<uint32_t>(status.st_ino), device = static_cast<uint32_t>(status.st_dev);
  const int r = exclusive ? QFC_ExclusiveFile(inode, device, name, -1) : QFC_ShareFile(inode, device, name, -1);
  return r == 0 ? ok(0) : failed(kDsFileLockFailed);
}

// exclusive matters only to the M47 server, whose count has to be lowered for the same kind of use
// that raised it.
int DS_LOCK_FileUnlock(int type, const struct stat& status, int exclusive) {
  if (type == DS_LOCK_NONE) return ok(0);
  if (type == DS_LOCK_M47) {
    int error = 0;
    const long key = InodeDevM47(type, status, &error);
    if (error || m47_sub_use_count(static_cast<uint32_t>(key), exclusive != 0) != 0) return failed(kDsFileUnlockFailed);
    return ok(0);
  }
  if (!table_type(type)) return failed(kDsUnknownManager);
  const int r = QFC_ReleaseFile(static_cast<uint32_t>(status.st_ino), static_cast<uint32_t>(status.st_dev), -1);
  return r == 0 ? ok(0) : failed(kDsFileUnlockFailed);
}

long InodeDevM47(int type, const struct stat& status, int* error) {
  if (type == DS_LOCK_M47) {
    int full = 0;
    const int index = map_dev(static_cast<uint32_t>(status.st_dev), &full);
    if (error) *error = full ? kDsMapDeviceFailed : 0;
    // The device's index goes into the top 8 bits above the inode: index 2 and inode 5 give
    // 0x02000005. When the device cannot be mapped the result is -1.
    return full ? -1 : static_cast<long>((static_cast<uint32_t>(index) << 24) | static_cast<uint32_t>(status.st_ino));
  }
  // Other lock types get the inode alone, after a warning, so equal inodes on two devices give the
  // same number.
  std::printf("Warning : map_dev() not fully supported.\n\r");
  std::printf("          It assumes all devices are the same.\n\r");
  std::printf("          Device will be assumed to be device 0.\n\r");
  std::fflush(stdout);
  if (error) *error = 0;
  return static_cast<long>(status.st_ino);
}

int DS_LOCK_GetLockError() { return g.method_error; }

// The text is cut to fit n bytes with its terminator. The code is returned even without a buffer,
// and reading it does not clear it.
int DS_LOCK_Error(char* buffer, int n) {
  if (buffer && n > 0) std::snprintf(buffer, static_cast<std::size_t>(n), "%s", text_of(g.last_error));
  return g.last_error;
}

const char* StrLockType(int type) {
  switch (type) {
    case DS_LOCK_QRB: return "QRB";
    case DS_LOCK_M47: return "M47";
    case DS_LOCK_QRT: case DS_LOCK_QRT_LFS: return "QRT";
    default: return "NONE";
  }
}

int DS_LOCK_JobNo() { return g.job; }

void DS_LOCK_SetTrace(bool on) { g.trace = on; }

// Sets the first id the next DS_LOCK_Lock hands out, unless its n ids would pass the limit.
void DS_LOCK_SetNextId(int id) { g.next_id = id; }
