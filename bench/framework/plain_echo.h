// What the framework benchmarks share at the byte level: whole reads and
// writes on a socket, the plain TCP echo of a known length, and a server
// process that accepts and forks one process a connection.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "net/net_socket.h"

namespace bench_echo {

inline bool read_exactly(int s, char* p, int n) {
  while (n > 0) {
    const ssize_t r = recv(s, p, static_cast<std::size_t>(n), 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<int>(r);
  }
  return true;
}

inline bool write_all(int s, const char* p, int n) {
  while (n > 0) {
    const ssize_t w = send(s, p, static_cast<std::size_t>(n), MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<int>(w);
  }
  return true;
}

// Sends back every size bytes that arrive, until the peer goes.
inline void serve_plain_echo(int s, int size) {
  std::string buf(static_cast<std::size_t>(size), '\0');
  while (read_exactly(s, buf.data(), size) && write_all(s, buf.data(), size)) {
  }
}

// A process of its own group that accepts on listener and serves each
// connection in a child; the caller ends the group with SIGKILL.
inline pid_t start_forking_server(int listener, const std::function<void(int)>& serve) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  signal(SIGCHLD, SIG_IGN);
  setpgid(0, 0);
  for (;;) {
    const int s = HVNetAcceptConnect(listener);
    if (s < 0) continue;
    if (fork() == 0) {
      serve(s);
      _exit(0);
    }
    close(s);
  }
}

}  // namespace bench_echo
