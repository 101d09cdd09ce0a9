// A test program as a job of its own on a test's installation (lock_client,
// keyed_share_job): the holder starts it with the installation's settings,
// sends it one command line at a time and reads its answer lines; it ends
// the program (closing its input) when it goes, or kills it on request.
#pragma once

#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace qrt_test {

class PipedJob {
 public:
  PipedJob(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>& settings) {
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0) return;
    if (::pipe2(from, O_CLOEXEC) != 0) {
      ::close(to[0]);
      ::close(to[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const std::string& s : settings) ::putenv(const_cast<char*>(s.c_str()));
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      ::close(to[0]);
      ::close(to[1]);
      ::close(from[0]);
      ::close(from[1]);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    in_ = ::fdopen(to[1], "w");
    out_ = ::fdopen(from[0], "r");
  }
  ~PipedJob() { finish(); }
  PipedJob(const PipedJob&) = delete;
  PipedJob& operator=(const PipedJob&) = delete;

  bool started() const { return pid_ > 0 && in_ && out_; }
  pid_t pid() const { return pid_; }

  // Sends one command and gives its answer line (empty when the program is gone).
  std::string ask(const std::string& command) {
    send(command);
    return line();
  }
  // Sends one command without waiting for its answer.
  void send(const std::string& command) {
    if (!in_) return;
    std::fprintf(in_, "%s\n", command.c_str());
    std::fflush(in_);
  }
  // The next line of output, without its end.
  std::string line() {
    if (!out_) return {};
    char buf[512];
    if (!std::fgets(buf, sizeof buf, out_)) return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  // Ends the program by closing its input and waits for it; with kill, by SIGKILL.
  void finish(bool kill = false) {
    if (kill && pid_ > 0) ::kill(pid_, SIGKILL);
    if (in_) std::fclose(in_);
    in_ = nullptr;
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
    if (out_) std::fclose(out_);
    out_ = nullptr;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

}  // namespace qrt_test
