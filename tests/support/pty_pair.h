// A pseudo-terminal pair of a test's own, for a program that moves onto a
// terminal line: the slave's name for the program, the master for the test,
// which reads what the program writes there and types into it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace qrt_test {

class PtyPair {
 public:
  PtyPair() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0) name_ = ttyname(slave_);
  }
  ~PtyPair() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  int slave() const { return slave_; }
  void type(std::string_view keys) const { ssize_t n = write(master_, keys.data(), keys.size()); (void)n; }
  // Reads until text has come (true) or ms milliseconds have passed; all
  // that came is kept in seen().
  bool wait_for(std::string_view text, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (seen_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[512];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& seen() const { return seen_; }
  struct termios modes() const {
    struct termios t {};
    tcgetattr(slave_, &t);
    return t;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
  std::string seen_;
};

}  // namespace qrt_test
