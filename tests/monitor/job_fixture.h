// An installation of the test's own with one qrt500 job at its prompt, and
// the lock and file entries a test gives that job.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "monitor_run.h"

namespace qrt_test {

template <typename T>
T* entries(unsigned char* main, std::size_t offset, std::size_t header) {
  return reinterpret_cast<T*>(main + offset + header);
}

inline void set_name(char* field, std::size_t size, const char* text) {
  std::memset(field, 0, size);
  std::memcpy(field, text, std::min(size, std::strlen(text)));
}

// An installation with one qrt500 job at its prompt; the test adds lock and
// file entries of that job.
struct JobFixture {
  explicit JobFixture(std::vector<std::string> settings = {"BBNUSERS=16", "BBNUMSEMS=1"}) : inst(std::move(settings)) {}
  TestInstallation inst;
  std::unique_ptr<PtySession> job;
  std::unique_ptr<AttachedSegment> main;
  M_HDR hdr{};
  int number = 0;

  // Empty once the job is at its prompt with its slot; else what failed.
  std::string start() {
    if (!inst.ok()) return "installation: " + inst.result().output;
    job = std::make_unique<PtySession>(qrt_test::job_options(inst));
    if (!job->start() || !job->wait_prompt()) return "job: " + job->error() + job->raw();
    main = std::make_unique<AttachedSegment>(inst.keys().main);
    if (!main->at) return "no main segment";
    std::memcpy(&hdr, main->at, sizeof hdr);
    number = qrt_test::job_number_of(main->at, job->pid());
    if (number > 0) return "";
    std::string pids;
    for (int n = 0; n < hdr.njobs; ++n) {
      JOBREC rec;
      std::memcpy(&rec, main->at + job_record_offset(hdr, n), sizeof rec);
      pids += " " + std::to_string(rec.in_use) + "/" + std::to_string(rec.pid);
    }
    return "no slot of pid " + std::to_string(job->pid()) + " among" + pids;
  }
  JOBREC& record() { return entries<JOBREC>(main->at, hdr.job_off, kJobTableHeader)[number - 1]; }
  LOCKREC& lock(int n) { return entries<LOCKREC>(main->at, hdr.lock_off, kLockTableHeader)[n]; }
  void add_lock(int n, const char* name, int32_t first, int32_t last, int id) {
    lock(n) = LOCKREC{static_cast<uint32_t>(job->pid()), id, static_cast<uint32_t>(first), static_cast<uint32_t>(last),
                      1, static_cast<uint16_t>(number), {}, {}};
    set_name(lock(n).name, sizeof lock(n).name, name);
  }
  FCREC& file(int n) { return entries<FCREC>(main->at, hdr.fc_off, kFcTableHeader)[n]; }
  unsigned char* file_map(int n) {
    return reinterpret_cast<unsigned char*>(&file(hdr.nfiles)) + n * fc_map_size(hdr.njobs);
  }
  void add_file(int n, const char* name, bool exclusive) {
    file(n) = FCREC{100u + n, 1, static_cast<uint16_t>(exclusive), 1, {}};
    set_name(file(n).name, sizeof file(n).name, name);
    fc_set_job_bit(file_map(n), number);
  }
  std::vector<std::string> settings() const { return inst.job_settings(); }
};

// The statement text the log shows of a job record.
inline std::string stmt(const JOBREC& rec) {
  char text[16];
  if (!(rec.type & kJobStatementFields)) std::snprintf(text, sizeof text, "%5d", rec.prev_line);
  else std::snprintf(text, sizeof text, rec.physical ? "%5d%%" : "%5d", rec.cur_line);
  return text;
}

// True while process pid maps the segment under key.
inline bool maps_key(pid_t pid, int key) {
  char name[32];
  std::snprintf(name, sizeof name, "/SYSV%08x", static_cast<unsigned>(key));
  return read_file("/proc/" + std::to_string(pid) + "/maps").find(name) != std::string::npos;
}

// Types the doubler's lines and installs it as module M1; the INSTALL
// status as printed.
inline std::string install_doubler(PtySession& s) {
  for (const char* line : {"100 X=X*2", "110 S$=\"DOUBLED\"", "120 SRETURN", "SHARE \"M1\"",
                           "ENTRY \"DBL\",100,X,S$", "ST=9", "INSTALL ST"}) {
    s.type_line(line);
    if (!s.wait_prompt()) return "no prompt after " + std::string(line);
  }
  const std::size_t from = s.folded().size();
  s.type_line("PRINT ST");
  s.wait_prompt();
  return s.folded().substr(from);
}

}  // namespace qrt_test
