// A numbered installation of a test's own, made by the installer command
// (shared_area_install) and removed again when the holder goes, also when
// the test fails. The holder takes the first number, from a start, that no
// other holder claims and whose keys nobody uses: the command refuses keys
// that exist, so tests running side by side never share one.
#pragma once

#include <signal.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qrt/shared_area.h"
#include "scratch_files.h"
#include "test_users.h"

extern char** environ;

namespace qrt_test {

// Runs program with args under the caller's environment plus settings
// ("NAME=VALUE"); its output (standard output and error) and exit status.
// Standard input holds the bytes of options.input (none by default); the
// program starts in options.cwd when given, as nobody with
// options.unprivileged, and as options.user when given.
struct CommandResult {
  int status = -1;
  std::string output;
};
struct CommandOptions {
  std::string input;
  std::string cwd;
  bool unprivileged = false;
  std::optional<TestUser> user;
};
inline CommandResult run_command(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& settings, const CommandOptions& options = {}) {
  constexpr uid_t kNobody = 65534;
  CommandResult r;
  char out_name[] = "/tmp/qrt_cmd_XXXXXX";
  int out = ::mkstemp(out_name);
  if (out < 0) return r;
  char in_name[] = "/tmp/qrt_in_XXXXXX";
  int in = ::mkstemp(in_name);
  if (in < 0 || ::write(in, options.input.data(), options.input.size()) != static_cast<ssize_t>(options.input.size())) {
    ::close(out);
    ::unlink(out_name);
    if (in >= 0) ::unlink(in_name);
    return r;
  }
  ::lseek(in, 0, SEEK_SET);
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& s : settings) ::putenv(const_cast<char*>(s.c_str()));
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::dup2(in, 0);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.unprivileged && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
    if (options.user && !become(*options.user)) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = read_file(out_name);
  ::close(out);
  ::unlink(out_name);
  ::close(in);
  ::unlink(in_name);
  return r;
}

// A claim on installation number n among the test holders of every test
// process on the machine: an exclusive lock on a file of the number's own,
// held while the claim lives. A holder that makes its installation some
// other way than by the installer command (the monitor tests) cannot rely
// on the command's refusal of existing keys: between its check that the
// keys are free and its install, a holder of the other kind could take the
// number, and the first one's removal would then take that installation
// away from under its jobs. Every holder claims its number first.
class NumberClaim {
 public:
  NumberClaim() = default;
  explicit NumberClaim(int n) {
    const std::string name = "/tmp/qrt_monitor_number." + std::to_string(n);
    fd_ = ::open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) release();
  }
  ~NumberClaim() { release(); }
  NumberClaim(NumberClaim&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  NumberClaim& operator=(NumberClaim&& o) noexcept {
    if (this != &o) {
      release();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  bool held() const { return fd_ >= 0; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// How a TestInstallation is made: with the clean-up daemon, from which
// installation number the search starts (0: one picked by the process id),
// with the message queue between jobs (only in an IPC namespace of the
// test's own, where its fixed key names nothing of the machine's), and
// whose process installs it (the installation takes that process's group).
struct InstallOptions {
  bool daemon = false;
  int first = 0;
  std::optional<TestUser> installer;
};

class TestInstallation {
 public:
  // settings go to the installer (BBNUSERS=..., BBNUMSEMS=...); the monitor
  // log and the daemon's report go to the log directory of the holder.
  explicit TestInstallation(std::vector<std::string> settings = {}, bool daemon = false, int first = 0)
      : TestInstallation(std::move(settings), InstallOptions{daemon, first, {}}) {}
  TestInstallation(std::vector<std::string> settings, const InstallOptions& how) : settings_(std::move(settings)) {
    settings_.push_back("BBMONLOGDIR=" + logs_.path.string());
    as_.user = how.installer;
    if (how.installer) ::chown(logs_.path.c_str(), how.installer->uid, how.installer->gid);
    const int start = how.first > 0 ? how.first : 1 + static_cast<int>(::getpid() % 90);
    for (int i = 0; i < 100; ++i) {
      const int n = 1 + (start - 1 + i) % 100;
      NumberClaim claim(n);
      if (!claim.held()) {
        result_ = {2, "installation number " + std::to_string(n) + " is claimed\n"};
        continue;
      }
      std::vector<std::string> args{"install", std::to_string(n)};
      if (how.daemon) args.push_back("--daemon");
      result_ = run_command(QRT_INSTALL_PATH, args, settings_, as_);
      if (result_.status == 2) continue;
      if (result_.status == 0) {
        number_ = n;
        claim_ = std::move(claim);
        // A shared file claims no keys: nothing to remove by number.
        if (std::sscanf(result_.output.c_str(), "keys %d %d %d size %zu queue %d", &keys_.anchor, &keys_.main,
                        &keys_.sem, &size_, &keys_.queue) != 5) {
          number_ = 0;
          claim_.release();
        }
      }
      return;
    }
  }
  ~TestInstallation() {
    if (number_ > 0) run_command(QRT_INSTALL_PATH, {"remove", std::to_string(number_)}, settings_, as_);
  }
  TestInstallation(const TestInstallation&) = delete;
  TestInstallation& operator=(const TestInstallation&) = delete;

  bool ok() const { return result_.status == 0; }
  int number() const { return number_; }
  const ShmKeys& keys() const { return keys_; }
  std::size_t size() const { return size_; }
  const CommandResult& result() const { return result_; }
  const TempDir& logs() const { return logs_; }
  // The shared file the installation lives in (BBSHARE), empty for shared memory.
  std::string share_file() const {
    for (const std::string& s : settings_)
      if (s.rfind("BBSHARE=", 0) == 0) return s.substr(8);
    return {};
  }
  // The settings a job of the installation runs with.
  std::vector<std::string> job_settings() const {
    std::vector<std::string> s = settings_;
    s.push_back("BBSHMKEY=" + std::to_string(number_));
    return s;
  }
  // Removes the installation now (the destructor then has nothing to do).
  void remove() {
    if (number_ > 0) run_command(QRT_INSTALL_PATH, {"remove", std::to_string(number_)}, settings_, as_);
    number_ = 0;
    claim_.release();
  }

 private:
  std::vector<std::string> settings_;
  CommandOptions as_;
  TempDir logs_;
  int number_ = 0;
  // Held until the installation is removed.
  NumberClaim claim_;
  ShmKeys keys_;
  std::size_t size_ = 0;
  CommandResult result_;
};

// A segment attached for the life of the holder, nullptr when absent.
struct AttachedSegment {
  unsigned char* at = nullptr;
  explicit AttachedSegment(int key) {
    int id = ::shmget(key, 0, 0);
    if (id < 0) return;
    void* p = ::shmat(id, nullptr, 0);
    if (p != reinterpret_cast<void*>(-1)) at = static_cast<unsigned char*>(p);
  }
  ~AttachedSegment() {
    if (at) ::shmdt(at);
  }
  AttachedSegment(const AttachedSegment&) = delete;
  AttachedSegment& operator=(const AttachedSegment&) = delete;
};

// Descriptors of process pid open on path (-1 when path is missing).
inline int descriptors_on(pid_t pid, const std::string& path) {
  struct stat want{};
  if (::stat(path.c_str(), &want) != 0) return -1;
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    struct stat st{};
    if (::stat(e.path().c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) ++n;
  }
  return n;
}

// Setting name=value in this process for the life of the holder.
struct ScopedSetting {
  std::string name;
  ScopedSetting(const std::string& n, const std::string& value) : name(n) { ::setenv(n.c_str(), value.c_str(), 1); }
  ~ScopedSetting() { ::unsetenv(name.c_str()); }
};

}  // namespace qrt_test
