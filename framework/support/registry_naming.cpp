/*
 * Derives the lock file's path, the shared-memory key and the lock names, and locks or releases
 * single bytes of the lock file. The key is computed from the path HCALockFile builds, so
 * processes must agree on both the temporary directory and the project setting to meet at the same
 * registry. HVAddProjName works from the value cached in the support state, while the path and the
 * key ask for the setting at each call.
 */
#include "support/registry_naming.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/ini_reader.h"
#include "support/log_writer.h"
#include "support/os_calls.h"
#include "support/bounded_text.h"

namespace {

constexpr int kLockingProblem = 1006;
constexpr unsigned kNoLocksWait = 2;  // seconds between attempts while no locks are free

int one_byte(int fd, short type, off_t offset, int cmd) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  return ::fcntl(fd, cmd, &fl);
}

const std::string& proj() {
  SupportState& st = support_state();
  // The flag, not the text, records the read, so an unset Proj is not looked up again.
  if (!st.proj_read) {
    st.proj = server_setting("Proj");
    st.proj_read = true;
  }
  return st.proj;
}

}  // namespace

extern "C" void HCALockFile(char* out) {
  char dir[256];
  HCATempDir(dir);
  std::string name = server_setting("PROJ");
  if (name.empty()) name = "qcf";
  copy_bounded(out, 256, std::string(dir) + name + ".lck");
}

extern "C" key_t cf_smkey(void) {
  if (server_setting("PROJ").empty()) return kDefaultRegistryKey;
  char path[256];
  HCALockFile(path);
  key_t k = HCAftok(path, 'C');
  return k == -1 ? kDefaultRegistryKey : k;
}

extern "C" void HVAddProjName(char* name, int size) {
  const std::string& p = proj();
  if (p.empty() || size <= 0) return;
  // The joined text is complete before the copy, since name is both source and target: "reg" with
  // Proj "test" becomes "reg_test", cut to size if needed.
  copy_bounded(name, size, std::string(name) + "_" + p);
}

extern "C" void HVNameInstance(int offset, char* out) { std::snprintf(out, kLockNameMax, "lck_instance_%d", offset); }

extern "C" void HVNameInstanceExit(int offset, int number, char* out) {
  std::snprintf(out, kLockNameMax, "lck_exit_%d_%d", offset, number);
}

extern "C" void HVNameInstanceStatus(int offset, char* out) {
  std::snprintf(out, kLockNameMax, "lck_status_%d", offset);
}

extern "C" int HVInitInstLocks(void) { return 0; }
extern "C" void HVFreeInstLocks(void) {}

extern "C" int ApplyLock(int fd, off_t offset, const char* name) {
  // The count rises only after ENOLCK, so interrupted waits use up no attempt.
  for (int attempt = 1; attempt <= kApplyLockAttempts;) {
    if (one_byte(fd, F_WRLCK, offset, F_SETLKW) == 0) return 0;
    if (errno == EINTR) continue;  // a signal is no failed attempt
    // Saved because snprintf may change errno, which is put back before logging and decides below
    // whether to retry.
    const int e = errno;
    char text[256];
    std::snprintf(text, sizeof text, "ApplyLock : %s count=%d", name, attempt);
    errno = e;
    LogInfo(kLogAlways, kLockingProblem, text, 0);
    if (e != ENOLCK) return 1;
    ++attempt;
    // No pause follows the tenth attempt, so the pauses add up to at most 9 * 2 = 18 seconds;
    // waiting for another holder has no limit.
    if (attempt <= kApplyLockAttempts) ::sleep(kNoLocksWait);
  }
  return 1;
}

extern "C" int RemoveLock(int fd, off_t offset, const char* name) {
  int r;
  // Releasing never has to wait for another process, so the non-waiting command is enough.
  do r = one_byte(fd, F_UNLCK, offset, F_SETLK);
  while (r != 0 && errno == EINTR);
  if (r == 0) return 0;
  char text[512];
  std::snprintf(text, sizeof text, "UNLOCK : %s : %s", name, std::strerror(errno));
  LogInfo(kLogAlways, kLockingProblem, text, 0);
  return 1;
}

extern "C" int HVCheckLockFile(const char* path) {
  int fd = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::lseek(fd, kStringStoreStart, SEEK_SET) < 0) {
    ::close(fd);
    return -1;
  }
  // The caller owns the descriptor; closing it also drops this process's record locks on the file.
  return fd;
}

extern "C" int GetSystemNotifyType(void) { return 1; }
extern "C" int WaitForAppServer(void) { return 1; }
extern "C" void SignalWakeUpSlave(void) {}
extern "C" int Check4Service(void) { return 0; }
