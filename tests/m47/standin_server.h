// The stand-in M47 lock server around a test: started for a revision (with
// its method word and capacities), stopped after the test. Each test has a
// place of its own: check files in a scratch directory and the server's keys
// moved up by an offset from the test's process id, which the client in this
// process (and the jobs it forks) is pointed at, so that runs side by side
// never meet. The server's areas are read back by key for the checks.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/m47_client.h"
#include "scratch_files.h"

namespace qrt_test {

// A line from fd without its carriage returns, waiting at most 20 seconds;
// "" at its end.
inline std::string line_from(int fd) {
  std::string s;
  char ch = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) != 1 || read(fd, &ch, 1) != 1) return s;
    if (ch == '\n') return s;
    if (ch != '\r') s += ch;
  }
}

class StandInServer : public testing::Test {
 protected:
  void SetUp() override { m47_place_for_tests(dir_.path.c_str(), offset()); }
  void TearDown() override {
    stop();
    m47_place_for_tests(kM47Directory, 0);
  }
  // The offset of this run's keys, from the test process's id (never a
  // forked child's): below 2^31 for the highest of them.
  key_t offset() const { return offset_; }
  // A key of the server as this run has it.
  key_t key(key_t k) const { return k + offset_; }
  // The check files of the two revisions.
  std::string check3() const { return dir_.file("rev3check.m"); }
  std::string check2() const { return dir_.file("check.m"); }
  // Starts the stand-in: true once it is ready.
  bool start(const std::vector<std::string>& args) {
    int up[2];
    if (pipe(up) != 0) return false;
    server_ = fork();
    if (server_ == 0) {
      dup2(up[1], 1);
      close(up[0]);
      const std::string dir = dir_.path.string(), moved = std::to_string(offset());
      std::vector<char*> argv{const_cast<char*>(QRT_M47_STANDIN_PATH), const_cast<char*>("-d"),
                              const_cast<char*>(dir.c_str()), const_cast<char*>("-k"), const_cast<char*>(moved.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(up[1]);
    const std::string ready = line_from(up[0]);
    close(up[0]);
    if (ready == "ready") return true;
    int st = 0;
    waitpid(server_, &st, 0);
    server_ = 0;
    ADD_FAILURE() << "the stand-in did not start, status " << (WIFEXITED(st) ? WEXITSTATUS(st) : -1);
    return false;
  }
  void stop() {
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    int st = 0;
    waitpid(server_, &st, 0);
    server_ = 0;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  // A 16-bit word of a server area, -1 when the area is absent.
  int word(key_t k, int at) const {
    const int id = shmget(key(k), 0, 0);
    if (id < 0) return -1;
    void* p = shmat(id, nullptr, SHM_RDONLY);
    if (p == reinterpret_cast<void*>(-1)) return -1;
    uint16_t v = 0;
    std::memcpy(&v, static_cast<char*>(p) + at, 2);
    shmdt(p);
    return v;
  }
  TempDir dir_;
  const key_t offset_ = 0x10000000 + static_cast<key_t>(getpid() % 30000) * 0x8000;
  pid_t server_ = 0;
};

}  // namespace qrt_test
