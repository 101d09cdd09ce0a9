// The monitor as the tests run it: from a scratch directory that holds a
// link to it (under the name the test asks for) beside the tests'
// startobit.sh and a link to the daemon, with piped answers, optionally as
// a user without privileges in the installations' group. Installations it
// makes are removed by number when the holder goes, also when the test fails.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qrt/sem_ops.h"
#include "qrt/shared_area.h"
#include "pty_session.h"
#include "scratch_files.h"
#include "test_installation.h"
#include "test_users.h"

namespace qrt_test {

class MonitorDir {
 public:
  MonitorDir() {
    namespace fs = std::filesystem;
    const fs::path installer_dir = fs::path(QRT_INSTALL_PATH).parent_path();
    fs::create_symlink(QRTMON500_PATH, dir_.path / "qrtmon500");
    fs::create_symlink(QRTOBIT500_PATH, dir_.path / "qrtobit500");
    fs::copy_file(installer_dir / "startobit.sh", dir_.path / "startobit.sh");
    // Logs written by a monitor without privileges.
    ::chmod(dir_.path.c_str(), 0777);
  }
  // A further name for the monitor in the directory ("stat", "monitor").
  void name(const std::string& n) const { std::filesystem::create_symlink(QRTMON500_PATH, dir_.path / n); }
  std::string path(const std::string& n = "") const { return n.empty() ? dir_.path.string() : dir_.file(n); }
  std::string log(const std::string& n = "QRTMON.LOG") const { return read_file(dir_.file(n)); }

  // Runs the monitor by name with args, settings ("NAME=VALUE", beside the
  // log directory) and input as its standard input.
  CommandResult run(const std::vector<std::string>& args, const std::vector<std::string>& settings,
                    const std::string& input = "", bool unprivileged = false, const std::string& as = "qrtmon500") const {
    std::vector<std::string> env = settings;
    env.push_back("BBMONLOGDIR=" + dir_.path.string());
    CommandOptions o;
    o.input = input;
    o.cwd = dir_.path.string();
    if (unprivileged) o.user = unprivileged_member();
    return run_command(dir_.file(as), args, env, o);
  }

 private:
  TempDir dir_;
};

// An installation number whose keys nobody uses, from the top of the range
// (the installer command's holders start low), removed when the holder goes.
// The number is claimed (NumberClaim) before its keys are looked at, so that
// neither another monitor test nor a TestInstallation takes it meanwhile.
class MonitorNumber {
 public:
  MonitorNumber() {
    for (int n = 100; n > 50; --n) {
      NumberClaim claim(n);
      if (!claim.held()) continue;
      ShmKeys k;
      SetShmKeys(false, n, installation_key_range(kDefaultMaxMultiShm), k);
      if (::shmget(k.anchor, 0, 0) < 0 && ::shmget(k.main, 0, 0) < 0 && ::semget(k.sem, 0, 0) < 0) {
        number_ = n;
        keys_ = k;
        claim_ = std::move(claim);
        return;
      }
    }
  }
  ~MonitorNumber() {
    if (number_ > 0) run_command(QRT_INSTALL_PATH, {"remove", std::to_string(number_)}, {"BBMONLOGDIR=" + logs_.path.string()});
  }
  MonitorNumber(const MonitorNumber&) = delete;
  MonitorNumber& operator=(const MonitorNumber&) = delete;
  int number() const { return number_; }
  const ShmKeys& keys() const { return keys_; }
  std::string setting() const { return "BBSHMKEY=" + std::to_string(number_); }
  bool any_key() const {
    return ::shmget(keys_.anchor, 0, 0) >= 0 || ::shmget(keys_.main, 0, 0) >= 0 || ::semget(keys_.sem, 0, 0) >= 0 ||
           ::msgget(keys_.queue, 0) >= 0;
  }

 private:
  TempDir logs_;  // the removal's log record
  NumberClaim claim_;
  int number_ = 0;
  ShmKeys keys_;
};

// Bytes of the segment under key, empty when it is missing.
inline std::vector<unsigned char> segment_bytes(int key) {
  AttachedSegment s(key);
  shmid_ds ds{};
  const int id = ::shmget(key, 0, 0);
  if (!s.at || ::shmctl(id, IPC_STAT, &ds) != 0) return {};
  return std::vector<unsigned char>(s.at, s.at + ds.shm_segsz);
}

inline int semaphore_count(int key) {
  const int id = ::semget(key, 0, 0);
  semid_ds ds{};
  semun arg{};
  arg.buf = &ds;
  return id >= 0 && ::semctl(id, 0, IPC_STAT, arg) == 0 ? static_cast<int>(ds.sem_nsems) : -1;
}

}  // namespace qrt_test

namespace qrt_test {

// A qrt500 job of the installation on a pty (not of the demo's shared
// file).
inline SessionOptions job_options(const TestInstallation& inst) {
  SessionOptions o;
  o.env.push_back({"BBSHARE", ""});
  for (const std::string& s : inst.job_settings()) {
    const std::size_t eq = s.find('=');
    o.env.push_back({s.substr(0, eq), s.substr(eq + 1)});
  }
  return o;
}

// The job number (from 1) of process pid, 0 when it has none.
inline int job_number_of(const unsigned char* main, pid_t pid) {
  M_HDR hdr;
  std::memcpy(&hdr, main, sizeof hdr);
  for (int n = 0; n < hdr.njobs; ++n) {
    JOBREC rec;
    std::memcpy(&rec, main + job_record_offset(hdr, n), sizeof rec);
    if (rec.in_use && rec.pid == static_cast<uint32_t>(pid)) return n + 1;
  }
  return 0;
}

}  // namespace qrt_test
