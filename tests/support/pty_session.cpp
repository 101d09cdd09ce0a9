// The pty driver of the session tests.
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace qrt_test {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::string fold_crlf(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

PtySession::PtySession(SessionOptions options) : opt_(std::move(options)) {}

PtySession::~PtySession() {
  kill_group();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

bool PtySession::start() {
  if (scratch_.path.empty()) {
    error_ = "no scratch directory";
    return false;
  }
  dir_ = scratch_.path;
  std::error_code ec;
  if (opt_.copy_demo) {
    fs::copy(QRT_DEMO_DIR, dir_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
      error_ = "cannot copy the demo installation: " + ec.message();
      return false;
    }
  }
  std::string program = opt_.program.empty() ? (dir_ / "qrt500").string() : opt_.program;

  // Everything the child needs is built before the fork.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir_.string(), "TZ=UTC", "LC_ALL=C"};
  if (opt_.copy_demo) env.push_back("BBENV=" + (dir_ / "qrt.env").string());
  for (const auto& [name, value] : opt_.env) {
    std::string entry = name + "=" + value;
    bool replaced = false;
    for (auto& e : env)
      if (e.compare(0, name.size() + 1, name + "=") == 0) {
        e = entry;
        replaced = true;
      }
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {program};
  args.insert(args.end(), opt_.args.begin(), opt_.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::string input_path = (dir_ / "stdin.input").string();
  if (opt_.redirect_input) {
    std::ofstream(input_path, std::ios::binary) << opt_.input_bytes;
  }

  struct winsize ws {};
  ws.ws_row = 24;
  ws.ws_col = 80;
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
    error_ = std::string("openpty failed: ") + std::strerror(errno);
    return false;
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  if (opt_.redirect_input) {
    struct termios raw;
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
  }
  tcgetattr(slave_, &initial_);
  std::string dir = dir_.string();

  pid_ = fork();
  if (pid_ < 0) {
    error_ = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    int in = opt_.redirect_input ? open(input_path.c_str(), O_RDONLY) : slave_;
    if (in < 0) _exit(126);
    dup2(in, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    close_range(3, ~0U, 0);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return true;
}

void PtySession::type(std::string_view keys) {
  while (!keys.empty()) {
    ssize_t n = ::write(master_, keys.data(), keys.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtySession::type_line(std::string_view line) {
  type(line);
  type("\r");
}

bool PtySession::pump(int ms) {
  struct pollfd p = {master_, POLLIN, 0};
  int r = poll(&p, 1, ms);
  if (r < 0) return errno == EINTR;
  if (r == 0) return true;
  if (p.revents & POLLIN) {
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      raw_.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) return true;
    return false;
  }
  return !(p.revents & (POLLHUP | POLLERR));
}

bool PtySession::wait_for(std::string_view text) {
  if (pid_ <= 0) return false;
  auto until = Clock::now() + std::chrono::milliseconds(opt_.deadline_ms);
  for (;;) {
    std::size_t at = folded().find(text, mark_);
    if (at != std::string::npos) {
      mark_ = at + text.size();
      return true;
    }
    int left = ms_left(until);
    if (left == 0) break;
    std::size_t before = raw_.size();
    if (!pump(std::min(50, left))) break;
    if (exited_ && raw_.size() == before) break;  // gone, and nothing more came
    int status;
    if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = decode_status(status);
    }
  }
  std::size_t at = folded().find(text, mark_);
  if (at != std::string::npos) {
    mark_ = at + text.size();
    return true;
  }
  error_ = "text did not come: " + std::string(text);
  kill_group();
  return false;
}

int PtySession::wait_exit() {
  if (pid_ <= 0) return -1;
  auto until = Clock::now() + std::chrono::milliseconds(opt_.deadline_ms);
  while (!exited_) {
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      status_ = decode_status(status);
      break;
    }
    if (ms_left(until) == 0) {
      error_ = "the program did not end";
      kill_group();
      return -1;
    }
    pump(std::min(50, ms_left(until)));
  }
  // The modes the program left behind, then the rest of its output: once no
  // slave descriptor is open, the master reports the end after the last byte.
  if (slave_ >= 0) {
    tcgetattr(slave_, &final_);
    ::close(slave_);
    slave_ = -1;
  }
  while (ms_left(until) > 0 && pump(std::min(50, ms_left(until)))) {
  }
  return status_;
}

void PtySession::signal(int sig) {
  if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

struct termios PtySession::slave_modes() const {
  struct termios t = final_;
  if (slave_ >= 0) tcgetattr(slave_, &t);
  return t;
}

std::string PtySession::folded() const { return fold_crlf(raw_); }

ScreenModel PtySession::screen() const {
  ScreenModel m;
  m.feed(raw_);
  return m;
}

void PtySession::kill_group() {
  if (pid_ <= 0 || exited_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exited_ = true;
  status_ = decode_status(status);
}

std::string run_typed_lines(const std::vector<const char*>& lines, SessionOptions options) {
  PtySession s(std::move(options));
  if (!(s.start() && s.wait_prompt())) return "no prompt: " + s.raw();
  for (const char* line : lines) {
    s.type_line(line);
    if (!s.wait_prompt()) break;
  }
  s.signal(SIGTERM);
  s.wait_exit();
  return s.folded();
}

}  // namespace qrt_test
