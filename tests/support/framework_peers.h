// The framework's test peers as child processes: where the programs are
// (the sanitized builds for the sanitized tests), the bytes of a pattern
// body, and a peer process whose standard output the test reads line by
// line and which is ended and waited for when the test is done with it,
// also when the test fails.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace qrt_test {

// A body of n bytes in which every byte value, NUL too, turns up.
inline std::string pattern_bytes(int n) {
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  for (int i = 0; i < n; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}

// A body as a compressing pipe sends it.
inline std::string deflated(const std::string& body) {
  std::string z(compressBound(body.size()), '\0');
  uLongf n = z.size();
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(body.data()), body.size());
  z.resize(n);
  return z;
}

// The 6 header bytes of a frame with the status digit and a body of n bytes.
inline std::string frame_header(char status, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%04d", status, n);
  return std::string(text, 6);
}

#ifdef CF_FRAME_PEER_PATH
inline const char* frame_peer_path() { return CF_FRAME_PEER_PATH; }
#endif
#ifdef CF_STANDIN_PATH
inline const char* standin_path() { return CF_STANDIN_PATH; }
inline const char* registry_probe_path() { return CF_REGISTRY_PROBE_PATH; }
#endif

// A program running as a child with its standard input and output on pipes;
// its standard error goes to errfile when one is given. Extra settings
// ("NAME=VALUE") go into its environment.
struct PeerProcess {
  pid_t pid = -1;
  FILE* out = nullptr;
  FILE* in = nullptr;

  PeerProcess(const std::string& program, const std::vector<std::string>& args, const std::string& errfile = "",
              const std::vector<std::string>& settings = {}) {
    int fds[2], ins[2];
    if (pipe(fds) != 0) return;
    if (pipe(ins) != 0) {
      close(fds[0]);
      close(fds[1]);
      return;
    }
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      dup2(ins[0], 0);
      close(fds[0]);
      close(fds[1]);
      close(ins[0]);
      close(ins[1]);
      for (const std::string& s : settings) putenv(const_cast<char*>(s.c_str()));
      if (!errfile.empty()) {
        int e = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (e >= 0) dup2(e, 2);
      }
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    close(ins[0]);
    out = fdopen(fds[0], "r");
    in = fdopen(ins[1], "w");
  }
  ~PeerProcess() {
    if (in) fclose(in);
    if (out) fclose(out);
    stop(SIGKILL);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // A line to its standard input.
  void say(const std::string& line) {
    if (!in) return;
    fputs((line + "\n").c_str(), in);
    fflush(in);
  }
  // Says the line and gives the line it answers.
  std::string ask(const std::string& line) {
    say(line);
    return this->line();
  }
  // The next line of its output without the newline; "" at its end.
  std::string line() {
    char buf[4096];
    if (!out || !fgets(buf, sizeof buf, out)) return "";
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Signals it and waits for it: its wait status, -1 when it was gone.
  int stop(int sig) {
    if (pid <= 0) return -1;
    kill(pid, sig);
    return wait_exit();
  }
  int wait_exit() {
    if (pid <= 0) return -1;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return st;
  }
};

}  // namespace qrt_test
