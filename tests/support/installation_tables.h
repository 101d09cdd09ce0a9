// Reads the job, lock and file control tables of an installed shared area
// (a TestInstallation's main segment, attached read-only by its key), as
// the jobs of the installation have left them.
#pragma once

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qrt/shared_area.h"

namespace qrt_test {

class InstallationTables {
 public:
  explicit InstallationTables(const ShmKeys& keys) {
    int id = shmget(keys.main, 0, 0);
    void* p = id < 0 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, SHM_RDONLY);
    if (p == reinterpret_cast<void*>(-1)) return;
    base_ = static_cast<const uint8_t*>(p);
    std::memcpy(&hdr_, base_, sizeof hdr_);
  }
  ~InstallationTables() {
    if (base_) shmdt(base_);
  }
  InstallationTables(const InstallationTables&) = delete;
  InstallationTables& operator=(const InstallationTables&) = delete;

  bool ok() const { return base_ != nullptr; }
  const M_HDR& header() const { return hdr_; }
  int slots() const { return hdr_.njobs; }

  JOBREC job(int n) const {
    JOBREC r{};
    if (n >= 1 && n <= hdr_.njobs)
      std::memcpy(&r, base_ + hdr_.job_off + kJobTableHeader + sizeof(JOBREC) * static_cast<std::size_t>(n - 1), sizeof r);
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
    std::memcpy(&r, base_ + hdr_.lock_off + kLockTableHeader + sizeof(LOCKREC) * static_cast<std::size_t>(i), sizeof r);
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
    std::memcpy(&r, base_ + hdr_.fc_off + kFcTableHeader + sizeof(FCREC) * static_cast<std::size_t>(i), sizeof r);
    return r;
  }
  // File control entries with a count, and whether job's bit is set in any.
  int files_in_use() const {
    int n = 0;
    for (int i = 0; i < hdr_.nfiles; ++i) n += file(i).count > 0;
    return n;
  }
  bool file_bit(int i, int job) const {
    const uint8_t* maps = base_ + hdr_.fc_off + kFcTableHeader + sizeof(FCREC) * hdr_.nfiles;
    return fc_job_bit(maps + static_cast<std::size_t>(i) * fc_map_size(hdr_.njobs), job);
  }
  uint32_t serial() const {
    M_HDR h;
    std::memcpy(&h, base_, sizeof h);
    return h.serial;
  }

 private:
  const uint8_t* base_ = nullptr;
  M_HDR hdr_{};
};

}  // namespace qrt_test
