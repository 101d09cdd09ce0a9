// Reads the job, lock and file control tables of an installed shared area
// (a TestInstallation's main segment, attached read-only by its key, or its
// shared file, read afresh at every look), as the jobs of the installation
// have left them.
#pragma once

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qrt/shared_area.h"

namespace qrt_test {

class InstallationTables {
 public:
  // The shared file when share_file names one, else the main segment.
  explicit InstallationTables(const ShmKeys& keys, const std::string& share_file = {}) {
    if (!share_file.empty()) {
      fd_ = ::open(share_file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ >= 0 && !read_at(&hdr_, sizeof hdr_, kAnchorSize)) {
        ::close(fd_);
        fd_ = -1;
      }
      return;
    }
    int id = shmget(keys.main, 0, 0);
    void* p = id < 0 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, SHM_RDONLY);
    if (p == reinterpret_cast<void*>(-1)) return;
    base_ = static_cast<const uint8_t*>(p);
    std::memcpy(&hdr_, base_, sizeof hdr_);
  }
  ~InstallationTables() {
    if (base_) shmdt(base_);
    if (fd_ >= 0) ::close(fd_);
  }
  InstallationTables(const InstallationTables&) = delete;
  InstallationTables& operator=(const InstallationTables&) = delete;

  bool ok() const { return base_ != nullptr || fd_ >= 0; }
  const M_HDR& header() const { return hdr_; }
  int slots() const { return hdr_.njobs; }

  JOBREC job(int n) const {
    JOBREC r{};
    if (n >= 1 && n <= hdr_.njobs)
      read_at(&r, sizeof r, job_record_offset(hdr_, n - 1));
    return r;
  }
  // Slots whose record is in use.
  std::vector<int> jobs_in_use() const {
    std::vector<int> v;
    for (int n = 1; n <= hdr_.njobs; ++n)
      if (job(n).in_use) v.push_back(n);
    return v;
  }

  // Entries of every partition (without large files).
  int lock_entries() const {
    return static_cast<int>((hdr_.lockq_off - hdr_.lock_off - kLockTableHeader) / sizeof(LOCKREC));
  }
  LOCKREC lock(int i) const {
    LOCKREC r{};
    read_at(&r, sizeof r, lock_entry_offset(hdr_, i));
    return r;
  }
  // In-use lock entries of job (0: of any job).
  int locks_of(int job) const {
    int n = 0;
    for (int i = 0; i < lock_entries(); ++i)
      if (LOCKREC r = lock(i); r.in_use && (job == 0 || r.job == job)) ++n;
    return n;
  }

  FCREC file(int i) const {
    FCREC r{};
    read_at(&r, sizeof r, hdr_.fc_off + kFcTableHeader + sizeof(FCREC) * static_cast<std::size_t>(i));
    return r;
  }
  // File control entries with a count, and whether job's bit is set in any.
  int files_in_use() const {
    int n = 0;
    for (int i = 0; i < hdr_.nfiles; ++i) n += file(i).count > 0;
    return n;
  }
  bool file_bit(int i, int job) const {
    std::vector<uint8_t> map(fc_map_size(hdr_.njobs));
    read_at(map.data(), map.size(),
            hdr_.fc_off + kFcTableHeader + sizeof(FCREC) * hdr_.nfiles + static_cast<std::size_t>(i) * map.size());
    return fc_job_bit(map.data(), job);
  }
  uint32_t serial() const {
    M_HDR h{};
    read_at(&h, sizeof h, fd_ >= 0 ? kAnchorSize : 0);
    return h.serial;
  }
  // Test-and-set record n (zeros without the records).
  SEMREC semrec(int n) const {
    SEMREC r{};
    if (hdr_.tas_off) read_at(&r, sizeof r, hdr_.tas_off + sizeof(SEMREC) * static_cast<std::size_t>(n));
    return r;
  }

 private:
  // n bytes at a main-segment offset (a file offset for a shared file).
  bool read_at(void* to, std::size_t n, std::size_t offset) const {
    if (base_) {
      std::memcpy(to, base_ + offset, n);
      return true;
    }
    return fd_ >= 0 && ::pread(fd_, to, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
  }

  const uint8_t* base_ = nullptr;
  int fd_ = -1;
  M_HDR hdr_{};
};

}  // namespace qrt_test
