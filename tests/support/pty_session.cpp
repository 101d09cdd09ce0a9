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
#include <iterator>
#include <sstream>

namespace qrt_test {

namespace fs = std::filesystem;

// The user and group of a program that runs without privileges.
constexpr uid_t kNobody = 65534;

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever"; callers test for 0 as the
// end of their time.
int ms_left(Clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The shells' convention: an exit with 3 gives 3, an end by SIGKILL (9) gives 128 + 9 = 137.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The job-control shell, in the child that leads the session: the program
// becomes the foreground job in a process group of its own; the shell
// reports its pid on report and ends with its status.
void run_as_job(int report) {
  // Only the new child returns from here, to go on and exec the program; the calling process stays
  // as the shell and leaves through _exit.
  pid_t job = fork();
  if (job < 0) _exit(125);
  if (job == 0) {
    close(report);
    setpgid(0, 0);
    ::signal(SIGTTOU, SIG_IGN);
    // A process outside the foreground group that calls tcsetpgrp gets SIGTTOU, which would stop
    // it, hence the signal is ignored around this call.
    tcsetpgrp(0, getpid());
    ::signal(SIGTTOU, SIG_DFL);
    return;
  }
  // Set on both sides of the fork, so the group exists before the pid is reported, whichever
  // process runs first.
  setpgid(job, job);
  if (write(report, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) _exit(125);
  close(report);
  // The shell never execs, so close-on-exec does not help it. A copy of the master left open here
  // would keep hang_up() from hanging up the line.
  close_range(3, ~0U, 0);
  int status;
  while (waitpid(job, &status, 0) < 0) {
    if (errno != EINTR) _exit(125);
  }
  // A job ended by SIGTERM makes the shell exit with 143, so the test sees the same status as
  // without job control.
  _exit(decode_status(status));
}

}  // namespace

// Drops a "\r" only directly before "\n": "a\r\r\nb" becomes "a\r\nb", and a lone "\r" stays.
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
  fs::path start_dir = dir_;
  if (!opt_.cwd.empty()) {
    start_dir = dir_ / opt_.cwd;
    fs::create_directories(start_dir, ec);
    if (opt_.copy_demo) {
      std::ifstream in(dir_ / "qrt.env");
      std::string line, settings;
      while (std::getline(in, line)) {
        std::size_t eq = line.find("=./");
        // With "X=./lib", eq is 1: "X=" is kept, "./" is skipped and "lib" is put behind the
        // copy's path, since the program no longer starts in that directory.
        if (eq != std::string::npos) line = line.substr(0, eq + 1) + (dir_ / line.substr(eq + 3)).string();
        settings += line + "\n";
      }
      // Opening the file for writing empties it, so this comes after the last line has been read.
      std::ofstream(dir_ / "qrt.env") << settings;
    }
  }

  // Everything the child needs is built before the fork.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir_.string(), "TZ=UTC", "LC_ALL=C"};
  if (opt_.copy_demo) env.push_back("BBENV=" + (dir_ / "qrt.env").string());
  if (!opt_.windows) env.push_back("BBWINDOWS=N");
  for (const auto& [name, value_given] : opt_.env) {
    std::string value = value_given;
    for (std::size_t at; (at = value.find("{dir}")) != std::string::npos;) value.replace(at, 5, dir_.string());
    std::string entry = name + "=" + value;
    bool replaced = false;
    // A test's value takes the place of a default of the same name, so that no name stands twice
    // in the environment.
    for (auto& e : env)
      if (e.compare(0, name.size() + 1, name + "=") == 0) {
        e = entry;
        replaced = true;
      }
    if (!replaced) env.push_back(entry);
  }
  // These pointers lead into the strings of env, which must not grow or change from here to the
  // exec.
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
  // The flag keeps the pair out of other programs the test process execs; the copies dup2 makes at
  // 0 to 2 do not carry it.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  if (opt_.redirect_input) {
    struct termios raw;
    tcgetattr(slave_, &raw);
    // Raw mode also ends output processing, so a "\n" reaches the master without an added "\r",
    // and nothing is echoed.
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
  }
  tcgetattr(slave_, &initial_);
  if (opt_.before_start) opt_.before_start(dir_);
  // Without privileges the program keeps the caller's supplementary groups;
  // a test user has only its own.
  std::optional<TestUser> user = opt_.user;
  const bool drop_privileges = !user && opt_.unprivileged;
  if (drop_privileges) user = TestUser{kNobody, kNobody, {}};
  // Only root can change ids; for other callers the program runs as the caller and both id
  // switches below are passed over.
  if (geteuid() != 0) user.reset();
  if (user) {
    // Done after before_start, so files made by that hook change owner too. lchown changes a link
    // itself, not its target.
    for (const auto& e : fs::recursive_directory_iterator(dir_)) lchown(e.path().c_str(), user->uid, user->gid);
    lchown(dir_.c_str(), user->uid, user->gid);
  }
  std::string dir = start_dir.string();
  int report[2] = {-1, -1};
  if (opt_.job_control && pipe2(report, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }

  pid_ = fork();
  if (pid_ < 0) {
    error_ = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    // A terminal can become the controlling one only for a session leader that has none yet, so
    // setsid comes before TIOCSCTTY.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask and ignored signals survive an exec; without this reset the program would
    // inherit those of the test runner.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    if (opt_.ignore_hangup) ::signal(SIGHUP, SIG_IGN);
    int in = slave_;
    if (opt_.redirect_input) in = open(input_path.c_str(), O_RDONLY);
    // Reads from a descriptor opened for writing only fail, unlike the end of input that reading
    // /dev/null would give.
    if (opt_.write_only_input) in = open("/dev/null", O_WRONLY);
    if (in < 0) _exit(126);
    dup2(in, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    if (opt_.job_control) {
      close(report[0]);
      run_as_job(report[1]);
    }
    close_range(3, ~0U, 0);
    if (opt_.close_input) close(0);
    // The group goes first: after setuid the process no longer has the right to change it.
    if (user && drop_privileges && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
    if (user && !drop_privileges && !become(*user)) _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    // start() still returns true after a failed exec; the failure shows only as exit status 127,
    // or 126 for a step before it.
    _exit(127);
  }
  program_ = pid_;
  if (opt_.job_control) {
    // With the parent's write end closed, the read below gets 0 bytes instead of blocking when the
    // shell dies before reporting.
    close(report[1]);
    pid_t job = -1;
    ssize_t n;
    while ((n = read(report[0], &job, sizeof job)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n != static_cast<ssize_t>(sizeof job)) {
      error_ = "the job-control shell did not start the program";
      return false;
    }
    // From here pid_ is the shell, which is waited for, and program_ the job, which gets the
    // signals.
    program_ = job;
  }
  return true;
}

// A write may take only part of the keys, so the rest is sent again; on an error other than EINTR
// the rest is dropped.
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

// Gives false when no more output can be expected, and true also when the time passed with nothing
// read.
bool PtySession::pump(int ms) {
  if (master_ < 0) {
    // Still sleeps after hang_up(), so that the loops calling pump do not spin.
    poll(nullptr, 0, ms);
    return false;
  }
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
      // The next search starts behind this match, so one prompt cannot satisfy two waits: a 4-byte
      // text found at 10 sets the mark to 14.
      mark_ = at + text.size();
      return true;
    }
    int left = ms_left(until);
    if (left == 0) break;
    // The test's own open slave keeps the master from reporting an end, so the end is recognised
    // by the exit and a pump that added nothing.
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
  // The program is killed on a timeout, so later waits fail soon instead of each using up its full
  // deadline.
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
    // Output is read while waiting, as a program blocked on a full terminal buffer would never
    // end.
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

// Unlike wait_for and wait_exit, this leaves the program running when the time is up.
bool PtySession::wait_until(const std::function<bool()>& ready) {
  auto until = Clock::now() + std::chrono::milliseconds(opt_.deadline_ms);
  while (!ready()) {
    if (ms_left(until) == 0) {
      error_ = "the awaited state did not come";
      return false;
    }
    pump(std::min(10, ms_left(until)));
  }
  return true;
}

bool PtySession::stopped() const {
  if (program_ <= 0 || exited_) return false;
  // The state follows the command name, which ends with the last ")".
  std::ifstream in("/proc/" + std::to_string(program_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = text.rfind(')');
  if (at == std::string::npos) return false;
  std::istringstream fields(text.substr(at + 1));
  std::string state;
  fields >> state;
  // "T" is a stop by a signal; a stop under a tracer shows as "t" and does not count.
  return state == "T";
}

void PtySession::signal(int sig) {
  // After pid_ has been reaped its number may belong to another process, so nothing is sent.
  if (program_ > 0 && !exited_) ::kill(program_, sig);
}

void PtySession::hang_up() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

struct termios PtySession::slave_modes() const {
  // Once wait_exit has closed the slave, the modes it saved just before are given.
  struct termios t = final_;
  if (slave_ >= 0) tcgetattr(slave_, &t);
  return t;
}

void PtySession::set_modes(const struct termios& modes) {
  if (slave_ >= 0) tcsetattr(slave_, TCSANOW, &modes);
}

std::string PtySession::folded() const { return fold_crlf(raw_); }

ScreenModel PtySession::screen() const {
  ScreenModel m;
  // Replays the unfolded bytes from the start, since a carriage return matters to the cursor
  // position.
  m.feed(raw_);
  return m;
}

void PtySession::kill_group() {
  // A negative pid addresses a whole process group. The plain pid_ is killed as well, because its
  // group does not exist until the child has run setsid.
  if (pid_ <= 0 || exited_) return;
  ::kill(-program_, SIGKILL);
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
    // A missing prompt ends the typing, but what came until then is still returned.
    if (!s.wait_prompt()) break;
  }
  s.signal(SIGTERM);
  s.wait_exit();
  return s.folded();
}

}  // namespace qrt_test
