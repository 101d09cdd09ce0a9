// frame-peer: the other end of a pipe for the framework's tests and the
// frame benchmark, a process of its own on the loopback interface.
//
//   frame-peer send PORT [--compress] SIZE...
//       connects; sends one frame of SIZE pattern bytes for each SIZE and
//       prints "SIZE RESULT STATUS" for each; then waits for the close.
//   frame-peer raw PORT HEX
//       connects; writes the bytes HEX spells; prints "sent"; then waits
//       for the close (or for its end by a signal).
//   frame-peer echo PORTFILE [--compress]
//       listens on a free port of 127.0.0.1, writes the port into PORTFILE,
//       and answers every frame of every connection (one process each):
//       "error" TEXT gets an error frame of TEXT, "silent" SECONDS no answer
//       for that long, "rows" N a fetch block of N rows and its end marker,
//       anything else the same body back. SIGTERM ends it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/net_socket.h"
#include "net/pipe.h"
#include "support/framework_peers.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: frame-peer send PORT [--compress] SIZE... | raw PORT HEX | echo PORTFILE [--compress]\n");
  return 2;
}

int connect_to(const char* port) {
  int sock = -1;
  const int r = HVNetConnectToServer3("127.0.0.1", std::atoi(port), &sock, 0, 1);
  if (r != 0) {
    std::fprintf(stderr, "frame-peer: connect: %d\n", r);
    std::exit(1);
  }
  return sock;
}

// Reads until the other side closes.
void wait_for_close(int sock) {
  char c;
  while (HVNetRead(sock, &c, 1) == 0) {
  }
}

int send_frames(int argc, char** argv) {
  PIPE* p = PIPE_New(kPeerFrames, connect_to(argv[2]));
  int i = 3;
  if (i < argc && std::strcmp(argv[i], "--compress") == 0) {
    PIPE_SetCompression(p, 1);
    ++i;
  }
  for (; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const std::string body = qrt_test::pattern_bytes(size);
    PIPE_Reset(p);
    PIPE_PutBuf(p, body.data(), size);
    const int r = PIPE_Send(p);
    std::printf("%d %d %d\n", size, r, PIPE_Status(p));
    std::fflush(stdout);
  }
  wait_for_close(p->sock);
  return 0;
}

int send_raw(char** argv) {
  const int sock = connect_to(argv[2]);
  const std::string hex = argv[3];
  std::string bytes;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2) bytes += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
  if (HVNetWrite(sock, bytes.data(), static_cast<int>(bytes.size())) != 0) return 1;
  std::printf("sent\n");
  std::fflush(stdout);
  wait_for_close(sock);
  return 0;
}

volatile sig_atomic_t stop = 0;
void on_term(int) { stop = 1; }

void answer(PIPE* p) {
  while (PIPE_Read(p) == 0) {
    const std::string kind = PIPE_Arg(p, 0);
    if (kind == "error") {
      const std::string text = PIPE_Arg(p, 1);
      PIPE_Reset(p);
      PIPE_RtnError(p, text.c_str());
      PIPE_Reset(p);
      continue;
    }
    if (kind == "silent") {
      sleep(static_cast<unsigned>(std::atoi(PIPE_Arg(p, 1))));
      PIPE_Reset(p);
      PIPE_PutStr(p, "late");
    } else if (kind == "rows") {
      const int n = std::atoi(PIPE_Arg(p, 1));
      PIPE_Reset(p);
      for (int r = 0; r < n; ++r) {
        const std::string a = "row" + std::to_string(r), b = std::to_string(r * r);
        PIPE_PutRecLen(p, static_cast<int>(a.size() + b.size() + 2));
        PIPE_PutStr(p, a.c_str());
        PIPE_PutStr(p, b.c_str());
      }
      PIPE_PutRecLen(p, -1);
    } else {
      const std::string body(PIPE_Buffer(p), static_cast<std::size_t>(PIPE_BufLen(p)));
      PIPE_Reset(p);
      PIPE_PutBuf(p, body.data(), static_cast<int>(body.size()));
    }
    if (PIPE_Send(p) != 0) break;
  }
  PIPE_Disconnect(p, 0);
}

int echo(int argc, char** argv) {
  const bool compress = argc > 3 && std::strcmp(argv[3], "--compress") == 0;
  const int listener = HVNetServerInitLocal(0, 64);
  if (listener < 0) return 1;
  if (FILE* f = std::fopen(argv[2], "w")) {
    std::fprintf(f, "%d\n", net_local_port(listener));
    std::fclose(f);
  }
  struct sigaction sa {};
  sa.sa_handler = on_term;
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGCHLD, SIG_IGN);  // connections are reaped by the system
  std::vector<pid_t> connections;
  while (!stop) {
    int interrupted = 0;
    const int s = HVNetAcceptConnTOut2(listener, 0, 1000, &interrupted);
    if (s < 0) continue;
    const pid_t c = fork();
    if (c == 0) {
      signal(SIGTERM, SIG_DFL);
      ::close(listener);
      PIPE* p = PIPE_New(kPeerFrames, s);
      if (compress) PIPE_SetCompression(p, 1);
      answer(p);
      _exit(0);
    }
    if (c > 0) connections.push_back(c);
    ::close(s);
  }
  for (pid_t c : connections) kill(c, SIGTERM);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  if (mode == "send") return send_frames(argc, argv);
  if (mode == "raw" && argc == 4) return send_raw(argv);
  if (mode == "echo") return echo(argc, argv);
  return usage();
}
