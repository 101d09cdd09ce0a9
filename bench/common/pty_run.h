// A benchmark's writer run in a child whose terminal is a new pty in raw
// mode: the bytes the master receives and the child's own time.
#pragma once

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace bench {

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Figures {
  long bytes = 0;
  double seconds = 0;
};

// rows x cols pty; a writer that fails ends the run with a message naming
// the benchmark.
template <typename Writer>
Figures run_on_a_pty(int rows, int cols, const char* name, Writer writer) {
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::exit(3);
  struct termios modes;
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);
  int timing[2];
  if (pipe(timing) != 0) std::exit(3);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(timing[0]);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    const double t0 = now();
    writer();
    const double seconds = now() - t0;
    if (write(timing[1], &seconds, sizeof seconds) != sizeof seconds) _exit(4);
    _exit(0);
  }
  close(slave);
  close(timing[1]);
  Figures f;
  char buf[65536];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) f.bytes += n;
  if (read(timing[0], &f.seconds, sizeof f.seconds) != sizeof f.seconds) f.seconds = 0;
  close(timing[0]);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s: a writer failed (status %d)\n", name, status);
    std::exit(1);
  }
  return f;
}

}  // namespace bench
