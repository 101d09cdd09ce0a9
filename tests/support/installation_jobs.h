// Real jobs of a test's own installation, each on a pty in its own scratch
// copy of the demo: starting one, typing a line and reading the values it
// printed, and writing a job record as another program would.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pty_session.h"
#include "qrt/shared_area.h"
#include "test_installation.h"

namespace qrt_test {

// The values a PRINT of the line shows, blanks squeezed: " 5  0 " as "5 0".
inline std::string shown(const std::string& out) {
  std::string s;
  for (char c : out) {
    if (c == '\n') c = ' ';
    if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
    s += c;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A job of the installation attached to its shared memory, with more
// settings and the options of base (its user, its deadline); started and at
// its first prompt.
inline std::unique_ptr<PtySession> start_installation_job(const TestInstallation& inst,
                                                          std::vector<std::pair<std::string, std::string>> more = {},
                                                          SessionOptions base = {}) {
  SessionOptions o = std::move(base);
  for (const std::string& s : inst.job_settings()) {
    const std::size_t eq = s.find('=');
    o.env.emplace_back(s.substr(0, eq), s.substr(eq + 1));
  }
  o.env.emplace_back("BBSHARE", "");
  for (auto& m : more) o.env.push_back(std::move(m));
  auto s = std::make_unique<PtySession>(o);
  EXPECT_TRUE(s->start()) << s->error();
  EXPECT_TRUE(s->wait_prompt()) << s->raw();
  return s;
}

// Types a line and waits for the next prompt; the values it printed.
inline std::string ask(PtySession& s, const std::string& line) {
  const std::size_t from = s.folded().size();
  s.type_line(line);
  EXPECT_TRUE(s.wait_prompt()) << line << "\n" << s.folded();
  std::string out = s.folded().substr(from);
  const std::size_t nl = out.find('\n');
  out = nl == std::string::npos ? std::string() : out.substr(nl + 1);
  const std::size_t prompt = out.rfind("* ");
  if (prompt != std::string::npos) out.resize(prompt);
  return shown(out);
}

// Writes job record n (from 1) of the installation's main segment.
inline void put_job(const TestInstallation& inst, int n, const JOBREC& record) {
  const int id = shmget(inst.keys().main, 0, 0);
  void* p = id < 0 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, 0);
  ASSERT_NE(p, reinterpret_cast<void*>(-1));
  M_HDR h{};
  std::memcpy(&h, p, sizeof h);
  std::memcpy(static_cast<unsigned char*>(p) + job_record_offset(h, n - 1), &record, sizeof record);
  shmdt(p);
}

// A process that is no job of the run-time ("sleep") standing in slot n of
// the job table with a copy of an in-use record; signals that reach it show
// in signalled(). The process and the record go when the holder does.
class StrangerInSlot {
 public:
  StrangerInSlot(const TestInstallation& inst, int n, JOBREC record) : inst_(inst), n_(n) {
    pid_ = fork();
    if (pid_ == 0) {
      execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    record.pid = static_cast<uint32_t>(pid_);
    put_job(inst_, n_, record);
  }
  ~StrangerInSlot() {
    int status = 0;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    put_job(inst_, n_, JOBREC{});
  }
  StrangerInSlot(const StrangerInSlot&) = delete;
  StrangerInSlot& operator=(const StrangerInSlot&) = delete;
  pid_t pid() const { return pid_; }
  // True when a signal ended or stopped it.
  bool signalled() const {
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) != 0;
  }

 private:
  const TestInstallation& inst_;
  int n_;
  pid_t pid_ = -1;
};

}  // namespace qrt_test
