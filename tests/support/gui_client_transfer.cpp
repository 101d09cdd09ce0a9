// The client stand-in's side of the file transfers: the block transfer of
// command 97 in both directions, and the zmodem programs of commands 90 and
// 91 run on a pty pair of the stand-in's own, their bytes relayed to and
// from the job's line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "gui_client.h"

namespace qrt_test {

namespace {

constexpr int kTransferFlagToServer = 1;
constexpr int kTransferAnnounceOnly = 16;
// The client's status for a file it does not have.
constexpr const char* kNoSuchClientFile = "2";
// A relay that outlives this is ended (the program is killed).
constexpr int kRelayDeadlineMs = 30000;

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string to_hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * bytes.size());
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Writes what it can without blocking; the rest stays in queue.
void write_some(int fd, std::string& queue) {
  if (queue.empty()) return;
  ssize_t w = ::send(fd, queue.data(), queue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (w < 0 && errno == ENOTSOCK) w = ::write(fd, queue.data(), queue.size());
  if (w > 0) queue.erase(0, static_cast<size_t>(w));
}

// Reads what is there into out; false at the end of the descriptor.
bool read_some(int fd, std::string& out) {
  char buf[8192];
  const ssize_t r = ::read(fd, buf, sizeof buf);
  if (r > 0) {
    out.append(buf, static_cast<size_t>(r));
    return true;
  }
  return r < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

std::optional<std::string> GuiClientStandIn::transfer_answer(const GuiCommand& c) {
  if ((c.number == 90 || c.number == 91) && !zmodem_dir.empty() && !c.fields.empty()) {
    if (c.number == 90)
      zmodem_program_ = {"rz", "-y"};
    else
      zmodem_program_ = {"sz", c.fields[0]};
    return reply({"0"});
  }
  if (c.number != 97 || c.fields.size() < 4) return std::nullopt;
  const std::string& name = c.fields[1];
  const int flags = std::atoi(c.fields[2].c_str());
  if (flags == kTransferAnnounceOnly) {
    client_files[name];
    return reply({"0"});
  }
  if (flags & kTransferFlagToServer) {
    const auto f = client_files.find(name);
    if (f == client_files.end()) return reply({kNoSuchClientFile});
    char head[16];
    std::snprintf(head, sizeof head, "%08lx", static_cast<unsigned long>(f->second.size()));
    return reply({"0"}) + head + to_hex(f->second) + reply({"0"});
  }
  incoming_ = Incoming{true, name, -1, {}};
  return reply({"0"});
}

bool GuiClientStandIn::take_incoming(std::string& out) {
  if (incoming_.length < 0) {
    if (pending_.size() < 8) return false;
    incoming_.length = std::strtol(pending_.substr(0, 8).c_str(), nullptr, 16);
    pending_.erase(0, 8);
  }
  const size_t want = 2 * (static_cast<size_t>(incoming_.length) - incoming_.data.size());
  size_t take = want < pending_.size() ? want : pending_.size();
  take -= take % 2;
  for (size_t i = 0; i < take; i += 2)
    incoming_.data += static_cast<char>(nibble(pending_[i]) << 4 | nibble(pending_[i + 1]));
  pending_.erase(0, take);
  if (incoming_.data.size() < static_cast<size_t>(incoming_.length)) return false;
  client_files[incoming_.name] = incoming_.data;
  incoming_ = Incoming{};
  out += reply({"0"});
  return true;
}

bool GuiClientStandIn::take_zmodem_bytes(std::string& held, std::string& to_program, std::string& to_the_job) {
  static const std::string kIntroducer = "\x1bPHV";
  for (;;) {
    const size_t at = held.find(kIntroducer);
    if (at == std::string::npos) {
      // A command's introducer may be cut off at the end.
      size_t keep = 0;
      for (size_t k = 1; k < kIntroducer.size() && k <= held.size(); ++k)
        if (held.compare(held.size() - k, k, kIntroducer, 0, k) == 0) keep = k;
      to_program += held.substr(0, held.size() - keep);
      held.erase(0, held.size() - keep);
      return true;
    }
    to_program += held.substr(0, at);
    held.erase(0, at);
    const size_t end = held.find("\x1b\\");
    if (end == std::string::npos) return true;
    if (held.compare(0, 7, "\x1bPHV92;") == 0) {
      // Command 92: the job's program has ended. The closing "OO" of zmodem,
      // which the job's sender does not always get out, is given to the
      // client's program here.
      pending_ = held;
      held.clear();
      to_program += "OO";
      return false;
    }
    // Other commands of the job are answered meanwhile.
    const std::string command = held.substr(0, end + 2);
    held.erase(0, end + 2);
    to_the_job += feed(command);
  }
}

void GuiClientStandIn::relay_zmodem(int from_job, int to_job) {
  const std::vector<std::string> program = zmodem_program_;
  zmodem_program_.clear();
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
  struct termios modes;
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(zmodem_dir.c_str()) != 0) _exit(126);
    setsid();
    dup2(slave, 0);
    dup2(slave, 1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    close(master);
    close(slave);
    std::vector<char*> argv;
    for (const std::string& a : program) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // What the job wrote after the command goes to the program first.
  std::string to_program = pending_, to_the_job;
  pending_.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRelayDeadlineMs);
  int status = -1;
  bool program_open = true;
  bool from_job_open = true;
  std::string job_held;
  while (pid > 0) {
    // A job that ignores SIGCHLD outside its own waits leaves no status to
    // collect: the program is gone all the same.
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno == ECHILD)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    struct pollfd p[3] = {{from_job_open ? from_job : -1, POLLIN, 0},
                          {program_open ? master : -1, POLLIN, 0},
                          {to_the_job.empty() ? -1 : to_job, POLLOUT, 0}};
    if (!to_program.empty()) p[1].events |= POLLOUT;
    if (poll(p, 3, 20) <= 0) continue;
    if (p[0].revents & POLLIN) {
      if (!read_some(from_job, job_held)) break;
      from_job_open = take_zmodem_bytes(job_held, to_program, to_the_job);
    }
    if (p[1].revents & POLLIN) {
      if (!read_some(master, to_the_job)) program_open = false;
    } else if (p[1].revents & (POLLHUP | POLLERR)) {
      program_open = false;
    }
    write_some(to_job, to_the_job);
    if (program_open) write_some(master, to_program);
  }
  // The program's last bytes still reach the job, then the answers to what
  // the job wrote after them.
  for (char buf[8192];;) {
    const ssize_t r = ::read(master, buf, sizeof buf);
    if (r <= 0) break;
    to_the_job.append(buf, static_cast<size_t>(r));
  }
  to_the_job += feed({});
  for (int i = 0; i < 500 && !to_the_job.empty(); ++i) {
    write_some(to_job, to_the_job);
    if (!to_the_job.empty()) usleep(10000);
  }
  close(master);
}

}  // namespace qrt_test
